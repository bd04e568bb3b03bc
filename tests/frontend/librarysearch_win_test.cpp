// Libraries planted beside the installer. A library of the test's own,
// which writes a marker file beside itself when it is loaded, lies in the
// folder that the programs are started from (a download folder) under the
// names of system libraries outside Windows' list of known ones ("userenv.dll",
// "version.dll", "setupapi.dll"), and Wine is told to prefer a native one of
// each to its own (name=n,b: the order Windows uses for such a library).
// The packed installer runs a script that removes a file, which makes it
// load userenv: no marker may appear, and the installer starts (a library
// that the program image imports at its start would be the planted one, and
// would not even have the functions asked for). A program of the test's own
// shows that the same setting catches a load by bare name, and that the
// restriction keeps the full-path loads of the material-library download
// working.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/support/RunProgram_win.h"
#include "tests/support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;

const char* const Marker = "planted-marker.txt";

// The names the planted library lies under.
const char* const PlantedNames[] = {"userenv", "version", "setupapi"};

// Children started in the scope take a native library of each planted name
// first.
class NativeFirstPlanted {
public:
    NativeFirstPlanted()
    {
        wchar_t value[4096];
        DWORD n = GetEnvironmentVariableW(L"WINEDLLOVERRIDES", value, 4096);
        had = n > 0 && n < 4096;
        if (had) previous.assign(value, n);
        std::wstring overrides = previous;
        for (const char* name : PlantedNames) {
            if (!overrides.empty()) overrides += L";";
            overrides += testrun::widen(name) + L"=n,b";
        }
        SetEnvironmentVariableW(L"WINEDLLOVERRIDES", overrides.c_str());
    }
    ~NativeFirstPlanted() { SetEnvironmentVariableW(L"WINEDLLOVERRIDES", had ? previous.c_str() : nullptr); }
    NativeFirstPlanted(const NativeFirstPlanted&) = delete;
    NativeFirstPlanted& operator=(const NativeFirstPlanted&) = delete;

private:
    std::wstring previous;
    bool had = false;
};

struct ProgramRun {
    DWORD code = 0xffffffff;
    std::string output;
};

