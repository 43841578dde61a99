#!/usr/bin/python3
"""RTP receive of a 1080p H.264 stream at about 20 Mbit/s on loopback: the media
layer (under wine) and ffmpeg receive the same packets from one GStreamer
sender; prints CPU seconds per second of stream and lost frames of each, and
their ratios (ours / ffmpeg's). Then the same stream again to the bare
receiver under the same wine alone (bare_receiver udp: the same sockets,
select waits and reads as the media layer, nothing done with the bytes), and
the CPU of each under wine with wineserver's counted (every process of the
prefix while it alone receives), ours / bare's.

usage: rtp_receive_bench.py <wine-runner> <rtp_receive_tool.exe> <bare_receiver.exe> [seconds]
"""
import os
import subprocess
import sys
import tempfile
import time

from vltx_testsupport import bench
from vltx_testsupport import ffmpeg as ff
from vltx_testsupport.loopback_ports import free_even_port

FPS = 25


def sdp(port):
    return ("v=0\r\ns=bench\r\nc=IN IP4 127.0.0.1\r\nm=video %d RTP/AVP 96\r\n"
            "a=rtpmap:96 H264/90000\r\n" % port)


def cpu_seconds(proc):
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    return usage.ru_utime + usage.ru_stime


def send(frames, ports):
    """The stream to the given loopback ports, in real time."""
    sender = subprocess.run(
        ["gst-launch-1.0", "-q", "videotestsrc", "num-buffers=%d" % frames, "is-live=true",
         "pattern=ball", "!", "video/x-raw,width=1920,height=1080,framerate=%d/1,format=I420" % FPS,
         "!", "x264enc", "tune=zerolatency", "speed-preset=ultrafast", "bitrate=20000",
         "key-int-max=25", "!", "rtph264pay", "pt=96", "config-interval=1", "!",
         "multiudpsink", "clients=" + ",".join("127.0.0.1:%d" % p for p in ports)],
        capture_output=True, text=True)
    if sender.returncode != 0:
        sys.exit("sender failed: " + sender.stderr[-400:])


def prefix_cpu(prefix):
    """CPU seconds so far of each process of the prefix, by pid."""
    return {pid: bench.cpu_of([pid]) for pid in bench.prefix_pids(prefix)}


def prefix_spent(before, after, program):
    """CPU seconds between two samples of the prefix's other processes than the
    program (in both samples), and of wineserver's alone."""
    spent = {pid: after[pid] - before[pid] for pid in after if pid in before and pid != program}
    return sum(spent.values()), sum(v for pid, v in spent.items() if bench.comm(pid).startswith("wineserver"))


def main():
    wine, tool, bare = sys.argv[1], sys.argv[2], sys.argv[3]
    seconds = int(sys.argv[4]) if len(sys.argv) > 4 else 12
    _build, prefix = bench.build_and_prefix()
    frames = seconds * FPS
    with tempfile.TemporaryDirectory() as tmp:
        ours_port, ref_port = free_even_port(), free_even_port()
        while ref_port in (ours_port, ours_port + 1):
            ref_port = free_even_port()
        ours_sdp, ref_sdp = os.path.join(tmp, "ours.sdp"), os.path.join(tmp, "ref.sdp")
        out = os.path.join(tmp, "ours.h264")
        for path, port in ((ours_sdp, ours_port), (ref_sdp, ref_port)):
            with open(path, "w", newline="") as f:
                f.write(sdp(port))

        ours = subprocess.Popen([wine, tool, ours_sdp, out, str(seconds + 30)],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        while not os.path.exists(out + ".ready"):
            if ours.poll() is not None:
                sys.exit("receiver did not start")
            time.sleep(0.1)
        ref_out = os.path.join(tmp, "ref.md5")
        ref = subprocess.Popen(["ffmpeg", "-v", "error", "-protocol_whitelist", "file,udp,rtp",
                                "-i", ref_sdp, "-c", "copy", "-f", "framemd5", ref_out],
                               stdin=subprocess.DEVNULL)
        time.sleep(2)   # ffmpeg opens its ports
        before = prefix_cpu(prefix)
        send(frames, (ours_port, ref_port))
        open(out + ".done", "w").close()
        time.sleep(3)
        ours_wine = prefix_spent(before, prefix_cpu(prefix), ours.pid)
        ref.terminate()
        ref_cpu = cpu_seconds(ref)
        ours_cpu = cpu_seconds(ours)

        with open(ref_out) as f:
            ref_frames = len(ff.frame_lines(f.read()))
        ours_frames = len(ff.framemd5(out, ["-f", "h264"])[0])

        # The bare receiver alone in the prefix, on the same stream.
        bare_port = free_even_port()
        peer = subprocess.Popen([wine, bare, "udp", str(bare_port), str(seconds + 8), "select"],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        if peer.stdout.readline().strip() != "ready":
            sys.exit("the bare receiver did not start")
        before = prefix_cpu(prefix)
        send(frames, (bare_port,))
        time.sleep(3)
        bare_wine = prefix_spent(before, prefix_cpu(prefix), peer.pid)
        bare_reads = 0
        for line in peer.stdout:
            if line.startswith("received "):
                bare_reads = int(line.split()[1])
        bare_cpu = cpu_seconds(peer)

    ours_lost, ref_lost = max(0, frames - ours_frames), max(0, frames - ref_frames)
    print("frames sent %d; received: ours %d, ffmpeg %d" % (frames, ours_frames, ref_frames))
    print("CPU s per s of stream: ours %.3f, ffmpeg %.3f, ratio %.2f"
          % (ours_cpu / seconds, ref_cpu / seconds, ours_cpu / ref_cpu if ref_cpu else float("inf")))
    print("frames lost: ours %d, ffmpeg %d, ratio %s"
          % (ours_lost, ref_lost, "%.2f" % (ours_lost / ref_lost) if ref_lost else
             ("1.00" if ours_lost == 0 else "inf (ffmpeg lost none)")))
    print("(above, wineserver's CPU time is not counted)")
    # Each program's own CPU over its run, and the prefix's other processes' over the stream.
    ours_all, bare_all = ours_cpu + ours_wine[0], bare_cpu + bare_wine[0]
    print("RTP receive CPU s per s of stream under wine, wineserver counted: ours %.3f (wineserver %.3f),"
          " bare Winsock receiver %.3f (wineserver %.3f, %d datagrams), ratio %.2f (no target)"
          % (ours_all / seconds, ours_wine[1] / seconds, bare_all / seconds, bare_wine[1] / seconds,
             bare_reads, ours_all / bare_all if bare_all else float("inf")))


if __name__ == "__main__":
    main()
