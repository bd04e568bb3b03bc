"""The unthemed walk: native buttons in the system's colours, Tab and Enter,
a dialog's two sub-dialogs with their task list and a slide show that
keeps its window from one to the other, Back once, a page of every field
kind answered with the keys (Next disabled while the name or the password
is empty) and its summary, the copy and Finish; then the answers in the
installed INI file (the password in no dump, log or file)."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import guiwalk  # noqa: E402
from guiwalk import check, check_answers, fields_to_copy, tour_slides  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
DATA_FILES = 1500
DATA_FILE_BYTES = 8 * 1024
TITLE = "Plain Walk Setup"
FOLDER = "C:\\Plain Walk\\Shared data"


def walk(s, args):
    notes = s.notes_file()
    # Enough files for a copy whose progress can be watched: the cost of a
    # copy under Wine is in the number of files far more than in their size.
    data, lines = s.data_files(DATA_FILES, DATA_FILE_BYTES)
    with open(os.path.join(HERE, "unthemed.xml")) as f:
        script = f.read().replace("<!--DATA-->", "\n    ".join(lines))
    exe = s.pack(s.write_script("unthemed", script), "unthemed",
                 [notes] + tour_slides(s) + data + [(os.path.join(s.build, "installer.exe"), "uninstall.exe")])
    s.start(exe, "-debug=1")

    welcome = s.wait_page()
    s.shot("welcome", TITLE)
    buttons = welcome.shown_of("wxButton")
    check(len(buttons) == 2, "two native buttons:\n" + welcome.text())
    check(welcome.by_label("&Next").bg != "20304a", "system colours")
    # Once the window is active, Next has the keyboard focus.
    welcome = s.wait_page_update(welcome, lambda p: p.focus == 100)
    # Tab moves the focus on, Shift+Tab back; Enter presses the focused button.
    s.keys("Tab")
    moved = s.wait_page_update(welcome, lambda p: p.focus != 100)
    check(moved.focus == 101, "Tab went to Cancel, not %d" % moved.focus)
    s.keys("shift+Tab")
    s.wait_page_update(moved, lambda p: p.focus == 100)
    s.keys("Return")
    tour = s.wait_page()  # the dialog's own page, then its first sub-dialog
    check((tour.dialog, tour.sub) == (1, -1), "the tour: %d %d" % (tour.dialog, tour.sub))
    first = s.wait_page()
    check((first.dialog, first.sub) == (1, 0), "the first sub-dialog: %d %d" % (first.dialog, first.sub))
    s.shot("tour-first", TITLE)
    tasks = first.shown_of("wxListCtrl")
    check(len(tasks) == 1, "the task list:\n" + first.text())
    slide = first.shown_of("wxStaticBitmap")
    check(len(slide) == 1, "one slide:\n" + first.text())

    s.keys("Return")
    second = s.wait_page()
    check((second.dialog, second.sub) == (1, 1), "the second sub-dialog")
    s.shot("tour-second", TITLE)
    kept = second.shown_of("wxStaticBitmap")
    check(len(kept) == 1 and kept[0].handle == slide[0].handle,
          "the slide show keeps its window: %r then %r" % (slide, kept))
    check(kept[0].y > slide[0].y, "and moves to the second sub-dialog's place")
    check([w.label for w in second.windows if w.label.startswith("The ") and w.shown] ==
          ["The second stop."], "only the second stop's text:\n" + second.text())

    s.keys("alt+b")  # Back: the first sub-dialog again
    back = s.wait_page()
    check((back.dialog, back.sub) == (1, 0), "Back to the first sub-dialog")
    s.keys("Return")
    s.wait_page()
    s.keys("Return")

    # Every field kind, driven by the keys, in the system's colours.
    copying = fields_to_copy(s, TITLE, s.wait_page(), FOLDER, "plain-link.txt", themed=False)
    # The copy: the bar, the status line and the log grow while it runs.
    values, shots = [], 0
    page = copying
    while not page.requested or page.dialog == copying.dialog:
        bar = [w for w in page.windows if w.label.startswith("value ")]
        if page.dialog != copying.dialog:
            break
        if bar:
            values.append(int(bar[0].label.split()[1]))
            if 0 < values[-1] < 100 and shots < 2 and s.picture(page, "copy-%d" % values[-1]):
                shots += 1
        # A dump with a picture only while pictures are still wanted: each
        # one costs the page a moment.
        s.command("dump shot" if shots < 2 else "dump")
        page = s.wait_page()
    check(len(set(values)) >= 2 and values == sorted(values), "the bar grows: %r" % values)
    check(shots >= 1, "the copy was seen under way: %r" % values)
    installed = s.finish_installation(page, TITLE, "Plain Walk\\notes.txt")
    check_answers(s, os.path.dirname(installed), FOLDER)


if __name__ == "__main__":
    sys.exit(guiwalk.main(walk))
