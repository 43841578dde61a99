#!/usr/bin/python3
"""The camera's motion alarm in the PC's filter graph, and alarmd's actions.

The camera side runs isolated (e2e/alarm_camera.sh): the settings store,
alarmd, and the stream server's stand-in reading the H.264 producer, which
captures from the video simulator, encodes through libvenc's encoder wrapper
and runs its motion detection in the three windows of the channel's stored
motion-detection entry. The filter plays the channel under wine (play_stream)
with its metadata stream.

Twice: on a still picture nothing is raised anywhere; with the simulator's
block moving inside the middle window (region 2), the filter raises the motion
event for that window and its region record shows that window's alarm
counter rising, and alarmd's rule for region 2 sends its UDP notice to a
socket on loopback and delivers the producer's detection snapshot by FTP to a
real server on loopback: a JPEG that ffmpeg decodes to the simulator's picture.

usage: alarm_test.py <wine-runner> <play_stream.exe> <camera build> [<server build>]
  camera build: alarmd, the store's tool and the queue stand-ins (run through
                $CAMERA_EMULATOR when set, and then the producer on the video
                simulator too); server build: the stream server's stand-in,
                and without $CAMERA_EMULATOR the video simulator and the
                producer (default: the camera build).
"""
import math
import os
import re
import socket
import subprocess
import sys
import tempfile
import time

from vltx_testsupport import peers
from vltx_testsupport import play_stream
from vltx_testsupport.camera_side import isolated, login_keys, stop_camera
from vltx_testsupport.checks import Checks
from vltx_testsupport.files import read
from vltx_testsupport.loopback_ports import free_port

WIDTH, HEIGHT, FPS = 320, 240, 25
USER, PASSWORD = "viewer", "s3cret-Pass"
FTP_USER, FTP_PASSWORD = "cam", "ftp pw"
EC_MOTION = 0x8065
# The three motion regions (x, y, x1, y1): left, middle and right of the picture.
REGIONS = [(0, 0, 96, 240), (112, 0, 208, 240), (224, 0, 320, 240)]
BLOCK_RECT = (112, 16, 96, 208)  # where the simulator's block moves: inside region 2
SECONDS = 10


def settings_file(path, port, ftp_port, udp_port):
    ch = "ChannelSetSetting.channelList.channels0."
    values = {
        "enabled": 1, "index": 1, "token": "ch1", "name": "channel1", "transportType": 0,
        "video.enabled": 1, "video.format.sourceDevice": 0, "video.format.codecType": "H264",
        "video.format.codecSubType": "", "video.format.constantBitrate": 1, "video.format.bitrateInKbps": 1000,
        "video.format.resolutionWidth": WIDTH, "video.format.resolutionHeight": HEIGHT,
        "video.format.quality": 85, "video.format.frameRate": FPS, "video.format.gop": FPS,
        "video.format.customQt": 0, "audio.enabled": 0,
        "meta.enabled": 1, "meta.format.mdAlarmEnabled": 1,
    }
    lines = ["ChannelSetSetting.channelList.size=1"] + ["%s%s=%s" % (ch, k, v) for k, v in values.items()]
    md = "MD.MDList.MDEntry0."
    lines += ["MD.MDList.size=1", md + "enabled=1", md + "channelIndex=1", md + "detectionInterval=5",
              md + "MDRList.size=3"]
    for j, (x, y, x1, y1) in enumerate(REGIONS):
        r = "%sMDRList.regionEntry%d." % (md, j)
        # Any motion counts; an alarm needs more than 2% of the window's macroblocks.
        lines += [r + "enabled=1", r + "sensitivity=100", r + "threshold=2",
                  r + "x=%d" % x, r + "y=%d" % y, r + "x1=%d" % x1, r + "y1=%d" % y1]
    rule = "Event.ruleList.cEntry0."
    lines += ["Event.ruleList.size=1", rule + "enabled=1", rule + "token=motion", rule + "eventName=MD",
              rule + "actions=SNAPSHOT:FTP,UDP:NONE", rule + "eventCondStr=SRC_CH1:2",
              rule + "udp.addressType=0", rule + "udp.ipAddress=127.0.0.1", rule + "udp.portNo=%d" % udp_port,
              rule + "udp.duration=1",
              # One of every 5 motion events within 2 s (about one a second) reaches the rules.
              "MDPolicySetting.interval=2000", "MDPolicySetting.count=5",
              "FTPSetting.primary.addressType=0", "FTPSetting.primary.ipAddress=127.0.0.1",
              "FTPSetting.primary.portNo=%d" % ftp_port, "FTPSetting.primary.accountName=" + FTP_USER,
              "FTPSetting.primary.password=" + FTP_PASSWORD, "FTPSetting.primary.ShareDIR=/alarm/",
              "System.LowFreeMemThreshold=0", "BasicNetworkSetting.ipv4Address=127.0.0.1"]
    lines += login_keys(port, USER, PASSWORD)
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def background(col, row):
    """The simulator's still picture behind the block: an 8-pixel checker."""
    return 60 + (((col >> 3) + (row >> 3)) & 1) * 40


