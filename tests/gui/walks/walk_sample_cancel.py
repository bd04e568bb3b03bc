"""The sample product in its window: the splash screen while it starts, the
first page; the focus on Cancel and Enter asks the script's cancel
question, centred on the window; after No the focus is back on Cancel and
Enter asks again (centred again); Escape with the focus on Next asks too,
and after No Next has the focus again. Then Cancel with the mouse and Yes
to the question. The run ends with the cancelled exit code and nothing
installed."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import guiwalk  # noqa: E402
from guiwalk import CANCELLED, check  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
SAMPLE = os.path.join(ROOT, "sample")
TITLE = "Lantern Notes Setup"
QUESTION = "Cancel information"


def walk(s, args):
    b = s.build
    exe = s.pack(os.path.join(SAMPLE, "install.xml"), "lantern",
                 [os.path.join(b, "lantern.exe"), os.path.join(SAMPLE, "docs", "readme.txt"),
                  os.path.join(SAMPLE, "docs", "license.md"), os.path.join(SAMPLE, "config", "lantern.cfg"),
                  os.path.join(SAMPLE, "config", "lantern.ini"), (os.path.join(b, "installer.exe"), "uninstall.exe")],
                 head=[os.path.join(SAMPLE, "images", "splash.png")])
    s.start(exe, "-debug=1")

    guiwalk.wait_file(os.path.join(s.probe, "splash.txt"))
    with open(os.path.join(s.probe, "splash.txt")) as f:
        _, width, height = f.read().split()
    time.sleep(0.5)
    shot = s.shot_screen("splash")
    # The splash is centred on the 1280 x 1024 screen.
    centre = s.pixel(shot, 640, 512 - int(height) // 2 + 10)
    check(centre not in ("000000", ""), "the splash is on the screen: %s" % centre)
    open(os.path.join(s.probe, "splash.done"), "w").close()

    first = s.wait_page()
    s.shot("first-page", TITLE)
    check(first.dialog == 0, "the first page")
    cancel = first.by_label("&Cancel")
    check(cancel.shown and cancel.enabled, "Cancel: %r" % cancel)
    nxt = first.by_label("&Next")
    first = s.wait_page_update(first, lambda p: p.focus == nxt.id)
    question = "Stopping the installation of Lantern Notes."
    first = s.tab_to(first, cancel.id)
    for round in (1, 2):
        s.keys("Return")
        s.wait_window(QUESTION)
        check(question in s.box_texts(QUESTION), "the question: %r" % s.box_texts(QUESTION))
        s.answer_box("enter-on-cancel-%d" % round, QUESTION, TITLE, "n")
        first = s.wait_page_update(first, lambda p: p.focus == cancel.id)
    first = s.tab_to(first, nxt.id)
    s.keys("Escape")
    s.answer_box("escape-on-next", QUESTION, TITLE, "n")
    first = s.wait_page_update(first, lambda p: p.focus == nxt.id)
    check(first.dialog == 0 and s.program.poll() is None, "still on the first page")
    s.click_window(TITLE, first, cancel)
    # The script's own cancel message asks the question.
    s.shot("cancel-question", "Cancel information")
    s.keys("Return")  # Yes, the confirmation's default answer
    code = s.wait_exit()
    check(s.exited_with(code, CANCELLED), "exit status %d, not the cancelled %d" % (code, CANCELLED))
    product = os.path.join(s.env["WINEPREFIX"], "drive_c", "Program Files", "Lantern Notes")
    check(not os.path.exists(product), "nothing installed")


if __name__ == "__main__":
    sys.exit(guiwalk.main(walk))
