#!/usr/bin/python3
"""The camera's metadata stream in a filter graph: a scripted RTSP server offers
H.264 and a "tq.metadata" stream (any letter case), and after PLAY sends
metadata RTP packets interleaved on the connection. Each whole metadata frame
with a motion record raises the motion event with the record's value: a frame
in one packet, a frame in three packets, a 3-byte payload that is dropped and
a frame whose first packet was lost, which never raises its value.

usage: metadata_stream_test.py <wine> <play_stream.exe>"""
import struct
import sys
import time

from vltx_testsupport import hostile_rtsp_peer as peer
from vltx_testsupport import play_stream
from vltx_testsupport.checks import Checks

EC_MOTION = 0x8065
SDP = ("v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=camera\r\nt=0 0\r\n"
       "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:track1\r\n"
       "m=application 0 RTP/AVP 107\r\na=rtpmap:107 tq.metadata/90000\r\na=control:track3\r\n")


def rtp(seq, payload, marker, ts):
    return struct.pack("!BBHII", 0x80, (0x80 if marker else 0) | 107, seq, ts, 0x5151) + payload


def header(offset):
    return bytes([0, (offset >> 16) & 0xFF, (offset >> 8) & 0xFF, offset & 0xFF])


def motion(value):
    return struct.pack("!HHI", 0x1234, 4, value)


def packets():
    """(delay before, packet): values 1 and 2 arrive; 3 lost its first packet; 4 arrives."""
    two = motion(2) + b"\x00" * 40
    three = motion(3) + b"\x00" * 40
    return [
        (0.0, rtp(1, header(0) + motion(1), True, 1000)),
        (0.05, rtp(2, header(0) + two[:5], False, 2000)),
        (0.05, rtp(3, header(5) + two[5:20], False, 2000)),
        (0.05, rtp(4, header(20) + two[20:], True, 2000)),
        (0.05, rtp(5, b"\x00\x00\x00", True, 2500)),          # payload under 4 bytes
        (0.05, rtp(7, header(10) + three[10:], True, 3000)),  # its first packet (6) was lost
        (0.6, rtp(8, header(0) + motion(4), True, 4000)),     # after the reordering wait
    ]


class MetadataPeer(peer.HostilePeer):
    def __init__(self):
        super().__init__({})
        self.channel = None

    def _answer(self, conn, request):
        method, headers, cseq = peer.parse(request)
        if method == "DESCRIBE":
            conn.sendall(peer.ok(cseq, "Content-Type: application/sdp\r\n", SDP))
            return True
        if method == "SETUP" and "track3" in request.split("\r\n")[0]:
            transport = headers.get("transport", "")
            self.channel = int(transport.split("interleaved=")[1].split("-")[0])
        if method == "PLAY":
            conn.sendall(peer.ok(cseq, "Session: 4711\r\n"))
            time.sleep(0.5)
            for delay, packet in packets():
                time.sleep(delay)
                conn.sendall(bytes([0x24, self.channel]) + struct.pack("!H", len(packet)) + packet)
            return True
        return super()._answer(conn, request)


def main():
    wine, tool = sys.argv[1], sys.argv[2]
    server = MetadataPeer()
    try:
        run = play_stream.play(wine, tool, server.port, "/camera", (3, 0), 6, None, ["tcp"], timeout=180)
    finally:
        server.close()
    values = run.params(EC_MOTION)
    check = Checks()
    check("motion events %s, expected [1, 2, 4]" % values, values == [1, 2, 4], run.log)
    return check.result()


if __name__ == "__main__":
    sys.exit(main())
