// The installer's side of the installs cleanup log: the update at the end
// of an installation, the clean-up run of the special dialog
// InstallationCleanup and the listing of the dialog step CleanupDetails.
#include <cstdio>
#include <cstring>

#include "engine/CleanupLogFile.h"
#include "engine/FileActionCalls.h"
#include "engine/Installer.h"
#include "engine/InstallerUI.h"
#include "engine/UninstallCalls.h"
#include "foundation/FileUtils.h"
#include "foundation/PConsole.h"
#include "foundation/PathText.h"
#include "foundation/ProcessEnvironment.h"
#include "foundation/StringUtils.h"

namespace {

constexpr int32_t FlushEvery = 32;

// True at the zero-based indexes 31, 63, 95 and so on, that is once per 32 lines. A shorter rest
// at the end of a list gets no flush from here, so the lists end with one of their own.
bool flushAt(int32_t index)
{
    return index % FlushEvery == FlushEvery - 1;
}

void show(InstallerUI* ui, const char* word, const char* text, bool flush)
{
    if (ui == nullptr) return;
    RefString line = concatToRefString(word, text);
    ui->appendLogLine(line.textOrEmpty(), flush);
}

// The path correction of a cleanup entry's text.
RefString correctedPath(const char* text)
{
    // The text must not be null, since its length is measured here.
    RefString path(text);
    char* buffer = path.reserve(strlen(text), true);
    if (buffer != nullptr) toBackslashes(buffer);
    return path;
}

}  // namespace

// Gate in front of each file or folder removal of the clean-up run. On true the caller acts on the
// path handed back in normalised, not on the one it passed in; on false the refusal has already
// gone to the log, the dialog and the error list, so callers add no message.
bool Installer::removalAllowed(const char* what, const char* path, InstallerUI* ui, RefString* normalised)
{
    RefString reason;
    if (isSafeRemovalTarget(path, false, normalised, &reason)) return true;
    char line[PathSize];
    formatBounded(line, PathSize, "WARNING: Refusing to remove %s \"%s\": %s", what, path != nullptr ? path : "",
                  reason.textOrEmpty());
    logLine(log, "%s", line);
    if (ui != nullptr) ui->appendLogLine(line, false);
    if (errorList != nullptr) errorList->add(line);
    return false;
}

// ---- the update at the end of an installation ------------------------------

void Installer::applyCleanupSection(const char* childTag, bool adding)
{
    // An index of -1 as the last argument starts a search at the first child; passing the last
    // hit, as the loops below do, goes on after it. So several Cleanup sections, and several parts
    // in each, are all applied.
    int32_t root = script.FindChild(-1, "QuerlGroupInstallation", -1);
    int32_t installation = root < 0 ? -1 : script.FindChild(root, "Installation", -1);
    if (installation < 0) return;
    for (int32_t cleanup = script.FindChild(installation, "Cleanup", -1); cleanup >= 0;
         cleanup = script.FindChild(installation, "Cleanup", cleanup)) {
        if (variables.evalCondition(script.GetAttribute(cleanup, "Condition")) == 0) continue;
        for (int32_t part = script.FindChild(cleanup, childTag, -1); part >= 0;
             part = script.FindChild(cleanup, childTag, part)) {
            if (variables.evalCondition(script.GetAttribute(part, "Condition")) == 0) continue;
            IntArray items;
            script.GetChildren(part, &items);
            for (int32_t i = 0; i < items.count; ++i) {
                const PXMLNode* item = script.GetNode(items[i]);
                if (variables.evalCondition(script.GetAttribute(items[i], "Condition")) == 0) continue;
                char text[PathSize];
                // An item without text, or one whose expansion gives nothing, goes on as an empty
                // string; the terminator is needed because the buffer starts uninitialised.
                if (item->text == nullptr || variables.expand(item->text, text, PathSize, false) <= 0) text[0] = 0;
                if (compareNoCase(item->tag, "File") == 0) {
                    // Adding and removing correct the path alike, so that a Remove item written
                    // with "/" names the same entry as an Add item written with "\".
                    RefString path = correctedPath(text);
                    adding ? cleanupLog.addFile(path.textOrEmpty())
                           : CleanupLogFile::remove(cleanupLog, CleanupLog::KindFile, path.textOrEmpty());
                } else if (compareNoCase(item->tag, "Dir") == 0) {
                    RefString path = correctedPath(text);
                    adding ? cleanupLog.addDirectory(path.textOrEmpty())
                           : CleanupLogFile::remove(cleanupLog, CleanupLog::KindDirectory, path.textOrEmpty());
                } else if (compareNoCase(item->tag, "EnvironmentVar") == 0) {
                    adding ? cleanupLog.addEnvironmentVariable(text)
                           : CleanupLogFile::remove(cleanupLog, CleanupLog::KindEnvironment, text);
                } else {
                    logLine(log,
                            adding ? "WARNING: Unknown Cleanup add tag: %s" : "WARNING: Unknown Cleanup remove tag: %s",
                            item->tag);
                }
            }
        }
    }
}

