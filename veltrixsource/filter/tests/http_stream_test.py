#!/usr/bin/python3
"""The camera over HTTP(S) in a filter graph. MJPEG: ffmpeg serves a
multipart/x-mixed-replace stream over http:// and https://, and every JPEG it
sent must arrive as one frame, byte for byte, and decode. RTSP over HTTP(S):
GStreamer's RTSP server takes the tunnel on its RTSP port (TLS on it for
HTTPS), and the frames are counted against what the server sent. A
small MJPEG server covers header forms, a server that closes, boundaries split
across sends and many small parts; HTTPS peers whose certificate WinInet does
not accept give no frames. TLS certificates are made here with openssl and
trusted only inside the build's wine prefix.

usage: http_stream_test.py <wine> <play_stream.exe> <trust_test_certificate.exe> [--demo <seconds>]
(--demo plays the camera once through the HTTPS tunnel and once as MJPEG over
HTTP, and prints what arrived.)"""
import base64
import os
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time

from vltx_testsupport import gst_rtsp_camera
from vltx_testsupport import play_stream
from vltx_testsupport import certificates
from vltx_testsupport.checks import Checks
from vltx_testsupport.ffmpeg import frame_count
from vltx_testsupport.files import read
from vltx_testsupport.frame_counts import RING_FRAMES as RINGS, count_check
from vltx_testsupport.loopback_ports import free_port, listening
from vltx_testsupport.wine_prefix import wine_env

FPS = 25
EC_STREAM_ERROR_STOPPED = 0x6
# The ring gives a frame out once its successor is there, so the last frame
# stays behind; one more may fall at the start, before the pins are active.
LAST_FRAMES_KEPT = (1, 2)
# When the server closes, the rings are freed with the frames they still hold:
# on a loaded machine the worker may be up to a ring behind.
RING_FRAMES = RINGS["video"]


def make_certificate(folder, name, san):
    return certificates.make_certificate(folder, name, san, "/CN=veltrix test " + name)


def play(wine, tool, port, path, codecs, seconds, outdir, options):
    run = play_stream.play(wine, tool, port, path, codecs, seconds, outdir, options, env=wine_env())
    return run.streams, run.events, run.log


def stopped_code(events):
    codes = [p for code, p in events if code == EC_STREAM_ERROR_STOPPED]
    return codes[0] if codes else None


def mjpeg_args(seconds):
    return ["-f", "lavfi", "-i", "testsrc2=size=320x240:rate=%d" % FPS, "-t", str(seconds),
            "-c:v", "mjpeg", "-q:v", "5", "-f", "mpjpeg"]


def reference_jpegs(seconds):
    body = subprocess.run(["ffmpeg", "-v", "error"] + mjpeg_args(seconds) + ["-"], capture_output=True,
                          check=True, timeout=120).stdout
    parts = body.split(b"--ffmpeg\r\n")[1:]
    return [p.split(b"\r\n\r\n", 1)[1][:-2] for p in parts if b"\r\n\r\n" in p]


