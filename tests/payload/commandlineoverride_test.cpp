/*
 * Tests how override records are read from a block of bytes and how their rules act on a command
 * line. encode writes a list of rules in the binary form, readOverrides parses it, and implied
 * runs applyOverrides and flattens the outcome to name|value strings that can be compared. Damaged
 * records are made by patching or cutting encoded ones at offsets that follow from the layout. The
 * first test works on the block in the program image itself and has to restore it, since the rest
 * of the process shares it.
 */
#include "payload/CommandLineOverride.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/CommandLineParamList.h"

namespace {

// Entries as they stand in a record: "name" or "name=value", without the dash of the command line.
typedef std::vector<std::string> Entries;

// A rule applies when one of its conditions holds, not all of them: below, -child alone is enough
// for the rule with gui=0 and child. A rule without conditions applies to every command line.
struct Rule {
    Entries conditions;
    Entries implications;
};

// Writes the lowest byte first, so the record has the same bytes on any host: 33 becomes 21 00 00
// 00 in hexadecimal.
void putU32(std::string& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i) out.push_back(char((value >> (8 * i)) & 0xff));
}

// An "ICO1" record, zero-padded to a whole block.
std::string encode(const std::vector<Rule>& rules)
{
    // With one rule the fixed part is 16 bytes: magic, number of rules, number of conditions,
    // number of implications. The first entry starts there, and several tests below patch or cut
    // at offsets counted this way.
    std::string out = "ICO1";
    putU32(out, uint32_t(rules.size()));
    for (const Rule& rule : rules) {
        // Both counts stand in front of the rule's entries, so a reader learns how many strings to
        // take before it meets them. A further rule starts right behind the last NUL.
        putU32(out, uint32_t(rule.conditions.size()));
        putU32(out, uint32_t(rule.implications.size()));
        for (const std::string& e : rule.conditions) out += e + '\0';
        for (const std::string& e : rule.implications) out += e + '\0';
    }
    // The zeros behind the record belong to no rule: the counts tell where reading stops.
    out.resize(CommandLineOverrideBlockSize, '\0');
    return out;
}

struct CommandLine {
    explicit CommandLine(const std::vector<std::string>& args)
    {
        std::vector<RefString> refs;
        for (const std::string& a : args) refs.emplace_back(a.c_str());
        EXPECT_EQ(0, list.parse(refs.data(), int32_t(refs.size())));
    }
    CommandLineParamList list;
};

// Keeps an absent value apart from an empty one, which a plain conversion to std::string could not
// do for a null pointer.
std::string text(const char* t)
{
    return t ? std::string(t) : std::string("<absent>");
}

// Applies the rules to a line and returns what they add, in order. applyOverrides has to return
// true here also when nothing is implied.
Entries implied(const CommandLineOverride& overrides, const std::vector<std::string>& args)
{
    CommandLine line(args);
    CommandLineParamArray out(100);
    EXPECT_TRUE(overrides.applyOverrides(&out, line.list));
    Entries result;
    for (const CommandLineParam& p : out) result.push_back(text(p.name) + "|" + text(p.value));
    return result;
}

}  // namespace

TEST(CommandLineOverrideBlock, AsLinkedHoldsItsTwoTextsAndNoOverrides)
{
    // One byte more than the text for its NUL. The comparison below uses sizeof and so includes
    // that NUL.
    char start[CommandLineOverrideStartLength + 1];
    char end[CommandLineOverrideEndLength + 1];
    composeCommandLineOverrideStartText(start);
    composeCommandLineOverrideEndText(end);
    ASSERT_EQ(size_t(CommandLineOverrideStartLength), std::strlen(start));
    EXPECT_EQ(0, std::memcmp(CommandLineOverrideBlock.data, start, sizeof(start)));
    // Starts at the text's own terminator, so everything behind the start text is known to be
    // zero.
    for (int i = CommandLineOverrideStartLength; i < CommandLineOverrideBlockSize; ++i)
        ASSERT_EQ(0, CommandLineOverrideBlock.data[i]) << i;
    // The end text stands right behind the 4096 bytes.
    const char* behind = reinterpret_cast<const char*>(&CommandLineOverrideBlock) + CommandLineOverrideBlockSize;
    EXPECT_EQ(0, std::memcmp(behind, end, sizeof(end)));
    // The start text is in the block at this point, and it must not be taken for a record.
    EXPECT_FALSE(CommandLineOverride::hasOverrides());

    // Filling the block in place is what the build step does.
    std::string saved(CommandLineOverrideBlock.data, CommandLineOverrideBlockSize);
    std::string record = encode({{{}, {"auto"}}});
    std::memcpy(CommandLineOverrideBlock.data, record.data(), record.size());
    EXPECT_TRUE(CommandLineOverride::hasOverrides());
    // Put back before the test ends: other tests in the process read the same block.
    std::memcpy(CommandLineOverrideBlock.data, saved.data(), saved.size());
    EXPECT_FALSE(CommandLineOverride::hasOverrides());
}

