#!/usr/bin/python3
"""Live sessions (under wine) against GStreamer's RTSP server on loopback, over
UDP and interleaved TCP, with and without Digest or Basic authentication. The
frames that reach the session's sink are compared with what the server sent
(each client gets a pipeline of its own, with a fixed number of buffers).
MPEG-4 video comes from a clip: the server cannot run avenc_mpeg4 in a live
pipeline.

usage: gstreamer_rtsp_server_test.py <wine-runner> <live_session_tool.exe>
"""
import os
import sys
import tempfile

from vltx_testsupport import gst_rtsp_camera
from vltx_testsupport.checks import Checks
from vltx_testsupport.gst_rtsp_camera import Gst, GstRtsp
from vltx_testsupport.loopback_ports import udp_receive_drops
from vltx_testsupport.wine_program import run_limited

VIDEO = gst_rtsp_camera.test_video(50)
AUDIO = gst_rtsp_camera.test_audio

MOUNTS = {
    "/h264pcmu": VIDEO + " ! x264enc tune=zerolatency key-int-max=10 ! rtph264pay name=pay0 pt=96 "
                 + AUDIO(100, 160, 8000) + " ! mulawenc ! rtppcmupay name=pay1",
    "/jpeg": VIDEO + " ! jpegenc ! rtpjpegpay name=pay0",
    "/aac": AUDIO(40, 1024, 16000) + " ! avenc_aac ! rtpmp4gpay name=pay0 pt=97",
    "/amr": AUDIO(100, 160, 8000) + " ! amrnbenc ! rtpamrpay name=pay0 pt=97",
}
MPEG4_CLIP = ["-c:v", "mpeg4", "-bf", "0", "-g", "10", "-q:v", "5"]
# What the server sends each client, per codec: the pipelines' buffer counts
# (the clip: 2 s at 25 frames a second).
SENT = {"h264": 50, "mjpeg": 50, "mpeg4": 50, "g711": 100, "aac": 40, "amr": 100}

# The codec names the tool prints, per mount.
STREAMS = {
    "/h264pcmu": ["h264", "g711"],
    "/jpeg": ["mjpeg"],
    "/aac": ["aac"],
    "/amr": ["amr"],
    "/mpeg4": ["mpeg4"],
}

USER, PASSWORD = "viewer", "s3cret"


def make_server(auth_method, mounts=MOUNTS):
    return gst_rtsp_camera.serve(mounts, (auth_method, USER, PASSWORD) if auth_method else None)[0]


def run_tool(wine, tool, url, tcp, seconds=25, user=USER, password=PASSWORD, extra=()):
    stdout, _code, log = run_limited([wine, tool, url, user, password, "1" if tcp else "0", str(seconds)] +
                                     list(extra), 180)
    result = {}
    for line in stdout.splitlines():
        parts = line.split()
        if parts and parts[0] in ("start", "end"):
            result[parts[0]] = [int(p) for p in parts[1:]]
        elif len(parts) >= 2 and parts[0] == "times":
            result["times " + parts[1]] = [int(p) for p in parts[2:]]
        elif len(parts) == 2:
            result[parts[0]] = int(parts[1])
    return result, log


# The interval between two frames in the stream's own clock, microseconds.
FRAME_US = {"h264": 40000, "mjpeg": 40000, "mpeg4": 40000, "g711": 20000, "aac": 64000, "amr": 20000}


def steps(name, times):
    """(lost, repeated, re-based) in a codec's presentation times: a step of k
    whole intervals (to within the microsecond rounding) lost k - 1 frames, a
    step of none repeated one; any other step is where a sender report
    re-based the times (one per report)."""
    interval = FRAME_US[name]
    lost = repeated = rebased = 0
    for a, b in zip(times, times[1:]):
        k = int(round((b - a) / float(interval)))
        if abs(b - a) <= 2:
            repeated += 1
        elif k >= 1 and abs(b - a - k * interval) <= 2:
            lost += k - 1
        else:
            rebased += 1
    return lost, repeated, rebased


