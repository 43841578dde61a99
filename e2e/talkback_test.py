#!/usr/bin/python3
"""The PC's voice on the camera's loudspeaker.

The camera side runs isolated (e2e/talkback_camera.sh): the settings store,
soundsrv on the audio simulator and the web server's talk-back receiver. The
filter talks back under wine (talk_back), its microphone a private PulseAudio
server fed with a known signal: over RTP (the inbound channel's digest login,
G.711 A-law), over HTTP (the audio upload with Basic login, G.711 mu-law) and
over HTTPS. What the receiver got is decoded by ffmpeg, and the loudspeaker's
capture is taken as it is; both are matched with the signal fed,
sample for sample within the law's step. A wrong password gets no talk-back
and nothing plays.

usage: talkback_test.py <wine-runner> <talk_back.exe> <host build dir> [<trust_test_certificate.exe>] [--demo]
  with the certificate tool, also over HTTPS (the camera's certificate trusted
  in the build's wine prefix while the test runs);
  --demo: a second of talk-back over RTP and over HTTP, and what reached the loudspeaker.
"""
import math
import os
import subprocess
import sys
import tempfile

from vltx_testsupport import talkback_camera as cam
from vltx_testsupport.camera_side import stop_camera
from vltx_testsupport.checks import Checks
from vltx_testsupport.files import read, size, wait_for
from vltx_testsupport.loopback_ports import free_ports
from vltx_testsupport.talk_back import first, talk, talk_env as wine_env
from vltx_testsupport.talkback_side import (PASSWORD, START_LOGS, USER, log_lines, print_logs, speaker_since,
                                            speaker_size, start_camera, without_gaps)

E_FAIL = "0x80004005"


def loud(samples):
    return sum(1 for s in samples if abs(s) > 64)


def dominant_frequency(samples, candidates=(97.0, 440.0, 1234.5, 700.0, 2000.0)):
    """The strongest of a few frequencies in the samples (Goertzel)."""
    best, power = None, -1.0
    for f in candidates:
        w = 2 * math.cos(2 * math.pi * f / cam.RATE)
        a = b = 0.0
        for x in samples:
            a, b = x + w * a - b, a
        p = a * a + b * b - w * a * b
        if p > power:
            best, power = f, p
    return best


def matches(check, label, decoded, fed, seconds):
    """decoded holds the fed signal, in order, sample for sample within the
    law's step; seconds of it at least."""
    runs, matched, unmatched, missing = cam.compare(decoded, fed)
    check("%s: %.2f s of the signal fed (at least %.1f s)" % (label, matched / cam.RATE, seconds),
          matched >= seconds * cam.RATE, "runs %s" % runs[:8])
    # The capture path may drop a stretch under load; nothing may be invented
    # or repeated, and the runs follow the signal's order.
    check("%s: in order, %d samples fit nowhere, %d missing" % (label, unmatched, missing),
          runs and unmatched <= matched // 50 and all(b[2] >= a[2] for a, b in zip(runs, runs[1:])),
          "runs %s" % runs[:8])
    return matched


def received_size(work, number, law):
    return size(os.path.join(work, "received", "talkback-%d.%s" % (number, "alaw" if law == 1 else "mulaw")))


