// A failed installation never ends as a success: the same product packed
// sound, with a payload that lacks one of its files, with an action step
// that fails and with an embedded installation that fails, each installed
// unattended and with the answers on standard input. After the failure come
// a registration step, a PostInstall step and a Finish page, all of which
// succeed; the run must still end with the failure's exit code and message.
// The file destinations that name no folder of their own fail the same way
// and write nothing under the folder the installer was started from.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "payload/Md5.h"
#include "payload/PayloadFormat.h"
#include "tests/frontend/SampleProduct_win.h"
#include "tests/support/PackedPayload.h"

namespace {

const wchar_t* const RegistrationRoot = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const wchar_t* const ProductName = L"Outcome Test Product";
const wchar_t* const InnerProductName = L"Outcome Inner Product";
// The exit code -1 of a dialogue that ended in failure.
const DWORD FailedCode = DWORD(-1);

// An installation script: @DEST@ is the second file's destination,
// @ACTIONS@ the AdditionalInstall actions, @EMBEDDED@ what the script
// holds of an embedded installation and @PAGES@ the pages after the copy.
const char* const Script = R"(<?xml version="1.0" encoding="UTF-8"?>
<QuerlGroupInstallation>
  <Desc><ProductDesc><Fullname>Outcome Test Product</Fullname><MajorVersion>1</MajorVersion>
    <MinorVersion>0</MinorVersion></ProductDesc></Desc>
  <Installation>
    <Uninstall>
      <InstallLogFile>[PRODUCTDIR]\install.log</InstallLogFile>
      <UninstallCmd>[PRODUCTDIR]\uninstall.exe</UninstallCmd>
      <UninstallXmlFile>[PRODUCTDIR]\install.xml</UninstallXmlFile>
    </Uninstall>
    <GlobalSettings><PreviousInstallationCheck>0</PreviousInstallationCheck></GlobalSettings>
  </Installation>
  <InstallerControlVariables><InstallError>INSTALL_ERROR</InstallError></InstallerControlVariables>
  <DefValues>
    <Value Name="PRODUCTDIR" DataType="value">C:\Outcome</Value>
    <Value Name="EMPTY" DataType="value"></Value>
    <Value Name="ABSENT_ALIAS" DataType="value">absent.bin</Value>
    <Value Name="USER_NAME" DataType="value">Sample User</Value>
  </DefValues>
  @EMBEDDED@
  <FileSet Name="Program">
    <FN Dest="[PRODUCTDIR]">install.xml</FN>
    <FN Dest="[PRODUCTDIR]">uninstall.exe</FN>
    <FN Dest="[PRODUCTDIR]">a.txt</FN>
    <FN Dest="@DEST@">b.txt</FN>
  </FileSet>
  <AdditionalInstall>@ACTIONS@</AdditionalInstall>
  <Dialogs>
    <Welcome>
      <Text>Welcome to the outcome test.</Text>
      <Field Type="EditBox" Label="User name">USER_NAME</Field>
    </Welcome>
    <CopyProgress Special="Busy;AutoNext"/>
    @PAGES@
    <RegisterApplication/>
    <PostInstall/>
    <Finish Special="Finish"><Text>The outcome test is done.</Text></Finish>
  </Dialogs>
</QuerlGroupInstallation>
)";

// The embedded product: its one action asks the payload for a file that is
// not there.
const char* const InnerScript = R"(<?xml version="1.0" encoding="UTF-8"?>
<QuerlGroupInstallation>
  <Desc><ProductDesc><Fullname>Outcome Inner Product</Fullname><MajorVersion>1</MajorVersion>
    <MinorVersion>0</MinorVersion></ProductDesc></Desc>
  <Installation><GlobalSettings><PreviousInstallationCheck>0</PreviousInstallationCheck></GlobalSettings>
  </Installation>
  <DefValues>
    <Value Name="INNERDIR" DataType="value">@INNERDIR@</Value>
    <Value Name="ABSENT_ALIAS" DataType="value">absent.bin</Value>
  </DefValues>
  <FileSet Name="Inner"><FN Dest="[INNERDIR]">inner.txt</FN></FileSet>
  <AdditionalInstall><CreateFile Dest="[INNERDIR]">[ABSENT_ALIAS]</CreateFile></AdditionalInstall>
</QuerlGroupInstallation>
)";

