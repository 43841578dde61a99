#!/usr/bin/python3
"""The camera's stream in a filter graph: GStreamer's RTSP server on loopback stands
in for the camera's stream server; play_stream (under wine) plays each codec set
through the source filter into recording sinks. The frames that arrive are counted
against what the server sent, their times must rise without a gap or a repeat, and
the H.264 elementary stream the pin delivered must decode cleanly with ffmpeg.

usage: play_stream_test.py <wine-runner> <play_stream.exe> [--demo <seconds>]
  --demo: serve one H.264 + G.711 stream for a while and print what arrived.
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
import gst_rtsp_camera  # noqa: E402
from loopback_ports import udp_receive_drops  # noqa: E402

FPS = 25


def video(frames):
    return ("videotestsrc num-buffers=%d is-live=true ! "
            "video/x-raw,width=320,height=240,framerate=%d/1,format=I420" % (frames, FPS))


def audio(buffers, spb, rate):
    return ("audiotestsrc num-buffers=%d samplesperbuffer=%d is-live=true wave=ticks ! "
            "audio/x-raw,rate=%d,channels=1" % (buffers, spb, rate))


def mounts(seconds, clip=None):
    """The server's streams; /mpeg4aac only with its clip."""
    frames = seconds * FPS
    served = {
        "/h264pcmu": video(frames) + " ! x264enc tune=zerolatency key-int-max=25 threads=1 ! rtph264pay name=pay0 pt=96 "
                     + audio(seconds * 50, 160, 8000) + " ! mulawenc ! rtppcmupay name=pay1",
        "/jpeg": video(frames) + " ! jpegenc ! rtpjpegpay name=pay0",
        "/h264aac": video(frames) + " ! x264enc tune=zerolatency key-int-max=25 threads=1 ! rtph264pay name=pay0 pt=96 "
                    + audio(seconds * 16, 1024, 16000) + " ! avenc_aac ! rtpmp4gpay name=pay1 pt=97",
        "/amr": video(frames) + " ! x264enc tune=zerolatency key-int-max=25 threads=1 ! rtph264pay name=pay0 pt=96 "
                + audio(seconds * 50, 160, 8000) + " ! amrnbenc ! rtpamrpay name=pay1 pt=97",
    }
    if clip:
        # MPEG-4 part 2 from a clip: the server cannot run avenc_mpeg4 in a live pipeline.
        served["/mpeg4aac"] = gst_rtsp_camera.clip_launch(clip, "mpeg4", "aac")
    return served


# Per mount: the filter's codec settings (video, audio), and the names play_stream
# prints in ffmpeg's stream order.
CASES = {
    "/h264pcmu": ((3, 2), ["h264", "g711"]),
    "/jpeg": ((2, 0), ["mjpeg"]),
    "/h264aac": ((3, 3), ["h264", "aac"]),
    "/mpeg4aac": ((1, 3), ["mpeg4", "aac"]),
    "/amr": ((3, 4), ["h264", "amr"]),
}

# What each pin offers and is connected with, for the filter settings of the cases
# (320x240 at 25 frames/s; AAC 16 kHz mono): (types offered, subtype, format).
FOURCC_GUID = "-0000-0010-8000-00AA00389B71"
MEDIA_TYPES = {
    "h264": (2, "8D2D71CB-243F-45E3-B2D8-5FD7967EC09B", "video 320 240 400000 h264"),
    "mjpeg": (1, "47504A4D" + FOURCC_GUID, "video 320 240 400000 MJPG"),
    "mpeg4": (1, "64697678" + FOURCC_GUID, "video 320 240 400000 XVID"),
    # AudioSpecificConfig: AAC LC, 16000 Hz (MPEG-4 frequency index 8), one channel.
    "aac": (1, "000000FF" + FOURCC_GUID, "audio 255 1 16000 16 4 32000 1408"),
    # mu-law: no subtype, format tag 7.
    "g711": (1, "00000000-0000-0000-0000-000000000000", "audio 7 1 8000 8 1 8000 -"),
    "amr": (1, "726D6173" + FOURCC_GUID, "audio 24947 1 8000 16 2 16000 -"),
}


