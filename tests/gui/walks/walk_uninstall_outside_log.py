"""A product whose action log and backup file lie outside its folder, in
the common application data folder, installed in its window and removed
through the uninstall command it registered, in its window too, as the
system's list of programs runs it: the uninstallation's copy page, the
registration's page and Finish. The child uninstaller removes the
registered uninstaller's program only once the parent that waits for it
has ended: every process has ended within a minute of Finish, the
command's exit code is 0, and the product's folder and its registration
are gone (the action log and the backup file stay where they are, outside
every folder the installation made)."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import guiwalk  # noqa: E402
from guiwalk import check  # noqa: E402

TITLE = "Outside Log Setup"
PRODUCT = "Outside Log"
PRODUCT_DIR = "C:\\Program Files\\Outside Log"

SCRIPT = """<?xml version="1.0" encoding="UTF-8"?>
<QuerlGroupInstallation>
  <Desc>
    <ProductDesc>
      <Fullname>Outside Log</Fullname>
      <Title>Outside Log Setup</Title>
      <MajorVersion>1</MajorVersion>
      <MinorVersion>0</MinorVersion>
    </ProductDesc>
  </Desc>
  <Installation>
    <Uninstall>
      <InstallLogFile>[SHELL/COMMON_APPDATA]\\Outside_Log_install.log</InstallLogFile>
      <InstallBackupFile>[SHELL/COMMON_APPDATA]\\Outside_Log_backup.dat</InstallBackupFile>
      <UninstallCmd>[INSTALLDIR]\\uninstall.exe</UninstallCmd>
      <UninstallXmlFile>[INSTALLDIR]\\install.xml</UninstallXmlFile>
    </Uninstall>
    <GlobalSettings>
      <PreviousInstallationCheck>0</PreviousInstallationCheck>
    </GlobalSettings>
  </Installation>
  <DefValues>
    <Value Name="PRODUCT" DataType="value">Outside Log</Value>
    <Value Name="INSTALLDIR" DataType="expandvar" UseOld="1">[SHELL/PROGRAM_FILES]\\Outside Log</Value>
  </DefValues>
  <FileSet Name="Program">
    <FN Dest="[INSTALLDIR]">notes.txt</FN>
    <FN Dest="[INSTALLDIR]">uninstall.exe</FN>
    <FN Dest="[INSTALLDIR]">install.xml</FN>
  </FileSet>
  <Dialogs>
    <Welcome w="500" h="300">
      <Text x="20" y="20" w="460" h="40">[PRODUCT] goes to [INSTALLDIR].</Text>
      <Button Name="Next" x="110" y="45" w="90" h="30" HAlign="right" VAlign="bottom">&amp;Install</Button>
      <Button Name="Cancel" x="20" y="45" w="90" h="30" VAlign="bottom">&amp;Cancel</Button>
    </Welcome>
    <CopyProgress Special="Busy;AutoNext" w="500" h="300">
      <Text x="20" y="20" w="460" h="30">Installing [PRODUCT]</Text>
      <Progress Name="Overall" x="20" y="100" w="-20" h="24"/>
    </CopyProgress>
    <RegisterApplication Special="AutoNext"/>
    <Finish Special="Finish" w="500" h="300">
      <Text x="20" y="20" w="460" h="40">[PRODUCT] is installed.</Text>
      <Button Name="Next" x="110" y="45" w="90" h="30" HAlign="right" VAlign="bottom">&amp;Finish</Button>
    </Finish>
  </Dialogs>
  <UninstallDialogs>
    <CopyProgress Special="Busy;AutoNext" w="500" h="300">
      <Text x="20" y="20" w="460" h="30">Removing [PRODUCT]</Text>
      <Progress Name="Overall" x="20" y="100" w="-20" h="24"/>
    </CopyProgress>
    <UnregisterApplication Special="AutoNext"/>
    <Finish Special="Finish" w="500" h="300">
      <Text x="20" y="20" w="460" h="40">[PRODUCT] is removed.</Text>
      <Button Name="Next" x="110" y="45" w="90" h="30" HAlign="right" VAlign="bottom">&amp;Finish</Button>
    </Finish>
  </UninstallDialogs>
</QuerlGroupInstallation>
"""


def walk(s, args):
    script = s.write_script("outside", SCRIPT)
    # The uninstaller is the installer's test form too, so that its pages
    # are dumped as well.
    exe = s.pack(script, "outside", [s.notes_file(), (os.path.join(s.build, "installer-probe.exe"), "uninstall.exe")])
    s.start(exe, "-debug=1")
    welcome = s.wait_page()
    s.shot("welcome", TITLE)
    s.keys("Return")
    s.finish_installation(s.wait_page(), TITLE, PRODUCT_DIR[3:] + "\\notes.txt")
    appdata = s.run("wine", "cmd", "/c", "echo %ProgramData%").stdout.strip()
    log = s.drive_path(appdata + "\\Outside_Log_install.log")
    check(os.path.isfile(log), "the action log in the common application data folder: %s" % log)
    command = s.uninstall_command(PRODUCT)
    check(command[0].lower() == (PRODUCT_DIR + "\\uninstall.exe").lower(), "the registered uninstaller: %r" % command)
    check("-gui=0" not in command, "a graphical uninstallation: %r" % command)

    # The registered command as the list of programs starts it: its own
    # exit code is the uninstallation's outcome. (A debug log of its run
    # and its child's, through the environment.)
    s.env["QUERL_INSTALLER_DEBUG"] = "1"
    s.start(command[0], *command[1:], probe="uninstall-probe", hands_over=True)
    page = s.wait_page()
    shot = 0
    while not any(w.label == "&Finish" and w.shown for w in page.windows):
        shot += 1
        s.shot("uninstall-%d" % shot, TITLE)
        page = s.wait_page()
    s.shot("uninstall-finish", TITLE)
    check(any(w.label == "Outside Log is removed." and w.shown for w in page.windows),
          "the uninstallation's Finish page:\n" + page.text())
    check(s.program.poll() is None, "the registered command waits for its child until Finish")
    s.keys("Return")

    # Every process of the prefix ends within a minute of Finish.
    try:
        code = s.program.wait(60)
        s.run("wineserver", "-w", check=False, timeout=60)
    except subprocess.TimeoutExpired:
        s.shot_screen("still-running")
        raise guiwalk.WalkFailure("a process still runs a minute after Finish:\n" +
                                  s.run("wine", "tasklist", check=False).stdout)
    check(code == 0, "the registered command's exit code: %d" % code)
    check(not os.path.exists(s.drive_path(PRODUCT_DIR)), "the product's folder is gone")
    check(not s.registered(PRODUCT), "the registration is gone")
    debug = s.debug_log()
    check("Terminate process" not in debug, "the child stopped no process:\n" + debug[-3000:])


if __name__ == "__main__":
    sys.exit(guiwalk.main(walk))
