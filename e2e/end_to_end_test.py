#!/usr/bin/python3
"""The camera's own picture and sound in the PC's filter graph.

The camera side runs isolated (e2e/camera.sh): the settings store, soundsrv on
the audio simulator, and the stream server's stand-in, which reads each
channel's producer ring through libvenc (the producers capture from the video
simulator and encode through libvenc's encoder wrappers). The filter plays each
channel under wine (play_stream) and the test compares what its pins delivered
with what the camera captured: frame counts against what the server sent,
presentation times, the picture (PSNR of decoded frames against the
simulator's source) and the sound (the microphone's tone in the decoded audio).

With --camera-build, the camera side is that build's (the arm lane's): its
settings tool, soundsrv and producers on its simulators run under qemu-arm,
and the host's stream server stand-in reads their rings (e2e/camera.sh).

usage: end_to_end_test.py <wine-runner> <play_stream.exe> <host build dir> [--camera-build <dir>]
"""
import math
import os
import re
import struct
import subprocess
import sys
import tempfile
import time

from e2e_support import Checks, free_port, login_keys, read, stop_camera

SRC = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WIDTH, HEIGHT, FPS = 320, 240, 25
USER, PASSWORD = "viewer", "s3cret-Pass"

# Per channel: the stored video and audio codecs, the filter's codec settings
# (video, audio), and the pins' names in play_stream's output.
CHANNELS = [
    {"video": "H264", "audio": ("G711", "PCMU"), "codecs": (3, 2), "pins": ("h264", "g711"), "decode": "h264"},
    {"video": "MJPEG", "audio": ("G711", "PCMA"), "codecs": (2, 1), "pins": ("mjpeg", "g711"), "decode": "mjpeg"},
    {"video": "MPEG4", "audio": ("AMR", "AMR-MR122"), "codecs": (1, 4), "pins": ("mpeg4", "amr"), "decode": "m4v"},
]
# How ffmpeg reads what each audio pin delivered: the G.711 laws as they are,
# AMR frames (each with its header byte) behind the storage format's magic.
AUDIO_FORMAT = {"PCMU": ("mulaw", b""), "PCMA": ("alaw", b""), "AMR-MR122": ("amr", b"#!AMR\n")}
TONES = (440.0, 700.0)


def channel_keys(n, ch):
    """The store's keys of one channel record, every field given."""
    k = "ChannelSetSetting.channelList.channels%d." % n
    audio = ch["audio"] or ("", "")
    values = {
        "enabled": 1, "index": n, "token": "ch%d" % n, "name": "channel%d" % (n + 1), "transportType": 0,
        "video.enabled": 1, "video.format.sourceDevice": 0, "video.format.codecType": ch["video"],
        "video.format.codecSubType": "", "video.format.constantBitrate": 1, "video.format.bitrateInKbps": 1500,
        "video.format.resolutionWidth": WIDTH, "video.format.resolutionHeight": HEIGHT,
        "video.format.quality": 85, "video.format.frameRate": FPS, "video.format.gop": FPS,
        "video.format.customQt": 0,
        "audio.enabled": 1 if ch["audio"] else 0, "audio.format.sourceDevice": 0,
        "audio.format.codecType": audio[0], "audio.format.codecSubType": audio[1],
        "audio.format.numberOfChannel": 1, "audio.format.sampleRate": 8000, "audio.format.frameIntervalMS": 20,
        "audio.format.sampleSizeBit": 16,
        "meta.enabled": 0, "meta.format.mdAlarmEnabled": 0,
    }
    for part in ("video", "audio", "meta"):
        values.update({part + ".transport.multicastEnabled": 0, part + ".transport.multicastAddress": "",
                       part + ".transport.multicastPort": 0, part + ".transport.ttl": 0})
    return ["%s%s=%s" % (k, name, v) for name, v in values.items()]


