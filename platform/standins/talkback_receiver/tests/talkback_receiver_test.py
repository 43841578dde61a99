#!/usr/bin/python3
"""The talk-back receiver against a client of our own, on the camera side
(e2e/talkback_camera.sh: the settings store, soundsrv on the audio simulator,
the receiver): the inbound channel's digest login and its refusals, RTP into
the loudspeaker, the audio upload's Basic login and its refusals, one
talk-back at a time, and requests it must not take.

usage: talkback_receiver_test.py <host build dir>
"""
import base64
import hashlib
import os
import re
import socket
import ssl
import struct
import subprocess
import sys
import tempfile
import time

from vltx_testsupport import talkback_camera as cam
from vltx_testsupport import talkback_side as side
from vltx_testsupport.talkback_side import START_LOGS, print_logs
from vltx_testsupport.camera_side import stop_camera
from vltx_testsupport.checks import Checks
from vltx_testsupport.files import read, wait_for
from vltx_testsupport.loopback_ports import free_ports

REALM = "Talk-back"
check = Checks()


def md5(text):
    return hashlib.md5(text.encode()).hexdigest()


def digest_init(user, password, nonce, realm=REALM, uri="InboundChannel1"):
    """The INIT of the inbound channel, with a digest over `uri`."""
    ha1 = md5("%s:%s:%s" % (user, realm, password))
    response = md5("%s:%s:%s" % (ha1, nonce, md5("INIT:" + uri)))
    return ('INIT InboundChannel1\r\nAuthorization: Digest username="%s", realm="%s", nonce="%s", uri="%s", '
            'response="%s"\r\n\r\n' % (user, realm, nonce, uri, response)).encode()


def reply(conn):
    """One reply: the head, and the body its Content-Length announces."""
    data = b""
    conn.settimeout(30)
    while b"\r\n\r\n" not in data:
        got = conn.recv(4096)
        if not got:
            return data.decode(errors="replace")
        data += got
    head, body = data.split(b"\r\n\r\n", 1)
    m = re.search(rb"Content-Length: (\d+)", head)
    while m and len(body) < int(m.group(1)):
        body += conn.recv(4096)
    return (head + b"\r\n\r\n" + body).decode(errors="replace")


def nonce_of(text):
    m = re.search(r'WWW-Authenticate: Digest realm="([^"]*)", nonce="([^"]*)"', text)
    return m.group(2) if m and m.group(1) == REALM else None


def encode(samples, law):
    return subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-f", "s16le", "-ar", "8000", "-ac", "1", "-i", "-",
                           "-f", "alaw" if law == 1 else "mulaw", "-"], input=cam.to_bytes(samples),
                          capture_output=True, check=True, timeout=60).stdout


def closed(conn):
    """True once the peer has closed the connection (within 30 s)."""
    conn.settimeout(30)
    try:
        while conn.recv(4096):
            pass
        return True
    except OSError:
        return False


GUESS = "Guess-1234"


def challenge(port):
    conn = socket.create_connection(("127.0.0.1", port), timeout=30)
    conn.sendall(b"INIT InboundChannel1\r\n\r\n")
    return conn, reply(conn)


