// The dialog conditions (DialogConditions.h) and the installer's readers of
// the RunningApps and USB dialogs' children.
#include "engine/DialogConditions.h"

#include <cstdlib>
#include <cstring>

#include "engine/Installer.h"
#include "engine/InstallerUI.h"
#include "foundation/PConsole.h"
#include "foundation/StringUtils.h"

namespace {

constexpr int32_t ExpansionSize = Installer::PathSize;

// An unsigned hexadecimal attribute cut to 16 bits; 0 when missing.
uint16_t hexAttribute(const char* text)
{
    // Digits beyond the low 16 bits are lost: "12345" gives 0x2345. Text that is not hexadecimal
    // gives 0, as a missing attribute does.
    if (text == nullptr) return 0;
    return static_cast<uint16_t>(strtoul(text, nullptr, 16) & 0xFFFFu);
}

}  // namespace

// ---- the conditions --------------------------------------------------------

DlgCondition::~DlgCondition() = default;

void DlgCondition::report(InstallerUI* ui, const char* text)
{
    if (ui == nullptr || text == nullptr) return;
    ui->appendLogLine(text, true);
}

RunningAppsCondition::~RunningAppsCondition() = default;

// A null handle after an assignment is taken as failure, and nothing is appended. The directory is
// checked only when one was passed, because a null handle there is the valid mark for "not given".
bool RunningAppsCondition::add(const char* application, const char* directory)
{
    Entry entry;
    entry.application = application;
    if (entry.application.c_str() == nullptr) return false;
    if (directory != nullptr) {
        entry.directory = directory;
        if (entry.directory.c_str() == nullptr) return false;
    }
    return entries.append(entry);
}

// Works in two passes: the first records who runs and compares that with what the page shows, the
// second rebuilds the page's list only after a difference. If A and B are shown and B has ended,
// the list is cleared and refilled with A alone, and the result stays 0. When A ends too, the list
// is left empty and the result is 1.
int32_t RunningAppsCondition::test(Installer* installer, InstallerUI* ui)
{
    if (installer == nullptr || ui == nullptr) return 1;
    int32_t result = 1;
    bool changed = false;
    for (Entry& entry : entries) {
        // No early exit at the first running application: each entry needs a fresh EntryRunning
        // bit for the comparison and the refill.
        bool running = installer->isAppRunning(entry.application.c_str(), entry.directory.c_str());
        entry.flags = static_cast<uint8_t>(running ? (entry.flags | EntryRunning) : (entry.flags & ~EntryRunning));
        if (running) result = 0;
        if (((entry.flags & EntryShown) != 0) != running) changed = true;
    }
    if (!changed) return result;
    ui->clearLog();
    for (Entry& entry : entries) {
        // The list has just been cleared, so the shown bit is dropped first and set again only for
        // entries that are appended.
        entry.flags = static_cast<uint8_t>(entry.flags & ~EntryShown);
        if ((entry.flags & EntryRunning) == 0) continue;
        ui->appendLogLine(entry.application.textOrEmpty(), false);
        entry.flags = static_cast<uint8_t>(entry.flags | EntryShown);
    }
    ui->appendLogLine(nullptr, true);
    return result;
}

AttachedUsbCondition::~AttachedUsbCondition() = default;

bool AttachedUsbCondition::add(uint16_t vendorId, uint16_t productId, bool mustBePresent)
{
    Entry entry{vendorId, productId, static_cast<uint8_t>(mustBePresent ? 1 : 0)};
    return entries.append(entry);
}

int32_t AttachedUsbCondition::test(Installer* installer, InstallerUI*)
{
    if (installer == nullptr) return 1;
    for (const Entry& entry : entries) {
        bool present = installer->isUsbDevicePresent(entry.vendorId, entry.productId);
        // For AttachUSB an absent device gives false against true and blocks; for DetachUSB a
        // present one gives true against false and blocks. An empty list passes.
        if (present != (entry.mustBePresent != 0)) return 0;
    }
    return 1;
}

ExternalInstallationCondition::~ExternalInstallationCondition() = default;

bool ExternalInstallationCondition::add(const char* name, int32_t flags)
{
    Entry entry;
    entry.name = name;
    entry.flags = flags;
    if (entry.name.c_str() == nullptr) return false;
    return entries.append(entry);
}

int32_t ExternalInstallationCondition::test(Installer* installer, InstallerUI*)
{
    if (installer == nullptr) return 1;
    int32_t result = 1;
    for (const Entry& entry : entries) {
        // One registered entry is enough to block, and later entries cannot turn the result back
        // to 1. An empty list passes.
        if (installer->isApplicationRegistered(entry.name.c_str(), entry.flags)) result = 0;
    }
    return result;
}

int32_t Installer::testCondition(DlgCondition* condition, InstallerUI* ui)
{
    // A dialog without a condition can always be left.
    return condition != nullptr ? condition->test(this, ui) : 1;
}

