// The expansion of [NAME] references and $NAME templates: a measuring call
// gives the length that an expansion writes, a short buffer receives a
// prefix of the whole result, always terminated; a strict expansion is the
// same result or none; values are inserted as they are and never expanded
// again; a stored value reads back as it was set (cut to its field).
//
// Input: the values of A and B, then the text to expand.
#include <cstring>
#include <string>
#include <vector>

#include "engine/VariableManager.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const int32_t room = input.ConsumeIntegralInRange<int32_t>(1, 200);
    std::string a = input.ConsumeRandomLengthString(1700);
    std::string b = input.ConsumeRandomLengthString(64);
    std::string text = input.ConsumeRemainingBytesAsString();
    a = a.substr(0, a.find('\0'));
    b = b.substr(0, b.find('\0'));
    text = text.substr(0, text.find('\0'));

    VariableManager variables;
    ErrorChain error;
    variables.init(&error, "main", nullptr, nullptr);
    FUZZ_CHECK(error.isEmpty(), "init");
    FUZZ_CHECK(variables.setVariable("A", a.c_str(), nullptr, VariableVerbatim, nullptr) == 0, "set A");
    FUZZ_CHECK(variables.setVariable("B", b.c_str(), nullptr, VariableVerbatim, nullptr) == 0, "set B");
    variables.setVariable("C", nullptr, "$A$B", VariableRecalculate | VariableVerbatim, nullptr);

    // A stored value reads back cut to its field.
    std::vector<char> value(VariableRecord::TextSize);
    FUZZ_CHECK(variables.getValue("A", value.data(), VariableRecord::TextSize) == LookupStored, "A not stored");
    const std::string storedA = a.substr(0, VariableRecord::TextSize - 1);
    FUZZ_CHECK(storedA == value.data(), "A reads back as " + fuzzQuote(value.data()));

    // Values are inserted once, as they are.
    std::vector<char> expanded(4 * VariableRecord::TextSize);
    int32_t n = variables.expand("[A]", expanded.data(), static_cast<int32_t>(expanded.size()), false);
    FUZZ_CHECK(storedA.empty() ? n == 1 : (n == static_cast<int32_t>(storedA.size()) + 1 && storedA == expanded.data()),
               "[A] expands to " + fuzzQuote(expanded.data()));

    // Measuring, writing, cutting.
    const int32_t needed = variables.expand(text.c_str(), nullptr, 0, false);
    FUZZ_CHECK(needed >= 0, "negative length");
    if (needed > 0 && needed < 1 << 20) {
        std::vector<char> whole(static_cast<size_t>(needed) + 8, '\x7f');
        int32_t written = variables.expand(text.c_str(), whole.data(), needed, false);
        FUZZ_CHECK(written == needed, "measured " + std::to_string(needed) + ", wrote " + std::to_string(written));
        FUZZ_CHECK(strlen(whole.data()) == static_cast<size_t>(needed - 1), "the expansion's length differs");
        for (size_t i = static_cast<size_t>(needed); i < whole.size(); ++i)
            FUZZ_CHECK(whole[i] == '\x7f', "written past the buffer");

        std::vector<char> cut(static_cast<size_t>(room) + 8, '\x7f');
        written = variables.expand(text.c_str(), cut.data(), room, false);
        FUZZ_CHECK(written == needed, "a short buffer changed the answer");
        const size_t kept = strlen(cut.data());
        FUZZ_CHECK(kept < static_cast<size_t>(room) && strncmp(cut.data(), whole.data(), kept) == 0,
                   "a short buffer is not a prefix");
        for (size_t i = static_cast<size_t>(room); i < cut.size(); ++i)
            FUZZ_CHECK(cut[i] == '\x7f', "written past a short buffer");

        std::vector<char> strict(static_cast<size_t>(needed) + 8, '\x7f');
        written = variables.expand(text.c_str(), strict.data(), needed, true);
        FUZZ_CHECK(written == 0 || (written == needed && strcmp(strict.data(), whole.data()) == 0),
                   "a strict expansion differs");

        RefString target;
        written = variables.expandToString(text.c_str(), target, false);
        FUZZ_CHECK(written == needed && target.c_str() && strcmp(target.c_str(), whole.data()) == 0,
                   "expandToString differs");
    }

    // The dollar templates.
    std::vector<char> dollar(VariableManager::ComposedValueLimit + 8, '\x7f');
    bool ok = variables.expandDollarTemplate(text.c_str(), dollar.data(), VariableManager::ComposedValueLimit);
    FUZZ_CHECK(strnlen(dollar.data(), dollar.size()) < static_cast<size_t>(VariableManager::ComposedValueLimit),
               "a dollar expansion beyond its limit");
    (void)ok;
    const std::string composed = (a.substr(0, 1023) + b);
    if (composed.size() < static_cast<size_t>(VariableManager::ComposedValueLimit)) {
        FUZZ_CHECK(variables.getValue("C", value.data(), VariableRecord::TextSize) == LookupStored, "C not stored");
    }
    variables.evalCondition(text.c_str());
    return 0;
}
