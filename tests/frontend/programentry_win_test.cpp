// The installer program run for real: the start-up's exit codes and where
// its messages go, a packed product's payload found through the marker or
// named with -bin, a damaged installer refused before anything is
// installed, and the uninstallation's parent and child meeting a waiting
// installer through the two named events.
#include <gtest/gtest.h>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "engine/Installer.h"
#include "foundation/FileSystem.h"
#include "frontend/ProgramEntry.h"
#include "payload/PayloadFormat.h"
#include "platform/windows/Wini.h"
#include "tests/payload/ArchiveBuilder.h"
#include "tests/support/CapturingLog.h"
#include "tests/support/PackedPayload.h"
#include "tests/support/RecordingUI.h"
#include "tests/support/RunProgram_win.h"
#include "tests/support/ScratchFolder.h"

namespace {

const char* const ProductName = "Entry Test Product";

struct ProcessRun {
    DWORD code = 0xffffffff;
    std::string out;
    std::string err;
};

std::string readText(const std::string& path)
{
    std::ifstream in(testrun::widen(path).c_str(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

// What a file that is appended to holds after the text it held before
// (all of it, with a failure, when that text is no longer its beginning).
std::string appendedText(const std::string& path, const std::string& before)
{
    const std::string now = readText(path);
    EXPECT_EQ(now.compare(0, before.size(), before), 0) << path << " lost what it held";
    return now.compare(0, before.size(), before) == 0 ? now.substr(before.size()) : now;
}

HANDLE inheritableFile(const std::string& path)
{
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    return CreateFileW(testrun::widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Runs a whole command line to its end, standard output and error apart.
ProcessRun runCommandLine(const std::string& commandLine, ScratchFolder& scratch)
{
    ProcessRun run;
    const std::string outPath = scratch.path("run-out.txt");
    const std::string errPath = scratch.path("run-err.txt");
    HANDLE out = inheritableFile(outPath);
    HANDLE err = inheritableFile(errPath);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process = {};
    std::wstring line = testrun::widen(commandLine);
    if (CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        WaitForSingleObject(process.hProcess, 120000);
        GetExitCodeProcess(process.hProcess, &run.code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(out);
    CloseHandle(err);
    run.out = readText(outPath);
    run.err = readText(errPath);
    return run;
}

ProcessRun runProgram(const std::string& program, const std::vector<std::string>& arguments, ScratchFolder& scratch)
{
    std::string line = "\"" + program + "\"";
    for (const std::string& a : arguments) line += " \"" + a + "\"";
    return runCommandLine(line, scratch);
}

std::string installer()
{
    return testrun::programPath(INSTALLER_EXE);
}

std::string narrow(const wchar_t* text)
{
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n > 0 ? n : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], n, nullptr, nullptr);
    out.resize(size_t(n > 0 ? n - 1 : 0));
    return out;
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

size_t occurrences(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

std::string tempFolder()
{
    const char* temp = getTempDir();
    return temp ? temp : "";
}

// A folder of the test's own with the product packed behind the installer.
class PackedProduct : public ::testing::Test {
protected:
    ScratchFolder scratch{"programentry-test"};
    std::string root = scratch.path("machine");
    std::string packed;
    int64_t offset = -1;

    void SetUp() override
    {
        std::filesystem::create_directories(std::filesystem::u8path(root));
        std::string script = ScratchFolder::read(
            testrun::programPath((std::string(TEST_SOURCE_DIR) + "/frontend/data/entry/install.xml").c_str()));
        ASSERT_FALSE(script.empty());
        for (size_t at; (at = script.find("@ROOT@")) != std::string::npos;) script.replace(at, 6, root);
        std::mt19937 random(11);
        std::string tool(30000, '\0');
        for (char& c : tool) c = char(random());
        packed = scratch.path("pack\\entry-setup.exe");
        const std::vector<std::string> arguments = {"pack", "--image", installer(), "--script",
                                                    scratch.write("pack\\install.xml", script), "--data",
                                                    scratch.write("pack\\tool.bin", tool), "--digest", "md5",
                                                    // The product is installed, never registered (its
                                                    // uninstallation is started by hand), which the
                                                    // check refuses in a vendor's script.
                                                    "--no-script-check", "-o", packed};
        testrun::Result r = testrun::run(testrun::programPath(PACKER_EXE), arguments, scratch.path("pack\\packer.log"));
        ASSERT_EQ(r.code, 0u) << r.output;
        offset = testpack::payloadOffset(ScratchFolder::read(packed));
        ASSERT_GT(offset, 0);
    }

    std::string product(const char* name) const { return root + "\\Product\\" + name; }

    // The places of the packed installer where a byte is changed: in the
    // payload header, the head blob's entry header and its middle (the
    // compressed script), the data blob's first entry header and its middle
    // (the compressed product file).
    enum Place {
        HeaderControlWord,
        HeaderHeadSize,
        HeadEntryTag,
        HeadEntryAlias,
        HeadBlob,
        DataEntryTag,
        DataEntrySize,
        DataBlob
    };
    size_t placeOffset(const std::string& bytes, Place place) const
    {
        PayloadHeader header;
        std::memcpy(&header, bytes.data() + offset, sizeof header);
        const size_t start = size_t(offset);
        const size_t head = start + sizeof header;
        const size_t data = head + size_t(header.headStoredSize);
        switch (place) {
        case HeaderControlWord:
            return start + offsetof(PayloadHeader, controlWord2);
        case HeaderHeadSize:
            return start + offsetof(PayloadHeader, headStoredSize) + 1;
        case HeadEntryTag:
            return head + offsetof(PayloadEntryHeader, tag);
        case HeadEntryAlias:
            return head + offsetof(PayloadEntryHeader, alias);
        case HeadBlob:
            return head + size_t(header.headStoredSize) / 2;
        case DataEntryTag:
            return data + offsetof(PayloadEntryHeader, tag) + 1;
        case DataEntrySize:
            return data + offsetof(PayloadEntryHeader, storedSize) + 2;
        case DataBlob:
            return data + size_t(header.dataStoredSize) / 2;
        }
        return 0;
    }
    // The packed installer with the stored content of the data entry of
    // that alias replaced by the zlib form of other content of the same
    // size, its catalogue digest left as it was, and the whole-file digest
    // made to match again.
    std::string replacedEntryCopy(const std::string& alias)
    {
        namespace ab = ArchiveBuilder;
        const std::string bytes = ScratchFolder::read(packed);
        const size_t trailer = ChecksumMarkerFullLength + Md5DigestSize;
        EXPECT_EQ(bytes.compare(bytes.size() - trailer, ChecksumMarkerFullLength, ChecksumMarkerFull), 0);
        PayloadHeader header = ab::getAt<PayloadHeader>(bytes, size_t(offset));
        const size_t data = size_t(offset) + sizeof header + size_t(header.headStoredSize);
        const size_t dataEnd = data + size_t(header.dataStoredSize);
        ab::Bytes blob;
        bool replaced = false;
        for (size_t at = data; at + sizeof(PayloadEntryHeader) <= dataEnd;) {
            PayloadEntryHeader entry = ab::getAt<PayloadEntryHeader>(bytes, at);
            const size_t stored = entry.tag == PayloadEntryTag ? size_t(entry.storedSize) : 0;
            ab::Bytes content = bytes.substr(at + sizeof entry, stored);
            if (entry.tag == PayloadEntryTag && alias == entry.alias) {
                content = ab::zlibCompress(ab::noiseBytes(size_t(entry.contentSize), 99));
                entry.storedSize = int64_t(content.size());
                replaced = true;
            }
            ab::put(blob, entry);
            blob += content;
            at += sizeof entry + stored;
            if (entry.tag != PayloadEntryTag) break;
        }
        EXPECT_TRUE(replaced) << alias;
        const int64_t growth = int64_t(blob.size()) - header.dataStoredSize;
        header.dataStoredSize += growth;
        header.dataUnpackedSize += uint64_t(growth);
        if (header.installationsOffset > 0) header.installationsOffset += growth;
        ab::Bytes file = bytes.substr(0, size_t(offset));
        ab::put(file, header);
        file += bytes.substr(size_t(offset) + sizeof header, size_t(header.headStoredSize));
        file += blob + bytes.substr(dataEnd, bytes.size() - trailer - dataEnd);
        ab::appendTrailer(file);
        return scratch.write("pack\\replaced-" + alias + ".exe", file);
    }
    // The packed installer with the byte at the place changed.
    std::string damagedCopy(Place place = DataBlob)
    {
        std::string bytes = ScratchFolder::read(packed);
        const size_t at = placeOffset(bytes, place);
        EXPECT_LT(at, bytes.size());
        bytes[at] = char(bytes[at] ^ 0x5a);
        return scratch.write("pack\\damaged-" + std::to_string(int(place)) + ".exe", bytes);
    }
};

// The private folders the parent uninstaller made during a test.
std::vector<std::string> privateFolders()
{
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::u8path(tempFolder()))) {
        const std::string name = entry.path().filename().u8string();
        if (entry.is_directory() && name.rfind(UninstallCopyPrefix, 0) == 0) out.push_back(entry.path().u8string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> filesIn(const std::string& folder)
{
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::u8path(folder)))
        out.push_back(entry.path().filename().u8string());
    std::sort(out.begin(), out.end());
    return out;
}

void removeFolderWhenFree(const std::string& folder)
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::u8path(folder), ignored);
        if (!std::filesystem::exists(std::filesystem::u8path(folder))) return;
        Sleep(100);
    }
}

// The SIDs that the folder's DACL allows, as strings; "<no dacl>" when
// the folder has none (everyone may enter).
std::vector<std::string> allowedSids(const std::string& folder)
{
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::wstring path = testrun::widen(folder);
    if (GetNamedSecurityInfoW(&path[0], SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                              &descriptor) != ERROR_SUCCESS)
        return {"<unreadable>"};
    std::vector<std::string> out;
    if (dacl == nullptr) out.push_back("<no dacl>");
    for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
        ACE_HEADER* ace = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&ace)) || ace->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
        wchar_t* text = nullptr;
        if (ConvertSidToStringSidW(&reinterpret_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart, &text)) {
            out.push_back(narrow(text));
            LocalFree(text);
        }
    }
    LocalFree(descriptor);
    std::sort(out.begin(), out.end());
    return out;
}

std::string processUserSid()
{
    HANDLE token = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    char buffer[256];
    DWORD size = 0;
    std::string sid;
    if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size)) {
        wchar_t* text = nullptr;
        if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text)) {
            sid = narrow(text);
            LocalFree(text);
        }
    }
    CloseHandle(token);
    return sid;
}

}  // namespace

