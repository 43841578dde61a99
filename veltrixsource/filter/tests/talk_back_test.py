#!/usr/bin/python3
"""Talk-back through the source filter in a graph, against a test camera on
loopback. The microphone is wine's wave-in device over a private PulseAudio
server fed with a known signal; what reaches the camera (RTP, or the body of the
HTTP(S) POST) is decoded by ffmpeg and compared with the signal, aligned, sample
for sample within the law's step. Also: the RTP and RTCP ports, TEARDOWN, the
time Stop takes, a second start, the end-of-upload event, the start failures.

usage: talk_back_test.py <wine-runner> <talk_back.exe> <trust_test_certificate.exe> [--demo]
  --demo: talk back once over RTP and once over HTTP, printing what the camera decoded.
"""
import base64
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

from vltx_testsupport import talkback_camera as cam
from vltx_testsupport.checks import Checks
from vltx_testsupport.loopback_ports import free_port
from vltx_testsupport.talk_back import first, talk as talk_for, talk_env as wine_env
from vltx_testsupport.wine_prefix import end_wineserver, private_prefix

E_FAIL, E_INVALIDARG = "0x80004005", "0x80070057"
# Stop waits at most 1.1 s for the session's thread (a grace, then a join after
# the upload was aborted): the limit is far above that, and far below a hang.
STOP_LIMIT_MS = 5000
SECONDS = 4
# The most a talk-back that runs until the camera got enough may take.
TALK_LIMIT = 30
# Samples of its own the audio server may leave at the edge of a capture gap.
GAP_EDGE_SAMPLES = 100


def talk(wine, tool, audio, protocol, law, port, seconds=SECONDS, options=(), enough=None):
    """A talk-back of this test's length unless told otherwise."""
    return talk_for(wine, tool, audio, protocol, law, port, seconds, options, enough)


def check_audio(check, name, g711, law, fed, seconds=SECONDS):
    decoded = cam.decode(g711, law)
    runs, matched, unmatched, missing = cam.compare(decoded, fed)
    # All of the talk but its start-up: capture that ends early shows.
    check(name + ": at least %d s of the %d-s talk arrived" % (seconds - 1, seconds),
          matched >= (seconds - 1) * cam.RATE, "%d samples" % matched)
    # A stretch the capture path dropped (the talk goes on across it) may
    # leave a few samples of the audio system's own at its edge: at most
    # GAP_EDGE_SAMPLES per gap between runs, none in continuous audio.
    check(name + ": the fed signal, sample for sample within the law's step, in order",
          runs and unmatched <= GAP_EDGE_SAMPLES * (len(runs) - 1)
          and all(b[2] >= a[2] for a, b in zip(runs, runs[1:])),
          "%d samples fit nowhere; runs %s" % (unmatched, runs))
    # What the capture path may drop under load stays small.
    check(name + ": little missing between the runs", len(runs) <= 6 and missing <= matched // 10,
          "%d missing, runs %s" % (missing, runs))
    if len(runs) > 1:
        print("     %s: %d samples missing between %d runs" % (name, missing, len(runs)))
    return matched, missing


