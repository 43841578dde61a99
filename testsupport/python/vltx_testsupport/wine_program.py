"""A wine program whose output goes to files, not pipes.

The first program of a wine session starts the prefix's system processes
(services, device manager, explorer), and they inherit its descriptors and
keep them open for as long as the session lasts. A pipe to that program would
see its end only when the last wine program of the prefix had ended, which in
a lane running many wine tests at once can be minutes after the program
itself. Files have no end to wait for: the program's own exit is waited on,
then its output read.
"""
import os
import subprocess
import tempfile
import time

from vltx_testsupport.wine_prefix import build_prefix, comm, prefix_pids


class Program:
    """Starts `args` (a wine program) with its standard output and error in
    temporary files."""

    def __init__(self, args, env=None, stdin=None):
        self.name = os.path.basename(args[1]) if len(args) > 1 else args[0]
        self._out = tempfile.TemporaryFile()
        self._err = tempfile.TemporaryFile()
        self.proc = subprocess.Popen(args, stdin=stdin, stdout=self._out, stderr=self._err, env=env)

    def poll(self):
        return self.proc.poll()

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()

    def wait(self, timeout):
        """Waits at most `timeout` s for the program to end; its exit code.
        Raises subprocess.TimeoutExpired, the program still running."""
        return self.proc.wait(timeout)

    def output(self):
        """What it has written so far: (stdout, stderr) as text."""
        return self._read(self._out), self._read(self._err)

    @staticmethod
    def _read(f):
        f.seek(0)
        return f.read().decode(errors="replace")

    def close(self):
        self._out.close()
        self._err.close()


def persistent_server(prefix):
    """The pid of the wineserver running for `prefix` when it was started
    persistent (`wineserver -p`, as cmake/wine-session starts it), else None.
    Such a server never leaves on its own; one started by a program
    (Debian's `-p0`) leaves when its last program has ended."""
    for pid in prefix_pids(prefix):
        if not comm(pid).startswith("wineserver"):
            continue
        try:
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                persistence = [a for a in f.read().split(b"\0") if a.startswith(b"-p")]
        except OSError:
            continue
        if persistence and persistence[-1] == b"-p":
            return pid
    return None


def _alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().split(") ")[-1][:1] not in ("Z", "X")
    except OSError:
        return False


def _killed(program, why):
    """Ends a program that runs on: its output and a log that ends with why."""
    program.kill()
    stdout, stderr = program.output()
    return stdout, -1, stdout + stderr + why + "\n"


def _run_once(args, limit, env):
    """(stdout, code, log, orphaned): one run; orphaned when the prefix's
    persistent wineserver went away under the running program."""
    # The persistent server is there before the lane's first program.
    server = persistent_server((env or os.environ).get("WINEPREFIX") or build_prefix())
    program = Program(args, env)
    deadline = time.monotonic() + limit
    try:
        while True:
            try:
                code = program.wait(max(0.0, min(1.0, deadline - time.monotonic())))
                break
            except subprocess.TimeoutExpired:
                pass
            if server is not None and not _alive(server):
                # wine's server crashed (it has been seen to fail an assertion
                # of its socket code): the program's waits are never woken, its
                # timers never fire, and it would hang to its limit.
                return _killed(program, "the prefix's wineserver ended under %s" % program.name) + (True,)
            if time.monotonic() >= deadline:
                # Killed at the limit: what it printed (each step is flushed) shows
                # where it stopped, and the checks fail on it instead of the test.
                return _killed(program, "%s did not end within %d s" % (program.name, limit)) + (False,)
        stdout, stderr = program.output()
    finally:
        program.close()
    # The exit code goes into the log a failed check prints: a run that ended
    # before its first line says nothing else.
    ended = "" if code == 0 else "%s exited with %d\n" % (program.name, code)
    return stdout, code, stdout + stderr + ended, False


def run_limited(args, limit, env=None):
    """Runs a wine program for at most `limit` s: its output, exit code (-1
    when killed at the limit) and a log for failed checks to print. A run whose
    persistent wineserver (cmake/wine-session) went away under it says nothing
    of the program: it runs once more, and the log says so."""
    stdout, code, log, orphaned = _run_once(args, limit, env)
    if orphaned:
        stdout, code, again, orphaned = _run_once(args, limit, env)
        log = log + "run again:\n" + again
    return stdout, code, log
