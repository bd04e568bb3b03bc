// DialogConditions: the blocking tests of the dialogs that may not be left
// while something on the machine is in the way. The dialog flow creates a
// condition when its dialog is entered, keeps it in the dialog record
// (DialogRecord::blockingCondition, a counted pointer), and tests it again
// while the user waits; the sequence goes on only when the test passes.
//
//   dialog name               condition                      blocks while
//   "RunningApps"             RunningAppsCondition           a listed application runs
//   "AttachUSB", "DetachUSB"  AttachedUsbCondition           a listed device is absent / present
//   "ExternalUninstall"       ExternalInstallationCondition  a listed installation is registered
//
// The tests ask the installer's system operations (isAppRunning,
// isUsbDevicePresent, isApplicationRegistered); an operation that cannot
// answer gives false, which counts as not running, not present or not
// registered. Conditions are made and tested on the dialog flow's thread.
//
// The Installer functions that fill and test the conditions
// (DialogConditions.cpp; the ExternalUninstall condition is filled by
// Installer::initExternalInstallationCondition, PreviousInstallations.h):
//
// Installer::initRunningAppsCondition: empties the condition's list and walks
// the dialog element's children in document order, each only when its
// Condition holds: TestApp adds an entry (the text, the expanded Directory or
// none); TerminateApp stops that application at once (stopApplication;
// Service "true" without regard to case); TerminateSequence runs the section
// of programs of that tag (runFiles) with ui. Other tags are ignored. A
// TerminateApp with Service and without Directory runs the program's "-stop"
// only for a process in the product's base directory; otherwise the first
// process of that name is terminated without it. Every stop request is logged
// ("Terminate application \"%s\" (directory: %s, service: %d)").
//
// Installer::initAttachedUsbCondition: appends an entry for every TestUsb
// child whose Condition holds and whose VID and PID (hexadecimal, cut to 16
// bits, missing: 0) are both non-zero; must-be-present when the dialog's name
// is exactly "AttachUSB".
//
// Installer::testCondition: the condition's test against this installer's
// system operations.
//
// Installer::childConditionHolds: whether a child element's Condition holds
// (absent: holds).
#pragma once

#include <cstdint>

#include "foundation/GrowableArray.h"
#include "foundation/Memory.h"
#include "foundation/RefString.h"

class Installer;
class InstallerUI;

// The dialog names that carry a condition, and the texts the dialog flow
// shows for a blocking one.
constexpr const char* RunningAppsDialogName = "RunningApps";
constexpr const char* AttachUsbDialogName = "AttachUSB";
constexpr const char* DetachUsbDialogName = "DetachUSB";
constexpr const char* ExternalUninstallDialogName = "ExternalUninstall";
constexpr const char* RunningAppsBlockedReport =
    "The installation can not continue, because the processes listed above are running.";
constexpr const char* RunningAppsFoundMessage = "Running applications found";
constexpr const char* UsbDeviceFoundMessage = "Found an attached USB device to the computer";

// The growth step of every condition's entry array.
constexpr int32_t ConditionEntryGrowthStep = 100;

class DlgCondition : public CountedObject {
public:
    ~DlgCondition() override;
    // 1: the dialog may be left; 0: it blocks.
    virtual int32_t test(Installer* installer, InstallerUI* ui) = 0;
    // Appends the text as one flushed line to the front end's log list;
    // nothing without a front end or a text.
    virtual void report(InstallerUI* ui, const char* text);
};

class RunningAppsCondition : public DlgCondition {
public:
    // Bits of Entry::flags.
    enum EntryFlags : uint8_t {
        EntryShown = 0x01,   // the application is in the page's list
        EntryRunning = 0x02  // it ran at the last test
    };
    struct Entry {
        RefString application;  // the executable's file name
        RefString directory;    // the expanded Directory; null handle when not given
        uint8_t flags = 0;      // EntryFlags
    };

    RunningAppsCondition() noexcept : entries(ConditionEntryGrowthStep) {}
    ~RunningAppsCondition() override;

    // Without installer or front end: 1 (nothing asked). Otherwise asks
    // isAppRunning for every entry (the answer in EntryRunning); 1 when
    // none runs. When the list shown differs from the running set, the
    // front end's log list is cleared and refilled with the running
    // applications' names, one line each, and flushed with a null line;
    // otherwise the list is left alone.
    int32_t test(Installer* installer, InstallerUI* ui) override;

    // False when memory runs out (nothing appended then).
    bool add(const char* application, const char* directory);
    void clear() noexcept { entries.release(); }
    const GrowableArray<Entry>& getEntries() const noexcept { return entries; }

private:
    GrowableArray<Entry> entries;
};

class AttachedUsbCondition : public DlgCondition {
public:
    struct Entry {
        uint16_t vendorId;
        uint16_t productId;
        uint8_t mustBePresent;  // 1 for AttachUSB, 0 for DetachUSB
    };

    AttachedUsbCondition() noexcept : entries(ConditionEntryGrowthStep) {}
    ~AttachedUsbCondition() override;

    // Without installer: 1. Asks isUsbDevicePresent for each entry in
    // order until one's answer differs from its must-be-present: then 0.
    int32_t test(Installer* installer, InstallerUI* ui) override;

    bool add(uint16_t vendorId, uint16_t productId, bool mustBePresent);
    const GrowableArray<Entry>& getEntries() const noexcept { return entries; }

private:
    GrowableArray<Entry> entries;
};

class ExternalInstallationCondition : public DlgCondition {
public:
    struct Entry {
        RefString name;
        int32_t flags = 0;  // passed unchanged to isApplicationRegistered
    };

    ExternalInstallationCondition() noexcept : entries(ConditionEntryGrowthStep) {}
    ~ExternalInstallationCondition() override;

    // Without installer: 1. 0 when any entry is still registered.
    int32_t test(Installer* installer, InstallerUI* ui) override;

    bool add(const char* name, int32_t flags);
    const GrowableArray<Entry>& getEntries() const noexcept { return entries; }

private:
    GrowableArray<Entry> entries;
};
