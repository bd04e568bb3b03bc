// Where the installation puts a file: where its entry says, or nowhere. A
// destination that is not an absolute folder once expanded (a reference
// left unexpanded, an empty variable, a relative path), a file name that no
// file can have, a destination that is not UTF-8 or too long, and a payload
// entry that claims content it does not hold each fail that file (named
// with its Dest), fail the installation, and write nothing under the folder
// the installer was started from.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/Installer.h"
#include "tests/payload/ArchiveBuilder.h"
#include "tests/support/CapturingLog.h"
#include "tests/support/RecordingUI.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/ScriptedPlatform.h"

using namespace ArchiveBuilder;

namespace {

const int64_t ImageSize = 1024;

// A head blob whose last entry lists content it does not store.
Bytes blobWithDamagedEntry(const std::vector<Entry>& entries, const Entry& damaged)
{
    Bytes blob = plainBlob(entries);
    blob.resize(blob.size() - sizeof(PayloadEntryHeader));  // the end record goes last again
    put(blob, entryHeader(damaged, 0));
    return blob + endRecord();
}

struct Installation {
    ScratchFolder folder{"destination-test"};
    ScriptedPlatform installer;
    CapturingLog log;
    RecordingUI ui;
    FixedStringList errors;

    // One file entry under test beside one that is sound.
    void prepare(const std::string& entry, bool damagedPayload)
    {
        const std::string xml =
            "<QuerlGroupInstallation><ProductDesc><Fullname>Compass</Fullname></ProductDesc>"
            "<Installation><Uninstall><InstallLogFile>[DIR]\\app\\install.log</InstallLogFile>"
            "</Uninstall><GlobalSettings><PreviousInstallationCheck>0</PreviousInstallationCheck></GlobalSettings>"
            "</Installation><InstallerControlVariables><InstallError>INSTALL_ERROR</InstallError>"
            "</InstallerControlVariables><DefValues><Value Name=\"DIR\" DataType=\"value\">" +
            folder.path() +
            "</Value><Value Name=\"EMPTY\" DataType=\"value\"></Value></DefValues><FileSet Name=\"Main\">"
            "<FN Dest=\"[DIR]\\app\">good.txt</FN>" +
            entry + "</FileSet><Dialogs><Welcome/></Dialogs></QuerlGroupInstallation>";
        const std::vector<Entry> entries = {fileEntry("install.xml", xml), fileEntry("good.txt", "sound"),
                                            fileEntry("x.txt", "content"), fileEntry("..", "dots"),
                                            fileEntry("CON", "console"),   fileEntry("nul.txt", "device"),
                                            fileEntry("ab", "stream")};
        PayloadParts parts;
        parts.headBlob =
            damagedPayload ? blobWithDamagedEntry(entries, fileEntry("uninstall.exe", "program")) : plainBlob(entries);
        parts.headCount = static_cast<uint32_t>(entries.size() + (damagedPayload ? 1 : 0));
        const std::string path = folder.write("product.exe", noiseBytes(ImageSize, 7) + payload(parts));
        installer.setLog(&log, 4);
        installer.setErrorList(&errors);
        ErrorChain error;
        ASSERT_TRUE(installer.init(&error, path.c_str(), ImageSize, 0)->isEmpty())
            << ErrorChain::toString(&error).textOrEmpty();
        ASSERT_EQ(installer.loadInstallationScript(&ui), 0);
        VariableManager* variables = installer.getVariableManager();
        variables->setValue("NOT_UTF8", (folder.path() + "\\caf\xe9").c_str());
        variables->setValue("HUGE", (folder.path() + "\\" + std::string(1600, 'h')).c_str());
        // A value that names its own variable: one expansion leaves "[LOOP]".
        variables->setValue("LOOP", (folder.path() + "\\[LOOP]x").c_str());
        // A folder of 255 bytes, which can be made, but no file in it; and
        // one too long to be made, of short names.
        const std::string base = folder.path() + "\\";
        variables->setValue("FITTING", (base + std::string(255 - base.size(), 'f')).c_str());
        variables->setValue("TOOLONG", (base + std::string(200, 'a') + "\\" + std::string(100, 'b')).c_str());
    }
    std::string errorLines() const
    {
        std::string out;
        for (int32_t i = 0; i < errors.count(); ++i) out += std::string(errors.text(i)) + "\n";
        return out;
    }
    std::string value(const char* name)
    {
        char buffer[64] = "";
        installer.getVariableManager()->getValue(name, buffer, sizeof buffer);
        return buffer;
    }
};

// The entries of a folder and its subfolders.
std::vector<std::string> entriesUnder(const std::string& utf8Path)
{
    std::vector<std::string> found;
    std::error_code ignored;
    for (auto& e : std::filesystem::recursive_directory_iterator(std::filesystem::u8path(utf8Path), ignored))
        found.push_back(e.path().u8string());
    return found;
}

// Runs the body with the process's current folder set to the given one.
class CurrentFolder {
public:
    explicit CurrentFolder(const std::string& utf8Path)
    {
        GetCurrentDirectoryW(MAX_PATH, previous);
        std::filesystem::create_directories(std::filesystem::u8path(utf8Path));
        SetCurrentDirectoryW(std::filesystem::u8path(utf8Path).wstring().c_str());
    }
    ~CurrentFolder() { SetCurrentDirectoryW(previous); }

private:
    wchar_t previous[MAX_PATH] = L"";
};

}  // namespace

