/*
 * Carries an installer's dialogs through a console: it prints a page's controls, asks its fields
 * through the input provider and moves forward until the dialog manager finishes, blocks or is
 * asked to exit. startDialogs drives that loop, showDialog and showSubDialog print and ask one
 * page, and finish settles the outcome and reports it. The exit request kept by the dialog manager
 * is the common stop signal: a cancel, ended input or a held page sets it, and the printing,
 * paging and asking loops check it. Installer texts pass through printableText before they reach
 * the output, while the quiet setting and the progress line flag decide what is written.
 */
#include "frontend/console/ConsoleUI.h"

#include <cstdio>
#include <cstring>

#include "engine/DialogModel.h"
#include "engine/InstallExchangeInfo.h"
#include "engine/SystemRecords.h"
#include "engine/VariableManager.h"
#include "foundation/ConsoleOutput.h"
#include "foundation/ProcessEnvironment.h"
#include "foundation/SecretText.h"
#include "foundation/StringHashMap.h"
#include "foundation/StringUtils.h"
#include "foundation/ThreadSystem.h"
#include "frontend/DialogManager.h"
#include "frontend/console/ConsoleFields.h"
#include "frontend/console/InputProvider.h"
#include "frontend/markup/MarkdownDocument.h"
#include "frontend/markup/PlainTextTranslator.h"
#include "frontend/markup/RtfTextConverter.h"

namespace {

const char* const BannerRule = "*******************************\n";
const char* const InstallerBanner = "* Querl Group installer       *\n";
const char* const UninstallerBanner = "* Querl Group uninstaller     *\n";
const char* const ContinuePrompt = "Press Enter to continue...";
const char* const NextPagePrompt = "\nPress ENTER for the next page...";
const char* const HeldPageText = "These answers do not let the installation go on; please answer again.\n";
const char* const HeldPageEndText = "These answers do not let the installation go on: it is cancelled.\n";
const char* const ColourVariable = "QUERL_INSTALLER_COLOR_OUTPUT";

// Indexed by message kind, as TitleColours is, so both tables must keep the order of the kinds;
// showMessage checks the range before it uses either.
const char* const DefaultTitles[] = {"Querl Group Installer Information", "Querl Group Installer Warning",
                                     "Querl Group Installer Error"};
const char* const TitleColours[] = {"\x1b[0;32m", "\x1b[0;33m", "\x1b[0;31m"};
const char* const ResetColour = "\x1b[0m";

const char* const CannotAbortText = "\n[CTRL-C] The installation is running and can not be aborted!\n";
const char* const BusyText = "\n[CTRL-C] The installer is busy and cannot be interrupted\n";
const char* const AbortingText = "\n[CTRL-C] Aborting installation...\n";

// The console taken when its size cannot be read (RTF line width).
constexpr int32_t FallbackColumns = 80;
constexpr int32_t FallbackRows = 24;
// The narrowest line of a marked-up text on the console.
constexpr int32_t MinimumMarkdownWidth = 80;
// The RTF converter's plain mode without a callback: styles are dropped.
constexpr int RtfPlainWithoutCallback = 2;

class StandardOutput : public ConsoleUI::Output {
public:
    void write(const char* text) override { fputs(text, stdout); }
    void writeColoured(const char* text, bool colours) override { zevrin_cprint(colours, text); }
    void flush() override { fflush(stdout); }
    bool windowSize(int32_t* columns, int32_t* rows) override { return getConsoleWindowSize(columns, rows); }
};

// The target as long as setOutput has given no other; setting a null output returns to it.
StandardOutput standardOutput;

// Bytes of 128 and above pass, so UTF-8 characters stay whole, as do tab to carriage return. ESC
// (27) and DEL (127) do not, which keeps a text from sending escape sequences to the terminal. The
// parameter has to be unsigned: as a negative char a UTF-8 byte would fail the test for 32.
bool isPrintableByte(unsigned char c) noexcept
{
    return (c >= 32 && c != 127) || (c >= '\t' && c <= '\r');
}

// A null or empty text has nothing visible. Bytes above 127 count as visible whether char is
// signed or not: negative values lie below tab, positive ones above carriage return.
bool hasVisibleText(const char* text) noexcept
{
    for (const char* p = text; p != nullptr && *p != 0; ++p)
        if (*p != ' ' && (*p < '\t' || *p > '\r')) return true;
    return false;
}

// The keys present in a control's Details.
struct ControlDetails {
    bool ignoreQuiet = false;
    bool markdown = false;
};

// Only the presence of a key counts, its value is not looked at; null or empty details leave both
// flags off.
ControlDetails readDetails(const char* details)
{
    ControlDetails found;
    if (details == nullptr || details[0] == 0) return found;
    StringMap map;
    parseKeyValueMap(details, map, ";", '=', 0);
    found.ignoreQuiet = map.contains("IgnoreQuiet");
    found.markdown = map.contains("QuerlMarkdown");
    return found;
}

}  // namespace

