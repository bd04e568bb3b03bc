"""The sample product installed in its window, from the splash screen to
Finish, and removed again through the uninstall command it registered.

The script is the sample's own (sample/install.xml) with what a graphical
walk needs on top: the options page and the copy page get a button that
leaves through an exit confirmation page; the copy page shows the status line, the overall bar
and the log view; the product carries enough data files for a copy that
can be watched while it runs; and its first program step (a small test
program) holds the installation until the walk lets it go, so that the
ways out are tried while the installer is surely busy.

The walk: Welcome, the licence, Back once and forward again, Next held
back until the licence is accepted with its check box; on the options page a user name typed and the full edition chosen, then Cancel
answered No and the exit confirmation left with Stay, each time with the
values still there (the cancel question centred on the window); the copy
watched as it grows; then, while the program step holds the installation,
Next, Cancel and the way out through the exit confirmation disabled and
without the focus, a click on Cancel asking nothing, and the close box
refused (the installation cannot be aborted then: a box centred on the
window says so; with a second such box open the installation is let go,
ends underneath, and the box closes by itself); Finish. Then the machine as the console's end-to-end test
checks it (files, registry, environment, INI file, shortcut, the program
run, the registration), the uninstallation through the registered command
in its window as another installer runs it (the named events of the parent
and the child), and the machine back as it was before."""

import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import guiwalk  # noqa: E402
from guiwalk import check, WalkFailure  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
SAMPLE = os.path.join(ROOT, "sample")
TITLE = "Lantern Notes Setup"
PRODUCT_DIR = "C:\\Program Files\\Lantern Notes"
PRODUCT_KEY = "HKCU\\Software\\Lantern Notes Sample"
REGISTRATION = "Lantern Notes Sample"
USER = "Ada Window"
DATA_FILES = 2000
DATA_FILE_BYTES = 4096
CANCEL_TITLE = "Cancel information"

# The way out through the exit confirmation, beside the sample's own
# buttons.
LEAVE = """
      <Button Action="ConfirmExit" x="110" y="50" w="80" h="30" VAlign="bottom">&amp;Leave...</Button>"""
OPTIONS_NEXT = "&Install"
ACCEPT = "I accept the terms of the licence"
COPY_PAGE = """<CopyProgress Special="Busy;AutoNext" w="500" h="420">
      <Text x="20" y="20" w="-20" h="30">Installing [PRODUCT]...</Text>
      <Text Name="Destination" x="20" y="60" w="-20" h="20">Preparing the copy...</Text>
      <Progress Name="Overall" x="20" y="90" w="-20" h="24"/>
      <List Name="Destfilelist" x="20" y="130" w="-20" h="170"/>
      <HLine x="1" y="70" w="-1" h="1" VAlign="bottom"/>
      <Button Name="Next" Disableable="1" x="100" y="50" w="80" h="30" HAlign="right" VAlign="bottom">&amp;Next</Button>
      <Button Name="Cancel" x="20" y="50" w="80" h="30" VAlign="bottom">&amp;Cancel</Button>
      <Button Action="ConfirmExit" x="110" y="50" w="80" h="30" VAlign="bottom">&amp;Leave...</Button>
    </CopyProgress>"""
EXIT_PAGE = """<ExitConfirmation>
    <Text x="20" y="20" w="-20" h="30" FontSize="14">Leave the installation of [PRODUCT]?</Text>
    <Text x="20" y="70" w="-20" h="40">Nothing has been installed yet.</Text>
    <HLine x="1" y="70" w="-1" h="1" VAlign="bottom"/>
    <Button Action="ExitConfirmed" x="20" y="50" w="80" h="30" VAlign="bottom">&amp;Leave</Button>
    <Button Action="ReturnFromExit" Default="1" x="100" y="50" w="80" h="30" HAlign="right"
            VAlign="bottom">&amp;Stay</Button>
  </ExitConfirmation>
  <UninstallDialogs>"""


def replace_once(text, old, new):
    if text.count(old) != 1:
        raise WalkFailure("the sample's script has changed: %r is not there once" % old)
    return text.replace(old, new)


