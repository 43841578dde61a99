#!/usr/bin/python3
"""RTSP over HTTP against interleaved TCP, and MJPEG over HTTP against a bare
WinInet reader under the same wine and against ffmpeg.

1. A 1080p H.264 clip (8 Mbit/s) from GStreamer's RTSP server on loopback,
   played whole through the filter in a graph under wine (until the stream's
   end ends the session), in turns over interleaved TCP (protocol 2) and
   through the HTTP tunnel (protocol 3) on the same server: frames received by
   each against those the server sent (the tunnel must lose none that TCP
   gets; a gap in a pin's times is a frame lost mid-stream, the rest are the
   stream's edges) and CPU per second of stream of the wine prefix's
   processes, with the ratio tunnel / TCP.
2. MJPEG 1080p at 30 frames/s served by ffmpeg over HTTP, read by the filter,
   in turn by two bare readers under the same wine and by ffmpeg (copying, as
   the filter delivers undecoded): frames received and CPU per second (under
   wine every process of the prefix, wineserver's share apart). The filter
   reads a plain GET on a socket of its own, so its like is the bare socket
   reader (bare_receiver get: the same URL, the same receive buffer, socket
   event and reads of what has arrived with the same read size, nothing done
   with the bytes): ours / its is the target. The bare WinInet reader
   (bare_receiver http: WinInet's reads of what has arrived, the same read
   size), what the filter uses for logins WinInet answers and for HTTPS, and
   ffmpeg are reported only.

usage: http_stream_bench.py <wine-runner> <play_stream.exe> <bare_receiver.exe> [rounds]
  VLTX_BARE_READ=<bytes>: the bare reader's read size (by default the filter's
  largest read, its MJPEG buffer's size)
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

from vltx_testsupport import bench
from vltx_testsupport import ffmpeg as ff
from vltx_testsupport import frame_counts
from vltx_testsupport import gst_rtsp_camera
from vltx_testsupport import play_stream
from vltx_testsupport.loopback_ports import free_port, listening
from vltx_testsupport.wine_prefix import wine_env

FPS = 25
CLIP_SECONDS = 14
MJPEG_SECONDS = 10
MJPEG_FPS = 30
MJPEG_TARGET = 1.5          # ours / the bare socket reader's
MJPEG_READ = 524288         # the filter's largest MJPEG read: its part buffer
TUNNEL_TARGET = 1.15        # the tunnel's CPU / interleaved TCP's


def filter_run(wine, tool, port, path, codec, seconds, prefix, env, options):
    def first(line, _elapsed):
        parts = line.split()
        return float(parts[1]) if parts and parts[0] == "first-frame-ms" else None
    r = bench.Reader(play_stream.command(wine, tool, port, path, (codec, 0), seconds, None,
                                         ["count", "1920x1080"] + options),
                     first, lambda: bench.prefix_pids(prefix), env)
    result = r.window()
    r.finish()
    run = play_stream.Run("".join(r.lines))
    frames = sum(run.frames(name) for name in ("h264", "mjpeg"))
    times = next((run.streams[n]["times"] for n in ("h264", "mjpeg") if "times" in run.streams.get(n, {})), [])
    if result is None:
        sys.exit("the filter received nothing:\n" + "".join(r.lines))
    return frames, result[0], result[1], times


def bare_mjpeg(wine, tool, mode, port, prefix, env, read_size):
    """A bare reader (mode get: its own socket, http: WinInet): its reads, CPU
    s/s (all, wineserver's)."""
    r = bench.Reader([wine, tool, mode, "127.0.0.1", str(port), "video.mjpg", str(MJPEG_SECONDS + 5),
                      str(read_size)], bench.tagged("first-read-us"), lambda: bench.prefix_pids(prefix), env)
    result = r.window()
    r.finish()
    reads = 0
    for line in r.lines:
        parts = line.split()
        if parts[:1] == ["received"]:
            reads = int(parts[1])
    if result is None:
        sys.exit("the bare reader received nothing:\n" + "".join(r.lines))
    return reads, result[0], result[1]


def mjpeg_server(seconds):
    port = free_port()
    proc = subprocess.Popen(["ffmpeg", "-v", "error", "-re", "-f", "lavfi", "-i",
                             "testsrc2=size=1920x1080:rate=%d" % MJPEG_FPS, "-t", str(seconds),
                             "-c:v", "mjpeg", "-q:v", "5", "-f", "mpjpeg", "-content_type",
                             "multipart/x-mixed-replace;boundary=ffmpeg", "-listen", "1",
                             "http://127.0.0.1:%d/video.mjpg" % port],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.time() + 30
    while not listening(port) and time.time() < deadline:
        time.sleep(0.05)
    return port, proc


def ffmpeg_mjpeg(port):
    r = bench.Reader(ff.packet_reader("http://127.0.0.1:%d/video.mjpg" % port, None, ["-f", "mpjpeg"]),
                     lambda line, elapsed: elapsed if line and not line.startswith("#") else None)
    result = r.window()
    r.finish()
    frames = len(ff.frame_lines("".join(r.lines)))
    return frames, result[0] if result else float("nan"), 0.0


def main():
    wine, tool, bare_tool = sys.argv[1], sys.argv[2], sys.argv[3]
    rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 3
    read_size = int(os.environ.get("VLTX_BARE_READ", MJPEG_READ))
    build, prefix = bench.build_and_prefix()
    env = dict(wine_env(), VLTX_BUILD_DIR=build, WINEPREFIX=prefix)
    with tempfile.TemporaryDirectory() as tmp:
        clip = bench.clip_1080p(tmp, CLIP_SECONDS, FPS)
        sent_log = gst_rtsp_camera.SentLog()
        port, _server = gst_rtsp_camera.serve({"/h264": gst_rtsp_camera.clip_launch(clip, "h264")},
                                              sent_log=sent_log)
        gst_rtsp_camera.run_main_loop()
        subprocess.run([wine, "cmd", "/c", "exit"], env=env, capture_output=True, timeout=120)

        # The whole clip, until its end ends the session: a count over a fixed
        # time from Run would take a later start for lost frames.
        seconds = CLIP_SECONDS + 10
        rtsp = {"tcp": [], "tunnel": []}
        for i in range(rounds):
            for name, options in (("tcp", ["tcp"]), ("tunnel", ["protocol=3"])):
                frames, cpu, _server_cpu, times = filter_run(wine, tool, port, "/h264", 3, seconds, prefix, env,
                                                             options + ["times", "until-error"])
                sent = len(sent_log.last("/h264", "pay0"))
                inside = frame_counts.steps_check("h264", times)[0]
                rtsp[name].append((frames, cpu, sent, inside))
                print("round %d %-6s frames %d of %d sent (%d lost mid-stream), CPU %.3f s/s"
                      % (i + 1, name, frames, sent, inside, cpu), flush=True)

        mjpeg = {"ours": [], "socket": [], "wininet": [], "ffmpeg": []}
        for i in range(rounds):
            mport, proc = mjpeg_server(MJPEG_SECONDS)
            mjpeg["ours"].append(filter_run(wine, tool, mport, "video.mjpg", 2, MJPEG_SECONDS + 5, prefix, env,
                                            ["protocol=4", "until-error"])[:3])
            proc.wait(timeout=60)
            for name, mode in (("socket", "get"), ("wininet", "http")):
                mport, proc = mjpeg_server(MJPEG_SECONDS)
                mjpeg[name].append(bare_mjpeg(wine, bare_tool, mode, mport, prefix, env, read_size))
                proc.wait(timeout=60)
            mport, proc = mjpeg_server(MJPEG_SECONDS)
            mjpeg["ffmpeg"].append(ffmpeg_mjpeg(mport))
            proc.wait(timeout=60)
            for name, unit in (("ours", "frames"), ("socket", "reads"), ("wininet", "reads"), ("ffmpeg", "frames")):
                print("round %d mjpeg %-7s %s %d, CPU %.3f s/s (wineserver %.3f)"
                      % ((i + 1, name, unit) + mjpeg[name][-1]), flush=True)

    def med(rs, k):
        return statistics.median(r[k] for r in rs)
    tf, tc = med(rtsp["tcp"], 0), med(rtsp["tcp"], 1)
    uf, uc = med(rtsp["tunnel"], 0), med(rtsp["tunnel"], 1)
    sent = med(rtsp["tcp"] + rtsp["tunnel"], 2)
    inside = sum(r[3] for r in rtsp["tunnel"])
    lost = max(0, tf - uf) + inside
    print("median of %d rounds, 1080p H.264 at 8 Mbit/s:" % rounds)
    print("frames of the whole clip (%d sent; the last stays in the ring): TCP %d, tunnel %d; the tunnel lost %d"
          " that TCP delivered, %d of them mid-stream in all rounds (target 0: %s)"
          % (sent, tf, uf, lost, inside, bench.verdict(lost, 0)))
    ratio = uc / tc if tc else float("inf")
    print("CPU per second of stream: TCP %.3f s, tunnel %.3f s, ratio %.2f (target at most %.2f: %s)"
          % (tc, uc, ratio, TUNNEL_TARGET, bench.verdict(ratio, TUNNEL_TARGET)))
    of, oc, osrv = med(mjpeg["ours"], 0), med(mjpeg["ours"], 1), med(mjpeg["ours"], 2)
    bc, bsrv = med(mjpeg["socket"], 1), med(mjpeg["socket"], 2)
    wc, wsrv = med(mjpeg["wininet"], 1), med(mjpeg["wininet"], 2)
    ff, fc = med(mjpeg["ffmpeg"], 0), med(mjpeg["ffmpeg"], 1)
    ratio = oc / bc if bc else float("inf")
    print("MJPEG 1080p%d over HTTP: frames ours %d (one stays in the ring), ffmpeg %d" % (MJPEG_FPS, of, ff))
    print("MJPEG over HTTP CPU per second: ours %.3f s (wineserver %.3f), bare socket reader under wine (plain GET,"
          " reads of what has arrived, at most %d bytes) %.3f s (wineserver %.3f), ratio %.2f (target at most %.2f:"
          " %s)" % (oc, osrv, read_size, bc, bsrv, ratio, MJPEG_TARGET, bench.verdict(ratio, MJPEG_TARGET)))
    print("MJPEG over HTTP CPU per second against the bare WinInet reader under wine (reads of what has arrived, at"
          " most %d bytes): ours %.3f s, WinInet %.3f s (wineserver %.3f), ratio %.2f (no target)"
          % (read_size, oc, wc, wsrv, oc / wc if wc else float("inf")))
    print("MJPEG over HTTP CPU per second against native ffmpeg: ours %.3f s, ffmpeg %.3f s, ratio %.2f (no target)"
          % (oc, fc, oc / fc if fc else float("inf")))


if __name__ == "__main__":
    main()