TEST(ProgramEntryRun, StartWithoutPayload)
{
    ScratchFolder scratch("programentry-test");
    const char* const missing =
        "The installer is missing the installer binary and has none specified on the command line.";
    struct Case {
        std::vector<std::string> arguments;
        int32_t code;
        const char* shown;  // in standard output; null: nothing at all
        const char* error;  // in standard error
    };
    // A run that asks for windows: with the graphical front end (and no
    // display in this run) the toolkit cannot start and says so; without
    // it the console takes over and says that.
    const char* const graphical = INSTALLER_HAS_GUI ? GraphicalFrontEndFailedText : GraphicalFrontEndUnavailableText;
    const int32_t graphicalCode = INSTALLER_HAS_GUI ? -1 : -2;
    const char* const graphicalShown = INSTALLER_HAS_GUI ? "" : missing;
    const Case cases[] = {
        {{"-testRun"}, 0, nullptr, nullptr},
        {{"-TESTRUN=no", "-gui=x"}, 0, nullptr, nullptr},
        // -help without a window: the usage on the console, the common
        // options at level 1, the advanced ones too above it.
        {{"-help"}, 0, "-VARIABLE_NAME=<value> - sets the installation variable NAME", graphical},
        {{"-gui=0", "-h=2"}, 0, "-ignoreErrors=0/1 - the installation process will ignore errors", ""},
        {{"-gui=0", "-uninstall=C:\\nowhere\\install.log", "-help"}, 0, "-help - prints this help and exit.", ""},
        {{"-gui=0"}, -2, missing, ""},
        {{"-gui=0", "-bin="}, -2, missing, ""},
        {{}, graphicalCode, graphicalShown, graphical},
        {{"-gui=0", "-quiet=x"}, 2, "", "Invalid value set to parameter 2 (quiet)"},
        {{"-auto", "-binaryOffset"}, 2, "", "Invalid value set to parameter 2"},
        {{"-configFile=answers.xml", "-backup=on"}, 2, "", "Invalid value set to parameter 2"},
        {{"-gui=0", "-debug=loud"}, 2, nullptr, "Invalid value set to argument -debug parameter"},
    };
    for (const Case& c : cases) {
        const std::string where = c.arguments.empty() ? "(none)" : c.arguments.back();
        ProcessRun run = runProgram(installer(), c.arguments, scratch);
        EXPECT_EQ(int32_t(run.code), c.code) << where << "\n" << run.out << run.err;
        if (c.shown == nullptr && c.error == nullptr) {
            EXPECT_EQ(run.out + run.err, "") << where;
            continue;
        }
        if (c.shown != nullptr) {
            EXPECT_TRUE(contains(run.out, c.shown)) << where << "\n" << run.out;
        }
        EXPECT_TRUE(contains(run.err, c.error)) << where << "\n" << run.err;
        EXPECT_LE(occurrences(run.err, graphical), 1u) << where;
    }
}

