// A run that fails says why where whoever started it looks: the packed
// sample (or a variant of its script) run unattended by the installer
// program. A failure prints the error list before its last line even when
// quiet; a RunningApps page that a running program blocks names it and
// never claims success; a payload that claims no data entries ends with a
// message and the code of a failed start; a misspelt option and a
// -VARIABLE_ option of a name the script does not know are named with the
// closest known name, and their values are never logged.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "payload/Md5.h"
#include "payload/PayloadFormat.h"
#include "tests/frontend/SampleProduct_win.h"
#include "tests/support/PackedPayload.h"

namespace {

const DWORD FailedCode = DWORD(-1);
const char* const FailedLine = "The automatic installer has encountered an ERROR!";

// The sample's script with a text put before the first occurrence of
// another.
std::string sampleScriptWith(const std::string& before, const std::string& inserted)
{
    std::string script = ScratchFolder::read(sample::sampleFile("install.xml"));
    const size_t at = script.find(before);
    EXPECT_NE(at, std::string::npos) << before;
    if (at != std::string::npos) script.insert(at, inserted);
    return script;
}

// The last line of a transcript that is not empty.
std::string lastLine(const std::string& output)
{
    size_t end = output.find_last_not_of('\n');
    if (end == std::string::npos) return std::string();
    const size_t start = output.rfind('\n', end);
    return output.substr(start == std::string::npos ? 0 : start + 1,
                         end - (start == std::string::npos ? 0 : start + 1) + 1);
}

// What a debug log file gained since its earlier text.
std::string appended(const std::string& path, const std::string& earlier)
{
    const std::string now = ScratchFolder::read(path);
    return now.size() > earlier.size() && now.compare(0, earlier.size(), earlier) == 0 ? now.substr(earlier.size())
                                                                                       : now;
}

class Causes : public sample::SampleTest {
protected:
    Causes() : SampleTest("e2e-causes") {}