// Builds the new log in cleanupLog, which may already hold entries recorded while the actions ran:
// the script's additions first, then the entries on disk, then the script's removals, and last the
// write. A switched-off update returns 0 like a successful one; -1 means that the log could not be
// updated.
int32_t Installer::updateCleanupLog()
{
    RefString setting = getGlobalSetting("UpdateCleanupLog");
    // Without a setting the update goes ahead; only a condition that evaluates to 0 turns it off.
    if (!setting.isEmpty() && variables.evalCondition(setting.c_str()) == 0) return 0;
    RefString path = CleanupLogFile::getCleanupLogPath();
    if (path.isEmpty()) {
        logLine(log, "ERROR: Unable to write cleanup log (%s)", "");
        return -1;
    }
    RefString folder = getDirPart(path.c_str());
    cleanupLog.addDirectory(folder.textOrEmpty());
    applyCleanupSection("Add", true);
    ErrorChain error;
    // With no log on disk there is nothing to merge, and the write below makes the first one.
    if (fileActionCalls().pathExists(path.c_str())) {
        CleanupLog existing;
        if (!CleanupLogFile::read(&error, existing, path.c_str())->isEmpty()) {
            // Rewriting it now would drop every entry of the other products.
            logLine(log, "ERROR: Could not read existing installation cleanup log (%s)", path.c_str());
            logLine(log, "ERROR: %s; the cleanup log is left as it is", ErrorChain::toString(&error).textOrEmpty());
            return -1;
        }
        // A failed merge returns before the write, because a log written from a partial merge
        // would lose entries.
        if (!CleanupLogFile::merge(cleanupLog, existing)) {
            logLine(log, "ERROR: Could not read existing installation cleanup log (%s)", path.c_str());
            return -1;
        }
    }
    // This has to follow the merge: run earlier, it would miss entries that are only in the log on
    // disk, and the merge would bring removed ones back.
    applyCleanupSection("Remove", false);
    if (!CleanupLogFile::write(&error, cleanupLog, path.c_str())->isEmpty()) {
        logLine(log, "ERROR: Unable to write cleanup log (%s)", path.c_str());
        logLine(log, "ERROR: %s", ErrorChain::toString(&error).textOrEmpty());
        return -1;
    }
    return 0;
}

// ---- the clean-up run --------------------------------------------------------

bool Installer::removeCleanupFile(const char* path, InstallerUI* ui, CleanupLog& left, int32_t index)
{
    RefString target;
    if (!removalAllowed("the file", path, ui, &target)) return left.addFile(path);
    const FileActionCalls& calls = fileActionCalls();
    // Existence is asked only after a failed delete, to tell a file that is still there from one
    // already gone; the latter counts as done and its entry is dropped.
    if (calls.deleteFile(target.c_str()) == 0) {
        show(ui, "Delete ", path, flushAt(index));
    } else if (calls.pathExists(target.c_str())) {
        RefString line = concatToRefString("FAILED to delete ", path);
        if (ui != nullptr) ui->appendLogLine(line.textOrEmpty(), flushAt(index));
        if (errorList != nullptr) errorList->add(line.textOrEmpty());
        return left.addFile(path);
    } else {
        show(ui, "Missing ", path, flushAt(index));
    }
    return true;
}

