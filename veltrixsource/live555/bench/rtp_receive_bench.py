#!/usr/bin/python3
"""RTP receive of a 1080p H.264 stream at about 20 Mbit/s on loopback: the media
layer (under wine) and ffmpeg receive the same packets from one GStreamer
sender; prints CPU seconds per second of stream and lost frames of each, and
their ratios (ours / ffmpeg's).

usage: rtp_receive_bench.py <wine-runner> <rtp_receive_tool.exe> [seconds]
"""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
from loopback_ports import free_even_port  # noqa: E402

FPS = 25


def sdp(port):
    return ("v=0\r\ns=bench\r\nc=IN IP4 127.0.0.1\r\nm=video %d RTP/AVP 96\r\n"
            "a=rtpmap:96 H264/90000\r\n" % port)


def cpu_seconds(proc):
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    return usage.ru_utime + usage.ru_stime


def count_lines(text):
    return len([l for l in text.splitlines() if l and not l.startswith("#")])


def main():
    wine, tool = sys.argv[1], sys.argv[2]
    seconds = int(sys.argv[3]) if len(sys.argv) > 3 else 12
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
        sender = subprocess.run(
            ["gst-launch-1.0", "-q", "videotestsrc", "num-buffers=%d" % frames, "is-live=true",
             "pattern=ball", "!", "video/x-raw,width=1920,height=1080,framerate=%d/1,format=I420" % FPS,
             "!", "x264enc", "tune=zerolatency", "speed-preset=ultrafast", "bitrate=20000",
             "key-int-max=25", "!", "rtph264pay", "pt=96", "config-interval=1", "!",
             "multiudpsink", "clients=127.0.0.1:%d,127.0.0.1:%d" % (ours_port, ref_port)],
            capture_output=True, text=True)
        if sender.returncode != 0:
            sys.exit("sender failed: " + sender.stderr[-400:])
        time.sleep(3)
        ref.terminate()
        ref_cpu = cpu_seconds(ref)
        ours_cpu = cpu_seconds(ours)

        with open(ref_out) as f:
            ref_frames = count_lines(f.read())
        decoded = subprocess.run(["ffmpeg", "-v", "quiet", "-f", "h264", "-i", out, "-f", "framemd5", "-"],
                                 capture_output=True, text=True)
        ours_frames = count_lines(decoded.stdout)

    ours_lost, ref_lost = max(0, frames - ours_frames), max(0, frames - ref_frames)
    print("frames sent %d; received: ours %d, ffmpeg %d" % (frames, ours_frames, ref_frames))
    print("CPU s per s of stream: ours %.3f, ffmpeg %.3f, ratio %.2f"
          % (ours_cpu / seconds, ref_cpu / seconds, ours_cpu / ref_cpu if ref_cpu else float("inf")))
    print("frames lost: ours %d, ffmpeg %d, ratio %s"
          % (ours_lost, ref_lost, "%.2f" % (ours_lost / ref_lost) if ref_lost else
             ("1.00" if ours_lost == 0 else "inf (ffmpeg lost none)")))
    print("(wineserver's CPU time is not counted)")


if __name__ == "__main__":
    main()
