"""The desktop entry: desktop-file-validate has nothing to say about it,
and it keeps the choices the viewer needs.

    check_desktop_entry.py ENTRY.desktop"""

import os
import re
import subprocess
import sys
import unittest

ENTRY = None

# The containers the viewer opens, by their shared-mime-info names.
MIME_TYPES = ["video/x-msvideo", "video/mp4", "video/quicktime", "video/x-matroska",
              "video/webm", "video/mp2t", "video/mpeg"]


def keys(path):
    with open(path, encoding="utf-8") as entry:
        return dict(re.findall(r"^([A-Za-z]+)=(.*)$", entry.read(), re.M))


class DesktopEntry(unittest.TestCase):
    def test_validates_without_a_word(self):
        result = subprocess.run(["desktop-file-validate", ENTRY], capture_output=True, text=True,
                                timeout=60)
        self.assertEqual((result.returncode, result.stdout + result.stderr), (0, ""))

    def test_choices(self):
        entry = keys(ENTRY)
        # Reverse-DNS file name, as the menu specifications ask.
        self.assertRegex(os.path.basename(ENTRY), r"^[a-z]+(\.[A-Za-z0-9]+){2,}\.desktop$")
        # The console is the viewer's keyboard.
        self.assertEqual(entry["Terminal"], "true")
        # The viewer reads no command line: no %f, %u or the like.
        self.assertEqual(entry["Exec"], "frameviewer")
        self.assertEqual(entry["Categories"], "AudioVideo;Video;Player;")
        listed = entry["MimeType"].rstrip(";").split(";")
        for mime_type in MIME_TYPES:
            with self.subTest(mime_type=mime_type):
                self.assertIn(mime_type, listed)


if __name__ == "__main__":
    ENTRY = sys.argv[1]
    unittest.main(argv=sys.argv[:1] + sys.argv[2:], verbosity=2)
