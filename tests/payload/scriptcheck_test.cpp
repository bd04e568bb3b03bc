// The packer's check of an installation script against its payload: a
// table of scripts and payloads run through "installer-pack check", and
// pack, list and verify, which run the same check.
#include "tools/packer/PackerTool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/payload/PackTestSupport.h"
#include "tests/payload/PackerToolRun.h"
#include "tests/support/ReferenceExamples.h"

using namespace PackTest;

namespace {

// Runs one command line, without the program's name, through the shared runner. The tests read
// three things from the result: code, the exit code; out, where the summary and the listing go;
// and err, where errors and warnings go.
ToolRun run(const std::vector<std::string>& args)
{
    return runPackerTool(args);
}

// Moves on by one character after a hit, not by the length of part, so overlapping hits count too:
// "aa" is found twice in "aaa". The messages counted here begin with a fixed prefix that cannot
// overlap itself, so their number is the number of problems. An empty part would be found at each
// position, size + 1 times.
size_t count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The script's first line is the root element with the definitions of the
// variables the cases use, so a body's line k is the script's line k + 1.
std::string script(const std::string& body)
{
    std::string definitions;
    // Both "A" and "a" are defined because variable names differ by letter case, and a case in
    // destinationCases needs the two as different variables. A case that uses another name must
    // add it here or define it in its own body, or the check reports that it names no variable.
    for (const char* name : {"D", "E", "R", "EDITION", "PRODUCTDIR", "A", "B", "a", "X"})
        definitions += std::string("<Value Name=\"") + name + "\" DataType=\"value\">1</Value>";
    return "<QuerlGroupInstallation><DefValues>" + definitions + "</DefValues>\n" + body +
        "\n</QuerlGroupInstallation>\n";
}

// An installation packed inside the outer one. The test wraps body with script(), writes it as
// install.xml in a folder named after alias, writes the files beside it and passes that folder
// with --embed. An empty body and no files are allowed, as in the "unused" entry.
struct Embedded {
    std::string alias;
    std::string body;
    std::vector<std::string> files;  // packed under their names
};

// Pack options that put each alias into the payload: "ALIAS" into the data
// blob, "head:ALIAS" into the head blob, each from a file of its own whose
// name is the alias's last component.
std::vector<std::string> payloadOptions(const ScratchFolder& scratch, const std::string& folder,
                                        const std::vector<std::string>& aliases)
{
    // Options come in pairs, the switch and then FILE=ALIAS, in the order of the aliases, so the
    // result can be appended to any command that takes a payload. No aliases give no options.
    std::vector<std::string> options;
    for (size_t i = 0; i < aliases.size(); ++i) {
        // Comparing at most five characters is fine for shorter aliases too: "a" simply differs
        // from "head:". The prefix only chooses the blob and is cut off before the alias reaches
        // the tool, so "head:logo.png" is packed as "logo.png".
        bool head = aliases[i].compare(0, 5, "head:") == 0;
        std::string alias = head ? aliases[i].substr(5) : aliases[i];
        // The last component is what follows the last "/", "\" or ":", so "lib/a.dat" and
        // "docs\readme.txt" give "a.dat" and "readme.txt". An alias with none of these characters
        // is its own file name. Separators must not reach the file name, as the alias alone is
        // meant to carry them.
        std::string name =
            alias.substr(alias.find_last_of("/\\:") == std::string::npos ? 0 : alias.find_last_of("/\\:") + 1);
        // The index makes a folder for each alias. Without it "readme.txt" and "docs\readme.txt",
        // which one case packs together, would both be written to the same readme.txt and the
        // second would replace the first.
        std::string file = scratch.write(folder + "/" + std::to_string(i) + "/" + name, "content of " + alias);
        options.push_back(head ? "--head" : "--data");
        options.push_back(file + "=" + alias);
    }
    return options;
}

// A script and its payload, and what the check says of them.
struct CheckCase {
    // Shown in the trace of a failed expectation. It is free text, so the case's folder is named
    // by its index instead.
    const char* name;
    std::string body;
    std::vector<std::string> payload;
    std::vector<Embedded> embedded;
    // The exact number of problems, not a minimum: a new check in the tool that fires on a case's
    // script changes this number. It also decides the expected exit code, 1 for one error or more
    // and 0 otherwise.
    size_t errors;
    // Warnings are counted exactly as well, but they leave the exit code at 0 when there are no
    // errors.
    size_t warnings;
    // Parts of the expected text, looked for anywhere in the error stream and in any order. The
    // list may be shorter than errors plus warnings; the counts then cover the rest. In one case
    // of otherCases "copy.txt" adds a warning that no message here quotes.
    std::vector<std::string> messages;  // each in one line of the error stream
};

// The file sets' entries and CreateFile against the payload.
std::vector<CheckCase> fileCases()
{
    const std::string fileSet = "<FileSet Name=\"Product\">\n";
    // An FN text loses "/", ":" and "\" before it is looked up: "lib/a.dat" asks for "liba.dat"
    // and "C:\x\b.txt" for "Cxb.txt", while an Alias is looked up as written. OkIfMissing silences
    // a missing file even when its value is "false". CreateFile works differently:
    // "sub/helper.cfg" asks for "sub\helper.cfg", NoPathCorrection keeps "raw/x.cfg" as it is, and
    // "[EDITION].cfg", whose name depends on a variable, is not reported. The lower-case fn is an
    // unknown element, yet createfile is read like CreateFile.
    return {
        {"an FN text with folders, packed under that path",
         fileSet + "<FN Dest=\"[D]\\lib\">lib/a.dat</FN>\n</FileSet>",
         {"lib/a.dat"},
         {},
         1,
         0,
         {"install.xml:3: FN \"lib/a.dat\" (file set \"Product\"): the installer asks the payload for \"liba.dat\" "
          "(the text without \"/\", \":\" and \"\\\"), but the file is packed as \"lib/a.dat\"; add "
          "Alias=\"lib/a.dat\" to the entry, or pack the file as \"liba.dat\""}},
        {"Alias attributes, and texts whose derived alias is packed",
         fileSet +
             "<FN Dest=\"[D]\\lib\" Alias=\"lib/a.dat\">lib/a.dat</FN>\n<FN Dest=\"[D]\">C:\\x\\b.txt</FN>\n"
             "<FN Dest=\"[D]\" Alias=\"MtlLibDownloaderSO\">mtl.dll</FN>\n</FileSet>",
         {"lib/a.dat", "Cxb.txt", "MtlLibDownloaderSO"},
         {},
         0,
         0,
         {}},
        {"missing files, OkIfMissing whatever its value, an Alias that names nothing",
         fileSet +
             "<FN Dest=\"[D]\">missing.txt</FN>\n<FN Dest=\"[D]\" OkIfMissing=\"false\">optional.txt</FN>\n"
             "<FN Dest=\"[D]\" Alias=\"nothere\">x.txt</FN>\n<fn Dest=\"[D]\">lower.txt</fn>\n</FileSet>",
         {},
         {},
         3,
         0,
         {"install.xml:6: `fn` is not an element the installer reads; did you mean `FN`?",
          "install.xml:3: FN \"missing.txt\" (file set \"Product\"): the installer asks the payload for "
          "\"missing.txt\", which it does not hold; pack the file under that alias (--data FILE=missing.txt)",
          "install.xml:5: FN \"x.txt\" (file set \"Product\"): its Alias \"nothere\" is not in the payload"}},
        {"an entry without Dest, a file set without Name",
         fileSet + "<FN>a.txt</FN>\n</FileSet>\n<FileSet>\n<FN Dest=\"[D]\">b.txt</FN>\n</FileSet>",
         {"a.txt", "b.txt"},
         {},
         2,
         1,
         {"install.xml:3: FN \"a.txt\" (file set \"Product\") has no Dest, so the installer never installs it",
          "install.xml:5: FileSet without a Name attribute: the installer ignores it and its 1 FN entries; give it a "
          "Name",
          "install.xml: data entry \"b.txt\" is not referred to by the script"}},
        {"CreateFile aliases as the action reads them",
         "<AdditionalInstall>\n<CreateFile Dest=\"[D]\">tool.cfg</CreateFile>\n"
         "<CreateFile Dest=\"[D]\">sub/helper.cfg</CreateFile>\n<CreateFile Dest=\"[D]\">[EDITION].cfg</CreateFile>\n"
         "<CreateFile Dest=\"[D]\" Details=\"NoPathCorrection\">raw/x.cfg</CreateFile>\n"
         "<CreateFile Dest=\"[D]\">absent.cfg</CreateFile>\n<createfile>tool.cfg</createfile>\n</AdditionalInstall>",
         {"tool.cfg", "sub\\helper.cfg", "raw/x.cfg"},
         {},
         2,
         0,
         {"install.xml:7: CreateFile \"absent.cfg\": the payload holds no entry \"absent.cfg\"; pack the file under "
          "that alias (--data FILE=absent.cfg)",
          "install.xml:8: CreateFile \"tool.cfg\" has no Dest, so the action writes nothing"}},
    };
}

// The splash image, the dialogs' files and the uninstaller.
std::vector<CheckCase> pictureAndUninstallerCases()
{
    // Here the file set mostly follows other elements, so its entries have no fixed line; the
    // expected numbers come from the elements before it.
    const std::string fileSet = "<FileSet Name=\"Product\">\n";
    const std::string uninstall = "<Installation><Uninstall>\n<UninstallCmd>[D]\\uninstall.exe</UninstallCmd>\n";
    // A SlideShow with text 2 asks for its name followed by 0 and 1, so with only "Banner0" packed
    // "Banner1" is reported as picture 1. "AppIcon" and "icon_current" must bring no warning
    // although the script does not mention them. An entry for install.xml needs no payload file,
    // since the script itself serves it. In the last case "[D]/Sub//Install.XML" and the entry's
    // "[D]\sub\" plus "install.xml" must count as one path: letter case, the kind of slash and
    // doubled separators make no difference.
    return {
        {"the splash image and the dialogs' payload files",
         "<Installation><SplashScreen width=\"9\" height=\"9\">splash.png</SplashScreen></Installation>\n"
         "<Dialogs>\n<Welcome>\n<Image>logo.png</Image>\n<PlainEditText>licence.md</PlainEditText>\n"
         "<SlideShow Name=\"Banner\">2</SlideShow>\n</Welcome>\n</Dialogs>",
         {"splash.png", "head:logo.png", "Banner0", "AppIcon", "icon_current"},
         {},
         3,
         0,
         {"install.xml:2: SplashScreen \"splash.png\" is in the data blob, which the installer reads only after "
          "the splash screen; pack it with --head instead of --data",
          "install.xml:6: PlainEditText \"licence.md\" (dialog \"Welcome\"): the payload holds no entry",
          "install.xml:7: SlideShow \"Banner\" (dialog \"Welcome\"), picture 1: the payload holds no entry "
          "\"Banner1\""}},
        {"a splash image in the head blob",
         "<Installation><SplashScreen>splash.png</SplashScreen></Installation>",
         {"head:splash.png"},
         {},
         0,
         0,
         {}},
        {"an uninstaller without UninstallXmlFile",
         uninstall + "</Uninstall></Installation>\n" + fileSet + "<FN Dest=\"[D]\">uninstall.exe</FN>\n</FileSet>",
         {"uninstall.exe"},
         {},
         1,
         0,
         {"install.xml:3: UninstallCmd \"[D]\\uninstall.exe\" registers an uninstaller, but the script gives no "
          "UninstallXmlFile, so its uninstallation cannot start"}},
        {"an UninstallXmlFile that no entry installs",
         uninstall + "<UninstallXmlFile>[D]\\install.xml</UninstallXmlFile>\n</Uninstall></Installation>\n" + fileSet +
             "<FN Dest=\"[D]\">uninstall.exe</FN>\n<FN Dest=\"[D]\\sub\">install.xml</FN>\n</FileSet>",
         {"uninstall.exe"},
         {},
         1,
         0,
         {"install.xml:4: UninstallXmlFile \"[D]\\install.xml\" is not installed by any FN entry, so the registered "
          "uninstaller cannot start; add <FN Dest=\"[D]\">install.xml</FN> (the script itself) to a file set"}},
        {"an UninstallXmlFile installed by an FN entry",
         uninstall + "<UninstallXmlFile>[D]/Sub//Install.XML</UninstallXmlFile>\n</Uninstall></Installation>\n" +
             fileSet + "<FN Dest=\"[D]\">uninstall.exe</FN>\n<FN Dest=\"[D]\\sub\\\">install.xml</FN>\n</FileSet>",
         {"uninstall.exe"},
         {},
         0,
         0,
         {}},
    };
}

// Aliases nothing reaches, texts of several lines, unreadable scripts and embedded
// installations.
std::vector<CheckCase> otherCases()
{
    const std::string fileSet = "<FileSet Name=\"Product\">\n";
    return {
        {"aliases out of every lookup's reach, and entries nothing refers to",
         fileSet + "<FN Dest=\"[D]\">readme.txt</FN>\n</FileSet>",
         {"readme.txt", "docs\\readme.txt", "notes.txt", "copy.txt"},
         {},
         1,
         2,
         {"install.xml: data entry \"docs\\readme.txt\" cannot be reached: an FN entry's text loses its \"/\", \":\" "
          "and \"\\\" (it would ask for \"docsreadme.txt\") and no Alias attribute names it; add "
          "Alias=\"docs\\readme.txt\" to its FN entry, or pack it as \"docsreadme.txt\"",
          "install.xml: data entry \"notes.txt\" is not referred to by the script"}},
        {"a text holding a line break, in a problem of one line",
         fileSet + "<FN Dest=\"[D]\">two\nlines.txt</FN>\n</FileSet>",
         {},
         {},
         1,
         0,
         {"install.xml:3: FN \"two\\x0Alines.txt\" (file set \"Product\"): the installer asks the payload for "
          "\"two\\x0Alines.txt\", which it does not hold"}},
        {"environment variables whose names end in white space",
         "<Environment>\n<Replace VarName=\"HOME \">[D]</Replace>\n<Append VarName=\"TABBED\t\">x</Append>\n"
         "<Remove VarName=\" LEADING\">x</Remove>\n<Insert VarName=\"NO_TEXT \"/>\n</Environment>",
         {},
         {},
         2,
         0,
         {"install.xml:3: Environment Replace VarName \"HOME \" ends in white space, which the installer refuses (the "
          "action fails the installation); remove the white space at its end",
          "install.xml:4: Environment Append VarName \"TABBED\\x09\" ends in white space"}},
        {"a script the installer cannot read",
         fileSet + "<FN Dest=\"[D]\">a.txt</FN>\n<FN <Dest>\n</FileSet>",
         {"a.txt"},
         {},
         1,
         0,
         {"install.xml:4: the installer cannot read the script (", "); correct the XML"}},
        {"embedded installations: declared, missing, used by a dialog and by CreateFile",
         "<InstallationBinary Alias=\"redist\">redist.exe</InstallationBinary>\n"
         "<InstallationBinary "
         "Alias=\"gone\">gone.exe</InstallationBinary>\n<InstallationBinary>x.exe</InstallationBinary>\n"
         "<Dialogs>\n<Redist InstallerAlias=\"redist\"/>\n"
         "<Other InstallerAlias=\"other\"/>\n</Dialogs>\n<AdditionalInstall>\n"
         "<CreateFile Dest=\"[D]\" Details=\"NoPathCorrection\">redist/runtime.dll</CreateFile>\n"
         "<CreateFile Dest=\"[D]\">redist/runtime.dll</CreateFile>\n"
         "<CreateFile Dest=\"[D]\" Details=\"NoPathCorrection\">redist/absent.dll</CreateFile>\n</AdditionalInstall>",
         {},
         {{"redist",
           fileSet + "<FN Dest=\"[R]\">runtime.dll</FN>\n<FN Dest=\"[R]\">missing.dll</FN>\n</FileSet>",
           {"runtime.dll"}},
          {"unused", "", {}}},
         6,
         1,
         {"install.xml:3: InstallationBinary \"gone\": the payload holds no embedded installation \"gone\", so the "
          "installer's start fails; pack it with --embed gone=MANIFEST",
          "install.xml:4: InstallationBinary has no Alias: the installer's start fails",
          "install.xml:7: dialog \"Other\": InstallerAlias \"other\" names no InstallationBinary of the script",
          "install.xml:11: CreateFile \"redist/runtime.dll\" (asking for \"redist\\runtime.dll\"): the payload holds "
          "no entry \"redist\\runtime.dll\"; pack the file under that alias (--data FILE=redist\\runtime.dll), or add "
          "Details=\"NoPathCorrection\" so that the action asks embedded installation \"redist\" for \"runtime.dll\"",
          "install.xml:12: CreateFile \"redist/absent.dll\": embedded installation \"redist\" holds no entry "
          "\"absent.dll\"",
          "install.xml: embedded installation \"unused\" is declared by no InstallationBinary",
          "error: embedded installation \"redist\": ",
          "install.xml:4: FN \"missing.dll\" (file set \"Product\"): the installer asks the payload for "
          "\"missing.dll\", which it does not hold"}},
    };
}

// What cannot work although the installer reads it without a word: a
// page it does not know (the copy, the registration), an uninstaller that
// nothing installs, colours the theme cannot read, conditions that do not
// parse whole, elements and attributes it does not read.
std::vector<CheckCase> refusedCases()
{
    // A product that works: its uninstaller and script installed, copied
    // and registered (lines 2 to 11).
    const std::string installation =
        "<Installation><Uninstall>\n<InstallLogFile>[D]\\install.log</InstallLogFile>\n"
        "<UninstallCmd>[D]\\uninstall.exe</UninstallCmd>\n<UninstallXmlFile>[D]\\install.xml</UninstallXmlFile>\n"
        "</Uninstall></Installation>\n";
    const std::string files =
        "<FileSet Name=\"Product\">\n<FN Dest=\"[D]\">uninstall.exe</FN>\n<FN Dest=\"[D]\">install.xml</FN>\n"
        "</FileSet>\n";
    auto product = [&](const std::string& pages, const std::string& more = "") {
        return installation + files + more + "<Dialogs>\n" + pages + "</Dialogs>";
    };
    // The page that installs the file sets. A script with dialogs but without this page gets an
    // error at its file set.
    const std::string copy = "<CopyProgress Special=\"AutoNext\"/>\n";
    // The page that registers the product. It needs an UninstallCmd in the script, or it is an
    // error itself, as the case without an uninstaller shows.
    const std::string registration = "<RegisterApplication Special=\"AutoNext\"/>\n";
    // The first case must give no problem at all, which shows that the errors of the others come
    // from what they change. Misspelt pages are reported only through the page they leave out,
    // hence two errors and not four. A colour may have 0x before it, blanks around it or name a
    // group, but "#2a6fdb", "red" and an empty text fail. A comma joins conditions where the word
    // "and" does not. The forms [?NAME], [$PATH], [SHELL/APPDATA] and [NAME:0:1] bring no error,
    // nor does the predefined GUI_INSTALL, but install_docs does not match INSTALL_DOCS.
    return {
        {"a product that works", product(copy + registration), {"uninstall.exe"}, {}, 0, 0, {}},
        {"a misspelt copy page, a misspelt registration page",
         product("<CopyProgres Special=\"AutoNext\"/>\n<RegisterAplication/>\n"),
         {"uninstall.exe"},
         {},
         2,
         0,
         {"install.xml:7: the file sets are never installed: no page of <Dialogs> is a <CopyProgress> page (the "
          "copy); add <CopyProgress Special=\"Busy;AutoNext\"/>",
          "install.xml:11: the installation is never registered, so it cannot be uninstalled: no page of <Dialogs> "
          "is a <RegisterApplication> page; add <RegisterApplication"}},
        {"an UninstallCmd that no file set installs",
         installation + "<FileSet Name=\"Product\">\n<FN Dest=\"[D]\">install.xml</FN>\n</FileSet>\n<Dialogs>\n" +
             copy + registration + "</Dialogs>",
         {},
         {},
         1,
         0,
         {"install.xml:4: UninstallCmd \"[D]\\uninstall.exe\" is not installed by any FN entry, so the registered "
          "uninstall command names nothing; add <FN Dest=\"[D]\">uninstall.exe</FN> to a file set and pack the "
          "installer itself under that name (--data installer.exe=uninstall.exe)"}},
        {"a registration without an uninstaller",
         files + "<Dialogs>\n" + copy + registration + "</Dialogs>",
         {"uninstall.exe"},
         {},
         1,
         0,
         {"install.xml:8: <RegisterApplication> registers the product with no uninstaller: the script gives no "
          "<UninstallCmd>; add <UninstallCmd>[PRODUCTDIR]\\uninstall.exe</UninstallCmd>"}},
        {"colours the theme reads and colours it does not",
         product(copy + registration +
                     "<Welcome BkgColour=\"2a6fdb\" FgColour=\"red\">\n<Button x=\"1\" y=\"1\" "
                     "ActiveBkgColour=\"group:nothere\">Go</Button>\n</Welcome>\n",
                 "<ColourTheme>\n<CustomGroup Name=\"accent\">#2a6fdb</CustomGroup>\n"
                 "<DialogBackground>0xFFFFFF</DialogBackground>\n<ButtonsBackground>group:accent</ButtonsBackground>\n"
                 "<DialogForeground> F0F0F0 </DialogForeground>\n<ActiveText></ActiveText>\n</ColourTheme>\n"),
         {"uninstall.exe"},
         {},
         4,
         0,
         {"install.xml:12: `CustomGroup` of `<ColourTheme>` is \"#2a6fdb\", which is not a colour the theme reads "
          "(it would be black); write \"2a6fdb\" (without \"#\")",
          "install.xml:16: `ActiveText` of `<ColourTheme>` is \"\", which is not a colour the theme reads (it would be "
          "black); write it as hexadecimal digits RRGGBB (as 2A6FDB), or as group:NAME of a CustomGroup",
          "install.xml:21: `FgColour` of `<Welcome>` is \"red\"",
          "install.xml:22: `ActiveBkgColour` of `<Button>` is \"group:nothere\""}},
        {"conditions that do not parse whole",
         product(copy + registration,
                 "<Environment>\n<Replace VarName=\"A\" Condition=\"[D] == 1 and [E] == 2\">x</Replace>\n"
                 "<Replace VarName=\"B\" Condition=\"([D] == 1))\">x</Replace>\n"
                 "<Replace VarName=\"C\" Condition=\"([D] == 1), [E] == 2 \">x</Replace>\n</Environment>\n"),
         {"uninstall.exe"},
         {},
         2,
         0,
         {"install.xml:12: `Condition` of `<Replace>` \"[D] == 1 and [E] == 2\" is not a condition the installer "
          "can read",
          "install.xml:13: `Condition` of `<Replace>` \"([D] == 1))\" is not a condition"}},
        {"variables that nothing defines, and references that are not the script's to define",
         product(copy + registration,
                 "<DefValues>\n<Value Name=\"INSTALL_DOCS\" DataType=\"value\">1</Value>\n</DefValues>\n"
                 "<FileSet Name=\"Docs\" Condition=\"[INSTAL_DOCS] == 1\">\n<FN Dest=\"[D]\" "
                 "OkIfMissing=\"1\">readme.txt</FN>\n</FileSet>\n<Environment>\n<Replace VarName=\"A\">"
                 "[HOME_DIR]\\[?INSTALL_DOCS][$PATH][SHELL/APPDATA][INSTALL_DOCS:0:1][GUI_INSTALL][install_docs]"
                 "</Replace>\n</Environment>\n"),
         {"uninstall.exe"},
         {},
         3,
         0,
         {"install.xml:14: `[INSTAL_DOCS]` in `Condition` of `<FileSet>` names no variable: no Value, field, control "
          "variable or predefined variable defines it, so it stays as written (and a condition with it holds "
          "whatever was chosen); did you mean `[INSTALL_DOCS]`? or define it with <Value Name=\"INSTAL_DOCS\" "
          "DataType=\"value\"></Value> in <DefValues>",
          "install.xml:18: `[HOME_DIR]` in the text of `<Replace>` names no variable",
          "install.xml:18: `[install_docs]` in the text of `<Replace>` names no variable"}},
        {"a failure flag read before the installer sets it",
         product(copy + registration +
                     "<RevertInstallation Special=\"AutoNext\" Condition=\"[INSTALL_ERROR] == 1\"/>\n"
                     "<Finish Special=\"Finish\" Condition=\"[PREVIOUS] == 0\"/>\n",
                 "<InstallerControlVariables><InstallError>INSTALL_ERROR</InstallError>"
                 "<PreviousInstallation>PREVIOUS</PreviousInstallation></InstallerControlVariables>\n"),
         {"uninstall.exe"},
         {},
         1,
         0,
         {"install.xml:15: `[INSTALL_ERROR]` in `Condition` of `<RevertInstallation>` names the control variable "
          "`InstallError`, which the installer sets only when the installation fails: until then it is undefined "
          "(and a condition with it holds whatever happened); give it its first value with <Value "
          "Name=\"INSTALL_ERROR\" DataType=\"value\">0</Value> in <DefValues>"}},
        {"elements and attributes the installer does not read",
         product(copy + registration,
                 "<Enviroment>\n<Replace VarName=\"A\">x</Replace>\n</Enviroment>\n"
                 "<Shortcuts>\n<Add Type=\"File\" Dest=\"[D]\" Tagret=\"[D]\\a.exe\">A.lnk</Add>\n</Shortcuts>\n"),
         {"uninstall.exe"},
         {},
         2,
         0,
         {"install.xml:11: `Enviroment` is not an element the installer reads; did you mean `Environment`?",
          "install.xml:15: `Tagret` is not an attribute the installer reads on `<Add>`; did you mean `Target`?"}},
    };
}

// Two file-set entries that write one file, as Windows compares paths once
// the variables are expanded, and entries that may write two.
std::vector<CheckCase> destinationCases()
{
    const std::string fileSet = "<FileSet Name=\"Product\">\n";
    // Ends the message for entries that clash for certain, which is an error. Entries that clash
    // only when their conditions both hold get another ending and a warning.
    const std::string same = "the installer writes a file once and fails the other entry";
    return {
        {"the same file twice, both with BackupExisting",
         fileSet +
             "<FN Dest=\"[PRODUCTDIR]\" BackupExisting=\"1\">user.cfg</FN>\n"
             "<FN Dest=\"[PRODUCTDIR]\" BackupExisting=\"1\">user.cfg</FN>\n</FileSet>",
         {"user.cfg"},
         {},
         1,
         0,
         {"install.xml:4: FN \"user.cfg\" (file set \"Product\") writes \"[PRODUCTDIR]\\user.cfg\", the same file "
          "as FN \"user.cfg\" (file set \"Product\") on line 3: " +
          same}},
        {"the same file in another letter case",
         fileSet +
             "<FN Dest=\"[PRODUCTDIR]\" BackupExisting=\"1\">user.cfg</FN>\n"
             "<FN Dest=\"[PRODUCTDIR]\" Alias=\"user.cfg\">USER.CFG</FN>\n</FileSet>",
         {"user.cfg"},
         {},
         1,
         0,
         {"install.xml:4: FN \"USER.CFG\" (file set \"Product\") writes \"[PRODUCTDIR]\\USER.CFG\", the same file "
          "as FN \"user.cfg\" (file set \"Product\") on line 3 (\"[PRODUCTDIR]\\user.cfg\"): " +
          same}},
        {"the same file through \".\", \"..\" and doubled separators, in two file sets",
         fileSet +
             "<FN Dest=\"[PRODUCTDIR]\\.\" BackupExisting=\"1\">user.cfg</FN>\n"
             "<FN Dest=\"[PRODUCTDIR]\">user.cfg</FN>\n</FileSet>\n<FileSet Name=\"More\">\n"
             "<FN Dest=\"[PRODUCTDIR]\\sub\\..//\">user.cfg</FN>\n</FileSet>",
         {"user.cfg"},
         {},
         2,
         0,
         {"install.xml:4: FN \"user.cfg\" (file set \"Product\") writes \"[PRODUCTDIR]\\user.cfg\", the same file "
          "as FN \"user.cfg\" (file set \"Product\") on line 3 (\"[PRODUCTDIR]\\.\\user.cfg\"): " +
              same,
          "install.xml:7: FN \"user.cfg\" (file set \"More\") writes \"[PRODUCTDIR]\\sub\\..//\\user.cfg\", the "
          "same file as FN \"user.cfg\" (file set \"Product\") on line 3"}},
        {"files that only variables set at install time could make one",
         fileSet +
             "<FN Dest=\"[A]\">user.cfg</FN>\n<FN Dest=\"[B]\">user.cfg</FN>\n"
             "<FN Dest=\"[a]\">user.cfg</FN>\n<FN Dest=\"[A]\\..\">x.txt</FN>\n<FN Dest=\"[B]\\..\">x.txt</FN>\n"
             "<FN Dest=\"[A]\\one\">x.txt</FN>\n<FN Dest=\"[A]\\two\">x.txt</FN>\n</FileSet>",
         {"user.cfg", "x.txt"},
         {},
         0,
         0,
         {}},
        {"the same file under conditions that may exclude each other",
         fileSet +
             "<FN Dest=\"[D]\" Condition=\"[X] == 1\">x.txt</FN>\n"
             "<FN Dest=\"[D]\" Condition=\"[X] == 0\">x.txt</FN>\n</FileSet>\n"
             "<FileSet Name=\"Other\" Condition=\"[X] == 1\">\n<FN Dest=\"[D]\">x.txt</FN>\n</FileSet>",
         {"x.txt"},
         {},
         0,
         2,
         {"install.xml:4: FN \"x.txt\" (file set \"Product\") writes \"[D]\\x.txt\", the same file as FN \"x.txt\" "
          "(file set \"Product\") on line 3 when both conditions hold: the installer then fails the entry it meets "
          "second",
          "install.xml:7: FN \"x.txt\" (file set \"Other\") writes"}},
    };
}

// Each check of the script against its payload, alone and together.
std::vector<CheckCase> checkCases()
{
    // The position in this list becomes the number of the case's folder, so adding a case in the
    // middle renumbers the folders after it but changes no result.
    std::vector<CheckCase> cases = fileCases();
    // The braces hold copies of the four tables, which live until the loop ends, so the reference
    // stays valid while the cases are appended. A new table has to be added here, or its cases
    // never run.
    for (const auto& more : {destinationCases(), pictureAndUninstallerCases(), otherCases(), refusedCases()})
        cases.insert(cases.end(), more.begin(), more.end());
    return cases;
}

}  // namespace