// ---- filling them from the dialog's children -------------------------------

bool Installer::childConditionHolds(int32_t node)
{
    return variables.evalCondition(script.GetAttribute(node, "Condition")) != 0;
}

// Stops the application named by the element's text, by one of two routes. Without Service, or
// with a Directory, a single request carries exactly what the script gave. With Service alone, the
// base directory is tried first, and a plain termination by name follows if that does not succeed.
void Installer::terminateApplication(int32_t node)
{
    const char* application = scriptText(script, node);
    const char* serviceText = script.GetAttribute(node, "Service");
    const bool service = serviceText != nullptr && compareNoCase(serviceText, "true") == 0;
    const char* directoryText = script.GetAttribute(node, "Directory");
    char directory[ExpansionSize];
    directory[0] = 0;
    if (directoryText != nullptr) variables.expand(directoryText, directory, ExpansionSize, false);
    // Null stands for no Directory attribute at all; an attribute that expands to nothing is still
    // passed on as an empty string.
    const char* where = directoryText != nullptr ? directory : nullptr;
    logLine(log, "Terminate application \"%s\" (directory: %s, service: %d)", application,
            where != nullptr ? where : "any", service ? 1 : 0);
    if (!service || where != nullptr) {
        stopApplication(application, service, where);
        return;
    }
    // A process of that name elsewhere is not known to be ours: its own
    // executable is never started with "-stop", only one in the product's
    // folder is.
    char own[PathSize];
    // When the base directory cannot be read or is empty, this attempt is skipped and the plain
    // termination below is used.
    if (getBaseDirectory(own, PathSize) == 0 && own[0] != 0 && stopApplication(application, true, own)) return;
    stopApplication(application, false, nullptr);
}

// Filling the condition also acts on the machine: programs are stopped and sections run during the
// walk, in document order, before the condition is first tested with these entries.
void Installer::initRunningAppsCondition(RunningAppsCondition* condition, const DialogRecord& dialog, InstallerUI* ui)
{
    if (condition == nullptr) return;
    // Emptying the list also discards the shown bits, so the next test writes the page's list anew
    // if anything runs. This comes before the element check, so a dialog without an element gets
    // an empty list, which passes.
    condition->clear();
    if (dialog.elementIndex < 0) return;
    for (int32_t child = scriptFirstChild(script, dialog.elementIndex); child >= 0;
         child = scriptNextSibling(script, child)) {
        const char* tag = scriptTag(script, child);
        const bool terminate = compareNoCase(tag, "TerminateApp") == 0;
        const bool sequence = compareNoCase(tag, "TerminateSequence") == 0;
        const bool testApp = compareNoCase(tag, "TestApp") == 0;
        // The tag is checked first, so the Condition of an unrelated child is not evaluated.
        if (!(terminate || sequence || testApp) || !childConditionHolds(child)) continue;
        if (terminate) {
            terminateApplication(child);
        } else if (sequence) {
            const char* section = scriptText(script, child);
            if (section[0] != 0) runFiles(ui, section);
        } else {
            const char* directoryText = script.GetAttribute(child, "Directory");
            char directory[ExpansionSize];
            directory[0] = 0;
            if (directoryText != nullptr) variables.expand(directoryText, directory, ExpansionSize, false);
            // An entry that cannot be added is logged and the walk continues; that application
            // then does not block the dialog.
            if (!condition->add(scriptText(script, child), directoryText != nullptr ? directory : nullptr)) {
                logLine(log, "ERROR: Out of memory while reading the applications of the dialog %s", dialog.name);
            }
        }
    }
}

// Entries are added to those already in the condition. A repeated device does not alter the test's
// answer, as both copies demand the same state.
void Installer::initAttachedUsbCondition(AttachedUsbCondition* condition, const DialogRecord& dialog)
{
    if (condition == nullptr || dialog.elementIndex < 0) return;
    // The dialog's name decides for all its children alike. The comparison respects case, and a
    // name other than AttachUSB means that the devices must be absent.
    const bool mustBePresent = strcmp(dialog.name, AttachUsbDialogName) == 0;
    for (int32_t child = scriptFirstChild(script, dialog.elementIndex); child >= 0;
         child = scriptNextSibling(script, child)) {
        if (compareNoCase(scriptTag(script, child), "TestUsb") != 0 || !childConditionHolds(child)) continue;
        const uint16_t vendor = hexAttribute(script.GetAttribute(child, "VID"));
        const uint16_t product = hexAttribute(script.GetAttribute(child, "PID"));
        // Zero is what hexAttribute gives for a missing or unreadable number, so a child lacking
        // either id is passed over without a log line and cannot block the dialog.
        if (vendor == 0 || product == 0) continue;
        if (!condition->add(vendor, product, mustBePresent)) {
            logLine(log, "ERROR: Out of memory while reading the devices of the dialog %s", dialog.name);
        }
    }
}
