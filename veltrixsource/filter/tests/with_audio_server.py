#!/usr/bin/python3
"""Runs a command with a private PulseAudio server (a null sink and a null source on
its own socket) and PULSE_SERVER pointing at it; the server goes when the command ends.

usage: with_audio_server.py <command> [args...]
"""
import os
import subprocess
import sys
import tempfile
import time


def main():
    with tempfile.TemporaryDirectory(prefix="oska-pulse-") as run:
        sock = os.path.join(run, "native")
        env = dict(os.environ, XDG_RUNTIME_DIR=run, HOME=run)
        server = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "-F", "/dev/null",
             "--load=module-native-protocol-unix socket=%s auth-anonymous=1" % sock,
             "--load=module-null-sink sink_name=speaker", "--load=module-null-source source_name=microphone"],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            # Ready once its socket answers.
            deadline = time.monotonic() + 30
            while True:
                probe = subprocess.run(["pactl", "-s", "unix:" + sock, "info"], env=env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                if probe.returncode == 0:
                    break
                if server.poll() is not None or time.monotonic() > deadline:
                    print("the audio server did not start")
                    return 1
                time.sleep(0.1)
            return subprocess.run(sys.argv[1:], env=dict(os.environ, PULSE_SERVER="unix:" + sock)).returncode
        finally:
            server.terminate()
            try:
                server.wait(timeout=30)
            except subprocess.TimeoutExpired:
                server.kill()
                server.wait()


if __name__ == "__main__":
    sys.exit(main())
