"""What the benchmarks measure with: a reader's lines stamped as they arrive
and its CPU over a window of steady streaming, the processes of a wine
prefix, and the verdict against a target."""
import os
import subprocess
import threading
import time

from vltx_testsupport.wine_prefix import comm, prefix_pids

SETTLE = 1.0     # seconds after the first frame before the CPU window opens
WINDOW = 8.0     # seconds of the CPU window
TICK = os.sysconf("SC_CLK_TCK")
RAW = time.CLOCK_MONOTONIC_RAW


def build_and_prefix():
    """The build folder ($VLTX_BUILD_DIR) and the wine prefix the programs run in."""
    build = os.environ.get("VLTX_BUILD_DIR", os.getcwd())
    return build, os.environ.get("WINEPREFIX", os.path.join(build, "wineprefix"))


def clip_1080p(folder, seconds, fps):
    """Encodes the stream benchmarks' clip: 1080p H.264 at about 8 Mbit/s, a
    key frame a second, no B-frames; its path."""
    from vltx_testsupport import gst_rtsp_camera
    print("encoding a %d-s 1080p H.264 clip ..." % seconds, flush=True)
    return gst_rtsp_camera.encode_clip(
        os.path.join(folder, "h264.mp4"), seconds,
        ["-c:v", "libx264", "-preset", "veryfast", "-b:v", "8M", "-maxrate", "8M", "-bufsize", "4M",
         "-g", str(fps), "-bf", "0", "-pix_fmt", "yuv420p"], size="1920x1080", fps=fps)


def verdict(ratio, target):
    return "met" if ratio <= target else "missed"


def cpu_of(pids):
    """CPU seconds so far of the processes."""
    total = 0
    for pid in pids:
        try:
            with open("/proc/%d/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])   # utime, stime
        except (OSError, IndexError, ValueError):
            pass
    return total / TICK


def cpu_snapshot(pids):
    """CPU nanoseconds so far of every thread of the processes, by (pid, tid):
    the scheduler's own count, where /proc/<pid>/stat has 10-ms ticks (a tick
    either way on each of a wine prefix's processes is as much as the whole
    difference between two readers of a stream)."""
    out = {}
    for pid in pids:
        try:
            tids = os.listdir("/proc/%d/task" % pid)
        except OSError:
            continue
        for tid in tids:
            try:
                with open("/proc/%d/task/%s/schedstat" % (pid, tid)) as f:
                    out[(pid, int(tid))] = int(f.read().split()[0])
            except (OSError, IndexError, ValueError):
                pass
    return out


def cpu_between(before, after):
    """CPU seconds of the threads between two snapshots: a thread started in
    between counts from its start; one that ended in between is left out (the
    readers' threads live as long as their stream)."""
    return sum(ns - before.get(key, 0) for key, ns in after.items()) / 1e9


class Reader:
    """Runs a reader, timestamps its lines (microseconds of CLOCK_MONOTONIC_RAW),
    and measures the CPU window once its first frame has arrived."""

    def __init__(self, args, first_frame, pids=None, env=None):
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                     env=env)
        self.first_frame = first_frame     # (line, arrival us) -> the first frame's us, or None
        self.pids = pids or (lambda: [self.proc.pid])   # () -> pids to count
        self.first_us = None
        self.seen = threading.Event()
        self.lines = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.append(line)
            if self.first_us is None:
                us = self.first_frame(line, time.clock_gettime_ns(RAW) // 1000)
                if us is not None:
                    self.first_us = us
                    self.seen.set()

    def window(self):
        """(CPU s/s of all counted processes, of those named wineserver*, lines/s)."""
        if not self.seen.wait(60):
            return None
        time.sleep(SETTLE)
        pids = self.pids()
        server = [p for p in pids if comm(p).startswith("wineserver")]
        start_lines, t0 = len(self.lines), time.monotonic()
        start = cpu_snapshot(pids)
        time.sleep(WINDOW)
        end = cpu_snapshot(pids)
        t1, end_lines = time.monotonic(), len(self.lines)
        span = t1 - t0
        on_server = {k: v for k, v in end.items() if k[0] in server}
        return (cpu_between(start, end) / span, cpu_between(start, on_server) / span,
                (end_lines - start_lines) / span)

    def finish(self):
        try:
            self.proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def tagged(name):
    """A first-frame reader of the program's "<name> <us>" line."""
    def first(line, _arrived):
        parts = line.split()
        return int(parts[1]) if len(parts) > 1 and parts[0] == name else None
    return first