def serve_mjpeg(seconds, tls=None):
    port = free_port()
    scheme = "https" if tls else "http"
    args = ["ffmpeg", "-v", "error", "-re"] + mjpeg_args(seconds) + [
        "-content_type", "multipart/x-mixed-replace;boundary=ffmpeg", "-listen", "1"]
    if tls:
        args += ["-cert_file", tls[1], "-key_file", tls[0]]
    proc = subprocess.Popen(args + ["%s://127.0.0.1:%d/video.mjpg" % (scheme, port)],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.time() + 30
    while not listening(port) and time.time() < deadline and proc.poll() is None:
        time.sleep(0.05)
    return port, proc


def frames_of(path):
    data = read(path)
    return data.split(b"\r\n--")[:-1] if data.endswith(b"\r\n--") else None


class MjpegPeer:
    """One HTTP answer per connection: each of `before` to a connection of its
    own (a login challenge, a redirect), then the head given and the parts,
    sent in pieces of the sizes given with a short pause between them, then a
    close after `hold` s, or as soon as the client closes. Notes every request
    and when the client closed the last connection."""

    def __init__(self, head, body=b"", pieces=(4096,), hold=0.3, before=()):
        self.head, self.body, self.pieces, self.hold, self.before = head, body, pieces, hold, before
        self.requests, self.closed_at = [], None
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(2)
        self.port = self.sock.getsockname()[1]
        threading.Thread(target=self.run, daemon=True).start()

    def request(self, conn):
        request = b""
        while b"\r\n\r\n" not in request:
            chunk = conn.recv(4096)
            if not chunk:
                return None
            request += chunk
        self.requests.append(request)
        return request

    def run(self):
        for answer in self.before:
            conn, _ = self.sock.accept()
            if self.request(conn) is not None:
                conn.sendall(answer)
            conn.close()
        conn, _ = self.sock.accept()
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        if self.request(conn) is None:
            return
        try:
            if self.head is None:   # a server that never answers, until the filter closes
                conn.settimeout(60)
                while conn.recv(4096):
                    pass
                conn.close()
                return
            conn.sendall(self.head)
            at, i = 0, 0
            while at < len(self.body):
                n = self.pieces[i % len(self.pieces)]
                conn.sendall(self.body[at:at + n])
                at, i = at + n, i + 1
                # Paced below the frame rings' capacity: the splitting is what
                # is tested here, not the rings' overflow.
                time.sleep(0.01)
            conn.settimeout(self.hold)
            if conn.recv(4096) == b"":
                self.closed_at = time.time()
        except socket.timeout:
            pass   # the hold ended
        except OSError:
            self.closed_at = time.time()   # the filter refused the stream, or ended it, and closed
        conn.close()


class EndlessHeadPeer:
    """Answers every request with a status line and header lines that never
    end, as fast as they go, until the client closes the connection; notes
    when that happened. With tls (key, pem) it speaks HTTPS."""

    def __init__(self, tls=None):
        self.closed_at = None
        self.context = None
        if tls:
            self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            self.context.load_cert_chain(tls[1], tls[0])
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(4)
        self.port = self.sock.getsockname()[1]
        threading.Thread(target=self.run, daemon=True).start()

    def run(self):
        while True:
            conn, _ = self.sock.accept()
            threading.Thread(target=self.answer, args=(conn,), daemon=True).start()

    def answer(self, conn):
        try:
            if self.context:
                conn.settimeout(30)
                conn = self.context.wrap_socket(conn, server_side=True)
                conn.settimeout(None)
            request = b""
            while b"\r\n\r\n" not in request:
                chunk = conn.recv(4096)
                if not chunk:
                    return
                request += chunk
            conn.sendall(b"HTTP/1.0 200 OK\r\n")
            lines = (b"X-Pad: " + b"p" * 4080 + b"\r\n") * 16
            while True:
                conn.sendall(lines)
        except (OSError, ValueError):
            self.closed_at = self.closed_at or time.time()


def part(jpeg):
    return b"--b0undary\r\nContent-Type: image/jpeg\r\nContent-Length: %d\r\n\r\n%s\r\n" % (len(jpeg), jpeg)


def describe(streams):
    for name, f in streams.items():
        print("  %-6s frames %s, %s frames/s, %s kbit/s, times in order: %s"
              % (name, f.get("frames"), f.get("fps"), f.get("kbps"), "yes" if f.get("ordered") == "1" else "no"))


def demo(wine, tool, trust, seconds):
    certs = tempfile.TemporaryDirectory()
    cert = make_certificate(certs.name, "demo", "DNS:127.0.0.1,IP:127.0.0.1")
    subprocess.run([wine, trust, cert[2]], check=True, timeout=120, env=wine_env())
    try:
        with open(cert[1]) as f, open(cert[0]) as k:
            port, _server = gst_rtsp_camera.serve(gst_rtsp_camera.codec_mounts(seconds + 5), tls_pem=f.read() + k.read())
        gst_rtsp_camera.run_main_loop()
        print("RTSP over HTTPS: rtsp://127.0.0.1:%d/h264pcmu tunnelled in https://127.0.0.1:%d/h264pcmu" % (port, port))
        streams, _events, log = play(wine, tool, port, "/h264pcmu", (3, 2), seconds, None, ["protocol=6", "count"])
        describe(streams)
        mport, proc = serve_mjpeg(seconds)
        print("MJPEG over HTTP: http://127.0.0.1:%d/video.mjpg (ffmpeg, %d JPEGs)" % (mport, seconds * FPS))
        mstreams, events, mlog = play(wine, tool, mport, "video.mjpg", (2, 0), seconds + 5, None,
                                      ["protocol=4", "count", "until-error"])
        proc.wait(timeout=60)
        describe(mstreams)
        if not streams or not mstreams:
            print(log + mlog)
            return 1
    finally:
        subprocess.run([wine, trust, cert[2], "remove"], timeout=120, env=wine_env())
    return 0


def main():
    wine, tool, trust = sys.argv[1:4]
    if len(sys.argv) > 5 and sys.argv[4] == "--demo":
        return demo(wine, tool, trust, int(sys.argv[5]))
    check = Checks()
    certs = tempfile.TemporaryDirectory()
    good = make_certificate(certs.name, "good", "DNS:127.0.0.1,IP:127.0.0.1")
    untrusted = make_certificate(certs.name, "untrusted", "DNS:127.0.0.1,IP:127.0.0.1")
    ip_only = make_certificate(certs.name, "iponly", "IP:127.0.0.1")
    trusted = [good, ip_only]
    for cert in trusted:
        subprocess.run([wine, trust, cert[2]], check=True, timeout=120, env=wine_env())
    try:
        run_all(wine, tool, check, good, untrusted, ip_only)
    finally:
        for cert in trusted:
            subprocess.run([wine, trust, cert[2], "remove"], timeout=120, env=wine_env())
    return check.result()


def run_all(wine, tool, check, good, untrusted, ip_only):
    # ---- MJPEG from ffmpeg over HTTP and HTTPS ----
    seconds = 3
    reference = reference_jpegs(seconds)
    for name, protocol, tls in (("http", 4, None), ("https", 5, good)):
        port, proc = serve_mjpeg(seconds, tls)
        with tempfile.TemporaryDirectory() as outdir:
            streams, events, log = play(wine, tool, port, "video.mjpg", (2, 0), seconds + 10, outdir,
                                        ["protocol=%d" % protocol, "until-error"])
            proc.wait(timeout=60)
            n = int(streams.get("mjpeg", {}).get("frames", 0))
            sent = len(reference)
            check("mjpeg %s: %d frames of %d sent" % (name, n, sent),
                  sent - LAST_FRAMES_KEPT[1] - RING_FRAMES <= n <= sent - LAST_FRAMES_KEPT[0], log)
            frames = frames_of(os.path.join(outdir, "mjpeg.es"))
            check("mjpeg %s: every frame ends before the boundary" % name, frames is not None and len(frames) == n)
            if frames:
                # ffmpeg's JPEGs differ from picture to picture: which one came first
                # says what fell at the start, and the run must go on without a gap.
                start = reference.index(frames[0]) if frames[0] in reference else -1
                check("mjpeg %s: the frames are ffmpeg's JPEGs in order, byte for byte, from the %s"
                      % (name, "first" if start == 0 else "JPEG %d" % start),
                      0 <= start <= LAST_FRAMES_KEPT[1] - LAST_FRAMES_KEPT[0]
                      and frames == reference[start:start + len(frames)])
                decoded, errors = frame_count(os.path.join(outdir, "mjpeg.es"), "mjpeg")
                check("mjpeg %s: %d of %d frames decode %s" % (name, decoded, n, errors), decoded == n and not errors)
            check("mjpeg %s: the server's close ends the session with 36" % name, stopped_code(events) == 36, log)

    # ---- RTSP over HTTP and HTTPS through the tunnel ----
    seconds = 5
    sent_log = gst_rtsp_camera.SentLog()
    plain_port, _plain = gst_rtsp_camera.serve(gst_rtsp_camera.codec_mounts(seconds), sent_log=sent_log)
    with open(good[1]) as f, open(good[0]) as k:
        pem = f.read() + k.read()
    tls_port, _tls = gst_rtsp_camera.serve(gst_rtsp_camera.codec_mounts(seconds), tls_pem=pem, sent_log=sent_log)
    with open(untrusted[1]) as f, open(untrusted[0]) as k:
        bad_pem = f.read() + k.read()
    bad_port, _bad = gst_rtsp_camera.serve(gst_rtsp_camera.codec_mounts(seconds), tls_pem=bad_pem)
    with open(ip_only[1]) as f, open(ip_only[0]) as k:
        ip_pem = f.read() + k.read()
    ip_port, _ip = gst_rtsp_camera.serve(gst_rtsp_camera.codec_mounts(seconds), tls_pem=ip_pem)
    gst_rtsp_camera.run_main_loop()

    for path, codecs, names in (("/h264pcmu", (3, 2), ["h264", "g711"]), ("/jpeg", (2, 0), ["mjpeg"])):
        for name, protocol, port in (("http", 3, plain_port), ("https", 6, tls_port)):
            with tempfile.TemporaryDirectory() as outdir:
                # Until the stream's end ends the session, however late it started.
                streams, events, log = play(wine, tool, port, path, codecs, seconds + 30, outdir,
                                            ["protocol=%d" % protocol, "times", "until-error"])
                video = names[0]
                n = int(streams.get(video, {}).get("frames", 0))
                counted, text = count_check(video, streams.get(video, {}), sent_log.last(path, "pay0"))
                check("tunnel %s %s: %s" % (name, path, text), counted, log)
                check("tunnel %s %s: times rise" % (name, path), streams.get(video, {}).get("ordered") == "1", log)
                if video == "h264":
                    decoded, errors = frame_count(os.path.join(outdir, "h264.es"), "h264")
                    check("tunnel %s %s: %d of %d frames decode %s" % (name, path, decoded, n, errors),
                          decoded == n and not errors)
                    a = int(streams.get("g711", {}).get("frames", 0))
                    check("tunnel %s %s: audio arrives too (%d buffers)" % (name, path, a), a > 0, log)

    # An IDR frame larger than one pump copy (40960 bytes) arrives whole.
    big = {"/big": gst_rtsp_camera.test_video(seconds * FPS, 1280, 720)
           + " ! x264enc tune=zerolatency key-int-max=25 threads=1 bitrate=8000 ! rtph264pay name=pay0 pt=96"}
    big_port, _big = gst_rtsp_camera.serve(big)
    with tempfile.TemporaryDirectory() as outdir:
        streams, events, log = play(wine, tool, big_port, "/big", (3, 0), seconds + 30, outdir,
                                    ["protocol=3", "1280x720", "until-error"])
        n = int(streams.get("h264", {}).get("frames", 0))
        decoded, errors = frame_count(os.path.join(outdir, "h264.es"), "h264")
        largest = max((len(x) for x in read(os.path.join(outdir, "h264.es")).split(b"\x00\x00\x00\x01")),
                      default=0)
        check("tunnel http 720p: %d frames decode (%d), largest unit %d bytes" % (n, decoded, largest),
              n > 0 and decoded == n and not errors and largest > 40960, log)

    # HTTPS peers WinInet refuses: an unknown authority, a name only in an IP entry.
    for name, port in (("untrusted certificate", bad_port), ("IP-only name", ip_port)):
        streams, events, log = play(wine, tool, port, "/jpeg", (2, 0), 12, None, ["protocol=6", "until-error"])
        n = int(streams.get("mjpeg", {}).get("frames", 0))
        check("tunnel https, %s: no frames, the session ends (%s)" % (name, stopped_code(events)),
              n == 0 and stopped_code(events) is not None, log)
    port, proc = serve_mjpeg(3, untrusted)
    streams, events, log = play(wine, tool, port, "video.mjpg", (2, 0), 12, None, ["protocol=5", "until-error"])
    proc.kill()
    proc.wait()
    check("mjpeg https, untrusted certificate: no frames, ended with %s" % stopped_code(events),
          int(streams.get("mjpeg", {}).get("frames", 0)) == 0 and stopped_code(events) in (34, 35, 36), log)

    # ---- an answer head that never ends ----
    # The request is given up after its limit (MJPEG 5 s, the tunnel's GET
    # 2 s), the session fails and Run returns; and the peer sees its
    # connection closed while the run goes on, so nothing of the request reads
    # on (or grows) after it was given up. Over HTTPS the connection is
    # WinInet's own. The runs go side by side, each with its own peer.
    run_seconds, close_limit = 40, 20
    endless = [("mjpeg http", 4, None, "video.mjpg", lambda code: code == 35),
               ("mjpeg https", 5, good, "video.mjpg", lambda code: code == 35),
               ("tunnel https", 6, good, "/jpeg", lambda code: code is not None)]
    results = {}

    def endless_run(name, protocol, tls, path):
        peer = EndlessHeadPeer(tls)
        started = time.time()
        streams, events, log = play(wine, tool, peer.port, path, (2, 0), run_seconds, None,
                                    ["protocol=%d" % protocol])
        results[name] = (peer.closed_at - started if peer.closed_at else None, events, log)

    runs = [threading.Thread(target=endless_run, args=e[:4]) for e in endless]
    for t in runs:
        t.start()
    for t in runs:
        t.join()
    for name, _protocol, _tls, _path, code_ok in endless:
        after, events, log = results.get(name, (None, [], "the run did not finish"))
        check("%s, endless answer head: the session fails (%s)" % (name, stopped_code(events)),
              code_ok(stopped_code(events)), log)
        # The run lasts twice the limit: the close the process's exit makes is later.
        check("%s, endless answer head: the connection was closed %s s after the start (limit %d)"
              % (name, "%.1f" % after if after is not None else "never", close_limit),
              after is not None and after < close_limit, log)

    # ---- a small MJPEG server: header forms, close, split boundaries, small parts ----
    # (WinInet hands out the header lines rebuilt as "Name: value", so a missing
    # space after the colon or a NUL never reaches the check; the parser's own
    # tests cover those.)
    ok = b"HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=b0undary\r\n\r\n"
    tiny = [b"\xff\xd8%04d\xff\xd9" % i for i in range(60)]
    many = b"".join(part(j) for j in tiny) + b"--b0undary\r\n"
    cases = [
        ("no answer", None, b"", (4096,), 35, 0),
        ("image/jpeg", b"HTTP/1.0 200 OK\r\nContent-Type: image/jpeg\r\n\r\n", b"", (4096,), 35, 0),
        ("space before boundary", b"HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=b0undary\r\n\r\n",
         many, (4096,), 35, 0),
        ("headers over 1024 bytes", b"HTTP/1.0 200 OK\r\nX-Pad: " + b"p" * 1100 + b"\r\n"
         b"Content-Type: multipart/x-mixed-replace;boundary=b0undary\r\n\r\n", many, (4096,), 35, 0),
        ("small parts in odd pieces, boundaries split", ok, many, (7, 1, 13, 2, 40), 36, len(tiny)),
        ("a close in the middle of a part", ok, many[:len(many) // 2], (7, 1, 13, 2, 40), 36, None, 0.3),
        # Silent after a few parts, closing only after the run (40 s): the 5-s
        # receive limit ends the session.
        ("a server that stalls", ok, many[:len(many) // 4], (4096,), 36, None, 40),
        ("a quoted boundary", ok.replace(b"boundary=b0undary", b'boundary="b0undary"'), many,
         (7, 1, 13, 2, 40), 36, len(tiny)),
        # Header lines for 20 s, no end: the response is given up after its
        # 5-s limit and the session fails; the run returns.
        ("headers that never end", b"HTTP/1.0 200 OK\r\n", (b"X-Pad: " + b"p" * 4080 + b"\r\n") * 2000,
         (4096,), 35, 0),
    ]
    for name, head, body, pieces, code, parts, *hold in cases:
        peer_case(wine, tool, check, name, MjpegPeer(head, body, pieces, *hold), code, parts, tiny)

    # ---- the plain GET's login, redirects and bodies, as WinInet answers them ----
    # WinInet answers a Basic challenge once with the URL's login and follows
    # a redirect on the same camera. A Digest challenge is handed to WinInet,
    # which asks again (wine's leaves it unanswered).
    login = ["user=admin", "password=se:cret"]
    basic = (b"HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"cam\"\r\n"
             b"Content-Length: 0\r\n\r\n")
    digest = (b"HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"cam\", nonce=\"n0\", qop=\"auth\"\r\n"
              b"Content-Length: 0\r\n\r\n")
    authorized = b"\r\nAuthorization: Basic " + base64.b64encode(b"admin:se:cret") + b"\r\n"
    chunked = b"".join(b"%x\r\n%s\r\n" % (len(many[i:i + 100]), many[i:i + 100])
                       for i in range(0, len(many), 100)) + b"0\r\n\r\n"
    half = many[:len(many) // 2]
    flows = [
        # name, answers before, head, body, options, code, parts, the requests' check
        ("a Basic challenge answered", [basic], ok, many, login, 36, len(tiny),
         lambda r: len(r) == 2 and authorized not in r[0] and authorized in r[1]
         and r[1].endswith(authorized + b"\r\n")),
        ("a Basic challenge without a login", [], basic, b"", [], 35, 0, lambda r: len(r) == 1),
        ("the login refused", [basic], basic, b"", login, 35, 0, lambda r: len(r) == 2),
        ("a Digest challenge", [digest], digest, b"", login, 35, 0,
         lambda r: len(r) == 2 and all(b"Authorization" not in x for x in r)),
        ("a redirect on the same camera", [b"HTTP/1.0 302 Found\r\nLocation: /other.mjpg\r\n\r\n"], ok, many,
         [], 36, len(tiny), lambda r: len(r) == 2 and r[1].startswith(b"GET /other.mjpg HTTP/1.0\r\n")),
        ("a chunked body in odd pieces",
         [], ok.replace(b"\r\n\r\n", b"\r\nTransfer-Encoding: chunked\r\n\r\n"), chunked, [], 36, len(tiny),
         lambda r: True),
        # The body's end is its length, although the server holds the
        # connection open: the session ends at once, not at the 5-s limit.
        ("a body of given length", [], ok.replace(b"\r\n\r\n", b"\r\nContent-Length: %d\r\n\r\n" % len(half)),
         half + b"--b0undary\r\n" * 20, [], 36, None, lambda r: True),
    ]
    for name, before, head, body, options, code, parts, requests_ok in flows:
        peer = MjpegPeer(head, body, (7, 1, 13, 2, 40), 40, before)
        started = time.time()
        peer_case(wine, tool, check, name, peer, code, parts, tiny, options)
        check("mjpeg peer, %s: the requests %s" % (name, peer.requests), requests_ok(peer.requests))
        if head is not basic and head is not digest:
            # Ended by the body's end or its length, never by the hold.
            check("mjpeg peer, %s: the connection closed %s s after the start"
                  % (name, "%.1f" % (peer.closed_at - started) if peer.closed_at else "never"),
                  peer.closed_at is not None and peer.closed_at - started < 30)

    # A stop while a read waits on a server gone silent (holding the
    # connection for 60 s): the run's end stops the session, which ends
    # without an error and closes the connection long before the hold ends.
    peer = MjpegPeer(ok, many[:len(many) // 4], (4096,), 60)
    started = time.time()
    streams, events, log = play(wine, tool, peer.port, "video.mjpg", (2, 0), 3, None, ["protocol=4"])
    n = int(streams.get("mjpeg", {}).get("frames", 0))
    check("mjpeg peer, a stop while a read waits: %d frames, no error (%s)" % (n, stopped_code(events)),
          n > 0 and stopped_code(events) in (None, 0), log)
    check("mjpeg peer, a stop while a read waits: the connection closed %s s after the start"
          % ("%.1f" % (peer.closed_at - started) if peer.closed_at else "never"),
          peer.closed_at is not None and peer.closed_at - started < 40, log)


def peer_case(wine, tool, check, name, peer, code, parts, tiny, options=()):
    """One run against the peer: the code it ends with, and its parts (0 none,
    a count: that many, whole and in order; None: only whole parts)."""
    with tempfile.TemporaryDirectory() as outdir:
        streams, events, log = play(wine, tool, peer.port, "video.mjpg", (2, 0), 20, outdir,
                                    ["protocol=4", "until-error"] + list(options))
        n = int(streams.get("mjpeg", {}).get("frames", 0))
        got = stopped_code(events)
        check("mjpeg peer, %s: ended with %s" % (name, got), got == code, log)
        if parts == 0:
            check("mjpeg peer, %s: no frames" % name, n == 0, log)
        elif parts:
            frames = frames_of(os.path.join(outdir, "mjpeg.es")) or []
            check("mjpeg peer, %s: %d of %d parts, each whole" % (name, n, parts),
                  parts - LAST_FRAMES_KEPT[1] - RING_FRAMES <= n <= parts - LAST_FRAMES_KEPT[0]
                  and frames in (tiny[:n], tiny[1:n + 1]), log)
        else:
            frames = frames_of(os.path.join(outdir, "mjpeg.es")) or []
            check("mjpeg peer, %s: only whole parts (%d)" % (name, n),
                  n > 0 and frames in (tiny[:n], tiny[1:n + 1]), log)

if __name__ == "__main__":
    sys.exit(main())
