"""Every window title any client sets, in order, read from the X server
through the RECORD extension.

A PropertyNotify event says that a title changed but not to what: a reader
that comes late (the machine is busy decoding) reads a newer title and the
one before is lost. RECORD hands over the ChangeProperty requests
themselves, buffered in the server until read, so none is lost however
fast they come. The server holds what it recorded until it next flushes its
output, so the record is nudged with a round trip whenever it stays quiet."""

import ctypes
import ctypes.util
import select
import struct
import threading
import time

import xlib

_x11 = xlib._x11
_xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")

XA_WM_NAME = 39
CHANGE_PROPERTY = 18          # core request opcode
FROM_CLIENT = 1               # XRecordFromClient: a request
RECORD_FROM_SERVER_TIME = 1   # datum flag: stamp each element with the server's time
ALL_CLIENTS = 3               # XRecordAllClients


class _Range8(ctypes.Structure):
    _fields_ = [("first", ctypes.c_ubyte), ("last", ctypes.c_ubyte)]


class _Range16(ctypes.Structure):
    _fields_ = [("first", ctypes.c_ushort), ("last", ctypes.c_ushort)]


class _ExtRange(ctypes.Structure):
    _fields_ = [("ext_major", _Range8), ("ext_minor", _Range16)]


class _Range(ctypes.Structure):
    _fields_ = [("core_requests", _Range8), ("core_replies", _Range8),
                ("ext_requests", _ExtRange), ("ext_replies", _ExtRange),
                ("delivered_events", _Range8), ("device_events", _Range8),
                ("errors", _Range8), ("client_started", ctypes.c_int),
                ("client_died", ctypes.c_int)]


class _InterceptData(ctypes.Structure):
    _fields_ = [("id_base", ctypes.c_ulong), ("server_time", ctypes.c_ulong),
                ("client_seq", ctypes.c_ulong), ("category", ctypes.c_int),
                ("client_swapped", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                ("data_len", ctypes.c_ulong)]


_CALLBACK = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.POINTER(_InterceptData))

_xtst.XRecordAllocRange.restype = ctypes.POINTER(_Range)
_xtst.XRecordCreateContext.restype = ctypes.c_ulong
_xtst.XRecordCreateContext.argtypes = [
    ctypes.c_void_p, ctypes.c_int, ctypes.POINTER(ctypes.c_ulong), ctypes.c_int,
    ctypes.POINTER(ctypes.POINTER(_Range)), ctypes.c_int]
_xtst.XRecordEnableContextAsync.argtypes = [ctypes.c_void_p, ctypes.c_ulong, _CALLBACK,
                                            ctypes.c_void_p]
_xtst.XRecordProcessReplies.argtypes = [ctypes.c_void_p]
_xtst.XRecordDisableContext.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
_xtst.XRecordFreeContext.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
_xtst.XRecordFreeData.argtypes = [ctypes.POINTER(_InterceptData)]
_x11.XConnectionNumber.argtypes = [ctypes.c_void_p]
_x11.XFree.argtypes = [ctypes.c_void_p]
_x11.XFlush.argtypes = [ctypes.c_void_p]
_x11.XCreateSimpleWindow.restype = ctypes.c_ulong
_x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                     ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong,
                                     ctypes.c_ulong]
_x11.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong,
                                 ctypes.c_int, ctypes.c_int, ctypes.c_char_p, ctypes.c_int]


def server_ms_to_monotonic(server_ms, now=None):
    """Xvfb stamps in milliseconds of CLOCK_MONOTONIC, modulo 2**32: the same
    clock as time.monotonic(), so its stamps compare with ours."""
    now_ms = int((time.monotonic() if now is None else now) * 1000)
    behind = (now_ms - server_ms) % (1 << 32)
    return (now_ms - behind) / 1000.0


