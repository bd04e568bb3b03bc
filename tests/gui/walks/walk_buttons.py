"""The buttons walk: the buttons mean what they say, on pages of the
system's own controls.

A first run whose work fails: Back on the first page looks disabled and a
press of it does nothing; a page whose edit box is optional (its Next has
an EnableCondition that holds with the box empty) lets Next go with the
box empty, and holds it for the one name the condition refuses; on the
answers page Next's EnableCondition asks for the two codes, equal and not
empty, and a usable folder (the folder field's ValidationVariable): it
stays disabled while a code is empty; a folder under a file or on a drive
that does not exist is shown as unusable (a line under the box says why)
and holds Next back; a usable one lets it go. The copy fails (a file's folder lies under
a file), and so do 24 more files: the error summary is shown in a box
centred on the window and no larger than it (the long list scrolls) while
the copy page is still up, and only then the Finish page comes; the run
ends as failed.

A second run whose work succeeds: Escape on the Finish page (its Cancel)
leaves the window at once, with no question, and the run ends as done.
Then the uninstallation through the registered command: Back on its
first page looks disabled and does nothing; Remove, Finish; nothing left."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import guiwalk  # noqa: E402
from guiwalk import ERROR_TITLE, QUESTION_TITLE, check  # noqa: E402

TITLE = "Buttons Walk Setup"
BLOCKER = "C:\\blocker.txt"
PROBLEM = "This folder cannot be used: "
FAILED = 255

BUTTONS = """
      <HLine x="1" y="70" w="-1" h="1" VAlign="bottom"/>
      <Button Name="Next" %s x="100" y="50" w="80" h="30" HAlign="right" VAlign="bottom">&amp;%s</Button>
      <Button Name="Back" x="190" y="50" w="80" h="30" HAlign="right" VAlign="bottom">&amp;Back</Button>
      <Button Name="Cancel" x="20" y="50" w="80" h="30" VAlign="bottom">&amp;Cancel</Button>"""

SCRIPT = guiwalk.product_head("Buttons Walk") + """  <DefValues>
    <Value Name="PRODUCT" DataType="value">Buttons Walk</Value>
    <Value Name="PRODUCTDIR" DataType="value">C:\\Buttons Walk</Value>
    <Value Name="DATADIR" DataType="value">%(datadir)s</Value>
    <Value Name="PW1" DataType="value"></Value>
    <Value Name="PW2" DataType="value"></Value>
    <Value Name="NICK" DataType="value"></Value>
    <Value Name="FOLDER_OK" DataType="value">0</Value>
  </DefValues>
  <FileSet Name="Program">
    <FN Dest="[PRODUCTDIR]">uninstall.exe</FN>
    <FN Dest="[PRODUCTDIR]">install.xml</FN>
    <FN Dest="[DATADIR]">notes.txt</FN>%(more)s
  </FileSet>
  <UninstallWildcards>
    <Mask Dest="[PRODUCTDIR]">backup.dat</Mask>
    <Mask Dest="[PRODUCTDIR]" DeleteParentDirs="1">install.log</Mask>
  </UninstallWildcards>
  <Dialogs>
    <Welcome w="500" h="360">
      <Text x="20" y="20" w="-20" h="40">Welcome to [PRODUCT]: Back has nothing before it.</Text>%(welcome)s
    </Welcome>
    <Optional w="500" h="360">
      <Text x="20" y="20" w="-20" h="30">A nickname, if you want one.</Text>
      <Field Type="EditBox" Label="Nickname" x="20" y="64" w="460">NICK</Field>%(optional)s
    </Optional>
    <Answers w="500" h="360">
      <Text x="20" y="20" w="-20" h="30">The folder and the code twice.</Text>
      <Field Type="Directory" Label="Folder" ValidationVariable="FOLDER_OK" x="20" y="64" w="460">PRODUCTDIR</Field>
      <Field Type="Password" Label="Code" x="20" w="460">PW1</Field>
      <Field Type="Password" Label="Again" x="20" w="460">PW2</Field>%(answers)s
    </Answers>
    <CopyProgress Special="Busy;AutoNext" w="500" h="360">
      <Text x="20" y="20" w="-20" h="30">Installing [PRODUCT]...</Text>
      <Text Name="Destination" x="20" y="60" w="-20" h="20">Preparing the copy...</Text>
      <Progress Name="Overall" x="20" y="90" w="-20" h="24"/>
      <List Name="Destfilelist" x="20" y="130" w="-20" h="150"/>%(copy)s
    </CopyProgress>
    <RegisterApplication Special="AutoNext"/>
    <Finish Special="Finish" w="500" h="360">
      <Text x="20" y="20" w="-20" h="60">[PRODUCT] is installed in [PRODUCTDIR].</Text>
      <HLine x="1" y="70" w="-1" h="1" VAlign="bottom"/>
      <Button Name="Next" x="100" y="50" w="80" h="30" HAlign="right" VAlign="bottom">&amp;Finish</Button>
      <Button Name="Cancel" x="20" y="50" w="80" h="30" VAlign="bottom">&amp;Cancel</Button>
    </Finish>
  </Dialogs>
  <UninstallDialogs>
    <Goodbye w="500" h="360">
      <Text x="20" y="20" w="-20" h="40">[PRODUCT] will be removed.</Text>%(goodbye)s
    </Goodbye>
    <CopyProgress Special="Busy;AutoNext" w="500" h="360">
      <Progress Name="Overall" x="20" y="120" w="-20" h="24"/>
    </CopyProgress>
    <UnregisterApplication Special="AutoNext"/>
    <Finish Special="Finish" w="500" h="360">
      <Text x="20" y="20" w="-20" h="40">[PRODUCT] is removed.</Text>
      <Button Name="Next" x="100" y="50" w="80" h="30" HAlign="right" VAlign="bottom">&amp;Finish</Button>
    </Finish>
  </UninstallDialogs>
