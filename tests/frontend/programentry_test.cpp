// The program entry's portable parts: the start-up errors and their
// display, the front-end choice's messages, the administrator test of the
// worker, the console control handler's hold on the dialog manager, and the
// uninstall child's command line and log copy.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "frontend/DialogManager.h"
#include "frontend/ProgramEntry.h"
#include "frontend/console/ConsoleUI.h"

namespace {

// A console front end that records its messages and can hold a cancel
// question open until the test lets it go.
class EntryUI : public ConsoleUI {
public:
    EntryUI() : ConsoleUI(0, 0, 0) {}

    struct Message {
        std::string text;
        int32_t kind;
    };
    // Filled without the lock: the worker test calls installerWorker on its own thread and reads
    // the list after the call has returned.
    std::vector<Message> messages;

    void showMessage(const char* text, const char*, int32_t kind, int32_t) override
    {
        // A null text is stored as an empty string, because building a std::string from a null
        // pointer is undefined.
        messages.push_back({text ? text : "", kind});
    }
    // Counts the question and wakes waitUntilAsked() before it blocks, so the test knows that the
    // caller is now stuck in here. The wait gives up the lock while it sleeps; otherwise release()
    // and questionCount() could never take it. The answer is always yes.
    bool confirmCancel() override
    {
        std::unique_lock<std::mutex> hold(lock);
        ++questions;
        asked.notify_all();
        released.wait(hold, [this] { return !holding; });
        return true;
    }
    // Tests the count and not just the notification, so it also returns when the question came
    // before the wait began.
    void waitUntilAsked()
    {
        std::unique_lock<std::mutex> hold(lock);
        asked.wait(hold, [this] { return questions > 0; });
    }
    // The hold is not set again afterwards: a later question would be counted and answered at once
    // instead of blocking the test.
    void release()
    {
        std::lock_guard<std::mutex> hold(lock);
        holding = false;
        released.notify_all();
    }
    int32_t questionCount()
    {
        std::lock_guard<std::mutex> hold(lock);
        return questions;
    }

private:
    // Guards holding and questions, which the handler's thread and the test's thread share.
    std::mutex lock;
    std::condition_variable asked;
    std::condition_variable released;
    bool holding = true;
    int32_t questions = 0;
};

// Replaces the start-up calls for one test.
class StartupCallsScope {
public:
    // Copies the current calls before the test replaces any, and the destructor puts them back,
    // also when a failed ASSERT leaves the test early. The box list outlives the scope, so it is
    // emptied here to keep an earlier case's texts out of this one.
    StartupCallsScope() : saved(startupCalls()) { boxes().clear(); }
    ~StartupCallsScope() { startupCalls() = saved; }
    // Static because recordBox is called without an object and still has to reach the list.
    static std::vector<std::string>& boxes()
    {
        static std::vector<std::string> shown;
        return shown;
    }
    static void recordBox(const char* text, bool) { boxes().push_back(text); }
    static bool notAdministrator() { return false; }

private:
    StartupCalls saved;
};

// Pushes in the order given, so the last pair becomes the newest link. The message is made from
// the code: {"Op", -2} carries the text "message -2".
ErrorChain chainOf(std::initializer_list<std::pair<const char*, int32_t>> linksOldestFirst)
{
    ErrorChain chain;
    for (const auto& link : linksOldestFirst)
        ErrorChain::push(&chain, link.first, link.second, "message %d", link.second);
    return chain;
}

struct CommonMainRun {
    int32_t result;
    std::string standardError;
    std::string standardOutput;
};

// Runs commonMain in this process with both output streams captured. The start-up calls are used
// as they stand, so a test that may bring up the error box must set up a StartupCallsScope first.
CommonMainRun runCommonMain(const std::vector<std::string>& arguments)
{
    std::vector<RefString> texts;
    for (const std::string& a : arguments) texts.emplace_back(a.c_str());
    CommandLineParamList parameters;
    // Parsing is expected to succeed even for a bad value such as -quiet=x; it is commonMain that
    // reports the value and turns it into an exit code.
    EXPECT_EQ(parameters.parse(texts.data(), int32_t(texts.size())), 0);
    // The capture starts after the parsing, so the two texts hold just what commonMain wrote.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    CommonMainRun run;
    run.result = commonMain(parameters);
    run.standardOutput = testing::internal::GetCapturedStdout();
    run.standardError = testing::internal::GetCapturedStderr();
    return run;
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

}  // namespace

TEST(ProgramEntry, StartupErrorsListEveryLinkNewestFirst)
{
    struct Case {
        ErrorChain chain;
        bool verbose;
        const char* expected;
    };
    // The lines are joined by \r\n with none after the last. The verbose form puts the origin and
    // the code before each message, and a null origin is shown as <unknown>.
    const Case cases[] = {
        {ErrorChain(), false, ""},
        {chainOf({{"Op", -2}}), false, "message -2"},
        {chainOf({{"Old", -1}, {nullptr, 3}}), false, "message 3\r\nmessage -1"},
        {chainOf({{"Old", -1}, {nullptr, 3}}), true, "[<unknown>] (3): message 3\r\n[Old] (-1): message -1"},
    };
    for (const Case& c : cases) EXPECT_STREQ(formatStartupErrors(&c.chain, c.verbose).textOrEmpty(), c.expected);
}

TEST(ProgramEntry, StartupErrorGoesToStandardErrorOrToTheBox)
{
    StartupCallsScope scope;
    startupCalls().showErrorBox = StartupCallsScope::recordBox;
    testing::internal::CaptureStderr();
    // Without the box flag the text goes to standard error with a line feed added; with the flag
    // the box gets it unchanged and standard error stays empty.
    showStartupError("plain text", 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "plain text\n");
    EXPECT_TRUE(StartupCallsScope::boxes().empty());

    testing::internal::CaptureStderr();
    showStartupError("boxed text", StartupErrorBox);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(StartupCallsScope::boxes(), std::vector<std::string>{"boxed text"});
}

TEST(ProgramEntry, TestRunEndsAtOnceAndSilently)
{
    // The option's name is matched in any case and its value is ignored: even -TESTRUN=0 asks for
    // the test run.
    for (const char* option : {"-testRun", "-TESTRUN=0", "-testrun=anything"}) {
        CommonMainRun run = runCommonMain({option, "-debug=3"});
        EXPECT_EQ(run.result, 0) << option;
        EXPECT_EQ(run.standardOutput + run.standardError, "") << option;
    }
}

TEST(ProgramEntry, OptionErrorsEndWithTheNewestCodeAndBlockOnlyAnInteractiveRun)
{
    struct Case {
        std::vector<std::string> arguments;
        int32_t code;
        bool box;
    };
    // The code is the position, counted from 1, of the last invalid parameter: in the final case
    // both -quiet=x (2) and -help=y (3) are wrong, and 3 is returned. The box is expected unless
    // -gui=0, -auto or -configFile marks the run as unattended, and -configFile outweighs a -gui=1
    // beside it.
    const Case cases[] = {
        {{"-quiet=x"}, 1, true},
        {{"-gui=0", "-quiet=x"}, 2, false},
        {{"-auto", "-quiet=x"}, 2, false},
        {{"-configFile=answers.xml", "-gui=1", "-help=?"}, 3, false},
        {{"-gui=1", "-quiet=x", "-help=y"}, 3, true},
    };
    for (const Case& c : cases) {
        // One scope for each case, so that the box count below starts from zero every time.
        StartupCallsScope scope;
        startupCalls().showErrorBox = StartupCallsScope::recordBox;
        CommonMainRun run = runCommonMain(c.arguments);
        const std::string where = c.arguments.back();
        EXPECT_EQ(run.result, c.code) << where;
        // When a box was expected but none came, the text is empty and the next check fails with a
        // message, instead of the test reading the first element of an empty list.
        const std::string shown =
            c.box ? (StartupCallsScope::boxes().empty() ? "" : StartupCallsScope::boxes()[0]) : run.standardError;
        EXPECT_TRUE(contains(shown, "Invalid value set to parameter")) << where << ": " << shown;
        EXPECT_EQ(StartupCallsScope::boxes().size(), c.box ? 1u : 0u) << where;
    }
}

TEST(ProgramEntry, AnInvalidDebugLevelNeverEndsWithSuccess)
{
    CommonMainRun run = runCommonMain({"-gui=0", "-debug=loud"});
    EXPECT_NE(run.result, 0);
    EXPECT_TRUE(contains(run.standardError, "Invalid value set to argument -debug parameter")) << run.standardError;
}

TEST(ProgramEntry, WorkerWithoutAdministratorRightsStopsWithTheRunsMessage)
{
    struct Case {
        int32_t child;
        const char* text;
    };
    // The same refusal has two texts: child 0 is the run the user started, child 1 the uninstall
    // child.
    for (const Case& c : {Case{0, AdministratorRequiredText}, Case{1, ChildAdministratorRequiredText}}) {
        StartupCallsScope scope;
        startupCalls().isAdministrator = StartupCallsScope::notAdministrator;
        EntryUI ui;
        CommandLineArguments arguments;
        arguments.child = c.child;
        CommandLineParamList parameters;
        // The null members are enough here because the worker is expected to stop at the
        // administrator test.
        WorkerContext context = {&parameters, &arguments, nullptr, nullptr, &ui, nullptr};
        EXPECT_EQ(installerWorker(&context), -1);
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(ui.messages[0].text, c.text);
        EXPECT_EQ(ui.messages[0].kind, InstallerUI::MessageError);
        // The failure has to be left in the front end as well as returned, so both places are
        // checked for -1.
        EXPECT_TRUE(ui.isExitCodeSet());
        EXPECT_EQ(ui.getExitCode(), -1);
    }
}

TEST(ProgramEntry, ConsoleControlEventsAreHandledWithOrWithoutADialogManager)
{
    struct Case {
        uint32_t event;
        int32_t handled;
    };
    // Only 0, 2, 5 and 6 count as handled. The values between them, the next one after them and
    // the largest 32-bit value must be declined.
    const Case cases[] = {{0, 1}, {1, 0}, {2, 1}, {3, 0}, {4, 0}, {5, 1}, {6, 1}, {7, 0}, {0xffffffffu, 0}};
    // Makes sure that no manager is published, so the results depend on the event alone.
    withdrawDialogManager();
    for (const Case& c : cases) EXPECT_EQ(handleConsoleControl(c.event), c.handled) << c.event;
}

TEST(ProgramEntry, WithdrawingTheDialogManagerWaitsForARunningHandler)
{
    EntryUI ui;
    // The manager and the front end point at each other. Both are locals of the test, so both
    // threads must be joined before it returns.
    DialogManager manager(nullptr, &ui, nullptr);
    ui.setDialogManager(&manager);
    publishDialogManager(&manager);

    std::thread handler([] { EXPECT_EQ(handleConsoleControl(0), 1); });
    // The handler has to be inside the manager before the teardown starts. If the withdrawal came
    // first, the question would never be asked and this wait would not end.
    ui.waitUntilAsked();
    std::atomic<bool> withdrawn{false};
    std::thread teardown([&withdrawn] {
        withdrawDialogManager();
        withdrawn = true;
    });
    // Gives the teardown time to reach its wait. A thread that starts late cannot make the next
    // check fail, since withdrawn stays false until withdrawDialogManager() has returned.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(withdrawn.load());  // the handler still uses the manager
    // Lets confirmCancel() answer yes. The handler can then finish, which in turn lets the
    // withdrawal finish; the yes is what the exit request below comes from.
    ui.release();
    handler.join();
    teardown.join();
    EXPECT_TRUE(withdrawn.load());
    EXPECT_EQ(manager.isExitRequested(), 1);

    // Withdrawn: handled, but the manager is not touched any more.
    EXPECT_EQ(handleConsoleControl(2), 1);
    // Still the one question from the first event: the second did not get through to the front
    // end.
    EXPECT_EQ(ui.questionCount(), 1);
}

TEST(ProgramEntry, ChildCommandLineCarriesTheRunsOptions)
{
    CommandLineArguments arguments;
    std::snprintf(arguments.applicationName, sizeof(arguments.applicationName), "%s", "Entry Product");
    arguments.gui = 0;
    arguments.quiet = 0;
    arguments.debugLevel = 2;
    // The paths and the product name are quoted, and the switches follow in a fixed order. Here
    // -gui=0, -quiet=0 and the debug level are all passed on.
    EXPECT_STREQ(
        buildChildCommandLine("C:\\T\\k\\korvexuninst_a.dll", "C:\\T\\k\\korvexuninst_b.log", arguments).textOrEmpty(),
        "\"C:\\T\\k\\korvexuninst_a.dll\" -uninstall=\"C:\\T\\k\\korvexuninst_b.log\" "
        "-uninstallApp=\"Entry Product\" -child -gui=0 -quiet=0 -debug=2");

    // The same arguments are reused, so the product name stays. Now gui 1 and debug level 0 leave
    // no option behind, while quiet is still written out and -auto is added.
    arguments.gui = 1;
    arguments.quiet = 1;
    arguments.autoMode = 1;
    arguments.debugLevel = 0;
    EXPECT_STREQ(buildChildCommandLine("x.dll", "y.log", arguments).textOrEmpty(),
                 "\"x.dll\" -uninstall=\"y.log\" -uninstallApp=\"Entry Product\" -child -quiet=1 -auto");
}

TEST(ProgramEntry, QuotedValuesFollowTheRuntimesBackslashRules)
{
    struct Case {
        const char* text;
        const char* quoted;
    };
    const Case cases[] = {
        {"", "\"\""},
        {"plain name", "\"plain name\""},
        {"C:\\Folder\\", "\"C:\\Folder\\\\\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\\\"b", "\"a\\\\\\\"b\""},
        {"a\\\\b", "\"a\\\\b\""},
        {"end\\\\", "\"end\\\\\\\\\""},
    };
    for (const Case& c : cases) {
        StringBuilder out;
        appendQuotedArgument(out, c.text);
        EXPECT_STREQ(out.c_str(), c.quoted) << c.text;
        out.release();
    }
}

TEST(ProgramEntry, OnlyTheChildsOwnLogCopyCountsAsDeletable)
{
    const char* temp = "C:\\Users\\u\\Temp\\";
    struct Case {
        const char* path;
        bool deletable;
    };
    // The path must be the temporary folder, then one folder and one .log file directly in it,
    // both named korvexuninst_ with at least one more character. Letter case and the kind of slash
    // do not matter, but a doubled separator, a further subfolder or another drive is refused.
    const Case cases[] = {
        {"C:\\Users\\u\\Temp\\korvexuninst_ab12\\korvexuninst_cd34.log", true},
        {"c:/users/U/temp/KORVEXUNINST_ab12/korvexuninst_cd34.LOG", true},
        {"C:\\Program Files\\Product\\install.log", false},
        {"C:\\Users\\u\\Temp\\korvexuninst_cd34.log", false},  // not in a private folder
        {"C:\\Users\\u\\Temp\\other\\korvexuninst_cd34.log", false},
        {"C:\\Users\\u\\Temp\\korvexuninst_ab\\install.log", false},
        {"C:\\Users\\u\\Temp\\korvexuninst_ab\\korvexuninst_cd.dll", false},
        {"C:\\Users\\u\\Temp\\korvexuninst_ab\\korvexuninst_.log", false},
        {"C:\\Users\\u\\Temp\\korvexuninst_ab\\sub\\korvexuninst_cd.log", false},
        {"C:\\Users\\u\\Temp\\korvexuninst_\\korvexuninst_cd.log", false},
        {"C:\\Users\\u\\Temp\\\\korvexuninst_ab\\korvexuninst_cd.log", false},
        {"D:\\Users\\u\\Temp\\korvexuninst_ab\\korvexuninst_cd.log", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isPrivateUninstallCopy(c.path, temp), c.deletable) << c.path;
    // Without a known temporary folder nothing is deletable, not even the path that passed above.
    EXPECT_FALSE(isPrivateUninstallCopy(cases[0].path, nullptr));
    EXPECT_FALSE(isPrivateUninstallCopy(cases[0].path, ""));
}

TEST(ProgramEntry, PrivateFolderHoldsCopiesTheChildMayDeleteAndGoesWhenRemoved)
{
    const RefString folder = createPrivateUninstallFolder();
    ASSERT_FALSE(folder.isEmpty());
    // Two folders made in a row must differ, so that two uninstallations do not share one.
    const RefString second = createPrivateUninstallFolder();
    EXPECT_STRNE(folder.textOrEmpty(), second.textOrEmpty());
    const RefString log = createPrivateCopyFile(folder.textOrEmpty(), ".log");
    const RefString executable = createPrivateCopyFile(folder.textOrEmpty(), ".dll");
    ASSERT_FALSE(log.isEmpty());
    ASSERT_FALSE(executable.isEmpty());
    // Both copies lie in the same private folder; the extension alone makes the log deletable and
    // the executable copy not.
    EXPECT_TRUE(isPrivateUninstallCopy(log.textOrEmpty(), temporaryFolder())) << log.textOrEmpty();
    EXPECT_FALSE(isPrivateUninstallCopy(executable.textOrEmpty(), temporaryFolder())) << executable.textOrEmpty();
    // The first folder still holds both copies and the second is empty, so the removal has to take
    // a folder's contents with it.
    for (const RefString* made : {&folder, &second}) {
        removePrivateUninstallFolder(made->textOrEmpty());
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(made->textOrEmpty()))) << made->textOrEmpty();
    }
}
