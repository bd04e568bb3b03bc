// Test double: an installer whose system operations record their calls
// ("isAppRunning(app.exe, <null>)") and return scripted results. It stands in
// for the platform layer where a test must not, or cannot, change the
// machine; createTempFile gives real, new files in a scratch folder.
#pragma once

#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/Installer.h"
#include "foundation/RefString.h"
#include "tests/support/ScratchFolder.h"

// Overrides the installer's system operations so that a test can script their outcome and later
// read what was asked. An override typically formats its arguments with n and t, stores the line
// through record, and takes its return value from result, which looks in results and falls back to
// a default. Tests read the lines back through calls or callsOf. The mutex guards only the
// recorded lines; the public scripting fields are read without it, so set them before other
// threads use the object.
class ScriptedPlatform : public Installer {
public:
    ScriptedPlatform() = default;

    // Scripted results by operation name; an operation without one gives
    // its default below.
    std::map<std::string, int32_t> results;
    // The text the next undo-producing operation writes into its record.
    std::string undoRecord = "NONE";
    // The path given to setConfigFile.
    std::string configFile;
    // Set to make createTempFile fail.
    bool tempFilesFail = false;

    // Returns a copy taken under the lock, so a test can walk it while other threads go on
    // recording.
    std::vector<std::string> calls() const
    {
        std::lock_guard<std::mutex> guard(lock);
        return recorded;
    }
    // Takes no lock itself, because calls() does and a std::mutex must not be locked twice by one
    // thread.
    std::vector<std::string> callsOf(const std::string& name) const
    {
        std::vector<std::string> out;
        for (const std::string& line : calls()) {
            // The bracket is part of the comparison, so a name that merely begins another
            // operation's name does not match it. A line shorter than the prefix compares unequal.
            if (line.compare(0, name.size() + 1, name + "(") == 0) out.push_back(line);
        }
        return out;
    }
    const ScratchFolder& tempFolder() const { return temp; }