def talk_case(check, wine, tool, audio, fed, work, number, protocol, law, port, seconds, label):
    start = speaker_size(work)
    # Until the receiver holds `seconds` of audio (a byte a sample; 30 s at most).
    lines, events, log = talk(wine, tool, audio, protocol, law, port, seconds=30,
                              options=["user=" + USER, "password=" + PASSWORD],
                              enough=lambda: received_size(work, number, law) >= seconds * cam.RATE)
    check(label + ": started", first(lines, "start") == "0x00000000", log[-2000:])
    ended = wait_for(lambda: log_lines(work, r"^ended %d .*$" % number), 30)
    name = "PCMA" if law == 1 else "PCMU"
    kind = {1: "http", 2: "https", 3: "rtp"}[protocol]
    check(label + ": the receiver took it as %s %s and ended it" % (kind, name),
          bool(log_lines(work, r"^talkback %d %s %s from 127\.0\.0\.1$" % (number, kind, name))) and ended,
          read(os.path.join(work, "receiver.log")).decode(errors="replace"))
    got = read(os.path.join(work, "received", "talkback-%d.%s" % (number, "alaw" if law == 1 else "mulaw")))
    decoded = cam.decode(got, law) if got else []
    heard = matches(check, label + ", ffmpeg's decode of what the camera got", decoded, fed, seconds / 2)
    speaker = speaker_since(work, start)
    spoken = matches(check, label + ", the loudspeaker", without_gaps(speaker), fed, seconds / 2)
    # What reached the camera is what it played: the loudspeaker lost little of it.
    check("%s: the loudspeaker played what arrived (%.2f s of %.2f s)" % (label, spoken / cam.RATE,
                                                                       heard / cam.RATE),
          spoken >= heard * 0.9)
    played = without_gaps(speaker)
    middle = played[len(played) // 2 - 4000:len(played) // 2 + 4000]
    check(label + ": the loudspeaker's strongest tone is the signal's 440 Hz",
          len(middle) == 8000 and dominant_frequency(middle) == 440.0)
    return spoken


def refused_cases(check, wine, tool, audio, work, control_port, http_port):
    start = speaker_size(work)
    sessions = len(log_lines(work, r"^talkback "))
    lines, events, log = talk(wine, tool, audio, 3, 1, control_port, seconds=1,
                              options=["user=" + USER, "password=wrong"])
    check("rtp, a wrong password: the start fails (E_FAIL)", first(lines, "start") == E_FAIL, log[-1500:])
    check("rtp, a wrong password: the receiver refused it",
          wait_for(lambda: log_lines(work, r"^refused rtp from 127\.0\.0\.1: wrong user or password$"), 30))
    lines, events, log = talk(wine, tool, audio, 1, 2, http_port, seconds=3,
                              options=["user=" + USER, "password=wrong", "until-end"])
    check("http, a wrong password: refused with 401",
          wait_for(lambda: log_lines(work, r"^refused http from 127\.0\.0\.1: wrong user or password \(401\)$"), 30))
    check("http, a wrong password: the upload ends (event 0x806A)", (0x806A, 30) in events, events)
    check("a wrong password: no talk-back began", len(log_lines(work, r"^talkback ")) == sessions)
    quiet = speaker_since(work, start)
    check("a wrong password: the loudspeaker stayed silent (%d loud samples)" % loud(quiet), loud(quiet) == 0)


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    wine, tool, host = args[:3]
    trust = args[3] if len(args) > 3 else None
    demo = "--demo" in sys.argv
    receiver = os.path.join(host, "platform", "standins", "talkback_receiver", "talkback_receiver")
    if not os.path.exists(receiver):
        print("FAIL the host lane's build is needed first: %s is missing" % receiver)
        return 1
    check = Checks()
    work = tempfile.mkdtemp(prefix="talkback.")
    control_port, http_port, https_port = free_ports(3)
    camera, cert = start_camera(host, work, (control_port, http_port, https_port))
    audio = None
    trusted = False
    try:
        if not os.path.exists(os.path.join(work, "ready")):
            print("FAIL the camera did not start")
            print_logs(work, START_LOGS, tail=None)
            return 1
        audio = cam.AudioServer()
        fed = cam.signal(120)
        audio.play(fed)
        audio.wait_heard()   # the feed reaches the sink before anyone listens
        if demo:
            for number, protocol, law, port, name in ((1, 3, 1, control_port, "rtp, A-law"),
                                                      (2, 1, 2, http_port, "http, mu-law")):
                start = speaker_size(work)
                talk(wine, tool, audio, protocol, law, port, seconds=1,
                     options=["user=" + USER, "password=" + PASSWORD])
                wait_for(lambda: log_lines(work, r"^ended %d .*$" % number), 30)
                speaker = speaker_since(work, start)
                _runs, matched, _unmatched, _missing = cam.compare(without_gaps(speaker), fed)
                got = log_lines(work, r"^ended %d packets (\d+) bytes (\d+) " % number)
                packets, size = got[0] if got else ("no", "0")
                print("%s: the camera got %.2f s in %s packets; its loudspeaker played %.2f s of the PC's signal, "
                      "sample for sample" % (name, int(size) / cam.RATE, packets, matched / cam.RATE))
            return 0
        talk_case(check, wine, tool, audio, fed, work, 1, 3, 1, control_port, 4, "rtp a-law")
        talk_case(check, wine, tool, audio, fed, work, 2, 1, 2, http_port, 4, "http mu-law")
        if trust:
            # The camera's certificate, trusted inside the build's wine prefix only.
            subprocess.run([wine, trust, cert[2]], check=True, timeout=120, env=wine_env(None))
            trusted = True
            talk_case(check, wine, tool, audio, fed, work, 3, 2, 2, https_port, 3, "https mu-law")
        refused_cases(check, wine, tool, audio, work, control_port, http_port)
    finally:
        if trusted:
            subprocess.run([wine, trust, cert[2], "remove"], timeout=120, env=wine_env(None))
        if audio:
            audio.close()
        report = stop_camera(camera, work)
    if not demo:
        check("nothing of the talk-backs is left on the camera (%s)" % report.split("\n")[0],
              "fifos-left 0" in report and "stopped" in report, report)
    if check.failures:
        print_logs(work)
    subprocess.run(["rm", "-rf", work])
    return check.result()


if __name__ == "__main__":
    sys.exit(main())
