#!/usr/bin/python3
"""Glass to glass: a 720p H.264 picture from the moment it enters the capture
simulator to the moment the filter's pin delivers it under wine, against the
same path read by ffmpeg; and the CPU of the whole camera side per second of
the stream.

The camera side runs as in the end-to-end test (e2e/camera.sh, isolated): the
stream server's stand-in, the H.264 producer on the capture simulator and the
encoder wrapper, soundsrv.  The source is a cycle of FRAMES pictures, each
carrying its number in the cycle as a row of bright and dark blocks; the
simulator logs every picture's capture sequence number and the time it
entered (VIDIOCSYNC, CLOCK_MONOTONIC_RAW).  The filter's recording sink
stamps each sample as its pin delivers it with QueryPerformanceCounter, which
wine reads from the same CLOCK_MONOTONIC_RAW; ffmpeg's packets are stamped
here as its framecrc lines arrive (flushed per packet), on the same clock.
Each delivered picture is decoded, its number read from the blocks, and
matched to the latest capture of that number before it arrived.

Like for like: both read the same shared media of the server at the same
time, over RTSP with RTP interleaved in TCP, and only the pictures both
received are compared.  ffmpeg copies the packets without decoding, as the
filter delivers them undecoded.  The camera side's CPU is measured while only
the filter reads it.

usage: glass_to_glass_bench.py <wine-runner> <play_stream.exe> <host build dir> [rounds] [udp]
  udp: both readers take RTP over UDP instead (one read per packet: against TCP it
  shows what the interleaved reads cost each reader)
"""
import json
import os
import re
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

from vltx_testsupport import camera_side
from vltx_testsupport import ffmpeg as ff
from vltx_testsupport import play_stream
from vltx_testsupport.bench import verdict
from vltx_testsupport.files import read
from vltx_testsupport.loopback_ports import free_port

USER, PASSWORD = "viewer", "s3cret-Pass"
WIDTH, HEIGHT, FPS, KBPS = 1280, 720, 25, 4000
FRAMES = 48                 # the source's cycle: 1.92 s, far above any latency
BITS = 6                    # blocks carrying the picture's number in the cycle
BLOCK_W, BLOCK_H, BLOCK_Y = 128, 64, 640
LATENCY_TARGET = 1.0        # ours / ffmpeg's median
CPU_SETTLE, CPU_WINDOW = 1.0, 6.0
BOTH_SECONDS = 8.0          # both readers on the stream
TICK = os.sysconf("SC_CLK_TCK")
RAW = time.CLOCK_MONOTONIC_RAW


def block_x(bit):
    return 32 + bit * 200