TEST(CommandLineOverride, ReadsEntriesWithAbsentEmptyAndCompoundValues)
{
    // "quiet=" has an empty value and "child" none at all. "VARIABLE_X=a=b" is split at its first
    // "=", so the value keeps the second one. The second rule has no conditions.
    std::string block = encode({{{"gui=0", "child"}, {"quiet=", "VARIABLE_X=a=b"}}, {{}, {"auto"}}});
    CommandLineOverride overrides;
    ErrorChain error;
    ASSERT_TRUE(overrides.readOverrides(&error, block.data(), int64_t(block.size()))->isEmpty())
        << ErrorChain::toString(&error).textOrEmpty();
    // The counts are asserted before the arrays are indexed, so a wrong count ends the test
    // instead of reading past an array.
    ASSERT_EQ(2, overrides.overrides.count);
    const CommandLineOverrideRule& first = overrides.overrides[0];
    ASSERT_EQ(2, first.conditions.count);
    EXPECT_EQ("gui", text(first.conditions[0].name));
    EXPECT_EQ("0", text(first.conditions[0].value));
    EXPECT_EQ("child", text(first.conditions[1].name));
    EXPECT_EQ(nullptr, first.conditions[1].value);  // absent, not empty
    ASSERT_EQ(2, first.implications.count);
    EXPECT_EQ("", text(first.implications[0].value));  // empty, present
    EXPECT_EQ("VARIABLE_X", text(first.implications[1].name));
    EXPECT_EQ("a=b", text(first.implications[1].value));
    EXPECT_EQ(0, overrides.overrides[1].conditions.count);
    EXPECT_EQ("auto", text(overrides.overrides[1].implications[0].name));
}

TEST(CommandLineOverride, RejectsMalformedRecords)
{
    struct Case {
        const char* what;
        std::string block;
        int32_t code;
        const char* method;
        const char* message;
    };
    std::string badMagic = encode({{{}, {"auto"}}});
    badMagic.replace(0, 4, "ICO2");
    std::string zeroImplications = encode({{{}, {"auto"}}});
    // Byte 12 is the lowest byte of the implication count, behind the magic and two other counts
    // of four bytes. A rule that implies nothing is refused, while one without conditions is
    // allowed.
    zeroImplications[12] = 0;
    // encode counts the empty entry as one of three conditions, so the reader meets a NUL where a
    // name should start.
    std::string emptyEntry = encode({{{"gui=0", "", "child"}, {"auto"}}});
    std::string tooManyConditions = encode({{Entries(33, "x"), {"auto"}}});
    std::string tooManyImplications = encode({{{}, Entries(33, "x")}});
    std::vector<Rule> many(33, Rule{{}, {"auto"}});
    std::string tooMany = encode(many);
    std::string zeroCount = encode({});

    // A last entry without its NUL inside the block.
    std::string unterminated = encode({{{}, {"auto"}}});
    std::string head = unterminated.substr(0, 16);
    // Keeps the 16 bytes of magic and counts and fills the rest with letters, so that the one
    // announced entry finds no NUL up to the end of the block.
    unterminated = head + std::string(CommandLineOverrideBlockSize - 16, 'x');

    const Case cases[] = {
        {"wrong magic", badMagic, OverrideBadMagic, "CommandLineOverride::readOverrides",
         "Binary header mismatch (expected: ICO1, read: ICO2)"},
        {"33 overrides", tooMany, OverrideBadCount, "CommandLineOverride::readOverrides",
         "Invalid number of overrides read: 33"},
        {"0 overrides", zeroCount, OverrideBadCount, "CommandLineOverride::readOverrides",
         "Invalid number of overrides read: 0"},
        {"33 conditions", tooManyConditions, OverrideBadListCount, "CommandLineOverride::readOverrides",
         "Invalid number of conditions or implications read: conds: 33, imp: 1"},
        {"33 implications", tooManyImplications, OverrideBadListCount, "CommandLineOverride::readOverrides",
         "Invalid number of conditions or implications read: conds: 0, imp: 33"},
        {"0 implications", zeroImplications, OverrideBadListCount, "CommandLineOverride::readOverrides",
         "Invalid number of conditions or implications read: conds: 0, imp: 0"},
        {"two NULs in a row", emptyEntry, OverrideInvalid, "readParamList", "Empty param info read"},
        {"entry runs past the block", unterminated, OverrideInvalid, "readParamList",
         "Param info is not terminated within the buffer"},
    };
    for (const Case& c : cases) {
        CommandLineOverride overrides;
        ErrorChain error;
        overrides.readOverrides(&error, c.block.data(), int64_t(c.block.size()));
        ASSERT_FALSE(error.isEmpty()) << c.what;
        EXPECT_EQ(c.code, error.code()) << c.what;
        // The reported method tells which step refused the record: the counts are checked in
        // readOverrides, the strings in readParamList.
        EXPECT_STREQ(c.method, error.head()->method) << c.what;
        EXPECT_STREQ(c.message, error.head()->message) << c.what;
    }

    CommandLineOverride overrides;
    ErrorChain error;
    overrides.readOverrides(&error, nullptr, 4096);
    EXPECT_EQ(OverrideInvalid, error.code());
    EXPECT_STREQ("Empty override buffer!", error.head()->message);
    std::string block = encode({{{}, {"auto"}}});
    overrides.readOverrides(&error, block.data(), 0);
    EXPECT_STREQ("Empty override buffer!", error.head()->message);
    // A record cut inside its counts: the stream's short read.
    overrides.readOverrides(&error, block.data(), 10);
    EXPECT_FALSE(error.isEmpty());
    // A record that ends on the last byte of the block is read; one byte
    // less cuts the last NUL off and fails.
    std::string full = encode({{{std::string(4096 - 16 - 5 - 1, 'c')}, {"auto"}}});
    EXPECT_TRUE(overrides.readOverrides(&error, full.data(), 4096)->isEmpty());
    EXPECT_EQ(0, full[4095]);
    EXPECT_NE(0, full[4094]);
    overrides.readOverrides(&error, full.data(), 4095);
    EXPECT_STREQ("Param info is not terminated within the buffer", error.head()->message);
}

