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


def run_limited(args, limit, env=None):
    """Runs a wine program for at most `limit` s: its output, exit code (-1
    when killed at the limit) and a log for failed checks to print."""
    program = Program(args, env)
    try:
        try:
            code = program.wait(limit)
        except subprocess.TimeoutExpired:
            # Killed at the limit: what it printed (each step is flushed) shows
            # where it stopped, and the checks fail on it instead of the test.
            program.kill()
            stdout, stderr = program.output()
            return stdout, -1, stdout + stderr + "%s did not end within %d s\n" % (program.name, limit)
        stdout, stderr = program.output()
    finally:
        program.close()
    # The exit code goes into the log a failed check prints: a run that ended
    # before its first line says nothing else.
    ended = "" if code == 0 else "%s exited with %d\n" % (program.name, code)
    return stdout, code, stdout + stderr + ended
