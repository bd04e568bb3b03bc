"""The sample with its ColourTheme (taken out of the comment), installed and
removed with the keyboard, as a person who trusts the focus ring would.

On every kind of page that offers Cancel (the welcome's texts, the
licence's marked-up text and check box, the options page's every field
kind, the uninstallation's first page) the focus is put on Cancel and
Enter pressed: the cancel question comes (Enter presses the focused button,
the default one only where no button has the focus), centred on the
window; after No the focus is back on Cancel, so Enter asks again, and the
second question is centred too. On the options page the question asked
with Escape from the user name box gives the focus back to that box; a
relative folder, one too long for the product's files and one on a drive
too small (a 4 MiB file system, where one can be mounted) hold Install
back; and Enter on a focused Back goes back. During the uninstallation the question
speaks of the uninstallation; answered Yes there, the window goes and the
product stays installed."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import guiwalk  # noqa: E402
from guiwalk import check  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
SAMPLE = os.path.join(ROOT, "sample")
TITLE = "Lantern Notes Setup"
CANCEL_TITLE = "Cancel information"
PRODUCT_DIR = "C:\\Program Files\\Lantern Notes"
PROBLEM = "This folder cannot be used: "


def themed_script(s):
    """The sample's script with its ColourTheme in force."""
    with open(os.path.join(SAMPLE, "install.xml"), encoding="utf-8") as f:
        script = f.read()
    start = script.index("  <ColourTheme>")
    end = script.index("  </ColourTheme> -->")
    opening = script.rindex("<!--", 0, start)
    script = (script[:opening] + "<!-- the theme -->\n" + script[start:end] + "  </ColourTheme>" +
              script[end + len("  </ColourTheme> -->"):])
    return s.write_script("themed", script)


def question(s, name, expected_text):
    """The cancel question is up: its picture kept, centred on the window,
    its text the expected one; answered No."""
    s.wait_window(CANCEL_TITLE)
    texts = s.box_texts(CANCEL_TITLE)
    check(expected_text in texts, "the question says %r: %r" % (expected_text, texts))
    s.answer_box(name, CANCEL_TITLE, TITLE, "n")


def enter_on_cancel(s, page, name, expected_text):
    """Focus on Cancel, Enter: the question; No; the focus back on Cancel;
    Enter again: the question again, No again. The page as it is then."""
    cancel = page.by_label("&Cancel")
    dialog = page.dialog
    page = s.tab_to(page, cancel.id, 24)
    s.shot(name + "-cancel-focused", TITLE)
    for round in (1, 2):
        s.keys("Return")
        question(s, "%s-question-%d" % (name, round), expected_text)
        page = s.wait_page_update(page, lambda p: p.focus == cancel.id)
        check(page.dialog == dialog and (s.hands_over or s.program.poll() is None), "the run goes on after No")
    return page


def problem_lines(page):
    return [w for w in page.windows if w.label.startswith(PROBLEM) and w.shown]


def folders_refused(s, page):
    """The folder box: a relative folder, one too long for the product's
    files, and (where a small drive can be made) one on a drive too small
    each hold Install back, the first two with a line that says why, the
    last with the disk-space row saying the drive is too small; the
    sample's own folder lets it go again."""
    folder = [w for w in page.windows if w.cls == "wxTextCtrl" and w.label == PRODUCT_DIR and w.shown]
    check(len(folder) == 1, "the folder box:\n" + page.text())
    sizes = [w for w in page.windows if w.label.startswith("Free space: ") and w.shown]
    check(len(sizes) == 1, "the disk-space row on the folder page:\n" + page.text())
    long_folder = "C:\\" + "n" * 250
    for typed, says, name in [("abcC:\\Program Files\\Lantern Notes", "it is not a full path", "relative"),
                              (long_folder, "would be longer than 259 characters", "too-long")]:
        s.type_over(TITLE, page, folder[0], typed, delay=10)
        page = s.wait_page_update(page, lambda p: p.by_id(folder[0].id).label[:40] == typed[:40] and problem_lines(p))
        line = problem_lines(page)[0]
        check(says in line.label, "the line says why: %r" % line.label)
        check(not page.by_label("&Install").enabled, "Install held back for the %s folder" % name)
        check(line.x + line.w <= page.client[0], "the line stays inside the window: %r" % line)
        s.shot("options-folder-" + name, TITLE)
    drive = guiwalk.small_drive(s)
    if drive is None:
        print("walk: no small drive can be mounted here; its case is left out")
    else:
        s.type_over(TITLE, page, folder[0], drive + "\\Lantern Notes", delay=20)
        page = s.wait_page_update(page, lambda p: p.by_id(folder[0].id).label == drive + "\\Lantern Notes" and
                                  not p.by_label("&Install").enabled)
        check(not problem_lines(page), "the small drive's folder itself is fine:\n" + page.text())
        # The disk-space row says why Install waits, inside the window.
        sizes = [w for w in page.windows if w.label.startswith("Free space: ") and w.shown]
        check(len(sizes) == 1 and sizes[0].label.endswith("There is not enough space on this drive."),
              "the disk-space row says the drive is too small:\n" + page.text())
        check(sizes[0].x + sizes[0].w <= page.client[0], "the row stays inside the window: %r" % sizes[0])
        s.shot("options-drive-too-small", TITLE)
    s.type_over(TITLE, page, folder[0], PRODUCT_DIR, delay=20)
    return s.wait_page_update(page, lambda p: not problem_lines(p) and p.by_label("&Install").enabled)


