"""One run of the real viewer, used as a user uses it: the file typed into
the chooser, keys in the console, answers typed into the boxes at a human
pace; what it shows read back from the X server (titles recorded, pixels of
the image window read)."""

import os
import re
import time

import harness
import keys
import picture_probe
import thread_time

FRAME_TITLE = re.compile(rb"\] frame (\d+)/(\d+) $")

PACE = 0.25      # a user answers at most every 250 ms
SETTLE = 0.1     # and not sooner than this after the box shows
BOX_WAIT = 60.0  # for a box to come up, however slow the viewer
PICTURE_WAIT = 30.0  # for the picture after an answer


def process_cpu_seconds(pid):
    """Processor time process `pid` has used so far, all threads, or None."""
    try:
        with open("/proc/%d/stat" % pid) as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
    except OSError:
        return None
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class Session:
    def __init__(self, bench, clip_path, pictures, name):
        self.bench = bench
        self.path = clip_path
        self.pictures = pictures
        self.viewer = harness.Viewer(bench.xserver, bench.workdir, name)
        self.display = bench.xserver.display
        self.recorder = bench.recorder
        self.window = None
        self.screen = None
        self.last_key = 0.0
        self.cpu_at_start = None
        self.cpu_used = None  # seconds from the mode key to the closing prompt
        self.server_cpu_at_start = None
        self.server_cpu_used = None  # the X server's, over the same time
        self.threads = None
        self.thread_cpu = None  # {role: seconds} over the same time

    # --- start ---------------------------------------------------------
    def open(self, mode_key):
        """Picks the clip in the chooser and presses the mode key in the console."""
        self.viewer.choose_file(self.path)
        self.viewer.wait_console(harness.HOWTO, BOX_WAIT)
        self.viewer.wait_terminal_taken(BOX_WAIT)
        self.recorder.clear()
        self.cpu_at_start = self.cpu_seconds()
        self.server_cpu_at_start = process_cpu_seconds(self.bench.xserver.proc.pid)
        self.threads = thread_time.ThreadTime(self.viewer.proc.pid, thread_time.viewer_role)
        self.viewer.press(mode_key)
        self.last_key = time.monotonic()

    # --- titles --------------------------------------------------------
    def frame_titles(self):
        """[(server time, frame number)] of the image window's titles, in order."""
        titles = []
        with self.recorder.lock:
            entries = list(self.recorder.entries)
        for stamp, _arrival, window, title in entries:
            match = FRAME_TITLE.search(title)
            if match is None or (self.window is not None and window != self.window):
                continue
            if self.window is None:
                self.window = window
            titles.append((stamp, int(match.group(1))))
        return titles

    def wait_image_window(self):
        """The image window, once it shows its first frame title."""
        def first_title(entries):
            for _stamp, _arrival, window, title in entries:
                if FRAME_TITLE.search(title):
                    return window
            return None
        deadline = time.monotonic() + BOX_WAIT
        while self.window is None and time.monotonic() < deadline:
            self.window = self.recorder.wait_for(first_title, 1.0)
            self._check_running()
        if self.window is None:
            raise harness.Failure("no frame title within %.0f s" % BOX_WAIT)
        self.screen = picture_probe.Screen(self.display, self.window)
        return self.window

    def current_frame(self):
        """The frame of the latest title the server has taken."""
        self.recorder.sync()
        titles = self.frame_titles()
        return titles[-1][1] if titles else None

    def wait_frame_title(self, wanted, timeout):
        """Waits until the latest frame title satisfies wanted(n); returns n or None."""
        def probe(entries):
            for _stamp, _arrival, window, title in reversed(entries):
                match = FRAME_TITLE.search(title)
                if match and window == self.window:
                    n = int(match.group(1))
                    return (n,) if wanted(n) else None
            return None
        deadline = time.monotonic() + timeout
        while True:
            found = self.recorder.wait_for(probe, min(1.0, max(deadline - time.monotonic(), 0)))
            if found:
                return found[0]
            if time.monotonic() > deadline:
                return None
            self._check_running()

    def _check_running(self):
        if self.viewer.ended():
            raise harness.Failure("the viewer ended early, exit status %s" % self.viewer.proc.poll())

    # --- answers -------------------------------------------------------
    def wait_picture(self, wanted, timeout=PICTURE_WAIT):
        """(moment first seen, frame) once the window shows a wanted frame."""
        return self.screen.wait_frame(self.pictures, wanted, timeout,
                                      lambda: not self.viewer.ended())

    def answer(self, caption, chord, wanted_after):
        """Answers the next box with this caption at a human pace, once the
        window shows the frame of the title the box came up on, k. Returns
        the seconds from the key to the picture of a frame n for which
        wanted_after(k)(n) holds (None if none showed), the frame seen last,
        and k."""
        box = self.viewer.find_window(caption, BOX_WAIT)
        found = time.monotonic()
        # The window may show a frame before its title is set (a repaint of
        # the buffer already holding it): the title counts.
        k = self.current_frame()
        shown, seen = self.wait_picture(lambda n: n == k)
        if shown is None:
            raise harness.Failure("the box is up for frame %s, the window shows frame %s"
                                  % (k, seen))
        keys.focus(self.bench.xserver.name, box, BOX_WAIT)
        ready = max(self.last_key + PACE, found + SETTLE)
        delay = ready - time.monotonic()
        if delay > 0:
            time.sleep(delay)
        sent = keys.send(self.display, chord)
        self.last_key = sent
        shown, seen = self.wait_picture(wanted_after(k))
        self.viewer.wait_gone(box, BOX_WAIT)
        self.viewer.answered.add(box)
        return (shown - sent if shown is not None else None), seen, k

    def interrupt(self):
        """A key in the console during continuous display; returns the seconds
        until the interrupt box is up, and the frame it came up on."""
        sent = time.monotonic()
        self.viewer.press(b"x")
        self.last_key = sent
        harness.wait_until("the interrupt box", lambda: self._box(harness.INTERRUPT_CAPTION, True),
                           BOX_WAIT, interval=0.002)
        return time.monotonic() - sent, self.current_frame()

    def _box(self, caption, must_run=False):
        """An unanswered box of the viewer's with this caption, shown now, or None."""
        for window in self.viewer._own_windows():
            if window not in self.viewer.answered and self.display.title(window) == caption:
                return window
        if must_run and self.viewer.ended():
            raise harness.Failure("the viewer ended while a box was awaited")
        return None

    # --- the end -------------------------------------------------------
    def cpu_seconds(self):
        """Processor time the viewer has used so far, all threads, or None."""
        return process_cpu_seconds(self.viewer.proc.pid)

    def peak_memory(self):
        """VmHWM of the viewer in bytes, or None once it has ended."""
        try:
            with open("/proc/%d/status" % self.viewer.proc.pid) as status:
                for line in status:
                    if line.startswith("VmHWM:"):
                        return int(line.split()[1]) * 1024
        except OSError:
            pass
        return None

    def finish_at_prompt(self, timeout):
        """Waits for the closing prompt; returns the peak memory, then ends the
        viewer with a key."""
        harness.wait_until(
            lambda: "the closing prompt (console %r)" % self.viewer.console()[-200:],
            lambda: harness.PROMPT in self.viewer.console() or self._check_running(), timeout)
        peak = self.peak_memory()
        if self.cpu_at_start is not None and self.cpu_seconds() is not None:
            self.cpu_used = self.cpu_seconds() - self.cpu_at_start
        server_cpu = process_cpu_seconds(self.bench.xserver.proc.pid)
        if self.server_cpu_at_start is not None and server_cpu is not None:
            self.server_cpu_used = server_cpu - self.server_cpu_at_start
        self._stop_threads()
        self.viewer.press(b"q")
        self.viewer.wait_exit(BOX_WAIT)
        return peak

    def finish_from_stepping(self):
        """From a stepping box: Cancel, an interrupt, Yes; then the closing
        prompt. Returns the peak memory."""
        peak = self.peak_memory()
        self.answer(harness.STEP_CAPTION, harness.CANCEL, lambda k: lambda n: True)
        self.viewer.press(b"x")

        def box_or_prompt():
            if harness.PROMPT in self.viewer.console() or self.viewer.ended():
                return "prompt"  # the frames ran out first; the key ends it
            return self._box(harness.INTERRUPT_CAPTION)
        found = harness.wait_until("the interrupt box or the closing prompt", box_or_prompt,
                                   BOX_WAIT)
        if found == "prompt":
            self.viewer.wait_exit(BOX_WAIT)
            return peak
        keys.focus(self.bench.xserver.name, found, BOX_WAIT)
        keys.send(self.display, harness.YES)
        return max(peak or 0, self.finish_at_prompt(BOX_WAIT) or 0) or None

    def _stop_threads(self):
        if self.threads is not None:
            self.thread_cpu = self.threads.stop()
            self.threads = None

    def close(self):
        """Kills the viewer if it still runs; always safe to call."""
        self._stop_threads()
        if self.screen is not None:
            self.screen.close()
        self.viewer.close()
