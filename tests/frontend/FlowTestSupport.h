// Test helper for the dialog flow: an installer (the recording platform)
// over a real payload whose install.xml holds the given dialogs, a front end
// that records its calls (also the step counter and the completions it is
// given) and may run work asynchronously, and the dialog manager between
// them. The variable TRACE collects what the pages' triggers append.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/DialogConditions.h"
#include "engine/Installer.h"
#include "frontend/DialogManager.h"
#include "tests/payload/ArchiveBuilder.h"
#include "tests/support/CapturingLog.h"
#include "tests/support/RecordingUI.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/ScriptedPlatform.h"

class FlowPlatform : public ScriptedPlatform {
public:
    // The applications that run and the products that are registered.
    std::set<std::string> running;
    std::set<std::string> registered;

    bool isAppRunning(const char* executable, const char* directory) override
    {
        ScriptedPlatform::isAppRunning(executable, directory);
        return running.count(executable != nullptr ? executable : "") != 0;
    }
    bool isApplicationRegistered(const char* name, int32_t flags) override
    {
        ScriptedPlatform::isApplicationRegistered(name, flags);
        return registered.count(name != nullptr ? name : "") != 0;
    }
    VariableManager& vars() { return variables; }
    void markInstallationLog(bool value) { uninstallPass.actionLogParsed = value; }
    void setUninstallMode() { settings.initFlags |= InitUninstall; }
    // As an installation of this run that failed leaves the installer.
    void markInstallationFailed() { recordInstallationOutcome(true); }
};

// The recording front end of the flow tests.
class FlowUI : public RecordingUI {
public:
    explicit FlowUI(int32_t graphical = 0) : RecordingUI(graphical) {}

    bool asynchronous = false;
    int32_t startResult = 0;

    bool runsAsynchronously() override { return asynchronous; }
    int32_t startDialogs() override
    {
        RecordingUI::startDialogs();
        return startResult;
    }
    void setStepCount(int32_t total) override { note("setStepCount(" + std::to_string(total) + ")"); }
    void beginStep() override { note("beginStep()"); }
    void endStep() override { note("endStep()"); }
    void postCompletion(int32_t event) override
    {
        std::unique_lock<std::mutex> guard(eventLock);
        events.push_back(event);
        eventArrived.notify_all();
        // A held worker stays inside its post until the test lets it go.
        if (holding) eventArrived.wait_for(guard, std::chrono::seconds(10), [&] { return !holding; });
    }
    // While held, each worker waits inside postCompletion until release.
    void hold()
    {
        std::lock_guard<std::mutex> guard(eventLock);
        holding = true;
    }
    void release()
    {
        std::lock_guard<std::mutex> guard(eventLock);
        holding = false;
        eventArrived.notify_all();
    }

    // The next completion posted, waiting up to the timeout; -1 when none came.
    int32_t waitForCompletion(int32_t milliseconds = 20000)
    {
        std::unique_lock<std::mutex> guard(eventLock);
        if (!eventArrived.wait_for(guard, std::chrono::milliseconds(milliseconds), [&] { return !events.empty(); }))
            return -1;
        int32_t event = events.front();
        events.pop_front();
        return event;
    }
    std::vector<std::string> steps() const
    {
        std::lock_guard<std::mutex> guard(eventLock);
        return stepCalls;
    }

private:
    void note(const std::string& line)
    {
        std::lock_guard<std::mutex> guard(eventLock);
        stepCalls.push_back(line);
    }

    mutable std::mutex eventLock;
    std::condition_variable eventArrived;
    std::deque<int32_t> events;
    std::vector<std::string> stepCalls;
    bool holding = false;
};

struct FlowScript {
    static constexpr int64_t ImageSize = 512;

    FlowPlatform installer;
    CapturingLog log;
    FlowUI ui;
    ScratchFolder payloadFolder{"flow-payload"};
    DialogManager manager{&installer, &ui, &log};

    // dialogs: the children of Dialogs; more: further top-level elements.
    explicit FlowScript(const std::string& dialogs, const std::string& more = "", int32_t graphical = 0) : ui(graphical)
    {
        open(document(dialogs, more));
        ErrorChain error;
        EXPECT_TRUE(installer.parseDialogs(&error)->isEmpty()) << ErrorChain::toString(&error).textOrEmpty();
        EXPECT_TRUE(installer.parseControlVariables());
        set("TRACE", "");
    }
    // A whole install.xml, opened but not yet read into the model.
    struct Whole {
        std::string xml;
    };
    FlowScript(const Whole& script, int32_t graphical) : ui(graphical) { open(script.xml); }

    void open(const std::string& xml)
    {
        using namespace ArchiveBuilder;
        installer.setLog(&log, 4);
        installer.setUiKind(graphical());
        std::vector<Entry> files = {fileEntry("install.xml", xml)};
        PayloadParts parts;
        parts.headBlob = plainBlob(files);
        parts.headCount = 1;
        parts.dataBlob = plainBlob({fileEntry("readme.txt", "flow")});
        parts.dataCount = 1;
        std::string path = payloadFolder.write("product.exe", noiseBytes(ImageSize, 5) + payload(parts));
        ErrorChain error;
        EXPECT_TRUE(installer.init(&error, path.c_str(), ImageSize, 0)->isEmpty())
            << ErrorChain::toString(&error).textOrEmpty();
        ui.setDialogManager(&manager);
        registerDialogFlowHooks(&installer);
    }
    int32_t graphical() { return ui.isGraphical(); }

    static std::string document(const std::string& dialogs, const std::string& more)
    {
        return "<QuerlGroupInstallation><InstallerControlVariables><DlgCondition>DLG_CONDITION</DlgCondition>"
               "</InstallerControlVariables><Dialogs>" +
            dialogs + "</Dialogs>" + more + "</QuerlGroupInstallation>";
    }

    void set(const char* name, const char* value) { installer.vars().setValue(name, value); }
    std::string value(const char* name)
    {
        char buffer[2048];
        buffer[0] = 0;
        installer.vars().getValue(name, buffer, sizeof(buffer));
        return buffer;
    }
    std::string trace() { return value("TRACE"); }
    DialogManager::Position at() { return *manager.getPosition(); }
    std::string where() { return "(" + std::to_string(at().dialog) + ", " + std::to_string(at().subDialog) + ")"; }
};

// Enter and leave triggers that append "+name" and "-name" to TRACE.
inline std::string tracing(const std::string& name)
{
    return "<Trigger EvaluateOn='Start' Variable='TRACE' Value='[TRACE]+" + name +
        "'/><Trigger EvaluateOn='End' Variable='TRACE' Value='[TRACE]-" + name + "'/>";
}

// A plain page with tracing triggers and optional attributes.
inline std::string page(const std::string& name, const std::string& attributes = "")
{
    return "<" + name + " " + attributes + ">" + tracing(name) + "</" + name + ">";
}