bool Installer::removeCleanupDirectory(const char* path, InstallerUI* ui, CleanupLog& left, int32_t index)
{
    RefString target;
    if (!removalAllowed("the folder", path, ui, &target)) return left.addDirectory(path);
    const FileActionCalls& calls = fileActionCalls();
    // Asked before the removal, so that removeDirectory is tried only on a folder. Something else
    // at that path, such as a file, is caught by the second branch and the entry is kept.
    bool present = calls.isDirectory(target.c_str());
    if (present && uninstallCalls().removeDirectory(target.c_str()) == 0) {
        show(ui, "Removed directory ", path, flushAt(index));
    } else if (present || calls.pathExists(target.c_str())) {
        RefString line = concatToRefString("FAILED to remove ", path);
        if (ui != nullptr) ui->appendLogLine(line.textOrEmpty(), flushAt(index));
        if (errorList != nullptr) errorList->add(line.textOrEmpty());
        return left.addDirectory(path);
    } else {
        show(ui, "Missing directory ", path, flushAt(index));
    }
    return true;
}

// Tries every entry of the log on disk and leaves there only what could not be removed. Files go
// before folders, since a folder that still holds files may not be removable. The result is 0 even
// when the log cannot be read; failures show in the log, the dialog and the error list.
int32_t Installer::runCleanupActions(InstallerUI* ui)
{
    // The member also serves the update of an installation; entries collected there must not be
    // taken for ones read from disk.
    cleanupLog.clear();
    RefString path = CleanupLogFile::getCleanupLogPath();
    ErrorChain error;
    if (!CleanupLogFile::read(&error, cleanupLog, path.c_str())->isEmpty()) {
        logLine(log, "%s", ErrorChain::toString(&error).textOrEmpty());
        return 0;
    }
    CleanupLog left;
    // This and the lists below are references into cleanupLog, so the loops must not change it;
    // what remains is gathered in left instead.
    const RefStringArray& lines = *cleanupLog.list(CleanupLog::KindLine);
    for (int32_t i = 0; i < lines.count; ++i) {
        // Lines of an unknown kind are never acted on, only carried over, so a log that has one is
        // rewritten and not deleted.
        left.addLine(lines[i].textOrEmpty());
        show(ui, "Unknown action ", lines[i].textOrEmpty(), flushAt(i));
    }
    const RefStringArray& files = *cleanupLog.list(CleanupLog::KindFile);
    const RefStringArray& folders = *cleanupLog.list(CleanupLog::KindDirectory);
    const RefStringArray& names = *cleanupLog.list(CleanupLog::KindEnvironment);
    const int32_t total = files.count + folders.count + names.count;
    int32_t done = 0;
    auto progress = [&]() {
        ++done;
        // The percentage is rounded up: with three entries it runs 34, 67, 100, since (100 + 2) /
        // 3 is 34 and (300 + 2) / 3 is 100.
        if (ui != nullptr && total > 0) ui->setProgress((done * 100 + total - 1) / total);
    };
    for (int32_t i = 0; i < files.count; ++i) {
        if (ui != nullptr) ui->keepResponsive();
        removeCleanupFile(files[i].textOrEmpty(), ui, left, i);
        progress();
    }
    // Carries no text, only the flush, for the lines shown since the last full batch of 32.
    if (ui != nullptr) ui->appendLogLine(nullptr, true);
    // Deepest first: a folder sorts after its parent.
    for (int32_t i = folders.count - 1, shown = 0; i >= 0; --i, ++shown) {
        if (ui != nullptr) ui->keepResponsive();
        removeCleanupDirectory(folders[i].textOrEmpty(), ui, left, shown);
        progress();
    }
    if (ui != nullptr) ui->appendLogLine(nullptr, true);
    for (int32_t i = 0; i < names.count; ++i) {
        if (ui != nullptr) ui->keepResponsive();
        const char* name = names[i].textOrEmpty();
        // A log may name a system variable whatever put it there, so the name is checked again
        // before the removal; the entry is kept.
        if (isSystemEnvironmentVariable(name)) {
            char line[PathSize];
            formatBounded(line, PathSize, "WARNING: Refusing to remove the system environment variable %s", name);
            logLine(log, "%s", line);
            if (ui != nullptr) ui->appendLogLine(line, flushAt(i));
            left.addEnvironmentVariable(name);
        } else if (!setEnvironmentVariable(name, nullptr, EnvironmentRemove, nullptr, ui, 0)) {
            RefString line = concatToRefString("FAILED to remove ", name);
            if (errorList != nullptr) errorList->add(line.textOrEmpty());
            left.addEnvironmentVariable(name);
        }
        progress();
    }
    if (ui != nullptr) ui->appendLogLine(nullptr, true);

    bool anythingLeft = false;
    // Goes over every kind, unknown lines included, so the log is deleted only when nothing at all
    // remains.
    for (int32_t kind = 0; kind < CleanupLog::KindCount; ++kind)
        anythingLeft = anythingLeft || left.list(kind)->count > 0;
    if (!anythingLeft) {
        // A log that is already gone is no failure, hence the second test.
        if (fileActionCalls().deleteFile(path.c_str()) != 0 && fileActionCalls().pathExists(path.c_str())) {
            RefString line = concatToRefString("FAILED to remove cleanup log ", path.c_str());
            if (ui != nullptr) ui->appendLogLine(line.textOrEmpty(), true);
            if (errorList != nullptr) errorList->add(line.textOrEmpty());
        }
    } else if (!CleanupLogFile::write(&error, left, path.c_str())->isEmpty()) {
        logLine(log, "ERROR: Unable to write cleanup log (%s)", path.c_str());
    }
    return 0;
}