TEST(FileDestination, AFileGoesWhereItsEntrySaysOrNowhere)
{
    struct Case {
        const char* name;
        std::string entry;
        const char* line;  // in the error list line of the failed file
        bool damagedPayload;
        // A folder that cannot be made stops the run before the first file.
        bool stopsAtOnce = false;
    };
    const std::string longName(300, 'l');
    const Case cases[] = {
        {"unknown variable", "<FN Dest=\"[UNDEFINED]\\x\">x.txt</FN>",
         "FAILED to install x.txt (Dest \"[UNDEFINED]\\x\"): the destination holds a reference", false},
        {"empty variable: the root of the current drive", "<FN Dest=\"[EMPTY]\\x\">x.txt</FN>",
         "FAILED to install x.txt (Dest \"[EMPTY]\\x\"): the destination folder \"\\x\" is not an absolute path",
         false},
        {"empty variable alone", "<FN Dest=\"[EMPTY]\">x.txt</FN>", "is not an absolute path", false},
        {"relative path", "<FN Dest=\"rel\\dir\">x.txt</FN>",
         "FAILED to install x.txt (Dest \"rel\\dir\"): the destination folder \"rel\\dir\" is not an absolute path",
         false},
        {"drive without its root", "<FN Dest=\"C:rel\">x.txt</FN>", "is not an absolute path", false},
        {"FN ..", "<FN Dest=\"[DIR]\\app\">..</FN>", "FAILED to install .. (Dest \"[DIR]\\app\"): \"..\" is not",
         false},
        {"FN CON", "<FN Dest=\"[DIR]\\app\">CON</FN>", "FAILED to install CON (Dest \"[DIR]\\app\"): \"CON\" is not",
         false},
        {"FN nul.txt", "<FN Dest=\"[DIR]\\app\">nul.txt</FN>", "\"nul.txt\" is not a name a file can have", false},
        {"FN naming a stream", "<FN Dest=\"[DIR]\\app\" Alias=\"ab\">a:b</FN>", "\"a:b\" is not a name", false},
        {"invalid UTF-8", "<FN Dest=\"[NOT_UTF8]\">x.txt</FN>",
         "FAILED to install x.txt (Dest \"[NOT_UTF8]\"): the destination is not valid UTF-8", false},
        {"destination longer than a path", "<FN Dest=\"[HUGE]\">x.txt</FN>",
         "FAILED to install x.txt (Dest \"[HUGE]\"): the destination is too long", false},
        {"a folder name too long to create", "<FN Dest=\"[DIR]\\" + longName + "\">x.txt</FN>",
         "FAILED to create the folder ", false, true},
        {"the device namespace", "<FN Dest=\"\\\\.\\[DIR]\\dev\">x.txt</FN>",
         "FAILED to install x.txt (Dest \"\\\\.\\[DIR]\\dev\"): the destination folder \"\\\\.\\", false},
        {"the long-path namespace", "<FN Dest=\"\\\\?\\[DIR]\\long\">x.txt</FN>",
         "\\long\" is in the device or long-path namespace (\\\\.\\ or \\\\?\\)", false},
        {"a folder ending in a dot", "<FN Dest=\"[DIR]\\dotted.\">x.txt</FN>",
         "dotted.\" holds a component ending in a dot or a blank", false},
        {"a folder ending in a blank", "<FN Dest=\"[DIR]\\dotted \">x.txt</FN>", "ending in a dot or a blank", false},
        {"a file path too long to be made", "<FN Dest=\"[FITTING]\">x.txt</FN>",
         "FAILED to install x.txt (Dest \"[FITTING]\"): the path is too long (261 bytes", false},
        {"a folder path too long to be made", "<FN Dest=\"[TOOLONG]\">x.txt</FN>", "(for x.txt): the path is too long",
         false, true},
        {"a reference that the expansion left", "<FN Dest=\"[LOOP]\">x.txt</FN>",
         "FAILED to install x.txt (Dest \"[LOOP]\"): the destination \"", false},
        {"a folder naming a stream", "<FN Dest=\"[DIR]\\sub00:x\">x.txt</FN>",
         "FAILED to install x.txt (Dest \"[DIR]\\sub00:x\"): the destination \"", false},
        {"damaged payload entry", "<FN Dest=\"[DIR]\\app\">uninstall.exe</FN>",
         "FAILED to install uninstall.exe (Dest \"[DIR]\\app\"): the payload entry uninstall.exe is damaged", true},
    };
    for (const Case& c : cases) {
        Installation i;
        i.prepare(c.entry, c.damagedPayload);
        const std::string started = i.folder.path("started-here");
        {
            CurrentFolder current(started);
            EXPECT_EQ(i.installer.install(&i.ui), -1) << c.name << "\n" << i.log.text();
        }
        EXPECT_NE(i.errorLines().find(c.line), std::string::npos) << c.name << "\n" << i.errorLines();
        EXPECT_EQ(i.value("INSTALL_ERROR"), "1") << c.name;
        // The sound file is installed all the same (unless the run stopped
        // before the copy); nothing is written under the folder the
        // installer was started from, nor at the root of its drive.
        EXPECT_EQ(ScratchFolder::exists(i.folder.path("app\\good.txt")), !c.stopsAtOnce) << c.name;
        if (!c.stopsAtOnce) {
            EXPECT_EQ(ScratchFolder::read(i.folder.path("app\\good.txt")), "sound") << c.name;
        }
        // No folder of a reference's or a stream's name was made.
        EXPECT_FALSE(ScratchFolder::exists(i.folder.path("[LOOP]x"))) << c.name;
        EXPECT_FALSE(ScratchFolder::exists(i.folder.path("sub00"))) << c.name;
        for (const char* made : {"dev", "long", "dotted"})
            EXPECT_FALSE(ScratchFolder::exists(i.folder.path(made))) << c.name << ": " << made;
        EXPECT_TRUE(entriesUnder(started).empty()) << c.name << ": " << entriesUnder(started).front();
        wchar_t root[MAX_PATH];
        ASSERT_NE(GetFullPathNameW((std::filesystem::u8path(started).wstring().substr(0, 2) + L"\\x").c_str(), MAX_PATH,
                                   root, nullptr),
                  0u);
        EXPECT_FALSE(std::filesystem::exists(root)) << c.name;
        EXPECT_FALSE(ScratchFolder::exists(i.folder.path("app\\x.txt"))) << c.name;
    }
}

TEST(FileDestination, AnEntryListedAsEmptyIsStillSkipped)
{
    // An empty alias gives nothing to write and is no failure.
    Installation i;
    i.prepare("<FN Dest=\"[DIR]\\app\" Alias=\"\">x.txt</FN>", false);
    EXPECT_EQ(i.installer.install(&i.ui), 0) << i.log.text() << i.errorLines();
    EXPECT_TRUE(i.log.has("WARNING: Skipping 0-size file (alias: ")) << i.log.text();
}
