#!/usr/bin/python3
"""End to end: a 1080p H.264 stream from GStreamer's RTSP server on loopback,
played through the source filter in a filter graph under wine (play_stream,
sinks that only count), and received by ffmpeg from the same server, in turns.

Prints, per reader, the time to the first frame and the CPU seconds per second
of stream, and their ratios (ours / ffmpeg's):
- first frame: ours from IMediaControl::Run to the first sample at the sink;
  ffmpeg's from its start to its first packet (it opens the stream at once,
  with stream probing off), less its own start-up (a run that reads one frame
  of a generated picture);
- CPU: measured over a window of steady streaming, after the first frame; ours
  counts every process of the wine prefix (the program, wineserver and wine's
  services; wineserver's share is printed apart: under wine every socket read,
  poll and wait is a request to it), ffmpeg's its one process. ffmpeg copies
  the packets without decoding, as the filter delivers them undecoded.

usage: stream_graph_bench.py <wine-runner> <play_stream.exe> [rounds]
"""
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
import gst_rtsp_camera  # noqa: E402

FPS = 25
SETTLE = 1.0     # seconds after the first frame before the CPU window opens
WINDOW = 8.0     # seconds of the CPU window
CLIP_SECONDS = 14
TICK = os.sysconf("SC_CLK_TCK")
# Ratios ours / ffmpeg's: the whole graph's CPU (wineserver included) and the time
# to the first frame.
CPU_TARGET = 5.0
FIRST_FRAME_TARGET = 1.0


def verdict(ratio, target):
    return "met" if ratio <= target else "missed"


def cpu_of(pids):
    total = 0
    for pid in pids:
        try:
            with open("/proc/%d/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])   # utime, stime
        except (OSError, IndexError, ValueError):
            pass
    return total / TICK


def comm(pid):
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return ""


def prefix_pids(prefix):
    """Every process running in the given wine prefix."""
    pids = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/environ" % name, "rb") as f:
                env = f.read().split(b"\0")
        except OSError:
            continue
        if b"WINEPREFIX=" + prefix.encode() in env:
            pids.append(int(name))
    return pids


class Reader:
    """Runs a reader, timestamps its lines, and measures the CPU window once its
    first frame has arrived."""

    def __init__(self, args, first_frame, pids=None, env=None):
        self.started = time.monotonic()
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                     env=env)
        self.first_frame = first_frame     # line -> milliseconds or None
        self.pids = pids or (lambda: [self.proc.pid])   # () -> pids to count
        self.first_ms = None
        self.seen = threading.Event()
        self.lines = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.append(line)
            if self.first_ms is None:
                ms = self.first_frame(line, (time.monotonic() - self.started) * 1000)
                if ms is not None:
                    self.first_ms = ms
                    self.seen.set()

    def window(self):
        """(CPU s/s of all counted processes, of those named wineserver*, lines/s)."""
        if not self.seen.wait(60):
            return None
        time.sleep(SETTLE)
        pids = self.pids()
        server = [p for p in pids if comm(p).startswith("wineserver")]
        start_lines, t0 = len(self.lines), time.monotonic()
        start_cpu, start_server = cpu_of(pids), cpu_of(server)
        time.sleep(WINDOW)
        cpu, cpu_server = cpu_of(pids), cpu_of(server)
        t1, end_lines = time.monotonic(), len(self.lines)
        span = t1 - t0
        return (cpu - start_cpu) / span, (cpu_server - start_server) / span, (end_lines - start_lines) / span

    def finish(self):
        try:
            self.proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def ours(wine, tool, port, prefix, env):
    def first(line, _elapsed):
        parts = line.split()
        return float(parts[1]) if parts and parts[0] == "first-frame-ms" else None
    seconds = CLIP_SECONDS - 2
    r = Reader([wine, tool, "127.0.0.1", str(port), "/h264", "3", "0", str(seconds), "-", "count", "1920x1080"],
               first, lambda: prefix_pids(prefix), env)
    result = r.window()
    r.finish()
    frames = None
    for line in r.lines:
        parts = line.split()
        if parts[:2] == ["stream", "h264"]:
            frames = int(parts[3])
    if result is None or not frames:
        sys.exit("the filter received nothing:\n" + "".join(r.lines))
    # The program prints no line per frame: its rate is the sink's count over the run.
    return r.first_ms, result[0], result[1], frames / seconds


