// Finding what an installation replaces: an earlier installation of the same
// product (registered, or only present as its action log), the maker's
// legacy applications named in the script, legacy action logs, manual
// uninstallations and external legacy applications.
#include "engine/Installer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/CleanupLogFile.h"
#include "engine/FileActionCalls.h"
#include "engine/DialogConditions.h"
#include "engine/InstallerErrors.h"
#include "engine/InstallerUI.h"
#include "engine/VariableSystemCalls.h"
#include "foundation/PConsole.h"
#include "foundation/PathText.h"
#include "foundation/StringUtils.h"

namespace {

// The product description, with or without the Desc level around it.
const char* const ProductDescPath = "QuerlGroupInstallation/Desc/ProductDesc";
const char* const UninstallPath = "QuerlGroupInstallation/Installation/Uninstall";
const int32_t LegacyNameSize = 512;  // product names: 511 characters and the NUL

// The text of a node, "" when it has none.
const char* nodeText(const PXML& script, int32_t node)
{
    const PXMLNode* n = script.GetNode(node);
    return n && n->text ? n->text : "";
}

// Whether the ";" list holds the token, compared without regard to case
// and to the blanks around it.
bool hasToken(const char* list, const char* token)
{
    // The list is usually an attribute's value, which may be absent; then it holds no token.
    if (!list) return false;
    const size_t tokenLength = strlen(token);
    const char* p = list;
    while (*p) {
        while (*p == ' ' || *p == '\t') ++p;
        const char* end = p;
        while (*end && *end != ';') ++end;
        // The item's trailing blanks are cut off here without going back past its start, so an
        // item of blanks alone becomes empty.
        const char* last = end;
        while (last > p && (last[-1] == ' ' || last[-1] == '\t')) --last;
        // The lengths must agree first, so "x86" matches neither "x8" nor "x86_64". In "x86 ;
        // Substring" the first item is cut to 3 characters, and the second matches "substring"
        // with 9.
        if (size_t(last - p) == tokenLength && strncasecmp(p, token, tokenLength) == 0) return true;
        // Steps over the ";" but stays on the terminator, so the loop ends there and does not read
        // past the list.
        p = *end ? end + 1 : end;
    }
    return false;
}

}  // namespace

// Returns 1 when the product itself is registered and 0 when it is not; registered legacy
// applications show only in legacyCount and the control variable. The result is -1 after a removal
// was attempted or when the product's own name cannot be had.
int32_t Installer::detectLegacyApplications(bool skip)
{
    if (skip) return 0;
    // Once removals were attempted the registry no longer shows what was there before, so the
    // earlier findings are kept instead of being counted again.
    if (previous.uninstallAttempted) return -1;
    previous.state = PreviousNone;
    previous.legacyCount = 0;
    // A script without the product description gives -1; the loop then does not run, and the
    // product's own registration is still checked.
    const int32_t productDesc = script.FindNextPath(ProductDescPath, -1);
    for (int32_t node = productDesc < 0 ? -1 : script.FindChild(productDesc, "LegacyApplication", -1); node >= 0;
         node = script.FindChild(productDesc, "LegacyApplication", node)) {
        char name[LegacyNameSize];
        boundedStrCopy(name, nodeText(script, node), LegacyNameSize);
        if (!name[0]) continue;
        if (isApplicationRegistered(name, 0)) {
            ++previous.legacyCount;
            logLine(log, "Found installed legacy app: \"%s\"", name);
        }
    }
    char ownName[LegacyNameSize];
    // Leaving here keeps the legacy count found above, but sets neither control variable.
    if (getFullName(ownName, LegacyNameSize) != 0) return -1;
    if (isApplicationRegistered(ownName, 0)) previous.state = PreviousRegistered;
    if (previous.legacyCount > 0) setControlVariable(SlotLegacyInstallation, "1");
    if (previous.state != PreviousNone) setControlVariable(SlotPreviousInstallation, "1");
    return previous.state == PreviousRegistered ? 1 : 0;
}