void replaceAll(std::string& text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

struct Product {
    std::string dest = "[PRODUCTDIR]";
    std::string actions;
    bool embedded = false;
    // Packed past the check, which refuses what the installer itself must
    // stand (a variable nothing defines).
    bool unchecked = false;
    // The payload loses its file b.txt after packing (its entry renamed,
    // the digest made to match again).
    bool lacksFile = false;
};

class Outcome : public ::testing::Test {
protected:
    ScratchFolder scratch{"e2e-outcome"};
    std::string startedHere = scratch.path("started-here");
    wchar_t previousFolder[MAX_PATH] = L"";
    int serial = 0;

    void SetUp() override
    {
        removeRegistrations();
        // The installer runs from a folder of the test's own, so that what
        // would land relative to it is seen.
        std::filesystem::create_directories(std::filesystem::u8path(startedHere));
        GetCurrentDirectoryW(MAX_PATH, previousFolder);
        SetCurrentDirectoryW(testrun::widen(startedHere).c_str());
    }

    void TearDown() override
    {
        SetCurrentDirectoryW(previousFolder);
        removeRegistrations();
        sample::removeFolder(scratch.path());
    }

    static void removeRegistrations()
    {
        for (const wchar_t* name : {ProductName, InnerProductName})
            RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::wstring(RegistrationRoot) + name).c_str());
    }

    // Packs the product into a folder of its own; the installer's path.
    std::string pack(const Product& product)
    {
        const std::string folder = "pack" + std::to_string(++serial);
        std::string script = Script;
        replaceAll(script, "@DEST@", product.dest);
        replaceAll(script, "@ACTIONS@", product.actions);
        replaceAll(script, "@EMBEDDED@",
                   product.embedded ? "<InstallationBinary Alias=\"inner\">inner-setup.exe</InstallationBinary>" : "");
        replaceAll(script, "@PAGES@", product.embedded ? "<EmbeddedInstall InstallerAlias=\"inner\"/>" : "");
        std::vector<std::string> arguments = {"pack", "--image", testrun::programPath(INSTALLER_EXE), "--script",
                                              scratch.write(folder + "\\install.xml", script), "--data",
                                              scratch.write(folder + "\\a.txt", "first file\r\n"), "--data",
                                              scratch.write(folder + "\\b.txt", "second file\r\n"),
                                              // What the registration names (never run here).
                                              "--data", scratch.write(folder + "\\uninstall.exe", "uninstaller")};
        if (product.embedded) {
            std::string inner = InnerScript;
            replaceAll(inner, "@INNERDIR@", scratch.path("machine\\inner" + std::to_string(serial)));
            scratch.write(folder + "\\inner\\install.xml", inner);
            scratch.write(folder + "\\inner\\inner.txt", "inner file\r\n");
            arguments.push_back("--embed");
            arguments.push_back("inner=" + scratch.path(folder + "\\inner"));
        }
        const std::string packed = scratch.path(folder + "\\outcome-setup.exe");
        if (product.unchecked) arguments.push_back("--no-script-check");
        arguments.push_back("-o");
        arguments.push_back(packed);
        testrun::Result r = testrun::run(testrun::programPath(PACKER_EXE), arguments, scratch.path(folder + ".log"));
        if (r.code != 0) {
            ADD_FAILURE() << "packing failed (exit code " << r.code << "):\n" << r.output;
            return std::string();
        }
        if (product.lacksFile) dropFile(packed, "b.txt", "z.txt");
        return packed;
    }

    // Renames the data entry alias `from` of a packed installer to `to` and
    // writes its MD5SUM digest again, as a faulty build step might.
    void dropFile(const std::string& packed, const std::string& from, const std::string& to)
    {
        std::string bytes = ScratchFolder::read(packed);
        const int64_t offset = testpack::payloadOffset(bytes);
        ASSERT_GT(offset, 0);
        PayloadHeader header;
        std::memcpy(&header, bytes.data() + offset, sizeof header);
        size_t at = size_t(offset) + sizeof header + size_t(header.headStoredSize);
        bool renamed = false;
        for (uint32_t i = 0; i < header.dataEntryCount && !renamed; ++i) {
            PayloadEntryHeader entry;
            std::memcpy(&entry, bytes.data() + at, sizeof entry);
            if (from == entry.alias) {
                std::memcpy(&bytes[at + offsetof(PayloadEntryHeader, alias)], to.c_str(), to.size() + 1);
                renamed = true;
            }
            at += sizeof entry + size_t(entry.storedSize);
        }
        ASSERT_TRUE(renamed) << from;
        const size_t marker = bytes.rfind(ChecksumMarkerFull);
        ASSERT_NE(marker, std::string::npos);
        uint8_t digest[Md5DigestSize];
        computeMd5(bytes.data(), uint32_t(marker), digest);
        std::memcpy(&bytes[marker + ChecksumMarkerFullLength], digest, sizeof digest);
        std::filesystem::remove(std::filesystem::u8path(packed));
        scratch.write(packed.substr(scratch.path().size() + 1), bytes);
    }

    // One run, unattended or with the answer on standard input, into a
    // product folder of its own; more: further options.
    sample::Run install(const std::string& packed, bool unattended, const std::vector<std::string>& more = {})
    {
        const std::string productDir = scratch.path("machine\\product" + std::to_string(++serial));
        std::vector<std::string> options = {"-VARIABLE_PRODUCTDIR=" + productDir};
        options.push_back(unattended ? "-auto" : "-gui=0");
        options.insert(options.end(), more.begin(), more.end());
        sample::Run run = sample::install(packed, options, unattended ? "" : "Ada Answer\n", scratch);
        removeRegistrations();
        return run;
    }
};

