"""The sample with a long product name: its welcome headline wraps at
words inside its box (a smaller font where two lines would not fit the
box), and every text of the page stays inside the window."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import guiwalk  # noqa: E402
from guiwalk import check  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
SAMPLE = os.path.join(ROOT, "sample")
NAME = "Lantern Notes Professionnel Édition for Workgroups"
TITLE = NAME + " Setup"


def walk(s, args):
    b = s.build
    with open(os.path.join(SAMPLE, "install.xml"), encoding="utf-8") as f:
        script = f.read()
    script = script.replace('<Value Name="PRODUCT" DataType="value">Lantern Notes</Value>',
                            '<Value Name="PRODUCT" DataType="value">%s</Value>' % NAME)
    exe = s.pack(s.write_script("long", script), "lantern",
                 [os.path.join(b, "lantern.exe"), os.path.join(SAMPLE, "docs", "readme.txt"),
                  os.path.join(SAMPLE, "docs", "license.md"), os.path.join(SAMPLE, "config", "lantern.cfg"),
                  os.path.join(SAMPLE, "config", "lantern.ini"), (os.path.join(b, "installer.exe"), "uninstall.exe")],
                 head=[os.path.join(SAMPLE, "images", "splash.png")])
    s.start(exe)
    guiwalk.wait_file(os.path.join(s.probe, "splash.txt"))
    open(os.path.join(s.probe, "splash.done"), "w").close()
    page = s.wait_page()
    s.shot("welcome", TITLE)
    headline = page.by_label("Welcome to the installation of %s 1.0." % NAME)
    panels = [w for w in page.windows if w.cls == "wxTextElementPanel" or w.label == "panel"]
    check(any(p.w == headline.w and p.h == headline.h for p in panels),
          "the headline keeps its box:\n" + page.text())
    for w in page.windows:
        if w.shown:
            check(w.x >= 0 and w.x + w.w <= page.client[0], "inside the window: %r" % w)
    s.keys("Escape")
    s.wait_window("Cancel information")
    s.keys("y")
    s.wait_exit()


if __name__ == "__main__":
    sys.exit(guiwalk.main(walk))