// Builds the list of action logs and manual steps that uninstallPreviousInstallations falls back
// on. It relies on the state left by detectLegacyApplications, so that must run first. The result
// is true just when the product was found by its action log alone.
bool Installer::detectPreviousInstallations(bool skip)
{
    // Done before the test of skip, so a skipped detection leaves an empty list and not an old
    // one.
    previous.found.resize(0);
    if (skip) return false;
    const int32_t uninstall = script.FindPath(-1, UninstallPath);
    // A registered product is removed by its name, so its action log is searched for only when the
    // registry does not know it.
    if (previous.state != PreviousRegistered) {
        const int32_t logFile = uninstall >= 0 ? script.FindChild(uninstall, "InstallLogFile", -1) : -1;
        if (logFile < 0) {
            logLine(log, "ERROR: Installation does not have specified uninstall log file!");
        } else {
            RefString path;
            variables.expandToString(nodeText(script, logFile), path, false);
            if (!path.isEmpty() && variableSystemCalls().pathExists(path.c_str())) {
                previous.state = PreviousLogOnly;
                char ownName[LegacyNameSize];
                // Without a name the record is still added, since its path is what leads to the
                // action log.
                if (getFullName(ownName, LegacyNameSize) != 0) ownName[0] = 0;
                PreviousInstallationRecord record;
                record.name = ownName;
                record.pathOrTag = normalizedPath(path.c_str());
                previous.found.append(record);
                logLine(log,
                        "WARNING: Previous installation log detected with no previous installation in registry (%s)",
                        path.c_str());
            }
        }
    }
    // Counts the legacy logs and manual entries below, but not the product's own log added above.
    // The list can therefore hold one record more than this count.
    previous.listedCount = 0;
    if (uninstall >= 0) {
        for (int32_t node = script.FindChild(uninstall, "LegacyInstallLogFile", -1); node >= 0;
             node = script.FindChild(uninstall, "LegacyInstallLogFile", node)) {
            const char* appName = script.GetAttribute(node, "AppName");
            if (!appName) {
                logLine(log, "WARNING: No Application name specified to a legacy application!");
                continue;
            }
            RefString path;
            variables.expandToString(nodeText(script, node), path, false);
            // A log file that is not there means there is nothing to undo for that application, so
            // the entry is passed over without a message.
            if (path.isEmpty() || !variableSystemCalls().pathExists(path.c_str())) continue;
            ++previous.listedCount;
            PreviousInstallationRecord record;
            record.name = appName;
            record.pathOrTag = normalizedPath(path.c_str());
            previous.found.append(record);
        }
        for (int32_t node = script.FindChild(uninstall, "ManualUninstall", -1); node >= 0;
             node = script.FindChild(uninstall, "ManualUninstall", node)) {
            // An entry without a condition is listed.
            const char* condition = script.GetAttribute(node, "Condition");
            // A condition that cannot be read does not list the entry.
            if (condition && variables.evalCondition(condition) != 1) continue;
            const char* tag = nodeText(script, node);
            if (!tag[0]) continue;
            ++previous.listedCount;
            PreviousInstallationRecord record;
            record.name = script.GetAttribute(node, "AppName");
            // For a manual entry this field holds a tag for runFiles and not a path. The flag set
            // next tells the two kinds apart, so it must go with the tag.
            record.pathOrTag = tag;
            record.flags = PreviousManual;
            previous.found.append(record);
        }
    }
    // The same comparison later switches on the fallback removal: with two entries listed and one
    // application registered, 2 > 1 and the list is worked through.
    if (previous.listedCount > previous.legacyCount)
        logLine(log, "WARNING: Count of legacy installation log files is more than detected from registry (%d > %d)",
                previous.listedCount, previous.legacyCount);
    return previous.state == PreviousLogOnly;
}

int32_t Installer::externalSearchFlags(const char* details, bool* substring)
{
    // Details of "x86;substring" give both search flags and set substring; missing details leave
    // the first flag alone and substring false.
    int32_t flags = SearchRunAsProgram;
    if (hasToken(details, "x86")) flags |= SearchView32;
    *substring = hasToken(details, "substring");
    return flags;
}