TEST(CommandLineOverride, ReadParamListIsBoundedByTheAvailableBytes)
{
    // A character array rather than a string literal, because a literal would add the NUL that
    // must be missing here.
    const char bytes[] = {'a', '=', '1', 0, 'b', 'c'};  // "bc" has no NUL in range
    CommandLineParamArray list(100);
    int64_t consumed = -1;
    ErrorChain error;
    // The 4 and the 1 are the bytes available and the entries wanted. "a=1" and its NUL use up all
    // four, which consumed reports.
    EXPECT_TRUE(CommandLineOverride::readParamList(&error, &list, bytes, 4, 1, &consumed)->isEmpty());
    EXPECT_EQ(4, consumed);
    // The second entry "bc" reaches the end of the six bytes without a NUL. In the next call it
    // lies outside the four bytes and must not be read.
    EXPECT_FALSE(CommandLineOverride::readParamList(&error, &list, bytes, 6, 2, &consumed)->isEmpty());
    EXPECT_FALSE(CommandLineOverride::readParamList(&error, &list, bytes, 4, 2, &consumed)->isEmpty());
}

TEST(CommandLineOverride, AppliesRulesByConditionsAndLastOccurrence)
{
    // The rules are tried in this order, and the expected lists follow it rather than the order of
    // the arguments: -configFile before -child still gives quiet first.
    std::string block = encode({
        {{"gui=0", "child"}, {"quiet=0"}},
        {{"debug=2"}, {"backup=0", "testRun"}},
        {{"configFile="}, {"gui=0"}},
    });
    CommandLineOverride overrides;
    ErrorChain error;
    ASSERT_TRUE(overrides.readOverrides(&error, block.data(), int64_t(block.size()))->isEmpty());

    struct Case {
        std::vector<std::string> args;
        Entries expected;
    };
    // For an option given twice the last occurrence decides, so the order of -gui=1 and -gui=0
    // changes the result. A bare -gui does not satisfy gui=0. The row with -configFile also shows
    // that the gui=0 it implies does not in turn satisfy the first rule's condition.
    const Case cases[] = {
        {{"-child"}, {"quiet|0"}},
        {{"-gui=0"}, {"quiet|0"}},
        {{"-GUI=0"}, {"quiet|0"}},
        {{"-gui=1"}, {}},
        {{"-gui"}, {}},  // a condition value needs a non-empty value
        {{"-gui=1", "-gui=0"}, {"quiet|0"}},
        {{"-gui=0", "-gui=1"}, {}},
        {{"-debug=1", "-debug=2"}, {"backup|0", "testRun|<absent>"}},
        {{"-debug=2", "-debug=1"}, {}},
        {{"-configFile"}, {"gui|0"}},  // an empty condition value holds by the name alone
        {{"-configFile=a.xml", "-child"}, {"quiet|0", "gui|0"}},
        {{"-other"}, {}},
    };
    for (const Case& c : cases) {
        std::string label;
        for (const std::string& a : c.args) label += a + " ";
        EXPECT_EQ(c.expected, implied(overrides, c.args)) << label;
    }

    std::string always = encode({{{}, {"auto"}}});
    ASSERT_TRUE(overrides.readOverrides(&error, always.data(), int64_t(always.size()))->isEmpty());
    // A rule without conditions applies to an empty command line too, and its implication has no
    // value rather than an empty one.
    EXPECT_EQ(Entries({"auto|<absent>"}), implied(overrides, {}));
    EXPECT_EQ(Entries({"auto|<absent>"}), implied(overrides, {"-gui=1"}));
}
