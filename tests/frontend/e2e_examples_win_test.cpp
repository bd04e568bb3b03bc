// The examples of the script reference that install, each as a vendor would
// use it: put into one small product whose description, record places,
// settings, wildcards and pages are the reference's own examples too,
// packed, installed unattended, checked for what the example says it does,
// and removed through the registered uninstall command; the machine (the
// test's folders, the product's keys, the environment) is then as before,
// but for what the reference says stays.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/frontend/SampleProduct_win.h"
#include "tests/support/ReferenceExamples.h"

namespace {

const char* const Product = "Lantern Notes";  // the Fullname of the reference's description
const wchar_t* const ProductKey = L"Software\\Lantern";
const wchar_t* const EnvironmentKey = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

std::vector<reference::Example> referenceExamples()
{
    const std::string path =
        testrun::programPath((std::string(TEST_SOURCE_DIR) + "/../docs/script-reference.md").c_str());
    return reference::examplesOf(ScratchFolder::read(path));
}

// The text of the first example under a heading that holds the part.
std::string exampleUnder(const std::vector<reference::Example>& examples, const std::string& heading)
{
    for (const reference::Example& e : examples)
        if (e.heading.find(heading) != std::string::npos) return e.text;
    ADD_FAILURE() << "no example under a heading with " << heading;
    return std::string();
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// A file of the product packed for an example: its path under the packing
// folder, its content, and the alias it is packed under ("": not given to
// the packer, a FileTree reads it).
struct PackedFile {
    std::string path;
    std::string content;
    std::string alias;
};

// The cases' checks read the product's folder and keys through it.
class ReferenceExamples : public ::testing::Test {
public:
    ReferenceExamples() : scratch("e2e-examples"), examples(referenceExamples()) {}

    void SetUp() override
    {
        removeLeftovers();
        scratch.write("machine\\other.txt", "not ours\r\n");
    }
    void TearDown() override
    {
        removeLeftovers();
        sample::removeFolder(scratch.path());
    }
    void removeLeftovers()
    {
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, registrationKey.c_str());
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, ProductKey);
        RegDeleteTreeW(HKEY_CURRENT_USER, ProductKey);
        RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, EnvironmentKey, L"LANTERN_HOME");
    }

    // The example's product: the reference's description, installation
    // (with its settings), values, wildcards and pages around the example, the
    // uninstaller and the script in a file set of their own, and the
    // sample's program with its settings file unless the example brings
    // the Program file set itself.
    std::string script(const std::string& example, bool ownProgram) const
    {
        std::string installation = exampleUnder(examples, "`<Installation>`");
        const size_t end = installation.rfind("</Installation>");
        installation.insert(end, exampleUnder(examples, "`<GlobalSettings>`"));
        // The reference's values, and those that the other examples name.
        std::string values = exampleUnder(examples, "`<DefValues>`");
        values.insert(values.rfind("</DefValues>"),
                      "  <Value Name=\"MENUDIR\" DataType=\"value\">C:\\Lantern Menu</Value>\n"
                      "  <Value Name=\"EDITION\" DataType=\"value\">1</Value>\n"
                      "  <Value Name=\"CREATE_SHORTCUT\" DataType=\"value\">1</Value>\n"
                      "  <Value Name=\"USER_NAME\" DataType=\"value\" Flags=\"verbatim\">Test User</Value>\n");
        return "<QuerlGroupInstallation>\n" + exampleUnder(examples, "`<Desc>`") + installation +
            "<InstallerControlVariables><InstallError>INSTALL_ERROR</InstallError>"
            "<UninstallError>UNINSTALL_ERROR</UninstallError></InstallerControlVariables>\n" +
            values +
            "<FileSet Name=\"Setup\">\n"
            "  <FN Dest=\"[PRODUCTDIR]\">uninstall.exe</FN>\n"
            "  <FN Dest=\"[PRODUCTDIR]\">install.xml</FN>\n"
            "</FileSet>\n" +
            (ownProgram ? std::string()
                        : "<FileSet Name=\"Program\">\n"
                          "  <FN Dest=\"[PRODUCTDIR]\">lantern.exe</FN>\n"
                          "  <FN Dest=\"[PRODUCTDIR]\" ExpandVarsInFile=\"1\">lantern.cfg</FN>\n"
                          "</FileSet>\n") +
            example + exampleUnder(examples, "`<UninstallWildcards>`") +
            exampleUnder(examples, "`<Dialogs>` and `<UninstallDialogs>`") +
            "<UninstallDialogs>\n"
            "  <CopyProgress Special=\"Busy;AutoNext\"/>\n"
            "  <UnregisterApplication/>\n"
            "  <Finish Special=\"Finish\"/>\n"
            "</UninstallDialogs>\n"
            "</QuerlGroupInstallation>\n";
    }

    // Packs the script with the uninstaller, the program and its settings
    // file (unless the example brings the Program file set) and the files;
    // the packed installer's path, or "" with a failure.
    std::string pack(const std::string& text, bool ownProgram, const std::vector<PackedFile>& files)
    {
        const std::string folder = "pack" + std::to_string(++packs);
        const std::string packed = scratch.path(folder + "\\setup.exe");
        std::vector<std::string> arguments = {"pack",
                                              "--image",
                                              testrun::programPath(INSTALLER_EXE),
                                              "--script",
                                              scratch.write(folder + "\\install.xml", text),
                                              "--data",
                                              testrun::programPath(INSTALLER_EXE) + "=uninstall.exe"};
        if (!ownProgram) {
            for (const std::string& data :
                 {testrun::programPath(LANTERN_EXE), sample::sampleFile("config/lantern.cfg")}) {
                arguments.push_back("--data");
                arguments.push_back(data);
            }
        }
        for (const PackedFile& f : files) {
            const std::string path = scratch.write(folder + "\\" + sample::backslashed(f.path), f.content);
            if (f.alias.empty()) continue;
            arguments.push_back("--data");
            arguments.push_back(path + "=" + f.alias);
        }
        arguments.push_back("-o");
        arguments.push_back(packed);
        testrun::Result r =
            testrun::run(testrun::programPath(PACKER_EXE), arguments, scratch.path(folder + "\\pack.log"));
        if (r.code != 0) {
            ADD_FAILURE() << "packing failed:\n" << r.output << "\n" << text;
            return std::string();
        }
        EXPECT_FALSE(contains(r.output, "warning")) << r.output;
        return packed;
    }

    // What the examples may change, as text.
    std::string machine() const
    {
        return "tree\n" + snapshot::snapshotTree(scratch.path("machine")) + "product keys\n" +
            snapshot::snapshotRegistry(HKEY_LOCAL_MACHINE, ProductKey) +
            snapshot::snapshotRegistry(HKEY_CURRENT_USER, ProductKey) + "registration\n" +
            snapshot::snapshotRegistry(HKEY_LOCAL_MACHINE, registrationKey) + "environment\n" +
            snapshot::snapshotRegistry(HKEY_LOCAL_MACHINE, EnvironmentKey) +
            snapshot::snapshotRegistry(HKEY_CURRENT_USER, L"Environment");
    }

    std::string read(const std::string& relative) const { return ScratchFolder::read(productDir + "\\" + relative); }

    ScratchFolder scratch;
    const std::vector<reference::Example> examples;
    const std::wstring registrationKey = sample::registrationKeyOf(Product);
    const std::string productDir = scratch.path("machine\\Lantern Notes");
    const std::string menuDir = scratch.path("machine\\Menu\\Lantern Notes");
    int packs = 0;
};

