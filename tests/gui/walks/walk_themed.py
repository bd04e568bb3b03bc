"""The themed walk: Welcome, Options (Next disabled until a link button's
action shows the details), the script's exit confirmation and the return
from it, Back once and forward again, a page of every field kind answered
with the keys (Next disabled while the name or the password is empty) and
its summary with the disk space and a link, the copy, Finish; then the
installed file, the answers in its INI file (the password in no dump, log
or file) and the exit code, and the uninstallation through the registered
command in its window, which leaves neither files nor registration."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import guiwalk  # noqa: E402
from guiwalk import check  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
TITLE = "Themed Walk Setup"
FOLDER = "C:\\Themed Walk\\Shared data"

# The answers of the fields page, shared by the sample walks.
NAME = "Ada Lovelace"
PASSWORD = "s3cr3t pass"
INVALID = "f0c0c0"  # the theme's InvalidFieldBackground
ERROR_BOX = "Querl Group Installer Error"


def tab_to(s, page, wid, limit=16):
    """Tab until the window wid has the keyboard focus."""
    for _ in range(limit):
        if page.focus == wid:
            return page
        before = page.focus
        s.keys("Tab")
        page = s.wait_page_update(page, lambda p: p.focus != before)
    check(page.focus == wid, "Tab never reached window %d:\n%s" % (wid, page.text()))
    return page


def type_over(s, title, page, box, text):
    """Clicks into the box, empties it and types text."""
    s.click(title, page, box.x + 5, box.y + box.h // 2)
    s.keys("End", "shift+Home", "BackSpace")
    if text:
        s.run("xdotool", "type", "--delay", "40", text)


def answer_fields(s, title, page, folder, drawn=False, themed=True):
    """Gives every field of the answers page a value: the data folder typed
    (with forward slashes), the documentation checked and the edition
    "Full" chosen (with keys, or with the mouse on the drawn controls of
    version 1, which take no keys), a name and a password typed; Next
    waits while the name or the password is empty. Returns the page with
    Next enabled."""
    boxes = [w for w in page.windows if w.cls == "wxTextCtrl"]
    check(len(boxes) == 3 and all(w.shown for w in boxes), "the folder, name and password boxes:\n" + page.text())
    folder_box, name_box, password_box = boxes
    check(folder_box.y < name_box.y < password_box.y, "the fields follow each other down the page")
    check(password_box.label == "<hidden>", "the password box shows no value: %r" % password_box)
    check(not page.by_label("&Next").enabled, "Next waits for a name: %r" % page.by_label("&Next"))
    if themed:
        check(page.by_id(name_box.id).bg == INVALID and page.by_id(password_box.id).bg == INVALID,
              "the empty boxes in the invalid colours:\n" + page.text())

    typed = folder.replace("\\", "/")
    type_over(s, title, page, folder_box, typed)
    page = s.wait_page_update(page, lambda p: p.by_id(folder_box.id).label == typed)

    if drawn:
        box = [w for w in page.windows if w.cls == "wxSpecialCheckBox"]
        radios = [w for w in page.windows if w.cls == "wxSpecialRadioButton"]
        check(len(box) == 1 and len(radios) == 3, "the drawn check box and options:\n" + page.text())
        s.click(title, page, box[0].x + box[0].h // 2, box[0].y + box[0].h // 2)
        s.click(title, page, radios[2].x + radios[2].h // 2, radios[2].y + radios[2].h // 2)
    else:
        box = [w for w in page.windows if w.label == "Install the documentation" and w.cls != "wxStaticText"]
        radios = [w for w in page.windows if w.cls in ("wxCustomRadioButton", "wxNativeRadioButton")]
        check(len(box) == 1 and len(radios) == 3, "the check box and options:\n" + page.text())
        page = tab_to(s, page, box[0].id)
        s.keys("space")
        # Into the options at the chosen one; Down twice moves to "Full".
        page = tab_to(s, page, radios[0].id)
        s.keys("Down", "Down", "space")
        page = s.wait_page_update(page, lambda p: p.focus == radios[2].id)

    # The name typed: Next still waits for the password. Enter moves the
    # focus on to it on a themed page; on a plain one Tab does.
    type_over(s, title, page, name_box, NAME)
    page = s.wait_page_update(page, lambda p: p.by_id(name_box.id).label == NAME)
    check(not page.by_label("&Next").enabled, "Next waits for the password")
    s.keys("Return" if themed else "Tab")
    page = s.wait_page_update(page, lambda p: p.focus == password_box.id)
    s.run("xdotool", "type", "--delay", "40", PASSWORD)
    page = s.wait_page_update(page, lambda p: p.by_label("&Next").enabled)
    check(page.by_id(password_box.id).label == "<hidden>", "the password box still shows no value")
    # The name emptied disables Next again; typed once more, enabled.
    type_over(s, title, page, name_box, "")
    page = s.wait_page_update(page, lambda p: not p.by_label("&Next").enabled)
    if themed:
        check(page.by_id(name_box.id).bg == INVALID, "the emptied name in the invalid colour")
    s.run("xdotool", "type", "--delay", "40", NAME)
    return s.wait_page_update(page, lambda p: p.by_label("&Next").enabled)


def summary_fields(s, title, page, folder, link_file):
    """The summary page shows each answer as its kind presents it and the
    disk space; its link, clicked, runs its section (a copy on drive C:)."""
    from walk_fields_summary import summary_values
    rows = summary_values(page)
    check(rows.get("Data folder") == folder, "the folder: %r\n%s" % (rows, page.text()))
    check(rows.get("Documentation") == "Yes", "the check box as Yes: %r" % rows)
    check(rows.get("Edition") == "Full edition", "the option by its description: %r" % rows)
    check(rows.get("Name") == NAME, "the name: %r" % rows)
    sizes = [w for w in page.windows if w.label.startswith("Free space: ") and w.shown]
    check(len(sizes) == 1 and ", Required space: " in sizes[0].label, "the disk-space row:\n" + page.text())
    links = [w for w in page.windows if w.cls == "wxSpecialLinkButton" and w.label == "copy the notes"]
    check(len(links) == 1 and links[0].shown, "the summary's link:\n" + page.text())
    copied = os.path.join(s.env["WINEPREFIX"], "drive_c", link_file)
    check(not os.path.exists(copied), "no copy before the click")
    s.click(title, page, links[0].x + links[0].w // 2, links[0].y + links[0].h // 2)
    guiwalk.wait_file(copied, 20)


def check_answers(s, root, folder):
    """The answers in the installed INI file; the password in no page dump,
    no debug-log line and no file of the product but the script's copy."""
    with open(os.path.join(root, "answers.ini"), encoding="utf-8", errors="replace") as f:
        answers = {line.split("=", 1)[0].strip(): line.split("=", 1)[1].strip()
                   for line in f.read().splitlines() if "=" in line}
    check(answers == {"Data": folder, "Docs": "1", "Edition": "2", "User": NAME, "SecretLength": "11"},
          "the answers installed: %r" % answers)
    dumps = ""
    for name in sorted(os.listdir(s.probe)):
        with open(os.path.join(s.probe, name), encoding="utf-8", errors="replace") as f:
            dumps += f.read()
    check(PASSWORD not in dumps, "the password is in no page dump")
    log = s.debug_log()
    check(log != "", "a debug log was written")
    check(PASSWORD not in log, "the password is in no debug-log line")
    for base, _, files in os.walk(root):
        for name in files:
            if name == "install.xml":
                continue  # the script's copy: its condition spells the expected password
            with open(os.path.join(base, name), "rb") as f:
                data = f.read()
            check(PASSWORD.encode() not in data and PASSWORD.encode("utf-16-le") not in data,
                  "the password is not in %s" % name)