def walk_script(s):
    """The sample's script with the walk's layout and data files, and the
    data files."""
    with open(os.path.join(SAMPLE, "install.xml"), encoding="utf-8") as f:
        script = f.read()
    data, lines = s.data_files(DATA_FILES, DATA_FILE_BYTES)
    options_end = script.index("</Options>")
    script = script[:options_end] + LEAVE.strip() + "\n    " + script[options_end:]
    # The sample's copy page with the walk's buttons (the first copy page
    # is the installation's, the second the uninstallation's).
    start = script.index('<CopyProgress Special="Busy;AutoNext" w="500" h="420">')
    end = script.index("</CopyProgress>", start) + len("</CopyProgress>")
    script = script[:start] + COPY_PAGE + script[end:]
    script = replace_once(script, "<UninstallDialogs>", EXIT_PAGE)
    script = replace_once(script, "<AdditionalInstall>\n",
                          '<AdditionalInstall>\n    <RunProgram Wait="1" Arguments="&quot;%s&quot; &quot;%s&quot;">'
                          '%s</RunProgram>\n' % (guiwalk.winpath(hold_file(s, "started")),
                                                  guiwalk.winpath(hold_file(s, "release")),
                                                  guiwalk.winpath(os.path.join(s.build, "tests", "gui",
                                                                               "step-hold.exe"))))
    script = replace_once(script, '<FileSet Name="Documents"',
                          '<FileSet Name="Data">\n    ' + "\n    ".join(lines) + '\n  </FileSet>\n'
                          '  <FileSet Name="Documents"')
    return s.write_script("install", script), data


def hold_file(s, name):
    return os.path.join(s.out, "hold-" + name)


def shown(page, label):
    return any(w.label == label and w.shown for w in page.windows)


def user_box(page, value):
    boxes = [w for w in page.windows if w.cls == "wxTextCtrl" and w.label == value and w.shown]
    return boxes[0] if boxes else None


def check_focus_off_buttons(page, where):
    """While the page's default button waits, no other button has the focus
    (a focused native button takes the default look, and Enter presses it):
    the page's first field has it."""
    buttons = [w for w in page.windows if w.cls == "wxButton" and w.shown]
    check(all(page.focus != b.id for b in buttons),
          "%s: the focus is on a button (%d):\n%s" % (where, page.focus, page.text()))
    check(any(w.id == page.focus and w.shown for w in page.windows),
          "%s: the focus is on no window of the page (%d):\n%s" % (where, page.focus, page.text()))


def options_page(s, page):
    """The options page answered: a user name typed, the full edition; the
    cancel question answered No and the exit confirmation left with Stay
    keep both."""
    s.shot("options", TITLE)
    check(not page.by_label(OPTIONS_NEXT).enabled, "Install waits for the access code")
    check_focus_off_buttons(page, "the options page while Install waits")
    box = user_box(page, "Sample User")
    check(box is not None, "the user name box with its default:\n" + page.text())
    s.click_window(TITLE, page, box)
    s.keys("End", "shift+Home", "Delete")
    s.run("xdotool", "type", "--delay", "60", USER)
    page = s.wait_page_update(page, lambda p: user_box(p, USER) is not None)
    # An empty access code is an invalid field: Next waits for one.
    check(not page.by_label(OPTIONS_NEXT).enabled, "Install waits for the access code")
    code = [w for w in page.windows if w.cls == "wxTextCtrl" and w.label == "<hidden>" and w.shown]
    check(len(code) == 1, "the access code box:\n" + page.text())
    s.click_window(TITLE, page, code[0])
    s.run("xdotool", "type", "--delay", "60", "2718")
    page = s.wait_page_update(page, lambda p: p.by_label(OPTIONS_NEXT).enabled)
    full = [w for w in page.windows if w.cls.endswith("RadioButton") and w.label == "Full" and w.shown]
    check(len(full) == 1, "the Full option:\n" + page.text())
    s.click_window(TITLE, page, full[0])
    s.shot("options-answered", TITLE)

    # Cancel: the script's own question; No goes on with the page as it was.
    s.click_window(TITLE, page, page.by_label("&Cancel"))
    s.answer_box("cancel-question", CANCEL_TITLE, TITLE, "n")
    page = s.wait_page_update(page, lambda p: True)
    check(user_box(page, USER) is not None and shown(page, OPTIONS_NEXT), "the page after No:\n" + page.text())

    # The exit confirmation in place of the page, and back with Stay.
    s.click_window(TITLE, page, page.by_label("&Leave..."))
    leaving = s.wait_page_update(page, lambda p: shown(p, "&Stay"))
    s.shot("exit-confirmation", TITLE)
    check(user_box(leaving, USER) is None and not shown(leaving, OPTIONS_NEXT),
          "the page is hidden:\n" + leaving.text())
    check(shown(leaving, "Leave the installation of Lantern Notes?"), "the exit page's text:\n" + leaving.text())
    s.click_window(TITLE, leaving, leaving.by_label("&Stay"))
    page = s.wait_page_update(leaving, lambda p: shown(p, OPTIONS_NEXT))
    check(not shown(page, "&Stay"), "the exit page is gone:\n" + page.text())
    check(user_box(page, USER) is not None, "the typed name is still there:\n" + page.text())
    s.shot("options-returned", TITLE)
    return page


