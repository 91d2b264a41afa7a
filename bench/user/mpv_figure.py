"""mpv's figure for the same clip, when mpv is installed (never required):
frames/s of `--vo=x11 --untimed`, from two runs, the whole clip and its
first frame alone, so that start-up and shutdown cancel out."""

import os
import subprocess
import time


def _seconds(display_name, path, frames):
    env = dict(os.environ, DISPLAY=display_name)
    started = time.monotonic()
    done = subprocess.run(["mpv", "--no-config", "--vo=x11", "--untimed", "--no-audio",
                           "--really-quiet", "--frames=%d" % frames, path],
                          env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, timeout=600)
    return time.monotonic() - started if done.returncode == 0 else None


def fps(display_name, path, frames, rounds):
    """Best frames/s over `rounds`, or None when mpv fails."""
    best = None
    for _ in range(rounds):
        try:
            whole = _seconds(display_name, path, frames)
            first = _seconds(display_name, path, 1)
        except subprocess.TimeoutExpired:
            return None
        if whole is None or first is None or whole <= first:
            return None
        figure = (frames - 1) / (whole - first)
        best = figure if best is None else max(best, figure)
    return best