int32_t Installer::findExternalApplications(int32_t node, int32_t flags, bool substring, RefStringArray* names)
{
    // The text is either a part of a name to search for or, without substring, the exact
    // registered name. Passing null for names only counts the matches.
    const char* text = nodeText(script, node);
    if (substring) {
        RefStringArray found;
        const char* publisher = script.GetAttribute(node, "Publisher");
        const int32_t count = findRegisteredApplications(&found, text, publisher ? publisher : "", flags);
        if (names) {
            for (int32_t i = 0; i < found.count; ++i) names->append(found[i]);
        }
        // A negative count from the search becomes 0, so that callers can add the result to a
        // total.
        return count > 0 ? count : 0;
    }
    // An element without text names no application, so the registry is not asked about an empty
    // name.
    if (!text[0] || !isApplicationRegistered(text, flags)) return 0;
    if (names) names->append(RefString(text));
    return 1;
}

int32_t Installer::detectExternalLegacyApplications()
{
    // This pass counts and reports; the uninstall commands are run from
    // initExternalInstallationCondition.
    previous.externalCount = 0;
    const int32_t productDesc = script.FindNextPath(ProductDescPath, -1);
    for (int32_t node = productDesc < 0 ? -1 : script.FindChild(productDesc, "ExternalLegacyApplication", -1);
         node >= 0; node = script.FindChild(productDesc, "ExternalLegacyApplication", node)) {
        bool substring = false;
        const int32_t flags = externalSearchFlags(script.GetAttribute(node, "Details"), &substring);
        // The elements are counted one by one, so an application that matches two of them adds 2
        // to the total.
        previous.externalCount += findExternalApplications(node, flags, substring, nullptr);
    }
    if (previous.externalCount > 0) {
        // The script may leave this control variable unnamed. The installations found are then
        // only logged and returned.
        if (getControlVariableName(SlotExternalLegacyInstallation)[0]) {
            setControlVariable(SlotExternalLegacyInstallation, "1");
            logLine(log, "Found %d external legacy installations.", previous.externalCount);
        } else {
            logLine(log,
                    "WARNING: External legacy installation variable is not specified and installations were found!");
        }
    }
    return previous.externalCount;
}

// ---- the script pass's step ----------------------------------------------

bool Installer::previousInstallationCheckWanted()
{
    // Without the setting the check is wanted.
    RefString check = getGlobalSetting("PreviousInstallationCheck");
    if (check.isEmpty()) return true;
    // This setting needs a positive result: a faulty condition skips the check.
    return variables.evalCondition(check.c_str()) > 0;
}

// Counts the publisher's applications, looks for this product and its legacy applications, and
// presets the variables from what it finds. The result is 0 on each path, so callers learn the
// outcome from the control variables and the previous fields.
int32_t Installer::runPreviousInstallationStep()
{
    previous.stepRan = false;
    if (!previousInstallationCheckWanted()) return 0;
    previous.stepRan = true;
    int32_t count = countPublisherApplications();
    logLine(log, "QuerlGroup installations found: %d", count);
    char text[16];
    snprintf(text, sizeof(text), "%d", count);
    setControlVariable(SlotInstallationsCount, text);
    // The variable keeps its former value unless applications were found, the script names it and
    // the log file exists.
    if (count > 0 && getControlVariableName(SlotCleanupLogFile)[0]) {
        RefString cleanupLogPath = CleanupLogFile::getCleanupLogPath();
        if (!cleanupLogPath.isEmpty() && variableSystemCalls().pathExists(cleanupLogPath.c_str()))
            setControlVariable(SlotCleanupLogFile, cleanupLogPath.c_str());
    }
    logLine(log, "Checking for previous and legacy installations for this product");
    // Detection only logs what it cannot find out; it never fails the pass.
    detectLegacyApplications(false);
    // Uses what detectLegacyApplications has just found, so it must stay after that call.
    if (previous.state != PreviousNone || previous.legacyCount > 0) setControlVariable(SlotShouldUninstall, "1");
    if (previous.state != PreviousNone) {
        logLine(log, "Initializing previous install's variable values from log");
        ErrorChain error;
        // The values of the earlier installation are a convenience here: if its log cannot be
        // read, the error is logged and the pass goes on.
        if (!initValuesFromLogWrapper(&error)->isEmpty())
            logLine(log, "ERROR: %s", ErrorChain::toString(&error).textOrEmpty());
    }
    return 0;
}

