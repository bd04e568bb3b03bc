#include <gtest/gtest.h>

#include <string>

#include "engine/Condition.h"
#include "engine/VariableManager.h"
#include "tests/support/CapturingLog.h"

namespace {

struct Case {
    const char* text;
    int32_t expected;
};

// A callback that knows no predefined names.
class NoPredefined : public PredefinedVariablesCallback {
public:
    int32_t getPredefinedVariable(const char*, char*, int32_t) override { return LookupNotFound; }
};

class ConditionWithVariables : public ::testing::Test {
protected:
    void SetUp() override
    {
        ErrorChain error;
        ASSERT_TRUE(manager.init(&error, "HostInstallation", &predefined, &log)->isEmpty());
    }

    NoPredefined predefined;
    CapturingLog log;
    VariableManager manager;
};

}  // namespace

// The language alone, on texts as they stand (references already expanded).
TEST(ConditionLanguage, GoldenTable)
{
    const Case cases[] = {
        {"'a' == 'A'", 0},
        {"'a' =~ 'A'", 1},
        {"'a' !~ 'A'", 0},
        {"'a' != 'A'", 1},
        {"'B' < 'a'", 1},     // byte order
        {"'ab' < 'abc'", 1},  // a prefix is less
        {"'abc' <= 'abc'", 1},
        {"'b' > 'abc'", 1},
        {"'b' >= 'c'", 0},
        {"'\xc3\xa9' > 'z'", 1},  // bytes compare unsigned
        {"1, 0; 1", 1},
        {"1, 0; 0", 0},
        {"(1; 0), 0", 0},
        {"1; x", -1},  // every alternative is read
        {"0, x", -1},
        {"''", 1},  // a lone string is true
        {"0", 0},
        {"(0)", 0},
        {"'0'", 1},
        {"7", 1},
        {"0x10 == 16", 1},
        {"010 == 8", 1},
        {"09 == 9", 1},
        {"019 == 17", 1},
        {"0x1F == 0X1f", 1},
        {"0x == 0", 1},  // no hex digits
        {"0x7FFFFFFF == 2147483647", 1},
        {"0x80000000 == 2147483647", 1},   // saturates
        {"0x123456789 == 0x12345678", 1},  // the first eight digits count
        {"2147483647 == 2147483647", 1},
        {"2147483648 == 1", -1},  // decimal overflow is an error
        {"99999999999 > 0", -1},
        {"077777777777 > 0", -1},  // so is octal overflow
        {"3 < 12", 1},
        {"12 <= 12", 1},
        {"5 == '5'", -1},
        {"'5' == 5", -1},
        {"5 =~ 5", -1},
        {"5 !~ 5", -1},
        {"1 = 1", -1},
        {"1 ! 1", -1},
        {"1 ==", -1},
        {"abc", -1},
        {" ", -1},
        {"\"a\" == \"a\"", -1},
        {"-1 == -1", -1},
        {"1 == 1 )", 1},  // the rest is ignored
        {"1 == 1 garbage", 1},
        {"(1 == 1", 1},  // a missing ")" is accepted
        {"\t1\t==\t1\t,\t2 > 1", 1},
        {"'unclosed", 1},      // a string runs to the end
        {"'a''b' == 'a'", 1},  // no escapes: 'a' then garbage
        {"[NOPE] == 1", -1},   // an unexpanded reference
        {"'[NOPE]' == ''", 0},
        {"'[NOPE]' == '[NOPE]'", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(evaluateConditionText(c.text), c.expected) << "condition: " << c.text;
}

TEST(ConditionLanguage, LongStringsKeep1023CharactersAndEndAtTheirQuote)
{
    std::string long1(1500, 'x');
    std::string prefix(1023, 'x');
    // The whole operand is consumed: what follows its quote is read as usual.
    EXPECT_EQ(evaluateConditionText(("'" + long1 + "' == '" + prefix + "'").c_str()), 1);
    EXPECT_EQ(evaluateConditionText(("'" + long1 + "' == '" + long1 + "', 0").c_str()), 0);
    EXPECT_EQ(evaluateConditionText(("'" + prefix + "y' == '" + prefix + "'").c_str()), 1);
}

TEST(ConditionLanguage, DeepNestingIsASyntaxErrorNotACrash)
{
    std::string fits(ConditionMaxNesting, '(');
    EXPECT_EQ(evaluateConditionText((fits + "1").c_str()), 1);
    std::string deep(100000, '(');
    EXPECT_EQ(evaluateConditionText((deep + "1").c_str()), -1);
}

TEST(ConditionLanguage, RoutinesLeaveThePositionAfterWhatTheyConsumed)
{
    int32_t position = 0;
    EXPECT_EQ(VariableManager::evalConditionList("1 == 1 ) rest", &position), 1);
    EXPECT_EQ(position, 7);  // on the ")"

    char buffer[ConditionStringSize];
    position = 2;
    EXPECT_EQ(VariableManager::evalPrimary("x 'abc' ", &position, buffer, sizeof buffer), ConditionOperandString);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(position, 7);

    position = 0;
    EXPECT_EQ(VariableManager::evalPrimary("0x1fz", &position, buffer, sizeof buffer), 31);
    EXPECT_EQ(position, 4);

    position = 0;
    EXPECT_EQ(VariableManager::evalComparison("'s'; 0", &position), ConditionOperandString);
    EXPECT_EQ(position, 3);

    char small[4];
    position = 0;
    EXPECT_EQ(VariableManager::evalPrimary("'abcdef'", &position, small, sizeof small), ConditionOperandString);
    EXPECT_STREQ(small, "abc");
    EXPECT_EQ(position, 8);
}

TEST_F(ConditionWithVariables, ValuesAreReadAsTheExpandedText)
{
    manager.setValue("COUNT", "3");
    manager.setValue("MODE", "full");
    manager.setValue("EMPTY", "");
    manager.setValue("OR", "0; 1");
    const Case cases[] = {
        {"[COUNT] > 2", 1},
        {"[COUNT]0 == 30", 1},  // digits run on into the text
        {"'[MODE]' == 'full'", 1},
        {"'[MODE]' =~ 'FULL'", 1},
        {"'x[MODE]y' == 'xfully'", 1},
        {"'[EMPTY]' == ''", 1},
        {"[OR]", 1},  // operators from a value outside quotes
        {"[NOPE] == 1", -1},
        {"'[NOPE]' == ''", 0},
        {"'[NOPE]' == '[NOPE]'", 1},
        {"[MODE] == 1", -1},    // an unquoted text value
        {"[ COUNT] == 3", -1},  // not a reference: "[" stays
        {"", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(manager.evalCondition(c.text), c.expected) << "condition: " << c.text;
    EXPECT_EQ(manager.evalCondition(nullptr), 1);
}

TEST_F(ConditionWithVariables, QuotesInValuesNeverChangeTheStructure)
{
    manager.setValue("USER", "O'Brien");
    manager.setValue("TRICK", "' ; '1");
    manager.setValue("QUOTED", "'a'");
    const Case cases[] = {
        {"'[USER]' == ''", 0},       {"'[USER]' == 'O'", 0},
        {"'[USER]' == '[USER]'", 1}, {"'[TRICK]' == 'x'", 0},  // no alternative is injected
        {"'[QUOTED]' == 'a'", 0},    {"[QUOTED] == 'a'", -1},  // a quote from a value opens no string
    };
    for (const Case& c : cases) EXPECT_EQ(manager.evalCondition(c.text), c.expected) << "condition: " << c.text;

    std::string brien = std::string("'") + "O" + "''" + "Brien'";  // no escapes exist
    EXPECT_EQ(manager.evalCondition(("'[USER]' == " + brien).c_str()), 0);
}

TEST_F(ConditionWithVariables, LongValuesInsideQuotesAreCutAt1023)
{
    std::string value(1500, 'v');
    manager.setValue("LONG", value.c_str());
    std::string prefix(1023, 'v');
    EXPECT_EQ(manager.evalCondition(("'[LONG]' == '" + prefix + "'").c_str()), 1);
    EXPECT_EQ(manager.evalCondition(("'a[LONG]' == 'a" + prefix.substr(1) + "'").c_str()), 1);
}

TEST_F(ConditionWithVariables, ASyntaxErrorIsLoggedWithTheUnexpandedText)
{
    manager.setValue("X", "abc");
    EXPECT_EQ(manager.evalCondition("[X] == 1"), -1);
    EXPECT_TRUE(log.has("WARNING: Encountered errors in condition: \"[X] == 1\""));
    EXPECT_EQ(manager.evalCondition("'[NOPE]' == ''"), 0);
    EXPECT_TRUE(log.has("WARNING: Variable [NOPE] is not initialized in the expression: \"'[NOPE]' == ''\""));
}
