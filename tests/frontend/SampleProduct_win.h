// Test helper for the installer program's end-to-end tests: packs the
// sample product (sample/) behind the installer program, runs the packed
// installer as a process (standard input fed from a text, a time limit),
// runs the registered uninstall command the way another installer would
// (the two named uninstaller events), and takes the snapshots of what an
// installation of the sample changes.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/MachineSnapshot_win.h"
#include "tests/support/RunProgram_win.h"
#include "tests/support/ScratchFolder.h"

namespace sample {

const char* const ProductName = "Lantern Notes Sample";
const wchar_t* const ProductKey = L"Software\\Lantern Notes Sample";
const wchar_t* const RegistrationKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Lantern Notes Sample";
const wchar_t* const MachineEnvironmentKey = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
const wchar_t* const HomeVariable = L"LANTERN_NOTES_HOME";

inline std::string sampleFile(const std::string& relative)
{
    return testrun::programPath((std::string(SAMPLE_DIR) + "/" + relative).c_str());
}

// The path with its "/" separators as "\\".
inline std::string backslashed(std::string path)
{
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

// The registration key of a product (under HKEY_LOCAL_MACHINE).
inline std::wstring registrationKeyOf(const std::string& product)
{
    return L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + testrun::widen(product);
}

// The beginning of a small product's own script: its description (the
// name, version 1.0) and an installation that keeps its action log, backup
// file, uninstaller and script in [PRODUCTDIR] and looks for no previous
// installation.
inline std::string productHead(const std::string& product)
{
    return "<Desc><ProductDesc><Fullname>" + product +
        "</Fullname><MajorVersion>1</MajorVersion><MinorVersion>0</MinorVersion></ProductDesc></Desc>"
        "<Installation><Uninstall>"
        "<InstallLogFile>[PRODUCTDIR]\\install.log</InstallLogFile>"
        "<InstallBackupFile>[PRODUCTDIR]\\backup.dat</InstallBackupFile>"
        "<UninstallCmd>[PRODUCTDIR]\\uninstall.exe</UninstallCmd>"
        "<UninstallXmlFile>[PRODUCTDIR]\\install.xml</UninstallXmlFile>"
        "</Uninstall><GlobalSettings><PreviousInstallationCheck>0</PreviousInstallationCheck></GlobalSettings>"
        "</Installation>";
}

// Packs the sample into folder\lantern-setup.exe (with another script when
// one is given); its path, or "" (with a test failure) when the packer
// failed.
inline std::string pack(const ScratchFolder& scratch, const std::string& folder, const std::string& script = "")
{
    const std::string packed = scratch.path(folder + "\\lantern-setup.exe");
    CreateDirectoryW(testrun::widen(scratch.path(folder)).c_str(), nullptr);
    std::vector<std::string> arguments = {"pack", "--image", testrun::programPath(INSTALLER_EXE), "--script",
                                          script.empty() ? sampleFile("install.xml") : script};
    const std::string data[] = {
        testrun::programPath(LANTERN_EXE), sampleFile("docs/readme.txt"),
        sampleFile("docs/license.md"),     sampleFile("config/lantern.cfg"),
        sampleFile("config/lantern.ini"),  testrun::programPath(INSTALLER_EXE) + "=uninstall.exe"};
    for (const std::string& d : data) {
        arguments.push_back("--data");
        arguments.push_back(d);
    }
    arguments.push_back("--head");
    arguments.push_back(sampleFile("images/splash.png"));
    arguments.push_back("-o");
    arguments.push_back(packed);
    testrun::Result r = testrun::run(testrun::programPath(PACKER_EXE), arguments, scratch.path(folder + "\\pack.log"));
    if (r.code != 0) {
        ADD_FAILURE() << "packing the sample failed:\n" << r.output;
        return std::string();
    }
    return packed;
}

struct Run {
    DWORD code = 0xffffffff;
    bool timedOut = false;
    std::string output;
};

// Runs a command line with standard input read from a file holding input
// (the file ends there, so a read past it is an end of input) and standard
// output and error captured together; a run longer than the limit is ended
// and reported as timed out.
inline Run runCommand(const std::string& commandLine, const std::string& input, const ScratchFolder& scratch,
                      DWORD limitMs = 240000)
{
    static int serial = 0;
    const std::string tag = "run" + std::to_string(++serial);
    const std::string inPath = scratch.write("io\\" + tag + ".in", input);
    const std::string outPath = scratch.write("io\\" + tag + ".out", "");
    Run result;
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    HANDLE in = CreateFileW(testrun::widen(inPath).c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE out = CreateFileW(testrun::widen(outPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = out;
    PROCESS_INFORMATION process = {};
    std::wstring line = testrun::widen(commandLine);
    // A program written a moment ago can still be held by the file system
    // (Wine's server lets go of a replaced file lazily): try again briefly,
    // and say so in the output when it never starts.
    bool started = false;
    DWORD startError = 0;
    for (int attempt = 0; attempt < 10 && !started && in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE;
         ++attempt) {
        std::wstring writable = line;
        started =
            CreateProcessW(nullptr, &writable[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process) != 0;
        if (!started) {
            startError = GetLastError();
            Sleep(200);
        }
    }
    if (started) {
        if (WaitForSingleObject(process.hProcess, limitMs) == WAIT_TIMEOUT) {
            result.timedOut = true;
            TerminateProcess(process.hProcess, 0xdead);
            WaitForSingleObject(process.hProcess, 10000);
        }
        GetExitCodeProcess(process.hProcess, &result.code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    result.output = ScratchFolder::read(outPath);
    result.output.erase(std::remove(result.output.begin(), result.output.end(), '\r'), result.output.end());
    if (!started) result.output += "[the command did not start: error " + std::to_string(startError) + "]\n";
    return result;
}

// One argument of a command line as the C runtime reads it back: in
// quotes, a quote as \", backslashes doubled only before a quote.
inline std::string quoted(const std::string& text)
{
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : text) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');
    return out + "\"";
}

// The packed installer with options (each quoted as a whole).
inline Run install(const std::string& packed, const std::vector<std::string>& options, const std::string& input,
                   const ScratchFolder& scratch)
{
    std::string commandLine = quoted(packed);
    for (const std::string& o : options) commandLine += " " + quoted(o);
    return runCommand(commandLine, input, scratch);
}

inline std::string readString(HKEY root, const wchar_t* key, const wchar_t* name, REGSAM view = 0)
{
    HKEY opened;
    if (RegOpenKeyExW(root, key, 0, KEY_READ | view, &opened) != ERROR_SUCCESS) return "<absent>";
    wchar_t text[4096];
    DWORD size = sizeof text - sizeof(wchar_t), type = 0;
    LONG rc = RegQueryValueExW(opened, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(opened);
    if (rc != ERROR_SUCCESS) return "<absent>";
    if (type == REG_DWORD) {
        DWORD number = 0;
        memcpy(&number, text, sizeof number);
        return std::to_string(number);
    }
    text[size / sizeof(wchar_t)] = 0;
    return snapshot::narrow(text);
}

inline std::string uninstallString()
{
    return readString(HKEY_LOCAL_MACHINE, RegistrationKey, L"UninstallString");
}

// The registered command with the unattended options, waited for as a
// deployment tool waits (its exit code), then for the child's end.
inline Run uninstallUnattended(const ScratchFolder& scratch)
{
    HANDLE end = CreateEventW(nullptr, FALSE, FALSE, L"KorvexUninstallerEnd");
    Run run = runCommand(uninstallString() + " -gui=0 -auto", "", scratch);
    EXPECT_EQ(WaitForSingleObject(end, 60000), DWORD(WAIT_OBJECT_0));
    CloseHandle(end);
    // The child ends a moment after its end event.
    Sleep(500);
    return run;
}

// The sample's environment variable, per user or for all users.
inline std::string homeVariable()
{
    std::string user = readString(HKEY_CURRENT_USER, L"Environment", HomeVariable);
    return user != "<absent>" ? user : readString(HKEY_LOCAL_MACHINE, MachineEnvironmentKey, HomeVariable);
}

// Removes what a failed run may have left of the sample's registry keys and
// environment variable.
inline void removeLeftovers()
{
    RegDeleteTreeW(HKEY_CURRENT_USER, ProductKey);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, RegistrationKey);
    RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Environment", HomeVariable);
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, MachineEnvironmentKey, HomeVariable);
}

// Removes a test's folder, waiting a little for processes of the run that
// may still hold one of its files (the scratch folder's own removal gives up
// at the first file it cannot delete).
inline void removeFolder(const std::string& utf8Path)
{
    namespace fs = std::filesystem;
    std::error_code error;
    for (int attempt = 0; attempt < 20; ++attempt) {
        fs::remove_all(fs::u8path(utf8Path), error);
        if (!fs::exists(fs::u8path(utf8Path), error)) return;
        Sleep(250);
    }
}

struct Uninstall {
    bool started = false;  // the uninstall command could be started
    bool startSignalled = false;
    bool endSignalled = false;
    DWORD parentCode = 0xffffffff;
};

// Runs an uninstall command with extra options as an installer removing
// an earlier product does: creates the two auto-reset events, starts the
// command, waits up to 60 s for the start and then up to 300 s for the end
// of the child uninstaller.
inline Uninstall runUninstallCommand(const std::string& command, const std::string& extra)
{
    Uninstall result;
    HANDLE start = CreateEventW(nullptr, FALSE, FALSE, L"KorvexUninstallerStart");
    HANDLE end = CreateEventW(nullptr, FALSE, FALSE, L"KorvexUninstallerEnd");
    std::wstring line = testrun::widen(command + " " + extra);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    result.started = start != nullptr && end != nullptr &&
        CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process) != FALSE;
    if (result.started) {
        result.startSignalled = WaitForSingleObject(start, 60000) == WAIT_OBJECT_0;
        if (result.startSignalled) result.endSignalled = WaitForSingleObject(end, 300000) == WAIT_OBJECT_0;
        WaitForSingleObject(process.hProcess, 60000);
        GetExitCodeProcess(process.hProcess, &result.parentCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        // The child may still be closing its files after it signalled.
        Sleep(500);
    }
    if (start != nullptr) CloseHandle(start);
    if (end != nullptr) CloseHandle(end);
    return result;
}

// The same with the sample's registered uninstall command.
inline Uninstall runUninstallString(const std::string& extra)
{
    return runUninstallCommand(uninstallString(), extra);
}

// The temporary folder's entries whose names begin with prefix.
inline std::vector<std::string> tempEntries(const std::wstring& prefix)
{
    return snapshot::tempEntries(prefix + L"*");
}

// The parent uninstaller's copies made since before (a list of
// tempEntries): "folder/file" for each file of a new folder, "file" for a
// new file. The new entries are removed.
inline std::vector<std::string> takeUninstallerCopies(const std::vector<std::string>& before)
{
    namespace fs = std::filesystem;
    std::vector<std::string> copies;
    for (const std::string& name : tempEntries(L"korvexuninst_")) {
        if (std::find(before.begin(), before.end(), name) != before.end()) continue;
        const fs::path path = fs::path(snapshot::tempFolder()) / fs::u8path(name);
        std::error_code error;
        if (fs::is_directory(path, error)) {
            for (const auto& entry : fs::directory_iterator(path, error))
                copies.push_back("folder/" + entry.path().extension().u8string());
        } else {
            copies.push_back(path.extension().u8string());
        }
        fs::remove_all(path, error);
    }
    std::sort(copies.begin(), copies.end());
    return copies;
}

// The fixture of a test of the packed sample: a scratch folder of the
// given name, the product and menu folders that the tests install to in
// it, and no leftovers of the sample's keys and variable before and after.
class SampleTest : public ::testing::Test {
protected:
    explicit SampleTest(const char* scratchName) : scratch(scratchName) {}

    void SetUp() override { removeLeftovers(); }
    void TearDown() override
    {
        removeLeftovers();
        removeFolder(scratch.path());
    }

    ScratchFolder scratch;
    std::string productDir = scratch.path("machine\\Programs\\Lantern Notes");
    std::string menuDir = scratch.path("machine\\Menu\\Lantern Notes");
};

// Everything an installation of the sample may change, as text: the tree
// of the test's own folder (the packed installer's folder left out: it
// keeps what stays there by design), the product's and the registration's
// keys and the sample's environment variable.
inline std::string machine(const ScratchFolder& scratch, const std::string& root)
{
    std::string out = "tree\n" + snapshot::snapshotTree(scratch.path(root));
    out += "product key\n" + snapshot::snapshotRegistry(HKEY_CURRENT_USER, ProductKey);
    out += "registration\n" + snapshot::snapshotRegistry(HKEY_LOCAL_MACHINE, RegistrationKey);
    out += "environment " + homeVariable() + "\n";
    return out;
}

}  // namespace sample