TEST(ScriptCheck, EachCheckOnATableOfScriptsAndPayloads)
{
    const std::vector<CheckCase> cases = checkCases();
    // One scratch folder serves the whole table; the cases keep apart by their numbered folders
    // inside it.
    ScratchFolder scratch("scriptcheck");
    for (size_t i = 0; i < cases.size(); ++i) {
        const CheckCase& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string folder = "case" + std::to_string(i);
        // The file must be called install.xml, because the expected messages begin with that name.
        // The tool prints the path it was given, and looking for a part of the text finds the
        // message behind the folders.
        std::vector<std::string> args = {"check", "--script", scratch.write(folder + "/install.xml", script(c.body))};
        // The payload lies under files, apart from the script and from the embedded folders, so a
        // packed file cannot replace either.
        std::vector<std::string> payload = payloadOptions(scratch, folder + "/files", c.payload);
        args.insert(args.end(), payload.begin(), payload.end());
        for (const Embedded& e : c.embedded) {
            // The embedded folder is named after the alias and lies beside files, so an embedded
            // installation called "files" would share the payload's folder.
            const std::string at = folder + "/" + e.alias;
            scratch.write(at + "/install.xml", script(e.body));
            for (const std::string& f : e.files) scratch.write(at + "/" + f, "content of " + f);
            args.push_back("--embed");
            // The value is the alias and the folder holding install.xml, not the path of the
            // script itself.
            args.push_back(e.alias + "=" + scratch.path(at));
        }
        ToolRun r = run(args);
        EXPECT_EQ(c.errors > 0 ? 1 : 0, r.code) << r.err;
        // Each line with this prefix counts as a problem. So check must not end with a summary
        // printed as an error, or the count would be one too high; its summary goes to the output
        // stream, which is looked at below.
        EXPECT_EQ(c.errors, count(r.err, "installer-pack: error: ")) << r.err;
        EXPECT_EQ(c.warnings, count(r.err, "installer-pack: warning: ")) << r.err;
        // The summary uses the singular for one, ": 1 error, ", and the plural for the rest, ": 0
        // errors, " included. The colon and blank in front keep ": 6 errors, " from matching a
        // summary of 16.
        EXPECT_TRUE(contains(r.out, ": " + std::to_string(c.errors) + (c.errors == 1 ? " error, " : " errors, ")))
            << r.out;
        for (const std::string& m : c.messages) EXPECT_TRUE(contains(r.err, m)) << m << "\n" << r.err;
    }
}

