"""GStreamer's RTSP server on 127.0.0.1, standing in for the camera's stream
server in the filter's tests, benchmarks and demonstrations."""
import subprocess
import threading

import gi
gi.require_version("Gst", "1.0")
gi.require_version("GstRtsp", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtsp, GstRtspServer  # noqa: E402

from vltx_testsupport.loopback_ports import free_port  # noqa: E402


def encode_clip(path, seconds, video, audio=None, size="320x240", fps=25):
    """Writes an MP4 clip with ffmpeg: a moving test picture encoded with the
    `video` arguments (e.g. ["-c:v", "mpeg4"]) and, when `audio` arguments are
    given, a 16-kHz mono tone. Served by clip_launch, it stands in for encoders
    that GStreamer's RTSP server cannot run live (MPEG-4 part 2) and for large
    streams whose live encoding would load the machine."""
    args = ["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=%s:rate=%d" % (size, fps)]
    if audio:
        args += ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=16000"]
    args += ["-t", str(seconds)] + list(video)
    if audio:
        args += list(audio) + ["-ac", "1", "-ar", "16000"]
    subprocess.run(args + [path], check=True, timeout=300)
    return path


def test_video(frames, width=320, height=240):
    """Live test pictures at 25 frames a second: the raw video of a launch line."""
    return ("videotestsrc num-buffers=%d is-live=true ! "
            "video/x-raw,width=%d,height=%d,framerate=25/1,format=I420" % (frames, width, height))


def test_audio(buffers, samples_per_buffer, rate):
    """Live mono ticks: the raw audio of a launch line."""
    return ("audiotestsrc num-buffers=%d samplesperbuffer=%d is-live=true wave=ticks ! "
            "audio/x-raw,rate=%d,channels=1" % (buffers, samples_per_buffer, rate))


def codec_mounts(seconds, clip=None):
    """The camera's codec sets for `seconds` at 25 frames a second: H.264 with
    G.711 mu-law, JPEG, H.264 with AAC, H.264 with AMR; MPEG-4 part 2 with AAC
    (/mpeg4aac) only from a clip that clip_launch can serve (the server cannot
    run avenc_mpeg4 in a live pipeline)."""
    frames = seconds * 25
    h264 = test_video(frames) + " ! x264enc tune=zerolatency key-int-max=25 threads=1 ! rtph264pay name=pay0 pt=96 "
    served = {
        "/h264pcmu": h264 + test_audio(seconds * 50, 160, 8000) + " ! mulawenc ! rtppcmupay name=pay1",
        "/jpeg": test_video(frames) + " ! jpegenc ! rtpjpegpay name=pay0",
        "/h264aac": h264 + test_audio(seconds * 16, 1024, 16000) + " ! avenc_aac ! rtpmp4gpay name=pay1 pt=97",
        "/amr": h264 + test_audio(seconds * 50, 160, 8000) + " ! amrnbenc ! rtpamrpay name=pay1 pt=97",
    }
    if clip:
        served["/mpeg4aac"] = clip_launch(clip, "mpeg4", "aac")
    return served


# Payloaders for a clip's streams, by the codec ffmpeg wrote.
_CLIP_PAYLOADERS = {
    "mpeg4": "mpeg4videoparse ! rtpmp4vpay pt=96 config-interval=1",
    "h264": "h264parse config-interval=-1 ! rtph264pay pt=96",
    "aac": "aacparse ! rtpmp4gpay pt=97",
}


def clip_launch(path, video, audio=None):
    """The launch line serving an MP4 clip in real time: video as pay0, audio
    (when named) as pay1."""
    line = "filesrc location=%s ! qtdemux name=demux demux.video_0 ! queue ! %s name=pay0" % (
        path, _CLIP_PAYLOADERS[video])
    if audio:
        line += " demux.audio_0 ! queue ! %s name=pay1" % _CLIP_PAYLOADERS[audio]
    return line


class SentLog:
    """What the server sent each client, per mount: for each media (one per
    client, in the order made) and payloader (pay0, pay1), the RTP time stamp
    of every frame it sent (the packets of one frame share it)."""

    def __init__(self):
        self.lock = threading.Lock()
        self.medias = {}   # mount -> [ {payloader name: [time stamps]} ]

    def last(self, mount, payloader):
        with self.lock:
            medias = self.medias.get(mount) or [{}]
            return list(medias[-1].get(payloader, []))

    def watch(self, mount, factory):
        factory.connect("media-configure", self._configure, mount)

    def _configure(self, _factory, media, mount):
        sent = {}
        with self.lock:
            self.medias.setdefault(mount, []).append(sent)
        element = media.get_element()
        for name in ("pay0", "pay1"):
            pay = element.get_by_name(name)
            if pay:
                stamps = sent.setdefault(name, [])
                pay.get_static_pad("src").add_probe(Gst.PadProbeType.BUFFER | Gst.PadProbeType.BUFFER_LIST,
                                                    self._probe, stamps)

    def _probe(self, _pad, info, stamps):
        buffers = []
        if info.type & Gst.PadProbeType.BUFFER_LIST:
            lst = info.get_buffer_list()
            buffers = [lst.get(i) for i in range(lst.length())]
        elif info.get_buffer():
            buffers = [info.get_buffer()]
        for b in buffers:
            data = b.extract_dup(0, 8) if b.get_size() >= 8 else b""
            if len(data) >= 8:
                stamp = int.from_bytes(data[4:8], "big")
                with self.lock:
                    if not stamps or stamps[-1] != stamp:
                        stamps.append(stamp)
        return Gst.PadProbeReturn.OK


def serve(mounts, auth=None, tls_pem=None, sent_log=None):
    """Serves each path's launch line (a new pipeline per client). auth is None
    or (method, user, password) with a GstRtsp.RTSPAuthMethod. With tls_pem (a
    PEM text holding a certificate and its key) the port speaks TLS, so RTSP
    over HTTP runs over HTTPS. With sent_log (a SentLog) what each client was
    sent is kept there. Returns (port, server)."""
    Gst.init(None)
    server = GstRtspServer.RTSPServer()
    server.set_address("127.0.0.1")
    port = free_port()
    server.set_service(str(port))
    points = server.get_mount_points()
    for path, launch in mounts.items():
        factory = GstRtspServer.RTSPMediaFactory()
        factory.set_launch("( " + launch + " )")
        factory.set_shared(False)
        if sent_log:
            sent_log.watch(path, factory)
        if auth:
            factory.add_role_from_structure(Gst.Structure.from_string(
                "user, media.factory.access=(boolean)true, media.factory.construct=(boolean)true")[0])
        points.add_factory(path, factory)
    if auth:
        method, user, password = auth
        rtsp_auth = GstRtspServer.RTSPAuth()
        rtsp_auth.set_supported_methods(method)
        token = GstRtspServer.RTSPToken.new()
        token.set_string("media.factory.role", "user")
        if method == GstRtsp.RTSPAuthMethod.DIGEST:
            rtsp_auth.add_digest(user, password, token)
        else:
            rtsp_auth.add_basic(GstRtspServer.RTSPAuth.make_basic(user, password), token)
        server.set_auth(rtsp_auth)
    if tls_pem:
        from gi.repository import Gio
        tls_auth = GstRtspServer.RTSPAuth()
        tls_auth.set_tls_certificate(Gio.TlsCertificate.new_from_pem(tls_pem, -1))
        token = GstRtspServer.RTSPToken.new()
        token.set_string("media.factory.role", "user")
        tls_auth.set_default_token(token)
        for path in mounts:
            points.match(path)[0].add_role_from_structure(Gst.Structure.from_string(
                "user, media.factory.access=(boolean)true, media.factory.construct=(boolean)true")[0])
        server.set_auth(tls_auth)
    server.attach(None)
    return port, server


def run_main_loop():
    """Runs GLib's main loop, which serves the RTSP servers, on a daemon thread."""
    loop = GLib.MainLoop()
    threading.Thread(target=loop.run, daemon=True).start()
    return loop