ConsoleUI::Output::~Output()
{}

ConsoleUI::ConsoleUI(int32_t uninstallMode, int32_t ignoreErrors, int32_t quiet) noexcept
    : GenericUI(uninstallMode, ignoreErrors), quiet(quiet)
{
    statusText[0] = 0;
    lineBuilder.initWithBlock(1024, 2.0f);
}

ConsoleUI::~ConsoleUI()
{}

// Ownership stays with the caller: the destructor does not delete the output, so it must live as
// long as this object writes to it.
void ConsoleUI::setOutput(Output* value) noexcept
{
    output = value;
}

ConsoleUI::Output& ConsoleUI::out() const noexcept
{
    return output != nullptr ? *output : standardOutput;
}

bool ConsoleUI::exitRequested() const noexcept
{
    return dialogManager != nullptr && dialogManager->isExitRequested() != 0;
}

// Without an installer or variable manager a condition counts as met. Callers treat a negative
// result differently: a test for != 0 takes it as met, a test for > 0 does not.
int32_t ConsoleUI::evaluate(const char* condition)
{
    VariableManager* variables = installer != nullptr ? installer->getVariableManager() : nullptr;
    return variables != nullptr ? variables->evalCondition(condition) : 1;
}

// ---- colours and texts --------------------------------------------------------

bool ConsoleUI::coloursFromSetting(const char* value) noexcept
{
    // Colours go off only for a value that starts with a number equal to zero, such as "0" or
    // "0x0". A missing value, an empty one or a word like "no" gives sscanf nothing to convert and
    // leaves them on.
    int number = 0;
    if (value == nullptr || sscanf(value, "%i", &number) != 1) return true;
    return number != 0;
}

bool ConsoleUI::coloursEnabled() noexcept
{
    // The environment is read once, at the first call, and later changes to the variable have no
    // effect. When getEnv fails, null is passed on instead of the buffer, which may hold nothing
    // usable.
    static const bool enabled = [] {
        char value[64];
        return coloursFromSetting(getEnv(ColourVariable, value, sizeof value) >= 0 ? value : nullptr);
    }();
    return enabled;
}

// Copies the runs of bytes between the unprintable ones, so ESC followed by "[0mText" comes out as
// "[0mText". Secrets are masked only after that, because a control byte inside a secret could
// otherwise keep it from being recognised.
RefString ConsoleUI::printableText(const char* text)
{
    StringBuilder kept;
    const char* run = text;
    for (const char* p = text; p != nullptr && *p != 0; ++p) {
        if (isPrintableByte(static_cast<unsigned char>(*p))) continue;
        kept.appendN(run, p - run);
        run = p + 1;
    }
    if (run != nullptr) kept.append(run);
    RefString result = kept.toRefString();
    RefString masked;
    // If secrets were found but no masked text came back, the bare mask is shown, never the
    // unmasked text.
    if (maskSecretTexts(result.c_str(), &masked) > 0)
        result = masked.c_str() != nullptr ? masked : RefString(SecretMask);
    return result.c_str() != nullptr ? result : RefString("");
}

