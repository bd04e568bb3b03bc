"""The frameless walk: no caption, the client area exactly the script's size,
the installer's own caption-bar buttons (one pressed with the mouse) and
every control of version 1, from the first page to Finish: on a page of
every field kind the drawn check box and options clicked at their places,
the folder, name and password typed (Next disabled while the name or the
password is empty), its summary with the disk space and a link; then the
answers in the installed INI file (the password in no dump, log or file)."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import guiwalk  # noqa: E402
from guiwalk import check, check_answers, fields_to_copy, pictures  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
TITLE = "Frameless Walk Setup"
FOLDER = "C:\\Frameless Walk\\Shared data"


def walk(s, args):
    notes = s.notes_file()
    exe = s.pack(os.path.join(HERE, "frameless.xml"), "frameless",
                 [notes] + pictures(s) + [(os.path.join(s.build, "installer.exe"), "uninstall.exe")])
    s.start(exe, "-debug=1")

    welcome = s.wait_page()
    s.shot("welcome", TITLE)
    check(welcome.client == (welcome.scaled(500), welcome.scaled(360)),
          "the client area is the script's size: %r" % (welcome.client,))
    kinds = {w.cls for w in welcome.windows if w.shown}
    for kind in ("wxSpecialDialogButton", "wxExitButton", "wxIconizeButton"):
        check(kind in kinds, "%s on the page:\n%s" % (kind, welcome.text()))
    close = [w for w in welcome.windows if w.cls == "wxExitButton"][0]
    check((close.x, close.w) == (welcome.client[0] - welcome.scaled(36), welcome.scaled(28)),
          "the close button is right aligned: %r" % close)

    # Wine gives a window without caption no keyboard focus of its own on a
    # display without a window manager: a click on the page gives it, as a
    # person would click on it.
    s.click(TITLE, welcome, welcome.client[0] // 2, welcome.client[1] - welcome.scaled(100))
    welcome = s.wait_page_update(welcome, lambda p: p.focus == 100)
    s.keys("Return")
    options = s.wait_page()
    s.shot("options", TITLE)
    link = [w for w in options.windows if w.cls == "wxSpecialLinkButton"]
    check(link and link[0].shown, "the link button of version 1:\n" + options.text())
    back = [w for w in options.windows if w.cls == "wxBackButton"]
    check(back and back[0].shown, "the caption-bar Back button:\n" + options.text())
    # The caption-bar Back with the mouse, at its place on the screen.
    s.click_window(TITLE, options, back[0])
    again = s.wait_page()
    check(again.dialog == 0, "Back went to the first page")
    s.keys("Return")
    options = s.wait_page()
    s.keys("alt+d")
    s.wait_page_update(options, lambda p: p.by_label("&Next").enabled)
    s.keys("Return")  # Next is the default button now that it is enabled

    # Every field kind in its version-1 controls: the drawn check box and
    # options with the mouse, the boxes with the keys.
    answers = s.wait_page()
    s.shot("answers-empty", TITLE)
    check(answers.client == (answers.scaled(500), answers.scaled(470)),
          "the taller page at its own size: %r" % (answers.client,))
    browse = [w for w in answers.windows if w.cls == "wxBrowseButton"]
    check(len(browse) == 1 and browse[0].shown, "the folder's drawn browse button:\n" + answers.text())
    copying = fields_to_copy(s, TITLE, answers, FOLDER, "frameless-link.txt", drawn=True)
    s.shot("copy", TITLE)
    bars = [w for w in copying.windows if w.cls == "wxSpecialProgressBar"]
    check(bars and bars[0].shown, "the flat progress bar of version 1:\n" + copying.text())
    installed = s.finish_installation(copying, TITLE, "Frameless Walk\\notes.txt")
    check_answers(s, os.path.dirname(installed), FOLDER)


if __name__ == "__main__":
    sys.exit(guiwalk.main(walk))
