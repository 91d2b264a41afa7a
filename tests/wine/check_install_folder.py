"""The Windows build's install folder, as `cmake --install` lays it out:
the .exe and the text of its controls side by side, nothing else, the text
plain ASCII with CRLF line ends. Skips (77) without a Windows build.

    check_install_folder.py CMAKE WINDOWS_BUILD_DIR PROJECT_VERSION"""

import os
import re
import subprocess
import sys
import tempfile

SKIP = 77
# What the controls text must tell.
TEXTS = [b"s for frame stepping", b"Yes (Enter)", b"No (Alt+N)", b"Cancel (Esc)", b"Ctrl+C",
         b'"v open err"', b'"quit? push any key"', b"chcp 932"]


def main():
    cmake, build_dir, version = sys.argv[1:4]
    exe = os.path.join(build_dir, "frameviewer.exe")
    if not os.path.exists(os.path.join(build_dir, "cmake_install.cmake")) or not os.path.exists(exe):
        print("no Windows build in %s: skipped" % build_dir)
        return SKIP
    faults = []
    with tempfile.TemporaryDirectory(prefix="windows-install-") as prefix:
        subprocess.run([cmake, "--install", build_dir, "--prefix", prefix], check=True,
                       timeout=120)
        names = sorted(os.listdir(prefix))
        if names != ["controls.txt", "frameviewer.exe"]:
            faults.append("the folder holds %r" % names)
        else:
            with open(exe, "rb") as built, open(os.path.join(prefix, "frameviewer.exe"), "rb") as put:
                if built.read() != put.read():
                    faults.append("the installed .exe is not the built one")
            with open(os.path.join(prefix, "controls.txt"), "rb") as text_file:
                text = text_file.read()
            if re.search(rb"[^\r\n -~]", text):
                faults.append("the controls text is not plain ASCII")
            if re.search(rb"(?<!\r)\n|\r(?!\n)", text) or not text.endswith(b"\r\n"):
                faults.append("the controls text has line ends other than CRLF")
            if not text.startswith(b"frameviewer %s " % version.encode()):
                faults.append("the controls text does not name version %s" % version)
            faults += ["the controls text does not say %r" % wanted for wanted in TEXTS
                       if wanted not in b" ".join(text.split())]
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