TEST(ScriptCheck, PackWritesNothingForAScriptThatCannotInstallWhatItNames)
{
    ScratchFolder scratch("scriptcheckpack");
    const std::string image = scratch.write("stub.exe", fakeImage().bytes);
    // Something must already be at the output path, so that the test can tell a refused pack that
    // left the file alone from one that emptied, replaced or deleted it.
    const std::string out = scratch.write("setup.exe", "the earlier installer");
    // A product whose files sit in folders, packed under their paths, and a
    // script that names each by its path; one that registers an
    // uninstaller without the script copy it needs.
    std::string entries, mixed;
    std::vector<std::string> aliases;
    // Three folders with two files each make six paths, from lib/mod00/file0000.dat to
    // lib/mod02/file0001.dat. Both variants' error counts rest on this six.
    for (int folder = 0; folder < 3; ++folder) {
        for (int file = 0; file < 2; ++file) {
            std::string path = "lib/mod0" + std::to_string(folder) + "/file000" + std::to_string(file) + ".dat";
            // The entry has no Alias, so its text is looked up without the slashes:
            // lib/mod00/file0000.dat asks for libmod00file0000.dat, which is not packed. That
            // gives one error for each entry.
            entries += "<FN Dest=\"[D]\\lib\\mod0" + std::to_string(folder) + "\">" + path + "</FN>\n";
            aliases.push_back(path);
        }
    }
    // The entry for uninstall.exe keeps that payload file from being reported as unused. This
    // script registers no uninstaller, so its errors are the six paths and nothing more.
    const std::string byPath = scratch.write(
        "by-path.xml",
        script("<FileSet Name=\"Product\">\n" + entries + "<FN Dest=\"[D]\">uninstall.exe</FN>\n</FileSet>"));
    // None of the six library files is named here, and since their aliases hold slashes no FN text
    // could reach them either, so each is an error. The seventh is the UninstallCmd without an
    // UninstallXmlFile.
    const std::string noCopy =
        scratch.write("no-copy.xml",
                      script("<Installation><Uninstall>\n<InstallLogFile>[D]\\install.log</InstallLogFile>\n"
                             "<UninstallCmd>[D]\\uninstall.exe</UninstallCmd>\n</Uninstall></Installation>\n"
                             "<FileSet Name=\"Product\">\n<FN Dest=\"[D]\">uninstall.exe</FN>\n</FileSet>"));
    // An alias without separators, which an FN text reaches as it stands, so it adds no error to
    // either variant.
    aliases.push_back("uninstall.exe");
    // Both scripts are packed with the same payload, so only the script makes the difference
    // between them.
    const std::vector<std::string> payload = payloadOptions(scratch, "files", aliases);

    // A script's path, the number of errors its refusal must state, and a part of one of those
    // errors.
    struct Variant {
        std::string script;
        size_t errors;
        const char* message;
    };
    const Variant variants[] = {
        {byPath, 6, "(file set \"Product\"): the installer asks the payload for \"libmod00file0000.dat\""},
        {noCopy, 6 + 1,
         "UninstallCmd \"[D]\\uninstall.exe\" registers an uninstaller, but the script gives no "
         "UninstallXmlFile"},
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.script);
        // Both rounds aim at the same output file. If the first one wrote to it, the comparison at
        // the end of that round would fail.
        std::vector<std::string> args = {"pack", "--image", image, "--script", v.script, "-o", out};
        args.insert(args.end(), payload.begin(), payload.end());
        ToolRun r = run(args);
        EXPECT_EQ(1, r.code);
        EXPECT_TRUE(contains(r.err, v.message)) << r.err;
        EXPECT_TRUE(contains(r.err,
                             "error: the script check found " + std::to_string(v.errors) +
                                 " errors; nothing written (correct them, or pack with --no-script-check)"))
            << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
        // The check has to finish before the output file is opened for writing; opening it first
        // would empty it even when nothing is packed afterwards.
        EXPECT_EQ(ScratchFolder::read(out), "the earlier installer");
    }

    // A vendor who knows better packs anyway; list and verify find the same
    // errors in the installer's own script.
    std::vector<std::string> args = {"pack", "--image", image, "--script", noCopy, "--no-script-check", "-o", out};
    args.insert(args.end(), payload.begin(), payload.end());
    ToolRun r = run(args);
    // Must stop the test on failure: the commands below read this file, and without a packed
    // installer they would report on the old text instead.
    ASSERT_EQ(0, r.code) << r.err;
    // The same seven problems as in the refused pack, now all under the warning prefix and none
    // under the error prefix.
    EXPECT_EQ(7u, count(r.err, "installer-pack: warning: ")) << r.err;
    EXPECT_EQ(0u, count(r.err, "installer-pack: error: ")) << r.err;
    // Both commands take the script out of the installer and check it against the payload stored
    // there. The script was given as no-copy.xml, but inside the installer it is called
    // install.xml, and the messages use that name. Their exit code is 1 although the installer
    // itself was packed without a failure.
    for (const char* command : {"list", "verify"}) {
        r = run({command, out});
        EXPECT_EQ(1, r.code) << command;
        EXPECT_TRUE(contains(r.err, "error: install.xml:4: UninstallCmd \"[D]\\uninstall.exe\" registers")) << r.err;
        EXPECT_TRUE(contains(r.err,
                             "error: the installer's script check found 7 errors: it cannot install what its "
                             "script names"))
            << r.err;
        EXPECT_TRUE(contains(r.out, "data\tlib/mod00/file0000.dat\t")) << r.out;  // the listing comes first
        // The option has the same effect here as for pack: the seven findings stay visible as
        // warnings, and the exit code goes back to 0.
        r = run({command, out, "--no-script-check"});
        EXPECT_EQ(0, r.code) << command << ": " << r.err;
        EXPECT_EQ(7u, count(r.err, "installer-pack: warning: ")) << r.err;
    }
}

