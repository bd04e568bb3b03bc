"""The keyboard walk: the themed product with drawn check boxes and options
(CheckBoxVersion and RadioButtonVersion 1) installed with the keyboard
alone. Tab visits only what takes input, in the page's order (the fields
from top to bottom, then the buttons from left to right; of the options
only the selected one), and never a text; Escape is the page's Cancel
(the cancel question, centred on the window, answered No; the exit
confirmation, and Escape there returns from it); the drawn check box is
ticked with Space and shows a focus mark, the drawn options are chosen
with the arrow keys. The answers arrive in the installed INI file."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import guiwalk  # noqa: E402
from guiwalk import NAME, PASSWORD, QUESTION_TITLE, check, pictures, summary_values  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
TITLE = "Themed Walk Setup"
FOLDER = "C:\\Themed Walk\\Keyboard data"
# The classes of the page's windows that take input.
INPUT_CLASSES = ("wxTextCtrl", "wxDialogButton", "wxButton", "wxSpecialCheckBox", "wxSpecialRadioButton",
                 "wxSpecialLinkButton", "wxLinkStyledButton")


def tab_cycle(s, page, presses):
    """The windows the focus visits with presses Tab presses, in order."""
    seen = []
    for _ in range(presses):
        before = page.focus
        s.keys("Tab")
        page = s.wait_page_update(page, lambda p: p.focus != before)
        seen.append(page.focus)
    return page, seen


def check_order(seen, expected, what):
    """seen follows expected round and round, from wherever it started."""
    check(expected and seen[0] in expected, "%s: Tab reached %r, not one of %r" % (what, seen, expected))
    start = expected.index(seen[0])
    wanted = [expected[(start + i) % len(expected)] for i in range(len(seen))]
    check(seen == wanted, "%s: Tab visits %r, the page's order is %r" % (what, seen, wanted))


def reading_order(windows):
    return sorted(windows, key=lambda w: (w.y, w.x))


def walk(s, args):
    with open(os.path.join(HERE, "themed.xml"), encoding="utf-8") as f:
        script = f.read()
    script = script.replace("  <ColourTheme>", "  <UIConfiguration>\n    <CheckBoxVersion>1</CheckBoxVersion>\n"
                            "    <RadioButtonVersion>1</RadioButtonVersion>\n  </UIConfiguration>\n  <ColourTheme>", 1)
    # The drawn controls' colours, and room for the taller options.
    script = script.replace("  </ColourTheme>", "    <CheckBoxTextOff>F0F0F0</CheckBoxTextOff>\n"
                            "    <CheckBoxTextOn>FFFFFF</CheckBoxTextOn>\n    <CheckBoxPadOff>20304A</CheckBoxPadOff>\n"
                            "    <CheckBoxPadOn>40C080</CheckBoxPadOn>\n    <CheckBoxPadHovered>304060</CheckBoxPadHovered>\n"
                            "    <CheckBoxCheckMark>FFFFFF</CheckBoxCheckMark>\n  </ColourTheme>", 1)
    script = script.replace('<Answers w="500" h="360">', '<Answers w="500" h="470">', 1)
    exe = s.pack(s.write_script("keyboard", script), "keyboard", [s.notes_file()] + pictures(s) +
                 [(os.path.join(s.build, "installer-probe.exe"), "uninstall.exe")])
    s.start(exe)

    # Welcome: two texts, a picture, a slide show and two buttons; Tab
    # goes round the buttons alone, Cancel (left) before Next.
    welcome = s.wait_page()
    nxt, cancel = welcome.by_label("&Next"), welcome.by_label("&Cancel")
    # Once the window is active, Next has the keyboard focus.
    welcome = s.wait_page_update(welcome, lambda p: p.focus == nxt.id)
    welcome, seen = tab_cycle(s, welcome, 3)
    check_order(seen, [cancel.id, nxt.id], "the welcome page")
    s.shot("welcome-cancel-focused", TITLE)
    # Escape: the page's Cancel, whose question sits on the window; No.
    s.keys("Escape")
    s.answer_box("welcome-escape-question", QUESTION_TITLE, TITLE, "n")
    welcome = s.wait_page_update(welcome, lambda p: True)
    check(welcome.dialog == 0, "still on the welcome page")

    s.keys("shift+Tab")
    welcome = s.wait_page_update(welcome, lambda p: p.focus == nxt.id)
    s.keys("Return")
    options = s.wait_page()
    # Escape is the Cancel button of the page: here the exit confirmation,
    # where Escape answers "stay".
    s.keys("Escape")
    leaving = s.wait_page_update(options, lambda p: any(w.label == "&Stay" and w.shown for w in p.windows))
    s.shot("options-escape-exit-confirmation", TITLE)
    s.keys("Escape")
    options = s.wait_page_update(leaving, lambda p: any(w.label == "&Next" and w.shown for w in p.windows))
    check(not any(w.label == "&Stay" and w.shown for w in options.windows), "back from the exit confirmation")
    s.keys("alt+d")
    options = s.wait_page_update(options, lambda p: p.by_label("&Next").enabled)
    s.keys("Return")

    # The answers: every stop in the page's order, then each field answered.
    answers = s.wait_page()
    s.shot("answers-empty", TITLE)
    boxes = [w for w in answers.windows if w.cls == "wxTextCtrl" and w.shown]
    check(len(boxes) == 3, "the folder, name and password boxes:\n" + answers.text())
    folder_box, name_box, password_box = reading_order(boxes)
    checkbox = [w for w in answers.windows if w.cls == "wxSpecialCheckBox"]
    options_shown = [w for w in answers.windows if w.cls == "wxSpecialRadioButton"]
    check(len(checkbox) == 1 and len(options_shown) == 3, "the drawn check box and options:\n" + answers.text())
    browse = [w for w in answers.windows if w.label == "..." and w.shown]
    check(len(browse) == 1, "the browse button:\n" + answers.text())
    page_buttons = [w for w in answers.windows if w.label in ("&Cancel", "&Back", "&Next") and w.shown and w.enabled]
    check(not answers.by_label("&Next").enabled, "Next waits for the answers")
    fields = [folder_box, browse[0], checkbox[0], reading_order(options_shown)[0], name_box, password_box]
    expected = [w.id for w in reading_order(fields)] + [w.id for w in sorted(page_buttons, key=lambda w: w.x)]
    answers, seen = tab_cycle(s, answers, len(expected) + 1)
    check_order(seen, expected, "the answers page")
    texts = [w.id for w in answers.windows if w.cls not in INPUT_CLASSES]
    check(not set(seen) & set(texts), "Tab stops at no text: %r" % (set(seen) & set(texts)))

    # Tab reaches any stop within one round of the page's stops.
    stops = len(expected) + 1
    answers = s.tab_to(answers, folder_box.id, stops)
    s.keys("End", "shift+Home", "BackSpace")
    s.run("xdotool", "type", "--delay", "40", FOLDER)
    answers = s.wait_page_update(answers, lambda p: p.by_id(folder_box.id).label == FOLDER)
    answers = s.tab_to(answers, checkbox[0].id, stops)
    s.shot("answers-checkbox-focused", TITLE)
    s.keys("space")
    s.shot("answers-checkbox-ticked", TITLE)
    options_sorted = reading_order(options_shown)
    answers = s.tab_to(answers, options_sorted[0].id, stops)
    s.shot("answers-option-focused", TITLE)
    s.keys("Down", "Down")
    answers = s.wait_page_update(answers, lambda p: p.focus == options_sorted[2].id)
    s.shot("answers-full-chosen", TITLE)
    # Up from the first goes round to the last and back.
    s.keys("Down")
    answers = s.wait_page_update(answers, lambda p: p.focus == options_sorted[0].id)
    s.keys("Up")
    answers = s.wait_page_update(answers, lambda p: p.focus == options_sorted[2].id)
    answers = s.tab_to(answers, name_box.id, stops)
    s.run("xdotool", "type", "--delay", "40", NAME)
    answers = s.tab_to(answers, password_box.id, stops)
    s.run("xdotool", "type", "--delay", "40", PASSWORD)
    answers = s.wait_page_update(answers, lambda p: p.by_label("&Next").enabled)
    s.shot("answers-given", TITLE)
    s.keys("alt+n")

    summary = s.wait_page()
    s.shot("summary", TITLE)
    rows = summary_values(summary)
    check(rows.get("Documentation") == "Yes", "the check box ticked with Space: %r" % rows)
    check(rows.get("Edition") == "Full edition", "the option chosen with the arrows: %r" % rows)
    check(rows.get("Data folder") == FOLDER, "the folder typed: %r" % rows)
    s.keys("alt+i")
    installed = s.finish_installation(s.wait_page(), TITLE, "Themed Walk\\notes.txt")
    with open(os.path.join(os.path.dirname(installed), "answers.ini"), encoding="utf-8", errors="replace") as f:
        ini = f.read().replace(" ", "")
    for line in ("Docs=1", "Edition=2", "User=" + NAME.replace(" ", ""), "Data=" + FOLDER.replace(" ", "")):
        check(line in ini, "%r in the installed answers:\n%s" % (line, ini))


if __name__ == "__main__":
    sys.exit(guiwalk.main(walk))