def pictures(s):
    """The page's picture and the slide show's two, as payload entries."""
    made = []
    for name, alias, spec in [("banner.png", "banner.png", ["-size", "120x120", "radial-gradient:#f0c040-none"]),
                              ("slide0.png", "slide0", ["-size", "120x120", "gradient:#60a0ff-#203060"]),
                              ("slide1.png", "slide1", ["-size", "120x120", "gradient:#ff8060-#402020"])]:
        path = os.path.join(s.out, name)
        s.run("convert", *spec, path)
        made.append((path, alias))
    return made


def page_past_error_summary(s, timeout=90):
    """The next page; a box with the error summary of failed work, shown
    before it, is pictured and answered OK on the way."""
    import time
    deadline = time.time() + timeout
    while True:
        try:
            return s.wait_page(timeout=3)
        except guiwalk.WalkFailure:
            s.pages_seen -= 1
            if time.time() > deadline:
                raise
            if s.window_id(ERROR_BOX) is not None:
                s.shot("error-summary", ERROR_BOX)
                s.keys("Return")


def walk(s, args):
    notes = s.notes_file()
    # The uninstaller is the installer's test form too, so that its pages
    # are dumped as well.
    exe = s.pack(os.path.join(HERE, "themed.xml"), "themed",
                 [notes] + pictures(s) + [(os.path.join(s.build, "installer-probe.exe"), "uninstall.exe")])
    s.start(exe, "-debug=1")

    welcome = s.wait_page()
    shot = s.shot("welcome", TITLE)
    width, height = welcome.client
    nxt = welcome.by_id(100)
    check(nxt.cls == "wxDialogButton" and nxt.shown and nxt.enabled, "Next: %r" % nxt)
    check(nxt.bg == "3a5a8a", "Next has the theme's button colour: %r" % nxt.bg)
    # The page is the script's size scaled; Next is right and bottom
    # aligned, 110 and 45 units from those edges, 90 x 30 units large.
    # (A framed page is the scaled size less what the system's border takes
    # beyond the one border the frame adds.)
    check(0 <= welcome.scaled(500) - width <= 4 and 0 <= welcome.scaled(360) - height <= 4,
          "page %dx%d" % (width, height))
    check((nxt.x, nxt.y, nxt.w, nxt.h) == (width - welcome.scaled(110), height - welcome.scaled(45),
                                           welcome.scaled(90), welcome.scaled(30)), "Next at %r" % nxt)
    pictures_shown = [w for w in welcome.windows if w.cls == "wxStaticBitmap" and w.shown]
    check(len(pictures_shown) == 2, "the picture and one slide:\n" + welcome.text())
    check(s.pixel(shot, 10, height - 20 + 20) != "", "screenshot readable")
    background = s.pixel(shot, width // 2, height - 80 + 22)
    check(background == "20304a", "the page background is the theme's: %s" % background)

    s.keys("Return")  # Enter presses the default button
    options = s.wait_page()
    s.shot("options-details-hidden", TITLE)
    nxt = options.by_label("&Next")
    check(nxt.shown and not nxt.enabled, "Next waits for the details: %r" % nxt)
    details = [w for w in options.windows if w.label.startswith("The details")]
    check(details and not details[0].shown, "the details are hidden:\n" + options.text())

    s.keys("alt+d")  # the link button's mnemonic
    options = s.wait_page_update(options, lambda p: p.by_label("&Next").enabled)
    s.shot("options-details-shown", TITLE)

    # The script's exit confirmation in place of the page, and back: the
    # page as it was (the details shown, Next enabled).
    s.keys("alt+c")
    leaving = s.wait_page_update(options, lambda p: any(w.label == "&Stay" and w.shown for w in p.windows))
    s.shot("exit-confirmation", TITLE)
    check(not any(w.label == "&Next" and w.shown for w in leaving.windows), "the page is hidden")
    s.keys("alt+s")
    options = s.wait_page_update(leaving, lambda p: any(w.label == "&Next" and w.shown for w in p.windows))
    check(options.by_label("&Next").enabled, "Next still enabled")
    check(not any(w.label == "&Stay" and w.shown for w in options.windows), "the exit page is gone")
    details = [w for w in options.windows if w.label.startswith("The details")]
    check(details and details[0].shown, "the details still shown:\n" + options.text())

    s.keys("alt+b")  # Back, then forward again with Enter
    welcome = s.wait_page()
    check(welcome.dialog == 0, "back on the first page")
    s.keys("Return")
    options = s.wait_page()
    check(options.by_label("&Next").enabled, "SHOW_MORE kept: Next is enabled")
    s.keys("alt+n")

    # Every field kind, driven by the keys.
    answers = s.wait_page()
    s.shot("answers-empty", TITLE)
    answers = answer_fields(s, TITLE, answers, FOLDER)
    s.shot("answers-given", TITLE)
    s.keys("alt+n")
    summary = s.wait_page()
    s.shot("summary", TITLE)
    summary_fields(s, TITLE, summary, FOLDER, "themed-link.txt")
    s.keys("alt+i")
    copying = s.wait_page()
    s.shot("copy", TITLE)
    installed = s.finish_installation(copying, TITLE, "Themed Walk\\notes.txt")
    check_answers(s, os.path.dirname(installed), FOLDER)
    check(s.registered("Themed Walk"), "the product is registered")

    # The registered uninstall command, in its window as well: the parent
    # copies itself and starts the child, whose pages these are.
    command = s.uninstall_command("Themed Walk")
    check("-gui=0" not in command, "a graphical installation registers a graphical uninstallation: %r" % command)
    s.start(command[0], *command[1:], probe="uninstall-probe", hands_over=True)
    goodbye = s.wait_page()
    s.shot("uninstall-goodbye", TITLE)
    check(any(w.label == "&Remove" and w.shown for w in goodbye.windows), "the goodbye page:\n" + goodbye.text())
    s.keys("Return")
    page = page_past_error_summary(s)
    while not any(w.label == "&Finish" and w.shown for w in page.windows):
        page = page_past_error_summary(s)
    s.shot("uninstall-finish", TITLE)
    s.keys("Return")
    s.wait_exit()
    check(not os.path.exists(os.path.dirname(installed)), "the product's folder is gone")
    check(not s.registered("Themed Walk"), "the registration is gone")


if __name__ == "__main__":
    sys.exit(guiwalk.main(walk))