void Installer::recordPreviousInstallations()
{
    // Adds the listed logs to the state and legacy count found by detectLegacyApplications, which
    // is not called again here.
    detectPreviousInstallations(false);
    if (previous.legacyCount > 0 || previous.listedCount > 0) setControlVariable(SlotLegacyInstallation, "1");
    if (previous.state != PreviousNone) {
        // Writes the state as one character, which works for values from 0 to 9. It replaces the
        // plain "1" that detectLegacyApplications may have set, so a script can tell a registered
        // product from a leftover log.
        const char digit[2] = {char('0' + previous.state), 0};
        setControlVariable(SlotPreviousInstallation, digit);
        setControlVariable(SlotShouldUninstall, "1");
    }
    detectExternalLegacyApplications();
}

// ---- removing them ----------------------------------------------------------

int32_t Installer::uninstallPreviousInstallations(InstallerUI* ui)
{
    // Set before the test below, so detectLegacyApplications keeps its findings from now on even
    // if nothing is removed.
    previous.uninstallAttempted = true;
    const char* shouldName = getControlVariableName(SlotShouldUninstall);
    char should[64] = "";
    // Nothing is removed when the variable has no name, has no value or does not start with a
    // number other than zero: "0", an empty text and "no" all stop here, while "1" goes on.
    if (!shouldName[0] || variables.getValue(shouldName, should, sizeof should) == LookupNotFound ||
        strtol(should, nullptr, 10) == 0)
        return 0;
    // The temporary files of the removals (the copies of their action logs,
    // their backups) are named in this run's journal before they are made.
    openRunJournal();

    int32_t result = 0;
    // One removal's failure, thrown or returned, does not stop the others.
    // A removal that ran and failed leaves part of an installation that
    // this one must not go over; one that could not start (its records
    // cannot be read) changed nothing.
    auto integrated = [&](const char* name, const char* logPath, bool backup) -> int32_t {
        try {
            const int32_t removed = uninstallIntegrated(ui, name, logPath, backup);
            // Set for a removal that ran and failed. The handler below returns 1 without touching
            // it, which keeps the two kinds of failure apart.
            if (removed != 0) previous.removalFailed = true;
            return removed;
        } catch (const GenericError& e) {
            logLine(log, "%s", e.what());
            if (errorList != nullptr) errorList->add(e.what());
            return 1;
        }
    };

    char ownName[LegacyNameSize];
    // Thrown outside the lambda above, so it leaves this function, and it does so before anything
    // has been removed.
    if (getFullName(ownName, LegacyNameSize) != 0) throw InstallerError("ERROR: Could not obtain Application name");
    const int32_t productDesc = script.FindNextPath(ProductDescPath, -1);
    for (int32_t node = productDesc < 0 ? -1 : script.FindChild(productDesc, "LegacyApplication", -1);;
         node = script.FindChild(productDesc, "LegacyApplication", node)) {
        // The legacy applications come first. When no further one is found the index is negative,
        // and that last round handles the product itself before the loop is left. With two legacy
        // elements there are three rounds; without a product description just the last one.
        const bool own = node < 0;
        char name[LegacyNameSize];
        if (own) {
            boundedStrCopy(name, ownName, LegacyNameSize);
        } else {
            boundedStrCopy(name, nodeText(script, node), LegacyNameSize);
            const char* condition = script.GetAttribute(node, "Condition");
            // Skips a legacy element without a name or whose condition does not give exactly 1.
            // The product's own round does not pass through here, so it cannot be skipped and the
            // loop reaches its end.
            if (!name[0] || (condition && variables.evalCondition(condition) != 1)) continue;
        }
        if (isApplicationRegistered(name, 0)) {
            // Without a log path the action log is looked up by the name. A backup is asked for
            // the product itself but not for a legacy application.
            const int32_t removed = integrated(name, nullptr, own);
            // Joined with "or", so a later success does not hide an earlier failure.
            result |= removed;
            // A legacy registration goes only with the product it names.
            if (!own && removed == 0) unregisterApplication(name);
        }
        if (own) break;
    }

    // The fallback runs when the product left just its log, or when the script lists more than the
    // registry showed. A single manual entry without a registered legacy application is enough, as
    // 1 > 0.
    if (previous.state == PreviousLogOnly || previous.listedCount > previous.legacyCount) {
        for (int32_t i = 0; i < previous.found.count; ++i) {
            const PreviousInstallationRecord& record = previous.found[i];
            if (record.flags & PreviousManual) {
                logLine(log, "Manual uninstallation with label: %s",
                        record.name.isEmpty() ? "<unknown>" : record.name.c_str());
                // Any result but 0 counts as a failure of 1. It does not set removalFailed, which
                // belongs to the integrated removals.
                result |= runFiles(ui, record.pathOrTag.textOrEmpty()) != 0 ? 1 : 0;
            } else if (!record.pathOrTag.isEmpty() && variableSystemCalls().pathExists(record.pathOrTag.c_str())) {
                logLine(log, "WARNING: Uninstalling previous installation using fallback logic : %s (%s)",
                        record.name.textOrEmpty(), record.pathOrTag.c_str());
                result |= integrated(record.name.textOrEmpty(), record.pathOrTag.c_str(), false);
            }
        }
    }
    if (result != 0) setControlVariable(SlotUninstallError, "1");
    return result;
}