TEST(ScriptCheck, TheScriptPackedAgainAsDataIsNamedRedundant)
{
    // The FN entry that installs the script is served from the head blob's
    // copy: the data blob's copy is never read.
    ScratchFolder scratch("scriptcheckredundant");
    // Dest is a plain path, so the script uses no variable and the copy of the script in the data
    // blob is the one thing left to report.
    const std::string path = scratch.write(
        "install.xml", script("<FileSet Name=\"Product\">\n<FN Dest=\"C:\\p\">install.xml</FN>\n</FileSet>"));
    // The same file is given twice, as the script and as data. With no "=ALIAS" the entry takes
    // the file's own name, install.xml, which is what the FN entry asks for.
    ToolRun r = run({"check", "--script", path, "--data", path});
    // A redundant copy costs space but breaks nothing, so it is a warning and the exit code stays
    // 0.
    EXPECT_EQ(0, r.code) << r.err;
    EXPECT_TRUE(contains(r.err,
                         "warning: " + path +
                             ": data entry \"install.xml\" is redundant: the FN entry that installs install.xml is "
                             "served from the script stored in the head blob, never from this copy; leave out "
                             "--data install.xml"))
        << r.err;
    // One copy must bring one finding. It is named redundant in place of the general warning for
    // unused entries, not in addition to it.
    EXPECT_FALSE(contains(r.err, "not referred to")) << r.err;
    // Without an FN entry for it, the copy is what it always was: unused.
    const std::string other = scratch.write("other/install.xml", script("<FileSet Name=\"Product\">\n</FileSet>"));
    r = run({"check", "--script", other, "--data", path});
    EXPECT_TRUE(contains(r.err, "data entry \"install.xml\" is not referred to by the script")) << r.err;
}

