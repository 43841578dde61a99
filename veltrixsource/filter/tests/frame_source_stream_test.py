#!/usr/bin/python3
"""The frame source in a graph against GStreamer's RTSP server: an empty media list
(USB Format 3) plays from Pause to Stop without a time generator; a rebuild asked
while the stream runs happens at Stop; with only the h264 pin connected while the
server also sends audio, the session ends cleanly.

usage: frame_source_stream_test.py <wine-runner> <play_stream.exe>
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
import gst_rtsp_camera  # noqa: E402

FPS = 25
SECONDS = 4


def mounts(seconds):
    video = gst_rtsp_camera.test_video(seconds * FPS)
    audio = gst_rtsp_camera.test_audio(seconds * 50, 160, 8000)
    return {"/h264pcmu": video + " ! x264enc tune=zerolatency key-int-max=25 threads=1 ! rtph264pay name=pay0 pt=96 "
                         + audio + " ! mulawenc ! rtppcmupay name=pay1"}


def play(wine, tool, port, codecs, options):
    args = [wine, tool, "127.0.0.1", str(port), "/h264pcmu", str(codecs[0]), str(codecs[1]), str(SECONDS + 2), "-",
            "count"] + options
    out = subprocess.run(args, capture_output=True, text=True, timeout=180)
    result = {"rc": out.returncode, "events": [], "log": out.stdout + out.stderr}
    for line in out.stdout.splitlines():
        parts = line.split()
        if not parts:
            continue
        if parts[0] == "stream":
            result.setdefault("streams", {})[parts[1]] = dict(zip(parts[2::2], parts[3::2]))
        elif parts[0] == "event":
            result["events"].append(int(parts[1], 16))
        elif parts[0] == "enabled":
            result["enabled"] = parts[1:]
        elif parts[0] in ("rebuild", "running-rebuild", "run", "stop-ms", "release-ms") and len(parts) == 2:
            result[parts[0]] = parts[1]
    return result


def main():
    wine, tool = sys.argv[1], sys.argv[2]
    port, _server = gst_rtsp_camera.serve(mounts(SECONDS))
    gst_rtsp_camera.run_main_loop()
    failures = []

    def check(name, condition, r):
        print(("ok   " if condition else "FAIL ") + name)
        if not condition:
            failures.append(name)
            print(r["log"])

    def frames(r, name):
        return int(r.get("streams", {}).get(name, {}).get("frames", 0))

    # No description, no generator: the host's codec choices still play.
    r = play(wine, tool, port, (3, 2), ["usb-format=3"])
    check("Format 3: rebuilt at once", r.get("rebuild") == "0x00000000", r)
    check("Format 3: h264 frames %d" % frames(r, "h264"), frames(r, "h264") >= (SECONDS - 1) * FPS, r)
    check("Format 3: g711 frames %d" % frames(r, "g711"), frames(r, "g711") > 0, r)
    check("Format 3: the host's pins stay enabled", r.get("enabled") == ["h264", "pcm"], r)
    check("Format 3: no failure event", 3 not in r["events"] and r["rc"] == 0, r)

    # Asked half-way through the run: answered "later", done at Stop.
    r = play(wine, tool, port, (3, 0), ["usb-format=1", "rebuild-while-running"])
    check("rebuild while running deferred", r.get("running-rebuild") == "0x00000001", r)
    check("the stream went on: h264 frames %d" % frames(r, "h264"), frames(r, "h264") >= (SECONDS - 1) * FPS, r)
    check("rebuilt at Stop: only the mjpeg pin enabled", r.get("enabled") == ["mjpeg"], r)

    # The audio pin is configured but not connected: its frames go back to the frame
    # source, and the session still ends cleanly.
    r = play(wine, tool, port, (3, 2), ["usb-format=0", "audio-unconnected"])
    check("unconnected audio: h264 frames %d" % frames(r, "h264"), frames(r, "h264") >= (SECONDS - 1) * FPS, r)
    check("unconnected audio: no g711 sink", "g711" not in r.get("streams", {}), r)
    check("unconnected audio: no failure event", 3 not in r["events"] and r["rc"] == 0, r)
    check("unconnected audio: stopped (%s ms) and released (%s ms)" % (r.get("stop-ms"), r.get("release-ms")),
          "stop-ms" in r and "release-ms" in r, r)

    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