FFMPEG_OUT = ["-c", "copy", "-flush_packets", "1", "-f", "framecrc", "-"]


def first_line_ms(args):
    started = time.monotonic()
    proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    ms = None
    for line in proc.stdout:
        if line and not line.startswith("#"):
            ms = (time.monotonic() - started) * 1000
            break
    proc.kill()
    proc.wait()
    return ms


def ffmpeg_startup_ms():
    return first_line_ms(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=64x64:rate=25",
                          "-frames:v", "1"] + FFMPEG_OUT)


def ffmpeg(port, startup_ms):
    def first(line, elapsed):
        return elapsed - startup_ms if line and not line.startswith("#") else None
    args = ["ffmpeg", "-v", "error", "-rtsp_transport", "udp", "-probesize", "32", "-analyzeduration", "0",
            "-i", "rtsp://127.0.0.1:%d/h264" % port, "-map", "0:v"] + FFMPEG_OUT
    r = Reader(args, first)
    result = r.window()
    r.finish()
    if result is None:
        sys.exit("ffmpeg received nothing")
    return r.first_ms, result[0], 0.0, result[2]


def main():
    wine, tool = sys.argv[1], sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    build = os.environ.get("VLTX_BUILD_DIR", os.getcwd())
    prefix = os.environ.get("WINEPREFIX", os.path.join(build, "wineprefix"))
    env = dict(os.environ, VLTX_BUILD_DIR=build, WINEPREFIX=prefix)
    with tempfile.TemporaryDirectory() as tmp:
        print("encoding a %d-s 1080p H.264 clip ..." % CLIP_SECONDS, flush=True)
        clip = gst_rtsp_camera.encode_clip(
            os.path.join(tmp, "h264.mp4"), CLIP_SECONDS,
            ["-c:v", "libx264", "-preset", "veryfast", "-b:v", "8M", "-maxrate", "8M", "-bufsize", "4M",
             "-g", str(FPS), "-bf", "0", "-pix_fmt", "yuv420p"], size="1920x1080", fps=FPS)
        port, _server = gst_rtsp_camera.serve({"/h264": gst_rtsp_camera.clip_launch(clip, "h264")})
        gst_rtsp_camera.run_main_loop()
        # Start the prefix once, so the first round does not pay for it.
        subprocess.run([wine, "cmd", "/c", "exit"], env=env, capture_output=True, timeout=120)

        startup = statistics.median(ffmpeg_startup_ms() for _ in range(5))
        print("ffmpeg's own start-up: %.1f ms" % startup, flush=True)
        results = {"ours": [], "ffmpeg": []}
        for i in range(rounds):
            results["ours"].append(ours(wine, tool, port, prefix, env))
            results["ffmpeg"].append(ffmpeg(port, startup))
            for name in ("ours", "ffmpeg"):
                first_ms, cpu, server, fps = results[name][-1]
                print("round %d %-6s first frame %7.1f ms, CPU %.3f s/s%s, %.1f frames/s"
                      % (i + 1, name, first_ms, cpu, " (wineserver %.3f)" % server if name == "ours" else "", fps),
                      flush=True)

    med = {name: [statistics.median(r[k] for r in rs) for k in range(4)] for name, rs in results.items()}
    (of, oc, osrv, _), (ff, fc, _, _) = med["ours"], med["ffmpeg"]
    print("median of %d rounds, 1080p H.264 at 8 Mbit/s, %d frames/s:" % (rounds, FPS))
    first_ratio = of / ff if ff else float("inf")
    cpu_ratio = oc / fc if fc else float("inf")
    print("time to first frame: ours %.1f ms, ffmpeg %.1f ms, ratio %.2f (target at most %.2f: %s)"
          % (of, ff, first_ratio, FIRST_FRAME_TARGET, verdict(first_ratio, FIRST_FRAME_TARGET)))
    print("CPU per second of stream: ours %.3f s (of it wineserver %.3f s), ffmpeg %.3f s, ratio %.2f"
          " (target at most %.2f: %s)"
          % (oc, osrv, fc, cpu_ratio, CPU_TARGET, verdict(cpu_ratio, CPU_TARGET)))


if __name__ == "__main__":
    main()
