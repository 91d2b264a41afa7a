"""Key presses on the X display through XTEST, from this process: the moment
a key is sent is known to the microsecond, with no helper program starting
in between."""

import ctypes
import ctypes.util
import os
import subprocess
import time

import xlib

_x11 = xlib._x11
_xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
_xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
_x11.XStringToKeysym.restype = ctypes.c_ulong
_x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
_x11.XKeysymToKeycode.restype = ctypes.c_ubyte
_x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
_x11.XFlush.argtypes = [ctypes.c_void_p]

_MODIFIERS = {"alt": "Alt_L", "ctrl": "Control_L", "shift": "Shift_L"}


def _keycode(dpy, name):
    code = _x11.XKeysymToKeycode(dpy, _x11.XStringToKeysym(name.encode()))
    if code == 0:
        raise RuntimeError("no key for %r on this display" % name)
    return code


def send(display, chord):
    """Presses and releases a chord such as "Return" or "alt+n" at once, as
    one burst; returns the time.monotonic() at which it left for the server.
    GTK acts on Escape when pressed, on a button's Return or mnemonic when
    released: sent together, both are the same moment."""
    dpy = display.dpy
    names = chord.split("+")
    codes = [_keycode(dpy, _MODIFIERS.get(n, n)) for n in names]
    for code in codes:
        _xtst.XTestFakeKeyEvent(dpy, code, 1, 0)
    for code in reversed(codes):
        _xtst.XTestFakeKeyEvent(dpy, code, 0, 0)
    _x11.XFlush(dpy)
    return time.monotonic()


def focus(display_name, window, timeout):
    """Gives the keyboard focus to `window` and waits until the server has it."""
    subprocess.run(["xdotool", "windowfocus", "--sync", str(window)],
                   env=dict(os.environ, DISPLAY=display_name),
                   check=True, timeout=timeout, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
