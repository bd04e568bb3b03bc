// Installations inside the payload: an installer for each InstallationBinary
// element, reading its own archive out of the host's installations table,
// its variables reachable from the host as ALIAS/NAME.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Installer.h"
#include "tests/payload/ArchiveBuilder.h"
#include "tests/support/CapturingLog.h"
#include "tests/support/EmbeddingPlatform.h"
#include "tests/support/ScratchFolder.h"

using namespace ArchiveBuilder;

namespace {

// The number of filler bytes in front of the payload in host.exe. The same value is passed to
// init, so the file layout and the offset must change together.
const int64_t ImageSize = 512;

std::string productScript(const std::string& name, const std::string& value)
{
    return "<QuerlGroupInstallation><ProductDesc><Fullname>" + name +
        "</Fullname></ProductDesc><DefValues><Value Name=\"EDITION\" DataType=\"value\">" + value +
        "</Value></DefValues><FileSet Name=\"Main\"><FN Dest=\"C:\\\\x\">readme.txt</FN></FileSet>"
        "</QuerlGroupInstallation>";
}

// Builds a complete archive for one embedded product. The readme text differs between products,
// which lets a test tell whose file was read.
Bytes productPayload(const std::string& name, const std::string& value, const std::string& readme)
{
    PayloadParts parts;
    std::vector<Entry> head = {fileEntry("install.xml", productScript(name, value)), fileEntry("readme.txt", readme)};
    parts.headBlob = plainBlob(head);
    // The count must match the entries in the blob, so it is taken from the list itself.
    parts.headCount = static_cast<uint32_t>(head.size());
    return payload(parts);
}

struct Host {
    ScratchFolder folder{"embedded-test"};
    EmbeddingPlatform installer;
    CapturingLog log;
    ErrorChain error;

    // Writes a host file, loads it and creates the embedded installers. Loading the host itself is
    // expected to succeed here; the returned error is the member that initEmbeddedInstallations
    // filled, and it stays readable after the call.
    ErrorChain& load(const std::string& binaries, bool machineWide = false)
    {
        const std::string script = "<QuerlGroupInstallation><ProductDesc><Fullname>Host</Fullname></ProductDesc>" +
            binaries + "</QuerlGroupInstallation>";
        PayloadParts parts;
        std::vector<Entry> head = {fileEntry("install.xml", script)};
        parts.headBlob = plainBlob(head);
        parts.headCount = 1;
        // Both archives are in the table whatever the script names, so the elements alone decide
        // which installers are made. An alias such as "third" has no record to be found.
        parts.installations = installationsTable({{"first", productPayload("First Tool", "basic", "one")},
                                                  {"second", productPayload("Second Tool", "pro", "two")}});
        const std::string path = folder.write("host.exe", noiseBytes(ImageSize, 5) + payload(parts));
        installer.setLog(&log, 4);
        // Set before the embedded installers are created, because their elevation is checked
        // against the host's.
        installer.setMachineWide(machineWide);
        EXPECT_TRUE(installer.getVariableManager()->init(&error, "HostInstallation", &installer, &log)->isEmpty());
        EXPECT_TRUE(installer.init(&error, path.c_str(), ImageSize, InitLoadData)->isEmpty())
            << ErrorChain::toString(&error).textOrEmpty();
        // Must follow init, which loads the script with the InstallationBinary elements.
        installer.initEmbeddedInstallations(&error);
        return error;
    }
    std::string value(const char* name)
    {
        // Starts out terminated, so the returned text is defined even if nothing is written to it.
        char buffer[256] = "";
        installer.getVariableManager()->getValue(name, buffer, sizeof buffer);
        return buffer;
    }
};

// Gives the text of the whole chain, so the tests search it for a part instead of comparing it.
std::string message(const ErrorChain& e)
{
    return ErrorChain::toString(&e).textOrEmpty();
}

}  // namespace