int32_t Installer::runIntegratedUninstall(Installer* second, InstallerUI* ui, const char* applicationName,
                                          const char* actionLogPath, bool makeBackup)
{
    // The second installer belongs to the caller. A null argument gives -1; later failures before
    // the removal starts throw an InstallerError, and after that the removal's own result is
    // returned.
    if (applicationName == nullptr || second == nullptr) return -1;
    // Given before init, so that what the second installer logs from then on goes to this run's
    // log.
    second->setLog(log, logVerbosity);
    second->setCommandLineArguments(settings.commandLine);
    second->setCommandLine(settings.commandLineParams);
    second->setUiKind(settings.uiKind);
    logLine(log, "Uninstalling \"%s\"", applicationName);

    char logPath[PathSize];
    if (actionLogPath != nullptr && actionLogPath[0] != 0) {
        logLine(log, "WARNING: Running integrated uninstallation with custom install log file: \"%s\"", actionLogPath);
        boundedStrCopy(logPath, actionLogPath, PathSize);
    } else if (!getAppInstallLog(applicationName, logPath, PathSize) || !logPath[0]) {
        // Without an action log there is no record of what to undo, so the application is left
        // alone.
        throw InstallerError("ERROR: Obtaining actionlog filename for \"%s\"", applicationName);
    }

    // Nothing of it is undone from records that cannot be trusted: it stays
    // as it is, registered with its action log and backup file.
    ErrorChain untrusted;
    if (!checkUninstallRecords(&untrusted, logPath, nullptr, false)->isEmpty())
        throw InstallerError("ERROR: Not uninstalling \"%s\": %s", applicationName, untrusted.head()->message);

    // The removal reads its records from this copy and so does not depend on the original log,
    // which is part of what is being removed.
    char copy[PathSize];
    if (createTempFile(copy, PathSize) != 0)
        throw InstallerError("ERROR: Unable to obtain temporary file for uninstall log of %s", applicationName);
    // The copy is the second installer's action log from here on; it goes
    // whatever happens.
    struct TempCopy {
        // Built once the temporary file exists, so the throws below delete it as well. The second
        // installer outlives the file and must not go back to its action log after this function
        // returns.
        const char* path;
        ~TempCopy() { deleteTemporaryFile(path); }
    } tempCopy{copy};
    if (!copyFile(logPath, copy))
        throw InstallerError("ERROR: Unable to copy temporary log file for uninstallation of %s", applicationName);

    ErrorChain error;
    // The second installer takes the copy as its log. Its error list, user interface and overrides
    // are set after this, and before the backup and the removal that use them.
    if (!second->init(&error, copy, 0, InitUninstall)->isEmpty())
        throw InstallerError("ERROR: Unable to initialize uninstaller object");
    second->setErrorList(errorList);
    second->initUninstallation(ui, log);
    applyUninstallOverrides(second, applicationName);

    bool backedUp = false;
    // Both the caller and this run's settings must want a backup; otherwise the removal goes ahead
    // without one.
    if (makeBackup && (settings.initFlags & InitMakeBackups) != 0) {
        char backupPath[PathSize];
        char dirsPath[PathSize];
        if (createTempFile(backupPath, PathSize) != 0)
            throw InstallerError("ERROR: Unable to obtain temporary file for files backup");
        if (createTempFile(dirsPath, PathSize) != 0) {
            // The two backup files have no guard like the copy's, so each path that gives them up
            // has to delete them by hand.
            deleteTemporaryFile(backupPath);
            throw InstallerError("ERROR: Unable to obtain temporary file for dirs backup");
        }
        // Must come before the uninstall below, while the files to be backed up are still in
        // place.
        if (second->backupPreviousInstallationFiles(ui, backupPath, dirsPath, copy)) {
            char name[LegacyNameSize];
            if (second->getFullName(name, LegacyNameSize) != 0) boundedStrCopy(name, applicationName, LegacyNameSize);
            IntegratedUninstallRecord record;
            record.applicationName = name;
            record.backupPath = backupPath;
            record.dirsPath = dirsPath;
            // From here the record names both temporary files, so they are kept when this function
            // returns.
            recordIntegratedUninstall(record, second->getBackedUpFiles());
            backedUp = true;
        } else {
            // A failed backup does not stop the removal: it goes on with backedUp false, which
            // tells the uninstall that there is no copy.
            logLine(log, "ERROR: Failed to create uninstall backup of files");
            deleteTemporaryFile(backupPath);
            deleteTemporaryFile(dirsPath);
        }
    } else {
        logLine(log, "Skipping creation of uninstall backup file for \"%s\"", applicationName);
    }

    const int32_t result = second->uninstall(ui, backedUp);
    second->deleteRevertData();
    return result;
}

