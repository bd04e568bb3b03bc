"""The themed walk: Welcome, Options (Next disabled until a link button's
action shows the details), the script's exit confirmation and the return
from it, Back once and forward again, a page of every field kind answered
with the keys (Next disabled while the name or the password is empty) and
its summary with the disk space and a link, the copy, Finish; then the
installed file, the answers in its INI file (the password in no dump, log
or file) and the exit code, and the uninstallation through the registered
command in its window, which leaves neither files nor registration."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import guiwalk  # noqa: E402
from guiwalk import ERROR_TITLE, check, check_answers, fields_to_copy, pictures  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
TITLE = "Themed Walk Setup"
FOLDER = "C:\\Themed Walk\\Shared data"


def page_past_error_summary(s, timeout=90):
    """The next page; a box with the error summary of failed work, shown
    before it, is pictured and answered OK on the way."""
    deadline = time.time() + timeout
    while True:
        try:
            return s.wait_page(timeout=3)
        except guiwalk.WalkFailure:
            s.pages_seen -= 1
            if time.time() > deadline:
                raise
            if s.window_id(ERROR_TITLE) is not None:
                s.shot("error-summary", ERROR_TITLE)
                s.keys("Return")


def walk(s, args):
    notes = s.notes_file()
    # The uninstaller is the installer's test form too, so that its pages
    # are dumped as well.
    exe = s.pack(os.path.join(HERE, "themed.xml"), "themed",
                 [notes] + pictures(s) + [(os.path.join(s.build, "installer-probe.exe"), "uninstall.exe")])
    s.start(exe, "-debug=1")

    welcome = s.wait_page()
    shot = s.shot("welcome", TITLE)
    width, height = welcome.client
    nxt = welcome.by_id(100)
    check(nxt.cls == "wxDialogButton" and nxt.shown and nxt.enabled, "Next: %r" % nxt)
    check(nxt.bg == "3a5a8a", "Next has the theme's button colour: %r" % nxt.bg)
    # The page is the script's size scaled; Next is right and bottom
    # aligned, 110 and 45 units from those edges, 90 x 30 units large.
    # (A framed page is the scaled size less what the system's border takes
    # beyond the one border the frame adds.)
    check(0 <= welcome.scaled(500) - width <= 4 and 0 <= welcome.scaled(360) - height <= 4,
          "page %dx%d" % (width, height))
    check((nxt.x, nxt.y, nxt.w, nxt.h) == (width - welcome.scaled(110), height - welcome.scaled(45),
                                           welcome.scaled(90), welcome.scaled(30)), "Next at %r" % nxt)
    pictures_shown = [w for w in welcome.windows if w.cls == "wxStaticBitmap" and w.shown]
    check(len(pictures_shown) == 2, "the picture and one slide:\n" + welcome.text())
    check(s.pixel(shot, 10, height - 20 + 20) != "", "screenshot readable")
    background = s.pixel(shot, width // 2, height - 80 + 22)
    check(background == "20304a", "the page background is the theme's: %s" % background)

    s.keys("Return")  # Enter presses the default button
    options = s.wait_page()
    s.shot("options-details-hidden", TITLE)
    nxt = options.by_label("&Next")
    check(nxt.shown and not nxt.enabled, "Next waits for the details: %r" % nxt)
    details = [w for w in options.windows if w.label.startswith("The details")]
    check(details and not details[0].shown, "the details are hidden:\n" + options.text())

    s.keys("alt+d")  # the link button's mnemonic
    options = s.wait_page_update(options, lambda p: p.by_label("&Next").enabled)
    s.shot("options-details-shown", TITLE)

    # The script's exit confirmation in place of the page, and back: the
    # page as it was (the details shown, Next enabled).
    s.keys("alt+c")
    leaving = s.wait_page_update(options, lambda p: any(w.label == "&Stay" and w.shown for w in p.windows))
    s.shot("exit-confirmation", TITLE)
    check(not any(w.label == "&Next" and w.shown for w in leaving.windows), "the page is hidden")
    s.keys("alt+s")
    options = s.wait_page_update(leaving, lambda p: any(w.label == "&Next" and w.shown for w in p.windows))
    check(options.by_label("&Next").enabled, "Next still enabled")
    check(not any(w.label == "&Stay" and w.shown for w in options.windows), "the exit page is gone")
    details = [w for w in options.windows if w.label.startswith("The details")]
    check(details and details[0].shown, "the details still shown:\n" + options.text())

    s.keys("alt+b")  # Back, then forward again with Enter
    welcome = s.wait_page()
    check(welcome.dialog == 0, "back on the first page")
    s.keys("Return")
    options = s.wait_page()
    check(options.by_label("&Next").enabled, "SHOW_MORE kept: Next is enabled")
    s.keys("alt+n")

    # Every field kind, driven by the keys.
    answers = s.wait_page()
    s.shot("answers-empty", TITLE)
    copying = fields_to_copy(s, TITLE, answers, FOLDER, "themed-link.txt")
    s.shot("copy", TITLE)
    installed = s.finish_installation(copying, TITLE, "Themed Walk\\notes.txt")
    check_answers(s, os.path.dirname(installed), FOLDER)
    check(s.registered("Themed Walk"), "the product is registered")

    # The registered uninstall command, in its window as well: the parent
    # copies itself and starts the child, whose pages these are.
    command = s.uninstall_command("Themed Walk")
    check("-gui=0" not in command, "a graphical installation registers a graphical uninstallation: %r" % command)
    s.start(command[0], *command[1:], probe="uninstall-probe", hands_over=True)
    goodbye = s.wait_page()
    s.shot("uninstall-goodbye", TITLE)
    check(any(w.label == "&Remove" and w.shown for w in goodbye.windows), "the goodbye page:\n" + goodbye.text())
    s.keys("Return")
    page = page_past_error_summary(s)
    while not any(w.label == "&Finish" and w.shown for w in page.windows):
        page = page_past_error_summary(s)
    s.shot("uninstall-finish", TITLE)
    s.keys("Return")
    s.wait_exit()
    check(not os.path.exists(os.path.dirname(installed)), "the product's folder is gone")
    check(not s.registered("Themed Walk"), "the registration is gone")


if __name__ == "__main__":
    sys.exit(guiwalk.main(walk))