// ---- the dialogue -------------------------------------------------------------

int32_t ConsoleUI::startDialogs()
{
    if (dialogManager == nullptr || installer == nullptr) return -1;
    dialogManager->setFirstDialog();
    int32_t result = 0;
    auto stopped = [this] { return dialogManager->isExitRequested() != 0 || dialogManager->isFinished() != 0; };
    while (!stopped() && result == 0) {
        const DialogManager::Position page = *dialogManager->getPosition();
        const DialogRecord* record = installer->getDialog(page.dialog, page.subDialog);
        if (record != nullptr && record->blockingCondition) {
            // Only an Automated page is polled until its condition holds; for another page the
            // loop goes on to next after this one evaluation, whatever it gave.
            int32_t passed = dialogManager->evaluateDialogCondition();
            // An Automated page waits for its condition by itself; a cancel
            // (the exit request) ends the wait as well.
            while (passed == 0 && record->hasFlag(DialogAutomated) && !stopped()) {
                Zevrin::threadsys::sleepMilliseconds(AutomatedPollMilliseconds);
                passed = dialogManager->evaluateDialogCondition();
            }
            if (stopped()) break;
        }
        // Leaving here keeps result at 0: the cancel is carried by the exit request, not by the
        // return value.
        if (!waitForForward(page.dialog, page.subDialog)) {
            dialogManager->requestExit();
            break;
        }
        result = dialogManager->next(1);
    }
    // A page that blocks ends the console's run in failure, saying why.
    if (result != 0 && dialogManager->failOnBlockedPage()) result = 0;
    return result;
}

// A page is held when it shows at least one forward button (positive dialogShift, condition met)
// and none of those shown is enabled. One enabled button is enough to release it, an empty enable
// condition counts as enabled, and a page without a forward button is not held.
bool ConsoleUI::forwardHeld(int32_t dialog, int32_t subDialog)
{
    bool forwardShown = false;
    const int32_t count = installer->getButtonCount(dialog, subDialog);
    for (int32_t i = 0; i < count; ++i) {
        const ButtonRecord* button = installer->getButton(dialog, i, subDialog);
        if (button == nullptr || button->dialogShift <= 0 || evaluate(button->condition) == 0) continue;
        if (button->enableCondition[0] == 0 || evaluate(button->enableCondition) != 0) return false;
        forwardShown = true;
    }
    return forwardShown;
}

// A field type counts as a question if makeConsoleField creates an object for it. The object
// serves only this test and is deleted at once; nothing is prompted.
bool ConsoleUI::asksQuestions(int32_t dialog, int32_t subDialog)
{
    const int32_t count = installer->getFieldCount(dialog, subDialog);
    for (int32_t i = 0; i < count; ++i) {
        const FieldRecord* record = installer->getField(dialog, i, subDialog);
        ConsoleInterface::ConsoleField* field =
            record != nullptr ? ConsoleInterface::makeConsoleField(record->type) : nullptr;
        delete field;
        if (field != nullptr) return true;
    }
    return false;
}

bool ConsoleUI::waitForForward(int32_t dialog, int32_t subDialog)
{
    // An unattended run takes the values it is given and asks nothing: no
    // page waits for an answer there.
    if (inputProvider == nullptr || inputProvider->answersUnattended()) return true;
    // Each round asks the page's fields again and then tests the buttons anew, since new answers
    // can change their enable conditions. Input that ends during runFields is noticed at the top
    // of the next round.
    while (forwardHeld(dialog, subDialog)) {
        if (exitRequested() || inputProvider->isInterrupted()) return false;
        // A page without questions the console asks cannot come to another
        // answer.
        if (!asksQuestions(dialog, subDialog)) {
            out().write(HeldPageEndText);
            out().flush();
            return false;
        }
        out().write(HeldPageText);
        out().flush();
        runFields(dialog, subDialog);
    }
    // A cancel during the last round of questions still counts, even if its answers released the
    // page.
    return !exitRequested();
}

