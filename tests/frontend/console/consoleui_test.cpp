// The console front end over a real installer and dialog manager: the
// printing of pages under the quiet rules, paging, status and progress
// lines, messages and their colours, questions, the cancel answer (also from
// another thread while a prompt waits), the fields of a page, the console
// dialogue with its Automated pages, and the worker's run. The output goes
// to a recorder that shows what the console would show; the answers come
// from a scripted provider that writes its prompts into the same record.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/DialogConditions.h"
#include "engine/Installer.h"
#include "foundation/ConsoleOutput.h"
#include "frontend/DialogManager.h"
#include "frontend/console/ConsoleUI.h"
#include "frontend/console/InputProvider.h"
#include "tests/payload/ArchiveBuilder.h"
#include "tests/support/CapturingLog.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/ScriptedPlatform.h"

namespace {

// What reaches the console: plain writes as they are, coloured writes as
// zevrin_cprint splits them (sequences kept only with colours on).
class RecordingOutput : public ConsoleUI::Output {
public:
    // The window sizes answered in turn (rows; 0 = no console); the last
    // one stays.
    std::deque<int32_t> rows;
    // Width handed out together with the row count. It has no effect while the row count is 0,
    // because windowSize then reports no console.
    int32_t columns = 80;

    void write(const char* text) override { add(text); }
    void writeColoured(const char* text, bool colours) override
    {
        struct Sink : ConsoleTextSink {
            std::string shown;
            void text(const char* c, int32_t n) override { shown.append(c, size_t(n)); }
            void sequence(const char* c, int32_t n) override { shown.append(c, size_t(n)); }
            void runaway() override { shown += "<runaway>"; }
        } sink;
        scanConsoleText(text, colours, &sink);
        add(sink.shown.c_str());
    }
    void flush() override { add("<flush>"); }
    bool windowSize(int32_t* c, int32_t* r) override
    {
        // The size is read and the script advanced under one lock, so two callers can not take the
        // same entry and pop twice.
        std::lock_guard<std::mutex> guard(lock);
        int32_t value = rows.empty() ? 0 : rows.front();
        // Popping stops at one entry. With {5, 0} the first call answers 5 rows and each later one
        // finds 0, which means the console is gone; with {5} the answer stays 5.
        if (rows.size() > 1) rows.pop_front();
        if (value <= 0) return false;
        *c = columns;
        *r = value;
        return true;
    }
    void add(const char* text)
    {
        // The front end, the provider's prompt marks and a cancel handler on another thread all
        // append here, so the lock keeps the pieces whole and in order of arrival.
        std::lock_guard<std::mutex> guard(lock);
        recorded += text;
    }
    // The record without the flush marks.
    std::string text() const
    {
        // raw() takes the lock and gives back a copy, so the loop below works without it. Holding
        // the lock here as well would deadlock, since std::mutex is not recursive.
        std::string all = raw(), out;
        for (size_t i = 0; i < all.size();) {
            // The 7 is the length of "<flush>"; both sevens must change if flush() writes another
            // mark.
            if (all.compare(i, 7, "<flush>") == 0) {
                i += 7;
            } else {
                out += all[i++];
            }
        }
        return out;
    }
    std::string raw() const
    {
        std::lock_guard<std::mutex> guard(lock);
        return recorded;
    }
    void clear()
    {
        std::lock_guard<std::mutex> guard(lock);
        recorded.clear();
    }

private:
    // Mutable because the const readers raw() and text() have to lock too.
    mutable std::mutex lock;
    std::string recorded;
};

// Answers from a script; every prompt leaves a mark in the output.
class ScriptedProvider : public InputProvider {
public:
    // Keeps a plain pointer to the recorder, so the recorder has to be alive whenever a prompt is
    // shown.
    explicit ScriptedProvider(RecordingOutput* out) : out(out) {}

    // Each entry is the position of the chosen answer: 0 picks the first one offered, 1 the
    // second. For a check box offered as no and yes, 1 therefore means yes.
    std::deque<int32_t> yesNoAnswers;  // -1 when used up
    // One entry per question asked, in order, starting with its kind. Messages and waits leave
    // their marks in the recorder instead and are not listed here.
    std::vector<std::string> questions;
    // Atomic because the cancel tests raise it from a handler thread while the test's own thread
    // reads it.
    std::atomic<int32_t> interrupts{0};
    // The input ends once the yes/no answers are used up.
    bool endWhenUsedUp = false;
    // Set by askYesNo when the script runs out and reported by isInterrupted. A call to
    // interrupt() only counts and does not set it.
    bool ended = false;
    // The answers are the current values (an unattended run).
    bool unattended = false;
    // Called inside waitForEnter (the user's time at the prompt).
    std::function<void()> onWait;

    bool init() override { return true; }
    bool askText(const char* question, char* answer, int32_t size, const char* current, const char*, bool) override
    {
        questions.push_back(std::string("text:") + question);
        // The answer is the value the field already has, cut to the buffer's size, so a text
        // question leaves the variable as it was.
        boundedStrCopy(answer, current, size);
        return true;
    }
    int32_t askYesNo(const char* question, int32_t current, const char* first, const char* second, bool caseSensitive,
                     bool allowAbbreviation) override
    {
        // Puts the whole request in one string: question, current answer, both choices, then the
        // two flags as digits. "yesno:Accept|0|no|yes|00" is a check box that starts at no, with
        // case ignored and abbreviations refused.
        questions.push_back(std::string("yesno:") + question + "|" + std::to_string(current) + "|" + first + "|" +
                            second + "|" + std::to_string(caseSensitive) + std::to_string(allowAbbreviation));
        if (yesNoAnswers.empty()) {
            // Without endWhenUsedUp the -1 stands alone, as an interrupted question; with it,
            // isInterrupted() also answers true from here on, as at the end of the input.
            ended = endWhenUsedUp;
            return -1;
        }
        int32_t answer = yesNoAnswers.front();
        yesNoAnswers.pop_front();
        return answer;
    }
    int32_t askChoice(const char* question, int32_t current, const GrowableArray<const char*>&,
                      const GrowableArray<bool>&) override
    {
        questions.push_back(std::string("choice:") + question);
        return current;
    }
    void showMessageAndWait(const char* text) override { out->add((std::string("<ack:") + text + ">").c_str()); }
    void waitForEnter(const char* text) override
    {
        out->add((std::string("<wait:") + text + ">").c_str());
        // Runs after the mark is recorded and outside the recorder's lock, so the callback may
        // itself cause output, and that output follows the prompt.
        if (onWait) onWait();
    }
    bool reportResult(bool failed) override
    {
        out->add(failed ? "<result:failed>" : "<result:ok>");
        return true;
    }
    void interrupt() override { ++interrupts; }
    bool isInterrupted() const override { return ended; }
    bool answersUnattended() const override { return unattended; }

private:
    RecordingOutput* out;
};

// A blocking condition whose answers the test decides.
class TestCondition : public DlgCondition {
public:
    std::function<int32_t(int32_t)> answer;  // by the number of the test (1, 2, ...)
    int32_t tests = 0;
    // Counts before it asks, so the function sees 1 on the first test. The function has to be set
    // by then; Console::block does so before attaching the condition.
    int32_t test(Installer*, InstallerUI*) override { return answer(++tests); }
};

const char* const RtfText = "{\\rtf1 Licence terms\\par}";
const char* const MarkdownText = "# Notes\n\nRead *this*.\n";
// Holds a font table, which must not show up as text, two formatted groups whose words must stay,
// and two accents written as hex escapes: \'df is the sharp s and \'f6 the o with two dots.
const char* const GroupsRtf =
    "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\b Terms} of {\\i use}\\par Stra\\'dfe, K\\'f6ln}";

// One installer over a payload whose install.xml holds the given dialogs,
// the console front end, the dialog manager, the recorder and the provider.
struct Console {
    ScriptedPlatform installer;
    CapturingLog log;
    ScratchFolder payloadFolder{"console-payload"};
    ConsoleUI ui;
    // Built from the addresses of the members above it. Members are destroyed in reverse order, so
    // the manager goes before the front end and the installer it points to; keep it declared after
    // them.
    DialogManager manager{&installer, &ui, &log};
    RecordingOutput out;
    // The same object that is given to the front end, kept here so that tests can script answers
    // and read the questions. A test that sets another provider has to keep its own pointer to
    // that one.
    ScriptedProvider* provider;

