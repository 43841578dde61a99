"""A hostile RTSP server on 127.0.0.1 for the filter's tests: it answers each
request well, except the one request of its case, which gets a hostile answer
(a closed connection, silence, NUL bytes, a huge header, a body that never ends,
interleaved data that never stops...)."""
import socket
import threading

from vltx_testsupport.loopback_ports import free_even_port

SDP = ("v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=camera\r\nt=0 0\r\n"
       "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:track1\r\n"
       "m=audio 0 RTP/AVP 0\r\na=control:track2\r\n")


def ok(cseq, headers="", body=""):
    text = "RTSP/1.0 200 OK\r\nCSeq: %s\r\n%s" % (cseq, headers)
    if body:
        text += "Content-Length: %d\r\n" % len(body)
    return (text + "\r\n" + body).encode()


def interleaved(channel, size):
    """One '$'-framed packet of `size` bytes."""
    return bytes([0x24, channel, size >> 8, size & 0xFF]) + b"\x80" * size


def parse(request):
    """A request's method, its headers (names in lower case) and its CSeq."""
    method = request.split(" ", 1)[0]
    headers = {}
    for line in request.split("\r\n")[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    return method, headers, headers.get("cseq", "0")


# Hostile answers. Each is called with the connection, the request's CSeq and a
# stop event; it returns False when the connection is to be closed, True when
# the peer goes on reading requests.
def closed(conn, cseq, stop):
    return False


def silent(conn, cseq, stop):
    stop.wait()
    return False


def raw(data):
    """Sends `data` ("{cseq}" becomes the request's CSeq), then goes on."""
    def send(conn, cseq, stop):
        conn.sendall(data.replace(b"{cseq}", cseq.encode()))
        return True
    return send


def trickled(first, piece, every=0.3):
    """Sends `first`, then `piece` every `every` seconds until the peer stops."""
    def send(conn, cseq, stop):
        conn.sendall(first.replace(b"{cseq}", cseq.encode()))
        while not stop.wait(every):
            conn.sendall(piece)
        return False
    return send


def endless_interleaved(conn, cseq, stop):
    """A good PLAY answer, then interleaved packets (channel 9, no stream's) for
    ever, so the client's next answer never comes."""
    conn.sendall(ok(cseq, "Session: 4711\r\n"))
    while not stop.wait(0.05):
        conn.sendall(interleaved(9, 400))
    return False


class HostilePeer:
    """Serves on a port of its own; `hostile` maps an RTSP method to its answer."""

    def __init__(self, hostile):
        self.hostile = hostile
        self.stop = threading.Event()
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(8)
        self.port = self.listener.getsockname()[1]
        # The RTP/RTCP pair named in SETUP answers over UDP: it takes the RTCP
        # reports, so no send of the client meets a closed port.
        self.rtp = []
        while not self.rtp:
            port = free_even_port()
            try:
                for p in (port, port + 1):
                    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                    self.rtp.append(s)
                    s.bind(("127.0.0.1", p))
            except OSError:
                for s in self.rtp:
                    s.close()
                self.rtp = []
        self.server_port = port
        self.connections = []
        self.thread = threading.Thread(target=self._accept, daemon=True)
        self.thread.start()

    def close(self):
        self.stop.set()
        self.listener.close()
        for c in self.connections + self.rtp:
            try:
                c.close()
            except OSError:
                pass

    def _accept(self):
        while not self.stop.is_set():
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            self.connections.append(conn)
            threading.Thread(target=self._serve, args=(conn,), daemon=True).start()

    def _serve(self, conn):
        pending = b""
        try:
            while not self.stop.is_set():
                while b"\r\n\r\n" not in pending:
                    data = conn.recv(4096)
                    if not data:
                        return
                    pending += data
                request, pending = pending.split(b"\r\n\r\n", 1)
                if not self._answer(conn, request.decode("latin-1")):
                    return
        except OSError:
            pass
        finally:
            conn.close()

    def _answer(self, conn, request):
        method, headers, cseq = parse(request)
        if method in self.hostile:
            return self.hostile[method](conn, cseq, self.stop)
        if method == "OPTIONS":
            conn.sendall(ok(cseq, "Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN\r\n"))
        elif method == "DESCRIBE":
            conn.sendall(ok(cseq, "Content-Type: application/sdp\r\n", SDP))
        elif method == "SETUP":
            transport = headers.get("transport", "")
            if "interleaved=" in transport:
                answer = transport
            else:
                answer = "%s;server_port=%d-%d" % (transport, self.server_port, self.server_port + 1)
            conn.sendall(ok(cseq, "Session: 4711;timeout=60\r\nTransport: %s\r\n" % answer))
        elif method in ("PLAY", "TEARDOWN"):
            conn.sendall(ok(cseq, "Session: 4711\r\n"))
        else:
            conn.sendall(("RTSP/1.0 501 Not Implemented\r\nCSeq: %s\r\n\r\n" % cseq).encode())
        return True

