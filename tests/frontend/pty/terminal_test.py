#!/usr/bin/env python3
"""The installer program on a terminal: a pseudo-terminal of 24 rows and 80
columns in front of the packed sample, run under Wine from the Linux side.

- the licence is shown a page at a time ("Press ENTER for the next page..."
  after 22 lines), the access code is read without echo and the one given
  on the command line is never shown (only the mark that it is kept), the
  installation succeeds and its uninstall command removes it again;
- Ctrl+C while a question waits gives the cancel answer and a failed end,
  and nothing is installed.

Wine's cursor and colour escape sequences are stripped before the output is
read. Every wait has a time limit, so a hanging program fails the test.
"""
import argparse
import fcntl
import glob
import os
import pty
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import termios
import time
import unittest

ARGS = None
ESCAPES = re.compile(r"\x1b\[[0-9;?]*[ -/]*[@-~]|\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)|\x1b[()][0-9A-Za-z]|\x1b[=>78]")
NEXT_PAGE = "Press ENTER for the next page..."
FORWARD = re.compile(r"\x1b\[([0-9]*)C")
LIMIT = 120  # seconds for one step (Wine starts slowly the first time)


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def wine(*arguments, **kwargs):
    return subprocess.run([ARGS.wine_run, ARGS.prefix, *arguments], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=300, **kwargs)


class Terminal:
    """A program on a pseudo-terminal of rows x columns."""

    def __init__(self, arguments, rows=24, columns=80):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.execv(ARGS.wine_run, [ARGS.wine_run, ARGS.prefix, *arguments])
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        self.raw = b""
        self.seen = 0  # the part of the text that expect has passed
        self.code = None

    def text(self):
        # Wine's console draws a blank as "erase to the end of the line" and
        # "one column forward", and ends a line with "\r\r\n".
        plain = self.raw.decode("utf-8", "replace").replace("\x1b[K", "")
        plain = FORWARD.sub(lambda m: " " * int(m.group(1) or 1), plain)
        plain = ESCAPES.sub("", plain)
        return re.sub(r"\r+\n", "\n", plain).replace("\r", "")

    def read(self, timeout):
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return False
        try:
            chunk = os.read(self.fd, 65536)
        except OSError:
            chunk = b""
        if not chunk:
            return None
        self.raw += chunk
        return True

    def expect(self, pattern, limit=LIMIT):
        """Waits for the text after the last match; returns what came before it."""
        end = time.time() + limit
        while True:
            text = self.text()
            at = text.find(pattern, self.seen)
            if at >= 0:
                before = text[self.seen:at]
                self.seen = at + len(pattern)
                return before
            left = end - time.time()
            if left <= 0 or self.read(min(left, 1.0)) is None:
                raise AssertionError("no %r in the output:\n%s" % (pattern, text[self.seen:]))

    def expect_any(self, patterns, limit=LIMIT):
        """Waits for the first of the patterns; returns (pattern, text before it)."""
        end = time.time() + limit
        while True:
            text = self.text()
            found = [(text.find(p, self.seen), p) for p in patterns if text.find(p, self.seen) >= 0]
            if found:
                at, pattern = min(found)
                before = text[self.seen:at]
                self.seen = at + len(pattern)
                return pattern, before
            left = end - time.time()
            if left <= 0 or self.read(min(left, 1.0)) is None:
                raise AssertionError("none of %r in the output:\n%s" % (patterns, text[self.seen:]))

    def pages(self, until):
        """Enter at each paging pause up to the text until; the pages' texts."""
        pages = []
        while True:
            pattern, before = self.expect_any([NEXT_PAGE, until])
            pages.append(before)
            if pattern == until:
                return pages
            self.send("\r")

    def send(self, keys):
        time.sleep(0.3)
        os.write(self.fd, keys.encode("utf-8"))

    def wait(self, limit=LIMIT):
        end = time.time() + limit
        while time.time() < end:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid == self.pid:
                while self.read(0.2):
                    pass
                self.code = os.waitstatus_to_exitcode(status)
                return self.code
            self.read(0.5)
        os.kill(self.pid, signal.SIGKILL)
        os.waitpid(self.pid, 0)
        raise AssertionError("the program did not end:\n" + self.text())


def tree(root):
    out = []
    for folder, folders, files in os.walk(root):
        for name in sorted(folders + files):
            out.append(os.path.relpath(os.path.join(folder, name), root))
    return sorted(out)


