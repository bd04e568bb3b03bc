"""Drives a graphical installer under Wine on a virtual X display, the way a
person would: keys and clicks on its window, a screenshot of every page, and
the page's window tree as the installer's test form (installer-probe) writes
it after each page is shown.

Each session has its own Xvfb display (1280x1024, 24 bits, 96 DPI) and its
own Wine prefix set to 96 DPI with only Wine's own fonts, so that the pages
look the same on every machine.
"""

import collections
import hashlib
import os
import re
import shutil
import subprocess
import sys
import time


class WalkFailure(Exception):
    pass


# The titles of the installer's own boxes, and the exit code of a run that
# the person cancelled.
ERROR_TITLE = "Querl Group Installer Error"
QUESTION_TITLE = "Cancel confirmation"
CANCELLED = 1223


class Window:
    """One line of a page dump."""

    def __init__(self, line):
        m = re.match(r'(-?\d+) ([0-9a-f]+) (\S+) (-?\d+) (-?\d+) (-?\d+) (-?\d+) ([01]) ([01]) (\S+) (\S+) "(.*)"$',
                     line)
        if not m:
            raise WalkFailure("bad dump line: " + line)
        self.id = int(m.group(1))
        self.handle = m.group(2)
        self.cls = m.group(3)
        self.x, self.y, self.w, self.h = (int(m.group(i)) for i in range(4, 8))
        self.shown = m.group(8) == "1"
        self.enabled = m.group(9) == "1"
        self.fg, self.bg = m.group(10), m.group(11)
        self.label = m.group(12)

    def __repr__(self):
        return "%d %s (%d,%d %dx%d) shown=%d enabled=%d \"%s\"" % (
            self.id, self.cls, self.x, self.y, self.w, self.h, self.shown, self.enabled, self.label)


class Page:
    def __init__(self, path):
        with open(path, encoding="utf-8", errors="replace") as f:
            lines = f.read().splitlines()
        head = lines[0].split()
        self.number = int(head[1])
        self.dialog = int(head[3])
        self.sub = int(head[5])
        self.client = (int(head[7]), int(head[8]))
        self.focus = int(head[10])
        self.scale = float(head[12])
        self.requested = "requested" in head
        self.windows = [Window(line) for line in lines[1:] if line]

    def scaled(self, v):
        """A script length in pixels: floor(v x layout scale + 0.5)."""
        import math
        return int(math.floor(v * self.scale + 0.5))

    def by_id(self, wid):
        for w in self.windows:
            if w.id == wid:
                return w
        raise WalkFailure("page %d has no window %d:\n%s" % (self.number, wid, self.text()))

    def by_label(self, label):
        for w in self.windows:
            if w.label == label:
                return w
        raise WalkFailure("page %d has no window labelled %r:\n%s" % (self.number, label, self.text()))

    def shown_of(self, cls):
        """The page's shown windows of the class cls."""
        return [w for w in self.windows if w.cls == cls and w.shown]

    def client_offset(self, width, height):
        """Where the client area starts in the page's window of width x
        height, or in a screenshot of it, as (border, top): Wine draws the
        frame and caption inside the window, the borders are alike on three
        sides, the caption is on top."""
        border = (width - self.client[0]) // 2
        return border, height - self.client[1] - border

    def text(self):
        return "\n".join(repr(w) for w in self.windows)


def product_head(name, backup=True):
    """The head of a walk's own script, up to its DefValues: the product
    description of the product named name and its uninstallation files
    (the backup file only when backup)."""
    return ("""<?xml version="1.0" encoding="UTF-8"?>
<QuerlGroupInstallation>
  <Desc>
    <ProductDesc>
      <Fullname>%s</Fullname>
      <Title>%s Setup</Title>
      <MajorVersion>1</MajorVersion>
      <MinorVersion>0</MinorVersion>
    </ProductDesc>
  </Desc>
  <Installation>
    <Uninstall>
      <InstallLogFile>[PRODUCTDIR]\\install.log</InstallLogFile>
""" % (name, name)
            + ("      <InstallBackupFile>[PRODUCTDIR]\\backup.dat</InstallBackupFile>\n" if backup else "")
            + """      <UninstallCmd>[PRODUCTDIR]\\uninstall.exe</UninstallCmd>
      <UninstallXmlFile>[PRODUCTDIR]\\install.xml</UninstallXmlFile>
    </Uninstall>
    <GlobalSettings>
      <PreviousInstallationCheck>0</PreviousInstallationCheck>
    </GlobalSettings>
  </Installation>
""")


