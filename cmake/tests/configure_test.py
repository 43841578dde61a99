#!/usr/bin/env python3
"""The configure leaves nothing out by accident: a folder left out through
VLTX_SKIP is named, a target that something needs and that is not built fails
the configure with what else to leave out, and a listed folder without a
CMakeLists.txt fails it.

    configure_test.py CMAKE SOURCE_ROOT
"""
import os
import subprocess
import sys
import tempfile

CMAKE, ROOT = sys.argv[1], os.path.abspath(sys.argv[2])

# (what is left out, configure succeeds, text the configure prints)
CASES = [
    ("soundsrv", True, "soundsrv: left out (VLTX_SKIP)"),
    ("libcamcore/params", False, "libcamcore needs the target camcore_params"),
    ("platform/sim/audio", False, "needs the target audiosim"),
    ("platform/standins/queue_servers", False, "needs the target queue_server"),
]


def configure(source, build, *args):
    r = subprocess.run([CMAKE, "-S", source, "-B", build, "-G", "Ninja", *args],
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=600)
    return r.returncode, " ".join(r.stdout.split())


failures = []
for skip, ok, says in CASES:
    with tempfile.TemporaryDirectory() as build:
        rc, out = configure(ROOT, build, "-DVLTX_SKIP=" + skip)
    if (rc == 0) != ok or says not in out:
        failures.append(f"VLTX_SKIP={skip}: rc {rc}, wanted {'success' if ok else 'failure'} "
                        f"saying {says!r}:\n{out[-2000:]}")

# A listed folder without a CMakeLists.txt.
with tempfile.TemporaryDirectory() as source, tempfile.TemporaryDirectory() as build:
    os.mkdir(os.path.join(source, "present"))
    with open(os.path.join(source, "present", "CMakeLists.txt"), "w") as f:
        f.write("add_library(present STATIC IMPORTED)\n")
    os.mkdir(os.path.join(source, "empty"))
    with open(os.path.join(source, "CMakeLists.txt"), "w") as f:
        f.write("cmake_minimum_required(VERSION 3.20)\nproject(probe LANGUAGES C CXX)\n"
                f"include({ROOT}/cmake/lanes.cmake)\nvltx_subdirs(present empty)\n")
    rc, out = configure(source, build)
    if rc == 0 or "empty: no CMakeLists.txt" not in out:
        failures.append(f"a folder without CMakeLists.txt: rc {rc}:\n{out[-2000:]}")

for f in failures:
    print("FAIL", f)
sys.exit(1 if failures else 0)
