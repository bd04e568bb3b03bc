/*
 * Checks how command line arguments become a list of named values, and how that list is searched
 * and its values read as text or integers. Each table row is parsed into a fresh list, whose
 * entries are copied out and compared as strings. Two distinctions run through the tests: an
 * absent value (null) isn't an empty one, and names match without regard to case.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "capturing_callback.h"
#include "foundation/CommandLineParamList.h"

namespace {

// Holds copies as strings so that comparing looks at the text; the parameters themselves hold char
// pointers, which would compare by address.
struct Entry {
    std::string name;
    std::string value;  // "<absent>" for no value
    bool operator==(const Entry& o) const { return name == o.name && value == o.value; }
};

// Lets the test framework print entries when a comparison fails. It has to stay in Entry's
// namespace to be found.
std::ostream& operator<<(std::ostream& os, const Entry& e)
{
    return os << e.name << "=" << e.value;
}

int32_t parse(CommandLineParamList& list, std::vector<const char*> args)
{
    // The array is gone when this returns, while the callers read the list afterwards, so the list
    // can't rely on the array's strings.
    RefStringArray array;
    for (const char* a : args) array.append(RefString(a));
    return list.parse(array);
}

std::vector<Entry> entries(const CommandLineParamList& list)
{
    std::vector<Entry> out;
    for (int32_t i = 0; i < list.count(); ++i)
        out.push_back({list.at(i)->name, list.at(i)->value ? list.at(i)->value : "<absent>"});
    return out;
}

}  // namespace

// One or two leading dashes start a parameter, and the first "=" splits off its value. An argument
// without a dash goes to the parameter before it if that has no value yet: in {"-a", "=", "x"} the
// "=" leaves the value open and x fills it. A dash wins over a number, so {"-x", "-5"} gives two
// parameters. A surrounding pair of quotes is removed.
TEST(CommandLineParamList, ParseTable)
{
    struct Case {
        std::vector<const char*> args;
        // 0 when every argument found a place, -1 at a value that has no parameter waiting for it.
        int32_t result;
        std::vector<Entry> entries;
    } cases[] = {
        {{"-debug=2"}, 0, {{"debug", "2"}}},
        {{"--debug=2"}, 0, {{"debug", "2"}}},
        {{"-a", "-b", "x"}, 0, {{"a", ""}, {"b", "x"}}},
        {{"-a=", "x"}, 0, {{"a", "x"}}},
        {{"-a", "=x"}, 0, {{"a", "x"}}},
        {{"-a", "=", "x"}, 0, {{"a", "x"}}},
        {{"-configFile=a.xml"}, 0, {{"configFile", "a.xml"}}},
        {{"-configFile", "a.xml"}, 0, {{"configFile", "a.xml"}}},
        {{"--configFile=", "\"a.xml\""}, 0, {{"configFile", "a.xml"}}},
        {{"-auto", "-quiet"}, 0, {{"auto", ""}, {"quiet", ""}}},
        {{"-x", "-5"}, 0, {{"x", ""}, {"5", ""}}},
        {{"-a", "\""}, 0, {{"a", "\""}}},  // a lone quote stays
        {{"-a", "\"\""}, 0, {{"a", ""}}},
        {{"-a=\"b c\""}, 0, {{"a", "b c"}}},
        {{"-a", "\"x"}, 0, {{"a", "\"x"}}},
        {{"-a=b=c"}, 0, {{"a", "b=c"}}},
        {{"-", "--", "-=v"}, 0, {{"", ""}, {"", ""}, {"", "v"}}},
        {{"", "-a", "", "x"}, 0, {{"a", "x"}}},  // empty arguments are skipped
        {{"-a", "-a=1"}, 0, {{"a", ""}, {"a", "1"}}},
        {{"bare"}, -1, {}},
        {{"-a", "x", "y"}, -1, {{"a", "x"}}},  // earlier entries stay
        {{"-a=1", "y"}, -1, {{"a", "1"}}},
    };
    for (const Case& c : cases) {
        CommandLineParamList list;
        std::string label;
        // The brackets show where each argument starts and ends, so empty ones are visible too.
        for (const char* a : c.args) label += std::string("[") + a + "]";
        EXPECT_EQ(parse(list, c.args), c.result) << label;
        EXPECT_EQ(entries(list), c.entries) << label;
        list.free();
        EXPECT_EQ(list.count(), 0);
    }
}

TEST(CommandLineParamList, FindNextIteratesWithoutRegardToCase)
{
    CommandLineParamList list;
    ASSERT_EQ(parse(list, {"-debug=1", "-other", "-DEBUG=2", "-Debug=3"}), 0);
    // The search starts after the given index, so -1 includes entry 0.
    EXPECT_EQ(list.findNext("DEBUG", -1), 0);
    std::vector<int32_t> seen;
    for (int32_t i = list.findNext("debug", -1); i >= 0; i = list.findNext("debug", i)) seen.push_back(i);
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 2, 3}));
    // Only -1 means "from the start"; anything lower finds nothing.
    EXPECT_EQ(list.findNext("debug", -2), -1);
    EXPECT_EQ(list.findNext("debug", 3), -1);
    EXPECT_EQ(list.findNext("debug", 100), -1);
    // One more than this index doesn't fit in an int32_t, so the end of the list must be
    // recognised without adding to it.
    EXPECT_EQ(list.findNext("debug", INT32_MAX), -1);
    EXPECT_EQ(list.findNext("missing", -1), -1);
    EXPECT_EQ(list.findNext(nullptr, -1), -1);

    list.init();
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.params.growthStep, 100);
    EXPECT_EQ(list.findNext("debug", -1), -1);
}

TEST(CommandLineParam, NamesValuesAndIntegers)
{
    CommandLineParam p;
    ASSERT_TRUE(p.setName("Offset", 6));
    ASSERT_TRUE(p.setValue("abcdef", 6));
    EXPECT_EQ(p.isNamed("offset"), 1);
    // The whole name has to match, not just its beginning.
    EXPECT_EQ(p.isNamed("offse"), 0);
    EXPECT_EQ(p.isNamed(nullptr), 0);

    char buffer[4] = "zzz";
    EXPECT_EQ(p.getValueIfNamed("OFFSET", buffer, sizeof buffer), 1);
    // Four bytes hold three characters and the terminator, so "abcdef" is cut to "abc".
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(p.getValueIfNamed("OFFSET", nullptr, 4), 1);  // no buffer: nothing copied
    char untouched[4] = "zzz";
    // The result says only that the name matched. With size 0 not even a terminator is written.
    EXPECT_EQ(p.getValueIfNamed("OFFSET", untouched, 0), 1);
    EXPECT_STREQ(untouched, "zzz");
    EXPECT_EQ(p.getValueIfNamed("other", buffer, sizeof buffer), 0);

    ASSERT_TRUE(p.setValue("12345", 2));  // the first n characters
    EXPECT_STREQ(p.value, "12");
    ASSERT_TRUE(p.setValue("ab", 10));  // fewer when the text ends first
    EXPECT_STREQ(p.value, "ab");

    CapturingCallback callback;
    struct Case {
        const char* value;
        int32_t result;
        // Compared only where result is 1; the zeros in the failing rows are fillers.
        int32_t number;
    } cases[] = {{"-3", 1, -3},   {"+7", 1, 7}, {"12a", 0, 0},       {"", 0, 0},
                 {nullptr, 0, 0}, {" 1", 0, 0}, {"2147483648", 0, 0}};
    for (const Case& c : cases) {
        CommandLineParam q;
        q.setName("offset", 6);
        // 100 is longer than any of the texts, so each is taken whole. A null value goes in with
        // length 0 and stays absent.
        q.setValue(c.value, c.value ? 100 : 0);
        // A marker: after a failed conversion it must still be 99. The last row is INT32_MAX + 1
        // and must fail rather than wrap.
        int32_t number = 99;
        callback.messages.clear();
        EXPECT_EQ(q.getInt(&number, &callback), c.result) << (c.value ? c.value : "absent");
        if (c.result) {
            EXPECT_EQ(number, c.number);
            EXPECT_TRUE(callback.messages.empty());
        } else {
            EXPECT_EQ(number, 99);
            // Exactly one message for each failure, in which an absent value shows as empty
            // quotes.
            ASSERT_EQ(callback.messages.size(), 1u);
            EXPECT_EQ(callback.messages[0].first, 9998);
            EXPECT_EQ(callback.messages[0].second,
                      std::string("Integer value expected for parameter 'offset', but got '") +
                          (c.value ? c.value : "") + "'");
        }
        EXPECT_EQ(q.getInt(&number, nullptr), c.result);  // no callback: no message
    }
}

TEST(CommandLineParam, AssignCopiesDeeply)
{
    CommandLineParam a;
    a.setName("name", 4);
    a.setValue("value", 5);
    CommandLineParam b;
    b.setName("old", 3);
    ASSERT_TRUE(b.assign(a));
    EXPECT_STREQ(b.name, "name");
    EXPECT_STREQ(b.value, "value");
    // Different pointers, so each parameter has its own copy and freeing a leaves b intact.
    EXPECT_NE(b.name, a.name);
    a.free();
    EXPECT_EQ(a.name, nullptr);
    EXPECT_EQ(a.value, nullptr);
    EXPECT_STREQ(b.value, "value");
    ASSERT_TRUE(b.assign(a));  // an absent value copies as absent
    EXPECT_EQ(b.name, nullptr);
    EXPECT_EQ(b.value, nullptr);

    // Entries by value in an array survive its growth.
    CommandLineParamArray copies;
    CommandLineParam c;
    c.setName("k", 1);
    c.setValue("v", 1);
    for (int i = 0; i < 150; ++i) ASSERT_TRUE(copies.append(c));
    EXPECT_STREQ(copies[149].value, "v");
    // Entries made from the same c don't share a buffer, so each can be freed by itself.
    EXPECT_NE(copies[149].value, copies[0].value);
}
