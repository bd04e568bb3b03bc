"""The long texts of a page: an HTML view, a plain text box and a rich text
box showing the same markup file, then the three kinds in their native
formats (an HTML page, a plain text with carriage returns, an RTF text), and
a rich text whose condition is false, which gets no window. Back returns to
the markup page; Cancel and Yes end the run. Then the same pages in a
script's colours: a dark theme, then a light text box background under the
dark theme's light text colour, where every long text and the file log must
still be readable (contrast of at least 4.5 in the screenshot) and an
element's own FgColour holds."""

import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import guiwalk  # noqa: E402
from guiwalk import CANCELLED, check  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
TEXTS = os.path.join(HERE, "texts")
TITLE = "Text Walk Setup"


def check_kinds(page, plain_holds):
    html = page.shown_of("LongTextHtmlWindow")
    # The file log of the themed pages is a text box too, a low one.
    plain = [w for w in page.shown_of("wxTextCtrl") if w.h > page.scaled(100)]
    rich = page.shown_of("wxRichTextCtrl")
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
    s.click_window(TITLE, page, button)
    s.shot("cancel-question", "Cancel information")
    s.keys("Return")
    code = s.wait_exit()
    check(s.exited_with(code, CANCELLED), "exit status %d, not the cancelled %d" % (code, CANCELLED))


# A light background for the long texts under the dark theme's light text
# colour: the text colour is chosen for the background.
LIGHT_LIST = "    <ListBackground>FFFFFF</ListBackground>\n"
# The file log on the themed pages (a List, empty outside a copy).
LOG = '      <List Name="Log" x="245" y="350" w="225" h="40"/>\n'
OWN_COLOUR = "006000"


def drawn_contrast(s, shot, page, window):
    """The background of a text window in the screenshot (its commonest
    colour, inside its border and left of its scroll bar) and the colour of
    its text (the commonest of the others: the body text, not a link)."""
    border, top = s.client_in_shot(shot, page)
    inset = 4
    box = "%dx%d+%d+%d" % (window.w - 2 * inset - 24, window.h - 2 * inset, border + window.x + inset,
                           top + window.y + inset)
    histogram = s.run("convert", shot, "-crop", box, "+repage", "-format", "%c", "histogram:info:-").stdout
    counts = {}
    for line in histogram.splitlines():
        m = re.match(r"\s*(\d+):.*#([0-9A-Fa-f]{6})", line)
        if m:
            counts[m.group(2).lower()] = counts.get(m.group(2).lower(), 0) + int(m.group(1))
    background = max(counts, key=counts.get)
    inked = [c for c, n in counts.items() if n >= 20 and c != background]
    if not inked:
        return None, counts
    text = max(inked, key=counts.get)
    return (background, text, guiwalk.contrast(text, background)), counts


def check_readable(s, shot, page, windows, own=None):
    """Every text window's text reads on its background; an element given
    an own colour is drawn in it."""
    for window in windows:
        drawn, counts = drawn_contrast(s, shot, page, window)
        # A text box caught between its background and its text (a busy
        # machine) is blank for a moment: the window is taken again.
        for attempt in range(10):
            if drawn is not None:
                break
            time.sleep(0.5)
            s.run("import", "-window", s.window_id(TITLE), shot)
            drawn, counts = drawn_contrast(s, shot, page, window)
        check(drawn is not None, "text is drawn in %r: %r" % (window, counts))
        background, text, ratio = drawn
        check(ratio >= 4.5, "%r: text %s on %s, contrast %.2f below 4.5" % (window, text, background, ratio))
        if own is not None and window is own:
            check(text == OWN_COLOUR, "%r keeps its FgColour %s: %s" % (window, OWN_COLOUR, text))