TEST_F(PackedProduct, DamagedInstallerIsRefusedBeforeAnythingIsInstalled)
{
    // Wherever the damage is, also in the parts read before the digest is
    // tested (the header, the script, an entry's header), the user is told
    // that the download is broken, and nothing is installed.
    const struct {
        const char* name;
        Place place;
    } cases[] = {{"header control word", HeaderControlWord},
                 {"header's head size", HeaderHeadSize},
                 {"head entry tag", HeadEntryTag},
                 {"head entry alias", HeadEntryAlias},
                 {"head blob", HeadBlob},
                 {"data entry tag", DataEntryTag},
                 {"data entry size", DataEntrySize},
                 {"data blob", DataBlob}};
    for (const auto& c : cases) {
        ProcessRun run = runProgram(damagedCopy(c.place), {"-auto"}, scratch);
        EXPECT_EQ(int32_t(run.code), -3) << c.name << "\n" << run.out << run.err;
        EXPECT_TRUE(contains(run.out,
                             "The checksum of the installation does not match. This could indicate a "
                             "broken download."))
            << c.name << "\n"
            << run.out << run.err;
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(root + "\\Product"))) << c.name;
    }

    // The intact installer passes the checksum and answers -help after its
    // script was read.
    ProcessRun run = runProgram(packed, {"-gui=0", "-help"}, scratch);
    EXPECT_EQ(run.code, 0u) << run.out << run.err;
    EXPECT_TRUE(contains(run.out, "-help - prints this help and exit.")) << run.out;
}

