"""Processor time by thread while a program runs, read from /proc every
50 ms: a thread that ends (the codec's, when the viewer releases the stream)
takes its figures out of /proc with it, so the last sample stands for it."""

import os
import threading

TICK = os.sysconf("SC_CLK_TCK")


def _threads(pid):
    """{thread id: (name, processor seconds)} of process `pid`, as far as /proc still has them."""
    found = {}
    try:
        tids = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return found
    for tid in tids:
        try:
            with open("/proc/%d/task/%s/comm" % (pid, tid)) as comm:
                name = comm.read().strip()
            with open("/proc/%d/task/%s/stat" % (pid, tid)) as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        found[int(tid)] = (name, (int(fields[11]) + int(fields[12])) / TICK)
    return found


def viewer_role(pid, tid, name):
    """What a thread of the viewer does, from its name."""
    if tid == pid:
        return "player"
    if name in ("codec", "read-ahead", "turner"):
        return name
    if name.startswith(("gmain", "gdbus", "pool-")):
        return "dialogs"  # GTK's, idle while frames run
    return "window"       # the one unnamed thread besides the codec's


def bare_role(pid, tid, _name):
    return "main" if tid == pid else "codec"


class ThreadTime:
    """Samples process `pid` from now until stop(), which returns
    {role: processor seconds used in between}, roles as `role(pid, tid, name)` says."""

    def __init__(self, pid, role, interval=0.05):
        self.pid = pid
        self.role = role
        self.interval = interval
        self.start = _threads(pid)
        self.last = dict(self.start)
        self.done = threading.Event()
        self.sampler = threading.Thread(target=self._sample, daemon=True)
        self.sampler.start()

    def _sample(self):
        while not self.done.wait(self.interval):
            self.last.update(_threads(self.pid))

    def stop(self):
        self.done.set()
        self.sampler.join()
        self.last.update(_threads(self.pid))
        used = {}
        for tid, (name, seconds) in self.last.items():
            before = self.start.get(tid, (name, 0.0))[1]
            role = self.role(self.pid, tid, name)
            used[role] = used.get(role, 0.0) + seconds - before
        return used
