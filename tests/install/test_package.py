"""The .deb that cpack makes of this build, as make_package.py left it: its
control fields, its files, its dependencies against the libraries the
viewer links, Debian's lintian, and the manual page as man shows it.

    test_package.py --work WORK_DIR --version PROJECT_VERSION [unittest args]"""

import argparse
import gzip
import os
import re
import subprocess
import sys
import unittest

import package

options = argparse.Namespace(work=None, version=None)

APP_ID = "org.frameviewer.FrameViewer"
# Every file the package holds, with its mode; directories are not listed.
FILES = {
    "usr/bin/frameviewer": "-rwxr-xr-x",
    "usr/share/applications/%s.desktop" % APP_ID: "-rw-r--r--",
    "usr/share/icons/hicolor/scalable/apps/%s.svg" % APP_ID: "-rw-r--r--",
    "usr/share/man/man1/frameviewer.1.gz": "-rw-r--r--",
    "usr/share/doc/frameviewer/copyright": "-rw-r--r--",
    "usr/share/doc/frameviewer/changelog.gz": "-rw-r--r--",
    "usr/share/lintian/overrides/frameviewer": "-rw-r--r--",
}
# What the manual page must tell, as man renders it (runs of spaces joined).
MAN_PAGE_TEXTS = [
    "frameviewer - step through the frames of a video file",
    "s for frame stepping, any other key for continuous display",
    "Yes (Return)", "No (Alt+N)", "Cancel (Escape)", "Ctrl+C",
    "v open err", "quit? push any key",
    "reads no command line arguments, no environment variables of its own and no settings file",
]


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, timeout=120, **kwargs)


def host_architecture():
    return run(["dpkg", "--print-architecture"]).stdout.strip()


def installed_version(name):
    """The version of an installed package, or None."""
    for query in ("%s:%s" % (name, host_architecture()), name):
        result = run(["dpkg-query", "--show", "--showformat", "${db:Status-Status} ${Version}\n",
                      query])
        for line in result.stdout.splitlines():
            status, _, version = line.partition(" ")
            if status == "installed":
                return version
    return None


def satisfied(relation):
    """True when some alternative of 'a (>= 1) | b' is installed at a version
    that satisfies it."""
    for alternative in relation.split("|"):
        match = re.fullmatch(r"\s*([a-z0-9.+-]+)(?::any)?\s*(?:\((<<|<=|=|>=|>>)\s*(\S+)\))?\s*",
                             alternative)
        if not match:
            raise AssertionError("cannot read the dependency %r" % alternative)
        name, operator, version = match.groups()
        have = installed_version(name)
        if have is None:
            continue
        if operator is None:
            return True
        names = {"<<": "lt", "<=": "le", "=": "eq", ">=": "ge", ">>": "gt"}
        if run(["dpkg", "--compare-versions", have, names[operator], version]).returncode == 0:
            return True
    return False


