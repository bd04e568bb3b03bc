"""The sample with an RTF licence (a rich text element showing a file as a
word processor writes it: a centred bold heading in a larger size, bold,
italic and underlined words in groups, coloured words, a line at 12 points
and bullet lists of two word processors' kinds whose wrapped lines hang
under their text), without and with the sample's ColourTheme. Without the
theme the document's colours are shown as written; with it the text is in
a colour readable on the theme's list colour, and a document colour only
where it reads there (the dark red and blue, not the orange). Without the
theme a folder on a drive too small (a 4 MiB file system, where one can be
mounted) holds Install back, and the disk-space row says why. On the themed
options page the label of the radio button that has the focus stands on a
mark that contrasts 3:1 with the page. Cancel and Yes end each run."""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import guiwalk  # noqa: E402
from guiwalk import CANCELLED, check  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
SAMPLE = os.path.join(ROOT, "sample")
TITLE = "Lantern Notes Setup"
PAGE = "20304a"
LIST = "f0f0f0"
RED, BLUE, ORANGE = "c00000", "0000c0", "ffa040"
TOO_SMALL = "There is not enough space on this drive."
PROBLEM = "b00000"


def script(s, themed):
    """The sample's script with the licence in RTF, and its ColourTheme in
    force when themed."""
    with open(os.path.join(SAMPLE, "install.xml"), encoding="utf-8") as f:
        text = f.read()
    text = text.replace('<PlainEditText Details="QuerlMarkdown" x="20" y="55" w="-20" h="200">license.md'
                        '</PlainEditText>',
                        '<RichEditText x="20" y="55" w="-20" h="200">licence.rtf</RichEditText>', 1)
    check("licence.rtf" in text, "the licence element of the sample was replaced")
    if themed:
        start = text.index("  <ColourTheme>")
        end = text.index("  </ColourTheme> -->")
        opening = text.rindex("<!--", 0, start)
        text = (text[:opening] + "<!-- the theme -->\n" + text[start:end] + "  </ColourTheme>" +
                text[end + len("  </ColourTheme> -->"):])
    return s.write_script("rtf-themed" if themed else "rtf", text)


def colours_in(s, shot, page, window):
    """The colours drawn inside a window of the page in the screenshot, with
    their pixel counts."""
    border, top = s.client_in_shot(shot, page)
    inset = 3
    box = "%dx%d+%d+%d" % (window.w - 2 * inset - 20, window.h - 2 * inset, border + window.x + inset,
                           top + window.y + inset)
    histogram = s.run("convert", shot, "-crop", box, "+repage", "-format", "%c", "histogram:info:-").stdout
    counts = {}
    for line in histogram.splitlines():
        m = re.match(r"\s*(\d+):.*#([0-9A-Fa-f]{6})", line)
        if m:
            counts[m.group(2).lower()] = counts.get(m.group(2).lower(), 0) + int(m.group(1))
    return counts


def near(counts, colour, distance=24):
    """The pixels of a colour within distance on every channel."""
    target = [int(colour[i:i + 2], 16) for i in (0, 2, 4)]
    total = 0
    for c, n in counts.items():
        rgb = [int(c[i:i + 2], 16) for i in (0, 2, 4)]
        if all(abs(a - b) <= distance for a, b in zip(rgb, target)):
            total += n
    return total


def label_colours(s, shot, page, window):
    """The commonest colour of a window in the screenshot and the commonest
    other one: its background and its text."""
    border, top = s.client_in_shot(shot, page)
    box = "%dx%d+%d+%d" % (window.w, window.h, border + window.x, top + window.y)
    histogram = s.run("convert", shot, "-crop", box, "+repage", "-format", "%c", "histogram:info:-").stdout
    counts = {}
    for line in histogram.splitlines():
        m = re.match(r"\s*(\d+):.*#([0-9A-Fa-f]{6})", line)
        if m:
            counts[m.group(2).lower()] = counts.get(m.group(2).lower(), 0) + int(m.group(1))
    ranked = sorted(counts, key=counts.get, reverse=True)
    return ranked[0], ranked[1] if len(ranked) > 1 else ranked[0]


def licence_page(s, themed):
    """Starts the run and goes on to the licence: its screenshot and the
    rich text's colours."""
    b = s.build
    name = "rtf-themed" if themed else "rtf"
    exe = s.pack(script(s, themed), name,
                 [os.path.join(b, "lantern.exe"), os.path.join(SAMPLE, "docs", "readme.txt"),
                  os.path.join(SAMPLE, "docs", "license.md"), os.path.join(HERE, "texts", "licence.rtf"),
                  os.path.join(SAMPLE, "config", "lantern.cfg"),
                  os.path.join(SAMPLE, "config", "lantern.ini"),
                  (os.path.join(b, "installer-probe.exe"), "uninstall.exe")],
                 head=[os.path.join(SAMPLE, "images", "splash.png")])
    s.start(exe, probe="probe-" + name)
    guiwalk.wait_file(os.path.join(s.probe, "splash.txt"))
    open(os.path.join(s.probe, "splash.done"), "w").close()
    welcome = s.wait_page()
    s.click_window(TITLE, welcome, welcome.by_label("&Next"))
    licence = s.wait_page()
    rich = licence.shown_of("wxRichTextCtrl")
    check(len(rich) == 1, "one rich text on the licence page:\n" + licence.text())
    shot = s.shot(name + "-licence", TITLE, min_colours=16)
    return licence, rich[0], colours_in(s, shot, licence, rich[0])