</QuerlGroupInstallation>
"""


def product(s, name, datadir, failing=False):
    # The failing run's 24 more files each fail: the summary is longer
    # than the window is high.
    more = "".join('\n    <FN Dest="[DATADIR]\\part%02d">notes.txt</FN>' % i for i in range(24 if failing else 0))
    script = SCRIPT % {"datadir": datadir, "more": more, "welcome": BUTTONS % ("", "Next"),
                       "optional": BUTTONS % ('Disableable="1" EnableCondition="\'[NICK]\' !~ \'admin\'"', "Next"),
                       "answers": BUTTONS % ('Disableable="1" EnableCondition="\'[PW1]\' == \'[PW2]\', '
                                             '\'[PW1]\' != \'\', [FOLDER_OK] == 1"', "Next"),
                       "copy": BUTTONS % ('Disableable="1"', "Next"), "goodbye": BUTTONS % ("", "Remove")}
    return s.pack(s.write_script(name, script), name,
                  [s.notes_file(), (os.path.join(s.build, "installer-probe.exe"), "uninstall.exe")])


def first_page_back(s, page, what):
    """Back on a first page: shown, disabled, no tab stop; a press of it
    leaves the page as it is and the program running."""
    back = page.by_label("&Back")
    check(back.shown and not back.enabled, "Back on the %s looks disabled: %r" % (what, back))
    s.press(back.id)
    time.sleep(1.5)
    check(s.program.poll() is None or s.hands_over, "the program still runs after Back on the %s" % what)
    page = s.wait_page_update(page, lambda p: True)
    check(page.dialog == 0 and page.by_label("&Back").shown, "still the %s:\n%s" % (what, page.text()))
    return page


def optional_page(s, page):
    """The optional nickname: Next works with the box empty; the name the
    condition refuses holds it, and the box emptied again lets it go."""
    boxes = [w for w in page.windows if w.cls == "wxTextCtrl" and w.shown]
    check(len(boxes) == 1 and boxes[0].label == "", "the empty nickname box:\n" + page.text())
    check(page.by_label("&Next").enabled, "Next with the optional box empty: %r" % page.by_label("&Next"))
    s.shot("optional-empty", TITLE)
    s.type_over(TITLE, page, boxes[0], "Admin", delay=30)
    page = s.wait_page_update(page, lambda p: not p.by_label("&Next").enabled)
    s.type_over(TITLE, page, boxes[0], "", delay=30)
    page = s.wait_page_update(page, lambda p: p.by_label("&Next").enabled)
    s.keys("alt+n")
    return s.wait_page()


def problem_lines(page):
    return [w for w in page.windows if w.label.startswith(PROBLEM) and w.shown]


def answers_page(s, page):
    """The answers: Next held while a code is empty (its EnableCondition
    holds) and while the folder cannot be used; a usable folder and the
    codes typed let it go."""
    s.shot("answers-empty", TITLE)
    boxes = sorted([w for w in page.windows if w.cls == "wxTextCtrl" and w.shown], key=lambda w: w.y)
    check(len(boxes) == 3, "the folder and the two code boxes:\n" + page.text())
    folder, code, again = boxes
    check(not page.by_label("&Next").enabled, "Next waits while the codes are empty: %r" % page.by_label("&Next"))
    s.press(page.by_label("&Next").id)
    time.sleep(1)
    page = s.wait_page_update(page, lambda p: True)
    check(page.by_label("&Next").shown, "a press of the disabled Next stays on the page")
    for box in (code, again):
        s.type_over(TITLE, page, box, "abc", delay=30)
    page = s.wait_page_update(page, lambda p: p.by_label("&Next").enabled)

    for typed, shown_as, says in [("C:/blocker.txt/Walk", "C:\\blocker.txt\\Walk", "C:\\blocker.txt is a file"),
                                  ("Q:\\Walk", "Q:\\Walk", "the drive Q: does not exist")]:
        s.type_over(TITLE, page, folder, typed, delay=30)
        page = s.wait_page_update(page, lambda p: p.by_id(folder.id).label == typed and problem_lines(p))
        lines = problem_lines(page)
        check(says in lines[0].label, "the line says why: %r" % lines[0].label)
        check(not page.by_label("&Next").enabled, "Next held back for %s" % shown_as)
        line = lines[0]
        check(line.y >= folder.y + folder.h and line.y + line.h <= page.by_id(code.id).y,
              "the line lies between the folder and the next field: %r\n%s" % (line, page.text()))
        s.shot("answers-unusable-" + ("file" if "blocker" in typed else "drive"), TITLE)
    s.type_over(TITLE, page, folder, "C:\\Buttons Walk", delay=30)
    page = s.wait_page_update(page, lambda p: not problem_lines(p) and p.by_label("&Next").enabled)
    check(page.by_id(code.id).y == code.y, "the fields are back in their places:\n" + page.text())
    s.shot("answers-usable", TITLE)
    return page


def walk(s, args):
    blocker = s.drive_path(BLOCKER)
    with open(blocker, "w") as f:
        f.write("a file where a folder would go\r\n")

    # The first run: its work fails.
    s.start(product(s, "failing", BLOCKER + "\\data", failing=True), "-debug=1")
    welcome = s.wait_page()
    s.shot("welcome", TITLE)
    welcome = first_page_back(s, welcome, "installer's first page")
    s.keys("Return")
    answers = answers_page(s, optional_page(s, s.wait_page()))
    s.keys("alt+n")
    copying = s.wait_page()
    check(copying.by_label("&Cancel").shown, "the copy page:\n" + copying.text())
    # The summary comes while the copy page is still up.
    s.wait_window(ERROR_TITLE, timeout=90)
    time.sleep(1)
    s.shot("work-failed-summary", ERROR_TITLE)
    s.check_centred(ERROR_TITLE, TITLE)
    # The long list fits the window: the box is no larger than the window,
    # and its text (which scrolls) holds the whole summary.
    bx, by, bw, bh = s.window_rect(ERROR_TITLE)
    wx, wy, ww, wh = s.window_rect(TITLE)
    check(wx <= bx and bx + bw <= wx + ww and wy <= by and by + bh <= wy + wh,
          "the summary box fits the window: %r in %r" % ((bx, by, bw, bh), (wx, wy, ww, wh)))
    texts = " ".join(s.box_texts(ERROR_TITLE))
    check("part23" in texts or "more" in texts, "the summary's text in the box: %r" % texts[:600])
    pages = sorted(os.listdir(s.probe))
    check("page-%03d.txt" % (s.pages_seen + 1) not in pages, "no page after the copy while the summary is up")
    log = s.debug_log()
    check("The work failed; the error summary is shown." in log, "the summary was shown:\n" + log[-2000:])
    s.keys("Return")
    s.wait_window(ERROR_TITLE, present=False)
    finish = s.finish_page(s.wait_page())
    # The failed installation is reverted before the last page lets the
    # run end: Finish waits for the revert.
    finish = s.wait_page_update(finish, lambda p: p.by_label("&Finish").enabled, timeout=60)
    s.shot("failed-finish", TITLE)
    # Finish has the focus back once the revert is over, and Enter presses
    # it, as on any last page.
    check(finish.focus == finish.by_label("&Finish").id, "the focus after the revert:\n" + finish.text())
    s.keys("Return")
    code = s.wait_exit()
    check(s.exited_with(code, FAILED), "the failed run's exit status %d, not %d" % (code, FAILED))

    # The second run: its work succeeds; Escape (Cancel) on the Finish page
    # ends it as done, without a question.
    s.start(product(s, "working", "C:\\Buttons Walk\\data"), "-debug=1")
    s.wait_page()
    s.keys("Return")
    answers = optional_page(s, s.wait_page())
    boxes = sorted([w for w in answers.windows if w.cls == "wxTextCtrl" and w.shown], key=lambda w: w.y)
    for box in boxes[1:]:
        s.type_over(TITLE, answers, box, "abc", delay=30)
    answers = s.wait_page_update(answers, lambda p: p.by_label("&Next").enabled)
    s.keys("alt+n")
    page = s.finish_page(s.wait_page())
    check(page.by_label("&Cancel").shown and page.by_label("&Cancel").enabled, "Cancel on the Finish page")
    s.shot("finish", TITLE)
    s.keys("Escape")
    code = s.wait_exit(timeout=30)
    check(s.window_id(QUESTION_TITLE, shown=False) is None, "no question after the work succeeded")
    check(code == 0, "leaving after the work succeeded ends with 0, not %d" % code)
    installed = s.drive_path("C:\\Buttons Walk\\data\\notes.txt")
    check(os.path.isfile(installed), "the product is installed")
    check(s.registered("Buttons Walk"), "and registered")

    # The uninstallation: Back on its first page does nothing.
    command = s.uninstall_command("Buttons Walk")
    s.start(command[0], *command[1:], probe="uninstall-probe", hands_over=True)
    goodbye = s.wait_page()
    s.shot("uninstall-goodbye", TITLE)
    goodbye = first_page_back(s, goodbye, "uninstaller's first page")
    check(os.path.isfile(installed), "nothing removed by Back")
    s.keys("Return")
    page = s.finish_page(s.wait_page())
    s.keys("Return")
    s.wait_exit()
    check(not os.path.exists(s.drive_path("C:\\Buttons Walk")), "the product's folder is gone")
    check(not s.registered("Buttons Walk"), "the registration is gone")


if __name__ == "__main__":
    sys.exit(guiwalk.main(walk))
