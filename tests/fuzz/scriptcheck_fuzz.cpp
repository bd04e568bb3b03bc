// The packer's script check (tools/packer/ScriptCheck.h), which list and
// verify run on the script of any installer they are given. The input,
// read with FuzzedDataProvider: up to 24 payload entries (a flag byte: bit
// 0 head blob, bit 1 a link to the entry before it, bit 2 an entry of the
// embedded installation "sub" instead; then the alias, up to 40 bytes),
// the embedded installation's script and, as the rest, the script.
// Whatever the input: every problem is one line that begins with its
// script's name (an embedded one's after its installation's), names a line
// that the script has, and a second check gives the same problems.
#include <string>
#include <vector>

#include "tests/fuzz/FuzzSupport.h"
#include "tools/packer/ScriptCheck.h"

namespace {

size_t lines(const std::string& text)
{
    size_t n = 1;
    for (char c : text) n += c == '\n';
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    ScriptCheck::Payload payload, sub;
    payload.scriptName = "install.xml";
    sub.scriptName = "sub.xml";
    const int entries = input.ConsumeIntegralInRange<int>(0, 24);
    for (int i = 0; i < entries; ++i) {
        const uint8_t flags = input.ConsumeIntegral<uint8_t>();
        ScriptCheck::Entry e;
        e.alias = input.ConsumeRandomLengthString(40);
        e.sourceName =
            e.alias.substr(e.alias.find_last_of("/\\") == std::string::npos ? 0 : e.alias.find_last_of("/\\") + 1);
        e.head = (flags & 1) != 0;
        std::vector<ScriptCheck::Entry>& list = (flags & 4) ? sub.entries : payload.entries;
        if ((flags & 2) && !list.empty()) e.linkTarget = list.back().alias;
        list.push_back(e);
    }
    sub.script = input.ConsumeBytesAsString(size_t(input.ConsumeIntegral<uint8_t>()) * 4);
    sub.hasScript = !sub.script.empty();
    payload.script = input.ConsumeRemainingBytesAsString();
    payload.hasScript = true;
    payload.installationAliases.push_back("sub");
    payload.installations.push_back(sub);

    const std::vector<ScriptCheck::Problem> problems = ScriptCheck::check(payload);
    const size_t scriptLines = lines(payload.script), subLines = lines(sub.script);
    for (const ScriptCheck::Problem& p : problems) {
        FUZZ_CHECK(p.text.find_first_of("\r\n") == std::string::npos,
                   "a problem of more than one line: " + fuzzQuote(p.text));
        const std::string prefix = "embedded installation \"sub\": ";
        const bool nested = p.text.compare(0, prefix.size(), prefix) == 0;
        const std::string name = nested ? prefix + "sub.xml" : "install.xml";
        FUZZ_CHECK(p.text.compare(0, name.size(), name) == 0,
                   "a problem that does not name its script: " + fuzzQuote(p.text));
        FUZZ_CHECK(p.line <= (nested ? subLines : scriptLines),
                   "a line the script does not have: " + fuzzQuote(p.text));
    }
    const std::vector<ScriptCheck::Problem> again = ScriptCheck::check(payload);
    FUZZ_CHECK(again.size() == problems.size(), "a second check found other problems");
    for (size_t i = 0; i < again.size(); ++i)
        FUZZ_CHECK(again[i].text == problems[i].text && again[i].error == problems[i].error,
                   "a second check found other problems: " + fuzzQuote(again[i].text));
    FUZZ_CHECK(ScriptCheck::errorCount(problems) <= problems.size(), "more errors than problems");
    return 0;
}