def control_logins(work, port):
    """The INIT exchange: every wrong login gets a fresh challenge and no channel."""
    conn, first = challenge(port)
    check("INIT without a login: 401 with a digest challenge, no OK in it",
          first.startswith("RTSP/1.0 401") and nonce_of(first) and "OK" not in first, first)
    conn.close()
    cases = [
        ("a wrong password", lambda n: digest_init(side.USER, GUESS, n)),
        ("an unknown user", lambda n: digest_init("nobody", side.PASSWORD, n)),
        ("another realm", lambda n: digest_init(side.USER, side.PASSWORD, n, realm="Other")),
        ("another URI", lambda n: digest_init(side.USER, side.PASSWORD, n, uri="InboundChannel2")),
        ("a nonce of its own", lambda n: digest_init(side.USER, side.PASSWORD, "0123abcd")),
    ]
    for name, request in cases:
        conn, text = challenge(port)
        nonce = nonce_of(text)
        conn.sendall(request(nonce))
        text = reply(conn)
        fresh = nonce_of(text)
        check("INIT with %s: 401 and a fresh challenge" % name,
              text.startswith("RTSP/1.0 401") and fresh and fresh != nonce, text)
        conn.close()
    # A challenge answers once: after a wrong answer, the right one to the
    # same nonce is refused.  The third wrong login ends the connection.
    conn, text = challenge(port)
    nonce = nonce_of(text)
    conn.sendall(digest_init(side.USER, GUESS, nonce))
    reply(conn)
    conn.sendall(digest_init(side.USER, side.PASSWORD, nonce))
    text = reply(conn)
    check("INIT answering a used challenge: 401", text.startswith("RTSP/1.0 401"), text)
    conn.sendall(digest_init(side.USER, GUESS, nonce_of(text)))
    check("three wrong logins close the connection", closed(conn))
    conn.close()
    for request, status in ((b"PLAY InboundChannel1\r\n\r\n", "405"), (b"INIT InboundChannel2\r\n\r\n", "404")):
        conn = socket.create_connection(("127.0.0.1", port), timeout=30)
        conn.sendall(request)
        text = reply(conn)
        check("%s: %s" % (request.split(b"\r")[0].decode(), status), text.startswith("RTSP/1.0 " + status), text)
        conn.close()
    conn = socket.create_connection(("127.0.0.1", port), timeout=30)
    conn.sendall(b"INIT " + b"x" * 9000)
    check("a request head without end beyond 8 KiB closes the connection", closed(conn))
    conn.close()
    lines = side.log_lines(work, r"^refused rtp .*$")
    log = read(os.path.join(work, "receiver.log")).decode(errors="replace")
    check("refusals are logged, without the passwords tried",
          len(lines) >= 5 and GUESS not in log and side.PASSWORD not in log, log)


def login(port):
    conn = socket.create_connection(("127.0.0.1", port), timeout=30)
    conn.sendall(b"INIT InboundChannel1\r\n\r\n")
    conn.sendall(digest_init(side.USER, side.PASSWORD, nonce_of(reply(conn))))
    return conn, reply(conn)


