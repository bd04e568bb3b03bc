"""The copy log walk: a copy of 8,000 small files watched on the screen.
Pictures of the log view taken one after the other while the copy runs
never show it blank once it holds lines (its lines are written at most
every 200 ms, never for every line, the work never waits for it, and each
repaint reaches the screen whole)."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import guiwalk  # noqa: E402
from guiwalk import check  # noqa: E402

TITLE = "Copy Log Walk Setup"
FILES = 8000

SCRIPT = guiwalk.product_head("Copy Log Walk") + """  <DefValues>
    <Value Name="PRODUCTDIR" DataType="value">C:\\Copy Log Walk</Value>
  </DefValues>
  <FileSet Name="Program">
    <FN Dest="[PRODUCTDIR]">uninstall.exe</FN>
    <FN Dest="[PRODUCTDIR]">install.xml</FN>
%(files)s
  </FileSet>
  <Dialogs>
    <Welcome w="500" h="360">
      <Text x="20" y="20" w="-20" h="40">A copy of many small files.</Text>
      <Button Name="Next" x="100" y="50" w="80" h="30" HAlign="right" VAlign="bottom">&amp;Install</Button>
    </Welcome>
    <CopyProgress Special="Busy;AutoNext" w="500" h="360">
      <Text Name="Destination" x="20" y="20" w="-20" h="20">Preparing the copy...</Text>
      <Progress Name="Overall" x="20" y="50" w="-20" h="24"/>
      <List Name="Destfilelist" x="20" y="90" w="-20" h="200"/>
      <Button Name="Next" Disableable="1" x="100" y="50" w="80" h="30" HAlign="right" VAlign="bottom">&amp;Next</Button>
    </CopyProgress>
    <Finish Special="Finish" w="500" h="360">
      <Text x="20" y="20" w="-20" h="40">Done.</Text>
      <Button Name="Next" x="100" y="50" w="80" h="30" HAlign="right" VAlign="bottom">&amp;Finish</Button>
    </Finish>
  </Dialogs>
  <UninstallDialogs>
    <Goodbye w="500" h="360">
      <Button Name="Next" x="100" y="50" w="80" h="30" HAlign="right" VAlign="bottom">&amp;Remove</Button>
    </Goodbye>
    <CopyProgress Special="Busy;AutoNext" w="500" h="360"/>
    <Finish Special="Finish" w="500" h="360">
      <Button Name="Next" x="100" y="50" w="80" h="30" HAlign="right" VAlign="bottom">&amp;Finish</Button>
    </Finish>
  </UninstallDialogs>
</QuerlGroupInstallation>
"""


def walk(s, args):
    folder = os.path.join(s.out, "data")
    os.makedirs(folder)
    data, lines = [], []
    for i in range(FILES):
        path = os.path.join(folder, "f%05d.txt" % i)
        with open(path, "w") as f:
            f.write("file %d\r\n" % i)
        data.append(path)
        lines.append('    <FN Dest="[PRODUCTDIR]\\data">f%05d.txt</FN>' % i)
    script = s.write_script("copy-log", SCRIPT % {"files": "\n".join(lines)})
    # Only the copy's log is watched: the product is never registered.
    exe = s.pack(script, "copy-log", data + [(os.path.join(s.build, "installer-probe.exe"), "uninstall.exe")],
                 checked=False)
    s.start(exe)
    welcome = s.wait_page()
    s.keys("Return")
    copying = s.wait_page()
    log = [w for w in copying.windows if w.cls == "LogView" and w.shown]
    check(len(log) == 1, "the log view:\n" + copying.text())
    view = log[0]
    wid = s.window_id(TITLE)
    _, _, width, height = s.window_rect(TITLE)
    border, top = copying.client_offset(width, height)
    # The inside of the view, clear of its frame.
    # (and of its scroll bar).
    crop = "%dx%d+%d+%d" % (view.w - 30, view.h - 8, border + view.x + 4, top + view.y + 4)

    frames, blank, started = 0, [], False
    shots = os.path.join(s.out, "frames")
    os.makedirs(shots)
    deadline = time.time() + 240
    # The copy page is left once the probe has dumped the next page.
    after = os.path.join(s.probe, "page-%03d.txt" % (s.pages_seen + 1))
    # The pictures are taken as fast as they come and judged afterwards.
    while time.time() < deadline and not os.path.exists(after):
        path = os.path.join(shots, "%04d.png" % frames)
        done = s.run("import", "-window", wid, "-crop", crop, "+repage", path, check=False).returncode != 0
        if done or not os.path.exists(path) or os.path.exists(after):
            break
        frames += 1
    for frame in range(frames):
        path = os.path.join(shots, "%04d.png" % frame)
        # The view's mean brightness: lines of text darken it by several
        # hundredths; the empty view is its white background and at most
        # the caret.
        mean = float(s.run("convert", path, "-format", "%[fx:mean]", "info:").stdout.strip() or "1")
        if mean < 0.98:
            started = True
        elif started and mean > 0.995:
            blank.append(frame)
    with open(os.path.join(s.out, "frames.txt"), "w") as f:
        f.write("frames %d, blank after the first lines %r\n" % (frames, blank))
    check(frames >= 10, "the copy was watched: %d pictures" % frames)
    check(started, "the log showed lines")
    # The view paints its background and its lines off the screen and
    # shows them in one copy: no picture catches it cleared between the two.
    check(not blank, "the log view was blank in %d of %d pictures: %r" % (len(blank), frames, blank))
    s.finish_page(s.wait_page())
    s.keys("Return")
    check(s.wait_exit() == 0, "the installation succeeded")


if __name__ == "__main__":
    sys.exit(guiwalk.main(walk))
