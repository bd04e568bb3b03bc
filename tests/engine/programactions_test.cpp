// The sections of programs to run, on real files in a scratch folder and a
// recording platform for the program starts: hostile removal targets
// refused with the folder unchanged, removals, program starts without any
// command interpreter, argument injection refused, the extended program
// description, payload files written whole, statuses and ResultVariable.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/FileActionCalls.h"
#include "engine/ProgramActions.h"
#include "tests/engine/ActionTestSupport.h"

using namespace ArchiveBuilder;

namespace {

std::string section(const std::string& children)
{
    return "<Run>" + children + "</Run>";
}

// Every file and folder below the root, with the files' contents.
std::vector<std::string> tree(const std::string& root)
{
    std::vector<std::string> out;
    for (auto& entry : std::filesystem::recursive_directory_iterator(std::filesystem::u8path(root))) {
        std::string line = entry.path().u8string();
        if (entry.is_regular_file()) line += "=" + ScratchFolder::read(entry.path().u8string());
        out.push_back(line);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Puts the system's own calls back when the test ends, also after a failed
// assertion.
struct CallsReplaced {
    explicit CallsReplaced(const FileActionCalls* calls) { setFileActionCalls(calls); }
    ~CallsReplaced() { setFileActionCalls(nullptr); }
};

// The deletions of the hostile-target test: counted, never performed, so
// that a refusal that regressed cannot wipe the test machine.
int deletionCalls = 0;
int countedDelete(const char*)
{
    ++deletionCalls;
    return -1;
}

// The one protected folder of the test below, named after a moment.
std::string protectedForTest;
void slowProtectedFolders(RefStringArray& out)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    out.append(RefString(protectedForTest.c_str()));
}

}  // namespace

TEST(ProgramActions, HostileRemovalTargetsAreRefusedAndNothingIsDeleted)
{
    FileActionCalls calls = systemFileActionCalls();
    calls.deleteFile = countedDelete;
    calls.deleteTree = countedDelete;
    calls.removeEmptyDirectories = countedDelete;
    CallsReplaced replaced(&calls);
    deletionCalls = 0;
    struct Case {
        const char* text;
        const char* details;
    };
    const Case cases[] = {
        {"[EMPTY]\\", "Recursive"},
        {"[EMPTY]", "Recursive"},
        {"[UNDEFINED]\\data", "Recursive"},
        {"[SCRATCH]\\[UNDEFINED]", "Recursive"},
        {"[SCRATCH]\\[UNDEFINED]\\x.txt", ""},
        {"C:\\", "Recursive"},
        {"c:", "Recursive"},
        {"C:/", "Recursive"},
        {"\\\\server\\share", "Recursive"},
        {"\\\\server\\share\\", "Recursive"},
        {"\\\\server", "Recursive"},
        {"\\", "Recursive"},
        {"/", "Recursive"},
        {"relative\\dir", "Recursive"},
        {"[SCRATCH]\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..", "Recursive"},
        {"[SCRATCH]\\[NAME]", "NoExpansion;Recursive"},  // verbatim: not absolute
        {"\\\\?\\C:\\Windows", "Recursive"},
        {"\\\\.\\C:\\data", "Recursive"},
        {"[SCRATCH]\\keep.", "Recursive"},
        {"[SCRATCH]\\keep \\", "NoPathCorrection;Recursive"},
    };
    std::vector<std::string> targets;
    for (const Case& c : cases) targets.push_back(c.text);
    RefStringArray protectedFolders;
    fileActionCalls().protectedFolders(protectedFolders);
    ASSERT_GT(protectedFolders.count, 0);
    for (int32_t i = 0; i < protectedFolders.count; ++i) targets.push_back(protectedFolders[i].textOrEmpty());

    for (size_t i = 0; i < targets.size(); ++i) {
        SCOPED_TRACE(targets[i]);
        const char* details = i < sizeof(cases) / sizeof(cases[0]) ? cases[i].details : "Recursive";
        for (const char* kind : {"RemoveDir", "RemoveFile"}) {
            ActionScript s(section(std::string("<") + kind + " Details='" + details + "' ResultVariable='R'>" +
                                   targets[i] + "</" + kind + ">"));
            s.set("EMPTY", "");
            s.folder.write("keep/a.txt", "a");
            s.folder.write("b.txt", "b");
            std::vector<std::string> before = tree(s.folder.path());
            EXPECT_EQ(0, s.installer.runFiles(&s.ui, "Run"));
            EXPECT_EQ("1", s.value("R"));
            EXPECT_TRUE(s.log.has("WARNING: Refused to remove")) << kind;
            EXPECT_EQ(before, tree(s.folder.path()));
        }
    }
    EXPECT_EQ(0, deletionCalls);
}

TEST(ProgramActions, SafeTargetsAreJudgedByTheirNormalisedPath)
{
    ActionScript s("");
    RefString normal;
    RefString reason;
    std::string inside = s.folder.path("sub");
    EXPECT_TRUE(s.installer.isSafeRemovalTarget(inside.c_str(), false, &normal, &reason)) << reason.textOrEmpty();
    EXPECT_TRUE(s.installer.isSafeRemovalTarget((s.folder.path() + "/a/../sub").c_str(), false, &normal, &reason));
    EXPECT_FALSE(s.installer.isSafeRemovalTarget((s.folder.path() + "/data[1]").c_str(), false, &normal, &reason));
    EXPECT_TRUE(s.installer.isSafeRemovalTarget((s.folder.path() + "/data[1]").c_str(), true, &normal, &reason));
}

// The check judges alike while its folders are asked for on a thread of
// their own: each round names a folder of its own, slowly, so that the
// thread and the check both make the normalised list anew.
TEST(ProgramActions, TheRemovalCheckJudgesAlikeWhileItsFoldersAreAskedForAhead)
{
    ActionScript s("");
    FileActionCalls calls = systemFileActionCalls();
    calls.protectedFolders = slowProtectedFolders;
    const CallsReplaced replaced(&calls);
    for (int round = 0; round < 10; ++round) {
        const std::string folder = s.folder.path("kept" + std::to_string(round));
        const std::string sibling = s.folder.path("free" + std::to_string(round));
        protectedForTest = folder;
        const ProtectedFoldersAhead ahead;
        RefString normal;
        RefString reason;
        EXPECT_FALSE(s.installer.isSafeRemovalTarget(folder.c_str(), false, &normal, &reason)) << folder;
        EXPECT_NE(std::string(reason.textOrEmpty()).find("system folder"), std::string::npos);
        EXPECT_TRUE(s.installer.isSafeRemovalTarget(sibling.c_str(), false, &normal, &reason)) << sibling;
    }
}

TEST(ProgramActions, RemovalsDeleteFilesAndTrees)
{
    // A verbatim name keeps its brackets: they are not a reference.
    ScratchFolder other("actions-verbatim");
    std::string bracketed = other.write("data[1].txt", "d");
    ActionScript s(section("<RemoveFile ResultVariable='F'>[SCRATCH]/one.txt</RemoveFile>"
                           "<RemoveFile ResultVariable='M'>[SCRATCH]/missing.txt</RemoveFile>"
                           "<RemoveDir Details='Recursive' ResultVariable='T'>[SCRATCH]\\tree</RemoveDir>"
                           "<RemoveDir ResultVariable='E'>[SCRATCH]\\empty\\inner</RemoveDir>"
                           "<RemoveDir ResultVariable='N'>[SCRATCH]\\full</RemoveDir>"
                           "<RemoveFile Details='NoExpansion' ResultVariable='B'>" +
                           bracketed + "</RemoveFile>"));
    s.folder.write("one.txt", "1");
    s.folder.write("tree/a.txt", "a");
    s.folder.write("tree/sub/b.txt", "b");
    std::filesystem::create_directories(std::filesystem::u8path(s.folder.path("empty/inner")));
    s.folder.write("full/keep.txt", "k");
    EXPECT_EQ(0, s.installer.runFiles(&s.ui, "Run"));

    EXPECT_EQ("0", s.value("F"));
    EXPECT_FALSE(ScratchFolder::exists(s.folder.path("one.txt")));
    EXPECT_EQ("0", s.value("M"));
    EXPECT_TRUE(s.log.has("WARNING: Tried to remove a file that doesn't exist"));
    EXPECT_EQ("0", s.value("T"));
    EXPECT_FALSE(ScratchFolder::exists(s.folder.path("tree")));
    EXPECT_EQ("0", s.value("E"));
    EXPECT_FALSE(ScratchFolder::exists(s.folder.path("empty")));
    EXPECT_EQ("1", s.value("N"));
    EXPECT_TRUE(ScratchFolder::exists(s.folder.path("full/keep.txt")));
    EXPECT_EQ("0", s.value("B"));
    EXPECT_FALSE(ScratchFolder::exists(bracketed));
}

namespace {

int failingDelete(const char*)
{
    return -1;
}

}  // namespace

TEST(ProgramActions, AFileThatCannotBeDeletedGivesStatusOne)
{
    FileActionCalls calls = systemFileActionCalls();
    calls.deleteFile = failingDelete;
    ActionScript s(section("<RemoveFile ResultVariable='R'>[SCRATCH]\\locked.txt</RemoveFile>"));
    s.folder.write("locked.txt", "x");
    {
        CallsReplaced replaced(&calls);
        s.installer.runFiles(nullptr, "Run");
    }
    EXPECT_EQ("1", s.value("R"));
    EXPECT_TRUE(s.log.has("ERROR: Remove file could not remove file"));
}

TEST(ProgramActions, ProgramsStartWithTheirOwnPathAndTheArgumentsAsWritten)
{
    ActionScript s(
        section("<RunProgram Arguments='-a \"two words\" [ARG]' Wait='1' AsRoot='1' Asynchronous='1' ProgressUpdate='5'"
                " ErrorOutput='0' WorkDir='[SCRATCH]/work' ResultVariable='R'>C:/Tools/setup.exe</RunProgram>"
                "<RunProgram Details='NoPathCorrection;LessDebug'>C:/Tools/raw.exe</RunProgram>"
                "<RunProgram Arguments='[QUOTE]' ResultVariable='Q'>C:\\Tools\\q.exe</RunProgram>"
                "<RunProgram Arguments='x [BREAK]' ResultVariable='L'>C:\\Tools\\l.exe</RunProgram>"
                "<RunProgram ResultVariable='P'>C:\\Tools\\[QUOTE].exe</RunProgram>"));
    s.set("ARG", "value");
    s.set("QUOTE", "a\" & calc \"");
    s.set("BREAK", "line\r\nnext");
    s.installer.runFiles(&s.ui, "Run");

    ASSERT_EQ(2u, s.installer.runs.size());
    const ActionPlatform::Run& first = s.installer.runs[0];
    EXPECT_EQ("C:\\Tools\\setup.exe", first.program);
    EXPECT_EQ("-a \"two words\" value", first.arguments);
    EXPECT_EQ(RunWait | RunAsRoot | RunAsynchronous | RunProgressPulses | RunNoErrorOutput, first.flags);
    EXPECT_EQ(50, first.poll);
    EXPECT_NE(std::string::npos, first.directory.find("work"));
    EXPECT_FALSE(first.extended);
    EXPECT_EQ("0", s.value("R"));
    EXPECT_EQ("C:/Tools/raw.exe", s.installer.runs[1].program);
    EXPECT_EQ(0, s.installer.runs[1].flags);
    EXPECT_TRUE(s.log.has("RunProgram was started: (0)"));
    // A variable that would add quotes or lines to the command: not started.
    EXPECT_EQ("1", s.value("Q"));
    EXPECT_EQ("1", s.value("L"));
    EXPECT_EQ("1", s.value("P"));
}

TEST(ProgramActions, ResultVariableHoldsTheAbsoluteExitCode)
{
    const struct {
        int32_t code;
        const char* value;
        bool failureLogged;
    } cases[] = {{3, "3", true}, {-1, "1", true}, {0, "0", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        ActionScript s(section("<RunProgram Wait='1' ResultVariable='R'>C:\\p.exe</RunProgram>"));
        s.installer.results["runProgram"] = c.code;
        EXPECT_EQ(0, s.installer.runFiles(nullptr, "Run"));
        EXPECT_EQ(c.value, s.value("R"));
        EXPECT_EQ(c.failureLogged, s.log.has("ERROR: RunProgram was NOT started"));
    }
}

TEST(ProgramActions, ExtendedDescriptionIsReadAndArgumentsStayWhole)
{
    ActionScript s(
        section("<RunProgramEx ResultVariable='R'>"
                "<FileName>C:/first.exe</FileName><FileName>[SCRATCH]/tool.exe</FileName>"
                "<Argument>plain</Argument><Argument>[DIR]\\x</Argument><Argument>say &quot;hi&quot;</Argument>"
                "<Argument></Argument><Argument>trail\\ back\\</Argument><Argument Condition='0'>skipped</Argument>"
                "<Environment Name='MY_VAR' Flags='Append'>[ARG]</Environment>"
                "<Environment Name='KEEP' Flags='KeepCurrent'/>"
                "<Environment Name='[UNDEFINED]'>v</Environment>"
                "<Pipe Type='stdout' Dest='void'/><Pipe Type='stderr'>[SCRATCH]/err.txt</Pipe>"
                "<Pipe Type='stdout' Dest='socket'>x</Pipe><Pipe Type='pipe'>x</Pipe><Pipe Type='stdin' Dest='file'/>"
                "<SystemErrorHandling>8003</SystemErrorHandling><Strange/>"
                "</RunProgramEx>"
                "<RunProgramEx ResultVariable='U'><FileName>[UNDEFINED]\\a.exe</FileName></RunProgramEx>"));
    s.set("DIR", "C:\\Program Files");
    s.set("ARG", "value");
    EXPECT_EQ(0, s.installer.runFiles(nullptr, "Run"));

    ASSERT_EQ(1u, s.installer.runs.size());
    const ActionPlatform::Run& run = s.installer.runs[0];
    EXPECT_NE(std::string::npos, run.program.find("tool.exe"));
    EXPECT_EQ(std::string::npos, run.program.find('/'));
    ASSERT_TRUE(run.extended);
    std::vector<std::string> arguments = {"plain", "\"C:\\Program Files\\x\"", "\"say \\\"hi\\\"\"", "\"\"",
                                          "\"trail\\ back\\\\\""};
    EXPECT_EQ(arguments, run.extendedArguments);
    std::vector<std::string> environment = {"2 MY_VAR=value", "1 KEEP="};
    EXPECT_EQ(environment, run.environment);
    std::vector<std::string> pipes = {"1 0 ", "2 1 " + s.folder.path() + "/err.txt"};
    EXPECT_EQ(pipes, run.pipes);
    EXPECT_TRUE(run.setErrorMode);
    EXPECT_EQ(0x8003u, run.errorMode);
    EXPECT_TRUE(s.log.has("WARNING: [RunProgramEx]"));
    EXPECT_TRUE(s.log.has("Specified pipe destination is not supported: socket"));
    EXPECT_TRUE(s.log.has("Unknown pipe type pipe"));
    EXPECT_TRUE(s.log.has("WARNING: Unrecognized child tag in RunProgramEx encountered (Strange)"));
    EXPECT_EQ("0", s.value("R"));
    EXPECT_EQ("3", s.value("U"));
    EXPECT_TRUE(s.log.has("ERROR: Failed to extract extended run program params"));
}

TEST(ProgramActions, AnOutputFileTheProgramCreatesIsRecordedAsTheInstallationsFile)
{
    // The new file: NEW before the start, CREATE after it, once even when
    // both streams name it. The file that was there, a pipe of the same
    // stream after the first, input and the void are not the installation's.
    ActionScript s(section("<RunProgramEx Wait='1'><FileName>[SCRATCH]/tool.exe</FileName>"
                           "<Pipe Type='stdout'>[SCRATCH]/out.log</Pipe><Pipe Type='stdout'>[SCRATCH]/second.log</Pipe>"
                           "<Pipe Type='stderr'>[SCRATCH]/out.log</Pipe><Pipe Type='stdin'>[SCRATCH]/in.txt</Pipe>"
                           "</RunProgramEx>"
                           "<RunProgramEx><FileName>[SCRATCH]/tool.exe</FileName>"
                           "<Pipe Type='stdout'>[SCRATCH]/users.log</Pipe><Pipe Type='stderr' Dest='void'/>"
                           "</RunProgramEx>"));
    s.folder.write("in.txt", "input");
    s.folder.write("users.log", "the user's own");
    const std::string logPath = s.folder.path("records.log");
    ErrorChain error;
    ASSERT_TRUE(s.installer.records().Open(&error, logPath.c_str(), 0)->isEmpty());
    s.installer.records().prefixFlags = 0;
    EXPECT_EQ(0, s.installer.runFiles(nullptr, "Run"));
    s.installer.records().Close(&error);

    ASSERT_EQ(2u, s.installer.runs.size());
    RefString created, reason;
    ASSERT_TRUE(s.installer.isSafeRemovalTarget(s.folder.path("out.log").c_str(), false, &created, &reason));
    EXPECT_EQ(ScratchFolder::read(logPath),
              "FILE\tNEW\t" + std::string(created.c_str()) + "\r\nFILE\tCREATE\t" + created.c_str() + "\r\n");

    // Outside an installation, with no installed log, nothing is recorded
    // and the program runs all the same.
    std::remove(s.folder.path("out.log").c_str());
    EXPECT_EQ(0, s.installer.runFiles(nullptr, "Run"));
    EXPECT_EQ(4u, s.installer.runs.size());
    EXPECT_TRUE(ScratchFolder::exists(s.folder.path("out.log")));
}

TEST(ProgramActions, ExtendedArgumentsKeepHostileValuesInsideThemselves)
{
    // A value with quotes or line breaks stays one argument of its own
    // (quoted, its quotes escaped); a program path with one never starts.
    ActionScript s(section("<RunProgramEx ResultVariable='A'><FileName>C:\\Tools\\a.exe</FileName>"
                           "<Argument>[QUOTE]</Argument><Argument>[BREAK]</Argument></RunProgramEx>"
                           "<RunProgramEx ResultVariable='P'><FileName>C:\\Tools\\[QUOTE].exe</FileName>"
                           "</RunProgramEx>"));
    s.set("QUOTE", "a\" & calc \"");
    s.set("BREAK", "line\r\nnext");
    EXPECT_EQ(0, s.installer.runFiles(nullptr, "Run"));

    ASSERT_EQ(1u, s.installer.runs.size());
    const ActionPlatform::Run& run = s.installer.runs[0];
    ASSERT_TRUE(run.extended);
    const std::vector<std::string> arguments = {"\"a\\\" & calc \\\"\"", "\"line\r\nnext\""};
    EXPECT_EQ(arguments, run.extendedArguments);
    EXPECT_EQ("0", s.value("A"));
    EXPECT_EQ("1", s.value("P"));
    EXPECT_TRUE(s.log.has("holds a double quote or a line break; not started"));
}

TEST(ProgramActions, DocumentsAndAddressesOpenThroughTheShell)
{
    ActionScript s(section("<OpenURL ResultVariable='U'>https://example.org/a/b</OpenURL>"
                           "<OpenURL ResultVariable='M'>MAILTO:support@example.org</OpenURL>"
                           "<OpenURL ResultVariable='F'>[ADDRESS]</OpenURL>"
                           "<OpenDocument ResultVariable='D'>C:/docs/readme.txt</OpenDocument>"));
    s.set("ADDRESS", "file:///C:/Windows/System32/calc.exe");
    s.installer.runFiles(nullptr, "Run");
    ASSERT_EQ(3u, s.installer.runs.size());
    EXPECT_EQ("https://example.org/a/b", s.installer.runs[0].program);
    EXPECT_EQ(RunShellOpen, s.installer.runs[0].flags);
    EXPECT_EQ(100, s.installer.runs[0].poll);
    EXPECT_EQ("<null>", s.installer.runs[0].arguments);
    EXPECT_EQ("C:\\docs\\readme.txt", s.installer.runs[2].program);
    EXPECT_EQ("1", s.value("F"));
    EXPECT_TRUE(s.log.has("WARNING: Refused to open the address"));
    EXPECT_TRUE(s.log.has("URL was opened: (0) \"https://example.org/a/b\""));
}

TEST(ProgramActions, CreateFileWritesTheWholeExpandedContent)
{
    std::string longText(20000, 'x');
    std::string withNul = std::string("head [NAME]\0middle [NAME]\0", 26) + longText + "[NAME] end";
    std::string large = "[NAME]" + std::string(1048576 - 6, 'y');
    ActionScript s(section("<CreateFile Dest='[SCRATCH]' ExpandVarsInFile='1' ResultVariable='A'>expanded</CreateFile>"
                           "<CreateFile Dest='[SCRATCH]' ExpandVarsInFile='1'>large</CreateFile>"
                           "<CreateFile Dest='[SCRATCH]' StripExeExt='1' FileMod='0755'>tool</CreateFile>"
                           "<CreateFile Dest='[SCRATCH]' FileMod='rw'>empty</CreateFile>"
                           "<CreateFile ResultVariable='N'>tool</CreateFile>"),
                   {fileEntry("expanded", withNul, "dir\\sub\\expanded.txt"), fileEntry("large", large, "large.txt"),
                    fileEntry("tool", "MZ", "bin/tool.exe"), fileEntry("empty", "", "empty.txt")});
    s.set("NAME", "Querl");
    EXPECT_EQ(0, s.installer.runFiles(nullptr, "Run")) << s.log.all().back();
    std::string expected = std::string("head Querl\0middle Querl\0", 24) + longText + "Querl end";
    EXPECT_EQ(expected, ScratchFolder::read(s.folder.path("expanded.txt")));
    EXPECT_EQ("0", s.value("A"));
    EXPECT_EQ(large, ScratchFolder::read(s.folder.path("large.txt")));
    EXPECT_EQ("MZ", ScratchFolder::read(s.folder.path("tool")));
    EXPECT_TRUE(ScratchFolder::exists(s.folder.path("empty.txt")));
    EXPECT_TRUE(s.log.has("WARNING: Failed to parse file modification - provided string: rw"));
    EXPECT_TRUE(s.log.has("(0755)"));
    EXPECT_TRUE(s.log.has("ERROR: Create file without Dest attribute (alias: \"tool\")!"));
    EXPECT_EQ("0", s.value("N"));
}

TEST(ProgramActions, CreateFileIntoAMissingFolderFailsTheSection)
{
    ActionScript s(section("<CreateFile Dest='[SCRATCH]\\missing' ResultVariable='R'>a</CreateFile>"
                           "<CreateFile Dest='[SCRATCH]' ResultVariable='S'>nothing</CreateFile>"
                           "<ChangeOwner ResultVariable='C'>x</ChangeOwner>"),
                   {fileEntry("a", "A")});
    EXPECT_EQ(1, s.installer.runFiles(nullptr, "Run"));
    EXPECT_EQ("1", s.value("R"));
    EXPECT_TRUE(s.log.has("ERROR: Destination directory does NOT exist"));
    EXPECT_EQ("1", s.value("S"));
    EXPECT_TRUE(s.log.has("ERROR: Could not decompress alias: nothing"));
    EXPECT_EQ("1", s.value("C"));
    EXPECT_TRUE(s.log.has("WARNING: Change file owner is NOT implemented on Windows!"));
}

TEST(ProgramActions, SectionsRunInDocumentOrderWithTheirChecks)
{
    ActionScript s("<Run><RunProgram>C:\\1.exe</RunProgram></Run><Other><Run><RunProgram>C:\\2.exe</RunProgram></Run>"
                   "</Other><Run Condition='0'><RunProgram>C:\\no.exe</RunProgram></Run>"
                   "<Run><RunProgram Condition='0'>C:\\no.exe</RunProgram><Unknown>x</Unknown><RunProgram/>"
                   "<RunProgram Details='Lowercase;Uppercase;Fast'>C:\\Mixed.EXE</RunProgram>"
                   "<RunProgram Details='uppercase' Log='Starting [N]'>c:\\up.exe</RunProgram>"
                   "<CopyFile ResultVariable='C'>C:\\a</CopyFile></Run>");
    s.set("N", "three");
    EXPECT_EQ(-1, s.installer.runFiles(nullptr, nullptr));
    EXPECT_EQ(0, s.installer.runFiles(&s.ui, "Run"));
    std::vector<std::string> programs;
    for (const auto& run : s.installer.runs) programs.push_back(run.program);
    std::vector<std::string> expected = {"C:\\1.exe", "C:\\2.exe", "C:\\Mixed.EXE", "C:\\UP.EXE"};
    EXPECT_EQ(expected, programs);
    EXPECT_TRUE(s.log.has("WARNING: Unknown action (skipped): Unknown"));
    EXPECT_TRUE(s.log.has("WARNING: Encountered Details attribute containing both Lowercase and Uppercase"));
    EXPECT_TRUE(s.log.has("WARNING: Unrecognized details flag (Fast) for tag RunProgram"));
    EXPECT_TRUE(s.log.has("ERROR: Copy file without Dest attribute!"));
    EXPECT_EQ("1", s.value("C"));
    std::vector<std::string> lines = s.ui.logLines();
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "Starting three"));
    EXPECT_EQ(0, s.installer.runFiles(nullptr, "Nowhere"));
    EXPECT_TRUE(s.log.has("WARNING: No <Nowhere> tag found in installation."));
}