def rtp_case(check, wine, tool, audio, fed, law, mode, options, label):
    rtp = cam.RtpReceiver()
    ctl = cam.ControlServer(rtp.port, mode=mode)
    try:
        # Until SECONDS of audio (a byte a sample) reached the camera.
        lines, events, log = talk(wine, tool, audio, 3, law, ctl.port, seconds=TALK_LIMIT, options=options,
                                  enough=lambda: sum(len(p[0]) - 12 for p in list(rtp.packets)) >= SECONDS * cam.RATE)
    finally:
        rtp.close()
        ctl.close()
    check(label + ": started", first(lines, "start") == "0x00000000" and first(lines, "state") == "1", log[-2000:])
    if "twice" in options:
        check(label + ": a second start while running is S_OK", first(lines, "second") == "0x00000000")
    stop_ms = float(first(lines, "stop-ms", default="1e9"))
    check(label + ": stopped within %d ms" % STOP_LIMIT_MS, stop_ms < STOP_LIMIT_MS, stop_ms)
    check(label + ": state off after the stop", lines.get("state", [[], ["?"]])[-1][0] == "0")
    check(label + ": TEARDOWN sent", ctl.teardown.is_set(), ctl.requests)
    if mode == "digest":
        check(label + ": the second INIT carried the right digest", ctl.digest_ok is True, ctl.requests)
    payload, rows = rtp.payload()
    want_pt = 8 if law == 1 else 0
    check(label + ": payload type %d" % want_pt, rows and all(r[2] == want_pt for r in rows),
          set(r[2] for r in rows))
    # One session per SSRC, each from an even port with RTCP from the next one.
    sessions = {}
    for d, addr, _t in rtp.packets:
        sessions.setdefault(int.from_bytes(d[8:12], "big"), set()).add(addr)
    rtcp_sources = set(addr for _d, addr, _t in rtp.reports)
    ports = [next(iter(a))[1] for a in sessions.values() if len(a) == 1]
    check(label + ": each session's RTP from one even port",
          ports and len(ports) == len(sessions) and all(p % 2 == 0 for p in ports), sessions)
    check(label + ": RTCP from the port after it", rtcp_sources == set(("127.0.0.1", p + 1) for p in ports),
          rtcp_sources)
    ssrcs = set(sessions)
    reports = [d for d, _a, _t in rtp.reports]
    check(label + ": sender reports and goodbye with the stream's SSRC",
          bool(reports) and all(d[1] == 200 and int.from_bytes(d[4:8], "big") in ssrcs for d in reports)
          and any(b"\x81\xcb" in d for d in reports), [d[:8].hex() for d in reports])
    # Time stamps follow the capture clock: over the session they advance by
    # the samples sent, one 20-ms block (160) a packet when the device keeps pace.
    one = [r for r in rtp.packets if int.from_bytes(r[0][8:12], "big") == rows[0][3]] if rows else []
    base = (one[0][0][2] << 8 | one[0][0][3]) if one else 0
    one.sort(key=lambda p: ((p[0][2] << 8 | p[0][3]) - base) & 0xFFFF)
    if len(one) > 1:
        span = (int.from_bytes(one[-1][0][4:8], "big") - int.from_bytes(one[0][0][4:8], "big")) & 0xFFFFFFFF
        sent = sum(len(p[0]) - 12 for p in one[:-1])
        check(label + ": time stamps advance with the samples sent", abs(span - sent) <= 0.05 * sent + 160,
              (span, sent))
    if "restart" in options:
        check(label + ": the restart is S_OK and ran a second session",
              first(lines, "restart") == "0x00000000" and len(ssrcs) == 2 and
              sum(1 for r in ctl.requests if r.startswith("TEARDOWN")) == 2, (lines.get("restart"), ssrcs))
        # Only the first session's audio is compared: each session starts afresh.
        first_ssrc = rows[0][3]
        payload = b"".join(d[12:] for d, _a, _t in sorted(
            (p for p in rtp.packets if int.from_bytes(p[0][8:12], "big") == first_ssrc),
            key=lambda p: p[2]))
    check_audio(check, label, payload, law, fed)


def http_case(check, wine, tool, audio, fed, protocol, law, tls, label, options=()):
    server = cam.UploadServer(tls=tls)
    try:
        lines, events, log = talk(wine, tool, audio, protocol, law, server.port, seconds=TALK_LIMIT,
                                  options=["user=ad@min", "password=p:/w#1"] + list(options),
                                  enough=lambda: len(server.body) >= SECONDS * cam.RATE)
    finally:
        server.close()
    check(label + ": started", first(lines, "start") == "0x00000000", log[-2000:])
    stop_ms = float(first(lines, "stop-ms", default="1e9"))
    check(label + ": stopped within %d ms" % STOP_LIMIT_MS, stop_ms < STOP_LIMIT_MS, stop_ms)
    head = server.head
    check(label + ": POST of /cgi-bin/instream.cgi as audio/basic",
          head.startswith("POST /cgi-bin/instream.cgi HTTP/1.") and "Content-Type: audio/basic" in head and
          "Content-Length: 30000000" in head, head)
    # The streamed body cannot answer a challenge: the login goes with the POST.
    check(label + ": the login goes with the POST as Basic credentials",
          "\r\nAuthorization: Basic %s\r\n" % base64.b64encode(b"ad@min:p:/w#1").decode() in head + "\r\n", head)
    check(label + ": the end of the upload was reported once", events.count((0x806A, 30)) == 1, events)
    check_audio(check, label, server.body, law, fed)


def closed_post_case(check, wine, tool, audio):
    server = cam.UploadServer(close_after=4000)
    try:
        lines, events, log = talk(wine, tool, audio, 1, 1, server.port, seconds=20, options=["until-end"])
    finally:
        server.close()
    check("closed POST: the end event 0x806A(30) once", events.count((0x806A, 30)) == 1, events)
    check("closed POST: the requested state stays on until switched off", lines.get("state", [["?"]])[0][0] == "1")