    Console(const std::string& dialogs, int32_t quiet, const std::string& description = "")
        : ui(0, 0, quiet), provider(new ScriptedProvider(&out))
    {
        using namespace ArchiveBuilder;
        // The description lands inside ProductDesc, where the cancel tests put their
        // AbortMessages. DLG_CONDITION is named here as the variable that receives the result of a
        // page's condition.
        const std::string xml = "<QuerlGroupInstallation><InstallerControlVariables><DlgCondition>DLG_CONDITION"
                                "</DlgCondition></InstallerControlVariables><Desc><ProductDesc>" +
            description + "</ProductDesc></Desc><Dialogs>" + dialogs + "</Dialogs></QuerlGroupInstallation>";
        installer.setLog(&log, 4);
        PayloadParts parts;
        parts.headBlob = plainBlob({fileEntry("install.xml", xml), fileEntry("licence.rtf", RtfText),
                                    fileEntry("notes.md", MarkdownText), fileEntry("groups.rtf", GroupsRtf)});
        // Has to equal the number of entries in headBlob, so a further payload text needs this
        // raised as well.
        parts.headCount = 4;
        parts.dataBlob = plainBlob({fileEntry("readme.txt", "console")});
        parts.dataCount = 1;
        // Length of the filler that stands in for the program ahead of the payload. init gets the
        // same number as the file is built with, so the two must not drift apart.
        const int64_t imageSize = 512;
        std::string path = payloadFolder.write("product.exe", noiseBytes(imageSize, 5) + payload(parts));
        ErrorChain error;
        // EXPECT rather than ASSERT, because a fatal assertion returns from the function and can
        // not be used in a constructor. After a failure here the setup simply goes on, so read the
        // first failure of a test first.
        EXPECT_TRUE(installer.init(&error, path.c_str(), imageSize, 0)->isEmpty())
            << ErrorChain::toString(&error).textOrEmpty();
        // Comes after init, which opens the payload that holds install.xml with the dialogs.
        EXPECT_TRUE(installer.parseDialogs(&error)->isEmpty()) << ErrorChain::toString(&error).textOrEmpty();
        EXPECT_TRUE(installer.parseControlVariables());
        ui.setInstaller(&installer);
        ui.setDialogManager(&manager);
        ui.setOutput(&out);
        ui.setInputProvider(provider);
        registerDialogFlowHooks(&installer);
    }

