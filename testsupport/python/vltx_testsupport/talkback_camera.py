"""A test camera for talk-back, on loopback: the inbound-channel control server
(INIT with an optional digest challenge, the SDP answer naming the RTP port,
TEARDOWN, scripted faults), the RTP and RTCP receivers, and the HTTP(S) server
that takes the audio POST to /cgi-bin/instream.cgi. Also the microphone: a
private PulseAudio server whose default source is the monitor of an 8-kHz mono
null sink, fed with a known signal, and the ffmpeg decoding of what arrived.
"""
import hashlib
import math
import os
import random
import select
import socket
import ssl
import subprocess
import tempfile
import threading
import time

from vltx_testsupport.certificates import make_certificate  # noqa: F401 (the camera's certificate)

RATE = 8000


def md5hex(text):
    return hashlib.md5(text.encode()).hexdigest()


class ControlServer(threading.Thread):
    """Answers INIT on a TCP port. mode: ok, digest (401 first, then checks the
    digest), digest-twice (401 to both), silent (never answers), bad-sdp (no port)."""

    REALM, NONCE = "Talk Camera", "5e1f0c0a"

    def __init__(self, rtp_port, mode="ok", user="admin", password="secret", port=0):
        super().__init__(daemon=True)
        self.rtp_port, self.mode, self.user, self.password = rtp_port, mode, user, password
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", port))
        self.listener.listen(4)
        self.port = self.listener.getsockname()[1]
        self.requests = []
        self.digest_ok = None
        self.teardown = threading.Event()
        self.connections = []
        self.start()

    def sdp(self):
        if self.mode == "bad-sdp":
            return "v=0\r\nm=audio 0 RTP/AVP 8\r\n"
        return "v=0\r\nm=audio 0 RTP/AVP 8\r\na=dest_port:%d\r\n" % self.rtp_port

    def run(self):
        while True:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            serving = threading.Thread(target=self.serve, args=(conn,), daemon=True)
            self.connections.append(serving)
            serving.start()

    def serve(self, conn):
        buf = b""
        with conn:
            while True:
                try:
                    data = conn.recv(4096)
                except OSError:
                    return
                if not data:
                    return
                buf += data
                while b"\r\n\r\n" in buf:
                    text, buf = buf.split(b"\r\n\r\n", 1)
                    self.answer(conn, text.decode(errors="replace"))

    def answer(self, conn, text):
        self.requests.append(text)
        if text.startswith("TEARDOWN"):
            self.teardown.set()
            return
        if self.mode == "silent":
            return
        authorized = "Authorization: Digest" in text
        if self.mode in ("digest", "digest-twice") and (not authorized or self.mode == "digest-twice"):
            conn.sendall(("RTSP/1.0 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"%s\", nonce=\"%s\"\r\n\r\n"
                          % (self.REALM, self.NONCE)).encode())
            return
        if authorized:
            ha1 = md5hex("%s:%s:%s" % (self.user, self.REALM, self.password))
            want = md5hex("%s:%s:%s" % (ha1, self.NONCE, md5hex("INIT:InboundChannel1")))
            self.digest_ok = ('response="%s"' % want) in text and ('username="%s"' % self.user) in text
        body = self.sdp()
        conn.sendall(("RTSP/1.0 200 OK\r\nContent-Length: %d\r\n\r\n%s" % (len(body), body)).encode())

    def close(self, timeout=60):
        """Stops taking connections and waits (at most timeout seconds) until
        the client has closed those it made: by then every request it sent
        has been read and answered."""
        stop_listening(self, timeout)
        deadline = time.monotonic() + timeout
        for serving in list(self.connections):
            serving.join(max(0, deadline - time.monotonic()))


def stop_listening(server, timeout):
    """Lets the server thread accept any connection still waiting, then wakes
    its accept() and waits for the thread to end: closing a listener does not
    end an accept() waiting on it, and shutting it down drops the connections
    not yet accepted."""
    deadline = time.monotonic() + timeout
    while select.select([server.listener], [], [], 0)[0] and time.monotonic() < deadline:
        time.sleep(0.05)
    try:
        server.listener.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass
    server.join(max(0, deadline - time.monotonic()))
    server.listener.close()


