"""The fields walk: a custom-drawn check box clicked with the mouse (the
text that depends on it appears at once), radio buttons chosen with the
keys, an edit box whose validation keeps Install disabled while it is
empty, and a password box that never shows its value; then the answers in
the installed INI file, and the password in no dump, log or file."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import guiwalk  # noqa: E402
from guiwalk import check, check_password_hidden, ini_values  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
TITLE = "Fields Walk Setup"
NAME = "Ada Lovelace"
PASSWORD = "s3cr3t pass"


def walk(s, args):
    notes = s.notes_file()
    exe = s.pack(os.path.join(HERE, "fields.xml"), "fields",
                 [notes, (os.path.join(s.build, "installer.exe"), "uninstall.exe")])
    s.start(exe, "-debug=1")

    page = s.wait_page()
    s.shot("fields-empty", TITLE)
    # The disk space the product needs on the folder's volume.
    sizes = [w for w in page.windows if w.label.startswith("Free space: ") and w.shown]
    check(len(sizes) == 1 and ", Required space: " in sizes[0].label, "the disk-space row:\n" + page.text())
    box = [w for w in page.windows if w.cls == "wxSpecialCheckBox"]
    check(len(box) == 1 and box[0].shown, "one custom-drawn check box:\n" + page.text())
    box = box[0]
    radios = [w for w in page.windows if w.cls == "wxCustomRadioButton"]
    check([w.shown for w in radios] == [True] * 3, "three radio buttons:\n" + page.text())
    check(radios[0].y < radios[1].y < radios[2].y, "the options one below the other")
    texts = [w for w in page.windows if w.cls == "wxTextCtrl"]
    check(len(texts) == 2, "the edit box and the password box:\n" + page.text())
    name_box, password_box = texts
    check(password_box.label == "<hidden>", "the password box shows no value: %r" % password_box)
    check(name_box.y < password_box.y, "the fields follow each other down the page")
    install = page.by_label("&Install")
    check(install.shown and not install.enabled, "Install waits for a name: %r" % install)
    docs = page.by_label("Documentation included")
    check(not docs.shown, "the documentation note is hidden")

    # The version-1 check box takes no keys: a click in its box checks it,
    # and the text that depends on it is shown at once.
    s.click(TITLE, page, box.x + box.h // 2, box.y + box.h // 2)
    page = s.wait_page_update(page, lambda p: p.by_label("Documentation included").shown)
    s.shot("fields-docs", TITLE)

    # Both boxes are empty, so both are invalid and shown in the invalid
    # colours; Install waits for both.
    check(page.by_id(name_box.id).bg == "f0c0c0" and page.by_id(password_box.id).bg == "f0c0c0",
          "the empty boxes in the invalid colours:\n" + page.text())
    # The name: typed into the edit box (clicked to take the focus); the
    # box turns valid, Install still waits for the password.
    s.click(TITLE, page, name_box.x + 5, name_box.y + name_box.h // 2)
    s.run("xdotool", "type", "--delay", "60", NAME)
    page = s.wait_page_update(page, lambda p: p.by_id(name_box.id).bg == "f0f0f0")
    check(not page.by_label("&Install").enabled, "Install waits for the password")
    # Enter in an edit box moves the focus on (to the password box) instead
    # of pressing Install; once the password is not empty, Install is
    # enabled.
    s.keys("Return")
    page = s.wait_page_update(page, lambda p: p.focus == password_box.id)
    check(page.dialog == 0, "still on the page")
    s.run("xdotool", "type", "--delay", "60", PASSWORD)
    page = s.wait_page_update(page, lambda p: p.by_label("&Install").enabled)
    check(page.by_id(password_box.id).label == "<hidden>", "the password box still shows no value")
    # The name emptied again disables Install again; typed once more.
    s.keys("shift+Tab", "ctrl+a", "BackSpace")
    page = s.wait_page_update(page, lambda p: not p.by_label("&Install").enabled)
    s.run("xdotool", "type", "--delay", "60", NAME)
    page = s.wait_page_update(page, lambda p: p.by_label("&Install").enabled)

    # Shift+Tab from the name to the edition, Down twice to "Full" and
    # Space to choose it.
    # The text that depends on the edition is shown at once.
    check(not page.by_label("Every module").shown, "the full edition's note is hidden")
    s.keys("shift+Tab", "Down", "Down", "space")
    page = s.wait_page_update(page, lambda p: p.by_label("Every module").shown)
    s.shot("fields-answered", TITLE)
    check(page.by_id(password_box.id).label == "<hidden>", "still hidden")

    s.press(install.id)
    ini = s.finish_installation(s.wait_page(), TITLE, "Fields Walk\\answers.ini")
    root = os.path.dirname(ini)
    check(os.path.exists(ini), "answers.ini installed")
    answers = ini_values(ini)
    check(answers.get("Docs") == "1", "the check box's answer: %r" % answers)
    check(answers.get("Edition") == "2", "the edition chosen: %r" % answers)
    check(answers.get("User") == NAME, "the name: %r" % answers)
    check(answers.get("SecretLength") == "11", "the password reached the installation: %r" % answers)

    check_password_hidden(s, root, PASSWORD)


if __name__ == "__main__":
    sys.exit(guiwalk.main(walk))