// An entry whose content is other valid data than its catalogue digest
// describes passes the whole-file check, and is then refused on its own:
// that file is not written, the run fails and names it.
TEST_F(PackedProduct, AnEntryThatDiffersFromItsCatalogueDigestFailsTheRun)
{
    const std::string replaced = replacedEntryCopy("tool.bin");
    const std::string debugLog = tempFolder() + "installer_debug.log";
    const std::string earlierRuns = readText(debugLog);
    ProcessRun run = runProgram(replaced, {"-gui=0", "-auto", "-debug=1"}, scratch);
    EXPECT_NE(run.code, 0u) << run.out << run.err;
    EXPECT_FALSE(contains(run.out, "The checksum of the installation does not match.")) << run.out;
    const std::string log = appendedText(debugLog, earlierRuns);
    EXPECT_TRUE(contains(log, "the content of the payload entry tool.bin differs from its catalogue digest")) << log;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(product("tool.bin"))));
}

TEST_F(PackedProduct, PayloadNamedWithBinIsOpenedAtItsOffsetAndNotVerified)
{
    const std::string damaged = damagedCopy();
    const std::string debugLog = tempFolder() + "installer_debug.log";
    const std::string earlierRuns = readText(debugLog);
    ProcessRun run = runProgram(
        installer(), {"-bin=" + damaged, "-binaryOffset=" + std::to_string(offset), "-auto", "-debug=1"}, scratch);
    EXPECT_NE(int32_t(run.code), -3) << run.out << run.err;
    EXPECT_FALSE(contains(run.out + run.err, "The checksum of the installation does not match.")) << run.out;
    // The log is appended to: this run's lines follow the earlier runs'.
    const std::string log = appendedText(debugLog, earlierRuns);
    EXPECT_TRUE(contains(
        log, "Early initialization installation with file: " + damaged + " and offset: " + std::to_string(offset)))
        << log;
    EXPECT_FALSE(contains(log, "Checksum successfully verified.")) << log;
}

