"""What the end-to-end runs share: the checks they print, the stored RTSP
login, a free loopback port, reading a file that may not be there yet, and
stopping the camera side."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "veltrixsource", "tests"))
from loopback_ports import free_port  # noqa: E402,F401


class Checks:
    """Prints each check as "ok   name" or "FAIL name" (with its detail on
    failure) and keeps the failed ones."""

    def __init__(self):
        self.failures = []

    def __call__(self, name, condition, detail=""):
        print(("ok   " if condition else "FAIL ") + name)
        if not condition:
            self.failures.append(name)
            if detail:
                print(detail)
        return condition

    def result(self):
        """The run's exit status, after a summary line when any failed."""
        if self.failures:
            print("%d check(s) failed" % len(self.failures))
            return 1
        return 0


def read(path):
    """The file's bytes, or b"" when it cannot be read."""
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return b""


def stop_camera(camera, work):
    """Asks the camera side to stop and waits for it; its report (camera.log)."""
    open(os.path.join(work, "stop"), "w").close()
    try:
        camera.wait(timeout=60)
    except subprocess.TimeoutExpired:
        camera.kill()
        camera.wait()
    return read(os.path.join(work, "camera.log")).decode(errors="replace")


def login_keys(port, user, password):
    """The store's keys of the RTSP server's port with login on, and one account."""
    return ["RTSPSetting.port=%d" % port, "RTSPSetting.authentication=1", "RTSPSetting.keepalive=60",
            "UserSetSetting.userList.size=1", "UserSetSetting.userList.users0.index=0",
            "UserSetSetting.userList.users0.username=" + user,
            "UserSetSetting.userList.users0.password=" + password,
            "UserSetSetting.userList.users0.privilege=2"]
