"""The long texts of a page: an HTML view, a plain text box and a rich text
box showing the same markup file, then the three kinds in their native
formats (an HTML page, a plain text with carriage returns, an RTF text), and
a rich text whose condition is false, which gets no window. Back returns to
the markup page; Cancel and Yes end the run."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import guiwalk  # noqa: E402
from guiwalk import check  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
TEXTS = os.path.join(HERE, "texts")
TITLE = "Text Walk Setup"
CANCELLED = 1223


def windows_of(page, cls):
    return [w for w in page.windows if w.cls == cls and w.shown]


def check_kinds(page, plain_holds):
    html = windows_of(page, "LongTextHtmlWindow")
    plain = windows_of(page, "wxTextCtrl")
    rich = windows_of(page, "wxRichTextCtrl")
    check(len(html) == 1 and len(plain) == 1 and len(rich) == 1,
          "one shown window of each kind:\n%s" % page.text())
    # The dump gives a text box's content only where the probe writes it as
    # the label; the screenshots show every kind.
    if plain[0].label:
        for text in plain_holds:
            check(text in plain[0].label, "the plain text shows %r: %r" % (text, plain[0].label))
    return html[0], plain[0], rich[0]


def walk(s, args):
    exe = s.pack(os.path.join(HERE, "texts.xml"), "texts",
                 [os.path.join(TEXTS, name) for name in ("texts.md", "page.html", "notes.txt", "notes.rtf")])
    s.start(exe)

    markup = s.wait_page()
    s.shot("markup", TITLE, min_colours=16)
    check(markup.dialog == 0, "the markup page")
    # The plain text is the markup translated: markers and line structure.
    check_kinds(markup, ["Release notes", "Lantern keeps your notes on this machine, caf\u00e9 or not.",
                         "- Search as you type", "\t- in titles", "1. First step"])

    s.keys("Return")  # Next, the default button
    native = s.wait_page()
    s.shot("native", TITLE, min_colours=16)
    check(native.dialog == 1, "the native page")
    html, plain, rich = check_kinds(native, ["Plain notes", "each line stays a line. Caf\u00e9."])
    check("\r" not in plain.label, "no carriage return left")
    check(len(windows_of(native, "wxRichTextCtrl")) == 1, "the rich text with a false condition has no window")
    # A click on the HTML page's link leaves the page as it is.
    s.click(TITLE, native, html.x + 20, html.y + native.scaled(60))
    s.command("dump")
    after = s.wait_page()
    check_kinds(after, ["Plain notes"])

    back = after.by_label("&Back")
    s.click(TITLE, after, back.x + back.w // 2, back.y + back.h // 2)
    again = s.wait_page()
    check(again.dialog == 0, "Back shows the markup page again")
    check_kinds(again, ["Release notes"])
    s.shot("markup-again", TITLE, min_colours=16)

    cancel = again.by_label("&Cancel")
    s.click(TITLE, again, cancel.x + cancel.w // 2, cancel.y + cancel.h // 2)
    s.shot("cancel-question", "Cancel information")
    s.keys("Return")
    code = s.wait_exit()
    check(s.exited_with(code, CANCELLED), "exit status %d, not the cancelled %d" % (code, CANCELLED))


if __name__ == "__main__":
    sys.exit(guiwalk.main(walk))