// ---- the listing -------------------------------------------------------------

void Installer::listCleanupDetails(InstallerUI* ui)
{
    if (ui == nullptr) return;
    // Reads into a local log, so that listing leaves the entries in cleanupLog alone.
    CleanupLog entries;
    RefString path = CleanupLogFile::getCleanupLogPath();
    ErrorChain error;
    if (!CleanupLogFile::read(&error, entries, path.c_str())->isEmpty()) {
        ui->appendLogLine("ERROR: Could not read cleanup log", true);
        return;
    }
    struct Group {
        int32_t kind;
        const char* title;
    };
    const Group groups[] = {{CleanupLog::KindFile, "Files:"},
                            {CleanupLog::KindDirectory, "Directories:"},
                            {CleanupLog::KindEnvironment, "Environment variables:"},
                            {CleanupLog::KindLine, "Unknown items (manual cleanup required):"}};
    const FileActionCalls& calls = fileActionCalls();
    for (const Group& group : groups) {
        const RefStringArray& list = *entries.list(group.kind);
        int32_t shown = 0;
        for (int32_t i = 0; i < list.count; ++i) {
            const char* text = list[i].textOrEmpty();
            // Unknown lines cannot be checked against the system and are always listed; other
            // entries appear only while their file, folder or variable exists. For a variable
            // getEnv gets no buffer, as only its presence matters.
            bool present = group.kind == CleanupLog::KindLine ||
                (group.kind == CleanupLog::KindEnvironment ? getEnv(text, nullptr, 0) >= 0 : calls.pathExists(text));
            if (!present) continue;
            // The title waits for the first entry that is present, so a group with none shows
            // neither title nor closing blank line.
            if (shown == 0) ui->appendLogLine(group.title, true);
            ui->appendLogLine(text, flushAt(shown));
            ++shown;
        }
        if (shown > 0) ui->appendLogLine("", true);
    }
}
