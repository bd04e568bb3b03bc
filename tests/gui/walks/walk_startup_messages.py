"""The start-up's messages in the window: what the console prints before
the first page, a person starting the window sees in a box.

A run with a misspelt option (-configFlie=...) and a -VARIABLE_ option
whose name the script does not know (-VARIABLE_access_kode, the script has
ACCESS_CODE): a warning box for each, naming the closest known name, the
first before any window, the second (once the script is read) over the
first page; after Enter on each, Cancel on the page ends the run as
cancelled. Neither value is in the debug log.

A run of an installer whose payload header claims no data entries: an
error box says "The installer's payload cannot be read." and, after Enter,
the run ends with the exit code -4, as on the console."""

import os
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import guiwalk  # noqa: E402
from guiwalk import CANCELLED, ERROR_TITLE, QUESTION_TITLE, check  # noqa: E402

TITLE = "Startup Walk Setup"
WARNING_TITLE = "Querl Group Installer Warning"
UNREADABLE = -4
SECRET = "Zq7wQx91Secret"

SCRIPT = guiwalk.product_head("Startup Walk", backup=False) + """  <DefValues>
    <Value Name="PRODUCTDIR" DataType="value">C:\\Startup Walk</Value>
    <Value Name="ACCESS_CODE" DataType="value"></Value>
  </DefValues>
  <FileSet Name="Program">
    <FN Dest="[PRODUCTDIR]">notes.txt</FN>
    <FN Dest="[PRODUCTDIR]">uninstall.exe</FN>
    <FN Dest="[PRODUCTDIR]">install.xml</FN>
  </FileSet>
  <Dialogs>
    <Welcome w="500" h="300">
      <Text x="20" y="20" w="460" h="32" FontSize="20" FontWeight="Bold">Welcome to the start-up walk</Text>
      <HLine x="0" y="60" w="-1" h="1" VAlign="bottom"/>
      <Button Name="Next" x="110" y="45" w="90" h="30" HAlign="right" VAlign="bottom">&amp;Next</Button>
      <Button Name="Cancel" x="20" y="45" w="90" h="30" VAlign="bottom">&amp;Cancel</Button>
    </Welcome>
    <CopyProgress Special="Busy;AutoNext"/>
    <RegisterApplication/>
    <Finish Special="Finish"/>
  </Dialogs>
</QuerlGroupInstallation>
"""


# The payload's layout (payload/PayloadFormat.h): the build step writes
# the payload's offset into the 4 bytes before the marker's tail; the
# payload starts with its first control word; the header's entry count of
# the data blob lies at +28; the MD5SUM digest follows its marker.
MARKER_TAIL = b"ARYIMAGEOFFSET_\0"
CONTROL_WORD_1 = 0x321f72ab
DATA_ENTRY_COUNT = 28
DIGEST_MARKER = b"MD5SUM: "


def payload_offset(data):
    at = data.find(MARKER_TAIL)
    while at >= 0:
        if at >= 4:
            offset = struct.unpack_from("<I", data, at - 4)[0]
            if offset + 4 <= len(data) and struct.unpack_from("<I", data, offset)[0] == CONTROL_WORD_1:
                return offset
        at = data.find(MARKER_TAIL, at + 1)
    raise guiwalk.WalkFailure("the packed installer has no payload marker")


def without_data_entries(s, exe):
    """A copy of exe whose payload header claims no data entries, its
    digest made to match again: the header is what it claims."""
    import hashlib
    with open(exe, "rb") as f:
        data = bytearray(f.read())
    struct.pack_into("<I", data, payload_offset(bytes(data)) + DATA_ENTRY_COUNT, 0)
    marker = data.rfind(DIGEST_MARKER)
    check(marker >= 0, "the packed installer has its digest")
    start = marker + len(DIGEST_MARKER)
    data[start:start + 16] = hashlib.md5(bytes(data[:marker])).digest()
    path = os.path.join(s.out, "empty-setup.exe")
    with open(path, "wb") as f:
        f.write(data)
    return path


def warning_box(s, name, before_page=False):
    """Waits for a warning box, keeps its picture, presses Enter and waits
    until that box has gone (the next one has the same title);
    before_page: no page is shown while it is up."""
    s.wait_window(WARNING_TITLE, timeout=60)
    time.sleep(1)
    box = s.window_id(WARNING_TITLE)
    s.shot(name, WARNING_TITLE)
    if before_page:
        check(not os.path.exists(os.path.join(s.probe, "page-001.txt")), "no page while %s is up" % name)
    s.keys("Return")
    deadline = time.time() + 20
    while s.window_id(WARNING_TITLE) == box:
        check(time.time() < deadline, "the warning box %s stayed" % name)
        time.sleep(0.2)


def walk(s, args):
    exe = s.pack(s.write_script("startup", SCRIPT), "startup",
                 [s.notes_file(), (os.path.join(s.build, "installer-probe.exe"), "uninstall.exe")])

    # The misspelt option's warning comes first, the unknown variable's
    # once the script is read; then the first page.
    s.start(exe, "-debug=1", "-configFlie=answers-%s.xml" % SECRET, "-VARIABLE_access_kode=" + SECRET)
    warning_box(s, "misspelt-option", before_page=True)
    first = s.wait_page()
    check(first.dialog == 0, "the first page")
    # The unknown variable's box on the first page, over the window.
    s.wait_window(WARNING_TITLE, timeout=60)
    time.sleep(1)
    s.shot_screen("unknown-variable-on-first-page")
    bx, by, bw, bh = s.window_rect(WARNING_TITLE)
    wx, wy, ww, wh = s.window_rect(TITLE)
    check(wx <= bx and bx + bw <= wx + ww and wy <= by and by + bh <= wy + wh,
          "the box over the window: %r on %r" % ((bx, by, bw, bh), (wx, wy, ww, wh)))
    warning_box(s, "unknown-variable")
    s.shot("first-page", TITLE)
    log = s.debug_log()
    check("WARNING: Unknown option -configFlie; did you mean -configFile?" in log, "the option named:\n" + log[-3000:])
    check("WARNING: -VARIABLE_access_kode names no variable of the script; did you mean -VARIABLE_ACCESS_CODE?"
          in log, "the variable named:\n" + log[-3000:])
    check(SECRET not in log, "no value of theirs in the debug log")
    s.press(first.by_label("&Cancel").id)
    s.wait_window(QUESTION_TITLE, timeout=20)
    s.keys("Return")
    code = s.wait_exit()
    check(s.exited_with(code, CANCELLED), "exit status %d, not the cancelled %d" % (code, CANCELLED))

    # A payload that claims no data entries: the console's message in an
    # error box, and its exit code.
    s.start(without_data_entries(s, exe), "-debug=1", probe="empty-probe")
    s.wait_window(ERROR_TITLE, timeout=60)
    time.sleep(1)
    s.shot("payload-unreadable", ERROR_TITLE)
    log = s.debug_log()
    s.keys("Return")
    code = s.wait_exit(timeout=60)
    check(s.exited_with(code, UNREADABLE), "exit status %d, not %d" % (code, UNREADABLE & 0xFF))
    check(not os.path.exists(os.path.join(s.probe, "page-001.txt")), "no page of a payload that cannot be read")
    check("The installer's payload cannot be read." in s.debug_log(), "the message in the log:\n" + log[-3000:])


if __name__ == "__main__":
    sys.exit(guiwalk.main(walk))