class TitleRecorder:
    """Records (server time in seconds, arrival time, window, title bytes) for
    every _NET_WM_NAME set on the display, from start() to stop()."""

    def __init__(self, display_name):
        self.name = display_name
        self.entries = []
        self.lock = threading.Lock()
        self.changed = threading.Condition(self.lock)
        self.context = 0
        self.running = False
        self.control = _x11.XOpenDisplay(display_name.encode())
        self.data = _x11.XOpenDisplay(display_name.encode())
        self.nudge = _x11.XOpenDisplay(display_name.encode())  # the pump thread's own
        try:
            self._create_context()
        except Exception:
            self.stop()
            raise

    def _create_context(self):
        if not self.control or not self.data or not self.nudge:
            raise RuntimeError("cannot open X display %s for recording" % self.name)
        self.net_wm_name = _x11.XInternAtom(self.control, b"_NET_WM_NAME", 0)
        range_ = _xtst.XRecordAllocRange()
        range_.contents.core_requests.first = CHANGE_PROPERTY
        range_.contents.core_requests.last = CHANGE_PROPERTY
        clients = ctypes.c_ulong(ALL_CLIENTS)
        ranges = ctypes.pointer(range_)
        self.context = _xtst.XRecordCreateContext(self.control, RECORD_FROM_SERVER_TIME,
                                                  ctypes.byref(clients), 1, ranges, 1)
        _x11.XFree(range_)
        if not self.context:
            raise RuntimeError("the X server has no RECORD extension")
        _x11.XSync(self.control, 0)
        # An unmapped window of our own, whose title marks a point in the record.
        self.marker = _x11.XCreateSimpleWindow(self.control, _x11.XDefaultRootWindow(self.control),
                                               0, 0, 1, 1, 0, 0, 0)
        self.utf8 = _x11.XInternAtom(self.control, b"UTF8_STRING", 0)
        self.marks = 0
        self._callback = _CALLBACK(self._intercept)
        self.thread = None

    def start(self):
        if not _xtst.XRecordEnableContextAsync(self.data, self.context, self._callback, None):
            raise RuntimeError("cannot enable recording")
        self.running = True
        self.thread = threading.Thread(target=self._pump, daemon=True)
        self.thread.start()

    def _pump(self, quiet=0.01):
        fd = _x11.XConnectionNumber(self.data)
        while self.running:
            if not select.select([fd], [], [], quiet)[0]:
                _x11.XSync(self.nudge, 0)  # a round trip makes the server flush the record
            _xtst.XRecordProcessReplies(self.data)

    def _intercept(self, closure, data_pointer):
        arrival = time.monotonic()
        try:
            data = data_pointer.contents
            if data.category != FROM_CLIENT or data.data_len < 6:
                return
            request = ctypes.string_at(data.data, data.data_len * 4)
            if request[0] != CHANGE_PROPERTY:
                return
            window, atom, _type, fmt, units = struct.unpack_from("=IIIB3xI", request, 4)
            if atom != self.net_wm_name or fmt != 8:
                return
            title = request[24:24 + units]
            stamp = server_ms_to_monotonic(data.server_time, arrival)
            with self.lock:
                self.entries.append((stamp, arrival, window, title))
                self.changed.notify_all()
        finally:
            _xtst.XRecordFreeData(data_pointer)

    def titles(self, prefix=b""):
        """The recorded (server time, arrival, title) whose title starts with prefix."""
        with self.lock:
            return [(s, a, t) for s, a, _w, t in self.entries if t.startswith(prefix)]

    def wait_for(self, probe, timeout):
        """Waits until probe(entries) is true; returns its value, or None at the deadline."""
        deadline = time.monotonic() + timeout
        with self.lock:
            while True:
                value = probe(self.entries)
                if value:
                    return value
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.changed.wait(min(left, 0.05))

    def sync(self, timeout=20.0):
        """Returns once every title the server took before this call is in
        the record: our own mark, set now, comes after them."""
        self.marks += 1
        mark = b"mark %d" % self.marks
        with self.lock:
            start = len(self.entries)
        _x11.XChangeProperty(self.control, self.marker, self.net_wm_name, self.utf8, 8, 0,
                             mark, len(mark))
        _x11.XSync(self.control, 0)
        if not self.wait_for(lambda entries: any(w == self.marker and t == mark
                                                 for _s, _a, w, t in entries[start:]),
                             timeout):
            raise RuntimeError("the title record fell %.0f s behind" % timeout)

    def clear(self):
        with self.lock:
            del self.entries[:]

    def stop(self):
        if self.running:
            self.running = False
            self.thread.join(5)
            _xtst.XRecordDisableContext(self.control, self.context)
            _x11.XSync(self.control, 0)
        if self.context:
            _xtst.XRecordFreeContext(self.control, self.context)
            self.context = 0
        for attr in ("data", "control", "nudge"):
            dpy = getattr(self, attr)
            if dpy:
                _x11.XCloseDisplay(dpy)
                setattr(self, attr, None)