void ConsoleUI::finish()
{
    // Comes first so that an error summary does not start on top of a half-drawn progress line.
    endProgressLine();
    // The exit code and the closing message tell the same outcome: a failed
    // installation, whatever pages followed its work, or a cancelled one is
    // never reported as a success to whoever started the installer.
    const DialogOutcome outcome = settleOutcome();
    // A cancelled run is reported as unsuccessful too, but without the summary.
    if (outcome == OutcomeFailed) printErrorSummaryAtEnd();
    if (inputProvider != nullptr) inputProvider->reportResult(outcome != OutcomeSucceeded);
}

void ConsoleUI::printErrorSummaryAtEnd()
{
    const FixedStringList* errors = installer != nullptr ? installer->getErrorList() : nullptr;
    if (errors == nullptr || errors->count() == 0) return;
    // Shown already, unless quiet kept the final page's lines back.
    if (quiet == 0 && dialogManager != nullptr && dialogManager->errorSummaryShown() >= errors->count()) return;
    // The installer cannot be null here, because a null one leaves errors null and the function
    // has returned above.
    const bool uninstalling = uninstallMode != 0 || installer->isUninstallMode();
    out().write(uninstalling ? "Uninstallation errors summary:\n" : "Installation errors summary:\n");
    for (int32_t i = 0; i < errors->count(); ++i) {
        out().write(printableText(errors->text(i)).textOrEmpty());
        out().write("\n");
    }
    out().flush();
}

// The banner goes out only ahead of dialog 0 and not in quiet mode. The -1 passed on addresses the
// dialog's own page rather than one of its subdialogs.
void ConsoleUI::showDialog(int32_t dialog)
{
    if (dialog == 0 && quiet == 0) {
        const bool uninstalling = uninstallMode != 0 || (installer != nullptr && installer->isUninstallMode());
        out().write(BannerRule);
        out().write(uninstalling ? UninstallerBanner : InstallerBanner);
        out().write(BannerRule);
        out().flush();
    }
    showSubDialog(dialog, -1);
}

void ConsoleUI::showSubDialog(int32_t dialog, int32_t subDialog)
{
    printPage(dialog, subDialog);
    // Printing can itself wait for Enter, so an exit may have been requested by now; no question
    // is asked after it.
    if (!exitRequested()) runFields(dialog, subDialog);
}

void ConsoleUI::printPage(int32_t dialog, int32_t subDialog)
{
    if (installer == nullptr) return;
    // The resume position belongs to one page. Another dialog or subdialog sets it back to 0,
    // while a repeated call for the same page starts the control loop at resumeIndex.
    if (dialog != lastDialog || subDialog != lastSubDialog) {
        lastDialog = dialog;
        lastSubDialog = subDialog;
        resumeIndex = 0;
    }
    const DialogRecord* page = installer->getDialog(dialog, subDialog);
    pageHasCondition = page != nullptr && static_cast<bool>(page->blockingCondition);

    const int32_t count = installer->getControlCount(dialog, subDialog);
    for (int32_t i = resumeIndex; i < count && !exitRequested(); ++i) {
        const ControlRecord* control = installer->getControl(dialog, i, subDialog);
        if (control == nullptr) continue;
        const ControlDetails details = readDetails(control->details);
        // Quiet mode still lets a control through if its details carry IgnoreQuiet or the page has
        // a blocking condition, whose texts the user may need to get past it. ControlText goes by
        // the page's condition alone and ignores the IgnoreQuiet key.
        const bool allowed = quiet == 0 || details.ignoreQuiet || pageHasCondition;
        switch (control->type) {
        case ControlText:
            if ((quiet == 0 || pageHasCondition) && evaluate(control->condition) != 0) {
                printTextElement(*control);
                ++resumeIndex;
            }
            break;
        case ControlRichEditText:
            if (allowed && evaluate(control->condition) != 0) {
                printPayloadText(*control, details.markdown, details.ignoreQuiet);
            }
            break;
        // These two types are printed only when their details mark the content as Markdown; there
        // is no conversion for them otherwise.
        case ControlHtmlEditText:
        case ControlPlainEditText:
            // A malformed condition hides these as well.
            if (evaluate(control->condition) > 0 && details.markdown && allowed)
                printPayloadText(*control, true, details.ignoreQuiet);
            break;
        default:
            if (quiet == 0) ++resumeIndex;
            break;
        }
    }
}