def leave(s, page):
    s.click_window(TITLE, page, page.by_label("&Cancel"))
    s.wait_window("Cancel information")
    s.keys("y")
    code = s.wait_exit()
    check(s.exited_with(code, CANCELLED), "exit status %d, not the cancelled %d" % (code, CANCELLED))


def next_page(s, licence):
    """The licence accepted, on to the options page."""
    accept = [w for w in licence.windows if w.label == "I accept the terms of the licence" and w.shown]
    check(len(accept) == 1, "the acceptance box:\n" + licence.text())
    s.click_window(TITLE, licence, accept[0])
    licence = s.wait_page_update(licence, lambda p: p.by_label("&Next").enabled)
    s.click_window(TITLE, licence, licence.by_label("&Next"))
    return s.wait_page()


def walk_unthemed(s):
    licence, rich, counts = licence_page(s, False)
    for colour, what in ((RED, "the red warnings"), (BLUE, "the blue names"), (ORANGE, "the orange hints")):
        check(near(counts, colour) >= 15, "%s are drawn in %s: %r" % (what, colour, counts))
    # The folder on a drive too small: the disk-space row says so, in red,
    # and Install waits (the access code given, so nothing else holds it).
    options = next_page(s, licence)
    drive = guiwalk.small_drive(s)
    if drive is None:
        print("walk: no small drive can be mounted here; its case is left out")
        leave(s, options)
        return
    code = [w for w in options.windows if w.cls == "wxTextCtrl" and w.label == "<hidden>" and w.shown]
    check(len(code) == 1, "the access code box:\n" + options.text())
    s.click_window(TITLE, options, code[0])
    s.run("xdotool", "type", "--delay", "50", "2718")
    options = s.wait_page_update(options, lambda p: p.by_label("&Install").enabled)
    folder = [w for w in options.windows if w.cls == "wxTextCtrl" and w.label.endswith("Lantern Notes") and w.shown]
    check(len(folder) == 1, "the folder box:\n" + options.text())
    s.type_over(TITLE, options, folder[0], drive + "\\Lantern Notes", delay=20)
    options = s.wait_page_update(options, lambda p: not p.by_label("&Install").enabled and any(
        w.label.endswith(TOO_SMALL) and w.shown for w in p.windows))
    row = [w for w in options.windows if w.label.startswith("Free space: ") and w.shown][0]
    check(row.x + row.w <= options.client[0], "the row stays inside the window: %r" % row)
    check(row.fg == PROBLEM, "the row in the problem colour: %r (%s)" % (row, row.fg))
    s.shot("rtf-options-drive-too-small", TITLE)
    leave(s, options)


def walk_themed(s):
    licence, rich, counts = licence_page(s, True)
    check(rich.bg == LIST, "the licence on the theme's list colour: %r (%s)" % (rich, rich.bg))
    body = max((c for c in counts if c != LIST), key=counts.get)
    check(guiwalk.contrast(body, LIST) >= 4.5, "the text in a colour readable there (%s): %r" % (body, counts))
    for colour, what in ((RED, "the red warnings"), (BLUE, "the blue names")):
        check(near(counts, colour) >= 15, "%s keep their colour, which reads on %s: %r" % (what, LIST, counts))
    check(near(counts, ORANGE, 16) == 0, "the orange, unreadable on %s, gives way: %r" % (LIST, counts))
    # On to the options page: the focus on the selected radio button.
    options = next_page(s, licence)
    radios = [w for w in options.windows if w.cls == "wxCustomRadioButton" and w.shown]
    check(len(radios) == 2, "the two options of the edition:\n" + options.text())
    labels = [[w for w in options.windows if w.id == r.id and w.cls != r.cls and w.shown] for r in radios]
    check(all(len(l) == 1 for l in labels), "the labels of the options:\n" + options.text())
    basic, full = labels[0][0], labels[1][0]
    options = s.tab_to(options, radios[0].id, 24)
    shot = s.shot("rtf-themed-radio-focused", TITLE)
    # The focused option's label is shown on a mark that stands out from
    # the page, its text readable on the mark; the other's is not.
    mark = label_colours(s, shot, options, basic)
    check(guiwalk.contrast(mark[0], PAGE) >= 3, "the focus mark %s on %s: contrast %.2f below 3" %
          (mark[0], PAGE, guiwalk.contrast(mark[0], PAGE)))
    check(guiwalk.contrast(mark[1], mark[0]) >= 3, "the label reads on its mark: %s on %s" % (mark[1], mark[0]))
    check(label_colours(s, shot, options, full)[0] == PAGE, "the other option has no mark")
    # Moved on to the second option, the mark goes with the focus.
    s.keys("Down")
    options = s.wait_page_update(options, lambda p: p.focus == radios[1].id)
    shot = s.shot("rtf-themed-radio-moved", TITLE)
    check(label_colours(s, shot, options, basic)[0] == PAGE, "the first option's mark is gone")
    check(guiwalk.contrast(label_colours(s, shot, options, full)[0], PAGE) >= 3, "the second option has the mark")
    leave(s, options)


def walk(s, args):
    s.small_drive = None
    try:
        walk_unthemed(s)
    finally:
        guiwalk.release_small_drive(s)
    walk_themed(s)


if __name__ == "__main__":
    sys.exit(guiwalk.main(walk))