class TerminalRuns(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = os.path.abspath(ARGS.work)
        shutil.rmtree(cls.work, ignore_errors=True)
        os.makedirs(os.path.join(cls.work, "machine", "Programs"))
        with open(os.path.join(cls.work, "machine", "Programs", "other.txt"), "w") as out:
            out.write("not ours\n")
        cls.packed = os.path.join(cls.work, "lantern-setup.exe")
        sample = ARGS.sample
        data = [ARGS.program, sample + "/docs/readme.txt", sample + "/docs/license.md",
                sample + "/config/lantern.cfg", sample + "/config/lantern.ini"]
        arguments = ["pack", "--image", windows_path(ARGS.installer), "--script", windows_path(sample + "/install.xml")]
        for d in data:
            arguments += ["--data", windows_path(d)]
        arguments += ["--data", windows_path(ARGS.installer) + "=uninstall.exe",
                      "--head", windows_path(sample + "/images/splash.png"), "-o", windows_path(cls.packed)]
        result = wine(ARGS.packer, *arguments)
        assert result.returncode == 0, result.stdout.decode("utf-8", "replace")
        wine("cmd", "/c", "exit", stdin=subprocess.DEVNULL)

    def installer(self, folder, *extra):
        product = os.path.join(self.work, "machine", "Programs", folder)
        menu = os.path.join(self.work, "machine", "Menu", folder)
        return product, Terminal([windows_path(self.packed), "-gui=0", "-VARIABLE_PRODUCTDIR=" + windows_path(product),
                                  "-VARIABLE_MENUDIR=" + windows_path(menu), *extra])

    def test_paging_hidden_access_code_and_the_uninstall(self):
        before = tree(os.path.join(self.work, "machine"))
        product, run = self.installer("Lantern Paged", "-VARIABLE_ACCESS_CODE=preset-code")
        run.expect("Press Enter to continue...")
        run.send("\r")
        pages = run.pages("I accept the terms of the licence")
        self.assertGreaterEqual(len(pages), 4, pages)
        # The licence begins the first page: 22 lines, then the pause on a line of its own.
        first = pages[0][pages[0].index("Lantern Notes licence"):]
        self.assertEqual(first.count("\n"), 23, first)
        self.assertNotIn("30. Term", first)
        full = [page for page in pages[1:-1] if "By going on" not in page]
        self.assertGreaterEqual(len(full), 3, pages)
        for page in full:
            # The echoed Enter, "\n\n\n", 22 lines, the pause on a line of its own.
            self.assertEqual(page.count("\n"), 27, page)
        self.assertIn("By going on you accept", "".join(pages[-2:]))
        run.send("yes\r")
        run.expect("Installation folder")
        run.send("\r")
        run.expect("Add a Start menu shortcut")
        run.send("no\r")
        run.expect("Install the documentation")
        run.send("\r")
        run.expect("Enter your choice")
        run.send("2\r")
        run.expect("User name")
        run.send("Terminal User\r")
        run.expect("Access code [****]:")
        run.send("hidden-code\r")
        self.assertEqual(run.wait(300), 0, run.text())
        self.assertNotIn("hidden-code", run.text())
        self.assertNotIn("preset-code", run.text())
        with open(os.path.join(product, "lantern.cfg"), encoding="utf-8") as settings:
            text = settings.read()
        self.assertIn("access=hidden-code", text)
        self.assertIn("user=Terminal User", text)

        temp = glob.glob(os.path.join(ARGS.prefix, "drive_c", "users", "*", "Temp", "korvexuninst_*"))
        log = windows_path(os.path.join(product, "install.log"))
        removal = wine(windows_path(os.path.join(product, "uninstall.exe")), "-uninstall=" + log,
                       "-uninstallApp=Lantern Notes Sample", "-gui=0", "-auto")
        self.assertEqual(removal.returncode, 0, removal.stdout)
        end = time.time() + 300
        while os.path.exists(product) and time.time() < end:
            time.sleep(1)
        time.sleep(1)
        self.assertEqual(tree(os.path.join(self.work, "machine")), before)
        # What stays by design: the uninstaller's copies in the temporary folder.
        for left in glob.glob(os.path.join(ARGS.prefix, "drive_c", "users", "*", "Temp", "korvexuninst_*")):
            if left not in temp:
                shutil.rmtree(left, ignore_errors=True)

    def test_ctrl_c_at_a_question_cancels(self):
        before = tree(os.path.join(self.work, "machine"))
        product, run = self.installer("Lantern Cancelled")
        run.expect("Press Enter to continue...")
        run.send("\r")
        run.pages("I accept the terms of the licence")
        run.send("yes\r")
        run.expect("Installation folder")
        run.send("\x03")
        run.expect("Stopping the installation of Lantern Notes.")
        code = run.wait()
        self.assertNotEqual(code, 0, run.text())
        print("exit code after Ctrl+C:", code)
        self.assertFalse(os.path.exists(product))
        self.assertEqual(tree(os.path.join(self.work, "machine")), before)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for name in ("wine-run", "prefix", "installer", "packer", "program", "sample", "work"):
        parser.add_argument("--" + name, required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
