#!/usr/bin/python3
"""End to end: a 1080p H.264 stream from GStreamer's RTSP server on loopback,
played through the source filter in a filter graph under wine (play_stream,
sinks that only count), received by the bare receiver under the same wine
(bare_receiver rtsp: the same RTSP session, sockets, waits and reads as the
media layer, nothing done with the bytes), and by ffmpeg, in turns.

Prints the CPU seconds per second of stream of each and the time to the first
frame, with their ratios:
- CPU: measured over a window of steady streaming, after the first frame (the
  bare receiver's first datagram); under wine every process of the prefix
  counts (the program, wineserver and wine's services; wineserver's share is
  printed apart: under wine every socket read, poll and wait is a request to
  it), ffmpeg's its one process. The target is against the bare receiver under
  wine; against native ffmpeg it is reported only. ffmpeg copies the packets
  without decoding, as the filter delivers them undecoded.
- first frame: both from one origin, the moment the server sent the session's
  first RTP packet (its payloader's first buffer once the media plays), on
  CLOCK_MONOTONIC_RAW: ours to the first sample at the sink (the sink's
  QueryPerformanceCounter, which wine reads from that clock), ffmpeg's to its
  first packet line here (flushed per packet).

usage: stream_graph_bench.py <wine-runner> <play_stream.exe> <bare_receiver.exe> [rounds]
  VLTX_BARE_WAIT=select|event: how the bare receiver waits (event by default,
  as the media layer waits on its media sockets once the stream plays)
"""
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

from vltx_testsupport import ffmpeg as ff
from vltx_testsupport import gst_rtsp_camera
from vltx_testsupport import play_stream
from vltx_testsupport.bench import RAW, Reader, build_and_prefix, clip_1080p, prefix_pids, tagged, verdict

FPS = 25
CLIP_SECONDS = 14
# The whole graph's CPU (wineserver included) against the bare receiver under
# wine, and the time to the first frame against ffmpeg's.
CPU_TARGET = 1.5
FIRST_FRAME_TARGET = 1.0


class FirstSent:
    """For each media the server makes (one per client, in order), the time in
    microseconds of CLOCK_MONOTONIC_RAW it sent its first RTP packet: its
    payloader's first buffer, or the moment the media began playing when that
    buffer was made before (a clip prerolls at DESCRIBE; its first packet
    leaves with PLAY). Passed to gst_rtsp_camera.serve as its sent log."""

    def __init__(self):
        self.lock = threading.Lock()
        self.medias = []

    def watch(self, _mount, factory):
        factory.connect("media-configure", self._configure)

    def latest(self):
        with self.lock:
            return self.medias[-1].get("sent") if self.medias else None

    def _configure(self, _factory, media):
        entry = {}
        with self.lock:
            self.medias.append(entry)
        media.connect("new-state", self._state, entry)
        pay = media.get_element().get_by_name("pay0")
        if pay:
            types = gst_rtsp_camera.Gst.PadProbeType
            pay.get_static_pad("src").add_probe(types.BUFFER | types.BUFFER_LIST, self._probe, entry)

    def _note(self, entry, key):
        now = time.clock_gettime_ns(RAW) // 1000
        with self.lock:
            entry.setdefault(key, now)
            if "made" in entry and "playing" in entry:
                entry.setdefault("sent", max(entry["made"], entry["playing"]))

    def _state(self, _media, state, entry):
        if state == gst_rtsp_camera.Gst.State.PLAYING:
            self._note(entry, "playing")

    def _probe(self, _pad, _info, entry):
        self._note(entry, "made")
        return gst_rtsp_camera.Gst.PadProbeReturn.REMOVE


def first_ms(first_us, sent):
    """Milliseconds from the server's first packet to a reader's first frame."""
    if first_us is None or sent is None:
        return float("nan")
    return (first_us - sent) / 1000.0


def ours(wine, tool, port, prefix, env, sent):
    seconds = CLIP_SECONDS - 2
    r = Reader(play_stream.command(wine, tool, port, "/h264", (3, 0), seconds, None, ["count", "1920x1080"]),
               tagged("first-frame-us"), lambda: prefix_pids(prefix), env)
    result = r.window()
    r.finish()
    frames = play_stream.Run("".join(r.lines)).frames("h264")
    if result is None or not frames:
        sys.exit("the filter received nothing:\n" + "".join(r.lines))
    # The program prints no line per frame: its rate is the sink's count over the run.
    return first_ms(r.first_us, sent.latest()), result[0], result[1], frames / seconds


