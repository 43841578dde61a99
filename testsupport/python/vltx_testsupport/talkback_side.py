"""The camera side's talk-back (e2e/talkback_camera.sh, isolated): the
settings store with two accounts and the inbound channel, soundsrv on the
audio simulator and the web server's talk-back receiver. The receiver logs
each session (receiver.log) and keeps what it received (received/); the
simulator's loudspeaker is captured in speaker.raw."""
import os
import re
import struct

from vltx_testsupport import talkback_camera as cam
from vltx_testsupport.camera_side import isolated
from vltx_testsupport.files import read, size, wait_for

# The account that may talk back.
USER, PASSWORD = "talker", "Spk:r@1 pass"
SPEAKER_FRAME = 4   # s16le stereo


def settings_file(path, control_port, http_port, https_port):
    lines = ["UserSetSetting.userList.size=2",
             "UserSetSetting.userList.users0.index=0", "UserSetSetting.userList.users0.username=admin",
             "UserSetSetting.userList.users0.password=another-one", "UserSetSetting.userList.users0.privilege=2",
             "UserSetSetting.userList.users1.index=1", "UserSetSetting.userList.users1.username=" + USER,
             "UserSetSetting.userList.users1.password=" + PASSWORD, "UserSetSetting.userList.users1.privilege=1",
             "InboundSetting.inboundList.size=1", "InboundSetting.inboundList.channels0.enabled=1",
             "InboundSetting.inboundList.channels0.transportType=0",
             "InboundSetting.inboundList.channels0.port=%d" % control_port,
             "InboundSetting.inboundList.channels0.uri=InboundChannel1",
             "InboundSetting.inboundList.channels0.codecType=PCMU",
             "HTTPSetting.enabled=1", "HTTPSetting.port=%d" % http_port,
             "HTTPSSetting.enabled=1", "HTTPSSetting.port=%d" % https_port]
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def log_lines(work, pattern):
    """The receiver's log lines matching pattern (re.M)."""
    return re.findall(pattern, read(os.path.join(work, "receiver.log")).decode(errors="replace"), re.M)


def speaker_size(work):
    return size(os.path.join(work, "speaker.raw"))


def speaker_since(work, start):
    """The loudspeaker's left channel from byte `start` on, once the talk-back
    has played out: the capture has run on for a second of silence after the
    talk-back ended (soundsrv plays silence while no one talks)."""
    ended_at = speaker_size(work)
    wait_for(lambda: speaker_size(work) >= ended_at + 8000 * SPEAKER_FRAME, 60)
    data = read(os.path.join(work, "speaker.raw"))[start - start % SPEAKER_FRAME:]
    data = data[:len(data) - len(data) % SPEAKER_FRAME]
    return list(struct.unpack("<%dh" % (len(data) // 2), data)[0::2])


def without_gaps(samples, quiet=8, run=40):
    """The samples without their stretches of silence: the leading and the
    trailing one, and the ticks soundsrv fills while a talk-back's packet is
    late (the signal fed never stays this quiet for 5 ms)."""
    out, gap = [], []
    for s in samples:
        if abs(s) <= quiet:
            gap.append(s)
            continue
        if len(gap) < run and out:
            out += gap
        gap = []
        out.append(s)
    return out


def print_logs(work, names=("receiver.log", "receiver.err", "soundsrv.log"), tail=3000):
    """Prints the camera side's logs (their last `tail` characters), for the
    reader of a failure."""
    for name in names:
        text = read(os.path.join(work, name)).decode(errors="replace")
        print("-- %s%s:\n%s" % (name, " (end)" if tail else "", text[-tail:] if tail else text))


# The logs that tell why the camera side did not start.
START_LOGS = ("camera.log", "nvram.log", "receiver.err", "soundsrv.log")


def start_camera(host, work, ports):
    """The camera side on ports (control, HTTP, HTTPS), HTTPS with a fresh
    certificate for 127.0.0.1; returns the process and the certificate
    (key, PEM, DER)."""
    settings = os.path.join(work, "settings.txt")
    settings_file(settings, *ports)
    cert = cam.make_certificate(work)
    os.link(cert[0], os.path.join(work, "tls.key"))
    os.link(cert[1], os.path.join(work, "tls.pem"))
    camera = isolated("talkback_camera.sh", host, work, settings)
    wait_for(lambda: os.path.exists(os.path.join(work, "ready")) or camera.poll() is not None, 90)
    return camera, cert
