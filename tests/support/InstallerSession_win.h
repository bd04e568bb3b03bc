// Test helper: one installer on the real platform with its own log, error
// list and recording front end, for the tests that install a packed
// product for real.
#pragma once

#include <string>

#include "engine/Installer.h"
#include "platform/windows/Wini.h"
#include "tests/support/CapturingLog.h"
#include "tests/support/RecordingUI.h"

struct InstallerSession {
    Wini wini{2, 0, 0, false};
    CapturingLog log;
    FixedStringList errors;
    RecordingUI ui;

    InstallerSession()
    {
        wini.setLog(&log, 4);
        wini.setErrorList(&errors);
    }
    // The installer goes last (it was made first): what it logs on its way
    // out must not reach the log, which is gone by then.
    ~InstallerSession()
    {
        wini.setErrorList(nullptr);
        wini.setLog(nullptr, 0);
    }
    InstallerSession(const InstallerSession&) = delete;
    InstallerSession& operator=(const InstallerSession&) = delete;

    // The error list, one error a line.
    std::string errorLines() const
    {
        std::string out;
        for (int32_t i = 0; i < errors.count(); ++i) out += std::string(errors.text(i)) + "\n";
        return out;
    }
    // The log, then the error list.
    std::string report() const
    {
        std::string out = log.text();
        for (int32_t i = 0; i < errors.count(); ++i) out += std::string("error: ") + errors.text(i) + "\n";
        return out;
    }
    // A variable's value (its own or an embedded installation's);
    // "<unset>" when it holds none.
    std::string variable(const char* name)
    {
        char value[Installer::PathSize] = "";
        if (!isStoredVariableCode(wini.getVariableManager()->getValue(name, value, sizeof value))) return "<unset>";
        return value;
    }
    bool statusShown(const std::string& text) const { return !ui.callsOf("setStatusText(" + text + ")").empty(); }
};