def log_lines(s, page):
    """The log view's lines that are not blank."""
    views = [w for w in page.windows if w.cls == "LogView" and w.shown]
    return [l for l in s.window_text(views[0].id).splitlines() if l.strip()] if views else []


def last_part(texts):
    """The number of the last data file that the texts name, or None."""
    found = None
    for text in texts:
        for match in re.finditer(r"part(\d{4})\.bin", text):
            found = int(match.group(1))
    return found


def copy_page(s, copying):
    """The copy watched until the program step holds the installation: the
    bar, the status line and the log view (as the engine flushes its lines)
    grow while it runs. Then the close box, the exit confirmation and
    Cancel are refused; with the last box open the step is let go and the
    installation ends underneath. The page after it."""
    values, logs, statuses, shot_at, cancelled, lags = [], [], set(), [], False, []
    page = copying
    data_folder = s.drive_path(PRODUCT_DIR + "\\data")
    while page.dialog == copying.dialog:
        check(not shown(page, "&Stay"), "no exit confirmation during the copy:\n" + page.text())
        bar = [w for w in page.windows if w.label.startswith("value ")]
        if bar:
            values.append(int(bar[0].label.split()[1]))
            lines = log_lines(s, page)
            logs.append(len(lines))
            status = [w.label for w in page.windows if w.cls == "wxStaticText" and w.shown and
                      w.label.startswith(PRODUCT_DIR + "\\")]
            statuses.update(status)
            # How far apart the status line and the log's last line are
            # (kept in copy.txt; the files are not copied in name order).
            named, logged = last_part(status), last_part(lines[-50:])
            if named is not None and logged is not None:
                lags.append(named - logged)
            if 0 < values[-1] < 100 and s.picture(page, "copy-%d" % values[-1]):
                shot_at.append(values[-1])
            if not cancelled and os.path.exists(hold_file(s, "started")):
                cancelled = True
                # While the work runs the buttons that cannot act look
                # disabled, and none of them has the focus; a click on one
                # does nothing.
                s.shot("copy-held", TITLE)
                for label in ("&Next", "&Cancel", "&Leave..."):
                    button = page.by_label(label)
                    check(button.shown and not button.enabled, "%s disabled during the copy: %r" % (label, button))
                    check(page.focus != button.id, "%s has no focus during the copy" % label)
                s.click_window(TITLE, page, page.by_label("&Cancel"))
                time.sleep(1)
                check(s.window_id(CANCEL_TITLE, shown=False) is None, "a disabled Cancel asks nothing")
                # The close box (Alt+F4) is refused with a box, centred on
                # the window.
                s.keys("alt+F4")
                s.answer_box("copy-close-refused", CANCEL_TITLE, TITLE, "Return")
                s.keys("alt+F4")
                s.wait_window(CANCEL_TITLE)
                # The box, made obsolete by the end of the work, closes by
                # itself when the installation ends underneath.
                check(len(os.listdir(data_folder)) == DATA_FILES, "the copy is complete when the step runs")
                open(hold_file(s, "release"), "w").close()
                s.wait_window(CANCEL_TITLE, present=False, timeout=60)
        # A picture of the page when the bar has grown by a tenth since the
        # last one, up to four.
        # (and one as soon as possible: a fast copy is seen in few dumps).
        grown = bar and len(shot_at) < 4 and (not shot_at or values[-1] - shot_at[-1] >= 10)
        s.command("dump shot" if grown else "dump")
        page = s.wait_page(settle=0)
    with open(os.path.join(s.out, "copy.txt"), "w") as f:
        f.write("bar %r\nlog lines %r\npictures at %r\nlog lag %r\n" % (values, logs, shot_at, lags))
    check(cancelled, "Cancel was pressed while the installation ran: %r" % values)
    check(len(set(values)) >= 3 and values == sorted(values), "the bar grows: %r" % values)
    check(shot_at, "the copy was seen under way: %r" % values)
    check(statuses, "the status line names the files copied")
    growing = sorted(set(n for n in logs if n > 0))
    check(logs == sorted(logs) and len(growing) >= 2, "the log view grows: %r" % logs)

    return page


