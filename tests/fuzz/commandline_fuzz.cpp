// The command line: the process arguments (NUL-separated in the input)
// become the entries the list's rules give, and the installer's options
// take the values those entries give them: texts from the last occurrence
// (cut to 1559 characters, always terminated), strict integers only, an
// error for each invalid option and none otherwise.
#include <cstring>
#include <string>
#include <vector>

#include "payload/CommandLineArguments.h"
#include "tests/fuzz/CommandLineModel.h"
#include "tests/fuzz/FuzzSupport.h"

using namespace CommandLineModel;

namespace {

// The starting values are what the parsed arguments must hold when no option is given: gui and
// quiet begin at -1, so "not given" stays distinct from an explicit 0, while backup begins at 1.
struct Expected {
    // Indexed in the order of textNames in expect(); the fields and given arrays of the target
    // must keep that same order.
    std::string texts[4];
    bool given[4] = {false, false, false, false};
    int32_t gui = -1, autoMode = 0, quiet = -1, child = 0, testRun = 0, help = 0, payloadOffset = 0, backup = 1,
            ignoreErrors = 0;
    int32_t lastInvalid = 0;  // 1-based position of the last invalid option
};

bool named(const Param& p, const char* name)
{
    return lower(p.name) == lower(name);
}

// field = 1, then the value when it is a strict integer.
bool flagThenInt(int32_t* field, const Param& p)
{
    *field = 1;
    // A bare option is valid and leaves the field at 1.
    if (p.value.empty()) return true;
    int32_t v = 0;
    // The field has already been set, so a refused value such as "gui=x" is an error and still
    // leaves gui at 1.
    if (!strictInt(p.value, &v)) return false;
    *field = v;
    return true;
}

// Unlike flagThenInt, a refused value leaves the field as it was: the default, or what an earlier
// occurrence set.
bool strictField(int32_t* field, const Param& p)
{
    int32_t v = 0;
    if (!strictInt(p.value, &v)) return false;
    *field = v;
    return true;
}

// Replays the entries in list order, so a later occurrence overwrites an earlier one. A name that
// matches no option changes nothing and is no error.
Expected expect(const std::vector<Param>& params)
{
    Expected e;
    const char* textNames[4][2] = {
        {"bin", nullptr}, {"configFile", nullptr}, {"uninstallApp", nullptr}, {"log", "uninstall"}};
    for (size_t i = 0; i < params.size(); ++i) {
        const Param& p = params[i];
        bool valid = true;
        bool done = false;
        for (int t = 0; t < 4 && !done; ++t) {
            if (named(p, textNames[t][0]) || (textNames[t][1] && named(p, textNames[t][1]))) {
                // One character of PathSize is kept for the terminator. A repeated option replaces
                // the whole text, even with an empty one.
                e.texts[t] = p.value.substr(0, CommandLineArguments::PathSize - 1);
                e.given[t] = true;
                done = true;
            }
        }
        // A text option has no invalid form, so valid stays true here.
        if (done) {
        } else if (named(p, "gui")) {
            valid = flagThenInt(&e.gui, p);
        } else if (named(p, "auto")) {
            // The value is not looked at: "auto=0" also turns the mode on. The same goes for child
            // and testRun.
            e.autoMode = 1;
        } else if (named(p, "quiet")) {
            valid = flagThenInt(&e.quiet, p);
        } else if (named(p, "child")) {
            e.child = 1;
        } else if (named(p, "testRun")) {
            e.testRun = 1;
        } else if (named(p, "help") || named(p, "h")) {
            valid = flagThenInt(&e.help, p);
        } else if (named(p, "binaryOffset")) {
            valid = strictField(&e.payloadOffset, p);
        } else if (named(p, "backup")) {
            valid = strictField(&e.backup, p);
        } else if (named(p, "ignoreErrors")) {
            valid = flagThenInt(&e.ignoreErrors, p);
        }
        // Counted from 1 so that 0 can mean "no invalid option".
        if (!valid) e.lastInvalid = static_cast<int32_t>(i) + 1;
    }
    return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> arguments = splitArguments(std::string(reinterpret_cast<const char*>(data), size));
    std::vector<RefString> texts;
    for (const std::string& a : arguments) texts.push_back(RefString(a.c_str()));

    CommandLineParamList list;
    int32_t parsed = list.parse(texts.data(), static_cast<int32_t>(texts.size()));
    std::vector<Param> model;
    bool modelParsed = CommandLineModel::parse(arguments, &model);
    std::vector<Param> actual = fromList(list);
    // The entries are compared below even when both parsers refuse the arguments, so they must
    // also agree on what the list holds then.
    FUZZ_CHECK((parsed == 0) == modelParsed, "parse result " + std::to_string(parsed));
    // Must come before the loop, which indexes actual by the model's size.
    FUZZ_CHECK(actual.size() == model.size(),
               "entry count " + std::to_string(actual.size()) + ", expected " + std::to_string(model.size()));
    for (size_t i = 0; i < model.size(); ++i)
        FUZZ_CHECK(actual[i].name == model[i].name && actual[i].value == model[i].value,
                   "entry " + std::to_string(i) + ": " + fuzzQuote(actual[i].name) + "=" + fuzzQuote(actual[i].value) +
                       ", expected " + fuzzQuote(model[i].name) + "=" + fuzzQuote(model[i].value));
    for (size_t i = 0; i < model.size(); ++i) {
        int32_t found = list.findNext(model[i].name.c_str(), -1);
        // With duplicates an earlier entry may be found: for one name at 0 and 3, the answer 0 is
        // right for both. The lower bound is tested first because found then indexes the model.
        FUZZ_CHECK(found >= 0 && found <= static_cast<int32_t>(i) && named(model[found], model[i].name.c_str()),
                   "findNext misses an entry");
    }

    CommandLineArguments args;
    ErrorChain error;
    args.initArguments(&error, list, nullptr);
    Expected e = expect(model);
    const char* fields[4] = {args.binPath, args.configFilePath, args.applicationName, args.actionLogPath};
    const uint8_t given[4] = {args.binGiven, args.configFileGiven, args.applicationNameGiven, args.actionLogGiven};
    for (int t = 0; t < 4; ++t) {
        // Checked before the comparison below, which reads each field up to its NUL.
        FUZZ_CHECK(strnlen(fields[t], CommandLineArguments::PathSize) < size_t(CommandLineArguments::PathSize),
                   "a path field is not terminated");
        FUZZ_CHECK(fields[t] == e.texts[t] && (given[t] != 0) == e.given[t],
                   "text option " + std::to_string(t) + " is " + fuzzQuote(fields[t]));
    }
    FUZZ_CHECK(args.gui == e.gui && args.autoMode == e.autoMode && args.quiet == e.quiet && args.child == e.child &&
                   args.testRun == e.testRun && args.help == e.help && args.payloadOffset == e.payloadOffset &&
                   args.backup == e.backup && args.ignoreErrors == e.ignoreErrors,
               "an integer option differs from the rules");
    FUZZ_CHECK(error.isEmpty() == (e.lastInvalid == 0), "error chain and invalid options disagree");
    // With invalid options at positions 2 and 5, the code must be 5.
    if (e.lastInvalid)
        FUZZ_CHECK(error.code() == e.lastInvalid,
                   "the newest error names position " + std::to_string(error.code()) + ", expected " +
                       std::to_string(e.lastInvalid));
    // The exit code is that same position, or 0 without an invalid option.
    FUZZ_CHECK(CommandLineArguments::startupExitCode(&error) == (e.lastInvalid ? e.lastInvalid : 0), "exit code");
    return 0;
}