def snapshot_picture(path):
    """The decoded JPEG's luma against the simulator's picture: the PSNR
    outside the block's rectangle, and the brightest sample inside it (the
    block, bright where the checker is at most 100); None when ffmpeg cannot
    decode it as a 320x240 picture."""
    raw = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "rawvideo", "-"],
                         capture_output=True, timeout=60).stdout
    if len(raw) < WIDTH * HEIGHT * 3 // 2:
        return None
    x0, y0, w, h = BLOCK_RECT
    err, n, brightest = 0, 0, 0
    for row in range(HEIGHT):
        for col in range(WIDTH):
            if x0 <= col < x0 + w and y0 <= row < y0 + h:
                brightest = max(brightest, raw[row * WIDTH + col])
            if x0 - 8 <= col < x0 + w + 8 and y0 - 8 <= row < y0 + h + 8:
                continue
            d = raw[row * WIDTH + col] - background(col, row)
            err += d * d
            n += 1
    return (99.0 if err == 0 else 10 * math.log10(255 * 255 / (err / n))), brightest


def play(wine, tool, port, seconds):
    """play_stream on channel 1 over RTSP with interleaved RTP: the motion
    events' values and the region records printed after them."""
    run = play_stream.play(wine, tool, port, "/channel1", (3, 0), seconds, None,
                           ["user=" + USER, "password=" + PASSWORD, "tcp", "count"])
    return run.params(EC_MOTION), run.regions, run.frames("h264"), run.log


def counters(region):
    """The per-window alarm counters of a region record."""
    return [int.from_bytes(region[4 * w:4 * w + 4], "big") for w in range(3)]


def served(work, kind):
    """The server's count of a stream kind, once printed after the client left."""
    deadline = time.time() + 60
    while time.time() < deadline:
        m = re.search(r"^served channel1 %s (\d+)" % kind, read(os.path.join(work, "server.log")).decode(), re.M)
        if m:
            return int(m.group(1))
        time.sleep(0.2)
    return None


class Camera:
    """One run of the isolated camera side with the simulator's picture given."""

    def __init__(self, builds, settings, port, picture):
        self.work = tempfile.mkdtemp(prefix="e2e-alarm.")
        camera, server = builds
        self.proc = isolated("alarm_camera.sh", camera, server, self.work, settings, str(port), *picture)
        deadline = time.time() + 90
        while not os.path.exists(self.path("ready")) and self.proc.poll() is None and time.time() < deadline:
            time.sleep(0.1)
        self.ready = os.path.exists(self.path("ready"))

    def path(self, name):
        return os.path.join(self.work, name)

    def stop(self):
        return stop_camera(self.proc, self.work)

    def logs(self):
        return "\n".join("-- %s (end):\n%s" % (n, read(self.path(n)).decode(errors="replace")[-3000:])
                         for n in ("camera.log", "server.err", "alarmd.log"))

    def remove(self):
        subprocess.run(["rm", "-rf", self.work])


def notices(udp):
    got = []
    while True:
        try:
            got.append(udp.recv(2048))
        except BlockingIOError:
            return got


