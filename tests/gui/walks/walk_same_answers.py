"""The same answers given in the window and on the console make the same
installation. The unthemed product is installed in its window with the
fields page answered by the keys (a folder, the documentation, the full
edition, a name and a password), and removed again; then the same
installer is run on the console (-gui=0) with the same answers on its
standard input. The machine's changes after each run (every file of drive
C: with its contents, the registry) and the two action logs are compared.

What may differ, and why: the log of shared installations in Common
Files, which the first run creates and the removal leaves by design."""

import difflib
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import guiwalk  # noqa: E402
from guiwalk import NAME, PASSWORD, answer_fields, check, tour_slides  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
TITLE = "Plain Walk Setup"
PRODUCT_DIR = "C:\\Plain Walk"
FOLDER = "C:\\Plain Walk\\Shared data"
REGISTRATION = "Plain Walk"
SHARED_LOG = "Common Files/QuerlGroup"


def changes(s, before):
    """The machine's changes since before, without the shared
    installations' log, and the installed action log's lines."""
    lines = [l for l in s.machine_changes(before, s.machine()) if SHARED_LOG not in l]
    with open(os.path.join(s.drive_path(PRODUCT_DIR), "install.log"), "rb") as f:
        log = f.read().decode("utf-8", errors="replace").splitlines()
    return lines, log


def in_window(s, exe):
    """The installation in the window: through the tour to the fields page,
    its answers by the keys, the summary, the copy and Finish."""
    s.start(exe)
    s.wait_page()
    s.keys("Return")
    s.wait_page()  # the tour's own page, then its two stops
    s.wait_page()
    s.keys("Return")
    s.wait_page()
    s.keys("Return")
    answer_fields(s, TITLE, s.wait_page(), FOLDER, themed=False)
    s.shot("answers-given", TITLE)
    s.keys("alt+n")
    s.wait_page()
    s.shot("summary", TITLE)
    s.keys("alt+i")
    s.finish_installation(s.wait_page(), TITLE, "Plain Walk\\answers.ini")


def on_console(s, exe):
    """The installation on the console with the same answers, one line for
    each question and for the summary's pause; the questions asked."""
    env = dict(s.env)
    env.pop("DISPLAY", None)
    # The folder typed as in the window, with forward slashes.
    lines = [FOLDER.replace("\\", "/"), "yes", "3", NAME, PASSWORD, ""]
    result = subprocess.run(["wine", exe, "-gui=0"], input="\n".join(lines) + "\n", env=env,
                            capture_output=True, text=True, timeout=300)
    s.run("wineserver", "-w", check=False, timeout=120)
    with open(os.path.join(s.out, "console-output.txt"), "w") as f:
        f.write(result.stdout + result.stderr)
    check(result.returncode == 0, "the console installation ended with %d:\n%s" % (result.returncode, result.stdout))
    for question in ["Data folder [C:\\Plain Walk\\Data]:", "Install the documentation ([no] or yes):",
                     "3) Full", "Name:", "Password:", "Press Enter to continue..."]:
        check(question in result.stdout, "the console asked %r:\n%s" % (question, result.stdout))
    check(PASSWORD not in result.stdout + result.stderr, "the password is not shown on the console")


def remove(s):
    """The registered uninstall command, unattended on the console."""
    command = s.uninstall_command(REGISTRATION)
    s.run("wine", *(command + ["-gui=0", "-auto"]), timeout=300)
    s.run("wineserver", "-w", check=False, timeout=120)
    check(not os.path.exists(s.drive_path(PRODUCT_DIR)), "the product's folder is gone")
    check(not s.registered(REGISTRATION), "the registration is gone")


def compare(s, what, window, console):
    if window == console:
        return
    diff = "\n".join(difflib.unified_diff(window, console, "window", "console", lineterm="", n=1))
    with open(os.path.join(s.out, what + ".diff"), "w") as f:
        f.write(diff + "\n")
    check(False, "the %s differ between the window and the console:\n%s" % (what, diff[:4000]))


def walk(s, args):
    notes = s.notes_file()
    exe = s.pack(os.path.join(HERE, "unthemed.xml"), "unthemed",
                 [notes] + tour_slides(s) + [(os.path.join(s.build, "installer.exe"), "uninstall.exe")])
    before = s.machine()

    in_window(s, exe)
    window, window_log = changes(s, before)
    remove(s)
    on_console(s, exe)
    console, console_log = changes(s, before)

    for part in ["new: F Plain Walk/answers.ini", "new: system.reg: [Software\\\\Microsoft\\\\Windows\\\\"
                 "CurrentVersion\\\\Uninstall\\\\Plain Walk]"]:
        check(any(l.startswith(part) for l in window), "%r among the changes:\n%s" % (part, "\n".join(window)))
    with open(os.path.join(s.out, "changes.txt"), "w") as f:
        f.write("\n".join(window + ["", "action log:"] + window_log) + "\n")
    compare(s, "machine changes", window, console)
    compare(s, "action logs", window_log, console_log)
    remove(s)


if __name__ == "__main__":
    sys.exit(guiwalk.main(walk))
