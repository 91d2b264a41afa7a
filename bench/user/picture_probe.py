"""Which frame the image window shows, told from a small region of its
pixels: the clips' top-left corner holds a clock and a frame counter, so the
region differs from one frame to the next. The reference is the bare
decoder's picture of each frame, converted as the viewer converts it."""

import ctypes
import ctypes.util
import select
import time

import xlib

_x11 = xlib._x11
_xdamage = ctypes.CDLL(ctypes.util.find_library("Xdamage") or "libXdamage.so.1")
_xdamage.XDamageQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                           ctypes.POINTER(ctypes.c_int)]
_xdamage.XDamageCreate.restype = ctypes.c_ulong
_xdamage.XDamageCreate.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
_xdamage.XDamageDestroy.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
_xdamage.XDamageSubtract.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                     ctypes.c_ulong]
_x11.XPending.argtypes = [ctypes.c_void_p]
_x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
_x11.XConnectionNumber.argtypes = [ctypes.c_void_p]
_x11.XFlush.argtypes = [ctypes.c_void_p]

DAMAGE_REPORT_NON_EMPTY = 3
XEVENT_SIZE = 24 * ctypes.sizeof(ctypes.c_long)

# Top-left corner of every clip: the clock and the frame counter.
REGION = (0, 0, 112, 40)


# Three levels, dark, middle and bright, far from the colours the clips are
# made of: a viewer that converts colours a little differently (another
# scaler setting, its own conversion) still shows the same coarse picture.
_COARSE = bytes(0 if v < 32 else 1 if v < 160 else 2 for v in range(256))


def _coarse(picture):
    return picture.translate(_COARSE)


def _differing_bytes(a, b):
    """How many bytes differ between two coarse pictures of one size."""
    x = int.from_bytes(a, "little") ^ int.from_bytes(b, "little")
    return len(a) - x.to_bytes(len(a), "little").count(0)


class FramePictures:
    """The region of every frame of one clip, as blue, green, red rows."""

    def __init__(self, path):
        x, y, width, height = REGION
        self.size = width * height * 3
        with open(path, "rb") as f:
            data = f.read()
        self.frames = [data[i:i + self.size] for i in range(0, len(data) - self.size + 1, self.size)]
        self.coarse = [_coarse(picture) for picture in self.frames]
        self.by_picture = {}
        self.by_coarse = {}
        for number, picture in enumerate(self.frames):
            self.by_picture.setdefault(picture, []).append(number)
            self.by_coarse.setdefault(self.coarse[number], []).append(number)

    def alike(self):
        """Frame numbers that share their coarse region with another frame."""
        return sorted(n for numbers in self.by_coarse.values() if len(numbers) > 1 for n in numbers)

    def frames_showing(self, picture):
        """The frame numbers whose region is this picture (usually one), or []:
        the same pixels, else the same coarse picture, else the one frame
        whose coarse picture is clearly nearest."""
        if len(picture) != self.size:
            return []
        numbers = self.by_picture.get(picture)
        if numbers:
            return numbers
        coarse = _coarse(picture)
        numbers = self.by_coarse.get(coarse)
        if numbers:
            return numbers
        ranked = sorted((_differing_bytes(coarse, c), n) for n, c in enumerate(self.coarse))
        if not ranked:
            return []
        best = ranked[0][0]
        runner_up = ranked[1][0] if len(ranked) > 1 else self.size
        if best <= self.size // 10 and best * 2 <= runner_up:
            return [ranked[0][1]]
        return []


class Screen:
    """Reads the region from the image window, when the X server reports
    the window drawn on (DAMAGE), and at least every `fallback` seconds; so
    waiting for a picture costs the viewer next to no processor time."""

    def __init__(self, display, window, fallback=0.02):
        self.display = display
        self.window = window
        self.fallback = fallback
        self.damage = 0
        event_base, error_base = ctypes.c_int(), ctypes.c_int()
        if _xdamage.XDamageQueryExtension(display.dpy, ctypes.byref(event_base),
                                          ctypes.byref(error_base)):
            self.damage = _xdamage.XDamageCreate(display.dpy, window, DAMAGE_REPORT_NON_EMPTY)
            _x11.XFlush(display.dpy)
        self.event = ctypes.create_string_buffer(XEVENT_SIZE)

    def close(self):
        if self.damage:
            _xdamage.XDamageDestroy(self.display.dpy, self.damage)
            _x11.XFlush(self.display.dpy)
            self.damage = 0

    def region(self):
        x, y, width, height = REGION
        return self.display.pixels_bgr(self.window, width, height)

    def _drawn_on(self, timeout):
        """Waits up to timeout for the window to be drawn on; re-arms the report."""
        dpy = self.display.dpy
        if not self.damage:
            time.sleep(min(timeout, 0.001))
            return
        if not _x11.XPending(dpy):
            select.select([_x11.XConnectionNumber(dpy)], [], [], timeout)
        while _x11.XPending(dpy):
            _x11.XNextEvent(dpy, self.event)
        _xdamage.XDamageSubtract(dpy, self.damage, 0, 0)

    def wait_frame(self, pictures, wanted, timeout, running=lambda: True):
        """Reads the window until it shows a frame for which wanted(n) holds;
        returns (time.monotonic() when first seen, n), or (None, last frame
        seen or None) at the deadline or once running() is false."""
        deadline = time.monotonic() + timeout
        seen = None
        while True:
            picture = self.region()
            now = time.monotonic()
            if picture is not None:
                numbers = pictures.frames_showing(picture)
                if numbers:
                    seen = numbers[0]
                for n in numbers:
                    if wanted(n):
                        return now, n
            if now > deadline or not running():
                return None, seen
            self._drawn_on(min(self.fallback, max(deadline - now, 0.0)))