def stall_cases(check, wine, tool, audio, fed):
    """The audio server stops for 0.4 s, 1 s into the talk: the talk goes on
    past the gap, or its end is reported (0x806A(30) once, the state back to
    0), over RTP as over HTTP."""
    seconds = 6
    for protocol, label in ((3, "rtp"), (1, "http")):
        # The signal afresh: the run so far may have used up what was fed.
        audio.play(fed)
        audio.wait_heard()
        rtp = cam.RtpReceiver()
        ctl = cam.ControlServer(rtp.port) if protocol == 3 else None
        server = cam.UploadServer() if protocol == 1 else None
        arrived = (lambda: rtp.packets) if protocol == 3 else (lambda: server.body)

        def stall():
            deadline = time.monotonic() + 120
            while not arrived() and time.monotonic() < deadline:
                time.sleep(0.05)
            time.sleep(1)
            os.kill(audio.server.pid, signal.SIGSTOP)
            time.sleep(0.4)
            os.kill(audio.server.pid, signal.SIGCONT)
        staller = threading.Thread(target=stall)
        staller.start()
        try:
            lines, events, log = talk(wine, tool, audio, protocol, 1, (ctl or server).port, seconds=seconds,
                                      options=["until-end"])
        finally:
            staller.join()
            rtp.close()
            if ctl:
                ctl.close()
            if server:
                server.close()
        name = "%s, the audio server stopped for 0.4 s" % label
        check(name + ": started", first(lines, "start") == "0x00000000", log[-2000:])
        # Still on when the run's time was up, or ended by itself before (the
        # upload path also reports the end of a stopped upload).
        if first(lines, "ended-state") != "1":
            check(name + ": the end reported once, the state back to 0",
                  events.count((0x806A, 30)) == 1 and first(lines, "ended-state") == "0", (events, lines))
        else:
            payload = rtp.payload()[0] if protocol == 3 else server.body
            matched = cam.compare(cam.decode(payload, 1), fed)[1]
            check(name + ": the talk goes on past the gap (at least %d s of audio)" % (seconds - 2),
                  matched >= (seconds - 2) * cam.RATE, "%d samples" % matched)


def failure_cases(check, wine, tool, audio):
    rtp = cam.RtpReceiver()
    cases = [
        ("no control connection (17)", None, {}),
        ("no reply to INIT (19)", "silent", {"slow": True}),
        ("a second 401 (22)", "digest-twice", {"inits": 2}),
        ("an SDP answer without a port (24)", "bad-sdp", {}),
        ("no microphone (25)", "ok", {"options": ["mic=99"]}),
    ]
    for name, mode, extra in cases:
        ctl = cam.ControlServer(rtp.port, mode=mode) if mode else None
        port = ctl.port if ctl else free_port()
        try:
            lines, _events, log = talk(wine, tool, audio, 3, 1, port, seconds=1, options=extra.get("options", []))
        finally:
            if ctl:
                ctl.close()
        started_ms = int(first(lines, "start", 1, "0"))
        check("rtp, %s: E_FAIL and state off" % name,
              first(lines, "start") == E_FAIL and first(lines, "state") == "0", log[-1500:])
        if extra.get("slow"):
            check("rtp, %s: after the 5-s reply limit" % name, 5000 <= started_ms < 15000, started_ms)
        if extra.get("inits"):
            check("rtp, %s: two INITs, no third" % name,
                  ctl and sum(1 for r in ctl.requests if r.startswith("INIT")) == 2, ctl and ctl.requests)
    check("rtp failures: no audio was sent", not rtp.packets, len(rtp.packets))
    rtp.close()

    lines, _e, log = talk(wine, tool, audio, 1, 1, free_port(), seconds=1)
    check("http, no server (29): E_FAIL and state off",
          first(lines, "start") == E_FAIL and first(lines, "state") == "0", log[-1500:])
    lines, _e, log = talk(wine, tool, audio, 3, 0, free_port(), seconds=1)
    check("law 0: E_INVALIDARG, the requested state reads on",
          first(lines, "start") == E_INVALIDARG and first(lines, "state") == "1", log[-1500:])


