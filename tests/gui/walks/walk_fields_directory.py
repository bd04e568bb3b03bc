"""The directory fields walk, in the plain look and in the themed look
(DirectoryFieldVersion 1): a folder typed with forward and doubled slashes
reaches its variable corrected at once (a text shown under that condition
appears), a box cleared holds Install back at once and typed again releases
it, a folder of more than 170 CJK characters (over 500 bytes) arrives whole,
the "..." button opens the folder picker, whose choice fills the box, and
the product's files end up in exactly the folder typed, the data folder
whole in its INI file and action log."""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import guiwalk  # noqa: E402
from guiwalk import check  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
TITLE = "Directory Walk Setup"
PICKER = "Select a directory"
# Wine's folder picker keeps a caption of its own.
PICKER_TITLES = (PICKER, "Select Folder")
PICKED = "C:\\windows"
CORRECTED = "The program folder as typed, corrected"
INVALID = "f0c0c0"  # the theme's InvalidFieldBackground
HOVER = "5a8ac0"    # DefaultActiveButtonBackground: the themed box under the mouse
FOCUS = "ffffff"    # ActiveButtonsText: the themed box with the focus

# The data folder below the walk's own: four levels of 44 CJK characters
# (531 bytes in UTF-8 with their separators), 193 characters in all.
CJK_LEVELS = ["\u6587\u4ef6\u5939" * 14 + "\u6570\u636e", "\u76ee\u5f55" * 22, "\u8def\u5f84\u540d" * 14 + "\u957f\u5ea6",
              "\u6570\u636e\u6587\u4ef6" * 11]


def product(look, corrected):
    """The script of one look and its product name; its text
    "ProgramCorrected" shows while the program folder is corrected."""
    with open(os.path.join(HERE, "fields_directory.xml"), encoding="utf-8") as f:
        script = f.read()
    name = "Directory Walk " + look
    script = script.replace("<Fullname>Directory Walk</Fullname>", "<Fullname>%s</Fullname>" % name)
    script = script.replace("'C:\\Walk\\Program Files'", "'%s'" % corrected)
    if look == "Themed":
        script = script.replace("<DirectoryFieldVersion>0</DirectoryFieldVersion>",
                                "<DirectoryFieldVersion>1</DirectoryFieldVersion>")
    return script, name


# Holds the X clipboard with the text read from standard input until it
# is killed (or for two minutes), after writing "ready".
CLIPBOARD_HOLDER = """
import sys, tkinter
text = sys.stdin.read()
root = tkinter.Tk()
root.withdraw()
root.clipboard_clear()
root.clipboard_append(text)
root.update()
print("ready", flush=True)
root.after(120000, root.destroy)
root.mainloop()
"""


def paste(s, text):
    """Pastes text with Ctrl+V from the X clipboard. xdotool types a
    character that the keyboard lacks by remapping a spare key for it, and
    under Wine now and then one of a long run of such characters is lost;
    the clipboard hands the window the whole text at once."""
    holder = subprocess.Popen([sys.executable, "-c", CLIPBOARD_HOLDER], env=s.env, stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, text=True, encoding="utf-8")
    try:
        holder.stdin.write(text)
        holder.stdin.close()
        check(holder.stdout.readline().strip() == "ready", "the clipboard holder started")
        s.keys("ctrl+v")
        time.sleep(1)
    finally:
        holder.kill()
        holder.wait()


def picker_window(s, timeout=20):
    deadline = time.time() + timeout
    while time.time() < deadline:
        for title in PICKER_TITLES:
            if s.window_id(title) is not None:
                return title
        time.sleep(0.3)
    return None


def browse(s, page, look, button, box):
    """The "..." button opens the folder picker over the page; a folder
    typed into its name box and Enter put it into the box and the
    variable."""
    s.click_window(TITLE, page, button)
    title = picker_window(s)
    if title is None:
        s.shot_screen(look.lower() + "-no-picker")
        names = [l for l in s.run("xwininfo", "-root", "-tree").stdout.splitlines() if '"' in l]
        raise guiwalk.WalkFailure("the %r picker did not open; windows:\n%s" % (PICKER, "\n".join(names)))
    time.sleep(1.5)
    s.shot_screen(look.lower() + "-picker")
    s.run("xdotool", "type", "--delay", "40", PICKED)
    s.keys("Return")
    s.wait_window(title, present=False)
    return s.wait_page_update(page, lambda p: p.by_id(box.id).label.lower() == PICKED.lower())


