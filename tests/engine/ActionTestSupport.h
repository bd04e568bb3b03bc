// Test helper for the script actions: an installer (the recording platform)
// initialised from a real payload whose install.xml is the given script,
// with extra payload files; a scratch folder named by the variable
// [SCRATCH]; the log and the records captured.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "engine/Installer.h"
#include "tests/payload/ArchiveBuilder.h"
#include "tests/support/CapturingLog.h"
#include "tests/support/RecordingUI.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/ScriptedPlatform.h"

// The recording platform, keeping the extended parameters of each program
// run as texts.
class ActionPlatform : public ScriptedPlatform {
public:
    struct Run {
        std::string program;
        std::string arguments;
        int32_t flags = 0;
        std::string directory;
        int32_t poll = 0;
        bool extended = false;
        std::vector<std::string> extendedArguments;
        std::vector<std::string> environment;  // "flags name=value"
        std::vector<std::string> pipes;        // "stream destination file"
        uint32_t errorMode = 0;
        bool setErrorMode = false;
    };
    std::vector<Run> runs;
    // A program (or document) that fails as the system would fail it: the
    // message of the error, whose code is 2; the others end as results say.
    std::map<std::string, std::string> failures;

    ErrorChain* runProgram(ErrorChain* error, const char* program, const char* arguments, int32_t flags,
                           const char* directory, InstallerUI* ui, int32_t poll, RefString* output,
                           const RunProgramExParams* extended) override
    {
        Run run;
        run.program = program != nullptr ? program : "<null>";
        run.arguments = arguments != nullptr ? arguments : "<null>";
        run.flags = flags;
        run.directory = directory != nullptr ? directory : "<null>";
        run.poll = poll;
        if (extended != nullptr) {
            run.extended = true;
            for (int32_t i = 0; i < extended->arguments.count; ++i) {
                run.extendedArguments.push_back(extended->arguments[i].textOrEmpty());
            }
            for (int32_t i = 0; i < extended->environment.count; ++i) {
                const RunProgramExParams::EnvironmentEntry& e = extended->environment[i];
                run.environment.push_back(std::to_string(e.flags) + " " + e.name.textOrEmpty() + "=" +
                                          e.value.textOrEmpty());
            }
            bool madeStdout = false, madeStderr = false;
            for (int32_t i = 0; i < extended->pipes.count; ++i) {
                const RunProgramExParams::PipeEntry& p = extended->pipes[i];
                run.pipes.push_back(std::to_string(p.stream) + " " + std::to_string(p.destination) + " " +
                                    p.fileName.textOrEmpty());
                // The output files are made as the system's own platform
                // makes them: anew, before the program starts, the first of
                // each stream.
                if (p.stream != RunProgramExParams::PipeStdin && p.destination == RunProgramExParams::PipeFile &&
                    (p.stream == RunProgramExParams::PipeStdout ? !madeStdout : !madeStderr)) {
                    (p.stream == RunProgramExParams::PipeStdout ? madeStdout : madeStderr) = true;
                    if (FILE* made = fopen(p.fileName.c_str(), "wb")) fclose(made);
                }
            }
            run.errorMode = extended->errorMode;
            run.setErrorMode = extended->setErrorMode;
        }
        runs.push_back(run);
        const auto failure = failures.find(run.program);
        if (failure != failures.end()) {
            ErrorChain::reset(error);
            return ErrorChain::make(error, "ActionPlatform::runProgram", 2, "%s", failure->second.c_str());
        }
        return ScriptedPlatform::runProgram(error, program, arguments, flags, directory, ui, poll, output, extended);
    }

    VariableManager& vars() { return variables; }
    PFileConsole& records() { return actionLog; }
    CleanupLog& cleanup() { return cleanupLog; }
};

struct ActionScript {
    static constexpr int64_t ImageSize = 512;

    ActionPlatform installer;
    CapturingLog log;
    CapturingLog records;
    RecordingUI ui;
    ScratchFolder folder{"actions"};
    ScratchFolder payloadFolder{"actions-payload"};

    // body: the elements inside QuerlGroupInstallation.
    explicit ActionScript(const std::string& body, std::vector<ArchiveBuilder::Entry> files = {})
    {
        using namespace ArchiveBuilder;
        installer.setLog(&log, 4);
        files.insert(files.begin(),
                     fileEntry("install.xml", "<QuerlGroupInstallation>" + body + "</QuerlGroupInstallation>"));
        PayloadParts parts;
        parts.headBlob = plainBlob(files);
        parts.headCount = static_cast<uint32_t>(files.size());
        std::string path = payloadFolder.write("product.exe", noiseBytes(ImageSize, 3) + payload(parts));
        ErrorChain error;
        installer.init(&error, path.c_str(), ImageSize, InitMakeBackups);
        EXPECT_TRUE(error.isEmpty()) << ErrorChain::toString(&error).textOrEmpty();
        installer.vars().setVariable("SCRATCH", folder.path().c_str(), nullptr, VariableVerbatim, nullptr);
    }

    std::string value(const char* name)
    {
        char buffer[2048] = {0};
        installer.vars().getValue(name, buffer, sizeof(buffer));
        return buffer;
    }
    void set(const char* name, const std::string& text)
    {
        installer.vars().setVariable(name, text.c_str(), nullptr, VariableVerbatim, nullptr);
    }
};