# The interval between two frames in the stream's own times, in milliseconds
# and in RTP ticks.
FRAME_MS = {"h264": 40, "mjpeg": 40, "mpeg4": 40, "g711": 20, "amr": 20, "aac": 64}
FRAME_TICKS = {"h264": 3600, "mjpeg": 3600, "mpeg4": 3600, "g711": 160, "amr": 160, "aac": 1024}
# The payloader of a mount's video and of its audio.
PAYLOADER = {"h264": "pay0", "mjpeg": "pay0", "mpeg4": "pay0", "g711": "pay1", "amr": "pay1", "aac": "pay1"}
VIDEO = ("h264", "mjpeg", "mpeg4")
# The frames a ring holds besides its write slot. When the stream ends the rings
# are freed with what they still hold, and on a loaded machine the worker may be
# that far behind: the edges of the stream may miss up to that many frames.
RING_FRAMES = {"video": 29, "audio": 59}


# Two samples' times in the stream's own clock (RTP ticks) differ by a whole
# number of frame intervals, to within the microsecond rounding of each time.
TICK_SLACK = 20   # 100-ns units
# Where the first sender report re-bases the times, the filter keeps a step of
# less than 3 s as it is: a step off the grid (by a part of an interval, or by
# about one) that is no whole number of intervals. One per report.
REBASES = 2
# Frames a pin may miss in mid-stream beyond those the server skipped or the
# kernel dropped: on a heavily loaded machine one frame in a run was seen to go
# missing so (its ring full while the graph fell behind). A second fails.
UNEXPLAINED_LOSSES = 1


def steps_check(name, times):
    """(lost, repeated, re-based): the steps between a pin's sample times, in the
    stream's own clock: a step of k whole intervals lost k - 1 frames, a step of
    none repeated one; any other step is a re-basing."""
    interval = FRAME_MS[name] * 10000
    lost = repeated = rebased = 0
    for a, b in zip(times, times[1:]):
        step = b - a
        k = int(round(step / float(interval)))
        if abs(step) <= TICK_SLACK:
            repeated += 1
        elif k >= 1 and abs(step - k * interval) <= TICK_SLACK:
            lost += k - 1
        else:
            rebased += 1
    return lost, repeated, rebased


def count_check(name, got, sent, dropped=0):
    """(whether, text): the pin's frames against what the server sent (the RTP
    time stamps of its frames, from its payloader): every step between their
    times one frame interval, but for the re-basing of the sender reports (a
    lost frame makes a step of two, a repeated one a step of none) unless the
    server's own stream skipped as many there, or, over UDP, the kernel dropped
    as many datagrams (`dropped`); at most what was sent, and at the stream's
    edges at most a ring's worth less. The last video frame stays in its ring
    (its stop time comes from its successor)."""
    n = int(got.get("frames", 0))
    times = got.get("times", [])
    lost, repeated, rebased = steps_check(name, times)
    skipped = sum(max(0, int(round(((b - a) & 0xFFFFFFFF) / float(FRAME_TICKS[name]))) - 1)
                  for a, b in zip(sent, sent[1:]))
    contiguous = (n > 1 and len(times) == n and lost <= skipped + dropped + UNEXPLAINED_LOSSES and repeated == 0
                  and rebased <= REBASES)
    most = len(sent) - (1 if name in VIDEO else 0)
    least = most - RING_FRAMES["video" if name in VIDEO else "audio"] - dropped
    text = ("%d frames, %d sent (%d..%d); in their times %d lost (the server skipped %d, the kernel dropped %d), "
            "%d repeated, %d re-based" % (n, len(sent), least, most, lost, skipped, dropped, repeated, rebased))
    return contiguous and least <= n <= most, text