// Ending the progress line clears its flag, so the earlier value is stored again afterwards;
// setStatusText then keeps holding back its output as it did before this text.
void ConsoleUI::printTextElement(const ControlRecord& control)
{
    const bool lineWasActive = progressLineActive.load();
    if (lineWasActive) endProgressLine();
    if (control.content != nullptr && control.content[0] != 0) {
        RefString text(control.content);
        VariableManager* variables = installer->getVariableManager();
        // The text starts out as the raw content, which is what gets printed if there is no
        // variable manager to expand it.
        if (variables != nullptr) variables->expandToString(control.content, text, false);
        const RefString shown = printableText(text.c_str());
        out().write(shown.textOrEmpty());
        out().write("\n");
    }
    progressLineActive.store(lineWasActive);
}

void ConsoleUI::printPayloadText(const ControlRecord& control, bool markdown, bool ignoreQuiet)
{
    if (inputProvider != nullptr) inputProvider->waitForEnter(ContinuePrompt);
    // A cancel at the prompt leaves before resumeIndex is advanced and before the progress line is
    // touched.
    if (exitRequested()) return;
    const bool lineWasActive = progressLineActive.load();
    if (lineWasActive) endProgressLine();
    AliasData data;
    ErrorChain error;
    // An empty error chain means the payload was obtained. On failure nothing is printed, yet the
    // control still counts in resumeIndex below.
    if (control.content != nullptr && installer->GetAliasData(&error, control.content, &data)->isEmpty() &&
        data.data != nullptr) {
        // The payload bytes are not terminated.
        RefString text;
        text.assignN(data.data, static_cast<size_t>(data.size));
        data.release();
        if (markdown) {
            printMarkdown(text.c_str(), ignoreQuiet);
        } else {
            int32_t columns = FallbackColumns, rows = FallbackRows;
            // The fallback is assigned again because a failed call may have altered columns. The
            // RTF text is then laid out two columns narrower than the console, 78 for the fallback
            // of 80.
            if (!out().windowSize(&columns, &rows)) columns = FallbackColumns;
            RtfTextConverter converter;
            const char* plain = converter.convert(text.c_str(), RtfPlainWithoutCallback, columns - 2);
            if (plain != nullptr) printPaged(plain, ignoreQuiet);
        }
    }
    progressLineActive.store(lineWasActive);
    ++resumeIndex;
}