TEST(EmbeddedInstallations, EachBinaryGetsAnInstallerWithItsOwnPayloadAndVariables)
{
    Host host;
    ASSERT_TRUE(host.load("<InstallationBinary Alias=\"first\">first.exe</InstallationBinary>"
                          "<InstallationBinary Alias=\"second\">second.exe</InstallationBinary>")
                    .isEmpty())
        << message(host.error);
    ASSERT_EQ(host.installer.getEmbeddedInstallerCount(), 2);
    char name[64];
    // The indexes follow the order of the elements in the host's script.
    host.installer.getEmbeddedInstaller(0)->getFullName(name, sizeof name);
    EXPECT_STREQ(name, "First Tool");
    host.installer.getEmbeddedInstaller(1)->getFullName(name, sizeof name);
    EXPECT_STREQ(name, "Second Tool");
    EXPECT_EQ(host.installer.findEmbeddedInstallation("second"), 1);
    // The host reaches their variables and files through their aliases.
    EXPECT_EQ(host.value("first/EDITION"), "basic");
    EXPECT_EQ(host.value("second/EDITION"), "pro");
    AliasData data;
    ErrorChain error;
    ASSERT_TRUE(host.installer.GetAliasData(&error, "second/readme.txt", &data)->isEmpty()) << message(error);
    // Built from pointer and size, so the comparison also checks the length. The first archive
    // holds "one" under the same file name, so "two" proves that the alias chose the archive.
    EXPECT_EQ(std::string(data.data, static_cast<size_t>(data.size)), "two");
    // Only readme.txt from the file set counts, not the install.xml stored beside it.
    EXPECT_EQ(host.installer.getEmbeddedInstaller(1)->getFiles().count, 1);
    EXPECT_TRUE(host.log.has("second: End initializing embedded installer"));
}

TEST(EmbeddedInstallations, BadElementsStopTheInitialisationWithTheirMessage)
{
    struct Case {
        std::string binaries;
        bool machineWide;
        std::string message;
        // The installers that exist after the run. Those made before a bad element are kept: with
        // a good element first and one without an alias second, the count is 1.
        int32_t created;
    } cases[] = {
        {"", false, "", 0},
        {"<InstallationBinary Alias=\"first\"></InstallationBinary>", false,
         "A tag \"InstallationBinary\" has unspecified file name of the installation binary", 0},
        {"<InstallationBinary Alias=\"first\">a.exe</InstallationBinary><InstallationBinary>b.exe</InstallationBinary>",
         false, "A tag \"InstallationBinary\" has unspecified alias of installation", 1},
        {"<InstallationBinary Alias=\"third\">c.exe</InstallationBinary>", false,
         "Embedded installation with alias \"third\" does not exist in the provided binary image file", 0},
        {"<InstallationBinary Alias=\"first\" WithElevatedPrivileges=\"1\">a.exe</InstallationBinary>", false,
         "An embedded installation could not be with elevated privileges if the host installer is without privileges",
         0},
        // An elevated host may run one for the current user.
        {"<InstallationBinary Alias=\"first\" WithElevatedPrivileges=\"1 == 2\">a.exe</InstallationBinary>", true, "",
         1},
    };
    for (const Case& c : cases) {
        // A new host for each case, since the error and the created installers would otherwise
        // carry over to the next one.
        Host host;
        ErrorChain& error = host.load(c.binaries, c.machineWide);
        if (c.message.empty()) {
            EXPECT_TRUE(error.isEmpty()) << c.binaries << ": " << message(error);
        } else {
            EXPECT_NE(message(error).find(c.message), std::string::npos) << c.binaries << ": " << message(error);
        }
        EXPECT_EQ(host.installer.getEmbeddedInstallerCount(), c.created) << c.binaries;
    }
    Host user;
    ASSERT_TRUE(user.load("<InstallationBinary Alias=\"first\" WithElevatedPrivileges=\"1 == 2\">a.exe"
                          "</InstallationBinary>",
                          true)
                    .isEmpty());
    // The attribute is evaluated as a condition: "1 == 2" is false, so this installer is not
    // machine-wide although its host is.
    EXPECT_FALSE(user.installer.getEmbeddedInstaller(0)->isMachineWide());
}

TEST(EmbeddedInstallations, InstallingAnUnknownAliasFails)
{
    Host host;
    // The script has no elements, so no installer is created and any alias is unknown.
    ASSERT_TRUE(host.load("").isEmpty());
    ErrorChain error;
    host.installer.installEmbedded(&error, "nothing", nullptr);
    EXPECT_NE(message(error).find("Could not find embedded installer with alias \"nothing\""), std::string::npos);
}