// Runs the program of the folder with the arguments, the folder being the
// current one (or the current folder given), standard output and error
// captured; at most 120 s.
ProgramRun runFrom(const std::string& folder, const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& current = std::string())
{
    static int serial = 0;
    const std::string outPath = folder + "\\..\\run" + std::to_string(++serial) + ".out";
    std::string commandLine = "\"" + folder + "\\" + program + "\"";
    for (const std::string& a : arguments) commandLine += " \"" + a + "\"";
    ProgramRun result;
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    HANDLE out = CreateFileW(testrun::widen(outPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return result;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = out;
    PROCESS_INFORMATION process = {};
    std::wstring line = testrun::widen(commandLine);
    std::wstring directory = testrun::widen(current.empty() ? folder : current);
    if (CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, directory.c_str(), &startup, &process)) {
        if (WaitForSingleObject(process.hProcess, 120000) == WAIT_TIMEOUT) TerminateProcess(process.hProcess, 0xdead);
        WaitForSingleObject(process.hProcess, 10000);
        GetExitCodeProcess(process.hProcess, &result.code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(out);
    result.output = ScratchFolder::read(outPath);
    result.output.erase(std::remove(result.output.begin(), result.output.end(), '\r'), result.output.end());
    return result;
}

// The libraries a program image imports at its start (from its import
// directory, names in lower case); empty when the file is no such image.
std::set<std::string> startImports(const std::string& path)
{
    const std::string image = ScratchFolder::read(path);
    std::set<std::string> names;
    auto at = [&image](size_t offset, size_t size) -> const char* {
        return offset + size <= image.size() ? image.data() + offset : nullptr;
    };
    IMAGE_DOS_HEADER dos;
    IMAGE_NT_HEADERS64 nt;
    if (!at(0, sizeof dos)) return names;
    memcpy(&dos, image.data(), sizeof dos);
    if (dos.e_magic != IMAGE_DOS_SIGNATURE || !at(size_t(dos.e_lfanew), sizeof nt)) return names;
    memcpy(&nt, image.data() + dos.e_lfanew, sizeof nt);
    if (nt.Signature != IMAGE_NT_SIGNATURE || nt.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC) return names;
    const size_t sections =
        size_t(dos.e_lfanew) + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) + nt.FileHeader.SizeOfOptionalHeader;
    // A virtual address to its place in the file.
    auto place = [&](DWORD rva) -> size_t {
        for (WORD i = 0; i < nt.FileHeader.NumberOfSections; ++i) {
            IMAGE_SECTION_HEADER section;
            const char* header = at(sections + i * sizeof section, sizeof section);
            if (!header) return 0;
            memcpy(&section, header, sizeof section);
            if (rva >= section.VirtualAddress && rva < section.VirtualAddress + section.SizeOfRawData)
                return section.PointerToRawData + (rva - section.VirtualAddress);
        }
        return 0;
    };
    const IMAGE_DATA_DIRECTORY& imports = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (size_t d = place(imports.VirtualAddress); d != 0 && at(d, sizeof(IMAGE_IMPORT_DESCRIPTOR));
         d += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        IMAGE_IMPORT_DESCRIPTOR descriptor;
        memcpy(&descriptor, image.data() + d, sizeof descriptor);
        if (descriptor.Name == 0) break;
        const size_t name = place(descriptor.Name);
        if (name == 0 || !at(name, 1)) break;
        std::string text(image.data() + name, strnlen(image.data() + name, image.size() - name));
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        names.insert(text);
    }
    return names;
}

class LibrarySearch : public ::testing::Test {
protected:
    ScratchFolder scratch{"library-search"};
    std::string downloads = scratch.path("downloads");

    void SetUp() override
    {
        fs::create_directories(fs::u8path(downloads));
        for (const char* name : PlantedNames) copy(PLANTED_USERENV_DLL, downloads + "\\" + name + ".dll");
        copy(LIBRARY_CHECK_EXE, downloads + "\\library-check.exe");
    }
    static void copy(const char* from, const std::string& to)
    {
        fs::create_directories(fs::u8path(to).parent_path());
        ASSERT_TRUE(CopyFileW(testrun::widen(testrun::programPath(from)).c_str(), testrun::widen(to).c_str(), FALSE))
            << to;
    }
    std::string marker() const { return downloads + "\\" + Marker; }
    bool loadedPlanted() const { return ScratchFolder::exists(marker()); }
    ProgramRun check(const std::vector<std::string>& arguments)
    {
        NativeFirstPlanted nativeFirst;
        return runFrom(downloads, "library-check.exe", arguments);
    }
};

}  // namespace

// The setting of the test does catch the fault: a load by bare name takes
// the planted library; the restriction and the system-folder load do not.
TEST_F(LibrarySearch, APlantedLibraryIsTakenByBareNameOnlyWithoutTheRestriction)
{
    ProgramRun none = check({"none"});
    EXPECT_EQ(none.output.rfind("not loaded", 0), 0u) << none.output;
    EXPECT_FALSE(loadedPlanted()) << "the process loads userenv.dll by itself";

    ProgramRun bare = check({"bare"});
    EXPECT_EQ(bare.output, "loaded\n");
    ASSERT_TRUE(loadedPlanted()) << "the planted library was not taken: the test would catch nothing";
    EXPECT_EQ(ScratchFolder::read(marker()), downloads + "\\library-check.exe\n");
    ASSERT_TRUE(DeleteFileW(testrun::widen(marker()).c_str()));

    for (const char* mode : {"restricted", "system"}) {
        ProgramRun run = check({mode});
        EXPECT_EQ(run.output, "loaded\n") << mode;
        EXPECT_FALSE(loadedPlanted()) << mode;
    }
}

// The installer, started from the folder with the planted libraries,
// removes a file (and so asks for the system's folders, userenv among them)
// without loading any of them.
TEST_F(LibrarySearch, TheInstallerNeverRunsAPlantedSystemLibrary)
{
    const std::string victim = scratch.write("victim.txt", "to be removed\n");
    const std::string script =
        "<QuerlGroupInstallation>"
        "<Desc><ProductDesc><Fullname>Library Search Test</Fullname><MajorVersion>1</MajorVersion>"
        "<MinorVersion>0</MinorVersion></ProductDesc></Desc>"
        "<Installation><GlobalSettings><PreviousInstallationCheck>0</PreviousInstallationCheck></GlobalSettings>"
        "</Installation>"
        "<DefValues><Value Name=\"VICTIM\" DataType=\"value\">" +
        victim +
        "</Value></DefValues>"
        "<RemoveSomething><RemoveFile>[VICTIM]</RemoveFile></RemoveSomething>"
        "<Dialogs><Welcome><Text>A file goes.</Text>"
        "<Trigger EvaluateOn=\"Start\" Type=\"RunActions\" Value=\"RemoveSomething\"/></Welcome>"
        "<Finish Special=\"Finish\"><Text>Done.</Text></Finish></Dialogs>"
        "</QuerlGroupInstallation>";
    const std::string packed = downloads + "\\setup.exe";
    testrun::Result packing = testrun::run(testrun::programPath(PACKER_EXE),
                                           {"pack", "--image", testrun::programPath(INSTALLER_EXE), "--script",
                                            scratch.write("install.xml", script), "-o", packed},
                                           scratch.path("pack.log"));
    ASSERT_EQ(packing.code, 0u) << packing.output;

    ProgramRun run;
    {
        NativeFirstPlanted nativeFirst;
        run = runFrom(downloads, "setup.exe", {"-auto"});
    }
    EXPECT_EQ(run.code, 0u) << run.output;
    EXPECT_FALSE(ScratchFolder::exists(victim)) << run.output;
    EXPECT_FALSE(loadedPlanted()) << ScratchFolder::read(marker());
}

// A program that the script names without a folder ("cmd.exe" to
// RunProgram, "cmd" to RunProgramEx) is the system's, though a program of
// that name lies beside the installer and in the current folder (where the
// system's own search looks first).
TEST_F(LibrarySearch, AProgramNamedWithoutAFolderNeverRunsFromTheDownloadOrTheCurrentFolder)
{
    const std::string current = scratch.path("current");
    copy(PLANTED_PROGRAM_EXE, downloads + "\\cmd.exe");
    copy(PLANTED_PROGRAM_EXE, current + "\\cmd.exe");
    const std::string plain = scratch.path("plain.txt");
    const std::string extended = scratch.path("extended.txt");
    const std::string script =
        "<QuerlGroupInstallation>"
        "<Desc><ProductDesc><Fullname>Program Search Test</Fullname><MajorVersion>1</MajorVersion>"
        "<MinorVersion>0</MinorVersion></ProductDesc></Desc>"
        "<Installation><GlobalSettings><PreviousInstallationCheck>0</PreviousInstallationCheck></GlobalSettings>"
        "</Installation>"
        "<DefValues><Value Name=\"PLAIN\" DataType=\"value\">" +
        plain + "</Value><Value Name=\"EXTENDED\" DataType=\"value\">" + extended +
        "</Value></DefValues>"
        "<RunSomething>"
        "<RunProgram Wait=\"1\" Arguments=\"/c echo plain&gt;[PLAIN]\">cmd.exe</RunProgram>"
        "<RunProgramEx Wait=\"1\"><FileName>cmd</FileName><Argument>/c</Argument><Argument>echo</Argument>"
        "<Argument>extended&gt;[EXTENDED]</Argument></RunProgramEx>"
        "</RunSomething>"
        "<Dialogs><Welcome><Text>Programs run.</Text>"
        "<Trigger EvaluateOn=\"Start\" Type=\"RunActions\" Value=\"RunSomething\"/></Welcome>"
        "<Finish Special=\"Finish\"><Text>Done.</Text></Finish></Dialogs>"
        "</QuerlGroupInstallation>";
    const std::string packed = downloads + "\\setup.exe";
    testrun::Result packing = testrun::run(testrun::programPath(PACKER_EXE),
                                           {"pack", "--image", testrun::programPath(INSTALLER_EXE), "--script",
                                            scratch.write("install.xml", script), "-o", packed},
                                           scratch.path("pack.log"));
    ASSERT_EQ(packing.code, 0u) << packing.output;

    ProgramRun run = runFrom(downloads, "setup.exe", {"-auto"}, current);
    EXPECT_EQ(run.code, 0u) << run.output;
    EXPECT_FALSE(loadedPlanted()) << ScratchFolder::read(marker());
    EXPECT_FALSE(ScratchFolder::exists(current + "\\" + Marker)) << ScratchFolder::read(current + "\\" + Marker);
    EXPECT_EQ(ScratchFolder::read(plain), "plain\r\n");
    EXPECT_EQ(ScratchFolder::read(extended), "extended\r\n");
}

// Under the restriction a library loaded by its full path still finds its
// own dependency beside it (and fails without it), and the download's
// loader takes the downloader library and the networking library.
TEST_F(LibrarySearch, FullPathLoadsFindTheirOwnLibrariesUnderTheRestriction)
{
    const std::string lib = scratch.path("lib");
    copy(DEPENDENT_LIBRARY_DLL, lib + "\\dependent_library.dll");
    copy(MTL_NETWORKING_DLL, lib + "\\querl_networking.dll");
    copy(MTL_DOWNLOADER_DLL, lib + "\\mtl_downloader.dll");
    const std::string alone = scratch.path("alone");
    copy(DEPENDENT_LIBRARY_DLL, alone + "\\dependent_library.dll");

    EXPECT_EQ(check({"library", lib + "\\dependent_library.dll"}).output, "loaded\n");
    EXPECT_EQ(check({"library", alone + "\\dependent_library.dll"}).output.rfind("not loaded", 0), 0u);
    EXPECT_EQ(check({"downloader", lib + "\\mtl_downloader.dll"}).output, "loaded networking=1\n");
    EXPECT_FALSE(loadedPlanted());
}

// Nothing but what Windows takes from its own folder whatever lies beside the
// program is loaded at the installer's start: every other library it uses
// is loaded on its first call, once the search is restricted (a plain import
// of one more would be looked for beside the program first).
TEST(LibraryImports, TheInstallerImportsOnlyKernel32Advapi32AndTheCRuntimeAtItsStart)
{
    EXPECT_EQ(startImports(testrun::programPath(INSTALLER_EXE)),
              (std::set<std::string>{"advapi32.dll", "kernel32.dll", "msvcrt.dll"}));
}