namespace {

using reference::Example;

std::vector<Example> referenceExamples()
{
    // The path starts from the tests' source folder, so the examples come from the document in the
    // source tree whatever folder the test is run from, as long as TEST_SOURCE_DIR is absolute.
    return reference::examplesOf(ScratchFolder::read(std::string(TEST_SOURCE_DIR) + "/../docs/script-reference.md"));
}

// The example inside what it stands in: a whole script as it is, a
// fragment inside the elements its section's entries are read under.
std::string placed(const Example& e)
{
    // The name of the first element: the search starts after the "<" and ends at a blank, ">", "/"
    // or line break, so "<Button x=..." gives "Button". The text must not be empty, or the second
    // substr throws; the caller sends an empty example down its other branch, which stops before
    // it gets here.
    const std::string first = e.text.substr(0, e.text.find_first_of(" >/\n", 1)).substr(1);
    // Which elements an example goes into, chosen by the heading it stands under. The opening and
    // closing parts must match each other, as they are put around the example unchecked.
    struct Place {
        const char* heading;  // a part of the heading
        const char* open;
        const char* close;
    };
    // The first entry found in the heading is used, so the order counts if a heading contains two
    // of them. The backticks are part of the search: they tell the heading of an element from one
    // that only mentions the word. A renamed heading falls through to the root element, where the
    // example may then fail as an unknown element.
    const Place places[] = {
        {"`<AbortMessages>`", "<Desc><ProductDesc>", "</ProductDesc></Desc>"},
        {"`<LegacyApplication>`", "<Desc><ProductDesc>", "</ProductDesc></Desc>"},
        {"`<Trigger>` in `<DefValues>`", "<DefValues>", "</DefValues>"},
        {"`<RunProgramEx>`", "<AdditionalInstall>", "</AdditionalInstall>"},
        {"`<Registry>`", "<AdditionalInstall>", "</AdditionalInstall>"},
        {"`<Field>`", "<Dialogs><Page>", "</Page></Dialogs>"},
        {"Controls", "<Dialogs><Page>", "</Page></Dialogs>"},
        {"`<Trigger>` in a dialog", "<Dialogs><Page>", "</Page></Dialogs>"},
        {"`<TaskList>`", "<Dialogs>", "</Dialogs>"},
        {"Running programs", "<Dialogs>", "</Dialogs>"},
        {"`<SplashScreen>`", "<Installation>", "</Installation>"},
        {"`<GlobalSettings>`", "<Installation>", "</Installation>"},
        {"`<Cleanup>`", "<Installation>", "</Installation>"},
        {"`<UninstallOverrides>`", "<Installation>", "</Installation>"},
    };
    // Such an example has its own root element, and script() would put a second one around it. It
    // also gets none of the variables that script() defines.
    if (first == "QuerlGroupInstallation") return e.text;
    // This section has examples of both kinds: buttons alone, which need a page around them, and
    // whole pages, which only need the dialogs.
    if (contains(e.heading, "`<Button>`"))
        return first == "Button" ? script("<Dialogs><Page>\n" + e.text + "</Page></Dialogs>")
                                 : script("<Dialogs>\n" + e.text + "</Dialogs>");
    // What an example shows beside its element (the uninstallation's
    // masks of a program's output) stands in the script itself.
    const size_t beside = e.text.find("<UninstallWildcards>");
    const std::string inner = e.text.substr(0, beside),
                      outer = beside == std::string::npos ? "" : e.text.substr(beside);
    // The outer part comes after the closing tags, so it ends up directly under the root element
    // while the rest sits inside the place's elements.
    for (const Place& p : places)
        if (contains(e.heading, p.heading)) return script(std::string(p.open) + "\n" + inner + p.close + "\n" + outer);
    // No place fits, so the example is read directly under the root element, together with
    // anything shown beside it.
    return script(e.text);
}

// What an example cannot have alone: the payload files, the variables, the
// pages and the uninstaller of the script it is a part of.
const char* const ContextProblems[] = {"the payload holds no",
                                       "which it does not hold",
                                       "is not in the payload",
                                       "names no variable",
                                       "the file sets are never installed",
                                       "the installation is never registered",
                                       "is not installed by any FN entry",
                                       "registers the product with no uninstaller",
                                       "registers an uninstaller, but the script gives no UninstallXmlFile",
                                       "names no InstallationBinary",
                                       "the payload holds no embedded installation"};

}  // namespace

