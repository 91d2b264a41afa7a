"""The viewer as the package installs it, run from the unpacked root under
a private X server: its file dialog comes up, and cancelling it ends the
viewer with the open error. The libraries are the machine's own, the ones
the package depends on."""

import sys
import os

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

import harness  # noqa: E402


class Installed(harness.ViewerTest):
    def test_cancel_gives_the_open_error(self):
        run = self.start()
        run.cancel_chooser()
        self.assertEqual(run.wait_exit(), 0)
        self.assertEqual(run.console(), harness.OPEN_ERROR)
        self.assertEqual(run.terminal_now(), run.terminal_before)


if __name__ == "__main__":
    harness.main()
