"""The long texts of a page: an HTML view, a plain text box and a rich text
box showing the same markup file, then the three kinds in their native
formats (an HTML page, a plain text with carriage returns, an RTF text), and
a rich text whose condition is false, which gets no window. Back returns to
the markup page; Cancel and Yes end the run. Then the same pages in a
script's colours."""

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


THEME = """  <ColourTheme>
    <DialogBackground>20304A</DialogBackground>
    <DialogForeground>F0F0F0</DialogForeground>
    <ActiveText>F0E0A0</ActiveText>
    <InactiveText>8090A0</InactiveText>
    <ButtonsBackground>3A5A8A</ButtonsBackground>
    <ButtonsText>FFFFFF</ButtonsText>
    <ActiveButtonsBackground>5A8AC0</ActiveButtonsBackground>
    <ActiveButtonsText>FFFFFF</ActiveButtonsText>
  </ColourTheme>
"""
ACTIVE_TEXT = "f0e0a0"
PAGE = "20304a"


def cancel(s, page):
    button = page.by_label("&Cancel")
    s.click(TITLE, page, button.x + button.w // 2, button.y + button.h // 2)
    s.shot("cancel-question", "Cancel information")
    s.keys("Return")
    code = s.wait_exit()
    check(s.exited_with(code, CANCELLED), "exit status %d, not the cancelled %d" % (code, CANCELLED))


def walk_themed(s, files):
    """The same pages in a script's colours: the texts in the theme's text
    colour, the HTML view on the page's colour."""
    with open(os.path.join(HERE, "texts.xml"), encoding="utf-8") as f:
        script = f.read().replace("  <Dialogs>", THEME + "  <Dialogs>", 1)
    themed = os.path.join(s.out, "texts-themed.xml")
    with open(themed, "w", encoding="utf-8") as f:
        f.write(script)
    s.start(s.pack(themed, "texts-themed", files), probe="probe-themed")
    s.wait_page()
    s.shot("themed-markup", TITLE, min_colours=16)
    s.keys("Return")
    native = s.wait_page()
    s.shot("themed-native", TITLE, min_colours=16)
    html, plain, rich = check_kinds(native, [])
    check(plain.fg == ACTIVE_TEXT, "the plain text in the theme's text colour: %r" % plain)
    for window in (html, plain, rich):
        check(window.bg == PAGE, "the text on the page's colour: %r (%s)" % (window, window.bg))
    cancel(s, native)


def walk(s, args):
    files = [os.path.join(TEXTS, name) for name in ("texts.md", "page.html", "notes.txt", "notes.rtf")]
    exe = s.pack(os.path.join(HERE, "texts.xml"), "texts", files)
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
    check("<CR>" not in plain.label, "no carriage return left: %r" % plain.label)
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

    cancel(s, again)

    walk_themed(s, files)


if __name__ == "__main__":
    sys.exit(guiwalk.main(walk))