def start_server(seconds, clip_dir=None):
    """Starts the server; with a folder for it, MPEG-4 + AAC from a clip as well."""
    clip = None
    if clip_dir:
        clip = gst_rtsp_camera.encode_clip(os.path.join(clip_dir, "mpeg4aac.mp4"), seconds,
                                           ["-c:v", "mpeg4", "-bf", "0", "-g", str(FPS), "-q:v", "5"],
                                           ["-c:a", "aac", "-b:a", "32k"])
    sent = gst_rtsp_camera.SentLog()
    port, server = gst_rtsp_camera.serve(mounts(seconds, clip), sent_log=sent)
    gst_rtsp_camera.run_main_loop()
    return port, server, sent


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


# The largest step between two samples' times that is no jump: a few frame
# intervals for video, a few packets for audio (AAC: 64 ms per access unit).
MAX_STEP_MS = {"h264": 120, "mjpeg": 120, "mpeg4": 120, "g711": 100, "amr": 100, "aac": 200}

# The pin each stream leaves by, and the bytes of its own header that the pin's raw
# dump keeps but the pin does not deliver (AAC's ADTS header).
PIN = {"h264": "h264", "mjpeg": "mjpeg", "mpeg4": "mpeg4", "aac": "aac", "g711": "pcm", "amr": "pcm"}
DUMP_HEADER = {"aac": 7}


def play(wine, tool, port, path, codecs, seconds, outdir, tcp=False, until_end=False):
    """Plays a stream (with until_end, until the session ends with it, `seconds`
    being only the limit); the sinks' bytes go to <outdir>/<name>.es, the
    filter's own raw dump of each pin to <outdir>/00001.<pin>."""
    args = [wine, tool, "127.0.0.1", str(port), path, str(codecs[0]), str(codecs[1]), str(seconds),
            windows_path(outdir), "dump", "times"] + (["tcp"] if tcp else []) + (["until-error"] if until_end else [])
    out = subprocess.run(args, capture_output=True, text=True, timeout=120 + seconds)
    streams = {}
    for line in out.stdout.splitlines():
        parts = line.split()
        if len(parts) == 5 and parts[0] == "meter":
            streams.setdefault("meter", {}).update(zip(parts[1::2], parts[2::2]))
        elif parts and parts[0] == "stream":
            streams.setdefault(parts[1], {}).update(zip(parts[2::2], parts[3::2]))
        elif len(parts) >= 2 and parts[0] == "times":
            streams.setdefault(parts[1], {})["times"] = [int(t) for t in parts[2:]]
        elif len(parts) >= 7 and parts[0] == "mediatype":
            streams.setdefault(parts[1], {})["type"] = (int(parts[3]), parts[5], " ".join(parts[6:]))
    return streams, out.stdout + out.stderr


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return b""


def decode(es_path, fmt="h264"):
    out = subprocess.run(["ffmpeg", "-v", "error", "-f", fmt, "-i", es_path, "-f", "framemd5", "-"],
                         capture_output=True, text=True, timeout=60)
    frames = sum(1 for line in out.stdout.splitlines() if line and not line.startswith("#"))
    return frames, out.stderr.strip()


def demo(wine, tool, seconds):
    with tempfile.TemporaryDirectory() as outdir:
        port, _server, _clip = start_server(seconds + 5)
        print("camera stream: rtsp://127.0.0.1:%d/h264pcmu (GStreamer RTSP server)" % port)
        streams, log = play(wine, tool, port, "/h264pcmu", (3, 2), seconds, outdir)
        for name, f in streams.items():
            if name == "meter":
                continue
            print("%-6s frames %s, %s frames/s, %s kbit/s, times in order: %s"
                  % (name, f.get("frames"), f.get("fps"), f.get("kbps"), "yes" if f.get("ordered") == "1" else "no"))
        if "meter" in streams:
            print("the filter's rate meter: %s frames/s, %s kbit/s"
                  % (streams["meter"].get("fps"), streams["meter"].get("kbps")))
        dump = os.path.join(outdir, "00001.h264")
        if os.path.exists(dump):
            frames, errors = decode(dump)
            print("the filter's H.264 dump (%d bytes) decodes with ffmpeg: %d frames%s"
                  % (os.path.getsize(dump), frames, ", errors: " + errors if errors else ""))
        if not streams:
            print(log)
            return 1
    return 0


