#!/usr/bin/python3
"""Receives streams sent by GStreamer payloaders on loopback with the media
layer (under wine) and checks with ffmpeg that every frame sent decodes.

usage: gstreamer_peer_test.py <wine-runner> <rtp_receive_tool.exe>
"""
import os
import subprocess
import sys
import tempfile
import time

from vltx_testsupport.ffmpeg import framemd5
from vltx_testsupport.loopback_ports import free_even_port
from vltx_testsupport.wine_program import Program

KEY = "e1f97a0d3e018be0d64fa32c06de41390ec675ad498afeebb6960b3aabe6"
WRONG_KEY = "e1f97a0d3e018be0d64fa32c06de41390ec675ad498afeebb6960b3aabe7"

VIDEO = "videotestsrc num-buffers={n} is-live=true ! video/x-raw,width=320,height=240,framerate=25/1,format=I420"
AUDIO = ("audiotestsrc num-buffers={n} samplesperbuffer=160 is-live=true wave=ticks ! "
         "audio/x-raw,rate=8000,channels=1")
SRTP = ("srtpenc key={key} rtp-cipher=aes-128-icm rtp-auth=hmac-sha1-80 "
        "rtcp-cipher=null rtcp-auth=null")

# name, frames sent, sender pipeline, stream description, ffmpeg input format,
# receiver key, whether frames must arrive
CASES = [
    ("h264", 50, VIDEO + " ! x264enc tune=zerolatency key-int-max=10 ! rtph264pay pt=96 config-interval=1",
     "m=video {port} RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n", ["-f", "h264"], None, True),
    ("jpeg", 30, VIDEO + " ! jpegenc ! rtpjpegpay",
     "m=video {port} RTP/AVP 26\r\n", ["-f", "mjpeg"], None, True),
    ("mpeg4", 30, VIDEO + " ! avenc_mpeg4 ! rtpmp4vpay pt=96 config-interval=1",
     "m=video {port} RTP/AVP 96\r\na=rtpmap:96 MP4V-ES/90000\r\n", ["-f", "m4v"], None, True),
    ("pcma", 50, AUDIO + " ! alawenc ! rtppcmapay",
     "m=audio {port} RTP/AVP 8\r\n", ["-f", "alaw", "-ar", "8000", "-ac", "1"], None, True),
    ("pcmu", 50, AUDIO + " ! mulawenc ! rtppcmupay",
     "m=audio {port} RTP/AVP 0\r\n", ["-f", "mulaw", "-ar", "8000", "-ac", "1"], None, True),
    ("aac", 50, "audiotestsrc num-buffers={n} samplesperbuffer=1024 is-live=true wave=ticks ! "
     "audio/x-raw,rate=16000,channels=1 ! avenc_aac ! rtpmp4gpay pt=96",
     "m=audio {port} RTP/AVP 96\r\na=rtpmap:96 MPEG4-GENERIC/16000/1\r\n"
     "a=fmtp:96 streamtype=5;profile-level-id=15;mode=AAC-hbr;config=1408;"
     "SizeLength=13;IndexLength=3;IndexDeltaLength=3\r\n", ["-f", "aac"], None, True),
    ("amr", 50, AUDIO + " ! amrnbenc ! rtpamrpay pt=97",
     "m=audio {port} RTP/AVP 97\r\na=rtpmap:97 AMR/8000\r\na=fmtp:97 octet-align=1\r\n",
     ["-f", "amr"], None, True),
    ("h264-srtp", 50, VIDEO + " ! x264enc tune=zerolatency key-int-max=10 ! rtph264pay pt=96 "
     "config-interval=1 ! " + SRTP.format(key=KEY),
     "m=video {port} RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n", ["-f", "h264"], KEY, True),
    ("h264-srtp-wrong-key", 25, VIDEO + " ! x264enc tune=zerolatency ! rtph264pay pt=96 ! "
     + SRTP.format(key=KEY),
     "m=video {port} RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n", ["-f", "h264"], WRONG_KEY, False),
]


def decoded_frames(path, fmt):
    """Frames (video) or samples (audio) ffmpeg decodes from the file."""
    lines, errors, rc = framemd5(path, fmt)
    return (lines if rc == 0 else None), errors


def run_case(wine, tool, tmp, case):
    name, count, pipeline, media, fmt, key, must_arrive = case
    port = free_even_port()
    sdp = os.path.join(tmp, name + ".sdp")
    out = os.path.join(tmp, name + ".out")
    with open(sdp, "w", newline="") as f:
        f.write("v=0\r\ns=peer\r\nc=IN IP4 127.0.0.1\r\n" + media.format(port=port))
    args = [wine, tool, sdp, out, "100"] + ([key] if key else [])
    # A large receive buffer: what is checked is what the layer makes of the
    # datagrams, not what a receiver held off a busy machine's CPU loses.
    env = dict(os.environ, VLTX_RTP_RECEIVE_BUFFER=str(4 << 20))
    receiver = Program(args, env)
    try:
        deadline = time.time() + 90
        while not os.path.exists(out + ".ready"):
            if receiver.poll() is not None or time.time() > deadline:
                receiver.kill()
                return "receiver did not start: " + receiver.output()[1][-500:]
            time.sleep(0.1)
        sender = subprocess.run(["gst-launch-1.0", "-q"] + pipeline.format(n=count).split() +
                                ["!", "udpsink", "host=127.0.0.1", "port=%d" % port, "sync=false"],
                                capture_output=True, text=True, timeout=120)
        if sender.returncode != 0:
            receiver.kill()
            return "sender failed: " + sender.stderr[-500:]
        open(out + ".done", "w").close()
        try:
            code = receiver.wait(120)
        except subprocess.TimeoutExpired:
            receiver.kill()
            return "receiver did not end within 120 s: " + "".join(receiver.output())[-500:]
        stdout, stderr = receiver.output()
    finally:
        receiver.close()
    if code != 0:
        return "receiver failed: " + stderr[-500:]
    size = os.path.getsize(out)
    if not must_arrive:
        return None if "frames=0 " in stdout and size == 0 else "frames arrived: " + stdout
    frames, err = decoded_frames(out, fmt)
    if frames is None:
        return "ffmpeg could not decode: " + err[-500:]
    if err.strip():
        return "ffmpeg reported errors: " + err[-500:]
    if fmt[1] in ("alaw", "mulaw"):
        # Audio frames are re-cut by ffmpeg: compare samples (1 byte each).
        return None if size == count * 160 else "got %d bytes of %d" % (size, count * 160)
    if fmt[1] == "aac":
        # The encoder may add a frame or two when it drains at the end.
        ok = count <= len(frames) <= count + 2
        return None if ok else "decoded %d of about %d frames" % (len(frames), count)
    if fmt[1] == "amr":
        return None if len(frames) == count else "decoded %d of %d frames" % (len(frames), count)
    return None if len(frames) == count else "decoded %d of %d frames (%s)" % (len(frames), count, stdout.strip())


def main():
    wine, tool = sys.argv[1], sys.argv[2]
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        for case in CASES:
            problem = run_case(wine, tool, tmp, case)
            print("%-22s %s" % (case[0], "ok" if problem is None else "FAILED: " + problem), flush=True)
            if problem is not None:
                failures.append(case[0])
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
