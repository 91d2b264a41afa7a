"""Makes the .deb of this build with cpack and unpacks it into a scratch
root, as `dpkg --install` would lay it out, for the package tests.

    make_package.py CPACK BUILD_DIR WORK_DIR

WORK_DIR/deb holds the package, WORK_DIR/root its unpacked files."""

import glob
import os
import shutil
import subprocess
import sys


def main():
    cpack, build_dir, work = sys.argv[1:4]
    shutil.rmtree(work, ignore_errors=True)
    deb_dir = os.path.join(work, "deb")
    root = os.path.join(work, "root")
    os.makedirs(root)
    # The package's own staging folder, not the build folder's, so that a
    # run leaves nothing behind but WORK_DIR.
    subprocess.run([cpack, "-G", "DEB", "--config", os.path.join(build_dir, "CPackConfig.cmake"),
                    "-B", os.path.join(work, "cpack")], check=True, timeout=300)
    debs = glob.glob(os.path.join(work, "cpack", "*.deb"))
    if len(debs) != 1:
        sys.exit("expected one .deb from cpack, found %r" % debs)
    os.makedirs(deb_dir)
    deb = shutil.move(debs[0], deb_dir)
    shutil.rmtree(os.path.join(work, "cpack"))
    subprocess.run(["dpkg-deb", "--extract", deb, root], check=True, timeout=60)
    print("made and unpacked", deb)


if __name__ == "__main__":
    main()