def main():
    wine, tool = sys.argv[1], sys.argv[2]
    if len(sys.argv) > 4 and sys.argv[3] == "--demo":
        return demo(wine, tool, int(sys.argv[4]))

    # Long enough for the server's first RTCP sender reports, which re-base the media
    # layer's presentation times to the sender's clock: the rate over the whole span
    # (and the rising times) show that the pins' times stayed continuous.
    seconds = 7
    clips = tempfile.TemporaryDirectory()
    port, _server, sent_log = start_server(seconds, clips.name)
    failures = []

    def check(name, condition, detail=""):
        print(("ok   " if condition else "FAIL ") + name)
        if not condition:
            failures.append(name)
            if detail:
                print(detail)

    for path, (codecs, names) in CASES.items():
        with tempfile.TemporaryDirectory() as outdir:
            # Until the stream's end ends the session (its BYE, or no packets for
            # the session's 10-s limit), however late the session started.
            # Over UDP: the datagrams the kernel dropped meanwhile, for any receiver.
            drops = udp_receive_drops()
            ours, log = play(wine, tool, port, path, codecs, seconds + 30, outdir, until_end=True)
            drops = udp_receive_drops() - drops
            for name in names:
                got = ours.get(name, {})
                n = int(got.get("frames", 0))
                good, text = count_check(name, got, sent_log.last(path, PAYLOADER[name]), drops)
                check("%s %s: %s" % (path, name, text), good, log)
                check("%s %s: media type %s" % (path, name, got.get("type")), got.get("type") == MEDIA_TYPES[name], log)
                check("%s %s: times rise" % (path, name), got.get("ordered") == "1", log)
                # Times run on without a jump (the server's first sender report comes
                # after about 5 s), and the session's first frame, a video frame, is
                # stamped 100 ms.
                # (Over UDP, a frame per datagram the kernel dropped may be missing too.)
                gap = float(got.get("maxgap-ms", "inf"))
                check("%s %s: largest step between times %.1f ms" % (path, name, gap),
                      gap <= MAX_STEP_MS[name] + drops * FRAME_MS[name], log)
                if name in ("h264", "mjpeg", "mpeg4"):
                    check("%s %s: first time %s" % (path, name, got.get("first")), got.get("first") == "1000000", log)
                delivered = read(os.path.join(outdir, name + ".es"))
                dumped = read(os.path.join(outdir, "00001." + PIN[name]))
                if name in DUMP_HEADER:
                    same = len(dumped) == len(delivered) + DUMP_HEADER[name] * n
                else:
                    same = dumped == delivered
                check("%s %s: the pin's dump holds what it delivered (%d bytes, %d delivered)"
                      % (path, name, len(dumped), len(delivered)), n > 0 and same, log)
                if name in ("h264", "mjpeg", "mpeg4") and n > 1:
                    fps = float(got.get("fps", 0))
                    check("%s %s: %.2f frames/s" % (path, name, fps), abs(fps - FPS) < 1.0, log)
                    # The filter's rate meter (settings table slots 3 and 4) agrees
                    # with the source's rate and with what the sink received.
                    meter = ours.get("meter", {})
                    mfps, mkbps = float(meter.get("fps", 0)), float(meter.get("kbps", 0))
                    kbps = float(got.get("kbps", 0))
                    check("%s %s: meter %.2f frames/s" % (path, name, mfps), abs(mfps - FPS) <= 0.05 * FPS, log)
                    check("%s %s: meter %.1f kbit/s, sink %.1f" % (path, name, mkbps, kbps),
                          kbps > 0 and abs(mkbps - kbps) <= 0.05 * kbps, log)
            for name, fmt in (("h264", "h264"), ("mpeg4", "m4v")):
                if name in names:
                    frames, errors = decode(os.path.join(outdir, name + ".es"), fmt)
                    n = int(ours.get(name, {}).get("frames", 0))
                    check("%s: the delivered %s decodes (%d of %d frames)%s"
                          % (path, name, frames, n, " " + errors if errors else ""),
                          frames == n and n > 0 and not errors)

    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