def winpath(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Session:
    def __init__(self, build, out):
        self.build = os.path.abspath(build)
        self.out = os.path.abspath(out)
        shutil.rmtree(self.out, ignore_errors=True)
        os.makedirs(os.path.join(self.out, "shots"))
        self.env = dict(os.environ)
        self.env.update(WINEPREFIX=os.path.join(self.out, "prefix"), WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d", WINEARCH="win64")
        self.env.pop("WAYLAND_DISPLAY", None)
        self.program = None
        self.probe = None
        self.pages_seen = 0
        self.shot_count = 0
        self._fonts()
        self._display()
        self._prefix()

    # ---- set-up ----
    def _fonts(self):
        listed = subprocess.run(["dpkg", "-L", "fonts-wine"], capture_output=True, text=True).stdout
        tahoma = [l for l in listed.splitlines() if l.endswith("/tahoma.ttf")]
        if not tahoma:
            raise WalkFailure("Wine's fonts are missing (fonts-wine; run scripts/setup)")
        conf = os.path.join(self.out, "fonts.conf")
        with open(conf, "w") as f:
            f.write('<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "fonts.dtd">\n'
                    "<fontconfig><dir>%s</dir><cachedir>%s</cachedir></fontconfig>\n"
                    % (os.path.dirname(tahoma[0]), os.path.join(self.out, "fontcache")))
        self.env["FONTCONFIG_FILE"] = conf

    def _display(self):
        r, w = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24", "-dpi", "96",
                                      "-nolisten", "tcp", "-noreset"], pass_fds=(w,),
                                     stderr=open(os.path.join(self.out, "xvfb.log"), "w"))
        os.close(w)
        with os.fdopen(r) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise WalkFailure("Xvfb did not start")
        self.env["DISPLAY"] = ":" + number

    def run(self, *args, check=True, **kwargs):
        result = subprocess.run(list(args), env=self.env, capture_output=True, text=True, **kwargs)
        if check and result.returncode != 0:
            command = " ".join(args)
            if len(command) > 400:
                command = command[:400] + " ..."
            raise WalkFailure("%s failed (%d):\n%s%s" % (command, result.returncode, result.stdout,
                                                          result.stderr))
        return result

    def _prefix(self):
        boot = dict(self.env)
        boot.pop("DISPLAY", None)
        subprocess.run(["wineboot", "-i"], env=boot, capture_output=True)
        for key, name, kind, value in [
                (r"HKCU\Control Panel\Desktop", "LogPixels", "REG_DWORD", "96"),
                (r"HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts", "LogPixels",
                 "REG_DWORD", "96"),
                # No window manager: Wine draws frames and captions itself.
                (r"HKCU\Software\Wine\X11 Driver", "Decorated", "REG_SZ", "N"),
                (r"HKCU\Software\Wine\X11 Driver", "Managed", "REG_SZ", "N")]:
            self.run("wine", "reg", "add", key, "/v", name, "/t", kind, "/d", value, "/f", check=False)
        self.run("wineserver", "-w", check=False)

    # ---- packing and running ----
    def write_script(self, name, text):
        """Writes a walk's script text as NAME.xml in the walk's folder; its
        path."""
        path = os.path.join(self.out, name + ".xml")
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return path

    def data_files(self, count, size):
        """count data files of size random bytes (data/part0000.bin on), for
        a copy that can be watched while it runs: their paths and the
        script's FN lines for them."""
        folder = os.path.join(self.out, "data")
        os.makedirs(folder, exist_ok=True)
        paths, lines = [], []
        for i in range(count):
            path = os.path.join(folder, "part%04d.bin" % i)
            with open(path, "wb") as f:
                f.write(os.urandom(size))
            paths.append(path)
            lines.append('<FN Dest="[PRODUCTDIR]\\data">part%04d.bin</FN>' % i)
        return paths, lines

    def pack(self, script, name, data, image=None, head=(), checked=True):
        """Packs script with data (paths, or (path, alias) pairs) and head
        entries (paths) into NAME-setup.exe, the options in a manifest file
        (a product can have more files than a command line holds); checked
        False packs past the script check (a walk's product that is only
        installed, never registered)."""
        exe = os.path.join(self.out, name + "-setup.exe")
        manifest = os.path.join(self.out, name + "-manifest.txt")
        with open(manifest, "w") as f:
            f.write("image %s\nscript %s\n" % (winpath(image or os.path.join(self.build, "installer-probe.exe")),
                                              winpath(script)))
            for item in data:
                if isinstance(item, tuple):
                    f.write("data %s=%s\n" % (winpath(item[0]), item[1]))
                else:
                    f.write("data %s\n" % winpath(item))
            for item in head:
                f.write("head %s\n" % winpath(item))
        options = [] if checked else ["--no-script-check"]
        self.run("wine", os.path.join(self.build, "tools", "installer-pack.exe"), "pack", *options, "--manifest",
                 winpath(manifest), "-o", winpath(exe))
        return exe

    def start(self, exe, *args, probe="probe", hands_over=False):
        """Starts the installer; hands_over: the program starts another
        (the uninstaller's child) and ends, so its end says nothing."""
        self.probe = os.path.join(self.out, probe)
        shutil.rmtree(self.probe, ignore_errors=True)
        os.makedirs(self.probe)
        env = dict(self.env)
        env["INSTALLER_PROBE_DIR"] = winpath(self.probe)
        self.pages_seen = 0
        self.hands_over = hands_over
        self.output = open(os.path.join(self.out, probe + "-output.txt"), "w")
        self.program = subprocess.Popen(["wine", exe] + list(args), env=env, stdout=self.output,
                                        stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)

    def uninstall_command(self, product):
        """The registered uninstall command of product as an argument list."""
        key = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall" + "\\" + product
        out = self.run("wine", "reg", "query", key, "/v", "UninstallString").stdout
        line = [l for l in out.splitlines() if "UninstallString" in l]
        if not line:
            raise WalkFailure("%s is not registered:\n%s" % (product, out))
        command = line[0].split("REG_SZ", 1)[1].strip()
        # The program in quotes, then options whose values are quoted.
        return [part.replace('"', "") for part in re.findall(r'(?:[^\s"]+|"[^"]*")+', command)]

    def registered(self, product):
        key = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall" + "\\" + product
        return self.run("wine", "reg", "query", key, check=False).returncode == 0

    def wait_page(self, timeout=90, settle=0.5):
        """The next page's dump, once the installer has shown it (and
        settle seconds more, to let the window paint)."""
        self.pages_seen += 1
        path = os.path.join(self.probe, "page-%03d.txt" % self.pages_seen)
        deadline = time.time() + timeout
        while not os.path.exists(path):
            if self.program.poll() is not None and not self.hands_over:
                raise WalkFailure("the installer ended (exit code %d) before page %d" %
                                  (self.program.returncode, self.pages_seen))
            if time.time() > deadline:
                raise WalkFailure("no page %d within %d s" % (self.pages_seen, timeout))
            time.sleep(0.1)
        time.sleep(settle)
        return Page(path)

    def command(self, line):
        path = os.path.join(self.probe, "command")
        deadline = time.time() + 10
        while os.path.exists(path) and time.time() < deadline:
            time.sleep(0.05)
        with open(path + ".part", "w") as f:
            f.write(line + "\n")
        os.rename(path + ".part", path)

    def wait_page_update(self, page, holds, timeout=20):
        """The page as it is now, asked for until holds(page) is true."""
        deadline = time.time() + timeout
        while True:
            self.command("dump")
            page = self.wait_page(timeout)
            if holds(page):
                return page
            if time.time() > deadline:
                raise WalkFailure("the page never changed as expected:\n" + page.text())
            time.sleep(0.3)

    def picture(self, page, name):
        """The picture the probe took with a "dump shot" page, as
        shots/NN-name.png; None when it has none."""
        bmp = os.path.join(self.probe, "page-%03d.bmp" % page.number)
        if not os.path.exists(bmp):
            return None
        self.shot_count += 1
        path = os.path.join(self.out, "shots", "%02d-%s.png" % (self.shot_count, name))
        self.run("convert", bmp, path)
        return path

    def window_id(self, title, shown=True):
        """The first window titled title that is on the screen (mapped): a
        window may be made before it is shown, and its picture cannot be
        taken until it is. With shown=False any window of that title, shown
        or not: what a check that no such window is there asks for (a box
        made but never shown still waits for an answer)."""
        tree = self.run("xwininfo", "-root", "-tree").stdout
        for line in tree.splitlines():
            if '"%s"' % title not in line:
                continue
            wid = line.split()[0]
            if not shown:
                return wid
            info = self.run("xwininfo", "-id", wid, check=False).stdout
            if "Map State: IsViewable" in info:
                return wid
        return None

    def window_rect(self, title):
        """The screen rectangle (x, y, w, h) of the window titled title."""
        wid = self.window_id(title)
        check(wid is not None, "no window titled %r" % title)
        info = self.run("xwininfo", "-id", wid).stdout
        number = lambda name: int(re.search(name + r":\s+(-?\d+)", info).group(1))
        return (number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"), number("Height"))

    def wait_window(self, title, present=True, timeout=20):
        """Waits until a window titled title is there (present) or gone."""
        deadline = time.time() + timeout
        while (self.window_id(title) is not None) != present:
            check(time.time() < deadline, "the window %r %s" % (title, "never came" if present else "stayed"))
            time.sleep(0.2)

    def check_centred(self, box, window):
        """The box titled box sits centred on the window titled window
        (within a few pixels: the frames the system draws)."""
        bx, by, bw, bh = self.window_rect(box)
        wx, wy, ww, wh = self.window_rect(window)
        check(abs(bx + bw // 2 - (wx + ww // 2)) <= 16 and abs(by + bh // 2 - (wy + wh // 2)) <= 40,
              "the box %r centred on the window: %r on %r" % (box, (bx, by, bw, bh), (wx, wy, ww, wh)))

    def answer_box(self, name, box, window, key):
        """Waits for the box titled box, keeps its picture as name, sees it
        centred on the window titled window, answers it with key and waits
        until it has gone."""
        self.wait_window(box)
        self.shot(name, box)
        self.check_centred(box, window)
        self.keys(key)
        self.wait_window(box, present=False)

    def shot(self, name, title, min_colours=8):
        """A screenshot of the window titled title, kept as shots/NN-name.png."""
        wid = None
        deadline = time.time() + 20
        while wid is None and time.time() < deadline:
            wid = self.window_id(title)
            if wid is None:
                time.sleep(0.2)
        if wid is None:
            raise WalkFailure("no window titled %r" % title)
        self.shot_count += 1
        path = os.path.join(self.out, "shots", "%02d-%s.png" % (self.shot_count, name))
        # A window caught while it repaints looks blank for a moment.
        for attempt in range(6):
            self.run("import", "-window", wid, path)
            colours = int(self.run("convert", path, "-format", "%k", "info:").stdout.strip() or "0")
            if colours >= min_colours:
                return path
            time.sleep(0.5)
        raise WalkFailure("%s holds %d colours: the window is blank" % (path, colours))

    def shot_screen(self, name):
        """A screenshot of the whole screen, kept as shots/NN-name.png."""
        self.shot_count += 1
        path = os.path.join(self.out, "shots", "%02d-%s.png" % (self.shot_count, name))
        self.run("import", "-window", "root", path)
        return path

    def client_in_shot(self, path, page):
        """Where the page's client area starts in the screenshot path of its
        window, as (border, top)."""
        width, height = (int(v) for v in self.run("convert", path, "-format", "%w %h", "info:").stdout.split())
        return page.client_offset(width, height)

    def pixel(self, path, x, y):
        """The colour of one pixel of a screenshot as rrggbb."""
        text = self.run("convert", path, "-format", "%%[hex:p{%d,%d}]" % (x, y), "info:").stdout.strip()
        return text[:6].lower()

    def point(self, title, page, x, y):
        """Moves the mouse to (x, y) of the client area of the window titled
        title, whose client size the page dump gives."""
        wx, wy, width, height = self.window_rect(title)
        border, top = page.client_offset(width, height)
        self.run("xdotool", "mousemove", str(wx + border + x), str(wy + top + y))
        time.sleep(0.3)

    def click(self, title, page, x, y):
        """A left click at (x, y) of the client area of the window titled
        title, whose client size the page dump gives."""
        self.point(title, page, x, y)
        self.run("xdotool", "click", "1")
        time.sleep(0.3)

    def click_window(self, title, page, window):
        """A left click at the middle of the page's window."""
        self.click(title, page, window.x + window.w // 2, window.y + window.h // 2)

    def type_over(self, title, page, box, text, delay=40):
        """Clicks into the box, empties it and types text (delay ms a key)."""
        self.click(title, page, box.x + 5, box.y + box.h // 2)
        self.keys("End", "shift+Home", "BackSpace")
        if text:
            self.run("xdotool", "type", "--delay", str(delay), text)

    def tab_to(self, page, wid, limit=16):
        """Tab until the window wid has the keyboard focus."""
        for _ in range(limit):
            if page.focus == wid:
                return page
            before = page.focus
            self.keys("Tab")
            page = self.wait_page_update(page, lambda p: p.focus != before)
        check(page.focus == wid, "Tab never reached window %d:\n%s" % (wid, page.text()))
        return page

    def keys(self, *names):
        for name in names:
            self.run("xdotool", "key", "--clearmodifiers", name)
            time.sleep(0.3)

    def press(self, wid):
        """Presses the page button with window id wid through the probe."""
        self.command("button %d" % wid)

    def wait_exit(self, timeout=120):
        """The installer's exit status, once it and Wine's services ended."""
        try:
            code = self.program.wait(timeout)
        except subprocess.TimeoutExpired:
            raise WalkFailure("the installer did not end within %d s" % timeout)
        self.run("wineserver", "-w", check=False, timeout=120)
        return code

    def notes_file(self):
        """The one small file that the walks' products install."""
        path = os.path.join(self.out, "notes.txt")
        with open(path, "w") as f:
            f.write("the product's one file\r\n")
        return path

    def finish_page(self, page):
        """page, or the first page after it that shows Finish."""
        while not any(w.label == "&Finish" and w.shown for w in page.windows):
            page = self.wait_page()
        return page

    def finish_installation(self, page, title, installed):
        """From page on to the Finish page (its picture kept), Enter there;
        the run ends with 0 and installed exists in the prefix's drive C."""
        self.finish_page(page)
        self.shot("finish", title)
        self.keys("Return")
        code = self.wait_exit()
        check(code == 0, "exit code %d" % code)
        path = os.path.join(self.env["WINEPREFIX"], "drive_c", *installed.split("\\"))
        check(os.path.exists(path), "%s installed" % installed)
        return path

    @staticmethod
    def exited_with(code, expected):
        """Whether the Linux exit status (the low 8 bits of the Windows exit
        code) is the one of expected."""
        return code == expected & 0xFF

    def debug_log(self):
        """The installer's debug log in the prefix's temporary folder."""
        temp = os.path.join(self.env["WINEPREFIX"], "drive_c", "users")
        for root, _, files in os.walk(temp):
            for f in files:
                if f.startswith("installer_debug") and f.endswith(".log"):
                    with open(os.path.join(root, f), encoding="utf-8", errors="replace") as log:
                        return log.read()
        return ""

    # ---- the machine ----
    def drive_path(self, path):
        """The prefix's file for a path on drive C: (C:\\dir\\name)."""
        check(path[:3].upper() == "C:\\", "a path on drive C: %r" % path)
        return os.path.join(self.env["WINEPREFIX"], "drive_c", *[p for p in path[3:].split("\\") if p])

    def reg_values(self, key):
        """The values of a registry key (not of its subkeys) as reg query
        shows their data ({} when the key is missing); value names have no
        spaces here."""
        out = self.run("wine", "reg", "query", key, check=False).stdout
        values = {}
        for line in out.splitlines():
            if not line.startswith("    "):
                continue
            parts = line.strip().split(None, 2)
            if len(parts) >= 2 and parts[1].startswith("REG_"):
                values[parts[0]] = parts[2].strip() if len(parts) == 3 else ""
        return values

    def window_text(self, wid, timeout=20):
        """The whole text of the page's window wid, as the probe reads it."""
        path = os.path.join(self.probe, "text-%d.txt" % wid)
        if os.path.exists(path):
            os.remove(path)
        self.command("text %d" % wid)
        wait_file(path, timeout)
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def boxes(self, timeout=20):
        """The program's boxes over its window (message boxes, questions) as
        the probe reads them: {title: ((x, y, w, h), [texts of its
        children])}."""
        path = os.path.join(self.probe, "boxes.txt")
        if os.path.exists(path):
            os.remove(path)
        self.command("boxes")
        wait_file(path, timeout)
        found, texts = {}, None
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f.read().splitlines():
                m = re.match(r'box (-?\d+) (-?\d+) (\d+) (\d+) "(.*)"$', line)
                if m:
                    texts = []
                    found[m.group(5)] = (tuple(int(m.group(i)) for i in range(1, 5)), texts)
                elif line.startswith('  "') and texts is not None:
                    texts.append(line[3:-1])
        return found

    def box_texts(self, title):
        """The texts of the box titled title (its message, its buttons)."""
        box = self.boxes().get(title)
        check(box is not None, "no box titled %r" % title)
        return box[1]

    def machine(self):
        """The prefix as lines of text, once Wine has written its registry
        (wineserver -w): every folder and file of drive C: outside the
        temporary folders with a checksum of its contents, and the registry
        without time stamps and without the device and display keys that
        Wine itself rewrites while it runs; each registry line names its
        key."""
        self.run("wineserver", "-w", check=False, timeout=120)
        drive = os.path.join(self.env["WINEPREFIX"], "drive_c")
        lines = []
        for root, dirs, files in os.walk(drive):
            relative = os.path.relpath(root, drive)
            if re.match(r"(windows/temp|users/[^/]+/(AppData/Local/)?Temp)(/|$)", relative, re.I):
                dirs[:] = []
                continue
            for d in dirs:
                if os.path.islink(os.path.join(root, d)):
                    lines.append("L %s" % os.path.join(relative, d))
            dirs[:] = [d for d in dirs if not os.path.islink(os.path.join(root, d))]
            lines.append("D %s" % relative)
            for f in files:
                path = os.path.join(root, f)
                if os.path.islink(path) or not os.path.isfile(path):
                    lines.append("L %s" % os.path.join(relative, f))
                    continue
                with open(path, "rb") as data:
                    digest = hashlib.md5(data.read()).hexdigest()[:12]
                lines.append("F %s %s" % (os.path.join(relative, f), digest))
        for hive in ("system.reg", "user.reg"):
            section, skip = "", False
            with open(os.path.join(self.env["WINEPREFIX"], hive), encoding="utf-8", errors="replace") as f:
                for line in f.read().splitlines():
                    if line.startswith("["):
                        section = re.sub(r"\] \d+$", "]", line)
                        skip = re.search(r"Control\\\\(Class|DeviceClasses|Video)|\\\\Enum\\\\|HARDWARE\\\\DEVICEMAP",
                                         section) is not None
                        line = ""
                    elif line.startswith("#time=") or line.startswith('"DriverDateData"='):
                        continue
                    if not skip:
                        lines.append(("%s: %s %s" % (hive, section, line)).rstrip())
        return sorted(lines)

    @staticmethod
    def machine_changes(before, after):
        """What differs between two machine() snapshots: "gone: line" and
        "new: line" (a line that is there twice as often counts too)."""
        old, new = collections.Counter(before), collections.Counter(after)
        return (["gone: " + l for l in sorted((old - new).elements())] +
                ["new: " + l for l in sorted((new - old).elements())])

    def close(self):
        if self.program is not None and self.program.poll() is None:
            self.program.kill()
        subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True)
        self.xvfb.kill()
        self.xvfb.wait()


def wait_file(path, timeout=60):
    """Waits until path exists."""
    deadline = time.time() + timeout
    while not os.path.exists(path):
        if time.time() > deadline:
            raise WalkFailure("no %s within %d s" % (path, timeout))
        time.sleep(0.1)


def check(condition, message):
    if not condition:
        raise WalkFailure(message)


def ini_values(path):
    """The name = value lines of an INI file as {name: value}."""
    with open(path, encoding="utf-8", errors="replace") as f:
        return {line.split("=", 1)[0].strip(): line.split("=", 1)[1].strip()
                for line in f.read().splitlines() if "=" in line}


def summary_values(page):
    """The summary's rows as {caption: shown value}: each caption's value is
    the text beside it on the same row."""
    rows = {}
    texts = [w for w in page.windows if w.cls.endswith("StaticText") and w.shown]
    for caption in texts:
        beside = [w for w in texts if w.y == caption.y and w.x > caption.x]
        if beside:
            rows[caption.label] = min(beside, key=lambda w: w.x).label
    return rows


def check_password_hidden(s, root, password):
    """The password typed is in no page dump, no debug-log line and no file
    of the product in root but the script's copy."""
    dumps = ""
    for name in sorted(os.listdir(s.probe)):
        with open(os.path.join(s.probe, name), encoding="utf-8", errors="replace") as f:
            dumps += f.read()
    check(password not in dumps, "the password is in no page dump")
    log = s.debug_log()
    check(log != "", "a debug log was written")
    check(password not in log, "the password is in no debug-log line")
    for base, _, files in os.walk(root):
        for name in files:
            if name == "install.xml":
                continue  # the script's copy: its condition spells the expected password
            with open(os.path.join(base, name), "rb") as f:
                data = f.read()
            check(password.encode() not in data and password.encode("utf-16-le") not in data,
                  "the password is not in %s" % name)


# ---- the fields page of the themed, frameless and plain products ----
# (themed.xml, frameless.xml, unthemed.xml: a data folder, the
# documentation, the edition, a name and a password, then their summary)

# The answers of the fields page.
NAME = "Ada Lovelace"
PASSWORD = "s3cr3t pass"
INVALID = "f0c0c0"  # the theme's InvalidFieldBackground


def pictures(s):
    """The themed products' page picture and the slide show's two, as
    payload entries."""
    made = []
    for name, alias, spec in [("banner.png", "banner.png", ["-size", "120x120", "radial-gradient:#f0c040-none"]),
                              ("slide0.png", "slide0", ["-size", "120x120", "gradient:#60a0ff-#203060"]),
                              ("slide1.png", "slide1", ["-size", "120x120", "gradient:#ff8060-#402020"])]:
        path = os.path.join(s.out, name)
        s.run("convert", *spec, path)
        made.append((path, alias))
    return made


def tour_slides(s):
    """The plain product's tour: its slide show's two pictures, as payload
    entries."""
    slides = []
    for i, colours in enumerate(["#60a0ff-#203060", "#ff8060-#402020"]):
        path = os.path.join(s.out, "tour%d.png" % i)
        s.run("convert", "-size", "200x120", "gradient:" + colours, path)
        slides.append((path, "tour%d" % i))
    return slides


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
    s.type_over(title, page, folder_box, typed)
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
        page = s.tab_to(page, box[0].id)
        s.keys("space")
        # Into the options at the chosen one; Down twice moves to "Full".
        page = s.tab_to(page, radios[0].id)
        s.keys("Down", "Down", "space")
        page = s.wait_page_update(page, lambda p: p.focus == radios[2].id)

    # The name typed: Next still waits for the password. Enter moves the
    # focus on to it on a themed page; on a plain one Tab does.
    s.type_over(title, page, name_box, NAME)
    page = s.wait_page_update(page, lambda p: p.by_id(name_box.id).label == NAME)
    check(not page.by_label("&Next").enabled, "Next waits for the password")
    s.keys("Return" if themed else "Tab")
    page = s.wait_page_update(page, lambda p: p.focus == password_box.id)
    s.run("xdotool", "type", "--delay", "40", PASSWORD)
    page = s.wait_page_update(page, lambda p: p.by_label("&Next").enabled)
    check(page.by_id(password_box.id).label == "<hidden>", "the password box still shows no value")
    # The name emptied disables Next again; typed once more, enabled.
    s.type_over(title, page, name_box, "")
    page = s.wait_page_update(page, lambda p: not p.by_label("&Next").enabled)
    if themed:
        check(page.by_id(name_box.id).bg == INVALID, "the emptied name in the invalid colour")
    s.run("xdotool", "type", "--delay", "40", NAME)
    return s.wait_page_update(page, lambda p: p.by_label("&Next").enabled)


def summary_fields(s, title, page, folder, link_file):
    """The summary page shows each answer as its kind presents it and the
    disk space; its link, clicked, runs its section (a copy on drive C:)."""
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
    s.click_window(title, page, links[0])
    wait_file(copied, 20)


def fields_to_copy(s, title, page, folder, link_file, drawn=False, themed=True):
    """From the fields page to the copy page: every field answered
    (answer_fields), Next; the summary (summary_fields), Install. Keeps the
    pictures of both pages; the copy page."""
    answer_fields(s, title, page, folder, drawn=drawn, themed=themed)
    s.shot("answers-given", title)
    s.keys("alt+n")
    summary = s.wait_page()
    s.shot("summary", title)
    summary_fields(s, title, summary, folder, link_file)
    s.keys("alt+i")
    return s.wait_page()


def check_answers(s, root, folder):
    """The answers in the installed INI file; the password in no page dump,
    no debug-log line and no file of the product but the script's copy."""
    answers = ini_values(os.path.join(root, "answers.ini"))
    check(answers == {"Data": folder, "Docs": "1", "Edition": "2", "User": NAME, "SecretLength": "11"},
          "the answers installed: %r" % answers)
    check_password_hidden(s, root, PASSWORD)


def luminance(rgb):
    """The relative luminance of an RRGGBB colour (WCAG)."""
    def linear(c):
        v = c / 255.0
        return v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4
    r, g, b = (int(rgb[i:i + 2], 16) for i in (0, 2, 4))
    return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b)


def contrast(a, b):
    """The contrast ratio of two RRGGBB colours (WCAG), 1 to 21."""
    la, lb = sorted((luminance(a), luminance(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)


def small_drive(s):
    """Drive S: of the prefix on a 4 MiB file system (the product needs
    more); None where none can be mounted here. release_small_drive ends
    it."""
    folder = os.path.join(s.out, "small-drive")
    os.makedirs(folder, exist_ok=True)
    if s.run("mount", "-t", "tmpfs", "-o", "size=4m", "tmpfs", folder, check=False).returncode != 0:
        return None
    s.small_drive = folder
    os.symlink(folder, os.path.join(s.env["WINEPREFIX"], "dosdevices", "s:"))
    return "S:"


def release_small_drive(s):
    """Unmounts the drive small_drive made, if any (the prefix's programs
    ended first)."""
    if getattr(s, "small_drive", None) is not None:
        s.run("wineserver", "-k", check=False)
        s.run("umount", s.small_drive, check=False)
        s.small_drive = None


def main(walk):
    """Runs walk(session, args) with --build BUILD --out OUT; exit code 1 on a failure."""
    import argparse
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    session = Session(args.build, args.out)
    passed = False
    try:
        walk(session, args)
        passed = True
        print("walk passed; screenshots in", os.path.join(session.out, "shots"))
        return 0
    except WalkFailure as failure:
        print("walk failed:", failure, file=sys.stderr)
        return 1
    finally:
        session.close()
        # A walk that passed keeps its screenshots, dumps and notes; its Wine
        # prefix (most of its disk) goes. A failed walk keeps everything.
        if passed:
            shutil.rmtree(session.env["WINEPREFIX"], ignore_errors=True)
