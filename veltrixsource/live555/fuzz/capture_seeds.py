#!/usr/bin/env python3
"""Captures seed inputs for the media layer's fuzz targets from GStreamer's
RTSP server on loopback: for each stream, everything the server sent in one
conversation (OPTIONS, DESCRIBE with a Digest or Basic challenge, SETUP of
every track over TCP, PLAY and a second of interleaved packets, TEARDOWN) for
the RTSP target, the SDP body for the SDP target, and the received RTP and
RTCP packets for the RTP target.  Run it by hand to refresh the corpora:
    PYTHONPATH=testsupport/python python3 veltrixsource/live555/fuzz/capture_seeds.py <corpus folder>
(from the source root: the test package is on PYTHONPATH)."""
import hashlib
import os
import re
import socket
import struct
import sys
import time

from vltx_testsupport import gst_rtsp_camera
from vltx_testsupport.gst_rtsp_camera import GstRtsp

VIDEO = gst_rtsp_camera.test_video(25, 160, 120)
AUDIO = gst_rtsp_camera.test_audio
# Mount, launch line, and the depacketizer kind of each track (the RTP
# target's first byte).
STREAMS = {
    "/h264pcmu": (VIDEO + " ! x264enc tune=zerolatency key-int-max=5 ! rtph264pay name=pay0 pt=96 mtu=400 "
                  + AUDIO(50, 160, 8000) + " ! mulawenc ! rtppcmupay name=pay1", [0, 6]),
    "/jpeg": (VIDEO + " ! jpegenc ! rtpjpegpay name=pay0 mtu=400", [2]),
    "/aac": (AUDIO(20, 1024, 16000) + " ! avenc_aac ! rtpmp4gpay name=pay0 pt=97", [3]),
    "/amr": (AUDIO(50, 160, 8000) + " ! amrnbenc ! rtpamrpay name=pay0 pt=97", [5]),
}
USER, PASSWORD = "admin", "secret"


def read_response(sock, buf):
    """One response (headers and body) from buf + the socket, skipping the
    interleaved packets before it. Returns (response, packets, rest)."""
    packets = []
    while True:
        while buf[:1] == b"$" and len(buf) >= 4:
            size = struct.unpack(">H", buf[2:4])[0]
            if len(buf) < 4 + size:
                break
            packets.append((buf[1], buf[4:4 + size]))
            buf = buf[4 + size:]
        end = buf.find(b"\r\n\r\n")
        if buf[:1] != b"$" and end >= 0:
            m = re.search(rb"content-length:\s*(\d+)", buf[:end], re.I)
            total = end + 4 + (int(m.group(1)) if m else 0)
            if len(buf) >= total:
                return buf[:total], packets, buf[total:]
        data = sock.recv(65536)
        if not data:
            raise EOFError("server closed")
        buf += data


def header(response, name):
    m = re.search(rb"^" + name.encode() + rb":\s*(.*?)\r$", response, re.I | re.M)
    return m.group(1).decode() if m else None


def authorization(challenge, method, url):
    if challenge.lower().startswith("digest"):
        realm = re.search(r'realm="([^"]*)"', challenge).group(1)
        nonce = re.search(r'nonce="([^"]*)"', challenge).group(1)
        md5 = lambda s: hashlib.md5(s.encode()).hexdigest()
        ha = md5(md5("%s:%s:%s" % (USER, realm, PASSWORD)) + ":" + nonce + ":" + md5(method + ":" + url))
        return 'Digest username="%s", realm="%s", nonce="%s", uri="%s", response="%s"' % (
            USER, realm, nonce, url, ha)
    import base64
    return "Basic " + base64.b64encode(("%s:%s" % (USER, PASSWORD)).encode()).decode()


