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
import sys
import tempfile

from vltx_testsupport import gst_rtsp_camera
from vltx_testsupport import play_stream
from vltx_testsupport.checks import Checks
from vltx_testsupport.ffmpeg import frame_count
from vltx_testsupport.files import read
from vltx_testsupport.frame_counts import FRAME_MS, count_check, steps_check
from vltx_testsupport.loopback_ports import udp_receive_drops

FPS = 25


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


# The payloader of a mount's video and of its audio.
PAYLOADER = {"h264": "pay0", "mjpeg": "pay0", "mpeg4": "pay0", "g711": "pay1", "amr": "pay1", "aac": "pay1"}


def start_server(seconds, clip_dir=None):
    """Starts the server; with a folder for it, MPEG-4 + AAC from a clip as well."""
    clip = None
    if clip_dir:
        clip = gst_rtsp_camera.encode_clip(os.path.join(clip_dir, "mpeg4aac.mp4"), seconds,
                                           ["-c:v", "mpeg4", "-bf", "0", "-g", str(FPS), "-q:v", "5"],
                                           ["-c:a", "aac", "-b:a", "32k"])
    sent = gst_rtsp_camera.SentLog()
    port, server = gst_rtsp_camera.serve(gst_rtsp_camera.codec_mounts(seconds, clip), sent_log=sent)
    gst_rtsp_camera.run_main_loop()
    return port, server, sent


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
    options = ["dump", "times"] + (["tcp"] if tcp else []) + (["until-error"] if until_end else [])
    return play_stream.play(wine, tool, port, path, codecs, seconds, outdir, options, timeout=120 + seconds)


def demo(wine, tool, seconds):
    with tempfile.TemporaryDirectory() as outdir:
        port, _server, _clip = start_server(seconds + 5)
        print("camera stream: rtsp://127.0.0.1:%d/h264pcmu (GStreamer RTSP server)" % port)
        run = play(wine, tool, port, "/h264pcmu", (3, 2), seconds, outdir)
        for name, f in run.streams.items():
            print("%-6s frames %s, %s frames/s, %s kbit/s, times in order: %s"
                  % (name, f.get("frames"), f.get("fps"), f.get("kbps"), "yes" if f.get("ordered") == "1" else "no"))
        if run.meter:
            print("the filter's rate meter: %s frames/s, %s kbit/s" % (run.meter.get("fps"), run.meter.get("kbps")))
        dump = os.path.join(outdir, "00001.h264")
        if os.path.exists(dump):
            frames, errors = frame_count(dump)
            print("the filter's H.264 dump (%d bytes) decodes with ffmpeg: %d frames%s"
                  % (os.path.getsize(dump), frames, ", errors: " + errors if errors else ""))
        if not run.streams:
            print(run.log)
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
    check = Checks()
    for path, (codecs, names) in CASES.items():
        with tempfile.TemporaryDirectory() as outdir:
            # Until the stream's end ends the session (its BYE, or no packets for
            # the session's 10-s limit), however late the session started.
            # Over UDP: the datagrams the kernel dropped meanwhile, for any receiver.
            drops = udp_receive_drops()
            run = play(wine, tool, port, path, codecs, seconds + 30, outdir, until_end=True)
            drops = udp_receive_drops() - drops
            log = run.log
            for name in names:
                got = run.streams.get(name, {})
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
                    # The rate of the times: the frames the count check excused
                    # (those the kernel dropped) left steps of whole intervals, and
                    # count as frames of the span; a drift of the times still shows.
                    lost = steps_check(name, got.get("times", []))[0]
                    fps = float(got.get("fps", 0)) * (n - 1 + lost) / (n - 1)
                    check("%s %s: %.2f frames/s (%d lost counted)" % (path, name, fps, lost),
                          abs(fps - FPS) < 1.0, log)
                    # The filter's rate meter (settings table slots 3 and 4) agrees
                    # with the source's rate, less the share of frames lost, and
                    # with what the sink received.
                    mfps, mkbps = float(run.meter.get("fps", 0)), float(run.meter.get("kbps", 0))
                    kbps = float(got.get("kbps", 0))
                    check("%s %s: meter %.2f frames/s" % (path, name, mfps),
                          abs(mfps - FPS) <= 0.05 * FPS + FPS * lost / float(n + lost), log)
                    check("%s %s: meter %.1f kbit/s, sink %.1f" % (path, name, mkbps, kbps),
                          kbps > 0 and abs(mkbps - kbps) <= 0.05 * kbps, log)
            for name, fmt in (("h264", "h264"), ("mpeg4", "m4v")):
                if name in names:
                    frames, errors = frame_count(os.path.join(outdir, name + ".es"), fmt)
                    n = run.frames(name)
                    check("%s: the delivered %s decodes (%d of %d frames)%s"
                          % (path, name, frames, n, " " + errors if errors else ""),
                          frames == n and n > 0 and not errors)
    return check.result()


if __name__ == "__main__":
    sys.exit(main())