def owning_package(path):
    """The installed package that holds a library, trying both sides of
    the merged /usr (dpkg records the path as the package shipped it)."""
    candidates = [path]
    if path.startswith("/usr/lib/"):
        candidates.append(path[len("/usr"):])
    elif path.startswith("/lib"):
        candidates.append("/usr" + path)
    for candidate in candidates:
        result = run(["dpkg", "--search", candidate])
        if result.returncode == 0:
            return result.stdout.split(":")[0].strip()
    raise AssertionError("no installed package holds %s" % path)


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.deb = package.deb_file(options.work)
        cls.root = package.root(options.work)
        cls.viewer = os.path.join(cls.root, "usr/bin/frameviewer")

    def test_control_fields(self):
        fields = {
            "Package": "frameviewer",
            "Version": options.version,
            "Architecture": host_architecture(),
            "Section": "video",
            "Priority": "optional",
        }
        for name, wanted in fields.items():
            with self.subTest(field=name):
                self.assertEqual(package.field(self.deb, name), wanted)
        self.assertRegex(package.field(self.deb, "Maintainer"), r"^[^<>@]+ <[^\s<>@]+@[^\s<>@]+>$")
        summary, *extended = package.field(self.deb, "Description").split("\n")
        self.assertTrue(summary.strip())
        self.assertGreaterEqual(len(extended), 2, "no extended description")
        for line in extended:
            self.assertTrue(line.startswith(" "), line)
            self.assertLessEqual(len(line), 80, line)
            self.assertNotIn("&", line, "escaped text in the description")

    def test_files(self):
        listing = run(["dpkg-deb", "--contents", self.deb]).stdout.splitlines()
        files = {}
        for line in listing:
            mode, owner, _size, _date, _time, name = line.split(None, 5)
            self.assertEqual(owner, "root/root", line)
            if not mode.startswith("d"):
                files[name.removeprefix("./")] = mode
            else:
                self.assertEqual(mode, "drwxr-xr-x", line)
        self.assertEqual(files, FILES)

        with open(os.path.join(self.root, "usr/share/applications/%s.desktop" % APP_ID)) as entry:
            icon = re.search(r"^Icon=(.*)$", entry.read(), re.M).group(1)
        self.assertTrue(os.path.exists(os.path.join(
            self.root, "usr/share/icons/hicolor/scalable/apps", icon + ".svg")))

        # Stripped: the debugging information stays in the build folder.
        self.assertNotIn(".debug_info", run(["objdump", "--section-headers", self.viewer]).stdout)

    def test_dependencies_cover_the_linked_libraries(self):
        field = package.field(self.deb, "Depends")
        self.assertTrue(field, "no Depends field: dpkg-shlibdeps did not run")
        depends = [relation.strip() for relation in field.split(",")]
        dependency_names = {re.match(r"[a-z0-9.+-]+", alternative.strip()).group(0)
                            for relation in depends for alternative in relation.split("|")}
        for relation in depends:
            with self.subTest(dependency=relation):
                self.assertTrue(satisfied(relation), "not satisfied on this machine")

        headers = run(["objdump", "--private-headers", self.viewer]).stdout
        needed = re.findall(r"^\s*NEEDED\s+(\S+)$", headers, re.M)
        self.assertTrue(needed, "no libraries read from the viewer's headers")
        resolved = dict(re.findall(r"^\s*(\S+) => (\S+)", run(["ldd", self.viewer]).stdout, re.M))
        for soname in needed:
            with self.subTest(library=soname):
                self.assertIn(soname, resolved, "the installed viewer does not find it")
                self.assertIn(owning_package(resolved[soname]), dependency_names)

    def test_lintian_finds_no_errors(self):
        result = run(["lintian", "--fail-on", "error", "--show-overrides", self.deb])
        sys.stderr.write(result.stdout)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertFalse(re.search(r"^E:", result.stdout, re.M), result.stdout)

    def test_man_page(self):
        page = os.path.join(self.root, "usr/share/man/man1/frameviewer.1.gz")
        with open(page, "rb") as packed:
            header = packed.read(10)
        # gzip -9 -n: the best-compression flag, and no timestamp.
        self.assertEqual(header[8], 2, "not gzip -9")
        self.assertEqual(header[4:8], b"\0\0\0\0", "timestamped")

        env = dict(os.environ, LC_ALL="C.UTF-8", MANROFFSEQ="", MANWIDTH="80", PAGER="cat",
                   MANPAGER="cat")
        shown = run(["man", "--warnings", "-l", page], env=env)
        self.assertEqual(shown.returncode, 0)
        self.assertEqual(shown.stderr, "", "man warns")
        text = " ".join(re.sub("\u2010\n\\s*", "", shown.stdout).split())
        for wanted in MAN_PAGE_TEXTS + ["frameviewer %s" % options.version]:
            with self.subTest(text=wanted):
                self.assertIn(wanted, text)

    def test_changelog_names_this_version(self):
        path = os.path.join(self.root, "usr/share/doc/frameviewer/changelog.gz")
        with gzip.open(path, "rt") as changelog:
            first = changelog.readline()
        self.assertTrue(first.startswith("frameviewer (%s) " % options.version),
                        "packaging/linux/changelog has no entry for %s: %r"
                        % (options.version, first))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--work", required=True)
    parser.add_argument("--version", required=True)
    known, rest = parser.parse_known_args()
    options.work, options.version = known.work, known.version
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