def converse(port, path):
    url = "rtsp://127.0.0.1:%d%s" % (port, path)
    sock = socket.create_connection(("127.0.0.1", port), timeout=10)
    received, packets, buf = b"", [], b""
    cseq = [0]
    auth = [None]
    session = [None]

    def request(method, target, extra=""):
        cseq[0] += 1
        lines = "%s %s RTSP/1.0\r\nCSeq: %d\r\n" % (method, target, cseq[0])
        if auth[0]:
            lines += "Authorization: %s\r\n" % authorization(auth[0], method, target)
        if session[0]:
            lines += "Session: %s\r\n" % session[0]
        sock.sendall((lines + extra + "\r\n").encode())

    def exchange(method, target, extra=""):
        nonlocal received, buf
        request(method, target, extra)
        r, p, buf = read_response(sock, buf)
        received += r
        packets.extend(p)
        if r.startswith(b"RTSP/1.0 401") and auth[0] is None:
            auth[0] = header(r, "WWW-Authenticate")
            return exchange(method, target, extra)
        return r

    exchange("OPTIONS", url)
    describe = exchange("DESCRIBE", url, "Accept: application/sdp\r\n")
    sdp = describe[describe.find(b"\r\n\r\n") + 4:]
    base = header(describe, "Content-Base") or url
    controls = [c.decode() for c in re.findall(rb"^a=control:(.*?)\r$", sdp.split(b"m=", 1)[1], re.M)]
    for i, control in enumerate(controls):
        target = control if control.startswith("rtsp://") else base.rstrip("/") + "/" + control
        r = exchange("SETUP", target, "Transport: RTP/AVP/TCP;unicast;interleaved=%d-%d\r\n" % (2 * i, 2 * i + 1))
        session[0] = (header(r, "Session") or "").split(";")[0]
    exchange("PLAY", url, "Range: npt=0.000-\r\n")
    deadline = time.time() + 1.0
    sock.settimeout(0.2)
    while time.time() < deadline:
        try:
            data = sock.recv(65536)
        except socket.timeout:
            continue
        if not data:
            break
        buf += data
    # The packets of the play time, as far as they came whole; the first few
    # KB of them stay in the conversation before the TEARDOWN response.
    while buf[:1] == b"$" and len(buf) >= 4:
        size = struct.unpack(">H", buf[2:4])[0]
        if len(buf) < 4 + size:
            break
        packets.append((buf[1], buf[4:4 + size]))
        if len(received) < 6000:
            received += buf[:4 + size]
        buf = buf[4 + size:]
    sock.settimeout(10)
    buf = b""
    exchange("TEARDOWN", url)
    sock.close()
    return received, sdp, packets, controls


def records(items):
    return b"".join(struct.pack(">H", len(d)) + d for d in items)


def main(out):
    loop = gst_rtsp_camera.run_main_loop()
    for name, auth in (("digest", GstRtsp.RTSPAuthMethod.DIGEST), ("basic", GstRtsp.RTSPAuthMethod.BASIC)):
        port, server = gst_rtsp_camera.serve({p: l for p, (l, k) in STREAMS.items()}, (auth, USER, PASSWORD))
        for path, (launch, kinds) in STREAMS.items():
            if name == "basic" and path != "/jpeg":
                continue
            received, sdp, packets, controls = converse(port, path)
            tag = path.strip("/") + "-" + name
            os.makedirs(os.path.join(out, "live555_rtsp_fuzz"), exist_ok=True)
            os.makedirs(os.path.join(out, "live555_sdp_fuzz"), exist_ok=True)
            os.makedirs(os.path.join(out, "live555_rtp_fuzz"), exist_ok=True)
            # Up to 16 KB: the responses and the first packets of the play.
            open(os.path.join(out, "live555_rtsp_fuzz", tag), "wb").write(received[:16384])
            if name == "digest":
                open(os.path.join(out, "live555_sdp_fuzz", path.strip("/")), "wb").write(sdp)
                for i, kind in enumerate(kinds):
                    rtp = [d for ch, d in packets if ch == 2 * i][:40]
                    rtcp = [b"\x80" + d for ch, d in packets if ch == 2 * i + 1][:2]
                    head = bytes([kind, 13, 3, 3])
                    seed = head + records(rtp[:20] + rtcp + rtp[20:])
                    open(os.path.join(out, "live555_rtp_fuzz", "%s-%d" % (path.strip("/"), i)), "wb").write(seed[:16384])
        server = None
    loop.quit()


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus"))