def default_ports(wine, tool, trust, cert):
    """Runs inside a private network namespace (only its own loopback), where the
    camera can listen on 555, 80 and 443: port 0 reaches each default."""
    check = Checks()
    prefix = private_prefix()
    os.environ["WINEPREFIX"] = prefix
    audio = cam.AudioServer()
    try:
        subprocess.run([wine, trust, cert[2]], check=True, timeout=120, env=wine_env(None))
        fed = cam.signal(60)
        audio.play(fed)
        audio.wait_heard()   # the feed reaches the sink before anyone listens
        rtp = cam.RtpReceiver()
        ctl = cam.ControlServer(rtp.port, port=555)
        try:
            lines, _e, log = talk(wine, tool, audio, 3, 1, 0, seconds=TALK_LIMIT,
                                  enough=lambda: len(rtp.packets) > 50)
        finally:
            rtp.close()
            ctl.close()
        check("rtp, port 0: the control connection went to 555 and audio came",
              first(lines, "start") == "0x00000000" and ctl.teardown.is_set() and len(rtp.packets) > 50,
              log[-1500:])
        for protocol, port, tls, name in ((1, 80, None, "http"), (2, 443, (cert[1], cert[0]), "https")):
            server = cam.UploadServer(tls=tls, port=port)
            try:
                lines, _e, log = talk(wine, tool, audio, protocol, 1, 0, seconds=TALK_LIMIT,
                                      enough=lambda: len(server.body) > 8000)
            finally:
                server.close()
            check("%s, port 0: the upload went to %d" % (name, port),
                  first(lines, "start") == "0x00000000" and len(server.body) > 8000, log[-1500:])
    finally:
        audio.close()
        end_wineserver(wine_env(None))
        shutil.rmtree(prefix, ignore_errors=True)
    return len(check.failures)


def demo(wine, tool):
    audio = cam.AudioServer()
    try:
        fed = cam.signal(60)
        audio.play(fed)
        audio.wait_heard()   # the feed reaches the sink before anyone listens
        rtp = cam.RtpReceiver()
        ctl = cam.ControlServer(rtp.port, mode="digest")
        talk(wine, tool, audio, 3, 1, ctl.port, options=["user=admin", "password=secret"])
        rtp.close()
        ctl.close()
        payload, rows = rtp.payload()
        _runs, matched, unmatched, missing = cam.compare(cam.decode(payload, 1), fed)
        print("rtp: %d packets, payload type %s; the camera decoded %.2f s of A-law matching the signal fed, "
              "%d samples matching nothing, %d missing" % (len(rows), rows[0][2] if rows else "-",
                                                          matched / cam.RATE, unmatched, missing))
        server = cam.UploadServer()
        talk(wine, tool, audio, 1, 2, server.port)
        server.close()
        _runs, matched, unmatched, missing = cam.compare(cam.decode(server.body, 2), fed)
        print("http: %d bytes posted; the camera decoded %.2f s of mu-law matching the signal fed, "
              "%d samples matching nothing, %d missing" % (len(server.body), matched / cam.RATE, unmatched,
                                                          missing))
    finally:
        audio.close()
    return 0


def main():
    wine, tool, trust = sys.argv[1:4]
    if "--demo" in sys.argv:
        return demo(wine, tool)
    if "--defaults" in sys.argv:
        at = sys.argv.index("--defaults")
        return 1 if default_ports(wine, tool, trust, sys.argv[at + 1:at + 4]) else 0
    check = Checks()
    audio = cam.AudioServer()
    certs = tempfile.TemporaryDirectory()
    cert = cam.make_certificate(certs.name)
    subprocess.run([wine, trust, cert[2]], check=True, timeout=120, env=wine_env(None))
    try:
        fed = cam.signal(120)
        audio.play(fed)
        audio.wait_heard()   # the feed reaches the sink before anyone listens
        rtp_case(check, wine, tool, audio, fed, 1, "digest", ["user=admin", "password=secret", "twice"],
                 "rtp a-law")
        rtp_case(check, wine, tool, audio, fed, 2, "ok", ["filter-stop", "restart"], "rtp mu-law")
        http_case(check, wine, tool, audio, fed, 1, 1, None, "http a-law")
        http_case(check, wine, tool, audio, fed, 2, 2, (cert[1], cert[0]), "https mu-law")
        closed_post_case(check, wine, tool, audio)
        stall_cases(check, wine, tool, audio, fed)
        failure_cases(check, wine, tool, audio)
        # The default ports need a namespace of our own: no other program's
        # ports can be in the way, and nothing leaves it.
        namespaced = subprocess.run(
            ["unshare", "-n", "sh", "-c", 'ip link set lo up && exec "$0" "$@"', sys.executable,
             os.path.abspath(__file__), wine, tool, trust, "--defaults", cert[0], cert[1], cert[2]],
            capture_output=True, text=True, timeout=600)
        print(namespaced.stdout, end="")
        check("default ports in a private network namespace", namespaced.returncode == 0,
              namespaced.stderr[-1500:])
    finally:
        subprocess.run([wine, trust, cert[2], "remove"], timeout=120, env=wine_env(None))
        audio.close()
    return check.result()


if __name__ == "__main__":
    sys.exit(main())
