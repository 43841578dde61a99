#!/usr/bin/python3
"""The frame source in a graph against GStreamer's RTSP server: an empty media list
(USB Format 3) plays from Pause to Stop without a time generator; a rebuild asked
while the stream runs happens at Stop; with only the h264 pin connected while the
server also sends audio, the session ends cleanly.

usage: frame_source_stream_test.py <wine-runner> <play_stream.exe>
"""
import sys

from vltx_testsupport import gst_rtsp_camera
from vltx_testsupport import play_stream
from vltx_testsupport.checks import Checks

FPS = 25
SECONDS = 4


def mounts(seconds):
    video = gst_rtsp_camera.test_video(seconds * FPS)
    audio = gst_rtsp_camera.test_audio(seconds * 50, 160, 8000)
    return {"/h264pcmu": video + " ! x264enc tune=zerolatency key-int-max=25 threads=1 ! rtph264pay name=pay0 pt=96 "
                         + audio + " ! mulawenc ! rtppcmupay name=pay1"}


def play(wine, tool, port, codecs, options):
    return play_stream.play(wine, tool, port, "/h264pcmu", codecs, SECONDS + 2, None, ["count"] + options,
                            timeout=180)


def main():
    wine, tool = sys.argv[1], sys.argv[2]
    port, _server = gst_rtsp_camera.serve(mounts(SECONDS))
    gst_rtsp_camera.run_main_loop()
    checks = Checks()

    def check(name, condition, r):
        checks(name, condition, r.log)

    def frames(r, name):
        return r.frames(name)

    # No description, no generator: the host's codec choices still play.
    r = play(wine, tool, port, (3, 2), ["usb-format=3"])
    check("Format 3: rebuilt at once", r.value("rebuild") == "0x00000000", r)
    check("Format 3: h264 frames %d" % frames(r, "h264"), frames(r, "h264") >= (SECONDS - 1) * FPS, r)
    check("Format 3: g711 frames %d" % frames(r, "g711"), frames(r, "g711") > 0, r)
    check("Format 3: the host's pins stay enabled", r.words("enabled") == ["h264", "pcm"], r)
    check("Format 3: no failure event", 3 not in r.codes() and r.rc == 0, r)

    # Asked half-way through the run: answered "later", done at Stop.
    r = play(wine, tool, port, (3, 0), ["usb-format=1", "rebuild-while-running"])
    check("rebuild while running deferred", r.value("running-rebuild") == "0x00000001", r)
    check("the stream went on: h264 frames %d" % frames(r, "h264"), frames(r, "h264") >= (SECONDS - 1) * FPS, r)
    check("rebuilt at Stop: only the mjpeg pin enabled", r.words("enabled") == ["mjpeg"], r)

    # The audio pin is configured but not connected: its frames go back to the frame
    # source, and the session still ends cleanly.
    r = play(wine, tool, port, (3, 2), ["usb-format=0", "audio-unconnected"])
    check("unconnected audio: h264 frames %d" % frames(r, "h264"), frames(r, "h264") >= (SECONDS - 1) * FPS, r)
    check("unconnected audio: no g711 sink", "g711" not in r.streams, r)
    check("unconnected audio: no failure event", 3 not in r.codes() and r.rc == 0, r)
    check("unconnected audio: stopped (%s ms) and released (%s ms)" % (r.value("stop-ms"), r.value("release-ms")),
          r.value("stop-ms") is not None and r.value("release-ms") is not None, r)
    return checks.result()


if __name__ == "__main__":
    sys.exit(main())
