// The override block: a record is read exactly as its layout states (magic,
// counts within their limits, non-empty NUL-terminated entries that end
// within the block, each split at its first "="), or refused with one of
// the reader's codes; the implications of the overrides that apply to a
// command line are the ones the rules select, in block order.
//
// Input: u16 block length, the block, then NUL-separated arguments.
#include <cstring>
#include <string>
#include <vector>

#include "payload/CommandLineOverride.h"
#include "tests/fuzz/CommandLineModel.h"
#include "tests/fuzz/FuzzSupport.h"

using namespace CommandLineModel;

namespace {

// One override in the model's terms. The conditions are alternatives: one that holds is enough,
// and an empty list applies to any command line. A rule that readModel accepted has at least one
// implication.
struct Rule {
    std::vector<Param> conditions;
    std::vector<Param> implications;
};

// The cursor moves only on success. The copy goes through memcpy because the entries before a
// count have any length, so it can start at an unaligned offset; the bytes are taken in the host's
// order.
bool readU32(const std::string& block, size_t* at, uint32_t* value)
{
    if (*at + 4 > block.size()) return false;
    memcpy(value, block.data() + *at, 4);
    *at += 4;
    return true;
}

// Reads count entries and leaves the cursor just after the last NUL, where the next list or record
// starts. "A=b=c" gives the name "A" and the value "b=c"; "A" and "A=" both give an empty value,
// so the two forms are equal from here on. On failure, out keeps the entries read so far.
bool readEntries(const std::string& block, size_t* at, uint32_t count, std::vector<Param>* out)
{
    for (uint32_t i = 0; i < count; ++i) {
        // The bounds test must come first, as the cursor may stand at the block's end after the
        // previous entry.
        if (*at >= block.size() || block[*at] == '\0') return false;
        size_t end = block.find('\0', *at);
        if (end == std::string::npos) return false;
        std::string entry = block.substr(*at, end - *at);
        size_t equals = entry.find('=');
        out->push_back(equals == std::string::npos ? Param{entry, ""}
                                                   : Param{entry.substr(0, equals), entry.substr(equals + 1)});
        *at = end + 1;
    }
    return true;
}

// The record as its layout states; false for a refused one.
bool readModel(const std::string& block, std::vector<Rule>* rules)
{
    size_t at = 4;
    uint32_t count = 0;
    if (block.size() < 4 || block.compare(0, 4, CommandLineOverrideMagic) != 0 || !readU32(block, &at, &count) ||
        count < 1 || count > CommandLineOverrideMaxCount)
        return false;
    for (uint32_t k = 0; k < count; ++k) {
        uint32_t conditions = 0, implications = 0;
        // Both counts precede both lists. No conditions is valid, no implications is not.
        if (!readU32(block, &at, &conditions) || !readU32(block, &at, &implications) ||
            conditions > CommandLineOverrideMaxConditions || implications < 1 ||
            implications > CommandLineOverrideMaxImplications)
            return false;
        Rule rule;
        if (!readEntries(block, &at, conditions, &rule.conditions) ||
            !readEntries(block, &at, implications, &rule.implications))
            return false;
        rules->push_back(rule);
    }
    // Bytes left after the last record are no reason to refuse the block.
    return true;
}

// The last parameter of that name decides, ignoring case: with "A=1 A=2" the condition "A=1" fails
// and "a=2" holds. A condition without a value asks only that the name is present.
bool holds(const Param& condition, const std::vector<Param>& commandLine)
{
    const Param* last = nullptr;
    for (const Param& p : commandLine)
        if (lower(p.name) == lower(condition.name)) last = &p;
    if (!last) return false;
    return condition.value.empty() || (!last->value.empty() && lower(last->value) == lower(condition.value));
}

// The counts are compared first because the loop indexes expected by the count of actual.
void checkList(const CommandLineParamArray& actual, const std::vector<Param>& expected, const char* what)
{
    FUZZ_CHECK(actual.count == static_cast<int32_t>(expected.size()), std::string(what) + " count");
    for (int32_t i = 0; i < actual.count; ++i)
        FUZZ_CHECK(text(actual[i].name) == expected[i].name && text(actual[i].value) == expected[i].value,
                   std::string(what) + " entry " + fuzzQuote(text(actual[i].name)) + "=" +
                       fuzzQuote(text(actual[i].value)) + ", expected " + fuzzQuote(expected[i].name) + "=" +
                       fuzzQuote(expected[i].value));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    // Little-endian: the bytes 05 01 give 261 before the remainder. The "+ 1" lets a block of the
    // full size occur.
    size_t length = (data[0] | (data[1] << 8)) % (CommandLineOverrideBlockSize + 1);
    if (length > size - 2) length = size - 2;
    const std::string block(reinterpret_cast<const char*>(data) + 2, length);
    const std::string rest(reinterpret_cast<const char*>(data) + 2 + length, size - 2 - length);

    CommandLineOverride reader;
    ErrorChain error;
    reader.readOverrides(&error, block.data(), static_cast<int64_t>(block.size()));
    std::vector<Rule> rules;
    const bool sound = readModel(block, &rules);
    FUZZ_CHECK(error.isEmpty() == sound,
               std::string(sound ? "refused" : "accepted") + " a record (code " + std::to_string(error.code()) + ")");
    // The model does not say why it refused, so any known code or a negative one will do. The run
    // ends here because rules may be partly filled.
    if (!sound) {
        const int32_t code = error.code();
        FUZZ_CHECK(code == OverrideInvalid || code == OverrideBadMagic || code == OverrideBadCount ||
                       code == OverrideBadListCount || code < 0,
                   "unknown code " + std::to_string(code));
        return 0;
    }
    FUZZ_CHECK(reader.overrides.count == static_cast<int32_t>(rules.size()), "override count");
    for (size_t k = 0; k < rules.size(); ++k) {
        checkList(reader.overrides[static_cast<int32_t>(k)].conditions, rules[k].conditions, "condition");
        checkList(reader.overrides[static_cast<int32_t>(k)].implications, rules[k].implications, "implication");
    }

    // The overrides against a command line.
    std::vector<std::string> arguments = splitArguments(rest);
    std::vector<RefString> texts;
    for (const std::string& a : arguments) texts.push_back(RefString(a.c_str()));
    CommandLineParamList commandLine;
    commandLine.parse(texts.data(), static_cast<int32_t>(texts.size()));
    // Taken from the parser's own result, so that the comparison below tests the override rules
    // and not the parsing.
    std::vector<Param> given = fromList(commandLine);
    std::vector<Param> implied;
    for (const Rule& rule : rules) {
        bool applies = rule.conditions.empty();
        // Conditions are tested against the given parameters only. If one rule implies B and a
        // later one requires B, a command line without B does not trigger the later one.
        for (const Param& c : rule.conditions) applies = applies || holds(c, given);
        if (applies) implied.insert(implied.end(), rule.implications.begin(), rule.implications.end());
    }
    CommandLineParamArray actual;
    FUZZ_CHECK(reader.applyOverrides(&actual, commandLine), "applyOverrides ran out of memory");
    checkList(actual, implied, "implied");
    return 0;
}