void ConsoleUI::printMarkdown(const char* text, bool ignoreQuiet)
{
    if (text == nullptr) return;
    MarkdownOptions options;
    options.flags = MarkdownOptions::CallerFlags;
    options.indentWidth = 4;
    options.separator = ' ';
    MarkdownDocument document(options);
    // A text that does not parse is left out altogether rather than shown with its raw markup.
    if (document.parse(text).status != 0) return;

    int32_t columns = 0, rows = 0;
    if (!out().windowSize(&columns, &rows)) columns = 0;
    MarkdownOptions layout = options;
    layout.flags = InstallerPlainTextTranslator::ListIndent | InstallerPlainTextTranslator::WordWrap |
        InstallerPlainTextTranslator::CollectRuns;
    layout.indentChar = ' ';
    layout.bulletChar = '-';
    layout.indentWidth = 2;
    // Here separator carries the wrap width: two columns less than the console, but at least 80. A
    // console of 120 columns gives 118, one of 81 gives 80 because 79 is too narrow, and an
    // unknown size (columns 0, so -2) gives 80 as well.
    layout.separator = columns - 2 > MinimumMarkdownWidth ? columns - 2 : MinimumMarkdownWidth;
    InstallerPlainTextTranslator translator(layout);
    document.translate(translator);
    printPaged(translator.getResultCStr(), ignoreQuiet);
}

void ConsoleUI::printPaged(const char* text, bool ignoreQuiet)
{
    if (exitRequested() || text == nullptr) return;
    const RefString shown = printableText(text);
    const char* p = shown.textOrEmpty();
    lineBuilder.clear();

    int32_t columns = 0, rows = 0;
    // The two rows held back take the blank line and the prompt that follow a page, so 24 rows
    // leave 22 lines of text. Requiring more than two rows also keeps pageLines above zero, which
    // the modulo below depends on.
    if (out().windowSize(&columns, &rows) && rows > 2) {
        const bool pauses = quiet == 0 || ignoreQuiet;
        int32_t pageLines = rows - 2;
        int64_t lineBreaks = 0;
        bool paused = false;
        bool paging = true;
        while (paging && *p != 0) {
            const char* lineEnd = strchr(p, '\n');
            // The last line may lack a line break. It is collected and p moved to the terminator,
            // so the append after the loop adds nothing twice.
            if (lineEnd == nullptr) {
                lineBuilder.append(p);
                p += strlen(p);
                break;
            }
            lineBuilder.appendN(p, lineEnd + 1 - p);
            p = lineEnd + 1;
            ++lineBreaks;
            // Without pauses the lines just gather in lineBuilder and go out in one piece after
            // the loop.
            if (lineBreaks % pageLines != 0 || !pauses) continue;
            out().write(lineBuilder.c_str() != nullptr ? lineBuilder.c_str() : "");
            lineBuilder.clear();
            if (inputProvider != nullptr) inputProvider->waitForEnter(NextPagePrompt);
            out().write("\n\n\n");
            out().flush();
            paused = true;
            if (exitRequested()) return;
            // The console may have been resized during the wait, so the next page uses its current
            // height. If the size can no longer be read, or is too small, the loop ends and the
            // remaining text is written without further pauses.
            if (!out().windowSize(&columns, &rows) || rows <= 2) {
                paging = false;  // the rest goes out whole
            } else {
                pageLines = rows - 2;
            }
        }
        lineBuilder.append(p);
        // The last page of a text that was paged gets its pause too, unless
        // it holds only white space or paging ended because the console
        // became unusable.
        if (paging && paused && hasVisibleText(lineBuilder.c_str())) {
            out().write(lineBuilder.c_str());
            lineBuilder.clear();
            if (inputProvider != nullptr) inputProvider->waitForEnter(NextPagePrompt);
            out().write("\n\n\n");
        }
        if (lineBuilder.length() > 0) out().write(lineBuilder.c_str());
        lineBuilder.clear();
    } else {
        // Without a usable window size, as may happen with redirected output, the text is written
        // whole and nobody is asked to press Enter.
        out().write(p);
    }
    out().flush();
}

// ---- status, progress, log and messages -----------------------------------------

int32_t ConsoleUI::setProgress(int32_t percent)
{
    progress = percent;
    return 0;
}