def bare(wine, tool, port, prefix, env, wait):
    """The bare receiver: its CPU (all, wineserver's) and datagrams per second."""
    seconds = CLIP_SECONDS - 2
    r = Reader([wine, tool, "rtsp", "127.0.0.1", str(port), "/h264", str(seconds), wait],
               tagged("first-read-us"), lambda: prefix_pids(prefix), env)
    result = r.window()
    r.finish()
    reads = None
    for line in r.lines:
        parts = line.split()
        if parts[:1] == ["received"]:
            reads = int(parts[1])
    if result is None or not reads:
        sys.exit("the bare receiver received nothing:\n" + "".join(r.lines))
    return float("nan"), result[0], result[1], reads / seconds


def ffmpeg(port, sent):
    def first(line, arrived):
        return arrived if line and not line.startswith("#") else None
    args = ff.packet_reader("rtsp://127.0.0.1:%d/h264" % port, "udp", ["-probesize", "32", "-analyzeduration", "0"])
    r = Reader(args, first)
    result = r.window()
    r.finish()
    if result is None:
        sys.exit("ffmpeg received nothing")
    return first_ms(r.first_us, sent.latest()), result[0], 0.0, result[2]


def main():
    wine, tool, bare_tool = sys.argv[1], sys.argv[2], sys.argv[3]
    rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 3
    wait = os.environ.get("VLTX_BARE_WAIT", "event")
    build, prefix = build_and_prefix()
    env = dict(os.environ, VLTX_BUILD_DIR=build, WINEPREFIX=prefix)
    sent = FirstSent()
    with tempfile.TemporaryDirectory() as tmp:
        clip = clip_1080p(tmp, CLIP_SECONDS, FPS)
        port, _server = gst_rtsp_camera.serve({"/h264": gst_rtsp_camera.clip_launch(clip, "h264")}, sent_log=sent)
        gst_rtsp_camera.run_main_loop()
        # Start the prefix once, so the first round does not pay for it.
        subprocess.run([wine, "cmd", "/c", "exit"], env=env, capture_output=True, timeout=120)

        results = {"ours": [], "bare": [], "ffmpeg": []}
        for i in range(rounds):
            results["ours"].append(ours(wine, tool, port, prefix, env, sent))
            results["bare"].append(bare(wine, bare_tool, port, prefix, env, wait))
            results["ffmpeg"].append(ffmpeg(port, sent))
            for name, unit in (("ours", "frames"), ("bare", "datagrams"), ("ffmpeg", "frames")):
                first, cpu, server, rate = results[name][-1]
                print("round %d %-6s first frame %s, CPU %.3f s/s%s, %.1f %s/s"
                      % (i + 1, name, "%7.1f ms" % first if first == first else "      -", cpu,
                         " (wineserver %.3f)" % server if name != "ffmpeg" else "", rate, unit), flush=True)

    med = {name: [statistics.median(r[k] for r in rs) for k in range(4)] for name, rs in results.items()}
    (of, oc, osrv, _), (_, bc, bsrv, _), (ff, fc, _, _) = med["ours"], med["bare"], med["ffmpeg"]
    print("median of %d rounds, 1080p H.264 at 8 Mbit/s, %d frames/s:" % (rounds, FPS))
    cpu_ratio = oc / bc if bc else float("inf")
    print("filter graph CPU per second of stream: ours %.3f s (wineserver %.3f), bare Winsock receiver under wine"
          " (%s waits) %.3f s (wineserver %.3f), ratio %.2f (target at most %.2f: %s)"
          % (oc, osrv, wait, bc, bsrv, cpu_ratio, CPU_TARGET, verdict(cpu_ratio, CPU_TARGET)))
    print("filter graph CPU per second of stream against native ffmpeg: ours %.3f s, ffmpeg %.3f s, ratio %.2f"
          " (no target)" % (oc, fc, oc / fc if fc else float("inf")))
    first_ratio = of / ff if ff else float("inf")
    print("time to first frame from the server's first packet: ours %.1f ms, ffmpeg %.1f ms, ratio %.2f"
          " (target at most %.2f: %s)"
          % (of, ff, first_ratio, FIRST_FRAME_TARGET, verdict(first_ratio, FIRST_FRAME_TARGET)))


if __name__ == "__main__":
    main()
