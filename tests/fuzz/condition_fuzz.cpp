// The condition language: any text evaluates to true, false or a syntax
// error, and reading never runs past the text; with references, a value
// stands inside a quoted operand as literal text, so that no value can
// open or close a string ('[A]' == '[A]' holds and '[A]' == '' holds only
// for an empty value, whatever A holds).
//
// Input: the value of A, then the condition text.
#include <cstring>
#include <string>

#include "engine/Condition.h"
#include "engine/VariableManager.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

// References with fixed values: A is the fuzzed value, N a number, every
// other name unknown (written back as "[NAME]").
class FixedReferences : public ConditionReferences {
public:
    explicit FixedReferences(const std::string& a) : aValue(a) {}
    int32_t substitute(const char* name, int32_t length, char* buffer, int32_t size) override
    {
        FUZZ_CHECK(length >= 0 && size > 0, "a reference with a bad length or room");
        std::string n(name, static_cast<size_t>(length));
        std::string value = n == "A" ? aValue : n == "N" ? std::string("42") : "[" + n + "]";
        size_t copied = value.size() < static_cast<size_t>(size - 1) ? value.size() : static_cast<size_t>(size - 1);
        memcpy(buffer, value.data(), copied);
        buffer[copied] = '\0';
        return static_cast<int32_t>(copied);
    }

private:
    std::string aValue;
};

bool isResult(int32_t r)
{
    return r == ConditionTrue || r == ConditionFalse || r == ConditionSyntaxError;
}

int32_t evalWith(const std::string& text, const std::string& a, int32_t* position)
{
    FixedReferences references(a);
    ConditionReader reader(text.c_str(), 0, &references);
    int32_t r = reader.evalConditionList();
    *position = reader.position();
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    std::string a = input.ConsumeRandomLengthString(1600);
    std::string text = input.ConsumeRemainingBytesAsString();
    a = a.substr(0, a.find('\0'));
    text = text.substr(0, text.find('\0'));

    const int32_t plain = evaluateConditionText(text.c_str());
    FUZZ_CHECK(isResult(plain), "result " + std::to_string(plain) + " for " + fuzzQuote(text));
    ConditionReader reader(text.c_str(), 0, nullptr);
    const int32_t listed = reader.evalConditionList();
    FUZZ_CHECK(isResult(listed), "evalConditionList gave " + std::to_string(listed));
    FUZZ_CHECK(reader.position() >= 0 && reader.position() <= static_cast<int32_t>(text.size()),
               "the reader left the text");

    int32_t position = 0;
    const int32_t referenced = evalWith(text, a, &position);
    FUZZ_CHECK(isResult(referenced), "result with references " + std::to_string(referenced));
    FUZZ_CHECK(position >= 0 && position <= static_cast<int32_t>(text.size()), "the reader left the text");
    if (text.find('[') == std::string::npos)
        FUZZ_CHECK(referenced == listed, "references changed a text without references");

    // A value never changes the structure of the strings.
    FUZZ_CHECK(evalWith("'[A]' == '[A]'", a, &position) == ConditionTrue,
               "'[A]' == '[A]' does not hold for A = " + fuzzQuote(a));
    FUZZ_CHECK(evalWith("'[A]' == ''", a, &position) == (a.empty() ? ConditionTrue : ConditionFalse),
               "'[A]' == '' for A = " + fuzzQuote(a));
    FUZZ_CHECK(evalWith("'[A]' != '' ; '[A]' == ''", a, &position) == ConditionTrue,
               "one of two opposite comparisons must hold for A = " + fuzzQuote(a));

    // The same through the installation variables.
    VariableManager variables;
    ErrorChain error;
    variables.init(&error, "main", nullptr, nullptr);
    FUZZ_CHECK(error.isEmpty(), "init");
    variables.setVariable("A", a.c_str(), nullptr, VariableVerbatim, nullptr);
    const int32_t managed = variables.evalCondition(text.c_str());
    FUZZ_CHECK(isResult(managed), "evalCondition gave " + std::to_string(managed));
    if (text.empty()) FUZZ_CHECK(managed == ConditionTrue, "an empty condition must hold");
    FUZZ_CHECK(variables.evalCondition("'[A]' == '[A]'") == ConditionTrue,
               "'[A]' == '[A]' through the variables for A = " + fuzzQuote(a));
    return 0;
}