TEST(ScriptCheck, EveryScriptExampleOfTheReferenceChecks)
{
    // Each example goes through check in its place; what it says of the
    // installer's words, values, conditions and colours must hold, so
    // nothing but what the example's own script would supply may be wanting.
    const std::vector<Example> examples = referenceExamples();
    // Guards against a loop that passes because it has nothing to do, for instance when a change
    // in the document's layout keeps the examples from being recognised.
    ASSERT_GE(examples.size(), 30u);
    ScratchFolder scratch("scriptcheckexamples");
    // The folder of the FileTree example.
    scratch.write("bin/lantern.cfg", "home=[PRODUCTDIR]\n");
    // The files lie in bin beside the scripts written below, so one tree serves the example
    // whichever number it has.
    scratch.write("bin/lantern.exe", "program");
    for (size_t i = 0; i < examples.size(); ++i) {
        const Example& e = examples[i];
        SCOPED_TRACE("docs/script-reference.md:" + std::to_string(e.line) + " " + e.heading);
        // An example that does not begin with "<" is taken as a list of conditions, not as XML.
        if (e.text.compare(0, 1, "<") != 0) {
            // The conditions, one per line, as the Condition of an element.
            std::istringstream lines(e.text);
            std::string body;
            // Each line goes into the start tag as it stands, so it has to be a complete attribute
            // with its name and quotes. One element for each line lets a message's line number
            // point to the condition that failed.
            for (std::string line; std::getline(lines, line);)
                body += "<Environment " + line + "><Replace VarName=\"A\">x</Replace></Environment>\n";
            // An example with no lines would otherwise check an empty script and pass.
            ASSERT_FALSE(body.empty());
            // Keeps the heading, because placed() chooses the surrounding elements by it, and
            // replaces only the text.
            const Example asElements{e.heading, body, e.line};
            ToolRun r = run(
                {"check", "--script", scratch.write("conditions" + std::to_string(i) + ".xml", placed(asElements))});
            // The variable body is used again to hold one line of the messages; its old content is
            // already in the script that was checked.
            for (std::istringstream err(r.err); std::getline(err, body);) {
                // Skips warnings and the closing line that only gives the number of errors.
                if (!contains(body, "installer-pack: error: ") || contains(body, "found")) continue;
                // Narrower than the list for the other examples: a condition needs no payload and
                // no pages, so an unknown variable is the one thing it may lack. A condition that
                // cannot be parsed fails here.
                EXPECT_TRUE(contains(body, "names no variable")) << body;
            }
            continue;
        }
        const std::string path = scratch.write("example" + std::to_string(i) + ".xml", placed(e));
        // The exit code is not looked at: an example that lacks its payload or variables gives
        // errors and so 1, even when the example itself is right.
        ToolRun r = run({"check", "--script", path});
        std::istringstream err(r.err);
        for (std::string line; std::getline(err, line);) {
            // Only errors are examined, so a warning about an example does not fail the test. The
            // closing line with the count is left out because it matches none of the accepted
            // kinds.
            if (!contains(line, "installer-pack: error: ") || contains(line, "the script check found")) continue;
            bool context = false;
            // One matching part is enough to accept the line. The parts are pieces of the tool's
            // messages, so a change of wording there makes this test fail until the list follows.
            for (const char* kind : ContextProblems) context = context || contains(line, kind);
            // Prints the script as it was checked, because the line number in the message belongs
            // to that file and not to the document.
            EXPECT_TRUE(context) << line << "\n" << ScratchFolder::read(path);
        }
    }
}