TEST(ProgramEntryRun, PrivateFolderIsClosedToOtherUsers)
{
    ScratchFolder scratch("programentry-test");
    // A folder made the ordinary way lets everybody in: the comparison
    // shows that the test sees access rights at all.
    const std::string plain = scratch.path("plain");
    ASSERT_TRUE(CreateDirectoryW(testrun::widen(plain).c_str(), nullptr));
    const std::vector<std::string> others = {"S-1-1-0", "S-1-5-11", "S-1-5-32-545"};  // Everyone, Authenticated, Users
    auto anyOther = [&others](const std::vector<std::string>& sids) {
        return std::find_first_of(sids.begin(), sids.end(), others.begin(), others.end()) != sids.end();
    };
    EXPECT_TRUE(anyOther(allowedSids(plain)));

    const RefString folder = createPrivateUninstallFolder();
    ASSERT_FALSE(folder.isEmpty());
    const std::string path = folder.textOrEmpty();
    EXPECT_EQ(path.rfind(tempFolder() + UninstallCopyPrefix, 0), 0u) << path;
    EXPECT_EQ(path.back(), '\\');
    const std::vector<std::string> allowed = allowedSids(path);
    EXPECT_FALSE(anyOther(allowed));
    EXPECT_NE(std::find(allowed.begin(), allowed.end(), processUserSid()), allowed.end());

    const RefString copy = createPrivateCopyFile(path.c_str(), ".log");
    ASSERT_FALSE(copy.isEmpty());
    EXPECT_TRUE(isPrivateUninstallCopy(copy.textOrEmpty(), tempFolder().c_str())) << copy.textOrEmpty();

    removePrivateUninstallFolder(path.c_str());
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(path)));
}

TEST(ProgramEntryRun, ChildCommandLineArrivesIntactThroughTheRuntime)
{
    ScratchFolder scratch("programentry-test");
    for (const char* name : {"Plain Product", "Ends In\\", "Says \"Hi\" \\\" twice\\\\"}) {
        CommandLineArguments arguments;
        std::snprintf(arguments.applicationName, sizeof(arguments.applicationName), "%s", name);
        arguments.quiet = 1;
        const std::string line =
            buildChildCommandLine("C:\\folder with blank\\copy.dll", "C:\\log\\dir\\", arguments).textOrEmpty();
        // The process tests' child program prints its arguments: put it in
        // place of the executable copy.
        const std::string tail = line.substr(line.find("\" ") + 1);
        ProcessRun run = runCommandLine("\"" + testrun::programPath(PROCESS_CHILD_EXE) + "\" args" + tail, scratch);
        EXPECT_EQ(run.code, 0u) << name;
        const std::string expected =
            std::string("-uninstall=C:\\log\\dir\\\n-uninstallApp=") + name + "\n-child\n-quiet=1\n";
        EXPECT_TRUE(contains(run.out, expected)) << name << "\n" << line << "\n" << run.out;
    }
}