// The examples that install and are not in the table: <Firewall> (Wine's
// firewall cannot remove a port: the platform's firewall test measures
// that), <Cleanup> (the shared installs cleanup log stays by design) and
// <InstallationBinary> (an embedded installation, tested end to end by the
// platform's embedded round trip). The description, installation,
// settings, values, wildcards and pages of every product are the
// reference's own examples.
//
// An example that installs: the heading it stands under, the section it is
// put in (none: the script itself), what the script holds beside it for it,
// whether it brings the Program file set, the files packed for it, what it
// did once installed, and what stays
// after the uninstallation by the reference's word (taken away before the
// machine is compared).
struct Installable {
    const char* heading;
    const char* section;
    const char* beside;
    bool ownProgram;
    std::vector<PackedFile> files;
    std::function<void(ReferenceExamples&)> installed;
    std::function<void(ReferenceExamples&)> stays;
};

}  // namespace

TEST_F(ReferenceExamples, EachExampleThatInstallsIsInstalledAndUninstalledAsWritten)
{
    const std::string program = ScratchFolder::read(testrun::programPath(LANTERN_EXE));
    const std::string settings = ScratchFolder::read(sample::sampleFile("config/lantern.cfg"));
    ASSERT_FALSE(program.empty());
    const std::string hosts = "127.0.0.1 localhost\r\n";
    const auto expandedSettings = [](ReferenceExamples& t, const std::string& relative) {
        const std::string text = t.read(relative);
        EXPECT_TRUE(contains(text, "home=" + t.productDir)) << relative << ":\n" << text;
        EXPECT_TRUE(contains(text, "user=Test User")) << relative << ":\n" << text;
    };
    const Installable cases[] = {
        {"`<FileSet>` and `<FN>`",
         "",
         "",
         true,
         {{"lantern.exe", program, "lantern.exe"},
          {"lantern.cfg", settings, "lantern.cfg"},
          {"docs\\readme.txt", "Read me.\r\n", "docs/readme.txt"}},
         [&](ReferenceExamples& t) {
             EXPECT_TRUE(t.read("lantern.exe") == program) << "lantern.exe differs";
             expandedSettings(t, "lantern.cfg");
             EXPECT_EQ(t.read("docs\\readme.txt"), "Read me.\r\n");
         },
         nullptr},
        {"`<FileTree>`",
         "",
         "",
         true,
         {{"bin\\lantern.exe", program, ""},
          {"bin\\lantern.pdb", "symbols", ""},
          {"bin\\lantern.cfg", settings, "lantern.cfg"}},
         [&](ReferenceExamples& t) {
             EXPECT_TRUE(t.read("bin\\lantern.exe") == program) << "bin\\lantern.exe differs";
             EXPECT_FALSE(ScratchFolder::exists(t.productDir + "\\bin\\lantern.pdb"));
             expandedSettings(t, "bin\\lantern.cfg");
         },
         nullptr},
        {"`<Environment>`",
         "",
         "",
         false,
         {},
         [](ReferenceExamples& t) {
             EXPECT_EQ(sample::readString(HKEY_LOCAL_MACHINE, EnvironmentKey, L"LANTERN_HOME"), t.productDir);
             EXPECT_TRUE(contains(sample::readString(HKEY_LOCAL_MACHINE, EnvironmentKey, L"PATH"),
                                  ";" + t.productDir + "\\bin"));
         },
         nullptr},
        {"`<IniFiles>`",
         "",
         "",
         false,
         {},
         [](ReferenceExamples& t) {
             EXPECT_TRUE(contains(t.read("lantern.ini"), "User=Test User")) << t.read("lantern.ini");
         },
         nullptr},
        {"`<ModifyFiles>`",
         "",
         "<FileSet Name=\"Hosts\"><FN Dest=\"[PRODUCTDIR]\">hosts.txt</FN><FN "
         "Dest=\"[PRODUCTDIR]\">hosts.add</FN></FileSet>",
         false,
         {{"hosts.txt", hosts, "hosts.txt"},
          {"hosts.add", "1\r\n127.0.0.1 localhost\r\n1\r\n127.0.0.1 lantern\r\n", "hosts.add"}},
         [&](ReferenceExamples& t) { EXPECT_EQ(t.read("hosts.txt"), hosts + "127.0.0.1 lantern\r\n"); },
         nullptr},
        {"`<Shortcuts>`",
         "",
         "",
         false,
         {},
         [](ReferenceExamples& t) { EXPECT_TRUE(ScratchFolder::exists(t.menuDir + "\\Lantern Notes.lnk")); },
         nullptr},
        {"Action sections",
         "",
         "",
         false,
         {},
         [](ReferenceExamples& t) { EXPECT_TRUE(ScratchFolder::exists(t.productDir + "\\lantern.exe")); },
         nullptr},
        {"The children of `<RunProgramEx>`",
         "AdditionalInstall",
         "",
         false,
         {},
         [&](ReferenceExamples& t) {
             // The program's output: its name and the settings file it checked.
             const std::string log = t.read("check.log");
             EXPECT_TRUE(contains(log, "Lantern Notes 1.0")) << log;
             EXPECT_TRUE(contains(log, "home=" + t.productDir)) << log;
         },
         nullptr},
        {"`<Registry>`",
         "AdditionalInstall",
         "",
         false,
         {},
         [](ReferenceExamples& t) {
             EXPECT_EQ(sample::readString(HKEY_LOCAL_MACHINE, ProductKey, L"InstallDir"), t.productDir);
             EXPECT_EQ(sample::readString(HKEY_CURRENT_USER, ProductKey, L"Edition"), "1");
         },
         // ActionLog="0": the value is not recorded, so it stays.
         [](ReferenceExamples&) {
             EXPECT_EQ(sample::readString(HKEY_CURRENT_USER, ProductKey, L"Edition"), "1");
             RegDeleteTreeW(HKEY_CURRENT_USER, ProductKey);
         }},
    };
    for (const Installable& c : cases) {
        SCOPED_TRACE(c.heading);
        std::string example = exampleUnder(examples, c.heading);
        if (c.section[0] != 0) example = std::string("<") + c.section + ">\n" + example + "</" + c.section + ">\n";
        example = c.beside + std::string("\n") + example;
        const std::string packed = pack(script(example, c.ownProgram), c.ownProgram, c.files);
        if (packed.empty()) continue;
        const std::string before = machine();
        const std::vector<std::string> tempBefore = sample::tempEntries(L"korvexuninst_");

        sample::Run run = sample::install(
            packed, {"-auto", "-VARIABLE_PRODUCTDIR=" + productDir, "-VARIABLE_MENUDIR=" + menuDir}, "", scratch);
        ASSERT_FALSE(run.timedOut) << run.output;
        EXPECT_EQ(run.code, 0u) << run.output;
        {
            SCOPED_TRACE("the installation's output:\n" + run.output);
            c.installed(*this);
        }

        const std::string command = sample::readString(HKEY_LOCAL_MACHINE, registrationKey.c_str(), L"UninstallString");
        sample::Uninstall removal = sample::runUninstallCommand(command, "-gui=0 -auto");
        ASSERT_TRUE(removal.started) << command;
        EXPECT_TRUE(removal.endSignalled);
        EXPECT_EQ(removal.parentCode, 0u);
        if (c.stays) c.stays(*this);
        EXPECT_EQ(machine(), before);
        EXPECT_EQ(sample::takeUninstallerCopies(tempBefore), (std::vector<std::string>{"folder/.dll"}));
        // A case that failed leaves nothing to the next.
        removeLeftovers();
        sample::removeFolder(productDir);
        sample::removeFolder(scratch.path("machine\\Menu"));
    }
}