def main():
    wine, tool, camera_build = sys.argv[1], sys.argv[2], sys.argv[3]
    server_build = sys.argv[4] if len(sys.argv) > 4 else camera_build
    for need in (os.path.join(server_build, "platform", "standins", "stream_server", "stream_server"),
                 os.path.join(camera_build, "alarmd", "alarmd")):
        if not os.path.exists(need):
            print("FAIL the camera side's build is needed first: %s is missing" % need)
            return 1
    check = Checks()
    top = tempfile.mkdtemp(prefix="e2e-alarm-peers.")
    ftp_home = os.path.join(top, "ftp")
    os.makedirs(os.path.join(ftp_home, "alarm"))
    ftp = subprocess.Popen(peers.command("ftp", ftp_home, FTP_USER, FTP_PASSWORD, os.path.join(top, "ftp.port")),
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    udp.bind(("127.0.0.1", 0))
    udp.setblocking(False)
    try:
        deadline = time.time() + 30
        while not os.path.exists(os.path.join(top, "ftp.port")) and time.time() < deadline:
            time.sleep(0.1)
        ftp_port = int(read(os.path.join(top, "ftp.port")) or 0)
        if not ftp_port:
            print("FAIL the FTP server did not start")
            return 1
        port = free_port()
        settings = os.path.join(top, "settings.txt")
        settings_file(settings, port, ftp_port, udp.getsockname()[1])
        builds = (camera_build, server_build)

        runs = [("still picture", ["VENCSIM_PATTERN=block"]),
                ("block moving in region 2", ["VENCSIM_PATTERN=block", "VENCSIM_BLOCK_RECT=%d,%d,%d,%d" % BLOCK_RECT])]
        for name, picture in runs:
            cam = Camera(builds, settings, port, picture)
            if not cam.ready:
                check("%s: the camera started" % name, False, cam.logs())
                cam.stop()
                cam.remove()
                continue
            try:
                motion, regions, frames, log = play(wine, tool, port, SECONDS)
                sent = served(cam.work, "metadata")
            finally:
                report = cam.stop()
            alarmd = read(cam.path("alarmd.log")).decode(errors="replace")
            got = notices(udp)
            delivered = sorted(os.listdir(os.path.join(ftp_home, "alarm")))
            check("%s: the picture arrives (%d frames)" % (name, frames), frames > FPS * 2, log)
            if os.environ.get("CAMERA_EMULATOR"):
                # The host's stream server runs without a simulator: every
                # capture and encode in the log is the camera build's.
                sim = read(cam.path("vencsim.log")).decode(errors="replace")
                check("%s: the camera build's producer captured and encoded (%d captures, %d frames)"
                      % (name, sim.count('"VIDIOCSYNC"'), sim.count('"FAVC_IOCTL_ENCODE_FRAME"')),
                      sim.count('"VIDIOCSYNC"') > FPS and '"FAVC_IOCTL_ENCODE_FRAME"' in sim)
            check("%s: nothing left running on the camera (%s)" % (name, report.split("\n")[0]),
                  "producers-left 0" in report and "stopped" in report, report)
            if not picture[1:]:
                check("still picture: no motion event at the filter (%s), none sent (%s)" % (motion, sent),
                      motion == [] and regions == [] and sent == 0, log)
                check("still picture: no alarmd action (%d notices, %d files)" % (len(got), len(delivered)),
                      got == [] and delivered == [] and "Snapshot file detect" not in alarmd, alarmd[-3000:])
            else:
                check("moving block: the motion event for region 2 only (%d events, values %s)"
                      % (len(motion), sorted(set(motion))),
                      len(motion) >= 3 and set(motion) == {2} and sent is not None and sent >= len(motion), log)
                seen = [counters(r) for r in regions]
                check("moving block: region 2's alarm counter rises at the filter (%s ... %s)"
                      % (seen[:1], seen[-1:]),
                      len(seen) >= 3 and all(c[0] == 0 and c[2] == 0 for c in seen) and
                      all(a[1] <= b[1] for a, b in zip(seen, seen[1:])) and seen[-1][1] > seen[0][1] and
                      # the record read after the last event may still be the one before it
                      seen[-1][1] >= len(motion) - 1, log)
                expected = ("EventType=MD\nIP=127.0.0.1\n\n").encode()
                check("moving block: alarmd's UDP notice arrives (%d, %r)" % (len(got), got[:1]),
                      len(got) >= 1 and all(n == expected for n in got), alarmd[-3000:])
                shots = [n for n in delivered if re.match(r"^snapshot_\d{8}_\d{6}\.jpg$", n)]
                picture = snapshot_picture(os.path.join(ftp_home, "alarm", shots[0])) if shots else None
                check("moving block: the producer's snapshot delivered by FTP (%d files, %s...), the "
                      "simulator's picture (PSNR %s dB) with the block in it (brightest %s)"
                      % (len(delivered), delivered[:1], "%.1f" % picture[0] if picture else "-",
                         picture[1] if picture else "-"),
                      shots and shots == delivered and picture is not None and picture[0] > 30.0 and
                      picture[1] > 200, alarmd[-3000:])
            if check.failures:
                print(cam.logs())
            cam.remove()
    finally:
        ftp.terminate()
        ftp.wait()
        udp.close()
        subprocess.run(["rm", "-rf", top])
    return check.result()


if __name__ == "__main__":
    sys.exit(main())