class RtpReceiver(threading.Thread):
    """UDP receivers on an even port (RTP) and the next (RTCP)."""

    def __init__(self, port=None):
        super().__init__(daemon=True)
        while True:
            self.rtp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            self.rtp.bind(("127.0.0.1", port or 0))
            self.port = self.rtp.getsockname()[1]
            if self.port % 2 == 0 and self.port < 65534:
                try:
                    self.rtcp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                    self.rtcp.bind(("127.0.0.1", self.port + 1))
                    break
                except OSError:
                    self.rtcp.close()
            self.rtp.close()
            if port:
                raise OSError("port %d not free" % port)
        self.packets, self.reports = [], []   # (bytes, source address, arrival time)
        self.stopped = False
        self.start()

    def run(self):
        while not self.stopped:
            ready, _, _ = select.select([self.rtp, self.rtcp], [], [], 0.1)
            for s in ready:
                data, addr = s.recvfrom(4096)
                (self.packets if s is self.rtp else self.reports).append((data, addr, time.monotonic()))

    def close(self):
        """Stops the receiver once it has taken every datagram already queued:
        what a sender that has finished sent on loopback is all there."""
        self.stopped = True
        self.join(30)
        for s in (self.rtp, self.rtcp):
            s.setblocking(False)
            while True:
                try:
                    data, addr = s.recvfrom(4096)
                except BlockingIOError:
                    break
                (self.packets if s is self.rtp else self.reports).append((data, addr, time.monotonic()))
        self.rtp.close()
        self.rtcp.close()

    def payload(self):
        """The payloads in sequence order, and the packets' (seq, timestamp, pt, ssrc)."""
        rows = []
        for data, _addr, _t in self.packets:
            seq = data[2] << 8 | data[3]
            ts = int.from_bytes(data[4:8], "big")
            rows.append((seq, ts, data[1] & 0x7F, int.from_bytes(data[8:12], "big"), data[12:]))
        if not rows:
            return b"", []
        base = rows[0][0]
        rows.sort(key=lambda r: (r[0] - base) & 0xFFFF)
        return b"".join(r[4] for r in rows), [r[:4] for r in rows]


class UploadServer(threading.Thread):
    """Takes POST /cgi-bin/instream.cgi and keeps the body; tls: (cert.pem, key)
    for HTTPS; close_after: the connection is closed after that many body bytes."""

    def __init__(self, tls=None, close_after=None, port=0):
        super().__init__(daemon=True)
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", port))
        self.listener.listen(4)
        self.port = self.listener.getsockname()[1]
        self.context = None
        if tls:
            self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            self.context.load_cert_chain(tls[0], tls[1])
        self.close_after = close_after
        self.head, self.body = "", b""
        self.started = threading.Event()
        self.start()

    def run(self):
        while True:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            try:
                if self.context:
                    conn = self.context.wrap_socket(conn, server_side=True)
                self.serve(conn)
            except (OSError, ssl.SSLError):
                pass
            finally:
                conn.close()

    def serve(self, conn):
        conn.settimeout(60)
        buf = b""
        while b"\r\n\r\n" not in buf:
            data = conn.recv(4096)
            if not data:
                return
            buf += data
        head, body = buf.split(b"\r\n\r\n", 1)
        self.head = head.decode(errors="replace")
        self.started.set()
        while True:
            if self.close_after is not None and len(self.body) + len(body) >= self.close_after:
                self.body += body[: self.close_after - len(self.body)]
                return
            self.body += body
            body = conn.recv(4096)
            if not body:
                return

    def close(self, timeout=60):
        """Stops taking connections once the one being served has ended (the
        client closed it, or the server did after close_after bytes): by then
        the whole body the client sent is in self.body."""
        stop_listening(self, timeout)


def signal(seconds, seed=7):
    """A signal no stretch of which repeats: three tones and a little fixed noise."""
    rnd = random.Random(seed)
    out = []
    for n in range(seconds * RATE):
        v = (6000 * math.sin(2 * math.pi * 440 * n / RATE) + 3000 * math.sin(2 * math.pi * 1234.5 * n / RATE + 0.3)
             + 1500 * math.sin(2 * math.pi * 97 * n / RATE) + rnd.randint(-300, 300))
        out.append(int(v))
    return out


def to_bytes(samples):
    return b"".join(int(s).to_bytes(2, "little", signed=True) for s in samples)


def from_bytes(data):
    return [int.from_bytes(data[i:i + 2], "little", signed=True) for i in range(0, len(data) - 1, 2)]


def decode(g711, law):
    """What ffmpeg makes of the G.711 bytes (law 1 A-law, 2 mu-law)."""
    out = subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-f", "alaw" if law == 1 else "mulaw",
                          "-ar", str(RATE), "-ac", "1", "-i", "-", "-f", "s16le", "-"],
                         input=g711, capture_output=True, timeout=120, check=True)
    return from_bytes(out.stdout)


def tolerance(v):
    # Both laws keep about four bits below the leading one: the step is at
    # most an eighth of the magnitude, and 16 near zero.
    return 24 + abs(v) // 8


def align(decoded, fed, probe=240, start=0, near=None):
    """The offset in fed of decoded[start:], or None. The search starts just
    after `near` (an earlier offset), then covers the whole signal."""
    part = decoded[start:start + probe]
    if len(part) < probe:
        return None

    def fits(k):
        return all(abs(fed[k + i] - part[i]) <= tolerance(fed[k + i]) for i in range(probe))

    last = len(fed) - probe
    if near is not None:
        for k in range(max(0, near + start), min(last, near + start + 4 * RATE) + 1):
            if abs(fed[k] - part[0]) <= tolerance(fed[k]) and fits(k):
                return k - start
    for k in range(last + 1):
        if abs(fed[k] - part[0]) <= tolerance(fed[k]) and fits(k):
            return k - start
    return None