    // Returns 0 with the path in buffer, or -1. The call is recorded in either case, without the
    // buffer or its size.
    int32_t createTempFile(char* buffer, int32_t size) override
    {
        record("createTempFile()");
        if (tempFilesFail) return -1;
        // The counter rises before use, so the names start at kxi1.tmp and do not repeat within
        // one object. The file is made before the buffer is checked, so a call that fails on its
        // buffer has still used up a number.
        std::string name = temp.write("kxi" + std::to_string(++tempCounter) + ".tmp", "");
        // The terminating zero needs room too: a path of 30 characters fails with size 30 and fits
        // with 31.
        if (buffer == nullptr || size <= 0 || static_cast<int32_t>(name.size()) >= size) return -1;
        boundedStrCopy(buffer, name.c_str(), size);
        return 0;
    }
    // Gives an error whatever results holds, so a test can reach only the failure path of its
    // caller here.
    ErrorChain* createEmbeddedInstaller(ErrorChain* error, const InstallationRecord&, bool machineWide) override
    {
        record("createEmbeddedInstaller(" + n(machineWide) + ")");
        return ErrorChain::make(error, "ScriptedPlatform::createEmbeddedInstaller", -1, "scripted");
    }
    int32_t uninstallIntegrated(InstallerUI*, const char* name, const char* log, bool makeBackup) override
    {
        record("uninstallIntegrated(" + t(name) + ", " + t(log) + ", " + n(makeBackup) + ")");
        return result("uninstallIntegrated", 0);
    }
    // The comma operator runs record first, then yields the comparison as the return value.
    bool openHelp() override { return record("openHelp()"), result("openHelp", 1) != 0; }
    bool isApplicationRegistered(const char* name, int32_t flags) override
    {
        record("isApplicationRegistered(" + t(name) + ", " + n(flags) + ")");
        return result("isApplicationRegistered", 0) != 0;
    }
    // The array is left untouched, even when a positive number is scripted; a test that needs
    // entries cannot get them from here.
    int32_t findRegisteredApplications(RefStringArray*, const char* part, const char* publisher, int32_t flags) override
    {
        record("findRegisteredApplications(" + t(part) + ", " + t(publisher) + ", " + n(flags) + ")");
        return result("findRegisteredApplications", 0);
    }
    bool uninstallApplication(const char* name, int32_t flags, InstallerUI*, const char* arguments) override
    {
        record("uninstallApplication(" + t(name) + ", " + n(flags) + ", " + t(arguments) + ")");
        return result("uninstallApplication", 1) != 0;
    }
    // Here a nonzero result means failure, the reverse of the bool operations, where nonzero means
    // true. The scripted number itself is not passed on: the error code is -1 for any of them.
    ErrorChain* registerApplication(ErrorChain* error) override
    {
        ErrorChain::reset(error);
        record("registerApplication()");
        if (result("registerApplication", 0) != 0) {
            ErrorChain::make(error, "ScriptedPlatform::registerApplication", -1, "scripted");
        }
        return error;
    }
    int32_t countPublisherApplications() override
    {
        record("countPublisherApplications()");
        return result("countPublisherApplications", 0);
    }
    bool unregisterApplication(const char* name) override
    {
        record("unregisterApplication(" + t(name) + ")");
        return result("unregisterApplication", 1) != 0;
    }
    bool isAppRunning(const char* executable, const char* directory) override
    {
        record("isAppRunning(" + t(executable) + ", " + t(directory) + ")");
        return result("isAppRunning", 0) != 0;
    }
    // Both ids are recorded in decimal: vendor 0x1234 and product 0x10 give
    // "isUsbDevicePresent(4660, 16)".
    bool isUsbDevicePresent(uint32_t vendor, uint32_t product) override
    {
        record("isUsbDevicePresent(" + n(vendor) + ", " + n(product) + ")");
        return result("isUsbDevicePresent", 0) != 0;
    }
    bool stopApplication(const char* executable, bool stopFirst, const char* directory) override
    {
        record("stopApplication(" + t(executable) + ", " + n(stopFirst) + ", " + t(directory) + ")");
        return result("stopApplication", 1) != 0;
    }
    // The StringBuilder is neither filled nor recorded; undoRecord does not reach this operation.
    bool setEnvironmentVariable(const char* name, const char* value, EnvironmentAction action, StringBuilder*,
                                InstallerUI*, int32_t flags) override
    {
        record("setEnvironmentVariable(" + t(name) + ", " + t(value) + ", " + n(action) + ", " + n(flags) + ")");
        return result("setEnvironmentVariable", 1) != 0;
    }
    bool undoEnvironmentAction(const char* text, InstallerUI*) override
    {
        record("undoEnvironmentAction(" + t(text) + ")");
        return result("undoEnvironmentAction", 1) != 0;
    }
    bool broadcastEnvironmentChange() override
    {
        record("broadcastEnvironmentChange()");
        return result("broadcastEnvironmentChange", 1) != 0;
    }
    int32_t iniFileOperation(const char* file, const char* section, const char* key, const char* value,
                             int32_t operation, const char* beforeKey) override
    {
        record("iniFileOperation(" + t(file) + ", " + t(section) + ", " + t(key) + ", " + t(value) + ", " +
               n(operation) + ", " + t(beforeKey) + ")");
        return result("iniFileOperation", 1);
    }
    bool writeIniValue(const char* file, const char* section, const char* key, const char* value, int32_t mode,
                       char* undo, int32_t capacity, InstallerUI*, bool isPath, const char* beforeKey) override
    {
        record("writeIniValue(" + t(file) + ", " + t(section) + ", " + t(key) + ", " + t(value) + ", " + n(mode) +
               ", " + n(isPath) + ", " + t(beforeKey) + ")");
        // The undo text is written even when the scripted result is failure, and undoRecord keeps
        // its value, so later calls write the same text until the test changes it.
        boundedStrCopy(undo, undoRecord.c_str(), capacity);
        return result("writeIniValue", 1) != 0;
    }
    bool undoIniAction(const char* text, InstallerUI*) override
    {
        record("undoIniAction(" + t(text) + ")");
        return result("undoIniAction", 1) != 0;
    }
    bool createShortcut(ShortcutType type, const char* path, const char* target, const char* description,
                        const char* arguments, const char* directory, const char* icon, char* undo, int32_t capacity,
                        bool elevate, InstallerUI*) override
    {
        record("createShortcut(" + n(type) + ", " + t(path) + ", " + t(target) + ", " + t(description) + ", " +
               t(arguments) + ", " + t(directory) + ", " + t(icon) + ", " + n(elevate) + ")");
        boundedStrCopy(undo, undoRecord.c_str(), capacity);
        return result("createShortcut", 1) != 0;
    }
    bool undoShortcut(const char* text, InstallerUI*) override
    {
        record("undoShortcut(" + t(text) + ")");
        return result("undoShortcut", 1) != 0;
    }
    ErrorChain* runProgram(ErrorChain* error, const char* program, const char* arguments, int32_t flags,
                           const char* directory, InstallerUI*, int32_t poll, RefString*,
                           const RunProgramExParams*) override
    {
        ErrorChain::reset(error);
        record("runProgram(" + t(program) + ", " + t(arguments) + ", " + n(flags) + ", " + t(directory) + ", " +
               n(poll) + ")");
        int32_t code = result("runProgram", 0);
        // The scripted number becomes both error code and message: 5 gives code 5 and "Created
        // process exit code: 5", while 0 leaves the chain as reset.
        if (code != 0)
            ErrorChain::make(error, "ScriptedPlatform::runProgram", code, "Created process exit code: %d", code);
        return error;
    }
    void setConfigFile(const char* path) override
    {
        record("setConfigFile(" + t(path) + ")");
        // A null path is recorded but keeps the earlier configFile, since assigning null to a
        // std::string is undefined.
        if (path != nullptr) configFile = path;
    }
    // Leaves no line in the record, so tests that compare the whole list of calls do not see these
    // queries.
    bool getConfigFile(char* buffer, int32_t size) override
    {
        if (size > 0) boundedStrCopy(buffer, configFile.c_str(), size);
        return true;
    }
    bool getAppInstallLog(const char* name, char* buffer, int32_t size) override
    {
        record("getAppInstallLog(" + t(name) + ")");
        // Answers from appInstallLogs rather than results. A null name is looked up as empty text,
        // because a std::string key cannot be built from null.
        auto found = appInstallLogs.find(name != nullptr ? name : "");
        if (found == appInstallLogs.end()) return false;
        boundedStrCopy(buffer, found->second.c_str(), size);
        return true;
    }
    int32_t firewallAddApplication(const char* path, const char* name) override
    {
        record("firewallAddApplication(" + t(path) + ", " + t(name) + ")");
        return result("firewallAddApplication", FirewallDone);
    }
    int32_t firewallRemoveApplication(const char* path) override
    {
        record("firewallRemoveApplication(" + t(path) + ")");
        return result("firewallRemoveApplication", FirewallDone);
    }
    int32_t firewallAddPort(const FirewallPortRecord& port) override
    {
        record("firewallAddPort(" + n(port.port) + ", " + t(port.name) + ", " + n(port.protocols) + ")");
        return result("firewallAddPort", FirewallDone);
    }
    int32_t firewallUndoPort(const char* text) override
    {
        record("firewallUndoPort(" + t(text) + ")");
        return result("firewallUndoPort", FirewallDone);
    }

    // Action-log paths of other products, by name (getAppInstallLog).
    std::map<std::string, std::string> appInstallLogs;

private:
    // The 64-bit parameter holds int32_t and uint32_t values alike without changing their sign; a
    // bool is recorded as 1 or 0.
    static std::string n(int64_t value) { return std::to_string(value); }
    // Null gets a text of its own, so a test can tell it from an empty string, which leaves
    // nothing between the commas.
    static std::string t(const char* text) { return text != nullptr ? std::string(text) : std::string("<null>"); }
    void record(const std::string& line)
    {
        std::lock_guard<std::mutex> guard(lock);
        recorded.push_back(line);
    }
    int32_t result(const char* name, int32_t fallback) const
    {
        // Uses find because operator[] would insert a missing name and is not const. A scripted 0
        // therefore differs from no entry: stopApplication gives false with 0 and true without
        // one.
        auto found = results.find(name);
        return found == results.end() ? fallback : found->second;
    }

    // Mutable so that the const method calls() can lock it.
    mutable std::mutex lock;
    std::vector<std::string> recorded;
    ScratchFolder temp{"platform-temp"};
    int32_t tempCounter = 0;
};