def cjk_font(s):
    """Wine's own fonts have no CJK characters: the session's fonts gain
    the machine's fallback font (fonts-droid-fallback), which stands in for
    the faces that Wine looks for them in, so that the folder can be read
    in the screenshots."""
    listed = s.run("dpkg", "-L", "fonts-droid-fallback", check=False).stdout
    fonts = [l for l in listed.splitlines() if l.endswith(".ttf")]
    if not fonts:
        print("fonts-droid-fallback is missing: CJK characters show as boxes")
        return
    conf = s.env["FONTCONFIG_FILE"]
    with open(conf) as f:
        text = f.read()
    with open(conf, "w") as f:
        f.write(text.replace("<fontconfig>", "<fontconfig><dir>%s</dir>" % os.path.dirname(fonts[0]), 1))
    # The faces that text boxes fall back to for CJK characters are that
    # font.
    faces = ("SimSun", "NSimSun", "SimHei", "Microsoft YaHei", "Microsoft YaHei UI", "Microsoft JhengHei",
             "Microsoft JhengHei UI", "PMingLiU", "MingLiU", "MS Song", "MS Mincho", "MS Gothic", "MS UI Gothic",
             "Yu Gothic UI", "Meiryo", "Gulim", "Batang", "Malgun Gothic")
    replacements = os.path.join(s.out, "cjk-fonts.reg")
    with open(replacements, "w") as f:
        f.write("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\r\n")
        f.writelines('"%s"="Droid Sans Fallback"\r\n' % face for face in faces)
    s.run("wine", "regedit", "/S", guiwalk.winpath(replacements), check=False)
    s.run("wineserver", "-w", check=False)


