// The packer's check of an installation script against its payload: a
// table of scripts and payloads run through "installer-pack check", and
// pack, list and verify, which run the same check.
#include "tools/packer/PackerTool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "tests/payload/PackTestSupport.h"
#include "tests/payload/PackerToolRun.h"

using namespace PackTest;

namespace {

ToolRun run(const std::vector<std::string>& args)
{
    return runPackerTool(args);
}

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

// The script's first line is the root element, so a body's line k is the
// script's line k + 1.
std::string script(const std::string& body)
{
    return "<QuerlGroupInstallation>\n" + body + "\n</QuerlGroupInstallation>\n";
}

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
    std::vector<std::string> options;
    for (size_t i = 0; i < aliases.size(); ++i) {
        bool head = aliases[i].compare(0, 5, "head:") == 0;
        std::string alias = head ? aliases[i].substr(5) : aliases[i];
        std::string name =
            alias.substr(alias.find_last_of("/\\:") == std::string::npos ? 0 : alias.find_last_of("/\\:") + 1);
        std::string file = scratch.write(folder + "/" + std::to_string(i) + "/" + name, "content of " + alias);
        options.push_back(head ? "--head" : "--data");
        options.push_back(file + "=" + alias);
    }
    return options;
}

// A script and its payload, and what the check says of them.
struct CheckCase {
    const char* name;
    std::string body;
    std::vector<std::string> payload;
    std::vector<Embedded> embedded;
    size_t errors;
    size_t warnings;
    std::vector<std::string> messages;  // each in one line of the error stream
};

// The file sets' entries and CreateFile against the payload.
std::vector<CheckCase> fileCases()
{
    const std::string fileSet = "<FileSet Name=\"Product\">\n";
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
         2,
         1,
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
    const std::string fileSet = "<FileSet Name=\"Product\">\n";
    const std::string uninstall = "<Installation><Uninstall>\n<UninstallCmd>[D]\\uninstall.exe</UninstallCmd>\n";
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

// Each check of the script against its payload, alone and together.
std::vector<CheckCase> checkCases()
{
    std::vector<CheckCase> cases = fileCases();
    for (const auto& more : {pictureAndUninstallerCases(), otherCases()})
        cases.insert(cases.end(), more.begin(), more.end());
    return cases;
}

}  // namespace

TEST(ScriptCheck, EachCheckOnATableOfScriptsAndPayloads)
{
    const std::vector<CheckCase> cases = checkCases();
    ScratchFolder scratch("scriptcheck");
    for (size_t i = 0; i < cases.size(); ++i) {
        const CheckCase& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string folder = "case" + std::to_string(i);
        std::vector<std::string> args = {"check", "--script", scratch.write(folder + "/install.xml", script(c.body))};
        std::vector<std::string> payload = payloadOptions(scratch, folder + "/files", c.payload);
        args.insert(args.end(), payload.begin(), payload.end());
        for (const Embedded& e : c.embedded) {
            const std::string at = folder + "/" + e.alias;
            scratch.write(at + "/install.xml", script(e.body));
            for (const std::string& f : e.files) scratch.write(at + "/" + f, "content of " + f);
            args.push_back("--embed");
            args.push_back(e.alias + "=" + scratch.path(at));
        }
        ToolRun r = run(args);
        EXPECT_EQ(c.errors > 0 ? 1 : 0, r.code) << r.err;
        EXPECT_EQ(c.errors, count(r.err, "installer-pack: error: ")) << r.err;
        EXPECT_EQ(c.warnings, count(r.err, "installer-pack: warning: ")) << r.err;
        EXPECT_TRUE(contains(r.out, ": " + std::to_string(c.errors) + (c.errors == 1 ? " error, " : " errors, ")))
            << r.out;
        for (const std::string& m : c.messages) EXPECT_TRUE(contains(r.err, m)) << m << "\n" << r.err;
    }
}

