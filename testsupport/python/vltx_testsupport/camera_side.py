"""The camera side of the end-to-end runs: isolated (tools/isolate) on a
work folder's settings (e2e/camera.sh, e2e/alarm_camera.sh,
e2e/talkback_camera.sh), stopped through a file in that folder."""
import os
import subprocess

from vltx_testsupport.files import read, wait_for

SOURCE_ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".."))


def isolated(script, *args):
    """Starts one of e2e/'s camera scripts isolated."""
    return subprocess.Popen([os.path.join(SOURCE_ROOT, "tools", "isolate"), os.path.join(SOURCE_ROOT, "e2e", script)]
                            + list(args))


def stop_camera(camera, work):
    """Asks the camera side to stop and waits for it; its report (camera.log)."""
    open(os.path.join(work, "stop"), "w").close()
    try:
        camera.wait(timeout=60)
    except subprocess.TimeoutExpired:
        camera.kill()
        camera.wait()
    return read(os.path.join(work, "camera.log")).decode(errors="replace")


def login_keys(port, user, password):
    """The store's keys of the RTSP server's port with login on, and one account."""
    return ["RTSPSetting.port=%d" % port, "RTSPSetting.authentication=1", "RTSPSetting.keepalive=60",
            "UserSetSetting.userList.size=1", "UserSetSetting.userList.users0.index=0",
            "UserSetSetting.userList.users0.username=" + user,
            "UserSetSetting.userList.users0.password=" + password,
            "UserSetSetting.userList.users0.privilege=2"]


def channel_keys(n, ch, width=320, height=240, fps=25, kbps=1500):
    """The store's keys of one channel record, every field given: ch names
    its "video" codec and its "audio" (codec, subtype) or None."""
    k = "ChannelSetSetting.channelList.channels%d." % n
    audio = ch["audio"] or ("", "")
    values = {
        "enabled": 1, "index": n, "token": "ch%d" % n, "name": "channel%d" % (n + 1), "transportType": 0,
        "video.enabled": 1, "video.format.sourceDevice": 0, "video.format.codecType": ch["video"],
        "video.format.codecSubType": "", "video.format.constantBitrate": 1, "video.format.bitrateInKbps": kbps,
        "video.format.resolutionWidth": width, "video.format.resolutionHeight": height,
        "video.format.quality": 85, "video.format.frameRate": fps, "video.format.gop": fps,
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


def start_camera(host, work, port, camera_build=None, seconds=90):
    """The isolated camera side (e2e/camera.sh) on WORK's settings, source
    picture and microphone: (the process, whether it became ready in time)."""
    camera = isolated("camera.sh", host, work, os.path.join(work, "settings.txt"), str(port),
                      *([camera_build] if camera_build else []))
    ready = os.path.join(work, "ready")
    wait_for(lambda: os.path.exists(ready) or camera.poll() is not None, seconds)
    return camera, os.path.exists(ready)


def missing_builds(host, camera):
    """What e2e/camera.sh needs from the builds and is not there."""
    need = [os.path.join(host, "platform", "standins", "stream_server", "stream_server")]
    if camera:
        need += [os.path.join(host, "guest-bin", "H264Producer")]
        need += [os.path.join(camera, *p) for p in (("platform", "nvram", "nvram"), ("soundsrv", "soundsrv"),
                                                    ("platform", "sim", "audio", "libaudiosim.so"),
                                                    ("platform", "sim", "video", "libvencsim.so"),
                                                    ("standin-bin", "H264Producer"))]
    return [p for p in need if not os.path.exists(p)]