namespace {

// The lines of a text from the first that is the opening line to the next
// that is the closing one, their indentation dropped.
std::string block(const std::string& text, const std::string& open, const std::string& close)
{
    // The opening and closing lines are part of the result, and each line ends in a line break.
    // Without an opening line the result is empty; without a closing one it runs to the end of the
    // text.
    std::istringstream lines(text);
    std::string out;
    bool inside = false;
    for (std::string line; std::getline(lines, line);) {
        const size_t start = line.find_first_not_of(' ');
        // Only blanks at the start are dropped. The comparison below is with the whole rest of the
        // line, so a tab before the tag or anything after it keeps the line from matching.
        const std::string trimmed = start == std::string::npos ? "" : line.substr(start);
        if (trimmed == open) inside = true;
        if (inside) out += trimmed + "\n";
        // Stops at the first closing line after the opening one, so a later block with the same
        // opening line is not added.
        if (inside && trimmed == close) break;
    }
    return out;
}

// The command lines of a text that begin with the program's name, each
// with its continuation lines (a line ending in "\"), split at blanks, the
// program's name left out.
std::vector<std::vector<std::string>> commandLines(const std::string& text, const std::string& program)
{
    // Two lines, "installer-pack check --script a.xml \" and "--data b.txt", become the one
    // command check, --script, a.xml, --data, b.txt. Quotes have no meaning here, so an argument
    // that contains a blank would be split.
    std::vector<std::vector<std::string>> commands;
    std::istringstream lines(text);
    bool continued = false;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        // Outside a continuation only a line whose first word is exactly the program's name starts
        // a command. Text that names the program in the middle of a sentence is skipped, and so is
        // an empty line, which leaves word empty.
        if (!continued && word != program) continue;
        if (!continued)
            commands.emplace_back();
        else
            commands.back().push_back(word);
        // A continuation reaches only to the next line, unless that line has a "\" of its own.
        // Without this reset the text after the command would be read as arguments.
        continued = false;
        while (words >> word) {
            // The "\" must stand as a word of its own. One joined to an argument, as at the end of
            // a folder's path, stays part of that argument and continues nothing.
            if (word == "\\")
                continued = true;
            else
                commands.back().push_back(word);
        }
    }
    return commands;
}

