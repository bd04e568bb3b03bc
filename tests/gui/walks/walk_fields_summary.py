"""The summary walk: a page of answers (a folder typed, a custom-drawn check
box clicked, an option chosen, a name typed), then a summary page whose
install-parameter fields show each answer as its kind presents it (the long
folder shortened in its middle, Yes or No, the option's description, the
name, a fixed note), following an answer changed on the way back; then the
summary's links clicked with the mouse: the one that runs a section of the
script leaves its copy on drive C:, the one that names a batch file by a
file address opens nothing; and the answers in the installed INI file."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import guiwalk  # noqa: E402
from guiwalk import check, ini_values, summary_values  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
TITLE = "Summary Walk Setup"
NAME = "Grace Hopper"
FOLDER = "C:/Summary Walk/A rather long folder name/for the summary page/of this walk/Version 2"
INSTALLED = FOLDER.replace("/", "\\")
LINKS_Y = 270  # the script's y of the line with links
# The batch file that the second link names: were it opened, it would
# leave its mark on drive C:.
BATCH = "@echo off\r\necho opened> C:\\summary-url-ran.txt\r\n"


def answer(s, page):
    """Answers the first page; returns its page once Next is enabled."""
    boxes = [w for w in page.windows if w.cls == "wxTextCtrl"]
    check(len(boxes) == 2, "the folder box and the name box:\n" + page.text())
    folder_box, name_box = boxes
    s.type_over(TITLE, page, folder_box, FOLDER)
    box = [w for w in page.windows if w.cls == "wxSpecialCheckBox"]
    check(len(box) == 1, "one custom-drawn check box:\n" + page.text())
    s.click(TITLE, page, box[0].x + box[0].h // 2, box[0].y + box[0].h // 2)
    radios = [w for w in page.windows if w.cls == "wxCustomRadioButton"]
    check(len(radios) == 3, "three options:\n" + page.text())
    s.click(TITLE, page, radios[2].x + 8, radios[2].y + radios[2].h // 2)
    s.type_over(TITLE, page, name_box, NAME)
    return s.wait_page_update(page, lambda p: p.by_label("&Next").enabled)


def walk(s, args):
    with open(s.drive_path("C:\\summary-url.bat"), "w", newline="") as f:
        f.write(BATCH)
    notes = s.notes_file()
    exe = s.pack(os.path.join(HERE, "fields_summary.xml"), "summary",
                 [notes, (os.path.join(s.build, "installer.exe"), "uninstall.exe")])
    s.start(exe, "-debug=1")

    page = s.wait_page()
    s.shot("answers-empty", TITLE)
    page = answer(s, page)
    s.shot("answers-given", TITLE)
    s.press(page.by_label("&Next").id)

    page = s.wait_page()
    s.shot("summary-docs", TITLE)
    rows = summary_values(page)
    folder = rows.get("Program folder", "")
    check(folder.startswith("C:\\Summary Walk\\") and "\\...\\" in folder and folder.endswith("\\Version 2")
          and len(folder) < len(INSTALLED), "the folder shortened in its middle: %r\n%s" % (folder, page.text()))
    check(rows.get("Documentation") == "Yes", "the check box as Yes: %r" % rows)
    check(rows.get("Edition") == "Full edition", "the option by its description: %r" % rows)
    check(rows.get("Name") == NAME, "the name: %r" % rows)
    check(rows.get("Note") == "Nothing is copied before you press Install.", "the note: %r" % rows)

    # Back to the answers: the documentation unchecked; the summary follows.
    s.press(page.by_label("&Back").id)
    page = s.wait_page()
    box = [w for w in page.windows if w.cls == "wxSpecialCheckBox"][0]
    s.click(TITLE, page, box.x + box.h // 2, box.y + box.h // 2)
    time.sleep(0.5)
    s.press(page.by_label("&Next").id)
    page = s.wait_page()
    rows = summary_values(page)
    check(rows.get("Documentation") == "No", "the check box as No: %r" % rows)
    check(rows.get("Edition") == "Full edition" and rows.get("Name") == NAME, "the other answers kept: %r" % rows)

    # The links: one line at the script's y, the plain pieces between them.
    links = [w for w in page.windows if w.cls == "wxSpecialLinkButton"]
    check([w.label for w in links] == ["copy the notes", "open the tool"] and all(w.shown for w in links),
          "the two links:\n" + page.text())
    check(all(w.y == page.scaled(LINKS_Y) for w in links), "the links at the script's y:\n" + page.text())
    plain = [w for w in page.windows if w.y == links[0].y and w.label in ("Before you go on: ", " or ", ".")]
    check(len(plain) == 3, "the plain pieces of the line:\n" + page.text())
    s.shot("summary-links", TITLE)
    copied = s.drive_path("C:\\summary-link-ran.txt")
    check(not os.path.exists(copied), "no copy before the click")
    s.click_window(TITLE, page, links[0])
    # The first link runs its section, which makes C:\summary-link-ran.txt.
    guiwalk.wait_file(copied, 20)
    with open(copied, newline="") as f:
        check(f.read() == BATCH, "the copy holds the batch file")
    s.click_window(TITLE, page, links[1])
    time.sleep(3)
    check(not os.path.exists(s.drive_path("C:\\summary-url-ran.txt")), "the file address was not opened")
    page = s.wait_page_update(page, lambda p: p.dialog == 1)
    s.shot("summary-after-links", TITLE)

    s.press(page.by_label("&Install").id)
    ini = s.finish_installation(s.wait_page(), TITLE, INSTALLED[3:] + "\\answers.ini")
    answers = ini_values(ini)
    check(answers == {"Docs": "0", "Edition": "2", "User": NAME}, "the answers installed: %r" % answers)
    log = s.debug_log()
    check("Not a web address, not opened: file:///C:/summary-url.bat" in log, "the refusal is in the debug log")


if __name__ == "__main__":
    sys.exit(guiwalk.main(walk))
