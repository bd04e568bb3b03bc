// Test helper for the environment, INI, shortcut and firewall steps: the
// recording platform with scripted results and undo texts per call, and an
// installer whose script is the given body, with a scratch folder named by
// the variable [SCRATCH] and the log and the records captured.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "tests/engine/ActionTestSupport.h"

// The platform with scripted results per call and undo texts per call.
class SystemPlatform : public ActionPlatform {
public:
    std::deque<int32_t> iniResults;   // 1 success; empty: success
    std::deque<std::string> envUndo;  // the undo text of each call; empty: "NONE"
    bool setEnvironmentVariable(const char* name, const char* value, EnvironmentAction action, StringBuilder* undo,
                                InstallerUI* ui, int32_t flags) override
    {
        std::string text = envUndo.empty() ? "NONE" : envUndo.front();
        if (!envUndo.empty()) envUndo.pop_front();
        if (undo != nullptr) undo->append(text.c_str());
        return ScriptedPlatform::setEnvironmentVariable(name, value, action, undo, ui, flags);
    }
    int32_t iniCall = 0;
    std::deque<std::string> iniUndo;  // the undo text of each call; empty: "undo" and the call's number
    bool writeIniValue(const char* file, const char* section, const char* key, const char* value, int32_t mode,
                       char* undo, int32_t capacity, InstallerUI* ui, bool isPath, const char* beforeKey) override
    {
        undoRecord = "undo" + std::to_string(++iniCall);
        if (!iniUndo.empty()) {
            undoRecord = iniUndo.front();
            iniUndo.pop_front();
        }
        bool ok =
            ScriptedPlatform::writeIniValue(file, section, key, value, mode, undo, capacity, ui, isPath, beforeKey);
        if (iniResults.empty()) return ok;
        int32_t result = iniResults.front();
        iniResults.pop_front();
        return result != 0;
    }
};

// The lines of the records console.
inline std::vector<std::string> recordLines(const CapturingLog& records)
{
    return records.all();
}

template <class Platform>
struct Script {
    Platform installer;
    CapturingLog log;
    CapturingLog records;
    RecordingUI ui;
    ScratchFolder folder{"system-actions"};

    explicit Script(const std::string& body)
    {
        installer.setLog(&log, 4);
        std::string xml = "<QuerlGroupInstallation>" + body + "</QuerlGroupInstallation>";
        ErrorChain error;
        installer.getScript().ParseText(&error, xml.c_str(), -1, PXML::StrictAll);
        EXPECT_TRUE(error.isEmpty()) << ErrorChain::toString(&error).textOrEmpty();
        installer.vars().setVariable("SCRATCH", folder.path().c_str(), nullptr, VariableVerbatim, nullptr);
    }
};
