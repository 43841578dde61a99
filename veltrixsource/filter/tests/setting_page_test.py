#!/usr/bin/python3
"""Runs the Setting page's host under page_driver.py with a password-protected
camera: GStreamer's RTSP server on loopback asks for digest credentials, and the
host finds it in OSKA_TEST_CAMERA ("<port> <path> <user> <password>").

usage: setting_page_test.py <page_driver.py> <filter.dll> <outdir> <host.exe> [host args...]
"""
import os
import subprocess
import sys

from vltx_testsupport import gst_rtsp_camera
from vltx_testsupport.gst_rtsp_camera import GstRtsp

USER, PASSWORD = "viewer", "s3cret-Pass"


def main():
    # A new pipeline per session, each long enough for any run of the host.
    launch = (gst_rtsp_camera.test_video(25 * 600) +
              " ! x264enc tune=zerolatency key-int-max=25 threads=1 ! rtph264pay name=pay0 pt=96")
    port, _server = gst_rtsp_camera.serve({"/live": launch}, auth=(GstRtsp.RTSPAuthMethod.DIGEST, USER, PASSWORD))
    gst_rtsp_camera.run_main_loop()
    env = dict(os.environ, OSKA_TEST_CAMERA="%d /live %s %s" % (port, USER, PASSWORD))
    return subprocess.run([sys.executable] + sys.argv[1:], env=env).returncode


if __name__ == "__main__":
    sys.exit(main())