def themed_script(s, name, theme, own_colour):
    with open(os.path.join(HERE, "texts.xml"), encoding="utf-8") as f:
        script = f.read().replace("  <Dialogs>", theme + "  <Dialogs>", 1)
    script = script.replace('      <RichEditText Name="HiddenRich"', LOG + '      <RichEditText Name="HiddenRich"', 1)
    if own_colour:
        script = script.replace('<PlainEditText Name="NativePlain"',
                                '<PlainEditText Name="NativePlain" FgColour="%s"' % OWN_COLOUR, 1)
    return s.write_script(name, script)


def log_of(page):
    log = [w for w in page.shown_of("LogView") if w.h <= page.scaled(100)]
    check(len(log) == 1, "one file log:\n%s" % page.text())
    return log[0]


def walk_themed(s, files):
    """The same pages in a script's colours: the texts in the theme's text
    colour, the HTML view on the page's colour."""
    s.start(s.pack(themed_script(s, "texts-themed", THEME, False), "texts-themed", files), probe="probe-themed")
    markup = s.wait_page()
    shot = s.shot("themed-markup", TITLE, min_colours=16)
    check_readable(s, shot, markup, check_kinds(markup, []))
    s.keys("Return")
    native = s.wait_page()
    shot = s.shot("themed-native", TITLE, min_colours=16)
    html, plain, rich = check_kinds(native, [])
    check(plain.fg == ACTIVE_TEXT, "the plain text in the theme's text colour: %r" % plain)
    for window in (html, plain, rich):
        check(window.bg == PAGE, "the text on the page's colour: %r (%s)" % (window, window.bg))
    check_readable(s, shot, native, (html, plain, rich))
    log = log_of(native)
    check(guiwalk.contrast(log.fg, log.bg) >= 4.5, "the file log reads: %s on %s" % (log.fg, log.bg))
    cancel(s, native)


def walk_light_boxes(s, files):
    """Light text boxes under a light text colour: every kind is drawn in a
    colour readable on white, and the plain text in its own FgColour."""
    theme = THEME.replace("  </ColourTheme>", LIGHT_LIST + "  </ColourTheme>")
    exe = s.pack(themed_script(s, "texts-light", theme, True), "texts-light", files)
    s.start(exe, probe="probe-light")
    markup = s.wait_page()
    shot = s.shot("light-markup", TITLE, min_colours=16)
    kinds = check_kinds(markup, [])
    for window in kinds:
        check(window.bg == "ffffff", "the text on its own background: %r (%s)" % (window, window.bg))
    check_readable(s, shot, markup, kinds)
    s.keys("Return")
    native = s.wait_page()
    shot = s.shot("light-native", TITLE, min_colours=16)
    html, plain, rich = check_kinds(native, [])
    check(plain.fg == OWN_COLOUR, "the plain text in its own FgColour: %r (%s)" % (plain, plain.fg))
    check_readable(s, shot, native, (html, plain, rich), own=plain)
    log = log_of(native)
    check(log.bg == "ffffff" and guiwalk.contrast(log.fg, log.bg) >= 4.5,
          "the file log reads: %s on %s" % (log.fg, log.bg))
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
    # Every word and accent of the RTF text: its groups and escapes.
    for text in ("RTF notes", "Plain, italic and underlined text, caf\u00e9, Stra\u00dfe, K\u00f6ln, M\u00fcnchen."):
        check(text in rich.label, "the RTF text shows %r: %r" % (text, rich.label))
    check(len(native.shown_of("wxRichTextCtrl")) == 1, "the rich text with a false condition has no window")
    # A click on the HTML page's link leaves the page as it is.
    s.click(TITLE, native, html.x + 20, html.y + native.scaled(60))
    s.command("dump")
    after = s.wait_page()
    check_kinds(after, ["Plain notes"])

    back = after.by_label("&Back")
    s.click_window(TITLE, after, back)
    again = s.wait_page()
    check(again.dialog == 0, "Back shows the markup page again")
    check_kinds(again, ["Release notes"])
    s.shot("markup-again", TITLE, min_colours=16)

    cancel(s, again)

    walk_themed(s, files)
    walk_light_boxes(s, files)


if __name__ == "__main__":
    sys.exit(guiwalk.main(walk))
