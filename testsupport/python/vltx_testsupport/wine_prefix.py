"""Wine for the tests: the environment a Windows program runs with, and a wine
prefix of a run's own.

A prefix of its own keeps a run's registry (the filter's settings live there)
and its wineserver apart from every other run's: the files are hard links to
the build's prefix, except the registry files, which a wineserver rewrites, so
they are copies.

As a program (scripts/run.sh):
    python3 -m vltx_testsupport.wine_prefix SHARED PARENT
makes a prefix of its own from SHARED in the folder PARENT and prints its path.
"""
import os
import shutil
import subprocess
import sys
import tempfile

WINESERVER = "/usr/lib/wine/wineserver" if os.access("/usr/lib/wine/wineserver", os.X_OK) else "wineserver"


def wine_env(base=None):
    """The environment without proxy settings: WinInet would use a configured
    proxy, and the tests only talk to loopback."""
    return {k: v for k, v in (base or os.environ).items()
            if k.lower() not in ("http_proxy", "https_proxy", "all_proxy")}


def build_prefix():
    """The build's prefix: $WINEPREFIX, else <build>/wineprefix."""
    return os.environ.get("WINEPREFIX") or os.path.join(os.environ.get("VLTX_BUILD_DIR", os.getcwd()), "wineprefix")


def comm(pid):
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return ""


def prefix_pids(prefix):
    """Every process running in the given wine prefix."""
    pids = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/environ" % name, "rb") as f:
                env = f.read().split(b"\0")
        except OSError:
            continue
        if b"WINEPREFIX=" + prefix.encode() in env:
            pids.append(int(name))
    return pids


def private_prefix(shared=None, parent=None):
    """A new prefix made from `shared` (the build's by default) in the folder
    `parent` (beside `shared` by default); its path."""
    shared = shared or build_prefix()
    own = tempfile.mkdtemp(prefix="own-prefix-", dir=parent or os.path.dirname(shared))
    subprocess.run(["cp", "-al", shared + "/.", own], check=True, timeout=300)
    for name in os.listdir(shared):
        if name.endswith(".reg"):
            os.remove(os.path.join(own, name))
            shutil.copy2(os.path.join(shared, name), os.path.join(own, name))
    return own


def end_wineserver(env=None):
    """Ends the wineserver of the prefix in env (os.environ by default) and
    waits until it is gone."""
    env = env or os.environ
    subprocess.run([WINESERVER, "-k"], timeout=120, env=env)
    subprocess.run([WINESERVER, "-w"], timeout=120, env=env)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: wine_prefix.py SHARED PARENT")
    print(private_prefix(sys.argv[1], sys.argv[2]))