    std::vector<std::string> options(const std::vector<std::string>& more) const
    {
        std::vector<std::string> all = {"-auto", "-VARIABLE_PRODUCTDIR=" + productDir, "-VARIABLE_MENUDIR=" + menuDir};
        all.insert(all.end(), more.begin(), more.end());
        return all;
    }
};

TEST_F(Causes, AQuietUnattendedFailurePrintsTheErrorListBeforeItsLastLine)
{
    const std::string packed = sample::pack(scratch, "pack");
    ASSERT_FALSE(packed.empty());
    // The product folder lies under a file.
    scratch.write("machine\\blocker.txt", "a file, not a folder");
    productDir = scratch.path("machine\\blocker.txt\\Lantern Notes");
    for (const char* quiet : {"-quiet=1", "-quiet=0"}) {
        sample::Run run = sample::install(packed, options({quiet}), "", scratch);
        ASSERT_FALSE(run.timedOut) << run.output;
        EXPECT_EQ(run.code, FailedCode) << quiet << "\n" << run.output;
        EXPECT_EQ(lastLine(run.output), FailedLine) << quiet << "\n" << run.output;
        const size_t summary = run.output.rfind("Installation errors summary:");
        ASSERT_NE(summary, std::string::npos) << quiet << "\n" << run.output;
        // The summary names the folder that cannot be made.
        EXPECT_NE(run.output.find("blocker.txt", summary), std::string::npos) << quiet << "\n" << run.output;
        // The sample's revert may say that it undid everything; the
        // installation never claims success.
        EXPECT_EQ(run.output.find("installation was successful"), std::string::npos) << quiet << "\n" << run.output;
    }
}

TEST_F(Causes, ABlockedRunningAppsPageNamesTheProgramAndFails)
{
    const std::string script =
        sampleScriptWith("    <Licence ", "    <RunningApps><TestApp>blocking-viewer.exe</TestApp></RunningApps>\n");
    const std::string packed = sample::pack(scratch, "pack", scratch.write("pack-script\\install.xml", script));
    ASSERT_FALSE(packed.empty());
    const std::string program = scratch.path("running\\blocking-viewer.exe");
    scratch.write("running\\placeholder.txt", "");
    ASSERT_TRUE(CopyFileW(testrun::widen(testrun::programPath(PROCESS_CHILD_EXE)).c_str(),
                          testrun::widen(program).c_str(), FALSE));
    std::wstring line = L"\"" + testrun::widen(program) + L"\" sleep 120000";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));

    sample::Run run = sample::install(packed, options({}), "", scratch);

    TerminateProcess(process.hProcess, 0);
    WaitForSingleObject(process.hProcess, 10000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    ASSERT_FALSE(run.timedOut) << run.output;
    EXPECT_EQ(run.code, FailedCode) << run.output;
    EXPECT_NE(run.output.find("Running: blocking-viewer.exe"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("was successful"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("UI startup failed"), std::string::npos) << run.output;
    EXPECT_EQ(lastLine(run.output), FailedLine) << run.output;
    // Nothing was installed.
    EXPECT_FALSE(ScratchFolder::exists(productDir));
    EXPECT_EQ(sample::uninstallString(), "<absent>");
}

TEST_F(Causes, APayloadThatClaimsNoDataEntriesEndsWithAMessageAndTheCodeOfAFailedStart)
{
    const std::string packed = sample::pack(scratch, "pack");
    ASSERT_FALSE(packed.empty());
    std::string bytes = ScratchFolder::read(packed);
    const int64_t offset = testpack::payloadOffset(bytes);
    ASSERT_GT(offset, 0);
    const uint32_t none = 0;
    std::memcpy(&bytes[size_t(offset) + offsetof(PayloadHeader, dataEntryCount)], &none, sizeof none);
    // The download's digest made to match: the header is what it claims.
    const size_t marker = bytes.rfind(ChecksumMarkerFull);
    ASSERT_NE(marker, std::string::npos);
    uint8_t digest[Md5DigestSize];
    computeMd5(bytes.data(), uint32_t(marker), digest);
    std::memcpy(&bytes[marker + ChecksumMarkerFullLength], digest, sizeof digest);
    const std::string damaged = scratch.write("pack\\empty-setup.exe", bytes);

    sample::Run run = sample::install(damaged, options({}), "", scratch);

    ASSERT_FALSE(run.timedOut) << run.output;
    EXPECT_EQ(run.code, DWORD(-4)) << run.output;
    EXPECT_NE(run.output.find("The installer's payload cannot be read."), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("was successful"), std::string::npos) << run.output;
}

TEST_F(Causes, MisspeltOptionsAreNamedWithTheClosestKnownNameAndTheirValuesNeverLogged)
{
    const std::string packed = sample::pack(scratch, "pack");
    ASSERT_FALSE(packed.empty());
    // At level 2 the log's name carries the minute: every debug log of the
    // temporary folder, as it was before.
    const std::string temp = snapshot::narrow(snapshot::tempFolder());
    std::map<std::string, std::string> earlier;
    for (const std::string& name : sample::tempEntries(L"installer_debug*.log"))
        earlier[name] = ScratchFolder::read(temp + name);
    const std::string secret = "Zq7wQx91Secret";

    sample::Run run = sample::install(
        packed, options({"-configFlie=answers-" + secret + ".xml", "-variable_access_code=" + secret, "-debug=2"}), "",
        scratch);

    ASSERT_FALSE(run.timedOut) << run.output;
    EXPECT_EQ(run.code, 0u) << run.output;
    EXPECT_NE(run.output.find("WARNING: Unknown option -configFlie; did you mean -configFile?"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("WARNING: -VARIABLE_access_code names no variable of the script; did you mean "
                              "-VARIABLE_ACCESS_CODE?"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find(secret), std::string::npos) << run.output;
    std::string log;
    for (const std::string& name : sample::tempEntries(L"installer_debug*.log"))
        log += appended(temp + name, earlier[name]);
    EXPECT_NE(log.find("did you mean -configFile?"), std::string::npos) << log;
    EXPECT_EQ(log.find(secret), std::string::npos) << log;

    sample::Uninstall removal = sample::runUninstallString("-gui=0 -auto");
    EXPECT_TRUE(removal.endSignalled);
    EXPECT_EQ(removal.parentCode, 0u);
}

}  // namespace