    void set(const char* name, const char* value) { installer.getVariableManager()->setValue(name, value); }
    std::string value(const char* name)
    {
        // Starts as an empty string, so a lookup that writes nothing gives "". Longer values do
        // not fit in these 2048 bytes.
        char buffer[2048] = "";
        installer.getVariableManager()->getValue(name, buffer, sizeof buffer);
        return buffer;
    }
    // Attaches a blocking condition to the page; the page keeps it.
    TestCondition* block(int32_t dialog, int32_t subDialog, std::function<int32_t(int32_t)> answer)
    {
        TestCondition* condition = new TestCondition;
        condition->answer = std::move(answer);
        // The page's record takes ownership and drops a condition attached earlier. The returned
        // pointer is for looking only: it is good as long as the page keeps this condition, and
        // must not be deleted.
        installer.getDialogRecord(dialog, subDialog)->blockingCondition.reset(condition);
        return condition;
    }
};

// The blanks that wipe a progress line. It has to stay above ProgressEnd, which is built from it,
// since objects in one file are initialised in the order of their definitions.
const std::string Blank(78, ' ');
const std::string ProgressEnd = "\r" + Blank + "\r\n";
const std::string Wait = "<wait:Press Enter to continue...>";
// The converter's and the translator's renderings of the payload texts.
const std::string Licence = "Licence terms\n\n";
// The heading loses its hash sign and gains a further line feed, and the asterisks around "this"
// are gone.
const std::string Notes = "Notes\n\n\nRead this.\n";
// The prompt's own text begins with a line feed, which is why one stands inside the mark; the
// three after it are printed once the user has pressed Enter.
const std::string NextPage = "<wait:\nPress ENTER for the next page...>\n\n\n";

// ---- page printing ------------------------------------------------------------

TEST(ConsoleUIPage, QuietRulesDecideWhatIsPrinted)
{
    struct Case {
        const char* name;
        int32_t quiet;
        bool pageCondition;
        std::string controls;
        std::string expected;
    };
    const std::string licence = "<RichEditText>licence.rtf</RichEditText>";
    // IgnoreQuiet lets a text file print in a quiet run. The cases also show that it does nothing
    // for a plain Text control, and that a page condition lets both kinds print.
    const std::string ignored = "<RichEditText Details='IgnoreQuiet'>licence.rtf</RichEditText>";
    const Case cases[] = {
        {"text", 0, false, "<Text>Hello [WHO]</Text>", "Hello World\n"},
        {"quiet text", 1, false, "<Text>Hello [WHO]</Text>", ""},
        {"quiet text, page condition", 1, true, "<Text>Hello [WHO]</Text>", "Hello World\n"},
        {"quiet text, IgnoreQuiet plays no part", 1, false, "<Text Details='IgnoreQuiet'>Hi</Text>", ""},
        {"text, condition false", 0, false, "<Text Condition=\"'[WHO]' == 'Nobody'\">Hi</Text>", ""},
        {"text, malformed condition", 0, false, "<Text Condition='(('>Hi</Text>", "Hi\n"},
        {"unknown variable stays", 0, false, "<Text>[NOT_THERE]</Text>", "[NOT_THERE]\n"},
        {"rich edit", 0, false, licence, Wait + Licence},
        {"quiet rich edit", 1, false, licence, ""},
        {"quiet rich edit, IgnoreQuiet", 1, false, ignored, Wait + Licence},
        {"quiet rich edit, page condition", 1, true, licence, Wait + Licence},
        {"rich edit, missing file", 0, false, "<RichEditText>gone.rtf</RichEditText>", Wait},
        {"rich edit, marked up", 0, false, "<RichEditText Details='QuerlMarkdown'>notes.md</RichEditText>",
         Wait + Notes},
        {"html without QuerlMarkdown", 0, false, "<HtmlEditText>notes.md</HtmlEditText>", ""},
        {"html marked up", 0, false, "<HtmlEditText Details='QuerlMarkdown'>notes.md</HtmlEditText>", Wait + Notes},
        {"quiet plain marked up, IgnoreQuiet", 1, false,
         "<PlainEditText Details='QuerlMarkdown;IgnoreQuiet'>notes.md</PlainEditText>", Wait + Notes},
        {"plain marked up, malformed condition", 0, false,
         "<PlainEditText Details='QuerlMarkdown' Condition='(('>notes.md</PlainEditText>", ""},
        {"other kinds print nothing", 0, false, "<HLine/><Image>logo.png</Image><Text>after</Text>", "after\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new console for each case, because a page remembers how far it was printed and a
        // second showing would print nothing more.
        Console console("<Welcome>" + c.controls + "</Welcome>", c.quiet);
        console.set("WHO", "World");
        // What counts is that a condition is attached, not its answer: a later test attaches one
        // that answers 0 and its Text prints in quiet mode too.
        if (c.pageCondition) console.block(0, -1, [](int32_t) { return 1; });
        console.ui.showSubDialog(0, -1);
        EXPECT_EQ(console.out.text(), c.expected);
    }
}

TEST(ConsoleUIPage, AnRtfTextKeepsTheWordsOfItsGroupsAndItsAccents)
{
    Console console("<Welcome><RichEditText>groups.rtf</RichEditText></Welcome>", 0);
    console.ui.showSubDialog(0, -1);
    // Expected in UTF-8: c3 9f is the sharp s and c3 b6 the o with two dots. The literal is split
    // after \x9f because the e that follows would be read as another hex digit.
    EXPECT_EQ(console.out.text(),
              Wait +
                  "Terms of use\nStra\xc3\x9f"
                  "e, K\xc3\xb6ln\n");
}

TEST(ConsoleUIPage, UnattendedRunPrintsIgnoreQuietTextsWithoutWaiting)
{
    Console console("<Welcome><RichEditText Details='IgnoreQuiet'>licence.rtf</RichEditText>"
                    "<Field Type='EditBox' Label='Name'>NAME</Field></Welcome>",
                    1);
    // Takes the place of the scripted provider, so no wait mark can reach the recorder; what is
    // compared below is the licence text alone.
    console.ui.setInputProvider(new Automated(nullptr, false));
    // The spaces show that the field was handled although nobody was asked: after the page they
    // are trimmed from the variable.
    console.set("NAME", "  Ann  ");
    console.ui.showSubDialog(0, -1);
    EXPECT_EQ(console.out.text(), Licence);
    EXPECT_EQ(console.value("NAME"), "Ann");
}

TEST(ConsoleUIPage, ControlBytesOfTextsAreDropped)
{
    Console console("<Welcome><Text>[VALUE]</Text></Welcome>", 0);
    // The literal is cut after \x07 and \x7f because c and e are hex digits and would join the
    // escape before them.
    console.set("VALUE",
                "a\x1b[2Jb\x07"
                "c\td\x7f"
                "e\xc3\xa9");
    console.ui.showSubDialog(0, -1);
    // The escape, bell and delete bytes are gone while the tab and the two bytes of the accented e
    // stay. The "[2J" is left as harmless plain text, since only its leading escape byte is
    // removed.
    EXPECT_EQ(console.out.text(), "a[2Jbc\tde\xc3\xa9\n");
}

TEST(ConsoleUIPage, APageShownAgainResumesWhereItsPrintingStopped)
{
    // Quiet: the Text waits for the page's condition, which a step attaches
    // when the page is entered; the element before it printed already.
    Console console("<RunningApps><RichEditText Details='IgnoreQuiet'>licence.rtf</RichEditText>"
                    "<Text>Close the programs above.</Text></RunningApps>",
                    1);
    // First showing: the licence prints thanks to IgnoreQuiet, and printing stops before the Text,
    // which has neither a page condition nor a way round the quiet rule yet.
    console.ui.showSubDialog(0, -1);
    EXPECT_EQ(console.out.text(), Wait + Licence);
    console.out.clear();
    console.block(0, -1, [](int32_t) { return 0; });
    // The licence is missing from this second record, so printing went on at the Text instead of
    // starting over.
    console.ui.showSubDialog(0, -1);
    EXPECT_EQ(console.out.text(), "Close the programs above.\n");
    console.out.clear();
    // With both elements printed there is nothing left to resume, although the condition is still
    // attached and answers 0.
    console.ui.showSubDialog(0, -1);
    EXPECT_EQ(console.out.text(), "");
}

TEST(ConsoleUIPage, BannerBeforeTheFirstDialogUnlessQuiet)
{
    const std::string rule = "*******************************\n";
    struct Case {
        int32_t quiet;
        bool uninstall;
        int32_t dialog;
        std::string expected;
    };
    const Case cases[] = {
        {0, false, 0, rule + "* Querl Group installer       *\n" + rule},
        {0, true, 0, rule + "* Querl Group uninstaller     *\n" + rule},
        {1, false, 0, ""},
        {0, false, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // No installer or dialog manager is attached: the banner depends only on the uninstall
        // argument, the quiet level and the dialog's number being 0.
        ConsoleUI ui(c.uninstall ? 1 : 0, 0, c.quiet);
        RecordingOutput out;
        ui.setOutput(&out);
        ui.showDialog(c.dialog);
        EXPECT_EQ(out.text(), c.expected);
    }
}

// ---- paging --------------------------------------------------------------------

TEST(ConsoleUIPaging, PagesOfRowsMinusTwoLines)
{
    const char* const seven = "1\n2\n3\n4\n5\n6\n7\n";
    struct Case {
        const char* name;
        int32_t quiet;
        bool ignoreQuiet;
        std::deque<int32_t> rows;
        std::string expected;
    };
    // A page holds the window's rows minus two. Five rows give pages of 3, 3 and 1 lines; eight
    // rows give 6 and 1. Once a first pause has happened the last, shorter page gets one too, even
    // when the window has grown enough to hold the rest. A text that fits from the start, as 7
    // lines in 24 rows, gets none.
    const Case cases[] = {
        {"five rows", 0, false, {5}, "1\n2\n3\n" + NextPage + "4\n5\n6\n" + NextPage + "7\n" + NextPage},
        {"text ends on a page boundary", 0, false, {8}, "1\n2\n3\n4\n5\n6\n" + NextPage + "7\n" + NextPage},
        {"one page", 0, false, {24}, seven},
        {"two rows print at once", 0, false, {2}, seven},
        {"no console", 0, false, {0}, seven},
        {"quiet: no pauses", 1, false, {5}, seven},
        {"quiet, IgnoreQuiet", 1, true, {5}, "1\n2\n3\n" + NextPage + "4\n5\n6\n" + NextPage + "7\n" + NextPage},
        {"console lost after a page", 0, false, {5, 0}, "1\n2\n3\n" + NextPage + "4\n5\n6\n7\n"},
        {"console grows", 0, false, {5, 24}, "1\n2\n3\n" + NextPage + "4\n5\n6\n7\n" + NextPage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Console console("<Welcome/>", c.quiet);
        // The size is asked for again after a pause, which is why a case can list a second one:
        // {5, 0} loses the console after the first page, and the rest then prints without
        // stopping.
        console.out.rows = c.rows;
        console.ui.printPaged(seven, c.ignoreQuiet);
        EXPECT_EQ(console.out.text(), c.expected);
    }
}

TEST(ConsoleUIPaging, ExitRequestedAtAPageStopsAtOnce)
{
    Console console("<Welcome/>", 0);
    console.out.rows = {5};
    // Stands for a user who gives up at the first prompt. The exit request is made while
    // waitForEnter is still running, so the printing has to look for it when the prompt returns.
    console.provider->onWait = [&] { console.manager.requestExit(); };
    console.ui.printPaged("1\n2\n3\n4\n5\n6\n7\n", false);
    EXPECT_EQ(console.out.text(), "1\n2\n3\n" + NextPage);
    console.out.clear();
    // The request stays in force, so a later text does not even start.
    console.ui.printPaged("more\n", false);
    EXPECT_EQ(console.out.text(), "");
}

TEST(ConsoleUIPaging, MarkedUpTextIsWrappedAndPaged)
{
    Console console("<Welcome/>", 0);
    // Four rows leave two lines a page, so each pause below follows two line feeds.
    console.out.rows = {4};
    console.out.columns = 30;  // narrower than 82 columns: 80 per line
    // A trailing blank line gets no pause of its own.
    const std::string word(50, 'w');
    // The two words need 50 + 1 + 50 = 101 columns, more than the 80 of a line, so the break falls
    // on the space between them. The blank line before each list item counts as a line of its
    // page.
    console.ui.printMarkdown((word + " " + word + "\n\n- one\n- two\n").c_str(), false);
    EXPECT_EQ(console.out.text(),
              word + "\n" + word + "\n" + NextPage + "\n- one\n" + NextPage + "\n- two\n" + NextPage + "\n");
    console.out.clear();
    // Null and empty texts must print nothing at all, not even a pause.
    console.ui.printMarkdown(nullptr, false);
    console.ui.printMarkdown("", false);
    EXPECT_EQ(console.out.text(), "");
}

// ---- status, progress, log lines ---------------------------------------------------

TEST(ConsoleUIStatus, StatusTextIsCutAndPrinted)
{
    const std::string long400(400, 's');
    struct Case {
        const char* name;
        int32_t quiet;
        bool progressLine;
        std::string text;
        std::string stored;
        std::string printed;
    };
    // The text is cut to 303 characters and loses one line feed at its end; printing then adds
    // one. "Copying a.txt" with two line feeds is thus stored with one and printed with two. A
    // progress line holds back the printing but not the storing, while a quiet run does neither.
    const Case cases[] = {
        {"400 characters", 0, false, long400, long400.substr(0, 303), long400.substr(0, 303) + "\n"},
        {"one trailing line feed removed", 0, false, "Copying a.txt\n\n", "Copying a.txt\n", "Copying a.txt\n\n"},
        {"held back by a progress line", 0, true, "Copying", "Copying", ""},
        {"quiet", 1, false, "Copying", "", ""},
        {"percent signs", 0, false, "100% %s %n", "100% %s %n", "100% %s %n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleUI ui(0, 0, c.quiet);
        RecordingOutput out;
        ui.setOutput(&out);
        if (c.progressLine) ui.beginProgress();
        // Drops whatever beginProgress wrote, so that only the output of setStatusText is
        // compared.
        out.clear();
        EXPECT_EQ(ui.setStatusText(c.text.c_str()), 0);
        EXPECT_EQ(ui.getStatusText(), c.stored);
        EXPECT_EQ(out.text(), c.printed);
    }
}

TEST(ConsoleUIStatus, ProgressLineIsClearedAroundPrintedElements)
{
    Console console("<Welcome><Text>Between</Text></Welcome>", 0);
    EXPECT_EQ(console.ui.beginProgress(), 0);
    EXPECT_TRUE(console.ui.isProgressLineActive());
    console.ui.showSubDialog(0, -1);
    // Compared with raw() because the flush is part of the rule: the line is wiped with blanks,
    // the cursor returns to its start and the output is flushed before the line feed and the text.
    EXPECT_EQ(console.out.raw(), "\r" + Blank + "\r<flush>\nBetween\n");
    // Printing an element only clears the line from view; the progress display itself goes on
    // until endProgress.
    EXPECT_TRUE(console.ui.isProgressLineActive());
    console.out.clear();
    console.ui.endProgress();
    EXPECT_FALSE(console.ui.isProgressLineActive());
    EXPECT_EQ(console.out.text(), ProgressEnd);

    // A quiet front end prints neither the start nor the end of a progress display.
    ConsoleUI quiet(0, 0, 1);
    RecordingOutput out;
    quiet.setOutput(&out);
    quiet.beginProgress();
    quiet.endProgress();
    EXPECT_EQ(out.text(), "");
}

TEST(ConsoleUIStatus, LogLinesUnlessQuiet)
{
    for (int32_t quiet : {0, 1}) {
        ConsoleUI ui(0, 0, quiet);
        RecordingOutput out;
        ui.setOutput(&out);
        // The percent sign would be damaged if the line were ever used as a format string, so it
        // has to come out unchanged.
        ui.appendLogLine("Create C:\\100%\\a.txt", true);
        ui.appendLogLine(nullptr, true);
        // Must be stored and readable in quiet mode as well, but print nothing: the record holds
        // only the log line.
        ui.setProgress(42);
        EXPECT_EQ(ui.getProgress(), 42);
        EXPECT_EQ(out.raw(), quiet ? "" : "Create C:\\100%\\a.txt\n");
    }
}

// ---- messages -------------------------------------------------------------------------

TEST(ConsoleUIMessage, ColourSwitchFromTheSetting)
{
    struct Case {
        const char* value;
        bool on;
    };
    // The setting is read as a number, and only a value of zero turns the colours off, also when
    // written as 00, 0x0 or with a space in front. Unset, empty, and text that is no number leave
    // them on, as does -1.
    const Case cases[] = {{nullptr, true}, {"", true},     {"yes", true},  {"1", true},   {"0", false},
                          {"00", false},   {"0x0", false}, {"0x10", true}, {" 0", false}, {"-1", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        EXPECT_EQ(ConsoleUI::coloursFromSetting(c.value), c.on);
    }
}

TEST(ConsoleUIMessage, TitlesAndTextsAsTheyStand)
{
    const std::string esc = "\x1b";
    struct Case {
        const char* name;
        const char* text;
        const char* title;
        int32_t kind;
        int32_t flags;
        std::string coloured;  // what the console shows with colours on
    };
    // Kinds 0, 1 and 2 have a default title each and the colours 32 green, 33 yellow and 31 red;
    // another kind has no default title and uses the plain reset sequence. A null and an empty
    // title both ask for the default. Flag 1 suppresses only the default, so a title of the
    // caller's own still prints. An empty or null message prints nothing, title included.
    const Case cases[] = {
        {"information default title", "Done", nullptr, 0, 0,
         esc + "[0;32m[Querl Group Installer Information]" + esc + "[0m\nDone\n"},
        {"warning default title", "Careful", "", 1, 0,
         esc + "[0;33m[Querl Group Installer Warning]" + esc + "[0m\nCareful\n"},
        {"error, own title", "Failed", "Setup", 2, 0, esc + "[0;31m[Setup]" + esc + "[0m\nFailed\n"},
        {"no caption", "Plain", "", 0, 1, "Plain\n"},
        {"own title despite no caption", "Text", "T", 0, 1, esc + "[0;32m[T]" + esc + "[0m\nText\n"},
        {"other kind", "Other", "T", 7, 0, esc + "[0m[T]" + esc + "[0m\nOther\n"},
        {"other kind, no default", "Other", nullptr, 7, 0, "Other\n"},
        {"percent signs", "C:\\100%s\\%n%d", "50%s", 0, 0, esc + "[0;32m[50%s]" + esc + "[0m\nC:\\100%s\\%n%d\n"},
        {"escape sequences of a script dropped", "a\x1b[0;31mred\x1b[0m", "t\x1b[1;34m", 0, 0,
         esc + "[0;32m[t[1;34m]" + esc + "[0m\na[0;31mred[0m\n"},
        {"empty text", "", "T", 0, 0, ""},
        {"null text", nullptr, "T", 0, 0, ""},
    };
    // Depends on the environment the test process was started with, so the test has to accept both
    // settings instead of assuming colours.
    const bool colours = ConsoleUI::coloursEnabled();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleUI ui(0, 0, 1);  // messages print also when quiet
        RecordingOutput out;
        ui.setOutput(&out);
        ui.showMessage(c.text, c.title, c.kind, c.flags);
        std::string expected = c.coloured;
        // With colours off the expected text is the coloured one without its sequences, so each
        // case needs to be written down only once.
        if (!colours) {
            struct Sink : ConsoleTextSink {
                std::string shown;
                void text(const char* t, int32_t n) override { shown.append(t, size_t(n)); }
                void sequence(const char*, int32_t) override {}
                void runaway() override {}
            } plain;
            scanConsoleText(c.coloured.c_str(), false, &plain);
            expected = plain.shown;
        }
        EXPECT_EQ(out.text(), expected);
    }
}

// ---- questions --------------------------------------------------------------------------

TEST(ConsoleUIQuestion, KindsAndAnswers)
{
    struct Case {
        const char* name;
        int32_t quiet;
        const char* text;
        int32_t kind;
        std::deque<int32_t> answers;
        int32_t result;
        std::string asked;
        std::string output;
    };
    // The chosen position and the result run opposite ways: position 0 (OK or yes) gives 1 and
    // position 1 gives 0, while an interrupted question counts as OK. An empty or null text gives
    // 0 even when quiet, so it is checked before the quiet rule, which otherwise gives 1 unasked.
    // The last two digits show that OK and Cancel may be abbreviated and are case-sensitive,
    // unlike yes and no.
    const Case cases[] = {
        {"OK", 0, "Go on?", 0, {0}, 1, "yesno:Go on?|0|OK|Cancel|11", "\n"},
        {"Cancel", 0, "Go on?", 0, {1}, 0, "yesno:Go on?|0|OK|Cancel|11", "\n"},
        {"interrupted", 0, "Go on?", 0, {-1}, 1, "yesno:Go on?|0|OK|Cancel|11", "\n"},
        {"yes", 0, "Remove?", 2, {0}, 1, "yesno:Remove?|0|yes|no|00", "\n"},
        {"no", 0, "Remove?", 2, {1}, 0, "yesno:Remove?|0|yes|no|00", "\n"},
        {"acknowledge", 0, "Note 100%s", 1, {}, 0, "", "\n<ack:Note 100%s>"},
        {"other kind", 0, "Hm", 9, {}, 1, "", "\n"},
        {"quiet", 1, "Go on?", 0, {1}, 1, "", ""},
        {"empty text", 0, "", 2, {1}, 0, "", ""},
        {"null text", 1, nullptr, 2, {1}, 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleUI ui(0, 0, c.quiet);
        RecordingOutput out;
        // Kept as a separate pointer because the questions are read back after the front end has
        // been given the provider.
        ScriptedProvider* provider = new ScriptedProvider(&out);
        provider->yesNoAnswers = c.answers;
        ui.setInputProvider(provider);
        ui.setOutput(&out);
        EXPECT_EQ(ui.showQuestion(c.text, c.kind), c.result);
        EXPECT_EQ(provider->questions.empty() ? "" : provider->questions[0], c.asked);
        EXPECT_EQ(out.text(), c.output);
    }
}

// ---- the cancel answer -------------------------------------------------------------------

TEST(ConsoleUICancel, AnswerByStateAndAbortMessage)
{
    struct Case {
        const char* name;
        int32_t state;
        std::string messages;  // the AbortMessages children
        bool answer;
        std::string printed;
    };
    // The installer's state alone decides the answer: copying and busy refuse, idle and blocked
    // agree. The AbortMessages children only change what is printed, with Cancel used for an
    // agreed cancel, AbortInstall while copying and AbortBusy while busy. Skip silences the
    // message and leaves the answer as it is. Own messages have variables filled in and control
    // bytes dropped.
    const Case cases[] = {
        {"files are copied", StateSpecialOperation, "", false,
         "\n[CTRL-C] The installation is running and can not be aborted!\n"},
        {"busy", StateBusy, "", false, "\n[CTRL-C] The installer is busy and cannot be interrupted\n"},
        {"idle", StateIdle, "", true, "\n[CTRL-C] Aborting installation...\n"},
        {"blocked", StateBlocked, "", true, "\n[CTRL-C] Aborting installation...\n"},
        {"own message", StateIdle, "<Cancel>Bye [WHO] 100%s\x07!</Cancel>", true, "Bye World 100%s!\n"},
        {"own message while copying", StateSpecialOperation, "<AbortInstall>Wait please</AbortInstall>", false,
         "Wait please\n"},
        {"skipped", StateIdle, "<Cancel Skip='1'>Bye</Cancel>", true, ""},
        {"skipped while busy", StateBusy, "<AbortBusy Skip='1'/>", false, ""},
        {"skip condition false", StateBusy, "<AbortBusy Skip='0'>Busy here</AbortBusy>", false, "Busy here\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Quiet level 1 throughout, so the cases also show that the cancel message is printed in a
        // quiet run.
        Console console("<Welcome/>", 1, "<AbortMessages>" + c.messages + "</AbortMessages>");
        console.set("WHO", "World");
        console.installer.setInstallerState(c.state);
        EXPECT_EQ(console.ui.confirmCancel(), c.answer);
        EXPECT_EQ(console.out.text(), c.printed);
        // An agreed cancel wakes the waiting prompt exactly once and requests the exit; a refused
        // one must do neither, or it would disturb the running work.
        EXPECT_EQ(console.provider->interrupts.load(), c.answer ? 1 : 0);
        EXPECT_EQ(console.manager.isExitRequested() != 0, c.answer);
    }
    // With no installer and no dialog manager attached there is nothing to cancel, so the answer
    // is no.
    ConsoleUI alone(0, 0, 0);
    EXPECT_FALSE(alone.confirmCancel());
}

// A prompt that waits until it is interrupted, as the user's does.
class BlockingProvider : public ScriptedProvider {
public:
    using ScriptedProvider::ScriptedProvider;
    // Records the mark, then announces itself and sleeps until interrupt() sets woken. Because
    // woken is a flag and not just a signal, an interrupt that comes before the wait is not lost.
    void waitForEnter(const char* text) override
    {
        ScriptedProvider::waitForEnter(text);
        std::unique_lock<std::mutex> hold(lock);
        waiting = true;
        changed.notify_all();
        // The wait releases the mutex while it sleeps; otherwise interrupt() could never take it
        // to set the flag. The condition also guards against waking without cause.
        changed.wait(hold, [this] { return woken; });
    }
    void interrupt() override
    {
        ScriptedProvider::interrupt();
        std::lock_guard<std::mutex> hold(lock);
        woken = true;
        changed.notify_all();
    }
    // Lets another thread hold back until the prompt is really up. Without it the cancel could
    // come before the page printed anything, and the order of the record would depend on timing.
    void waitUntilWaiting()
    {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [this] { return waiting; });
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    // Neither flag is ever set back, so the provider serves one prompt: a second waitForEnter
    // would return at once.
    bool waiting = false;
    bool woken = false;
};

TEST(ConsoleUICancel, CtrlCDuringAPromptStopsThePage)
{
    Console console("<Welcome><RichEditText>licence.rtf</RichEditText><Text>after</Text>"
                    "<Field Type='CheckBox' Label='Accept'>ACCEPT</Field></Welcome>",
                    0);
    BlockingProvider* provider = new BlockingProvider(&console.out);
    // Has to come before the page is shown, and the thread below uses the local pointer, since
    // console.provider still names the first provider.
    console.ui.setInputProvider(provider);
    std::thread handler([&] {
        provider->waitUntilWaiting();
        // Goes through the manager to the front end's confirmCancel, which prints the message and
        // interrupts the provider; that is what lets the page below return from its prompt.
        console.manager.requestCancel();
    });
    console.ui.showSubDialog(0, -1);
    // The handler may still be finishing its cancel when the page returns, so it is joined before
    // the record and the exit request are looked at.
    handler.join();
    // The licence text, which would follow its prompt, is missing, and so is the Text after it;
    // the field is not asked either.
    EXPECT_EQ(console.out.text(), Wait + "\n[CTRL-C] Aborting installation...\n");
    EXPECT_TRUE(provider->questions.empty());
    EXPECT_NE(console.manager.isExitRequested(), 0);
}

TEST(ConsoleUICancel, CtrlCWhileFilesAreCopiedLetsTheRunGoOn)
{
    Console console("<Welcome><Text>one</Text><Text>two</Text></Welcome>", 0);
    console.installer.setInstallerState(StateSpecialOperation);
    std::thread handler([&] { EXPECT_EQ(console.manager.requestCancel(), 0); });
    // Joined before the page is shown, so the refusal stands ahead of "one" and "two" in the
    // record.
    handler.join();
    console.ui.showSubDialog(0, -1);
    EXPECT_EQ(console.out.text(), "\n[CTRL-C] The installation is running and can not be aborted!\none\ntwo\n");
    EXPECT_EQ(console.manager.isExitRequested(), 0);
    EXPECT_EQ(console.provider->interrupts.load(), 0);
}

// ---- fields ------------------------------------------------------------------------------

TEST(ConsoleUIFields, FieldsAskedAndTheirTriggersRun)
{
    // ACCEPT decides whether the second field is shown, so its answer runs
    // the page's dynamic triggers; NAME changes nothing on the page.
    Console console("<Welcome>"
                    "<Field Type='CheckBox' Label='Accept'>ACCEPT</Field>"
                    "<Field Type='EditBox' Label='Name' Condition=\"'[ACCEPT]' == '1'\">NAME</Field>"
                    "<Field Type='TextWithLinks' Label='Links'>LINKS</Field>"
                    "<Field Type='InstallParameter' Label='Parameter'>PARAMETER</Field>"
                    "<Trigger EvaluateOn='Dynamic' Variable='TRACE' Value='[TRACE]+dynamic'/>"
                    "</Welcome>",
                    0);
    console.set("TRACE", "");
    console.set("ACCEPT", "0");
    console.set("NAME", "Ann");
    // Position 1 of no and yes, so ACCEPT turns from 0 to 1 and the condition of the Name field
    // becomes true in the middle of the run.
    console.provider->yesNoAnswers = {1};
    EXPECT_EQ(console.ui.runDialogFields(0), 0);
    EXPECT_EQ(console.value("ACCEPT"), "1");
    // Name is asked, so its condition was evaluated after the first answer and not on entering the
    // page. The link text and the install parameter have no console question and are passed over.
    EXPECT_EQ(console.provider->questions, (std::vector<std::string>{"yesno:Accept|0|no|yes|00", "text:Name"}));
    // One "+dynamic" means the triggers ran once, for ACCEPT. Had the answer to Name run them too,
    // the value would hold it twice.
    EXPECT_EQ(console.value("TRACE"), "+dynamic");

    ConsoleUI alone(0, 0, 0);
    // Without an installer and a manager the fields can not be run, which is reported as -1; a run
    // cut short by an exit request, as in the next test, still gives 0.
    EXPECT_EQ(alone.runFields(0, -1), -1);
}

TEST(ConsoleUIFields, ExitRequestedStopsTheFields)
{
    Console console("<Welcome><Field Type='EditBox' Label='A'>A</Field><Field Type='EditBox' Label='B'>B</Field>"
                    "</Welcome>",
                    0);
    console.manager.requestExit();
    EXPECT_EQ(console.ui.runFields(0, -1), 0);
    EXPECT_TRUE(console.provider->questions.empty());
}

// ---- the dialogue and the worker -----------------------------------------------------------

TEST(ConsoleUIDialogue, AutomatedPageWaitsForItsCondition)
{
    Console console("<Waiting Special='Automated'><Text>waiting</Text></Waiting><Done Special='Finish'/>", 0);
    // Answers 0, 0, 1, so the page is tested at least three times with a pause between tests.
    TestCondition* condition = console.block(0, -1, [](int32_t test) { return test >= 3 ? 1 : 0; });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(console.ui.startDialogs(), 0);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(condition->tests, 3);
    // Three tests have two pauses between them. The 20 milliseconds taken off allow for timer
    // inaccuracy, and the steady clock keeps changes of the system time out of the measurement.
    EXPECT_GE(took, std::chrono::milliseconds(2 * ConsoleUI::AutomatedPollMilliseconds - 20));
    EXPECT_EQ(console.manager.getPosition()->dialog, 1);
    EXPECT_NE(console.manager.isFinished(), 0);
}

TEST(ConsoleUIDialogue, AutomatedPageEndsOnExitRequest)
{
    Console console("<Waiting Special='Automated'/><Done Special='Finish'/>", 0);
    // The third test asks for the exit and still answers 0, so the page can only be left through
    // the request. The exact count of 3 below shows that no further test follows it.
    TestCondition* condition = console.block(0, -1, [&](int32_t test) {
        if (test == 3) console.manager.requestExit();
        return 0;
    });
    EXPECT_EQ(console.ui.startDialogs(), 0);
    EXPECT_EQ(condition->tests, 3);
    EXPECT_EQ(console.manager.getPosition()->dialog, 0);
}

TEST(ConsoleUIDialogue, BlockingPageThatIsNotAutomatedStopsTheDialogue)
{
    Console console("<Blocked/><Done Special='Finish'/>", 1);
    console.block(0, -1, [](int32_t) { return 0; });
    // The dialogue ends there, and the run fails with it (the page's block
    // named in the error list).
    EXPECT_EQ(console.ui.startDialogs(), 0);
    EXPECT_EQ(console.manager.getPosition()->dialog, 0);
    // The variable named in install.xml received the condition's answer, so a script can see why
    // the page blocked.
    EXPECT_EQ(console.value("DLG_CONDITION"), "0");
    EXPECT_EQ(console.manager.getOutcome(), OutcomeFailed);
}

TEST(ConsoleUIDialogue, FinishReportsTheResult)
{
    Console console("<Welcome/>", 0);
    console.ui.finish();
    // The result comes after the progress line's wiping sequence, which is printed here although
    // no progress was begun.
    EXPECT_EQ(console.out.text(), ProgressEnd + "<result:ok>");
}

TEST(ConsoleUIDialogue, ADialogueThatEndsInFailureReportsItAndFailsTheRun)
{
    struct Case {
        const char* dialogs;
        bool failed;
    } cases[] = {
        {"<Welcome/><Done Special='Finish'/>", false},
        {"<Welcome/><Failed Special='BadFinish;Finish'/>", true},
        // next past the last dialog: the broken sequence ends the flow.
        {"<Welcome/>", true},
        // Work that failed (a revert with nothing to revert) fails the run
        // although a step and a Finish page that succeed follow it.
        {"<Welcome/><RevertInstallation/><PostInstall/><Done Special='Finish'/>", true},
    };
    for (const Case& c : cases) {
        Console console(c.dialogs, 1);
        // Failure does not show in this return value: it is 0 in each case, and the result mark
        // and the exit code carry the outcome.
        EXPECT_EQ(console.ui.startDialogs(), 0) << c.dialogs;
        console.ui.finish();
        EXPECT_EQ(console.out.text().find(c.failed ? "<result:failed>" : "<result:ok>") != std::string::npos, true)
            << c.dialogs << ": " << console.out.text();
        // The exit code is left unset after a success, so that the worker's own result can still
        // count; a failure sets it to -1.
        EXPECT_EQ(console.ui.isExitCodeSet(), c.failed) << c.dialogs;
        if (c.failed) {
            EXPECT_EQ(console.ui.getExitCode(), -1) << c.dialogs;
        }
    }
}

TEST(ConsoleUIDialogue, ACancelledDialogueIsNoSuccess)
{
    Console console("<Welcome/><Done Special='Finish'/>", 1);
    // Requested before the dialogue starts, so the Finish page is not what decides the result.
    console.manager.requestExit();
    EXPECT_EQ(console.ui.startDialogs(), 0);
    console.ui.finish();
    // A cancel has its own exit code, but is reported to the provider as failed like any other run
    // without success.
    EXPECT_EQ(console.ui.getExitCode(), GenericUI::ExitCancelled);
    EXPECT_NE(console.out.text().find("<result:failed>"), std::string::npos) << console.out.text();
}

TEST(ConsoleUIDialogue, APageGoesOnlyWhereItsForwardButtonWould)
{
    // The licence's Next waits for the check box, as in the window.
    const std::string licence = "<Licence><Field Type='CheckBox' Label='I accept'>ACCEPTED</Field>"
                                "<Button Name='Next' x='1' y='1' EnableCondition='[ACCEPTED] == 1'>Next</Button>"
                                "</Licence><Done Special='Finish'/>";
    const std::string again = "These answers do not let the installation go on; please answer again.\n";
    const std::string stopped = "These answers do not let the installation go on: it is cancelled.\n";
    struct Case {
        std::string dialogs;
        std::deque<int32_t> answers;  // 0 "no", 1 "yes"
        bool unattended;
        // Includes the question that finds the script used up. The case with the single answer 0
        // is asked twice: once declined, then again at the end of the input.
        int32_t asked;       // questions asked
        // Each refusal that leads to another try prints the message once, so {0, 0, 1} gives 3
        // questions and 2 messages.
        int32_t againTimes;  // times asked again
        bool reachedFinish;
        // True only where no question of the page could change the outcome; a cancel because the
        // input ended prints no such text.
        bool stoppedText;
    } cases[] = {
        {licence, {1}, false, 1, 0, true, false},
        // Declined: asked again until accepted.
        {licence, {0, 0, 1}, false, 3, 2, true, false},
        // Declined, then the input ends: cancelled on the licence.
        {licence, {0}, false, 2, 1, false, false},
        // Unattended: the values given, never held (the variable's 0 here).
        {licence, {0}, true, 1, 0, true, false},
        // No question can change the answer: cancelled at once.
        {"<Licence><Button Name='Next' x='1' y='1' EnableCondition='[ACCEPTED] == 1'>Next</Button></Licence>"
         "<Done Special='Finish'/>",
         {},
         false,
         0,
         0,
         false,
         true},
        // Nor when its only field has no console form.
        {"<Licence><Field Type='TextWithLinks' Label='Links'>LINKS</Field>"
         "<Button Name='Next' x='1' y='1' EnableCondition='[ACCEPTED] == 1'>Next</Button></Licence>"
         "<Done Special='Finish'/>",
         {},
         false,
         0,
         0,
         false,
         true},
        // A hidden forward button, or one without an EnableCondition beside
        // it, does not hold the page; nor does a malformed condition.
        {"<Licence><Field Type='CheckBox' Label='I accept'>ACCEPTED</Field>"
         "<Button Name='Next' x='1' y='1' Condition='1 == 0' EnableCondition='[ACCEPTED] == 1'>Next</Button>"
         "</Licence><Done Special='Finish'/>",
         {0},
         false,
         1,
         0,
         true,
         false},
        {"<Licence><Field Type='CheckBox' Label='I accept'>ACCEPTED</Field>"
         "<Button Name='Next' x='1' y='1' EnableCondition='[ACCEPTED] == 1'>Next</Button>"
         "<Button Name='Skip' x='1' y='1' DialogShift='1'>Skip</Button></Licence><Done Special='Finish'/>",
         {0},
         false,
         1,
         0,
         true,
         false},
        {"<Licence><Field Type='CheckBox' Label='I accept'>ACCEPTED</Field>"
         "<Button Name='Next' x='1' y='1' EnableCondition='[ACCEPTED] =='>Next</Button></Licence>"
         "<Done Special='Finish'/>",
         {0},
         false,
         1,
         0,
         true,
         false},
    };
    for (const Case& c : cases) {
        Console console(c.dialogs, 0);
        // Starts at 0, so the Next button's EnableCondition is false until a yes turns the
        // variable to 1.
        console.set("ACCEPTED", "0");
        console.provider->yesNoAnswers = c.answers;
        // Needed for the declined case: without an end of the input, a page that keeps asking
        // would get -1 again and again.
        console.provider->endWhenUsedUp = true;
        console.provider->unattended = c.unattended;
        const std::string label = c.dialogs + " / " + std::to_string(c.answers.size());
        EXPECT_EQ(console.ui.startDialogs(), 0) << label;
        console.ui.finish();
        const std::string text = console.out.text();
        EXPECT_EQ(int32_t(console.provider->questions.size()), c.asked) << label;
        int32_t times = 0;
        // Goes on one character after each find, which is enough to count the message, as it can
        // not overlap itself.
        for (size_t at = text.find(again); at != std::string::npos; at = text.find(again, at + 1)) ++times;
        EXPECT_EQ(times, c.againTimes) << label << "\n" << text;
        EXPECT_EQ(text.find(stopped) != std::string::npos, c.stoppedText) << label << "\n" << text;
        // Dialog 1 is the Finish page behind the licence; a held page leaves the position at 0.
        EXPECT_EQ(console.manager.getPosition()->dialog, c.reachedFinish ? 1 : 0) << label;
        if (!c.reachedFinish) {
            EXPECT_EQ(console.manager.getOutcome(), OutcomeCancelled) << label;
            EXPECT_EQ(console.ui.getExitCode(), GenericUI::ExitCancelled) << label;
        }
    }
}

// The worker is a plain function pointer and can capture nothing, so its result is passed in and
// its thread passed out through these globals.
int32_t workerResult = 0;
std::thread::id workerThread;
// Adds one to the int behind context, which proves both that the worker was called and that the
// pointer reached it unchanged.
int32_t recordingWorker(void* context)
{
    workerThread = std::this_thread::get_id();
    *static_cast<int32_t*>(context) += 1;
    return workerResult;
}

TEST(ConsoleUIDialogue, RunCallsTheWorkerOnThisThread)
{
    struct Case {
        int32_t result;
        bool setCode;
        int32_t code;
        int32_t expected;
    };
    // An exit code that was set wins over the worker's result, even when it is 0 and the worker
    // returned 7. Only without one does the worker's 7 come through.
    const Case cases[] = {{7, false, 0, 7}, {7, true, 0, 0}, {0, true, -3, -3}};
    for (const Case& c : cases) {
        ConsoleUI ui(0, 0, 1);
        if (c.setCode) ui.setExitCode(c.code);
        workerResult = c.result;
        int32_t calls = 0;
        EXPECT_EQ(ui.run(recordingWorker, &calls, nullptr), c.expected);
        EXPECT_EQ(calls, 1);
        // Equal ids mean the console front end starts no thread for the worker, so run() returns
        // only after the worker is done.
        EXPECT_EQ(workerThread, std::this_thread::get_id());
    }
}

}  // namespace
