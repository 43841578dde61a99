"""What the Python tests, benchmarks and demonstrations share. Test programs
import from here only, never from each other; the package's folder
(testsupport/python) reaches them through PYTHONPATH, which CMake's
vltx_py_test() and vltx_py_bench() and the scripts set.

checks         Checks: each check printed as "ok" or "FAIL", the run's status
files          reading files that may not be there yet, waiting for a condition
loopback_ports free ports on 127.0.0.1, whether one listens, UDP drops
wine_prefix    a wine prefix of a run's own, the environment wine runs with
play_stream    running play_stream (the filter in a graph) and its parsed output
talk_back      running talk_back (the filter's talk-back) and its parsed output
frame_counts   a pin's frames against what the server sent, from their times
certificates   self-signed certificates for the TLS peers
ffmpeg         frame counts of what ffmpeg decodes, and ffmpeg as a stream reader
gst_rtsp_camera GStreamer's RTSP server standing in for the camera
hostile_rtsp_peer an RTSP server that answers one request badly
talkback_camera a test camera for talk-back, and the microphone's audio server
camera_side    the isolated camera side (e2e/camera.sh) of the end-to-end runs
talkback_side  the camera side's talk-back receiver (e2e/talkback_camera.sh)
bench          the benchmarks' readers and CPU counts
peers          real servers (FTP, SMTP, HTTP, SMB) for the delivery tests, run as a program
"""