def compare(decoded, fed, probe=240):
    """Matches what arrived with what was fed, sample for sample within the law's
    step. The capture path (wine's wave-in over the audio server) now and then
    drops a stretch when the machine is loaded, a bare wave-in capture as much
    as ours, so the match is made in runs: each run is aligned on its own, and
    the runs must follow each other in the signal's order (a stretch may be
    missing, none repeated or invented). Leading silence, from before the feed
    reached the sink, is allowed. Returns (runs, samples matched, samples that
    fit nowhere, samples missing between runs)."""
    i = 0
    while i < len(decoded) and abs(decoded[i]) <= 8:
        i += 1
    if i > 0 and align(decoded, fed, probe, 0) is not None:
        i = 0   # the signal itself began quietly
    runs, unmatched, missing, near = [], 0, 0, None
    while len(decoded) - i >= probe:
        k = align(decoded, fed, probe, i, near)
        if k is None:
            unmatched += 1
            i += 1
            continue
        j = i
        while j < len(decoded) and k + j < len(fed) and abs(fed[k + j] - decoded[j]) <= tolerance(fed[k + j]):
            j += 1
        if runs:
            missing += k - runs[-1][2]
            if k < runs[-1][2]:
                unmatched += j - i   # repeated audio
        runs.append((i, j, k))
        near = k
        i = j
    # Fewer than a probe's samples may stay after the last break: too few to place.
    matched = sum(j - i for i, j, _k in runs)
    return runs, matched, unmatched, missing


class AudioServer:
    """A private PulseAudio server: an 8-kHz mono s16 null sink whose monitor is the
    default source, so wine's wave-in device reads what is played into the sink."""

    def __init__(self):
        self.dir = tempfile.TemporaryDirectory(prefix="talk-pulse-")
        self.socket = os.path.join(self.dir.name, "native")
        self.env = dict(os.environ, XDG_RUNTIME_DIR=self.dir.name, HOME=self.dir.name)
        self.server = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "-F", "/dev/null",
             "--load=module-native-protocol-unix socket=%s auth-anonymous=1" % self.socket,
             "--load=module-null-sink sink_name=talk format=s16le rate=8000 channels=1"],
            env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.feeder = None
        deadline = time.monotonic() + 30
        while subprocess.run(self.pactl("info"), env=self.env, capture_output=True).returncode != 0:
            if self.server.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("the audio server did not start")
            time.sleep(0.1)
        subprocess.run(self.pactl("set-default-source", "talk.monitor"), env=self.env, check=True, timeout=30)
        subprocess.run(self.pactl("set-default-sink", "talk"), env=self.env, check=True, timeout=30)

    def pactl(self, *args):
        return ["pactl", "-s", "unix:" + self.socket] + list(args)

    def client_env(self, base=None):
        return dict(base or os.environ, PULSE_SERVER="unix:" + self.socket)

    def play(self, samples):
        """Plays the samples into the sink at real pace (300-ms latency, or the
        sink underruns into silence)."""
        self.stop_playing()
        path = os.path.join(self.dir.name, "feed.raw")
        with open(path, "wb") as f:
            f.write(to_bytes(samples))
        self.feeder = subprocess.Popen(
            ["pacat", "--server=unix:" + self.socket, "--device=talk", "--format=s16le", "--rate=8000",
             "--channels=1", "--latency-msec=300", "--raw", path], env=self.env,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def wait_heard(self, timeout=60):
        """Waits until what play() feeds comes out of the sink's monitor, the
        microphone wine's wave-in device reads; the feeder's start-up (and the
        sink's latency) takes longer on a loaded machine."""
        rec = subprocess.Popen(
            ["parec", "--server=unix:" + self.socket, "--device=talk.monitor", "--format=s16le", "--rate=8000",
             "--channels=1", "--latency-msec=20", "--raw"], env=self.env,
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + timeout
        pending = b""
        try:
            while time.monotonic() < deadline and rec.poll() is None:
                if not select.select([rec.stdout], [], [], 0.5)[0]:
                    continue
                data = os.read(rec.stdout.fileno(), 4096)
                if not data:
                    break
                pending += data
                whole = len(pending) // 2 * 2
                if any(abs(v) > 64 for v in from_bytes(pending[:whole])):
                    return
                pending = pending[whole:]
        finally:
            rec.terminate()
            rec.wait(30)
        raise RuntimeError("the fed signal did not reach the audio server's sink within %d s" % timeout)

    def stop_playing(self):
        if self.feeder:
            self.feeder.terminate()
            self.feeder.wait(30)
            self.feeder = None

    def close(self):
        self.stop_playing()
        self.server.terminate()
        try:
            self.server.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.server.kill()
            self.server.wait()
        self.dir.cleanup()
