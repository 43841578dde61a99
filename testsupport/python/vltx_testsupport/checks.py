"""Checks: a test's named conditions, each printed as it is made."""
import sys


class Checks:
    """Prints each check as "ok   name" or "FAIL name" (with its detail on the
    lines after a failure) and keeps the names of the failed ones."""

    def __init__(self):
        self.failures = []

    def __call__(self, name, condition, detail=""):
        print(("ok   " if condition else "FAIL ") + name)
        if not condition:
            self.failures.append(name)
            if detail:
                print(detail)
        sys.stdout.flush()
        return condition

    def result(self):
        """The run's exit status, after a summary line when any failed."""
        if self.failures:
            print("%d check(s) failed" % len(self.failures))
            sys.stdout.flush()
            return 1
        return 0
