"""Checks the benchmark's own title record against a stand-in viewer that
sets its window title far faster than the viewer does (back to back, and
every 3 ms) while this machine is busy: every title must be recorded, in
order. Prints what it found; exit status 1 when a title went missing.

Usage: check_recorder.py [--display N]"""

import argparse
import ctypes
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))

import harness  # noqa: E402
import viewer_session  # noqa: E402
from title_record import TitleRecorder  # noqa: E402


def write_titles(display_name, count, interval):
    """The stand-in viewer: one window, `count` frame titles, XSync after each
    as the viewer's window service does."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XCreateSimpleWindow.restype = ctypes.c_ulong
    x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                        ctypes.c_uint, ctypes.c_uint, ctypes.c_uint,
                                        ctypes.c_ulong, ctypes.c_ulong]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong,
                                    ctypes.c_int, ctypes.c_int, ctypes.c_char_p, ctypes.c_int]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    dpy = x11.XOpenDisplay(display_name.encode())
    window = x11.XCreateSimpleWindow(dpy, x11.XDefaultRootWindow(dpy), 0, 0, 16, 16, 0, 0, 0)
    net_wm_name = x11.XInternAtom(dpy, b"_NET_WM_NAME", 0)
    utf8 = x11.XInternAtom(dpy, b"UTF8_STRING", 0)
    for n in range(count):
        title = b"[/tmp/stand-in.avi] frame %d/%d " % (n, count)
        x11.XChangeProperty(dpy, window, net_wm_name, utf8, 8, 0, title, len(title))
        x11.XSync(dpy, 0)
        if interval:
            time.sleep(interval)


def check(display_name, recorder, count, interval):
    recorder.clear()
    # Every core kept busy, as the viewer's decoding threads keep them.
    load = [subprocess.Popen([sys.executable, "-c", "import time\nend = time.monotonic() + 60\n"
                              "while time.monotonic() < end: pass"])
            for _ in range(os.cpu_count() or 2)]
    try:
        writer = subprocess.run([sys.executable, __file__, "--write", display_name, str(count),
                                 str(interval)], timeout=120)
        if writer.returncode != 0:
            return "the stand-in viewer failed"
        recorder.sync()
    finally:
        for process in load:
            process.kill()
            process.wait()
    frames = []
    for _stamp, _arrival, _window, title in list(recorder.entries):
        match = viewer_session.FRAME_TITLE.search(title)
        if match and title.startswith(b"[/tmp/stand-in.avi]"):
            frames.append(int(match.group(1)))
    if frames == list(range(count)):
        return None
    return "%d of %d titles recorded, first gap after %s" % (
        len(frames), count, next((a for a, b in zip(frames, frames[1:]) if b != a + 1), "-"))


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "--write":
        write_titles(sys.argv[2], int(sys.argv[3]), float(sys.argv[4]))
        return
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--display", type=int, help="X display number (default: a free one)")
    args = parser.parse_args()
    xserver = harness.XServer(number=args.display)
    recorder = None
    failed = False
    try:
        recorder = TitleRecorder(xserver.name)
        recorder.start()
        for count, interval in ((5000, 0.0), (1000, 0.003)):
            problem = check(xserver.name, recorder, count, interval)
            failed = failed or problem is not None
            print("%d titles %s: %s" % (count, "back to back" if not interval else
                                        "every %.0f ms" % (interval * 1000),
                                        problem or "all recorded, in order"))
    finally:
        if recorder is not None:
            recorder.stop()
        xserver.stop()
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