def one_look(s, look, base):
    corrected = base.replace("/", "\\") + "\\Program Files"
    script, name = product(look, corrected)
    exe = s.pack(s.write_script("directory-" + look.lower(), script), "directory-" + look.lower(),
                 [s.notes_file(), (os.path.join(s.build, "installer.exe"), "uninstall.exe")])
    s.start(exe, probe="probe-" + look.lower())
    shot = look.lower() + "-"

    page = s.wait_page()
    s.shot(shot + "first", TITLE)
    boxes = [w for w in page.windows if w.cls == "wxTextCtrl"]
    check(len(boxes) == 2 and all(w.shown for w in boxes), "two directory boxes:\n" + page.text())
    program_box, data_box = boxes
    check(program_box.label == "C:\\Directory Walk" and data_box.label == "C:\\Directory Walk\\Data",
          "the boxes show the script's folders:\n" + page.text())
    buttons = [w for w in page.windows if w.label == "..." or w.cls == "wxBrowseButton"]
    check(len(buttons) == 2 and all(w.shown for w in buttons), "two browse buttons:\n" + page.text())
    expected = "wxBrowseButton" if look == "Themed" else "wxDialogButton"
    check(all(w.cls == expected for w in buttons), "the %s look's buttons are %s:\n%s" % (look, expected, page.text()))
    for box, button in zip(boxes, buttons):
        check(box.x + box.w < button.x and abs(box.y - button.y) <= 2 and button.h == box.h,
              "the button stands right of its box, as high: %r %r" % (box, button))
    check(program_box.y < data_box.y, "the fields follow each other down the page")
    install = page.by_label("&Install")
    check(install.shown and install.enabled, "Install is enabled with the script's folders: %r" % install)

    if look == "Themed":
        # The mouse over the box gives it the hover colour, the focus its
        # own colour; focus wins while both hold.
        s.point(TITLE, page, data_box.x + 10, data_box.y + data_box.h // 2)
        page = s.wait_page_update(page, lambda p: p.by_id(data_box.id).bg == HOVER)
        s.shot(shot + "hovered", TITLE)
        s.click(TITLE, page, data_box.x + 10, data_box.y + data_box.h // 2)
        page = s.wait_page_update(page, lambda p: p.by_id(data_box.id).bg == FOCUS)
        s.shot(shot + "focused", TITLE)
        s.point(TITLE, page, 5, page.client[1] - 5)
        time.sleep(0.5)
        check(s.wait_page_update(page, lambda p: True).by_id(data_box.id).bg == FOCUS, "focus wins over hover")
        s.keys("Tab")
        page = s.wait_page_update(page, lambda p: p.by_id(data_box.id).bg not in (HOVER, FOCUS))

    # The picker's folder goes into the box; typed over below.
    page = browse(s, page, look, buttons[0], program_box)
    s.shot(shot + "picked", TITLE)
    check(page.by_label("&Install").enabled, "Install still enabled")

    # Forward and doubled slashes: the variable gets the corrected folder
    # at once, shown by the text that follows it.
    typed = base + "//Program Files"
    s.type_over(TITLE, page, program_box, typed.replace("\\", "/"))
    check(not page.by_label(CORRECTED).shown, "the program folder was not the typed one")
    page = s.wait_page_update(page, lambda p: p.by_label(CORRECTED).shown)
    check(page.by_id(program_box.id).label == typed.replace("\\", "/"), "the box keeps what was typed: %r"
          % page.by_id(program_box.id))
    s.shot(shot + "typed", TITLE)

    # The data box emptied: Install is disabled at once, the box invalid.
    s.type_over(TITLE, page, data_box, "")
    page = s.wait_page_update(page, lambda p: not p.by_label("&Install").enabled)
    check(page.by_id(data_box.id).bg == INVALID, "the empty box in the invalid colour: %r" % page.by_id(data_box.id))
    s.shot(shot + "empty", TITLE)
    # A long CJK folder typed: whole in the box and in its variable.
    cjk = base.replace("/", "\\") + "\\" + "\\".join(CJK_LEVELS)
    check(len(cjk) > 170 and len(cjk.encode("utf-8")) > 511, "a folder past the old 511-byte cut")
    s.click(TITLE, page, data_box.x + 5, data_box.y + data_box.h // 2)
    prefix = base + "/"
    s.run("xdotool", "type", "--delay", "40", prefix)
    paste(s, cjk[len(prefix):])
    shown = prefix + cjk[len(prefix):]
    page = s.wait_page_update(page, lambda p: p.by_label("&Install").enabled and p.by_id(data_box.id).label == shown)
    check(page.by_id(data_box.id).bg != INVALID, "the box valid again")
    s.shot(shot + "cjk", TITLE)

    s.press(page.by_label("&Install").id)
    program = corrected[3:] + "\\notes.txt"
    s.finish_installation(s.wait_page(), TITLE, program)
    drive = os.path.join(s.env["WINEPREFIX"], "drive_c")
    installed = os.path.join(drive, *corrected[3:].split("\\"))
    check(sorted(os.listdir(installed)) == sorted(["notes.txt", "uninstall.exe", "install.xml", "install.log",
                                                  "backup.dat", "answers.ini"]),
          "the product's files in the typed folder: %r" % os.listdir(installed))
    # Nothing went to a folder cut from the typed one, nor to the script's.
    check(os.listdir(os.path.dirname(installed)) == ["Program Files"],
          "only the typed folder: %r" % os.listdir(os.path.dirname(installed)))
    check(not os.path.exists(os.path.join(drive, "Directory Walk")), "nothing in the script's default folder")
    with open(os.path.join(installed, "answers.ini"), "rb") as f:
        ini = f.read().decode("utf-8", errors="replace")
    check("Data=" + cjk in ini.replace(" = ", "="), "the whole data folder in the INI file:\n" + ini)
    with open(os.path.join(installed, "install.log"), "rb") as f:
        log = f.read().decode("utf-8", errors="replace")
    check("VAR\tDATADIR\t" + cjk + "\n" in log.replace("\r\n", "\n"), "the whole data folder in the action log")


def walk(s, args):
    cjk_font(s)
    one_look(s, "Plain", "C:/Plain Walk")
    one_look(s, "Themed", "C:/Themed Walk")


if __name__ == "__main__":
    sys.exit(guiwalk.main(walk))
