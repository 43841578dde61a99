#!/usr/bin/python3
"""Runs the property page tests on a private X server: starts Xvfb, makes a wine
prefix of its own (the X11 driver; the build's prefix has the null driver), registers
the filter there, runs the page host and takes a picture of each page the host
announces ("SHOT <name> <x> <y> <w> <h>") into <outdir>/<name>.png. Xvfb, the
prefix's wineserver and the prefix go at the end.

With --user-display the host runs on $DISPLAY when that display answers, else on
a private Xvfb as without it.

usage: page_driver.py [--user-display] <filter.dll> <outdir> <host.exe> [host args...]
"""
import os
import shutil
import subprocess
import sys
import tempfile

WINE = "/usr/lib/wine/wine64" if os.access("/usr/lib/wine/wine64", os.X_OK) else shutil.which("wine64")
WINESERVER = "/usr/lib/wine/wineserver" if os.access("/usr/lib/wine/wineserver", os.X_OK) else "wineserver"
LIMIT = 300  # seconds for any one step: far above what a loaded machine needs


def start_x():
    read, write = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-nolisten", "tcp", "-screen", "0", "1280x1024x24"],
                              pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    with os.fdopen(read, "rb") as r:
        while not number.endswith(b"\n"):
            chunk = r.read(1)
            if not chunk:
                break
            number += chunk
    if not number.strip():
        server.kill()
        server.wait()
        raise RuntimeError("Xvfb did not start")
    return server, ":" + number.decode().strip()


def display_answers(display):
    if not display:
        return False
    try:
        return subprocess.run(["xdpyinfo", "-display", display], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=30).returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        return False


def check_picture(path):
    colours = subprocess.run(["identify", "-format", "%k", path], capture_output=True, text=True, timeout=LIMIT)
    if colours.returncode != 0 or int(colours.stdout.strip() or "0") < 2:
        raise RuntimeError("%s is one flat colour or unreadable (%s)" % (path, colours.stdout.strip()))


def run(dll, outdir, host, user_display=False):
    """Runs `host` (a Windows program and its arguments) with the filter registered
    in a private prefix, photographing each page it announces; answers its status."""
    os.makedirs(outdir, exist_ok=True)
    server = None
    display = os.environ.get("DISPLAY", "") if user_display else ""
    if not display_answers(display):
        server, display = start_x()
    build = os.environ.get("VLTX_BUILD_DIR", os.getcwd())
    prefix = tempfile.mkdtemp(prefix="page-prefix-", dir=build)
    env = dict(os.environ, DISPLAY=display, WINEPREFIX=prefix, WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=", OSKA_PAGE_SHOTS=outdir)
    rc = 1
    try:
        subprocess.run([WINE, "wineboot", "-i"], env=env, timeout=LIMIT, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        subprocess.run([WINE, "regsvr32", "/s", dll], env=env, timeout=LIMIT, check=True)
        proc = subprocess.Popen([WINE] + host, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        for line in proc.stdout:
            if not line.startswith("SHOT "):
                sys.stdout.write(line)
                sys.stdout.flush()
                continue
            # The host waits, its page shown, until the picture is taken.
            name, x, y, w, h = line.split()[1:6]
            png = os.path.join(outdir, name + ".png")
            subprocess.run(["import", "-display", display, "-window", "root", "-crop",
                            "%sx%s+%s+%s" % (w, h, x, y), "+repage", png], timeout=LIMIT, check=True)
            check_picture(png)
            print("picture of the %s page: %s" % (name, png), flush=True)
            proc.stdin.write("go\n")
            proc.stdin.flush()
        rc = proc.wait(timeout=LIMIT)
        subprocess.run([WINE, "regsvr32", "/s", "/u", dll], env=env, timeout=LIMIT)
    finally:
        subprocess.run([WINESERVER, "-k"], env=env, timeout=LIMIT)
        subprocess.run([WINESERVER, "-w"], env=env, timeout=LIMIT)
        if server:
            server.terminate()
            try:
                server.wait(timeout=LIMIT)
            except subprocess.TimeoutExpired:
                server.kill()
                server.wait()
        shutil.rmtree(prefix, ignore_errors=True)
    return rc


def main():
    args = sys.argv[1:]
    user_display = bool(args) and args[0] == "--user-display"
    if user_display:
        args = args[1:]
    if len(args) < 3:
        sys.stderr.write(__doc__)
        return 2
    return run(args[0], args[1], args[2:], user_display)


if __name__ == "__main__":
    sys.exit(main())