def installed_checks(s):
    """The machine after the installation, as the console's end-to-end test
    checks it."""
    product = s.drive_path(PRODUCT_DIR)
    for name in ["lantern.exe", "uninstall.exe", "install.xml", "install.log", "docs\\readme.txt",
                 "docs\\license.md"] + ["data\\part%04d.bin" % i for i in range(DATA_FILES)]:
        check(os.path.isfile(os.path.join(product, *name.split("\\"))), "%s installed" % name)

    def read(relative, mode="r"):
        with open(os.path.join(product, *relative.split("\\")), mode) as f:
            return f.read()

    with open(os.path.join(SAMPLE, "docs", "readme.txt"), "rb") as f:
        check(read("docs\\readme.txt", "rb") == f.read(), "readme.txt as packed")
    settings = read("lantern.cfg")
    for line in ["home=" + PRODUCT_DIR, "user=" + USER, "edition=1"]:
        check(line in settings, "%r in lantern.cfg:\n%s" % (line, settings))
    values = s.reg_values(PRODUCT_KEY)
    check(values == {"InstallDir": PRODUCT_DIR, "User": USER, "Edition": "0x1"}, "the product's key: %r" % values)
    home = s.reg_values("HKCU\\Environment").get("LANTERN_NOTES_HOME") or s.reg_values(
        "HKLM\\System\\CurrentControlSet\\Control\\Session Manager\\Environment").get("LANTERN_NOTES_HOME")
    check(home == PRODUCT_DIR, "LANTERN_NOTES_HOME: %r" % home)
    ini = read("lantern.ini")
    for line in ["User=" + USER, "Edition=1", "Version=1.0"]:
        check(re.search(r"^%s\s*$" % re.escape(line), ini, re.M) is not None, "%r in lantern.ini:\n%s" % (line, ini))
    appdata = s.run("wine", "cmd", "/c", "echo %APPDATA%").stdout.strip()
    shortcut = s.drive_path(appdata + "\\Microsoft\\Windows\\Start Menu\\Programs\\Lantern Notes\\Lantern Notes.lnk")
    check(os.path.isfile(shortcut), "the Start menu shortcut: %s" % shortcut)
    check("CHECK_RESULT\t0" in read("install.log", "rb").decode("latin-1"), "the program's check passed")
    key = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + REGISTRATION
    registration = s.reg_values(key)
    check(registration.get("DisplayName") == REGISTRATION, "the registration: %r" % registration)
    command = registration.get("UninstallString", "")
    check(command.startswith('"%s\\uninstall.exe" -uninstall="' % PRODUCT_DIR), "UninstallString: %r" % command)
    check("-gui=0" not in command, "a graphical uninstallation: %r" % command)
    return command, shortcut


def uninstall(s, command):
    """The registered command run as another installer runs it, in its
    window: Remove, the uninstallation's pages, Finish."""
    waiter = os.path.join(s.build, "tests", "gui", "uninstall-waiter.exe")
    s.start(waiter, command, probe="uninstall-probe")
    page = s.wait_page()
    s.shot("uninstall-goodbye", TITLE)
    check(shown(page, "Lantern Notes will be removed from %s." % PRODUCT_DIR), "the goodbye page:\n" + page.text())
    s.keys("Return")
    # The removal's page and the registration's go on by themselves.
    removing = False
    while True:
        page = s.wait_page()
        s.shot("uninstall-%d" % page.dialog, TITLE)
        removing = removing or (shown(page, "Removing Lantern Notes...") and
                                any(w.label.startswith("value ") for w in page.windows))
        if shown(page, "Lantern Notes is removed."):
            break
    check(removing, "the removal's page with its bar was seen")
    s.keys("Return")
    code = s.wait_exit()
    with open(os.path.join(s.out, "uninstall-probe-output.txt")) as f:
        report = f.read()
    check(re.search(r"start 1 end 1 parent 0", report) is not None and code == 0,
          "the named events of the parent and the child (exit %d): %r" % (code, report))