// In quiet mode the stored status stays as it was. Otherwise one trailing line break is removed,
// because the output adds its own.
int32_t ConsoleUI::setStatusText(const char* text)
{
    if (quiet != 0) return 0;
    boundedStrCopy(statusText, text != nullptr ? text : "", StatusTextSize);
    const size_t length = strlen(statusText);
    if (length > 0 && statusText[length - 1] == '\n') statusText[length - 1] = 0;
    // While a progress line is active the text is only stored, since writing it here would break
    // into that line.
    if (!progressLineActive.load()) {
        const RefString shown = printableText(statusText);
        out().write(shown.textOrEmpty());
        out().write("\n");
        out().flush();
    }
    return 0;
}

// A null text is ignored, but an empty one still writes a blank line.
int32_t ConsoleUI::appendLogLine(const char* text, bool)
{
    if (quiet != 0 || text == nullptr) return 0;
    const RefString shown = printableText(text);
    out().write(shown.textOrEmpty());
    out().write("\n");
    return 0;
}

// Only sets the flag; from here until endProgressLine clears it, setStatusText stores its text
// without writing it.
int32_t ConsoleUI::beginProgress()
{
    progressLineActive.store(true);
    return 0;
}

int32_t ConsoleUI::endProgress()
{
    endProgressLine();
    return 0;
}

// Covers the line with spaces between two carriage returns, so the buffer needs the line width
// plus three: both returns and the terminator. In quiet mode it returns before the flag is
// cleared, so an active flag stays set.
void ConsoleUI::endProgressLine()
{
    if (quiet != 0) return;
    progressLineActive.store(false);
    char blank[ProgressLineWidth + 3];
    blank[0] = '\r';
    memset(blank + 1, ' ', ProgressLineWidth);
    blank[ProgressLineWidth + 1] = '\r';
    blank[ProgressLineWidth + 2] = 0;
    out().write(blank);
    out().flush();
    out().write("\n");
}

// Returns 0 for consent and 1 for refusal. An empty question counts as consent; with quiet set or
// no input provider nothing is asked and the answer is refusal, even for a plain OK message.
int32_t ConsoleUI::showQuestion(const char* text, int32_t kind)
{
    if (text == nullptr || text[0] == 0) return 0;
    if (quiet != 0) return 1;
    out().write("\n");
    out().flush();
    if (inputProvider == nullptr) return 1;
    const RefString question = printableText(text);
    switch (kind) {
    case QuestionOk:
        inputProvider->showMessageAndWait(question.textOrEmpty());
        return 0;
    case QuestionOkCancel:
        // Only a result of 1 is consent; whatever else askYesNo returns counts as refusal.
        return inputProvider->askYesNo(question.textOrEmpty(), 0, "OK", "Cancel", true, true) == 1 ? 0 : 1;
    case QuestionYesNo:
        return inputProvider->askYesNo(question.textOrEmpty(), 0, "yes", "no", false, false) == 1 ? 0 : 1;
    default:
        return 1;
    }
}

// Quiet mode does not hold messages back. A missing title is replaced by the default for the kind
// unless MessageNoCaption is set, and with no title left only the text is written.
void ConsoleUI::showMessage(const char* text, const char* title, int32_t kind, int32_t flags)
{
    if (text == nullptr || text[0] == 0) return;
    const bool knownKind = kind >= MessageInformation && kind <= MessageError;
    if ((title == nullptr || title[0] == 0) && (flags & MessageNoCaption) == 0 && knownKind)
        title = DefaultTitles[kind];
    // Our own colour sequences go around texts from which every control
    // byte (ESC among them) was taken out.
    StringBuilder message;
    if (title != nullptr && title[0] != 0) {
        // A kind outside the tables may still come with a title of its own; the reset sequence
        // then stands in for a colour, so the tables are not read out of range.
        message.append(knownKind ? TitleColours[kind] : ResetColour);
        message.append("[").appendRefString(printableText(title)).append("]");
        message.append(ResetColour).append("\n");
    }
    message.appendRefString(printableText(text)).append("\n");
    out().writeColoured(message.c_str() != nullptr ? message.c_str() : "", coloursEnabled());
    out().flush();
}