// ---- the ExternalUninstall dialog -----------------------------------------

void Installer::initExternalInstallationCondition(ExternalInstallationCondition* condition, DialogRecord* dialog,
                                                  InstallerUI* ui)
{
    // Puts the condition into the dialog's record, fills it with the external applications found,
    // and starts their uninstall commands. Nothing happens without a condition or a record.
    if (condition == nullptr || dialog == nullptr) return;
    // The record holds the condition from here on (the one it holds already:
    // nothing changes). Without room for its count it stays the caller's,
    // and is not filled for a record that does not hold it.
    if (!dialog->blockingCondition.reset(condition)) return;
    // A dialog without a script element keeps the condition, but gets no applications from here.
    if (dialog->elementIndex < 0) return;
    for (int32_t child = scriptFirstChild(script, dialog->elementIndex); child >= 0;
         child = scriptNextSibling(script, child)) {
        if (compareNoCase(scriptTag(script, child), "ExternalLegacyApplication") != 0) continue;
        // Elements without text are passed over before the search, since an empty text in
        // substring mode would not narrow it.
        if (!nodeText(script, child)[0] || !childConditionHolds(child)) continue;
        bool substring = false;
        const int32_t flags = externalSearchFlags(script.GetAttribute(child, "Details"), &substring);
        RefStringArray found;
        findExternalApplications(child, flags, substring, &found);
        for (int32_t i = 0; i < found.count; ++i) {
            // The flags are stored with the name, so the condition can look the application up in
            // the same way it was found. A name that finds no room is logged and the others are
            // still added.
            if (!condition->add(found[i].c_str(), flags))
                logLine(log, "ERROR: Out of memory while reading the applications of the dialog %s", dialog->name);
        }
        // A value that would put a double quote or a line break into the
        // uninstall command's arguments runs no command: the application
        // stays registered and the dialog keeps waiting.
        RefString arguments;
        if (!expandArguments(script.GetAttribute(child, "Arguments"), &arguments)) continue;
        // Null stands for no extra arguments, so the uninstall call need not deal with an empty
        // text.
        const char* extra = arguments.isEmpty() ? nullptr : arguments.c_str();
        // A second pass over the names, so the condition has been given those of this element
        // before its first command starts.
        for (int32_t i = 0; i < found.count; ++i) {
            const char* name = found[i].textOrEmpty();
            // The user interface is optional; without one the commands run and just this line is
            // left out.
            if (ui != nullptr) {
                RefString line("Uninstalling \"");
                line.append(name);
                line.append("\" ...");
                ui->appendLogLine(line.textOrEmpty(), true);
            }
            uninstallApplication(name, flags, ui, extra);
        }
    }
}
