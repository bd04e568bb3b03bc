"""The sample whose installation fails (a file stands where its documents'
folder would go): the error summary comes in a box that fits the window
and is centred on it, the installation is undone, and the last page says
only what is true: it points at the summary just shown and at -debug=1
for a record of every step (no log is written without it). Finish ends
the run as failed, with nothing of the product left but the file that was
there before."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import guiwalk  # noqa: E402
from guiwalk import ERROR_TITLE, check  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
SAMPLE = os.path.join(ROOT, "sample")
TITLE = "Lantern Notes Setup"
PRODUCT_DIR = "C:\\Program Files\\Lantern Notes"
FAILED = 255


def walk(s, args):
    b = s.build
    exe = s.pack(os.path.join(SAMPLE, "install.xml"), "lantern",
                 [os.path.join(b, "lantern.exe"), os.path.join(SAMPLE, "docs", "readme.txt"),
                  os.path.join(SAMPLE, "docs", "license.md"), os.path.join(SAMPLE, "config", "lantern.cfg"),
                  os.path.join(SAMPLE, "config", "lantern.ini"), (os.path.join(b, "installer.exe"), "uninstall.exe")],
                 head=[os.path.join(SAMPLE, "images", "splash.png")])
    blocker = s.drive_path(PRODUCT_DIR + "\\docs")
    os.makedirs(os.path.dirname(blocker), exist_ok=True)
    with open(blocker, "w") as f:
        f.write("a file where the documents' folder would go\r\n")
    s.start(exe)
    guiwalk.wait_file(os.path.join(s.probe, "splash.txt"))
    open(os.path.join(s.probe, "splash.done"), "w").close()

    s.wait_page()
    s.keys("Return")
    licence = s.wait_page()
    accept = [w for w in licence.windows if w.label == "I accept the terms of the licence" and w.shown]
    check(len(accept) == 1, "the acceptance box:\n" + licence.text())
    s.click_window(TITLE, licence, accept[0])
    licence = s.wait_page_update(licence, lambda p: p.by_label("&Next").enabled)
    s.keys("alt+n")
    options = s.wait_page()
    code = [w for w in options.windows if w.cls == "wxTextCtrl" and w.label == "<hidden>" and w.shown]
    check(len(code) == 1, "the access code box:\n" + options.text())
    s.click_window(TITLE, options, code[0])
    s.run("xdotool", "type", "--delay", "50", "2718")
    options = s.wait_page_update(options, lambda p: p.by_label("&Install").enabled)
    s.keys("alt+i")

    s.wait_window(ERROR_TITLE, timeout=120)
    s.shot("summary", ERROR_TITLE)
    s.check_centred(ERROR_TITLE, TITLE)
    bx, by, bw, bh = s.window_rect(ERROR_TITLE)
    wx, wy, ww, wh = s.window_rect(TITLE)
    check(wx <= bx and bx + bw <= wx + ww and wy <= by and by + bh <= wy + wh,
          "the summary box fits the window: %r in %r" % ((bx, by, bw, bh), (wx, wy, ww, wh)))
    texts = " ".join(s.box_texts(ERROR_TITLE))
    check("readme.txt" in texts or "license.md" in texts, "the summary names the failed files: %r" % texts)
    s.keys("Return")
    s.wait_window(ERROR_TITLE, present=False)

    last = s.finish_page(s.wait_page())
    last = s.wait_page_update(last, lambda p: p.by_label("&Finish").enabled, timeout=120)
    s.shot("failed-page", TITLE)
    said = [w.label for w in last.windows if w.shown and w.cls.endswith("StaticText")]
    check(any("could not be installed" in t for t in said), "the failure page's text:\n" + last.text())
    check(not any("log names what failed" in t for t in said), "no word of a log that is not there:\n%s" % said)
    check(any("-debug=1" in t for t in said), "the way to a record of every step:\n%s" % said)
    s.keys("Return")
    code = s.wait_exit()
    check(s.exited_with(code, FAILED), "the failed run's exit status %d, not %d" % (code, FAILED))
    check(not s.debug_log(), "no debug log without -debug")
    left = sorted(os.listdir(s.drive_path(PRODUCT_DIR)))
    check(left == ["docs"], "only the file that was there before is left: %r" % left)


if __name__ == "__main__":
    sys.exit(guiwalk.main(walk))