// ---- cancel, fields and the worker ------------------------------------------------

bool ConsoleUI::confirmCancel()
{
    InputProvider* provider = inputProvider;
    // With no input provider or no installer the cancel is refused and nothing is printed.
    if (provider == nullptr || installer == nullptr) return false;
    const int32_t state = installer->getInstallerState();
    int32_t skip = 0;
    const RefString message = installer->getAbortMessage(state, &skip);
    const bool runningWork = state == StateSpecialOperation || state == StateBusy;

    bool answer;
    const char* fixedText = nullptr;
    // A message from the installer, or its wish to skip one, replaces the fixed texts but not the
    // rule: the cancel is still refused while work is running. In StateBusy with a message, for
    // example, that message is printed and the answer is false.
    if (skip != 0 || !message.isEmpty()) {
        answer = !runningWork;
    } else if (state == StateSpecialOperation) {
        answer = false;
        fixedText = CannotAbortText;
    } else if (state == StateBusy) {
        answer = false;
        fixedText = BusyText;
    } else {
        answer = true;
        fixedText = AbortingText;
    }
    // The exit request comes before the prompt the main thread may be
    // waiting in is woken, so that the flow it returns to stops at once
    // instead of going on with the page (the caller sets it again).
    if (answer) {
        if (dialogManager != nullptr) dialogManager->requestExit();
        provider->interrupt();
    }
    // A nonzero skip silences the text only; the answer and the exit request stand.
    if (skip == 0) {
        if (fixedText != nullptr) {
            out().write(fixedText);
        } else {
            out().write(printableText(message.c_str()).textOrEmpty());
            out().write("\n");
        }
    }
    out().flush();
    return answer;
}

// Asks the page's fields in order and returns 0 even when the questions were cut short, so callers
// have to look at the exit request. -1 means there is no input provider or installer to ask with.
int32_t ConsoleUI::runFields(int32_t dialog, int32_t subDialog)
{
    if (inputProvider == nullptr || installer == nullptr) return -1;
    const int32_t count = installer->getFieldCount(dialog, subDialog);
    for (int32_t i = 0; i < count && !exitRequested(); ++i) {
        const FieldRecord* record = installer->getField(dialog, i, subDialog);
        if (record == nullptr) continue;
        ConsoleInterface::ConsoleField* field = ConsoleInterface::makeConsoleField(record->type);
        if (field == nullptr) continue;
        const int32_t asked = field->prompt(*record, inputProvider, installer);
        // Deleted before the interrupt check, so that breaking out of the loop there does not leak
        // the field.
        delete field;
        // Input that ended (end of file, a read error) or was interrupted
        // ends the dialogue as a cancel does, instead of installing with
        // the defaults in place of the answers that never came.
        if (inputProvider->isInterrupted()) {
            if (dialogManager != nullptr) dialogManager->requestExit();
            break;
        }
        // The triggers run only if the prompt returned nonzero and fields of this page depend on
        // the variable. They run before the next field is fetched, so that it can take the change
        // into account.
        if (asked != 0 && dialogManager != nullptr &&
            (installer->getDependentElements(record->variable, dialog, subDialog) & ElementFields) != 0)
            dialogManager->executeDialogTriggers(TriggersOnFieldChange, DialogManager::Position{dialog, subDialog});
    }
    return 0;
}

// The worker runs on the calling thread, and run returns after it. An exit code that was set
// explicitly wins over the worker's result; a missing worker counts as -1.
int32_t ConsoleUI::run(Worker worker, void* context, DialogManager* manager)
{
    // A dialog manager that is already set is kept, and the one passed in is then ignored.
    if (manager != nullptr && dialogManager == nullptr) dialogManager = manager;
    const int32_t result = worker != nullptr ? worker(context) : -1;
    return exitCodeSet ? exitCode : result;
}