def settings_file(path, port):
    lines = ["ChannelSetSetting.channelList.size=%d" % len(CHANNELS)]
    for n, ch in enumerate(CHANNELS):
        lines += channel_keys(n, ch)
    lines += login_keys(port, USER, PASSWORD)
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def source_picture():
    """A still picture: gradients and a checkerboard, 4:2:0 planar."""
    y = bytearray(WIDTH * HEIGHT)
    for r in range(HEIGHT):
        for c in range(WIDTH):
            y[r * WIDTH + c] = (60 if (c // 16 + r // 16) % 2 else 0) + c * 150 // WIDTH + 30
    q = WIDTH * HEIGHT // 4
    u = bytes(96 + (i % (WIDTH // 2)) // 4 for i in range(q))
    v = bytes(160 - (i // (WIDTH // 2)) // 2 for i in range(q))
    return bytes(y) + u + v


def tone(i):
    return 0.25 * math.sin(2 * math.pi * TONES[0] * i / 8000) + 0.15 * math.sin(2 * math.pi * TONES[1] * i / 8000)


def microphone(seconds):
    """The tone on the left channel, the right one silent (s16le stereo). The
    tones are whole hertz, so one second repeats without a seam."""
    second = bytearray()
    for i in range(8000):
        second += struct.pack("<hh", int(tone(i) * 32767), 0)
    return bytes(second) * seconds


def tone_match(pcm):
    """The best normalised correlation of decoded samples with the tone."""
    samples = struct.unpack("<%dh" % (len(pcm) // 2), pcm)
    if len(samples) < 4000:
        return 0.0
    window = samples[len(samples) // 2:len(samples) // 2 + 2000]
    energy = math.sqrt(sum(s * s for s in window)) or 1.0
    best = 0.0
    for lag in range(0, 8000 // 20 * 2):  # the tones' common period is 40 ms (320 samples)
        ref = [tone(i + lag) for i in range(len(window))]
        norm = math.sqrt(sum(r * r for r in ref))
        best = max(best, sum(a * b for a, b in zip(window, ref)) / (energy * norm))
    return best


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def play(wine, tool, port, path, codecs, seconds, outdir, extra=()):
    args = [wine, tool, "127.0.0.1", str(port), path, str(codecs[0]), str(codecs[1]), str(seconds),
            windows_path(outdir), "dump"] + list(extra)
    out = subprocess.run(args, capture_output=True, text=True, timeout=180 + seconds)
    streams, events = {}, []
    for line in out.stdout.splitlines():
        parts = line.split()
        if parts and parts[0] == "stream":
            streams[parts[1]] = dict(zip(parts[2::2], parts[3::2]))
        elif len(parts) == 3 and parts[0] == "event":
            events.append(int(parts[1], 16))
    return streams, events, out.stdout + out.stderr


def served(work, name, seen):
    """The server's count for a channel's stream, once printed after the client left."""
    deadline = time.time() + 60
    while time.time() < deadline:
        with open(os.path.join(work, "server.log")) as f:
            counts = re.findall(r"^served %s (\w+) (\d+)(?: maxstep-ms ([0-9.]+))?$" % name, f.read(), re.M)
        if len(counts) > seen:
            out = dict((kind, int(n)) for kind, n, _ in counts[seen:])
            out["maxstep-ms"] = max(float(step or 0) for _, _, step in counts[seen:])
            return out
        time.sleep(0.2)
    return {}


def psnr(decoded, fmt, source):
    """PSNR of a decoded frame from the middle of the stream against the still
    source picture, over its three planes (samples as coded: full-range
    JPEG and H.264 are compared without a range conversion)."""
    raw = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-f", fmt, "-i", decoded, "-f", "rawvideo", "-"],
                         capture_output=True, timeout=120).stdout
    size = WIDTH * HEIGHT * 3 // 2
    frames = len(raw) // size
    if frames == 0:
        return 0.0
    frame = raw[(frames // 2) * size:(frames // 2 + 1) * size]
    with open(source, "rb") as f:
        ref = f.read(size)
    mse = sum((a - b) * (a - b) for a, b in zip(frame, ref)) / size
    return 99.0 if mse == 0 else 10 * math.log10(255 * 255 / mse)


def start_camera(host, work, port, camera_build=None, seconds=90):
    """The isolated camera side (e2e/camera.sh) on WORK's settings, source
    picture and microphone: (the process, whether it became ready in time)."""
    camera = subprocess.Popen([os.path.join(SRC, "tools", "isolate"), os.path.join(SRC, "e2e", "camera.sh"), host,
                               work, os.path.join(work, "settings.txt"), str(port)] +
                              ([camera_build] if camera_build else []))
    deadline = time.time() + seconds
    while not os.path.exists(os.path.join(work, "ready")) and camera.poll() is None and time.time() < deadline:
        time.sleep(0.1)
    return camera, os.path.exists(os.path.join(work, "ready"))


def camera_args(argv):
    """The host build, and the camera side's build (the host's unless given)."""
    args = list(argv)
    camera = None
    if "--camera-build" in args:
        at = args.index("--camera-build")
        camera = os.path.abspath(args[at + 1])
        del args[at:at + 2]
    return args, camera


def missing_builds(host, camera):
    """What the run needs from the builds and is not there."""
    need = [os.path.join(host, "platform", "standins", "stream_server", "stream_server")]
    if camera:
        need += [os.path.join(host, "guest-bin", "H264Producer")]
        need += [os.path.join(camera, *p) for p in (("platform", "nvram", "nvram"), ("soundsrv", "soundsrv"),
                                                    ("platform", "sim", "audio", "libaudiosim.so"),
                                                    ("platform", "sim", "video", "libvencsim.so"),
                                                    ("standin-bin", "H264Producer"))]
    return [p for p in need if not os.path.exists(p)]


def main():
    args, camera_build = camera_args(sys.argv[1:])
    wine, tool, host = args[0], args[1], os.path.abspath(args[2])
    missing = missing_builds(host, camera_build)
    if missing:
        print("FAIL the camera side's builds are needed first: %s missing" % ", ".join(missing))
        return 1
    check = Checks()

    work = tempfile.mkdtemp(prefix="e2e.")
    port = free_port()
    settings_file(os.path.join(work, "settings.txt"), port)
    with open(os.path.join(work, "source.yuv"), "wb") as f:
        f.write(source_picture())
    with open(os.path.join(work, "mic.raw"), "wb") as f:
        # soundsrv stops when its microphone runs dry, and the camera serves
        # for up to ten minutes after its start on a slow machine: the file
        # outlasts both.
        f.write(microphone(720))
    camera, ready = start_camera(host, work, port, camera_build)
    try:
        if not ready:
            print("FAIL the camera did not start")
            for name in ("camera.log", "server.err", "soundsrv.log"):
                print(open(os.path.join(work, name)).read() if os.path.exists(os.path.join(work, name)) else "")
            return 1

        seconds = 6
        for n, ch in enumerate(CHANNELS):
            path = "/channel%d" % (n + 1)
            with tempfile.TemporaryDirectory() as outdir:
                # RTP interleaved in the RTSP connection: on a loaded machine UDP
                # may lose packets, and the counts are compared with what was sent.
                streams, events, log = play(wine, tool, port, path, ch["codecs"], seconds, outdir,
                                            ["user=" + USER, "password=" + PASSWORD, "tcp"])
                sent = served(work, "channel%d" % (n + 1), 0)
                video = ch["pins"][0]
                got = streams.get(video, {})
                frames = int(got.get("frames", 0))
                # The filter keeps back the last frame it holds (its stop time
                # comes from the next one), and one more may fall at the start;
                # the server counts on until the filter's teardown reaches it.
                check("%s %s: %d frames delivered, %s sent" % (path, video, frames, sent.get("video")),
                      sent.get("video", 0) > FPS and sent["video"] - 4 <= frames <= sent["video"], log)
                check("%s %s: times rise" % (path, video), got.get("ordered") == "1", log)
                # No jump in the times: a step no larger than the camera's own
                # largest one between two pictures (or three frame intervals).
                limit = max(120.0, sent.get("maxstep-ms", 0) + 60)
                check("%s %s: largest step %s ms, the camera's %s" % (path, video, got.get("maxgap-ms"),
                                                                     sent.get("maxstep-ms")),
                      float(got.get("maxgap-ms", "inf")) <= limit, log)
                es = os.path.join(outdir, video + ".es")
                value = psnr(es, ch["decode"], os.path.join(work, "source.yuv")) if os.path.exists(es) else 0.0
                check("%s %s: the decoded picture is the camera's (PSNR %.1f dB)" % (path, video, value),
                      value > 30.0)
                if ch["audio"]:
                    name = ch["pins"][1]
                    a = streams.get(name, {})
                    count = int(a.get("frames", 0))
                    # The filter's times start at the first video frame, and sound that
                    # comes before it is not delivered: two audio frames per picture
                    # from then on.
                    check("%s %s: %d frames delivered, %s sent, %d pictures" % (path, name, count, sent.get("audio"),
                                                                              frames),
                          sent.get("audio", 0) > 50 and 2 * frames - 15 <= count <= sent["audio"], log)
                    fmt, magic = AUDIO_FORMAT[ch["audio"][1]]
                    coded = os.path.join(outdir, name + ".in")
                    with open(coded, "wb") as f:
                        f.write(magic + read(os.path.join(outdir, name + ".es")))
                    decoded = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-f", fmt] +
                                             ([] if magic else ["-ar", "8000", "-ac", "1"]) +
                                             ["-i", coded, "-f", "s16le", "-ar", "8000", "-ac", "1", "-"],
                                             capture_output=True, timeout=60)
                    match = tone_match(decoded.stdout)
                    # AMR codes speech, not the waveform: it keeps the tones' shape less closely.
                    floor = 0.8 if fmt == "amr" else 0.95
                    check("%s %s %s: the microphone's tone arrives (correlation %.3f)"
                          % (path, name, ch["audio"][1], match), match > floor,
                          decoded.stderr.decode(errors="replace")[:2000])

        # A wrong password gets no stream and the filter's error event (the run
        # ends at the event; the limit is far above the exchange's timers).
        with tempfile.TemporaryDirectory() as outdir:
            streams, events, log = play(wine, tool, port, "/channel1", (3, 2), 30, outdir,
                                        ["user=" + USER, "password=wrong", "until-error"])
            frames = int(streams.get("h264", {}).get("frames", 0))
            check("wrong password: no frames (%d), the stream error event" % frames,
                  frames == 0 and 0x06 in events, log)
    finally:
        report = stop_camera(camera, work)
    if camera_build:
        # The host's stream server runs without a simulator: every capture and
        # encode in the log is the arm build's, under qemu-arm.
        log = read(os.path.join(work, "vencsim.log")).decode(errors="replace")
        check("the camera's arm build captured and encoded (%d captures, %d H.264 frames in its simulator's log)"
              % (log.count('"VIDIOCSYNC"'), log.count('"FAVC_IOCTL_ENCODE_FRAME"')),
              log.count('"VIDIOCSYNC"') > FPS and '"FAVC_IOCTL_ENCODE_FRAME"' in log)
    check("nothing is left running on the camera once the filter stopped (%s)" % report.split("\n")[0],
          "producers-left 0" in report and "stopped" in report, report)
    if check.failures:
        # What the camera side said, for the failure's reader.
        for name in ("server.err", "soundsrv.log"):
            text = read(os.path.join(work, name)).decode(errors="replace")
            print("-- %s (end):\n%s" % (name, text[-3000:]))
    subprocess.run(["rm", "-rf", work])
    return check.result()


if __name__ == "__main__":
    sys.exit(main())
