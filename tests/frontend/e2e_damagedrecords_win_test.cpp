// An uninstallation whose records cannot be trusted changes nothing and
// says so: the sample product (with one more file, which overwrites a file
// of the user's with a backup) installed, then its backup file cut short,
// its action log with bytes flipped or replaced by random bytes; the
// registered uninstall command, run unattended as a deployment tool runs
// it, names the file and what is wrong, ends with a non-zero code and
// leaves the machine as the installation left it, the damaged file where it
// was. Once the records are put back, the uninstallation succeeds. And a
// run that cannot read one of its files (a configuration file, an action
// log) says which one and why.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/frontend/SampleProduct_win.h"

namespace {

const char* const UsersFile = "the user's own notes\r\n";
const char* const ProductsFile = "the product's notes\r\n";
const char* const FailedLine = "Exctacting information for installation failed.";

// Bytes that no writer of this system makes: a fixed pseudo-random run.
std::string randomBytes(size_t count)
{
    std::string bytes;
    uint32_t state = 0x2545f491u;
    for (size_t i = 0; i < count; ++i) {
        state = state * 1664525u + 1013904223u;
        bytes += static_cast<char>(state >> 24);
    }
    return bytes;
}

void overwrite(const std::string& path, const std::string& bytes)
{
    std::ofstream out(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The number of the line (from 1) that holds the text at offset.
int lineAt(const std::string& text, size_t offset)
{
    int line = 1;
    for (size_t i = 0; i < offset && i < text.size(); ++i)
        if (text[i] == '\n') ++line;
    return line;
}

class DamagedRecords : public sample::SampleTest {
protected:
    DamagedRecords() : SampleTest("e2e-damagedrecords") {}

    std::string programs = scratch.path("machine\\Programs");
    std::string packed;
    std::string before;
    std::vector<std::string> copiesBefore = sample::tempEntries(L"korvexuninst_");

    void SetUp() override
    {
        SampleTest::SetUp();
        scratch.write("machine\\Programs\\notes.txt", UsersFile);
        packed = pack();
        before = sample::machine(scratch, "machine");
    }

    void TearDown() override
    {
        sample::takeUninstallerCopies(copiesBefore);
        SampleTest::TearDown();
    }

    // The sample with notes.txt written over the user's file (its backup
    // kept in backup.dat).
    std::string pack()
    {
        std::string script = ScratchFolder::read(sample::sampleFile("install.xml"));
        for (const auto& insert :
             {std::make_pair(std::string("</DefValues>"),
                             std::string("  <Value Name=\"SHARED\" DataType=\"value\">C:\\unused</Value>\n  ")),
              std::make_pair(std::string("  </FileSet>\n  <Environment>"),
                             std::string("    <FN Dest=\"[SHARED]\" BackupExisting=\"1\">notes.txt</FN>\n"))}) {
            const size_t at = script.find(insert.first);
            if (at == std::string::npos) {
                ADD_FAILURE() << "no " << insert.first << " in the sample script";
                return std::string();
            }
            script.insert(at, insert.second);
        }
        scratch.write("pack\\notes.txt", ProductsFile);
        const std::string scriptPath = scratch.write("pack-script\\install.xml", script);
        std::string output = scratch.path("pack\\lantern-setup.exe");
        std::vector<std::string> arguments = {"pack", "--image", testrun::programPath(INSTALLER_EXE), "--script",
                                              scriptPath};
        for (const std::string& d : {testrun::programPath(LANTERN_EXE), sample::sampleFile("docs/readme.txt"),
                                     sample::sampleFile("docs/license.md"), sample::sampleFile("config/lantern.cfg"),
                                     sample::sampleFile("config/lantern.ini"), scratch.path("pack\\notes.txt"),
                                     testrun::programPath(INSTALLER_EXE) + "=uninstall.exe"}) {
            arguments.push_back("--data");
            arguments.push_back(d);
        }
        arguments.push_back("--head");
        arguments.push_back(sample::sampleFile("images/splash.png"));
        arguments.push_back("-o");
        arguments.push_back(output);
        testrun::Result r = testrun::run(testrun::programPath(PACKER_EXE), arguments, scratch.path("pack\\pack.log"));
        if (r.code != 0) {
            ADD_FAILURE() << "packing failed:\n" << r.output;
            return std::string();
        }
        return output;
    }

    std::string installerLine(const std::vector<std::string>& options) const
    {
        std::string line = sample::quoted(packed);
        for (const std::string& o : options) line += " " + sample::quoted(o);
        return line;
    }

    bool install()
    {
        sample::Run run =
            sample::runCommand(installerLine({"-auto", "-VARIABLE_PRODUCTDIR=" + productDir,
                                              "-VARIABLE_MENUDIR=" + menuDir, "-VARIABLE_SHARED=" + programs}),
                               "", scratch);
        EXPECT_EQ(run.code, 0u) << run.output;
        return run.code == 0;
    }

    sample::Run uninstall() { return sample::uninstallUnattended(scratch); }
};

TEST_F(DamagedRecords, AnUninstallationOfDamagedRecordsChangesNothingAndOnceTheyArePutBackSucceeds)
{
    ASSERT_FALSE(packed.empty());
    ASSERT_TRUE(install());
    const std::string installed = sample::machine(scratch, "machine");
    const std::string command = sample::uninstallString();
    const std::string logPath = productDir + "\\install.log";
    const std::string backupPath = productDir + "\\backup.dat";
    const std::string scriptPath = productDir + "\\install.xml";
    const std::string log = ScratchFolder::read(logPath);
    const std::string backup = ScratchFolder::read(backupPath);
    ASSERT_GT(backup.size(), 60u);
    ASSERT_EQ(ScratchFolder::read(programs + "\\notes.txt"), ProductsFile);

    // Twelve flipped bytes: one turns the backup file's name into
    // backup.fat, the others fall in the variables' values, which no check
    // can tell from the user's own.
    std::string flipped = log;
    const size_t named = flipped.find("backup.dat");
    ASSERT_NE(named, std::string::npos);
    flipped[named + 7] ^= 'd' ^ 'f';
    size_t value = flipped.find("VAR\tUSER_NAME\t");
    ASSERT_NE(value, std::string::npos);
    value += strlen("VAR\tUSER_NAME\t");
    for (size_t i = 0; i < 11; ++i) flipped[value + i % 6] ^= static_cast<char>(0x01 << (i % 5));
    // A flipped keyword: a record that no writer writes.
    std::string keyword = log;
    const size_t record = keyword.find("\nFILE\tOVER\t");
    ASSERT_NE(record, std::string::npos);
    keyword[record + 4] ^= 0x01;  // FILD

    const struct {
        const char* name;
        const std::string& path;
        std::string damaged;
        std::string cause;
    } cases[] = {
        {"the backup file cut 20 bytes short", backupPath, backup.substr(0, backup.size() - 20),
         "The backup file " + backupPath + " is cut short"},
        {"the action log with flipped bytes", logPath, flipped,
         "The backup file " + productDir + "\\backup.fat is missing"},
        {"the action log with a flipped keyword", logPath, keyword,
         "The action log " + logPath + " is malformed at line " + std::to_string(lineAt(keyword, record + 1)) +
             ": not a record"},
        {"the action log of random bytes", logPath, randomBytes(4096), "The file " + logPath + " is not an action log"},
        // Found by the child, which reads the script that the log names.
        {"the installed script of random bytes", scriptPath, randomBytes(4096),
         "The installation script " + scriptPath + " "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string original = ScratchFolder::read(c.path);
        overwrite(c.path, c.damaged);
        const std::string damaged = sample::machine(scratch, "machine");

        sample::Run run = uninstall();
        ASSERT_FALSE(run.timedOut) << run.output;
        EXPECT_NE(run.code, 0u) << run.output;
        // The registered command finds the action log's and the backup
        // file's damage before it starts the child.
        if (&c.path != &scriptPath) {
            EXPECT_EQ(run.code, static_cast<uint32_t>(-6)) << run.output;
        }
        EXPECT_NE(run.output.find(FailedLine), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(c.cause), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("successful"), std::string::npos) << run.output;
        // Nothing changed: the registration, the product's files, the
        // user's file as the installation left it, the damaged file as it
        // was.
        EXPECT_EQ(sample::uninstallString(), command);
        EXPECT_EQ(sample::machine(scratch, "machine"), damaged);
        EXPECT_EQ(ScratchFolder::read(c.path), c.damaged);
        EXPECT_EQ(ScratchFolder::read(programs + "\\notes.txt"), ProductsFile);

        overwrite(c.path, original);
        EXPECT_EQ(sample::machine(scratch, "machine"), installed);
    }

    sample::Run run = uninstall();
    ASSERT_FALSE(run.timedOut) << run.output;
    EXPECT_EQ(run.code, 0u) << run.output;
    EXPECT_EQ(run.output.find("ERROR"), std::string::npos) << run.output;
    EXPECT_EQ(sample::uninstallString(), "<absent>");
    EXPECT_EQ(sample::machine(scratch, "machine"), before);
    EXPECT_EQ(ScratchFolder::read(programs + "\\notes.txt"), UsersFile);
}

// "Exctacting information for installation failed." is followed by its
// cause: the file that could not be read and why. Nothing is installed or
// uninstalled, and the exit code is not 0.
TEST_F(DamagedRecords, ARunThatCannotReadItsFilesNamesTheFileAndWhy)
{
    ASSERT_FALSE(packed.empty());
    const std::string random = scratch.write("files\\random.bin", randomBytes(4096));
    const std::string empty = scratch.write("files\\empty.log", "");
    const std::string missing = scratch.path("files\\none.xml");
    const std::string uninstallApp = std::string("-uninstallApp=") + sample::ProductName;
    const struct {
        const char* name;
        std::vector<std::string> options;
        std::string cause;
    } cases[] = {
        {"a missing configuration file",
         {"-configFile=" + missing},
         "The configuration file " + missing + " is missing"},
        {"a configuration file of random bytes",
         {"-configFile=" + random},
         "The configuration file " + random + " is not a configuration file"},
        {"win.ini as the action log",
         {"-uninstall=C:\\windows\\win.ini", uninstallApp, "-gui=0", "-auto"},
         "The file C:\\windows\\win.ini is not an action log"},
        {"an empty action log",
         {"-uninstall=" + empty, uninstallApp, "-gui=0", "-auto"},
         "The file " + empty + " is not an action log"},
        {"an action log of random bytes",
         {"-uninstall=" + random, uninstallApp, "-gui=0", "-auto"},
         "The file " + random + " is not an action log"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sample::Run run = sample::runCommand(installerLine(c.options), "", scratch);
        ASSERT_FALSE(run.timedOut) << run.output;
        EXPECT_NE(run.code, 0u) << run.output;
        const size_t failed = run.output.find(FailedLine);
        EXPECT_NE(failed, std::string::npos) << run.output;
        EXPECT_NE(run.output.find(c.cause, failed == std::string::npos ? 0 : failed), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("successful"), std::string::npos) << run.output;
        EXPECT_EQ(sample::machine(scratch, "machine"), before);
    }
}

}  // namespace
