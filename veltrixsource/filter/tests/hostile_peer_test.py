#!/usr/bin/python3
"""The filter in a graph against a hostile RTSP server: play_stream (under wine)
plays H.264 + G.711 from a server that answers one request of each case badly,
over UDP and over interleaved TCP. Each session must fail with its error event
(or, where the server keeps streaming junk, play on), Stop and the graph's
release must return within a few seconds, and the process must exit.

usage: hostile_peer_test.py <wine-runner> <play_stream.exe>
"""
import concurrent.futures
import subprocess
import sys

from vltx_testsupport import hostile_rtsp_peer as peer
from vltx_testsupport import play_stream
from vltx_testsupport.hostile_rtsp_peer import ok

HUGE = b"RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nX-Pad: " + b"p" * 30000 + b"\r\n\r\n"
STATUS_NUL = b"R\0\r\n\r\n"
HEADER_NUL = b"RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nContent-Base\0: rtsp://x/\r\n\r\n"
# A stray answer (another request's CSeq) before the real one: the client takes
# the stray for OPTIONS and the real one, without a body, for DESCRIBE.
STRAY = ok("9999", "Public: PLAY\r\n") + ok("{cseq}", "Public: PLAY\r\n")


def describe_with(headers, body=b""):
    return b"RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\n" + headers + b"\r\n" + body


# name, the hostile answers by method, the session's exit code (None: the session
# plays on until Stop).
CASES = [
    ("closed connection", {"OPTIONS": peer.closed}, 4),
    ("silence", {"OPTIONS": peer.silent}, 4),
    ("NUL in the status line", {"OPTIONS": peer.raw(STATUS_NUL)}, 4),
    ("NUL in a header", {"DESCRIBE": peer.raw(HEADER_NUL)}, 5),
    ("HTTP status", {"OPTIONS": peer.raw(b"HTTP/1.1 404 Not Found\r\n\r\n")}, 4),
    ("huge header", {"OPTIONS": peer.raw(HUGE)}, 4),
    ("wrong CSeq", {"OPTIONS": peer.raw(STRAY)}, 7),
    ("bad Content-Length", {"DESCRIBE": peer.raw(describe_with(b"Content-Length: many\r\n"))}, 5),
    ("Content-Length past the buffer",
     {"DESCRIBE": peer.raw(describe_with(b"Content-Length: 4294967295\r\n", b"v=0\r\n"))}, 5),
    ("endless body", {"DESCRIBE": peer.trickled(describe_with(b"Content-Length: 19000\r\n"), b"a=x\r\n")}, 5),
    ("bad SDP", {"DESCRIBE": peer.raw(describe_with(b"Content-Length: 22\r\n", b"this is no description"))}, 6),
    ("no Session header", {"SETUP": peer.raw(b"RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\n\r\n")}, 11),
    ("PLAY refused", {"PLAY": peer.raw(b"RTSP/1.0 454 Session Not Found\r\nCSeq: {cseq}\r\n\r\n")}, 10),
    ("endless interleaved data, TEARDOWN unanswered", {"PLAY": peer.endless_interleaved}, None),
]

# Seconds a session of a playing case runs before Stop.
PLAY_SECONDS = 3
# Limits well above the client's: 3 s per read, 10 s per response, the session's
# one retry of OPTIONS after 1 s, TEARDOWN 3 s in all.
SESSION_LIMIT = 40
STOP_LIMIT_MS = 8000
RELEASE_LIMIT_MS = 5000


def run_case(wine, tool, name, hostile, code, tcp):
    server = peer.HostilePeer(hostile)
    try:
        seconds = PLAY_SECONDS if code is None else SESSION_LIMIT
        try:
            run = play_stream.play(wine, tool, server.port, "/live", (3, 2), seconds, None,
                                   ["count", "until-error"] + (["tcp"] if tcp else []), timeout=seconds + 60)
        except subprocess.TimeoutExpired as e:
            return ["did not exit (stdout so far: %r)" % (e.stdout,)]
    finally:
        server.close()
    problems = []
    values = {key: run.value(key) for key in ("run", "stop-ms", "release-ms") if run.value(key) is not None}
    if run.rc != 0:
        problems.append("exit status %d" % run.rc)
    errors = run.params(0x06)   # EC_STREAM_ERROR_STOPPED
    if code is None:
        if errors:
            problems.append("the session ended (%s) while the server streamed" % errors)
    elif errors[:1] != [code]:
        problems.append("error events %s, expected %d" % (errors, code))
    if "stop-ms" not in values or int(values["stop-ms"]) > STOP_LIMIT_MS:
        problems.append("Stop took %s ms" % values.get("stop-ms"))
    if "release-ms" not in values or int(values["release-ms"]) > RELEASE_LIMIT_MS:
        problems.append("the graph's release took %s ms" % values.get("release-ms"))
    if problems:
        problems.append("output:\n" + run.log)
    return problems


def main():
    wine, tool = sys.argv[1], sys.argv[2]
    runs = [(name, hostile, code, tcp) for (name, hostile, code) in CASES for tcp in (False, True)]
    failures = 0
    # A few at a time: each mostly waits on the client's time limits.
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        futures = [(r, pool.submit(run_case, wine, tool, *r)) for r in runs]
        for (name, _, _, tcp), future in futures:
            problems = future.result()
            label = "%s over %s" % (name, "TCP" if tcp else "UDP")
            print(("ok   " if not problems else "FAIL ") + label)
            for p in problems:
                print("     " + p)
            failures += bool(problems)
    if failures:
        print("%d case(s) failed" % failures)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