def rtp_talkback(work, port, http_port, fed):
    start = side.speaker_size(work)
    conn, text = login(port)
    m = re.search(r"a=dest_port:(\d+)", text)
    check("INIT with the stored account: 200 and an even RTP port",
          text.startswith("RTSP/1.0 200 OK") and m and int(m.group(1)) % 2 == 0, text)
    if not m:
        conn.close()
        return
    dest = ("127.0.0.1", int(m.group(1)))
    # While it plays, a second talk-back is refused, either way.
    other, busy = login(port)
    check("a second INIT while one plays: 503", busy.startswith("RTSP/1.0 503"), busy)
    other.close()
    with socket.create_connection(("127.0.0.1", http_port), timeout=30) as h:
        h.sendall(b"POST /cgi-bin/instream.cgi HTTP/1.0\r\nAuthorization: Basic " +
                  base64.b64encode(("%s:%s" % (side.USER, side.PASSWORD)).encode()) + b"\r\nContent-Length: 8\r\n\r\n")
        text = reply(h)
        check("an upload while one plays: 503", text.startswith("HTTP/1.0 503"), text)

    coded = encode(fed[:3 * cam.RATE], 1)
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    stranger = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    stranger.bind(("127.0.0.2", 0))
    t0 = time.monotonic()
    sent = b""
    for n in range(len(coded) // 160):
        payload = coded[160 * n:160 * (n + 1)]
        header = struct.pack("!BBHII", 0x80, 8, (65500 + n) & 0xFFFF, 160 * n, 0x1234)
        sock.sendto(header + payload, dest)
        sent += payload
        if n == 20:
            # Another address's packet and one of another payload type are not played.
            stranger.sendto(struct.pack("!BBHII", 0x80, 8, 1, 0, 9) + b"\x55" * 160, dest)
            sock.sendto(struct.pack("!BBHII", 0x80, 96, 2, 0, 9) + b"\x55" * 160, dest)
        # At the microphone's pace: soundsrv plays in real time.
        delay = t0 + 0.02 * (n + 1) - time.monotonic()
        if delay > 0:
            time.sleep(delay)
    conn.sendall(b"TEARDOWN InboundChannel1\r\n\r\n")
    ended = wait_for(lambda: side.log_lines(work, r"^ended 1 .*\(teardown\)$"), 30)
    check("TEARDOWN ends the talk-back", ended, read(os.path.join(work, "receiver.log")))
    conn.close()
    got = read(os.path.join(work, "received", "talkback-1.alaw"))
    check("what was received is what was sent, across the sequence wrap (%d of %d bytes)" % (len(got), len(sent)),
          got == sent)
    speaker = side.without_gaps(side.speaker_since(work, start))
    runs, matched, unmatched, _missing = cam.compare(speaker, fed)
    check("the loudspeaker played it (%.2f s, %d samples fit nowhere)" % (matched / cam.RATE, unmatched),
          matched >= 2.7 * cam.RATE and unmatched <= matched // 50, runs[:8])


def http_requests(work, port, fed):
    auth = base64.b64encode(("%s:%s" % (side.USER, side.PASSWORD)).encode()).decode()
    wrong = base64.b64encode(("%s:%s" % (side.USER, GUESS)).encode()).decode()
    cases = [
        ("no login", "POST /cgi-bin/instream.cgi HTTP/1.0\r\n", "401"),
        ("a wrong password", "POST /cgi-bin/instream.cgi HTTP/1.0\r\nAuthorization: Basic %s\r\n" % wrong, "401"),
        ("a login that is not base64", "POST /cgi-bin/instream.cgi HTTP/1.0\r\nAuthorization: Basic ***\r\n", "401"),
        ("GET", "GET /cgi-bin/instream.cgi HTTP/1.0\r\nAuthorization: Basic %s\r\n" % auth, "405"),
        ("another path", "POST /cgi-bin/other.cgi HTTP/1.0\r\nAuthorization: Basic %s\r\n" % auth, "404"),
        ("a negative length", "POST /cgi-bin/instream.cgi HTTP/1.0\r\nAuthorization: Basic %s\r\n" % auth, "400",
         "-100"),
    ]
    for name, head, status, *length in cases:
        with socket.create_connection(("127.0.0.1", port), timeout=30) as conn:
            conn.sendall((head + "Content-Length: %s\r\n\r\n" % (length or ["100"])[0]).encode() + b"\x55" * 100)
            text = reply(conn)
            check("upload with %s: %s" % (name, status), text.startswith("HTTP/1.0 " + status) and
                  (status != "401" or 'WWW-Authenticate: Basic realm="Talk-back"' in text), text)
    check("no refused upload began a talk-back", len(side.log_lines(work, r"^talkback ")) == 1)

    start = side.speaker_size(work)
    coded = encode(fed[:2 * cam.RATE], 2)
    with socket.create_connection(("127.0.0.1", port), timeout=30) as conn:
        conn.sendall(("POST /cgi-bin/instream.cgi HTTP/1.0\r\nAuthorization: Basic %s\r\nContent-Type: audio/basic\r\n"
                      "Content-Length: %d\r\n\r\n" % (auth, len(coded))).encode())
        t0 = time.monotonic()
        for n in range(0, len(coded), 160):
            conn.sendall(coded[n:n + 160])
            delay = t0 + 0.02 * (n // 160 + 1) - time.monotonic()
            if delay > 0:
                time.sleep(delay)
        text = reply(conn)
        check("the whole announced body: 200", text.startswith("HTTP/1.0 200"), text)
    got = read(os.path.join(work, "received", "talkback-2.mulaw"))
    check("the upload was taken as mu-law, as sent (%d of %d bytes)" % (len(got), len(coded)), got == coded)
    speaker = side.without_gaps(side.speaker_since(work, start))
    _runs, matched, unmatched, _missing = cam.compare(speaker, fed)
    check("the loudspeaker played the upload (%.2f s)" % (matched / cam.RATE),
          matched >= 1.8 * cam.RATE and unmatched <= matched // 50)


def https_upload(work, port, pem, fed):
    """The upload under TLS: refused without a login, taken with one."""
    context = ssl.create_default_context(cafile=pem)
    auth = base64.b64encode(("%s:%s" % (side.USER, side.PASSWORD)).encode()).decode()
    with context.wrap_socket(socket.create_connection(("127.0.0.1", port), timeout=30),
                             server_hostname="127.0.0.1") as conn:
        conn.sendall(b"POST /cgi-bin/instream.cgi HTTP/1.0\r\nContent-Length: 10\r\n\r\n")
        text = reply(conn)
        check("https upload without a login: 401", text.startswith("HTTP/1.0 401"), text)
    coded = encode(fed[:cam.RATE], 2)
    with context.wrap_socket(socket.create_connection(("127.0.0.1", port), timeout=30),
                             server_hostname="127.0.0.1") as conn:
        # Head and body in one TLS record, then the rest in small ones.
        conn.sendall(("POST /cgi-bin/instream.cgi HTTP/1.0\r\nAuthorization: Basic %s\r\nContent-Length: %d\r\n\r\n"
                      % (auth, len(coded))).encode() + coded[:400])
        for n in range(400, len(coded), 160):
            conn.sendall(coded[n:n + 160])
            time.sleep(0.02)   # at the microphone's pace
        text = reply(conn)
        check("https upload: 200 once the body is complete", text.startswith("HTTP/1.0 200"), text)
    got = read(os.path.join(work, "received", "talkback-3.mulaw"))
    check("https upload: the body arrived whole (%d of %d bytes)" % (len(got), len(coded)), got == coded)
    check("https upload: taken as such", bool(side.log_lines(work, r"^talkback 3 https PCMU from 127\.0\.0\.1$")))


def rtp_mulaw(work, port, fed):
    """Payload type 0 is mu-law: the stream soundsrv opens, and the dump, follow it."""
    conn, text = login(port)
    dest = ("127.0.0.1", int(re.search(r"a=dest_port:(\d+)", text).group(1)))
    coded = encode(fed[:cam.RATE // 2], 2)
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sock:
        for n in range(len(coded) // 160):
            sock.sendto(struct.pack("!BBHII", 0x80, 0, n, 160 * n, 0x99) + coded[160 * n:160 * (n + 1)], dest)
            time.sleep(0.02)   # at the microphone's pace
    conn.sendall(b"TEARDOWN InboundChannel1\r\n\r\n")
    ended = wait_for(lambda: side.log_lines(work, r"^ended 4 .*\(teardown\)$"), 30)
    conn.close()
    check("rtp payload type 0: taken as mu-law",
          ended and bool(side.log_lines(work, r"^talkback 4 rtp PCMU from 127\.0\.0\.1$")))
    check("rtp payload type 0: the mu-law arrived whole",
          read(os.path.join(work, "received", "talkback-4.mulaw")) == coded)


def main():
    host = sys.argv[1]
    work = tempfile.mkdtemp(prefix="talkrecv.")
    control_port, http_port, https_port = free_ports(3)
    camera, cert = side.start_camera(host, work, (control_port, http_port, https_port))
    try:
        if not os.path.exists(os.path.join(work, "ready")):
            print("FAIL the camera did not start")
            print_logs(work, START_LOGS, tail=None)
            return 1
        fed = cam.signal(4)
        control_logins(work, control_port)
        rtp_talkback(work, control_port, http_port, fed)
        http_requests(work, http_port, fed)
        https_upload(work, https_port, cert[1], fed)
        rtp_mulaw(work, control_port, fed)
    finally:
        report = stop_camera(camera, work)
    check("nothing is left on the camera (%s)" % report.split("\n")[0], "fifos-left 0" in report, report)
    if check.failures:
        print_logs(work)
    subprocess.run(["rm", "-rf", work])
    return check.result()


if __name__ == "__main__":
    sys.exit(main())
