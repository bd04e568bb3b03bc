// The installation script: loading and parsing install.xml, and the
// initialisation pass that reads it into the engine's model.
#include <cstdio>
#include <cstring>

#include "engine/FileActionCalls.h"
#include "engine/Installer.h"
#include "engine/InstallerUI.h"
#include "foundation/FileUtils.h"
#include "foundation/Memory.h"
#include "foundation/PStream.h"

namespace {

// Runs a fixed sequence of numbered steps that stops at the first non-zero result. The first step
// makes sure the member script holds the parsed document, taken from the payload when installing
// and from the installed copy on disk when uninstalling; later steps such as the product
// description search that document, so parsing must come first. Within a step a cause travels as
// an ErrorChain and leaves as an integer result. Failures to load the script are also kept in
// settings.scriptLoadFailure, which outlives the pass.
const char* const ScriptAlias = "install.xml";
const char* const ScriptMethod = "Installer::loadInstallationScript";
// The shift is done in 64 bits because 1 << 31 does not fit a 32-bit int. The size test uses >=,
// so the largest script accepted is 2147483647 bytes.
constexpr int64_t MaxScriptSize = int64_t(1) << 31;

// Frees the script text on every return path of unpackAndParseXML, including the early error
// returns.
struct HeapBuffer {
    char* data = nullptr;
    ~HeapBuffer() { memFree(data); }
};

}  // namespace

// Returns the caller's holder, empty on success. An installing run gets here twice: init loads the
// script, and StepParse then finds it loaded. For an uninstallation init reads only the action
// log, so StepParse does the real load.
ErrorChain* Installer::unpackAndParseXML(ErrorChain* error)
{
    ErrorChain::reset(error);
    // A non-zero element count is the sole mark of a loaded script, so a repeated call succeeds
    // without reading anything again.
    if (script.GetCount() > 0) return error;
    HeapBuffer buffer;
    int64_t size = 0;
    if (isUninstallMode()) {
        if (!InstallerFileUtils::readFileBuf(error, getInstalledScriptPath().textOrEmpty(), &size, &buffer.data)
                 ->isEmpty())
            return error;
    } else {
        logLine(log, "Decompressing installation file");
        if (!payload.decompressFile(error, ScriptAlias, &buffer.data, &size, nullptr)->isEmpty()) return error;
    }
    logLine(log, "Parsing installation file");
    if (size >= MaxScriptSize) {
        return ErrorChain::make(error, "Installer::unpackAndParseXML", -1,
                                "Installation file too big for parsing. (size: %lld)", static_cast<long long>(size));
    }
    // Declared after buffer and therefore destroyed before it, so the attached bytes outlive the
    // stream.
    PBufStream stream;
    stream.Attach(buffer.data, size);
    ErrorChain cause;
    stream.Open(&cause);
    // An installed script is parsed without the strict flags, so a successful parse says less
    // about its content than it does for the payload's script.
    int32_t flags = isUninstallMode() ? 0 : PXML::StrictAll;
    // A script without a single element is no script either.
    if (!script.ParseStreamStrict(&cause, &stream, flags)->isEmpty() ||
        (script.GetCount() == 0 &&
         ErrorChain::make(&cause, "Installer::unpackAndParseXML", -1, "The installation file holds no element"))) {
        // Elements left from a failed parse would make the next call take the script as loaded and
        // report success.
        script.Clear();
        return ErrorChain::wrap(error, &cause, "Installer::unpackAndParseXML", -1,
                                "Failed parsing the installation file!");
    }
    return error;
}

// Stores the cause by case: payload script unreadable, installed script missing, or installed
// script present but unreadable. Only the missing case drops the underlying cause, since the
// absent file explains it.
void Installer::noteScriptFailure(const ErrorChain& cause)
{
    // Wrapping needs a chain it may modify; the copy leaves the caller's error intact for
    // failureCode, which runs afterwards.
    ErrorChain copy = cause;
    if (!isUninstallMode()) {
        ErrorChain::wrap(&settings.scriptLoadFailure, &copy, ScriptMethod, -1,
                         "The installation script in the installer's payload cannot be read");
        return;
    }
    const char* path = getInstalledScriptPath().textOrEmpty();
    if (path[0] == 0 || !fileActionCalls().pathExists(path)) {
        ErrorChain::make(&settings.scriptLoadFailure, ScriptMethod, -1, "The installation script %s is missing", path);
        return;
    }
    ErrorChain::wrap(&settings.scriptLoadFailure, &copy, ScriptMethod, -1, "The installation script %s cannot be read",
                     path);
}

int32_t Installer::loadInstallationScript(InstallerUI* ui)
{
    // Clears the cause of an earlier pass, so that a later success does not still show it.
    ErrorChain::reset(&settings.scriptLoadFailure);
    // ScriptStepCount equals the last step, 14, not one past it, hence the <=. A step added at the
    // end must also move that constant.
    for (int32_t step = StepParse; step <= ScriptStepCount; ++step) {
        int32_t result = runScriptStep(static_cast<ScriptStep>(step), ui);
        if (result != 0) return result;
    }
    return 0;
}