def source(path):
    """FRAMES pictures 4:2:0: a textured background, the number's blocks below."""
    row = bytearray(WIDTH)
    base = bytearray()
    for r in range(HEIGHT):
        for c in range(WIDTH):
            row[c] = (50 if (c // 32 + r // 32) % 2 else 0) + c * 120 // WIDTH + 40
        base += row
    chroma = bytes([128]) * (WIDTH * HEIGHT // 2)
    with open(path, "wb") as f:
        for n in range(FRAMES):
            y = bytearray(base)
            for bit in range(BITS):
                value = 230 if n >> bit & 1 else 20
                for r in range(BLOCK_Y, BLOCK_Y + BLOCK_H):
                    at = r * WIDTH + block_x(bit)
                    y[at:at + BLOCK_W] = bytes([value]) * BLOCK_W
            f.write(bytes(y) + chroma)


def settings(path, port):
    keys = (["ChannelSetSetting.channelList.size=1"]
            + camera_side.channel_keys(0, {"video": "H264", "audio": None}, WIDTH, HEIGHT, FPS, KBPS)
            + camera_side.login_keys(port, USER, PASSWORD))
    with open(path, "w") as f:
        f.write("\n".join(keys) + "\n")


def numbers(h264):
    """The cycle number of every picture decoded from an H.264 elementary stream."""
    size = WIDTH * BLOCK_H
    raw = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-f", "h264", "-i", h264, "-vsync", "passthrough",
                          "-vf", "crop=%d:%d:0:%d" % (WIDTH, BLOCK_H, BLOCK_Y), "-pix_fmt", "gray",
                          "-f", "rawvideo", "-"], capture_output=True, timeout=300).stdout
    out = []
    for k in range(len(raw) // size):
        strip = raw[k * size:(k + 1) * size]
        n = 0
        for bit in range(BITS):
            centre = (BLOCK_H // 2) * WIDTH + block_x(bit) + BLOCK_W // 2
            if strip[centre] > 125:
                n |= 1 << bit
        out.append(n)
    return out


def captures(log):
    """(entered-us, seq) of every picture the simulator captured."""
    out = []
    with open(log) as f:
        for line in f:
            if '"VIDIOCSYNC"' not in line or "entered-us" not in line:
                continue
            try:
                rec = json.loads(line)
            except ValueError:
                continue
            if rec.get("rc") == 0:
                out.append((rec["entered-us"], rec["seq"]))
    return out


def match(arrivals, cycle_numbers, caps):
    """{capture time: latency ms} for the delivered pictures.  Pictures the
    decoder cannot show (before the first key frame) are the first ones: the
    decoded numbers align with the last arrivals."""
    skip = len(arrivals) - len(cycle_numbers)
    if skip < 0:
        return {}
    by_number = {}
    for entered, seq in caps:
        by_number.setdefault(seq % FRAMES, []).append(entered)
    out = {}
    for (arrived, _), n in zip(arrivals[skip:], cycle_numbers):
        before = [t for t in by_number.get(n, []) if t <= arrived]
        if before:
            entered = max(before)
            out[entered] = (arrived - entered) / 1000.0
    return out


def descendants(root):
    """Every process below root (the isolated camera side)."""
    children = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(ppid, []).append(int(name))
    out, todo = [], [root]
    while todo:
        p = todo.pop()
        for c in children.get(p, []):
            out.append(c)
            todo.append(c)
    return out


def cpu_by_name(pids):
    """CPU seconds so far, per process name."""
    out = {}
    for pid in pids:
        try:
            with open("/proc/%d/stat" % pid) as f:
                text = f.read()
            name = text[text.index("(") + 1:text.rindex(")")]
            fields = text.rsplit(")", 1)[1].split()
            out[name] = out.get(name, 0.0) + (int(fields[11]) + int(fields[12])) / TICK
        except (OSError, IndexError, ValueError):
            pass
    return out


class Lines:
    """A reader's output lines, each with the raw monotonic time it arrived."""

    def __init__(self, proc):
        self.proc = proc
        self.lines = []
        self.changed = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            with self.changed:
                self.lines.append((time.clock_gettime_ns(RAW) // 1000, line))
                self.changed.notify_all()

    def wait_for(self, pattern, seconds):
        deadline = time.monotonic() + seconds
        with self.changed:
            while not any(re.match(pattern, line) for _, line in self.lines):
                left = deadline - time.monotonic()
                if left <= 0 or self.proc.poll() is not None:
                    return False
                self.changed.wait(min(left, 0.5))
        return True


def ffmpeg_reader(port, h264, transport):
    url = "rtsp://%s:%s@127.0.0.1:%d/channel1" % (USER, PASSWORD, port)
    args = ff.packet_reader(url, transport, ["-fflags", "nobuffer", "-probesize", "32", "-analyzeduration", "0"],
                            ["-map", "0:v", "-c", "copy", "-f", "h264", h264])
    return Lines(subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True))


def one_round(wine, tool, port, work, camera_pid, env, transport):
    """Latencies by capture time of (ours, ffmpeg's) and the camera side's CPU per second, by process."""
    seconds = int(CPU_SETTLE + CPU_WINDOW + BOTH_SECONDS + 6)
    with tempfile.TemporaryDirectory() as out:
        ours = Lines(subprocess.Popen(
            play_stream.command(wine, tool, port, "/channel1", (3, 0), seconds, out,
                                ["user=" + USER, "password=" + PASSWORD, "%dx%d" % (WIDTH, HEIGHT), "arrivals"] +
                                (["tcp"] if transport == "tcp" else [])),
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, env=env))
        if not ours.wait_for(r"first-frame-ms", 120):
            sys.exit("the filter received nothing:\n" + "".join(line for _, line in ours.lines))
        time.sleep(CPU_SETTLE)
        pids = descendants(camera_pid)
        before, t0 = cpu_by_name(pids), time.monotonic()
        time.sleep(CPU_WINDOW)
        after, t1 = cpu_by_name(pids), time.monotonic()
        cpu = {name: (after.get(name, 0.0) - before.get(name, 0.0)) / (t1 - t0) for name in after}

        h264 = os.path.join(out, "ffmpeg.h264")
        theirs = ffmpeg_reader(port, h264, transport)
        if not theirs.wait_for(r"0,", 60):
            sys.exit("ffmpeg received nothing")
        time.sleep(BOTH_SECONDS)
        theirs.proc.send_signal(signal.SIGINT)
        theirs.proc.wait(timeout=60)
        ours.proc.wait(timeout=180)

        ours_arrivals = []
        for _, line in ours.lines:
            parts = line.split()
            if parts[:2] == ["arrival", "h264"]:
                ours_arrivals.append((int(parts[4]), int(parts[3])))
        ffmpeg_arrivals = [(t, line) for t, line in theirs.lines if re.match(r"0,", line)]
        caps = captures(os.path.join(work, "vencsim.log"))
        mine = match(ours_arrivals, numbers(os.path.join(out, "h264.es")), caps)
        other = match(ffmpeg_arrivals, numbers(h264), caps)
    return mine, other, cpu


def encoder_qp(log):
    """The median QP the producer asked the encoder for."""
    qps = []
    with open(log) as f:
        for line in f:
            if '"FAVC_IOCTL_ENCODE_FRAME"' in line:
                m = re.search(r'"qp":(\d+)', line)
                if m:
                    qps.append(int(m.group(1)))
    return int(statistics.median(qps)) if qps else 26


def ffmpeg_encode_cpu(source_file, qp, seconds=8):
    """CPU seconds per second of ffmpeg encoding the same pictures in real time
    with x264 as the simulated encoder sets it up (ultrafast, zero latency, one
    thread, baseline, the GOP, constant QP): the camera side's main job, done
    by a peer."""
    args = ["ffmpeg", "-nostdin", "-v", "error", "-re", "-stream_loop", "-1", "-f", "rawvideo", "-pix_fmt", "yuv420p",
            "-s", "%dx%d" % (WIDTH, HEIGHT), "-r", str(FPS), "-i", source_file, "-t", str(seconds),
            "-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-threads", "1",
            "-profile:v", "baseline", "-g", str(FPS), "-x264-params", "scenecut=0:min-keyint=%d" % FPS,
            "-qp", str(qp), "-f", "h264", "-y", "/dev/null"]
    started = time.monotonic()
    proc = subprocess.Popen(args)
    _, _, usage = os.wait4(proc.pid, 0)
    proc.returncode = 0
    return (usage.ru_utime + usage.ru_stime) / (time.monotonic() - started)


def p90(values):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(0.9 * (len(ordered) - 1))))]


def main():
    wine, tool, host = sys.argv[1], sys.argv[2], os.path.abspath(sys.argv[3])
    rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 3
    transport = sys.argv[5] if len(sys.argv) > 5 else "tcp"
    missing = camera_side.missing_builds(host, None)
    if missing:
        sys.exit("the host lane's build is needed first: %s missing" % ", ".join(missing))
    build = os.environ.get("VLTX_BUILD_DIR", os.getcwd())
    env = dict(os.environ, VLTX_BUILD_DIR=build)
    work = tempfile.mkdtemp(prefix="g2g.")
    port = free_port()
    settings(os.path.join(work, "settings.txt"), port)
    print("writing a cycle of %d %dx%d pictures ..." % (FRAMES, WIDTH, HEIGHT), flush=True)
    source(os.path.join(work, "source.yuv"))
    # soundsrv's microphone (s16le stereo, 8 kHz): silence for longer than the run.
    with open(os.path.join(work, "mic.raw"), "wb") as f:
        f.write(bytes(4 * 8000 * (60 + 40 * rounds)))
    camera, ready = camera_side.start_camera(host, work, port, seconds=120)
    ours, theirs, cpus = {}, {}, []
    try:
        if not ready:
            sys.exit("the camera did not start: " + read(os.path.join(work, "camera.log")).decode())
        subprocess.run([wine, "cmd", "/c", "exit"], env=env, capture_output=True, timeout=180)
        for i in range(rounds):
            mine, other, cpu = one_round(wine, tool, port, work, camera.pid, env, transport)
            both = sorted(set(mine) & set(other))
            ours.update((t, mine[t]) for t in both)
            theirs.update((t, other[t]) for t in both)
            cpus.append(cpu)
            if both:
                print("round %d: %d pictures both received; ours median %.1f ms, ffmpeg %.1f ms; camera CPU %.3f s/s"
                      % (i + 1, len(both), statistics.median(mine[t] for t in both),
                         statistics.median(other[t] for t in both), sum(cpu.values())), flush=True)
            else:
                print("round %d: no picture both received (ours %d, ffmpeg %d)" % (i + 1, len(mine), len(other)),
                      flush=True)
        qp = encoder_qp(os.path.join(work, "vencsim.log"))
        peer_cpu = ffmpeg_encode_cpu(os.path.join(work, "source.yuv"), qp)
    finally:
        camera_side.stop_camera(camera, work)
        subprocess.run(["rm", "-rf", work])
    if not ours:
        sys.exit("no picture reached both readers")
    a, b = list(ours.values()), list(theirs.values())
    med_a, med_b, p_a, p_b = statistics.median(a), statistics.median(b), p90(a), p90(b)
    ratio = med_a / med_b if med_b else float("inf")
    print("%d pictures, 720p H.264 at %d kbit/s, %d frames/s, RTP over %s, capture to delivery:"
          % (len(a), KBPS, FPS, transport.upper()))
    print("glass-to-glass latency median: ours %.1f ms, ffmpeg %.1f ms, ratio %.2f (target at most %.2f: %s)"
          % (med_a, med_b, ratio, LATENCY_TARGET, verdict(ratio, LATENCY_TARGET)))
    print("glass-to-glass latency p90: ours %.1f ms, ffmpeg %.1f ms, ratio %.2f"
          % (p_a, p_b, p_a / p_b if p_b else float("inf")))
    # The same picture at both readers: what the filter's side adds to ffmpeg's.
    lag = [ours[t] - theirs[t] for t in ours]
    print("the same picture, ours later than ffmpeg's by: median %.1f ms, p90 %.1f ms, ours first in %d of %d"
          % (statistics.median(lag), p90(lag), sum(1 for d in lag if d < 0), len(lag)))
    names = sorted({n for c in cpus for n in c})
    total = statistics.median(sum(c.values()) for c in cpus)
    parts = ", ".join("%s %.3f" % (n, statistics.median(c.get(n, 0.0) for c in cpus)) for n in names
                      if statistics.median(c.get(n, 0.0) for c in cpus) >= 0.001)
    print("camera side CPU per second of 720p stream (one client): %.3f s (%s); ffmpeg encoding the same pictures"
          " with x264 alike (QP %d) %.3f s, ratio %.2f (no target)"
          % (total, parts, qp, peer_cpu, total / peer_cpu if peer_cpu else float("inf")))


if __name__ == "__main__":
    main()