def walk(s, args):
    script, data = walk_script(s)
    sample = [os.path.join(s.build, "lantern.exe"), os.path.join(SAMPLE, "docs", "readme.txt"),
              os.path.join(SAMPLE, "docs", "license.md"), os.path.join(SAMPLE, "config", "lantern.cfg"),
              os.path.join(SAMPLE, "config", "lantern.ini")]
    # The uninstaller is the installer's test form too, so that its pages
    # are dumped as well.
    exe = s.pack(script, "lantern", sample + data + [(os.path.join(s.build, "installer-probe.exe"), "uninstall.exe")],
                 head=[os.path.join(SAMPLE, "images", "splash.png")])
    before = s.machine()
    s.start(exe, "-debug=1")

    guiwalk.wait_file(os.path.join(s.probe, "splash.txt"))
    time.sleep(0.5)
    s.shot_screen("splash")
    open(os.path.join(s.probe, "splash.done"), "w").close()

    welcome = s.wait_page()
    s.shot("welcome", TITLE)
    check(shown(welcome, "Welcome to the installation of Lantern Notes 1.0."), "the welcome text:\n" + welcome.text())
    s.keys("Return")
    licence = s.wait_page()
    s.shot("licence", TITLE)
    # The licence's marked-up text, as plain text.
    check(any(w.cls == "wxTextCtrl" and w.shown and w.label.startswith("Lantern Notes licence  This sample licence")
              for w in licence.windows), "the licence text:\n" + licence.text())
    s.keys("alt+b")  # Back once, then forward again
    check(s.wait_page().dialog == welcome.dialog, "Back on the welcome page")
    s.keys("Return")
    again = s.wait_page()
    check(again.dialog == licence.dialog, "the licence again")
    licence = again
    # Next waits for the licence to be accepted.
    check(not licence.by_label("&Next").enabled, "Next before the licence is accepted:\n" + licence.text())
    accept = [w for w in licence.windows if w.label == ACCEPT and w.shown]
    check(len(accept) == 1, "the acceptance box:\n" + licence.text())
    check_focus_off_buttons(licence, "the licence page while Next waits")
    s.click_window(TITLE, licence, accept[0])
    licence = s.wait_page_update(licence, lambda p: p.by_label("&Next").enabled)
    s.shot("licence-accepted", TITLE)
    s.click_window(TITLE, licence, licence.by_label("&Next"))
    options = options_page(s, s.wait_page())

    s.click_window(TITLE, options, options.by_label(OPTIONS_NEXT))
    after = copy_page(s, s.wait_page())
    s.finish_installation(after, TITLE, "Program Files\\Lantern Notes\\lantern.exe")

    command, shortcut = installed_checks(s)
    # The snapshot sees the installation: the product's files, its key and
    # its registration.
    installed = s.machine_changes(before, s.machine())
    registration = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + REGISTRATION
    for part in ["new: F Program Files/Lantern Notes/data/part%04d.bin" % (DATA_FILES - 1),
                 "new: user.reg: [%s]" % PRODUCT_KEY[5:].replace("\\", "\\\\"),
                 "new: system.reg: [%s]" % registration.replace("\\", "\\\\")]:
        check(any(l.startswith(part) for l in installed),
              "%r among the changes:\n%s" % (part, "\n".join(installed[:40])))
    uninstall(s, command)
    check(not os.path.exists(s.drive_path(PRODUCT_DIR)), "the product's folder is gone")
    check(not os.path.exists(shortcut), "the shortcut is gone")
    check(s.reg_values(PRODUCT_KEY) == {}, "the product's key is gone")
    check(not s.registered(REGISTRATION), "the registration is gone")
    # What stays by design: the log of shared installations in Common
    # Files (the uninstaller's copies are in the temporary folder).
    left = [l for l in s.machine_changes(before, s.machine()) if "Common Files/QuerlGroup" not in l]
    check(not left, "the machine is not as before:\n" + "\n".join(left[:60]))


if __name__ == "__main__":
    sys.exit(guiwalk.main(walk))