TEST(ScriptCheck, PackWritesNothingForAScriptThatCannotInstallWhatItNames)
{
    ScratchFolder scratch("scriptcheckpack");
    const std::string image = scratch.write("stub.exe", fakeImage().bytes);
    const std::string out = scratch.write("setup.exe", "the earlier installer");
    // A product whose files sit in folders, packed under their paths, and a
    // script that names each by its path; one that registers an
    // uninstaller without the script copy it needs.
    std::string entries, mixed;
    std::vector<std::string> aliases;
    for (int folder = 0; folder < 3; ++folder) {
        for (int file = 0; file < 2; ++file) {
            std::string path = "lib/mod0" + std::to_string(folder) + "/file000" + std::to_string(file) + ".dat";
            entries += "<FN Dest=\"[D]\\lib\\mod0" + std::to_string(folder) + "\">" + path + "</FN>\n";
            aliases.push_back(path);
        }
    }
    const std::string byPath = scratch.write(
        "by-path.xml",
        script("<FileSet Name=\"Product\">\n" + entries + "<FN Dest=\"[D]\">uninstall.exe</FN>\n</FileSet>"));
    const std::string noCopy =
        scratch.write("no-copy.xml",
                      script("<Installation><Uninstall>\n<InstallLogFile>[D]\\install.log</InstallLogFile>\n"
                             "<UninstallCmd>[D]\\uninstall.exe</UninstallCmd>\n</Uninstall></Installation>\n"
                             "<FileSet Name=\"Product\">\n<FN Dest=\"[D]\">uninstall.exe</FN>\n</FileSet>"));
    aliases.push_back("uninstall.exe");
    const std::vector<std::string> payload = payloadOptions(scratch, "files", aliases);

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
        EXPECT_EQ(ScratchFolder::read(out), "the earlier installer");
    }

    // A vendor who knows better packs anyway; list and verify find the same
    // errors in the installer's own script.
    std::vector<std::string> args = {"pack", "--image", image, "--script", noCopy, "--no-script-check", "-o", out};
    args.insert(args.end(), payload.begin(), payload.end());
    ToolRun r = run(args);
    ASSERT_EQ(0, r.code) << r.err;
    EXPECT_EQ(7u, count(r.err, "installer-pack: warning: ")) << r.err;
    EXPECT_EQ(0u, count(r.err, "installer-pack: error: ")) << r.err;
    for (const char* command : {"list", "verify"}) {
        r = run({command, out});
        EXPECT_EQ(1, r.code) << command;
        EXPECT_TRUE(contains(r.err, "error: install.xml:4: UninstallCmd \"[D]\\uninstall.exe\" registers")) << r.err;
        EXPECT_TRUE(contains(r.err,
                             "error: the installer's script check found 7 errors: it cannot install what its "
                             "script names"))
            << r.err;
        EXPECT_TRUE(contains(r.out, "data\tlib/mod00/file0000.dat\t")) << r.out;  // the listing comes first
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
    const std::string path = scratch.write(
        "install.xml", script("<FileSet Name=\"Product\">\n<FN Dest=\"C:\\p\">install.xml</FN>\n</FileSet>"));
    ToolRun r = run({"check", "--script", path, "--data", path});
    EXPECT_EQ(0, r.code) << r.err;
    EXPECT_TRUE(contains(r.err,
                         "warning: " + path +
                             ": data entry \"install.xml\" is redundant: the FN entry that installs install.xml is "
                             "served from the script stored in the head blob, never from this copy; leave out "
                             "--data install.xml"))
        << r.err;
    EXPECT_FALSE(contains(r.err, "not referred to")) << r.err;
    // Without an FN entry for it, the copy is what it always was: unused.
    const std::string other = scratch.write("other/install.xml", script("<FileSet Name=\"Product\">\n</FileSet>"));
    r = run({"check", "--script", other, "--data", path});
    EXPECT_TRUE(contains(r.err, "data entry \"install.xml\" is not referred to by the script")) << r.err;
}
