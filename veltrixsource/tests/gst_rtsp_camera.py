"""GStreamer's RTSP server on 127.0.0.1, standing in for the camera's stream
server in the filter's tests."""
import socket
import threading

import gi
gi.require_version("Gst", "1.0")
gi.require_version("GstRtsp", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtsp, GstRtspServer  # noqa: E402


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def serve(mounts, auth=None):
    """Serves each path's launch line (a new pipeline per client). auth is None
    or (method, user, password) with a GstRtsp.RTSPAuthMethod. Returns (port, server)."""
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
    server.attach(None)
    return port, server


def run_main_loop():
    """Runs GLib's main loop, which serves the RTSP servers, on a daemon thread."""
    loop = GLib.MainLoop()
    threading.Thread(target=loop.run, daemon=True).start()
    return loop
