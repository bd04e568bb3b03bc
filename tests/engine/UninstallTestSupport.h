// Test support for the cleanup log, the uninstallation and the revert: an
// installer on the scripted platform whose calls into the script actions
// are recorded, action logs written through the engine's own record
// composer, the common program-files folder moved into a scratch folder,
// and snapshots of a folder tree to compare before and after.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/ActionLog.h"
#include "engine/BackupFile.h"
#include "engine/Installer.h"
#include "engine/UninstallCalls.h"
#include "tests/support/CapturingLog.h"
#include "tests/support/CommonFolderScope.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/ScriptedPlatform.h"

// The scripted platform with the pass's calls of the script actions
// recorded in the same call list.
struct UninstallInstaller : ScriptedPlatform {
    CapturingLog sink;
    FixedStringList errors;
    int32_t preUninstallRuns = 0;
    std::vector<std::string> undone;  // "FIREWALL text", "MODIFYFILE text" in call order
    bool modifyUndoResult = true;
    bool firewallUndoResult = true;

    UninstallInstaller()
    {
        setLog(&sink, 4);
        setErrorList(&errors);
    }
    ~UninstallInstaller() override { setErrorList(nullptr); }

    // A script from text (inside the root element).
    void script(const std::string& body)
    {
        std::string xml = "<QuerlGroupInstallation>" + body + "</QuerlGroupInstallation>";
        ErrorChain error;
        getScript().Clear();
        ASSERT_TRUE(getScript().ParseText(&error, xml.c_str(), -1, PXML::StrictAll)->isEmpty())
            << ErrorChain::toString(&error).textOrEmpty();
        parseControlVariables();
    }
    void set(const char* name, const char* value) { getVariableManager()->setValue(name, value); }
    std::string value(const char* name)
    {
        char buffer[2048];
        if (getVariableManager()->getValue(name, buffer, sizeof(buffer)) != LookupStored) return "<unset>";
        return buffer;
    }
    std::vector<std::string> errorLines() const
    {
        std::vector<std::string> out;
        for (int32_t i = 0; i < errors.count(); ++i) out.push_back(errors.text(i));
        return out;
    }
    void parse(const std::string& logPath)
    {
        ErrorChain error;
        ASSERT_TRUE(parseInstallationLog(&error, logPath.c_str())->isEmpty())
            << ErrorChain::toString(&error).textOrEmpty();
    }

    // What the previous-installation detection would have found.
    void detected(int32_t state) { previous.state = state; }

protected:
    void runPreUninstallSection(InstallerUI*) override { ++preUninstallRuns; }
    bool undoFirewallRecord(const char* text, InstallerUI*) override
    {
        undone.push_back(std::string("FIREWALL ") + text);
        return firewallUndoResult;
    }
    bool undoModifyFile(char* record, InstallerUI*) override
    {
        undone.push_back(std::string("MODIFYFILE ") + record);
        return modifyUndoResult;
    }
};

// One record line composed as the installation writes it.
inline std::string record(ActionLogRecord kind, std::initializer_list<const char*> fields)
{
    char line[ActionLog::LineBufferSize];
    EXPECT_EQ(ActionLog::composeRecord(line, ActionLog::keyword(kind), fields), ActionLog::ComposeDone);
    return line;
}

// An action log: the script and backup paths, an empty variable block,
// then the records.
inline std::string writeActionLog(const ScratchFolder& folder, const std::string& name, const std::string& backupPath,
                                  const std::vector<std::string>& records)
{
    std::string text = folder.path("install.xml") + "\r\n" + backupPath + "\r\nNUMVARS\t0\r\n";
    for (const std::string& line : records) text += line + "\r\n";
    return folder.write(name, text);
}

// A backup file holding the current content of each file, each entry
// expecting the content the installation writes over it.
inline void writeBackup(const std::string& backupPath, const std::vector<std::pair<std::string, std::string>>& entries)
{
    BackupFile backup;
    ASSERT_EQ(backup.openForWrite(backupPath.c_str()), 0);
    for (const auto& entry : entries) {
        uint32_t checksum =
            BackupFile::computeBufferChecksum(entry.second.data(), static_cast<int64_t>(entry.second.size()));
        ErrorChain error;
        ASSERT_TRUE(
            backup.addFile(&error, entry.first.c_str(), static_cast<int32_t>(entry.first.size() + 1), checksum, true)
                ->isEmpty())
            << ErrorChain::toString(&error).textOrEmpty();
    }
    ASSERT_EQ(backup.close(), 0);
}

// Every entry below a folder: relative path -> content ("<dir>" for folders).
inline std::map<std::string, std::string> snapshot(const std::string& folder)
{
    std::map<std::string, std::string> out;
    std::filesystem::path root = std::filesystem::u8path(folder);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        std::string relative = std::filesystem::relative(entry.path(), root).generic_u8string();
        out[relative] = entry.is_directory() ? std::string("<dir>") : ScratchFolder::read(entry.path().u8string());
    }
    return out;
}

// The separator of this system's paths, as ScratchFolder writes them.
inline char nativeSeparator()
{
    return static_cast<char>(std::filesystem::path::preferred_separator);
}
