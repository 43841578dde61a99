"""Files another process writes: read whether or not they are there yet, and
waits for what they come to hold."""
import os
import time


def read(path):
    """The file's bytes, or b"" when it cannot be read."""
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return b""


def size(path):
    """The file's size, 0 when it is not there."""
    try:
        return os.path.getsize(path)
    except OSError:
        return 0


def wait_for(condition, seconds, every=0.1):
    """Waits until condition() holds, at most `seconds`; its last value."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(every)
    return condition()
