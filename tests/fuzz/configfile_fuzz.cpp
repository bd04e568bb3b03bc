// The configuration-file reader: any file read by a -configFile run either
// fails to parse (and then changes no variable) or is read without fault;
// and whatever it left in the variables, the file the writer then makes
// reads back to the same values, and writing again gives the same file.
//
// Input: the configuration file.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/Installer.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/support/CapturingLog.h"
#include "tests/support/ScriptedPlatform.h"

namespace {

const char* const Script =
    "<QuerlGroupInstallation><ProductDesc/>"
    "<Dialogs><Page><Field Type=\"Password\">SECRET</Field></Page></Dialogs>"
    "<DefValues><Value Name=\"NAME\" DataType=\"value\">default</Value>"
    "<Value Name=\"SHARE\" DataType=\"value\" Flags=\"verbatim\">\\\\server\\share</Value>"
    "<Value Name=\"SECRET\" DataType=\"value\">kept</Value></DefValues></QuerlGroupInstallation>";

struct Run {
    ScriptedPlatform installer;
    CapturingLog log;

    Run()
    {
        installer.setLog(&log, 1);
        ErrorChain error;
        installer.getVariableManager()->init(&error, "HostInstallation", &installer, &log);
        FUZZ_CHECK(installer.getScript().ParseText(&error, Script, -1, PXML::StrictAll)->isEmpty(), "script");
        installer.runScriptStep(Installer::StepDialogs, nullptr);
        installer.runScriptStep(Installer::StepExcludedVariables, nullptr);
    }
    std::string value(const char* name)
    {
        char buffer[2048];
        buffer[0] = 0;
        installer.getVariableManager()->getValue(name, buffer, sizeof buffer);
        return buffer;
    }
};

std::vector<std::string> sortedLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string input = FuzzScratch::path("input.xml");
    std::string first = FuzzScratch::path("first.xml");
    std::string second = FuzzScratch::path("second.xml");
    FUZZ_CHECK(FuzzScratch::writeFile(input, data, size), "write input");

    Run run;
    run.installer.configFile = input;
    int32_t result = run.installer.initVariables();
    FUZZ_CHECK(result == 0 || result == -1, std::to_string(result));
    bool parseFailed = false;
    for (const std::string& line : run.log.all()) parseFailed |= line.find("Error loading configuration file") == 0;
    if (parseFailed) {
        FUZZ_CHECK(run.value("NAME") == "default" && run.value("SHARE") == "\\\\server\\share",
                   "a file that does not parse changed a variable");
    }
    if (run.installer.writeConfigFile(first.c_str()) != 0) return 0;

    Run again;
    again.installer.configFile = first;
    FUZZ_CHECK(again.installer.initVariables() == 0, "the written file does not read back");
    FUZZ_CHECK(again.installer.writeConfigFile(second.c_str()) == 0, "second write");
    std::string a;
    std::string b;
    FUZZ_CHECK(FuzzScratch::readFile(first, &a) && FuzzScratch::readFile(second, &b), "read back");
    FUZZ_CHECK(a.find("Name=\"SECRET\"") == std::string::npos, "a password variable was written");
    // The order of the Values follows the variables' slots, which may differ.
    FUZZ_CHECK(sortedLines(a) == sortedLines(b), "written again differently:\n" + fuzzQuote(a) + "\n" + fuzzQuote(b));
    return 0;
}