def walk(s, args):
    b = s.build
    exe = s.pack(themed_script(s), "lantern",
                 [os.path.join(b, "lantern.exe"), os.path.join(SAMPLE, "docs", "readme.txt"),
                  os.path.join(SAMPLE, "docs", "license.md"), os.path.join(SAMPLE, "config", "lantern.cfg"),
                  os.path.join(SAMPLE, "config", "lantern.ini"),
                  (os.path.join(b, "installer-probe.exe"), "uninstall.exe")],
                 head=[os.path.join(SAMPLE, "images", "splash.png")])
    s.start(exe, "-debug=1")
    guiwalk.wait_file(os.path.join(s.probe, "splash.txt"))
    open(os.path.join(s.probe, "splash.done"), "w").close()
    installing = "Stopping the installation of Lantern Notes."

    welcome = s.wait_page()
    nxt = welcome.by_label("&Next")
    welcome = s.wait_page_update(welcome, lambda p: p.focus == nxt.id)
    s.shot("welcome", TITLE)
    welcome = enter_on_cancel(s, welcome, "welcome", installing)
    welcome = s.tab_to(welcome, nxt.id)
    s.keys("Return")

    licence = s.wait_page()
    s.shot("licence", TITLE)
    licence = enter_on_cancel(s, licence, "licence", installing)
    accept = [w for w in licence.windows if w.label == "I accept the terms of the licence" and w.shown]
    check(len(accept) == 1, "the acceptance box:\n" + licence.text())
    licence = s.tab_to(licence, accept[0].id, 24)
    s.keys("space")
    licence = s.wait_page_update(licence, lambda p: p.by_label("&Next").enabled)
    # The check box has the focus, no button: Enter presses the default.
    s.keys("Return")

    options = s.wait_page()
    s.shot("options", TITLE)
    options = enter_on_cancel(s, options, "options", installing)
    # Escape from the user name box: the question; No gives the box back
    # the focus.
    user = [w for w in options.windows if w.cls == "wxTextCtrl" and w.label == "Sample User" and w.shown]
    check(len(user) == 1, "the user name box:\n" + options.text())
    options = s.tab_to(options, user[0].id, 24)
    s.keys("Escape")
    question(s, "options-escape-question", installing)
    options = s.wait_page_update(options, lambda p: p.focus == user[0].id)
    # The access code: the Install button can act.
    code = [w for w in options.windows if w.cls == "wxTextCtrl" and w.label == "<hidden>" and w.shown]
    check(len(code) == 1, "the access code box:\n" + options.text())
    s.click_window(TITLE, options, code[0])
    s.run("xdotool", "type", "--delay", "50", "2718")
    options = s.wait_page_update(options, lambda p: p.by_label("&Install").enabled)
    options = folders_refused(s, options)
    # Enter on a focused Back goes back, not on to the installation.
    options = s.tab_to(options, options.by_label("&Back").id, 24)
    s.shot("options-back-focused", TITLE)
    s.keys("Return")
    back = s.wait_page()
    check(back.dialog == licence.dialog, "Enter on Back went back to the licence (page %d)" % back.dialog)
    s.keys("alt+n")
    options = s.wait_page()
    s.click_window(TITLE, options, options.by_label("&Install"))
    s.finish_installation(s.wait_page(), TITLE, "Program Files\\Lantern Notes\\lantern.exe")

    # The uninstallation: the question speaks of it.
    command = s.uninstall_command("Lantern Notes Sample")
    s.start(command[0], *command[1:], probe="uninstall-probe", hands_over=True)
    goodbye = s.wait_page()
    remove = goodbye.by_label("&Remove")
    goodbye = s.wait_page_update(goodbye, lambda p: p.focus == remove.id)
    s.shot("uninstall-goodbye", TITLE)
    removing = "Stopping the uninstallation of Lantern Notes."
    goodbye = enter_on_cancel(s, goodbye, "uninstall", removing)
    check(os.path.isfile(s.drive_path(PRODUCT_DIR + "\\lantern.exe")), "nothing removed after No")
    # Yes this time: the window goes, the product stays.
    s.keys("Return")
    s.wait_window(CANCEL_TITLE)
    s.keys("y")
    s.wait_window(TITLE, present=False, timeout=60)
    s.wait_exit()
    check(os.path.isfile(s.drive_path(PRODUCT_DIR + "\\lantern.exe")), "the product is still installed")
    check(s.registered("Lantern Notes Sample"), "and still registered")


def walk_and_unmount(s, args):
    s.small_drive = None
    try:
        walk(s, args)
    finally:
        guiwalk.release_small_drive(s)


if __name__ == "__main__":
    sys.exit(guiwalk.main(walk_and_unmount))
