"""The fields walk with custom-drawn radio buttons (RadioButtonVersion 1),
which take no keys: options chosen with the mouse, exactly one of them
showing its dot in the screenshot after each click, the text that depends
on the choice following it, and the last choice in the installed INI file."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import guiwalk  # noqa: E402
from guiwalk import check  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
TITLE = "Fields Walk Setup"
DOT = "ffffff"      # the theme's CheckBoxCheckMark


def dots(s, page, options, name):
    """Which options show the selected dot at their circle's centre (the
    screenshot holds the frame: borders alike on three sides, the caption
    on top)."""
    shot = s.shot(name, TITLE)
    border, top = s.client_in_shot(shot, page)
    return [s.pixel(shot, border + w.x + w.h // 2, top + w.y + w.h // 2) == DOT for w in options]


def walk(s, args):
    with open(os.path.join(HERE, "fields.xml"), encoding="utf-8") as f:
        script = f.read().replace('<Options w="500" h="360">', '<Options w="500" h="440">')
        script = script.replace("<CheckBoxVersion>1</CheckBoxVersion>",
                                  "<CheckBoxVersion>1</CheckBoxVersion>\n"
                                  "    <RadioButtonVersion>1</RadioButtonVersion>")
    path = s.write_script("fields-special", script)
    notes = s.notes_file()
    exe = s.pack(path, "fields-special", [notes, (os.path.join(s.build, "installer.exe"), "uninstall.exe")])
    s.start(exe)

    page = s.wait_page()
    options = [w for w in page.windows if w.cls == "wxSpecialRadioButton"]
    check(len(options) == 3 and all(w.shown for w in options), "three drawn options:\n" + page.text())
    check(dots(s, page, options, "special-first") == [True, False, False], "the first option is selected")

    s.click(TITLE, page, options[2].x + options[2].h // 2, options[2].y + options[2].h // 2)
    page = s.wait_page_update(page, lambda p: p.by_label("Every module").shown)
    check(dots(s, page, options, "special-full") == [False, False, True], "only Full is selected")
    s.click(TITLE, page, options[1].x + options[1].h // 2, options[1].y + options[1].h // 2)
    page = s.wait_page_update(page, lambda p: not p.by_label("Every module").shown)
    check(dots(s, page, options, "special-standard") == [False, True, False], "only Standard is selected")
    # A click on the selected option changes nothing.
    s.click(TITLE, page, options[1].x + options[1].h // 2, options[1].y + options[1].h // 2)
    check(dots(s, page, options, "special-standard-again") == [False, True, False], "Standard stays selected")

    texts = [w for w in page.windows if w.cls == "wxTextCtrl"]
    s.click(TITLE, page, texts[0].x + 5, texts[0].y + texts[0].h // 2)
    s.run("xdotool", "type", "--delay", "60", "Grace")
    s.keys("Tab")
    s.run("xdotool", "type", "--delay", "60", "pw")
    page = s.wait_page_update(page, lambda p: p.by_label("&Install").enabled)
    s.press(page.by_label("&Install").id)
    ini = s.finish_installation(s.wait_page(), TITLE, "Fields Walk\\answers.ini")
    with open(ini, encoding="utf-8", errors="replace") as f:
        text = f.read()
    check("Edition=1" in text.replace(" ", ""), "the edition chosen last:\n" + text)


if __name__ == "__main__":
    sys.exit(guiwalk.main(walk))