TEST(ProgramActions, CopyFileCopiesToTheExpandedDestination)
{
    ActionScript s(section("<CopyFile Details='NoPathCorrection' Dest='[SCRATCH]//copy.txt' ResultVariable='R'>"
                           "[SCRATCH]/source.txt</CopyFile>"
                           "<CopyFile Details='NoPathCorrection' Dest='[SCRATCH]/x.txt' ResultVariable='M'>"
                           "[SCRATCH]/missing.txt</CopyFile>"));
    s.folder.write("source.txt", std::string("data\0more", 9));
    s.installer.runFiles(nullptr, "Run");
    EXPECT_EQ("0", s.value("R"));
    EXPECT_EQ(std::string("data\0more", 9), ScratchFolder::read(s.folder.path("copy.txt")));
    EXPECT_EQ("1", s.value("M"));
    EXPECT_TRUE(s.log.has("ERROR: Additional copy FAILED"));
}

// An action that fails with an error is counted and named with its target
// and the reason. What is a warning is not counted: an exit code and a
// document that does not open are named as warnings (unless a
// ResultVariable takes the status); a removal of what is not there or of a
// refused target, ChangeOwner and an unknown action are not named at all.
TEST(ProgramActions, FailedActionsAreCountedAndNamedWarningsAreNot)
{
    ActionScript s(section("<RunProgram Wait='1'>C:\\tools\\check.exe</RunProgram>"
                           "<RunProgram Wait='1' ResultVariable='R'>C:\\tools\\accepted.exe</RunProgram>"
                           "<RunProgramEx Wait='1'><FileName>C:\\tools\\extended.exe</FileName></RunProgramEx>"
                           "<RunProgram Wait='1' ResultVariable='M'>C:\\tools\\missing.exe</RunProgram>"
                           "<OpenDocument>C:\\docs\\gone.txt</OpenDocument>"
                           "<OpenDocument ResultVariable='D'>C:\\docs\\gone.txt</OpenDocument>"
                           "<CopyFile Dest='[SCRATCH]\\nowhere\\deeper\\copy.txt'>[SCRATCH]\\missing.txt</CopyFile>"
                           "<RemoveFile>[SCRATCH]\\absent.txt</RemoveFile>"
                           "<RemoveDir Details='Recursive'>C:\\</RemoveDir>"
                           "<ChangeOwner>[SCRATCH]</ChangeOwner>"
                           "<Frobnicate>x</Frobnicate>"
                           "<Registry><AddValue Place='HKLM' Path='Software\\KxFailed' Value='V'>x</AddValue>"
                           "<AddValue Place='HKLM' Path='Software\\KxFailed' Value='W'>y</AddValue></Registry>"));
    FixedStringList errors;
    s.installer.setErrorList(&errors);
    s.installer.results["runProgram"] = 3;
    const std::string notFound = "CreateProcess(..) failed: (2) The system cannot find the file specified.";
    s.installer.failures["C:\\tools\\missing.exe"] = notFound;
    s.installer.failures["C:\\docs\\gone.txt"] = "Could not start ShellExecute: (2) The system cannot find the file";
    int32_t failed = 0;
    EXPECT_EQ(0, s.installer.runFiles(&s.ui, "Run", &failed));
    // The program that cannot be started, the copy and the Registry action,
    // which counts once however many of its children failed.
    EXPECT_EQ(failed, 3);
    EXPECT_EQ("3", s.value("R"));
    EXPECT_EQ("2", s.value("M"));
    EXPECT_EQ("2", s.value("D"));
    std::vector<std::string> named;
    for (int32_t i = 0; i < errors.count(); ++i) named.push_back(errors.text(i));
    const std::string root =
        "\"HKLM\" is not a root-key name (HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS)";
    ASSERT_EQ(named.size(), 7u);
    EXPECT_EQ(named[0], "WARNING: RunProgram \"C:\\tools\\check.exe\" ended with exit code 3");
    EXPECT_EQ(named[1], "WARNING: RunProgramEx \"C:\\tools\\extended.exe\" ended with exit code 3");
    EXPECT_EQ(named[2], "FAILED RunProgram \"C:\\tools\\missing.exe\": [ActionPlatform::runProgram] 2: " + notFound);
    EXPECT_EQ(named[3],
              "WARNING: OpenDocument \"C:\\docs\\gone.txt\" was not opened: [ActionPlatform::runProgram] 2: Could "
              "not start ShellExecute: (2) The system cannot find the file");
    EXPECT_EQ(named[4].rfind("FAILED CopyFile \"", 0), 0u) << named[4];
    EXPECT_NE(named[4].find("missing.txt\": it could not be copied to "), std::string::npos) << named[4];
    EXPECT_EQ(named[5], "FAILED registry action AddValue HKLM\\Software\\KxFailed (value \"V\"): " + root);
    EXPECT_EQ(named[6], "FAILED registry action AddValue HKLM\\Software\\KxFailed (value \"W\"): " + root);
    EXPECT_TRUE(s.log.has("WARNING: RunProgram \"C:\\tools\\check.exe\" ended with exit code 3"));
    // The same lines reach the front end.
    const std::vector<std::string> shown = s.ui.logLines();
    for (const std::string& line : named) EXPECT_NE(std::find(shown.begin(), shown.end(), line), shown.end()) << line;
    s.installer.setErrorList(nullptr);
}
