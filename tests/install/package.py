"""Where make_package.py leaves the package and its unpacked files."""

import glob
import os
import subprocess


def deb_file(work):
    return glob.glob(os.path.join(work, "deb", "*.deb"))[0]


def root(work):
    return os.path.join(work, "root")


def field(deb, name):
    return subprocess.run(["dpkg-deb", "--field", deb, name], check=True, capture_output=True,
                          text=True, timeout=60).stdout.rstrip("\n")