// Whether the run ends by claiming success: the unattended closing line,
// or an installation step's success line after every failure line (the
// host's own copy step of a product whose embedded installation failed
// did succeed, and says so before that failure).
bool claimsSuccess(const std::string& output)
{
    const size_t succeeded = output.rfind("The installation was successful.");
    const size_t failed = output.rfind("There were errors during the installation.");
    return output.find("Automatic installation was successful!") != std::string::npos ||
        (succeeded != std::string::npos && (failed == std::string::npos || failed < succeeded));
}

TEST_F(Outcome, AFailedInstallationEndsInFailureWhateverPagesFollow)
{
    struct Case {
        const char* name;
        Product product;
        bool fails;
    };
    Product lacking;
    lacking.lacksFile = true;
    Product failingStep;
    failingStep.actions = "<CreateFile Dest=\"[PRODUCTDIR]\">[ABSENT_ALIAS]</CreateFile>";
    Product failingEmbedded;
    failingEmbedded.embedded = true;
    const Case cases[] = {
        {"sound product", Product(), false},
        {"payload lacks a file", lacking, true},
        {"failing action step", failingStep, true},
        {"failing embedded installation", failingEmbedded, true},
    };
    for (const Case& c : cases) {
        const std::string packed = pack(c.product);
        ASSERT_FALSE(packed.empty()) << c.name;
        for (bool unattended : {true, false}) {
            const std::string where = std::string(c.name) + (unattended ? ", unattended" : ", interactive");
            sample::Run run = install(packed, unattended);
            ASSERT_FALSE(run.timedOut) << where << "\n" << run.output;
            // The interactive run got its answer (it is no cancel, 1223) and
            // went on to the Finish page.
            if (!unattended) {
                EXPECT_NE(run.output.find("User name"), std::string::npos) << where << "\n" << run.output;
                EXPECT_NE(run.output.find("The outcome test is done."), std::string::npos) << where << "\n"
                                                                                           << run.output;
            }
            if (!c.fails) {
                EXPECT_EQ(run.code, 0u) << where << "\n" << run.output;
                EXPECT_TRUE(claimsSuccess(run.output)) << where << "\n" << run.output;
                continue;
            }
            EXPECT_EQ(run.code, FailedCode) << where << "\n" << run.output;
            EXPECT_FALSE(claimsSuccess(run.output)) << where << "\n" << run.output;
            const char* closing = unattended ? "The automatic installer has encountered an ERROR!"
                                             : "The installer has encountered an ERROR!";
            EXPECT_NE(run.output.find(closing), std::string::npos) << where << "\n" << run.output;
        }
    }
}

TEST_F(Outcome, ADestinationThatNamesNoFolderOfItsOwnFailsTheRunAndWritesNothing)
{
    for (const char* dest : {"[UNDEFINED]\\x", "[EMPTY]\\x", "relative\\folder"}) {
        Product product;
        product.dest = dest;
        product.unchecked = std::string(dest).find("[UNDEFINED]") == 0;
        const std::string packed = pack(product);
        ASSERT_FALSE(packed.empty()) << dest;
        // Not quiet, so that the failed file's line is shown.
        sample::Run run = install(packed, true, {"-quiet=0"});
        ASSERT_FALSE(run.timedOut) << dest << "\n" << run.output;
        EXPECT_EQ(run.code, FailedCode) << dest << "\n" << run.output;
        EXPECT_FALSE(claimsSuccess(run.output)) << dest << "\n" << run.output;
        EXPECT_NE(run.output.find(std::string("FAILED to install b.txt (Dest \"") + dest + "\")"), std::string::npos)
            << dest << "\n"
            << run.output;
        EXPECT_TRUE(std::filesystem::is_empty(std::filesystem::u8path(startedHere))) << dest;
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(startedHere.substr(0, 2) + "\\x"))) << dest;
    }
}

}  // namespace