TEST_F(PackedProduct, UninstallationStartsTheChildWhichSignalsTheWaitingInstaller)
{
    // The product's action log, from an installation in this process.
    {
        Wini wini(0, 0, 0, false);
        CapturingLog log;
        RecordingUI ui;
        wini.setLog(&log, 4);
        ErrorChain error;
        ASSERT_TRUE(wini.init(&error, packed.c_str(), offset, InitMakeBackups | InitLoadData)->isEmpty())
            << ErrorChain::toString(&error).textOrEmpty();
        ASSERT_EQ(wini.loadInstallationScript(&ui), 0) << log.text();
        ASSERT_EQ(wini.install(&ui), 0) << log.text();
    }
    const std::string actionLog = product("install.log");
    ASSERT_TRUE(std::filesystem::exists(std::filesystem::u8path(actionLog)));
    const std::vector<std::string> foldersBefore = privateFolders();

    // The waiting side, as an installer removing an earlier product has it.
    HANDLE started = CreateEventW(nullptr, FALSE, FALSE, L"KorvexUninstallerStart");
    HANDLE ended = CreateEventW(nullptr, FALSE, FALSE, L"KorvexUninstallerEnd");
    ASSERT_TRUE(started && ended);
    const std::string earlierRuns = readText(tempFolder() + "installer_debug.log");
    ProcessRun parent = runProgram(
        installer(),
        {"-uninstall=" + actionLog, "-uninstallApp=" + std::string(ProductName), "-gui=0", "-auto", "-debug=1"},
        scratch);
    EXPECT_EQ(parent.code, 0u) << parent.out << parent.err;
    EXPECT_EQ(WaitForSingleObject(started, 60000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(ended, 300000), WAIT_OBJECT_0);
    const std::string debugLog = appendedText(tempFolder() + "installer_debug.log", earlierRuns);
    // The child uninstalled the product.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(product("tool.bin")))) << debugLog;

    // One new private folder; the child's log copy went (debug level 1), its
    // executable copy stays.
    std::vector<std::string> folders = privateFolders();
    std::vector<std::string> made;
    std::set_difference(folders.begin(), folders.end(), foldersBefore.begin(), foldersBefore.end(),
                        std::back_inserter(made));
    ASSERT_EQ(made.size(), 1u);
    const std::vector<std::string> files = filesIn(made[0]);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].rfind(UninstallCopyPrefix, 0), 0u);
    EXPECT_EQ(files[0].substr(files[0].size() - 4), ".dll");
    // The child's lines follow the parent's in the log they share; the child
    // names its log copy.
    const size_t childRun = debugLog.find(" -child ");
    EXPECT_NE(debugLog.rfind("-uninstallApp=" + std::string(ProductName), childRun), std::string::npos) << debugLog;
    EXPECT_NE(debugLog.find("Uninstalling. Uninstall file: " + made[0] + "\\" + UninstallCopyPrefix, childRun),
              std::string::npos)
        << debugLog;

    // A child run by hand on another log never deletes that log.
    const std::string handLog = scratch.write("hand\\install.log", ScratchFolder::read(actionLog));
    ProcessRun child = runProgram(
        installer(),
        {"-child", "-uninstall=" + handLog, "-uninstallApp=" + std::string(ProductName), "-gui=0", "-auto", "-debug=1"},
        scratch);
    EXPECT_EQ(WaitForSingleObject(started, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(ended, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::u8path(handLog))) << child.out << child.err;

    CloseHandle(started);
    CloseHandle(ended);
    removeFolderWhenFree(made[0]);
}

TEST_F(PackedProduct, ParentThatCannotCopyTheLogSignalsTheEndAndLeavesNoFolder)
{
    const std::vector<std::string> foldersBefore = privateFolders();
    HANDLE ended = CreateEventW(nullptr, FALSE, FALSE, L"KorvexUninstallerEnd");
    ASSERT_TRUE(ended);
    ProcessRun parent = runProgram(
        installer(), {"-uninstall=" + root + "\\no such.log", "-uninstallApp=" + std::string(ProductName), "-gui=0"},
        scratch);
    EXPECT_EQ(int32_t(parent.code), -2) << parent.out << parent.err;
    EXPECT_TRUE(contains(parent.out, "Unable to copy uninstaller log file (" + root + "\\no such.log -> "))
        << parent.out;
    EXPECT_EQ(WaitForSingleObject(ended, 0), WAIT_OBJECT_0);
    EXPECT_EQ(privateFolders(), foldersBefore);

    // Without the application's name nothing is started and nothing signalled.
    parent = runProgram(installer(), {"-uninstall=" + root + "\\no such.log", "-gui=0"}, scratch);
    EXPECT_EQ(int32_t(parent.code), -1) << parent.out << parent.err;
    EXPECT_TRUE(contains(parent.out, "Action log and uninstall app name are required, but were not specified."))
        << parent.out;
    EXPECT_EQ(WaitForSingleObject(ended, 0), WAIT_TIMEOUT);
    CloseHandle(ended);
}