namespace {

// The newest code of a failure as a negative result: a positive or zero
// code (an empty script gives +2) must not read as success.
int32_t failureCode(const ErrorChain& error)
{
    // For example, -5 stays -5, while 0 and 2 both become -1.
    int32_t code = error.code();
    return code < 0 ? code : -1;
}

}  // namespace

// Zero lets the pass go on, and any other value ends it. Steps that do not apply to the current
// mode or front end return 0.
int32_t Installer::runScriptStep(ScriptStep step, InstallerUI* ui)
{
    (void)ui;
    ErrorChain error;
    bool graphical = settings.uiKind == UiKindGraphical;
    switch (step) {
    case StepParse:
        // Nothing is undone from records that cannot be trusted.
        if (isUninstallMode() && !uninstallPass.actionLogFile.isEmpty() &&
            !checkUninstallRecords(&settings.scriptLoadFailure, uninstallPass.actionLogFile.c_str(), nullptr, false)
                 ->isEmpty()) {
            // The record check wrote its cause straight into scriptLoadFailure, so
            // noteScriptFailure is not needed on this path.
            logLine(log, "ERROR: %s", ErrorChain::toString(&settings.scriptLoadFailure).textOrEmpty());
            return -1;
        }
        if (!unpackAndParseXML(&error)->isEmpty()) {
            logLine(log, "ERROR: Failed parsing the XML installation file: %s",
                    ErrorChain::toString(&error).textOrEmpty());
            noteScriptFailure(error);
            return failureCode(error);
        }
        return 0;
    case StepLogVariables:
        if (!isUninstallMode()) return 0;
        logLine(log, "Reading previous installation variables");
        if (initValuesFromLogFile(&error)->isEmpty()) return 0;
        logLine(log, "%s", ErrorChain::toString(&error).textOrEmpty());
        if (!uninstallPass.actionLogFile.isEmpty())
            ErrorChain::wrap(&settings.scriptLoadFailure, &error, ActionLogMessage::CheckMethod, -1,
                             "The action log %s holds a VAR line without a name", uninstallPass.actionLogFile.c_str());
        return -1;
    case StepProductDescription:
        logLine(log, "Getting product description");
        // Only the presence of the element matters here; the index found is not kept.
        if (script.FindNext("ProductDesc", -1) >= 0) return 0;
        // A file that parses (loosely, in uninstall mode) but is no script.
        if (isUninstallMode())
            ErrorChain::make(&settings.scriptLoadFailure, ScriptMethod, -1,
                             "The installation script %s holds no product description",
                             getInstalledScriptPath().textOrEmpty());
        else
            ErrorChain::make(&settings.scriptLoadFailure, ScriptMethod, -1,
                             "The installation script in the installer's payload holds no product description");
        return -1;
    case StepDiskSpaceInfo:
        logLine(log, "Getting information about the disk space evaluation");
        return parseDiskSpaceInfo();
    case StepFileSets:
        logLine(log, "Getting file sets");
        if (parseFileSets() != 0) return -1;
        // Unpacking ahead works from the file records, so it starts only once parseFileSets has
        // succeeded.
        if (contentReadAhead() && !isUninstallMode()) prepareContent();
        return 0;
    case StepColourThemes:
        if (!graphical) return 0;
        logLine(log, "Getting GUI colour theme info");
        parseColourTheme();
        return 0;
    case StepUiConfiguration:
        if (!parseUiConfiguration(&error)->isEmpty()) {
            logLine(log, "ERROR: Parsing XML UI configurations failed");
            return -1;
        }
        return 0;
    case StepDialogs:
        logLine(log, "Getting UI dialogs");
        if (!parseDialogs(&error)->isEmpty()) {
            logLine(log, "ERROR: Getting dialogs info. Aborting!");
            return -1;
        }
        return 0;
    case StepControlVariables:
        logLine(log, "Getting control variables names");
        // Missing names are no failure: setControlVariable skips a slot whose name is empty.
        if (!parseControlVariables()) {
            logLine(log, "WARNING: There are no control variable names provided in the installation xml!");
        }
        return 0;
    case StepExcludedVariables:
        parseExcludeVariables();
        return 0;
    case StepApplyColourTheme:
        if (!graphical) return 0;
        logLine(log, "Initializing GUI colour theme");
        initColourThemeOfDialogs();
        return 0;
    case StepPreviousInstallations:
        return runPreviousInstallationStep();
    case StepDefaultValues:
        logLine(log, "Initializing default values");
        if (initVariables() != 0) {
            logLine(log, "ERROR: Parsing XML Default values (This may indicate wrong configuration file format)");
            return -1;
        }
        return 0;
    case StepLegacyInstallations:
        // Relies on StepPreviousInstallations having had its turn earlier in the pass; if it did
        // not mark itself as run, nothing is recorded and the pass still succeeds.
        if (!previousInstallationStepRan()) return 0;
        recordPreviousInstallations();
        return 0;
    }
    // Reached only by a value outside the enumeration, as each case returns.
    return -1;
}