// Runs the test in a folder, and goes back where it was.
struct WorkingFolder {
    // The old folder is stored before the constructor's body changes it. The current folder
    // belongs to the whole process, so while this object lives each relative path is resolved in
    // the new folder.
    explicit WorkingFolder(const std::string& folder) : before(std::filesystem::current_path())
    {
        std::filesystem::current_path(std::filesystem::u8path(folder));
    }
    // Runs on the early return of a failed ASSERT as well, so the tests that follow start in the
    // folder they expect.
    ~WorkingFolder() { std::filesystem::current_path(before); }
    std::filesystem::path before;
};

}  // namespace

TEST(ScriptCheck, TheReadmesQuickStartChecksAndPacksAsWritten)
{
    // The quick start as a vendor follows it: the sample's script with the
    // README's file set in place of its own, the product's files in
    // payload\, and the README's check and pack lines run as they stand
    // in that folder.
    const std::string source = std::string(TEST_SOURCE_DIR) + "/../";
    const std::string readme = ScratchFolder::read(source + "README.md");
    // The README's indentation is dropped, so its lines can go into the sample's script as they
    // come.
    const std::string fileSet = block(readme, "<FileSet Name=\"Program\">", "</FileSet>");
    // Also catches a README whose block was not found: the text is then empty and holds no
    // FileTree.
    ASSERT_TRUE(contains(fileSet, "<FileTree ")) << fileSet;
    std::string sampleScript = ScratchFolder::read(source + "sample/install.xml");
    const size_t from = sampleScript.find("<FileSet Name=\"Program\">");
    const size_t to = sampleScript.find("</FileSet>", from);
    // One test is enough for both searches: if the opening tag is not found, from is npos, and a
    // search that starts there finds nothing either.
    ASSERT_NE(to, std::string::npos);
    // Removes the sample's block from its opening tag through the line break after the closing
    // one. The new block ends in a line break itself, so the following element keeps its own line.
    sampleScript.replace(from, to + strlen("</FileSet>\n") - from, fileSet);

    ScratchFolder scratch("scriptcheckreadme");
    scratch.write("install.xml", sampleScript);
    scratch.write("payload/lantern.exe", "the product's program");
    // Adding 7 skips "config/", so both files are written directly into payload, as
    // payload/lantern.cfg and payload/lantern.ini.
    for (const char* file : {"config/lantern.cfg", "config/lantern.ini"})
        scratch.write(std::string("payload/") + (file + 7), ScratchFolder::read(source + "sample/" + file));
    scratch.write("license.md", ScratchFolder::read(source + "sample/docs/license.md"));
    scratch.write("readme.txt", ScratchFolder::read(source + "sample/docs/readme.txt"));
    scratch.write("splash.png", ScratchFolder::read(source + "sample/images/splash.png"));
    // The commands get no paths from this test, so the files written here have to be at the places
    // the README's own lines name.
    scratch.write("build/win/shipping/installer.exe", fakeImage().bytes);

    const std::vector<std::vector<std::string>> commands = commandLines(readme, "installer-pack");
    // Has to stop the test on failure, since the two lines below index the list. It also means
    // that the README may hold no third line that starts with the program's name.
    ASSERT_EQ(2u, commands.size());
    EXPECT_EQ("check", commands[0].front());
    EXPECT_EQ("pack", commands[1].front());
    // Declared after scratch and therefore destroyed before it, so the process has left the folder
    // by the time scratch's destructor runs.
    WorkingFolder here(scratch.path());
    // The order matters: check runs on the untouched folder, and pack then leaves the installer
    // that is listed below.
    for (const std::vector<std::string>& command : commands) {
        SCOPED_TRACE(command.front());
        ToolRun r = run(command);
        EXPECT_EQ(0, r.code) << r.err;
        // Only check has to print the summary line; for pack the exit code and the absence of
        // warnings are enough.
        EXPECT_TRUE(contains(r.out + r.err, "0 errors, 0 warnings") || command.front() == "pack") << r.out << r.err;
        EXPECT_FALSE(contains(r.err, "warning")) << r.err;
    }
    // The installer holds the tree and the settings file beside it.
    ToolRun r = run({"list", "product-setup.exe"});
    EXPECT_EQ(0, r.code) << r.err;
    // The tabs on both sides make the whole field match: "lantern.cfg" is not satisfied by an
    // entry "payload/lantern.cfg". No file called uninstall.exe was written above, so that entry
    // has to come from a file the README packs under this alias.
    for (const char* entry : {"payload/lantern.exe", "payload/lantern.ini", "lantern.cfg", "uninstall.exe"})
        EXPECT_TRUE(contains(r.out, std::string("\t") + entry + "\t")) << entry << "\n" << r.out;
}