# Over UDP the BYE comes on a socket of its own, and a loaded session may read
# it while the stream's last packets still wait in the RTP socket: the stream's
# end may miss up to a second of it (over TCP the BYE comes after them).
UDP_END_MS = 1000


def close_enough(name, ours, tcp=True, dropped=0):
    """(whether, text): the frames run on in their own times without a loss or
    a repeat, and the session may miss a frame at each edge of the live stream
    (its start races the first packets, its end the BYE; audio: three; over
    UDP, a second more at the end, and as many frames as the kernel dropped
    datagrams meanwhile): more than that is a loss, and more than the server
    sent a repeat."""
    sent = SENT[name]
    n = ours.get(name, 0)
    times = ours.get("times " + name, [])
    lost, repeated, rebased = steps(name, times)
    least = sent - (2 if name in ("h264", "mjpeg", "mpeg4") else 3)
    if not tcp:
        least -= -(-UDP_END_MS * 1000 // FRAME_US[name]) + dropped
    good = least <= n <= sent and len(times) == n and lost <= dropped and repeated == 0 and rebased <= 2
    return good, "%s frames %d, %d sent; in their times %d lost (the kernel dropped %d), %d repeated, %d re-based" % (
        name, n, sent, lost, dropped, repeated, rebased)


def main():
    wine, tool = sys.argv[1], sys.argv[2]
    Gst.init(None)
    clips = tempfile.TemporaryDirectory()
    clip = gst_rtsp_camera.encode_clip(os.path.join(clips.name, "mpeg4.mp4"), 2, MPEG4_CLIP)
    open_port = make_server(None, dict(MOUNTS, **{"/mpeg4": gst_rtsp_camera.clip_launch(clip, "mpeg4")}))
    auth_port = make_server(GstRtsp.RTSPAuthMethod.DIGEST)
    basic_port = make_server(GstRtsp.RTSPAuthMethod.BASIC)
    loop = gst_rtsp_camera.run_main_loop()

    check = Checks()

    for tcp in (False, True):
        for path, names in STREAMS.items():
            url = "rtsp://127.0.0.1:%d%s" % (open_port, path)
            label = "%s over %s" % (path, "tcp" if tcp else "udp")
            drops = udp_receive_drops()
            ours, log = run_tool(wine, tool, url, tcp)
            drops = 0 if tcp else udp_receive_drops() - drops
            check(label + ": started", ours.get("start") == [0], log)
            check(label + ": ended by the stream (12)", ours.get("end") == [4, 12], log)
            for name in names:
                good, text = close_enough(name, ours, tcp, drops)
                check("%s: %s" % (label, text), good, log)

    secure = "rtsp://127.0.0.1:%d/h264pcmu" % auth_port
    ours, log = run_tool(wine, tool, secure, True)
    check("digest: started", ours.get("start") == [0], log)
    good, text = close_enough("h264", ours)
    check("digest: " + text, good, log)

    ours, log = run_tool(wine, tool, secure, True, password="wrong")
    check("digest, wrong password: 15", ours.get("start") == [15], log)

    # A server that asks for Basic only gets it.
    drops = udp_receive_drops()
    ours, log = run_tool(wine, tool, "rtsp://127.0.0.1:%d/jpeg" % basic_port, False)
    drops = udp_receive_drops() - drops
    check("basic: started", ours.get("start") == [0], log)
    good, text = close_enough("mjpeg", ours, tcp=False, dropped=drops)
    check("basic: " + text, good, log)
    ours, log = run_tool(wine, tool, "rtsp://127.0.0.1:%d/jpeg" % basic_port, False, password="wrong")
    check("basic, wrong password: 15", ours.get("start") == [15], log)

    ours, log = run_tool(wine, tool, "rtsp://127.0.0.1:%d/missing" % open_port, True)
    check("missing stream: 5", ours.get("start") == [5], log)

    # AAC configured with its pin connected, but the stream carries G.711: 13.
    ours, log = run_tool(wine, tool, "rtsp://127.0.0.1:%d/h264pcmu" % open_port, True, extra=("3", "1"))
    check("configured audio missing: 13", ours.get("start") == [13], log)

    loop.quit()
    return check.result()


if __name__ == "__main__":
    sys.exit(main())
