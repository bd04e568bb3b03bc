/*
 * Checks a VariableManager's observable behaviour through its public calls: return codes, returned
 * texts and log lines. The fixture builds a manager over a fake source of predefined names and a
 * capturing log, and most lookups go through small helpers that turn a result into comparable
 * text. Tests of composed variables follow an order: recomputation is switched off while inputs
 * and templates are stored, then switched on so that one write or one explicit call brings the
 * values up to date. Environment variables and the registered secret texts outlive a manager, so
 * tests that touch them clean up themselves.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "engine/VariableManager.h"
#include "foundation/ConsoleOutput.h"
#include "foundation/SecretText.h"
#include "foundation/StringUtils.h"
#include "tests/support/CapturingLog.h"

namespace {

// Knows one predefined name, TEMP_DIR (any letter case), and counts the
// questions.
class FakePredefined : public PredefinedVariablesCallback {
public:
    // A null or zero-sized buffer is left alone, yet a known name still gives LookupAnswered, so
    // existence can be asked without fetching the text.
    int32_t getPredefinedVariable(const char* name, char* buffer, int32_t size) override
    {
        ++questions;
        if (compareNoCase(name, "TEMP_DIR") != 0) return LookupNotFound;
        if (buffer && size > 0) boundedStrCopy(buffer, "C:\\Temp", size);
        return LookupAnswered;
    }
    std::atomic<int> questions{0};
};

// One getValue call with the return code and the buffer text expected from it. For a name that is
// not found the expected text is "", not null.
struct ValueCase {
    const char* name;
    int32_t code;
    const char* value;
};

// The manager is given pointers to predefined and log. Both are declared before it, so they are
// constructed earlier and destroyed later than the manager that uses them.
class VariableManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ErrorChain error;
        // A failed ASSERT here makes the framework skip the test body, so no test runs on a
        // manager that was not initialised.
        ASSERT_TRUE(manager.init(&error, "HostInstallation", &predefined, &log)->isEmpty());
    }

    // Gives a missing variable a text of its own, so that a comparison can tell it from a variable
    // holding "".
    std::string value(const char* name)
    {
        char buffer[VariableRecord::TextSize];
        int32_t code = manager.getValue(name, buffer, sizeof buffer);
        return code == LookupNotFound ? std::string("<not found>") : std::string(buffer);
    }
    // Drops the length that expand returns; tests that check lengths call expand directly. Results
    // must fit in 4095 characters to be compared whole.
    std::string expanded(const char* text, bool strict = false)
    {
        char buffer[4096];
        manager.expand(text, buffer, sizeof buffer, strict);
        return buffer;
    }
    void checkValues(const ValueCase* cases, size_t count)
    {
        for (size_t i = 0; i < count; ++i) {
            // The buffer starts with text so that a row expecting "" passes only if getValue
            // really empties the buffer, also when it returns LookupNotFound.
            char buffer[VariableRecord::TextSize] = "junk";
            EXPECT_EQ(manager.getValue(cases[i].name, buffer, sizeof buffer), cases[i].code)
                << "name: " << cases[i].name;
            EXPECT_STREQ(buffer, cases[i].value) << "name: " << cases[i].name;
        }
    }

    FakePredefined predefined;
    CapturingLog log;
    VariableManager manager;
};

}  // namespace

TEST(VariableManagerSetUp, InitAndEmbeddingReportTheirFailures)
{
    VariableManager host;
    ErrorChain error;
    // Leaves an old error in the chain. The init that follows must clear it, or its success would
    // read as a failure.
    ErrorChain::make(&error, "earlier", -5, "stale");
    EXPECT_TRUE(host.init(&error, "Host", nullptr, nullptr)->isEmpty());  // reset on entry

    VariableManager noAlias;
    // The cast gives both list elements the type const char*; a bare nullptr beside a string
    // literal would leave the list without a common type to deduce.
    for (const char* alias : {static_cast<const char*>(nullptr), ""}) {
        noAlias.init(&error, alias, nullptr, nullptr);
        ASSERT_FALSE(error.isEmpty());
        EXPECT_EQ(error.code(), -1);
        EXPECT_STREQ(error.head()->method, "VariableManager::init");
        EXPECT_STREQ(error.head()->message, "Failed because variable manager's alias is nullptr or empty");
    }

    // noAlias was refused twice by init and so still has an empty alias, which is what makes
    // embedding it fail.
    host.addEmbeddedVariableManager(&error, &noAlias);
    EXPECT_STREQ(error.head()->method, "VariableManager::addEmbeddedVariableManager");
    EXPECT_STREQ(error.head()->message, "Failed adding an embedded variable manager, because it has empty alias");
    host.addEmbeddedVariableManager(&error, nullptr);
    EXPECT_EQ(error.code(), -1);

    // Aliases are compared with their letter case: the second "Embedded" is refused as a
    // duplicate, while "EMBEDDED" counts as another alias and is accepted.
    VariableManager first, same, otherCase;
    ASSERT_TRUE(first.init(&error, "Embedded", nullptr, nullptr)->isEmpty());
    ASSERT_TRUE(same.init(&error, "Embedded", nullptr, nullptr)->isEmpty());
    ASSERT_TRUE(otherCase.init(&error, "EMBEDDED", nullptr, nullptr)->isEmpty());
    EXPECT_TRUE(host.addEmbeddedVariableManager(&error, &first)->isEmpty());
    host.addEmbeddedVariableManager(&error, &same);
    ASSERT_FALSE(error.isEmpty());
    EXPECT_STREQ(error.head()->message,
                 "Failed adding an embedded variable manager, because a manager with the same alias "
                 "already embedded");
    EXPECT_TRUE(host.addEmbeddedVariableManager(&error, &otherCase)->isEmpty());
}

TEST_F(VariableManagerTest, PredefinedNamesComeFirstAndCannotBeSet)
{
    // The refusal follows the callback, which ignores letter case, so both spellings give -1.
    EXPECT_EQ(manager.setValue("TEMP_DIR", "D:\\x"), -1);
    EXPECT_EQ(manager.setValue("temp_dir", "D:\\x"), -1);
    // Modifiers work on predefined values as well: skipping 3 characters of C:\Temp leaves Temp,
    // and the code stays LookupAnswered instead of becoming LookupStored.
    const ValueCase cases[] = {
        {"TEMP_DIR", LookupAnswered, "C:\\Temp"},
        {"Temp_Dir", LookupAnswered, "C:\\Temp"},
        {"?TEMP_DIR", LookupAnswered, "1"},
        {"TEMP_DIR:3", LookupAnswered, "Temp"},
    };
    checkValues(cases, sizeof cases / sizeof cases[0]);
    // An empty snapshot shows that the two refused writes left no record behind, and that reading
    // a predefined name does not store it.
    VariableMap all;
    ASSERT_TRUE(manager.snapshot(all));
    EXPECT_EQ(all.count(), 0u);
}

TEST_F(VariableManagerTest, EnvironmentReferences)
{
    const char* name = "VMTEST_ENVIRONMENT_VALUE";
    // Clears a value the process may have inherited, so that what is read below can come only from
    // this test.
    setEnv(name, nullptr);
    EXPECT_EQ(manager.setValue("$VMTEST_ENVIRONMENT_VALUE", "from test"), -1);  // sets, stores nothing
    EXPECT_EQ(value("$VMTEST_ENVIRONMENT_VALUE"), "from test");
    // Eight bytes hold seven characters and the terminator, so "from test" is cut to "from te".
    // The return code is the same as for the whole text.
    char buffer[8];
    EXPECT_EQ(manager.getValue("$VMTEST_ENVIRONMENT_VALUE", buffer, sizeof buffer), LookupAnswered);
    EXPECT_STREQ(buffer, "from te");

    // With a null value the default is what gets written to the environment. With both null, as in
    // the next call, the environment variable is removed, which also leaves the process clean for
    // later tests.
    EXPECT_EQ(manager.setVariable("$VMTEST_ENVIRONMENT_VALUE", nullptr, nullptr, 0, "default"), -1);
    EXPECT_EQ(value("$VMTEST_ENVIRONMENT_VALUE"), "default");
    EXPECT_EQ(manager.setVariable("$VMTEST_ENVIRONMENT_VALUE", nullptr, nullptr, 0, nullptr), -1);
    // The buffer still holds "from te" from the earlier read, so the empty text proves that a miss
    // clears it.
    EXPECT_EQ(manager.getValue("$VMTEST_ENVIRONMENT_VALUE", buffer, sizeof buffer), LookupNotFound);
    EXPECT_STREQ(buffer, "");
    EXPECT_TRUE(log.has("WARNING: Environment variable \"VMTEST_ENVIRONMENT_VALUE\" is not defined!"));
}

// A leading question mark asks whether the rest of the reference has a non-empty value, and
// answers "1" or "0". An unknown name is therefore an answer, not a miss; only a lone "?" is not
// found.
TEST_F(VariableManagerTest, QuestionMarkTests)
{
    manager.setValue("SET", "x");
    manager.setValue("EMPTY", "");
    const ValueCase cases[] = {
        {"?SET", LookupAnswered, "1"},
        {"?EMPTY", LookupAnswered, "0"},
        {"?NOPE", LookupAnswered, "0"},
        {"?", LookupNotFound, ""},
        {"??", LookupAnswered, "0"},
        {"???", LookupAnswered, "1"},
        {"??NOPE", LookupAnswered, "1"},
        {"?SET:5", LookupAnswered, "0"},  // the piece after the end is empty
        {"?$VMTEST_SURELY_UNDEFINED", LookupAnswered, "0"},
    };
    checkValues(cases, sizeof cases / sizeof cases[0]);
    // From three marks on the answer stays "1". A lookup that made one nested call for each mark
    // could run out of stack on a run this long.
    std::string many(100000, '?');
    EXPECT_EQ(value(many.c_str()), "1");
    EXPECT_EQ(manager.setValue("?SET", "y"), -1);
    // There is room for the terminator only, so the "1" cannot be delivered, yet the code is still
    // LookupAnswered. Callers cannot learn from the code that text was cut.
    char one[1];
    EXPECT_EQ(manager.getValue("?SET", one, 1), LookupAnswered);
}

// A reference may carry a start and a length, as NAME:start:length. Either may be a number or #
// followed by a text to search for: as a start it means just after the first match, as a length it
// means up to the match.
TEST_F(VariableManagerTest, SubstringReferences)
{
    manager.setVariable("DIR", "ab\\cd\\ef", nullptr, VariableVerbatim, nullptr);
    manager.setValue("V", "hello");
    const ValueCase cases[] = {
        {"DIR:3", LookupStored, "cd\\ef"},
        {"DIR::3", LookupStored, "ab\\"},
        {"DIR:#\\", LookupStored, "cd\\ef"},
        {"DIR:1:#\\", LookupStored, "b"},
        {"DIR:4:#\\", LookupStored, "d"},
        {"DIR:#cd\\:#e", LookupStored, ""},
        {"V:100:2", LookupStored, ""},
        {"V:1:2", LookupStored, "el"},
        {"V:#l", LookupStored, "lo"},
        {"V:#zz", LookupStored, "hello"},
        {"V:2:#zz", LookupStored, "llo"},
        {"V:-3:2", LookupStored, "he"},  // a negative start is the start
        {"V:1:-1", LookupStored, ""},
        {"V:+1:+10", LookupStored, "ello"},
        {"V:", LookupStored, "hello"},
        {"V:2:", LookupStored, "llo"},
        {"V:x", LookupStored, "hello"},
        {"V:1:x", LookupStored, "ello"},
        {"V:99999999999", LookupStored, "hello"},
        {"NOPE:1", LookupNotFound, ""},
        {":1", LookupNotFound, ""},
    };
    checkValues(cases, sizeof cases / sizeof cases[0]);
    EXPECT_TRUE(log.has("WARNING: Invalid modifier used for substring of a variable: [V:x]"));
    EXPECT_TRUE(log.has("WARNING: Invalid modifier used for length of a substring of variable: [V:1:x]"));
    // A number too large to be read is treated as an invalid modifier and ignored, so the whole
    // value comes back. A readable start beyond the end, as in V:100:2, gives an empty piece
    // instead.
    EXPECT_TRUE(log.has("WARNING: Invalid modifier used for substring of a variable: [V:99999999999]"));

    // The piece is "ello"; a three-byte buffer keeps "el" and its terminator.
    char small[3];
    EXPECT_EQ(manager.getValue("V:1", small, sizeof small), LookupStored);
    EXPECT_STREQ(small, "el");
}

TEST_F(VariableManagerTest, BracketExpansion)
{
    manager.setValue("A", "alpha");
    manager.setValue("B", "[A]");
    manager.setValue("_1", "one");
    // A bracket opens a reference only if a name can begin right after it: in [[A]] the outer pair
    // stays as text, and [ A] and [-A] are copied unchanged. An unset variable is written back as
    // a reference, closed even where the text ended first, so "[X" becomes "[X]".
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"x[A]y", "xalphay"}, {"[A][A]", "alphaalpha"},
        {"[B]", "[A]"},  // one pass: values are not expanded again
        {"[[A]]", "[alpha]"}, {"[", "["},
        {"a[", "a["},         {"[1", "[1]"},  // a reference to "1", written back
        {"[ A]", "[ A]"},     {"[-A]", "[-A]"},
        {"[X", "[X]"},        {"[X]", "[X]"},
        {"[_1]", "one"},      {"[?A]/[?X]", "1/0"},
        {"[A:1:3]", "lph"},
    };
    for (const Case& c : cases) EXPECT_EQ(expanded(c.text), c.expected) << "text: " << c.text;
    EXPECT_TRUE(log.has("WARNING: Variable [X] is not initialized in the expression: \"[X\""));

    // The result is the size needed with the terminator: xalphay has 7 characters, so 8. It does
    // not depend on the buffer, so a call with a null buffer measures, and a result above the
    // buffer size means the text was cut.
    EXPECT_EQ(manager.expand("x[A]y", nullptr, 0, false), 8);
    char cut[4] = "zzz";
    EXPECT_EQ(manager.expand("x[A]y", cut, sizeof cut, false), 8);
    EXPECT_STREQ(cut, "xal");
    // Empty and null texts give 0, not 1 for a terminator, so 0 cannot be read as a size.
    EXPECT_EQ(manager.expand("", cut, sizeof cut, false), 0);
    EXPECT_EQ(manager.expand(nullptr, nullptr, 0, false), 0);

    // In strict mode one unset variable fails the whole expansion: the result is 0 and the buffer
    // is emptied, although the first [A] could be resolved.
    char strict[16] = "zzz";
    EXPECT_EQ(manager.expand("[A] [X] [A]", strict, sizeof strict, true), 0);
    EXPECT_STREQ(strict, "");
    EXPECT_EQ(manager.expand("[A]", strict, sizeof strict, true), 6);
}

TEST_F(VariableManagerTest, LongNamesAreCutWithAWarning)
{
    // Names are limited to 1023 characters. The expansion skips the rest of the 1500 up to the
    // closing bracket, so the text written back is the cut name in one pair of brackets.
    std::string name(1500, 'N');
    std::string text = "[" + name + "]";
    std::string cutName(1023, 'N');
    EXPECT_EQ(expanded(text.c_str()), "[" + cutName + "]");
    EXPECT_TRUE(log.has("WARNING: Variable [" + cutName + "] is too long in the expression"));

    // A name is stored cut, and found under its cut name.
    EXPECT_EQ(manager.setValue(name.c_str(), "v"), 0);
    EXPECT_EQ(value(cutName.c_str()), "v");
    EXPECT_EQ(expanded(text.c_str()), "v");
}

TEST_F(VariableManagerTest, ExpandToStringReplacesTheTargetOnlyOnSuccess)
{
    manager.setValue("A", "alpha");
    // The source text is the target's own storage, so the result has to be complete before the
    // target is replaced; writing into it earlier would destroy text still to be read. The 12 is 5
    // + 1 + 5 characters and the terminator.
    RefString target("[A]-[A]");
    EXPECT_EQ(manager.expandToString(target.c_str(), target, false), 12);  // its own text
    EXPECT_STREQ(target.c_str(), "alpha-alpha");

    RefString kept("unchanged");
    EXPECT_EQ(manager.expandToString("[A][NOPE]", kept, true), 0);
    EXPECT_STREQ(kept.c_str(), "unchanged");
    // An empty text also gives 0 and leaves the target as it was, so this call cannot be used to
    // clear a string.
    EXPECT_EQ(manager.expandToString("", kept, false), 0);
    EXPECT_STREQ(kept.c_str(), "unchanged");

    // The result needs 200 + 5 + 4500 + 1 = 4706 bytes. Three references are used because a single
    // value is cut well below that size.
    std::string big(200, 'x');
    big += "[A]";
    manager.setValue("BIG", std::string(1500, 'b').c_str());
    RefString large;
    std::string text = big + "[BIG][BIG][BIG]";
    int32_t n = manager.expandToString(text.c_str(), large, false);
    EXPECT_EQ(n, 200 + 5 + 3 * 1500 + 1);
    EXPECT_EQ(large.length(), n - 1);
}

TEST_F(VariableManagerTest, StoringVariables)
{
    // New: value from the default; separators collapsed unless verbatim.
    EXPECT_EQ(manager.setVariable("P", nullptr, "t\\\\x", 0, "C:\\\\dir//sub"), 0);
    VariableRecord record;
    EXPECT_EQ(manager.getVariable("P", nullptr, 0, &record), LookupStored);
    EXPECT_STREQ(record.value, "C:\\dir/sub");
    EXPECT_STREQ(record.defaultValue, "C:\\dir/sub");
    EXPECT_STREQ(record.templateText, "t\\x");
    EXPECT_STREQ(record.name, "P");
    EXPECT_EQ(record.flags, 0);

    // A network path keeps the doubled separator it begins with.
    EXPECT_EQ(manager.setVariable("N", "\\\\srv\\share\\\\App", nullptr, 0, nullptr), 0);
    EXPECT_EQ(value("N"), "\\\\srv\\share\\App");

    EXPECT_EQ(manager.setVariable("U", "\\\\srv\\share", nullptr, VariableVerbatim | VariableTemporary, nullptr), 0);
    EXPECT_EQ(value("U"), "\\\\srv\\share");
    // setValue keeps the flags, so the verbatim variable stays verbatim.
    EXPECT_EQ(manager.setValue("U", "http://host"), 0);
    EXPECT_EQ(value("U"), "http://host");
    EXPECT_EQ(manager.getVariable("U", nullptr, 0, &record), LookupStored);
    EXPECT_EQ(record.flags, VariableVerbatim | VariableTemporary);

    // An existing variable keeps the texts that are not given.
    EXPECT_EQ(manager.setValue("P", "new"), 0);
    // The original value is the default text. It changes apart from the current value: setValue
    // leaves it alone, and setOriginalValue leaves the value alone. For a predefined name the
    // callback's text is returned.
    char original[64];
    EXPECT_EQ(manager.getOriginalValue("P", original, sizeof original), LookupStored);
    EXPECT_STREQ(original, "C:\\dir/sub");
    EXPECT_EQ(manager.setOriginalValue("P", "other"), 0);
    EXPECT_EQ(value("P"), "new");
    EXPECT_EQ(manager.getOriginalValue("P", original, sizeof original), LookupStored);
    EXPECT_STREQ(original, "other");
    EXPECT_EQ(manager.getOriginalValue("TEMP_DIR", original, sizeof original), LookupAnswered);
    EXPECT_STREQ(original, "C:\\Temp");
    EXPECT_EQ(manager.getOriginalValue(nullptr, original, sizeof original), LookupNotFound);

    // Without the keep bit the call's flags replace the stored ones.
    EXPECT_EQ(manager.setVariable("U", nullptr, nullptr, 0, nullptr), 0);
    EXPECT_EQ(manager.getVariable("U", nullptr, 0, &record), LookupStored);
    EXPECT_EQ(record.flags, 0);
    EXPECT_STREQ(record.value, "http:/host");

    EXPECT_EQ(manager.setValue("", "x"), -1);
    EXPECT_EQ(manager.setValue(nullptr, "x"), -1);
    // A value that is too long is cut to 1559 characters and the call still returns 0, so the
    // caller gets no sign of the loss.
    std::string longValue(3000, 'v');
    EXPECT_EQ(manager.setValue("L", longValue.c_str()), 0);
    EXPECT_EQ(value("L").size(), 1559u);
}

TEST_F(VariableManagerTest, AssignmentsFromButtonActions)
{
    // A null name means that nothing is looked up afterwards; a null value means that the variable
    // must not exist after the call.
    struct Case {
        const char* text;
        int32_t result;
        const char* name;
        const char* value;
    } cases[] = {
        {"[MODE]'full'", 0, "MODE", "full"},
        {"[CUSTOMIZE]='0'", 0, "CUSTOMIZE", "0"},
        {"  [A] 'it's' ", 0, "A", "it's"},
        {"[B]''", 0, "B", ""},
        {"[C]'", -1, "C", nullptr},  // a single quote
        {"[]'x'", -1, nullptr, nullptr},
        {"", -1, nullptr, nullptr},
        {"[TEMP_DIR]'x'", -1, "TEMP_DIR", "C:\\Temp"},
        {"]x['v'", -1, nullptr, nullptr},  // closing bracket first
    };
    for (const Case& c : cases) {
        EXPECT_EQ(manager.setFromAction(c.text), c.result) << "action: " << c.text;
        if (c.name) {
            // Also checked after a refusal: a -1 must leave no variable behind, and TEMP_DIR keeps
            // its predefined text.
            EXPECT_EQ(value(c.name), c.value ? c.value : "<not found>") << "action: " << c.text;
        }
    }
    EXPECT_EQ(manager.setFromAction(nullptr), -1);
}

// A name of the form alias/name is passed to the embedded manager with that alias, for writing as
// well as reading. The host does not search embedded managers for a plain name, so X is not found
// there although Emb/X exists.
TEST_F(VariableManagerTest, EmbeddedManagersAnswerAliasReferences)
{
    VariableManager embedded;
    ErrorChain error;
    ASSERT_TRUE(embedded.init(&error, "Emb", nullptr, nullptr)->isEmpty());
    ASSERT_TRUE(manager.addEmbeddedVariableManager(&error, &embedded)->isEmpty());
    EXPECT_EQ(manager.setValue("Emb/X", "inner"), 0);  // stored in the embedded manager
    EXPECT_EQ(embedded.setValue("Y", "why"), 0);
    manager.setValue("Other/X", "host");  // no such alias: a host name
    // The question mark is taken off before the alias and the substring is applied after it, so
    // ?Emb/Y and Emb/Y:1 both reach Y. Aliases keep their letter case, so emb/X is only an unknown
    // host name.
    const ValueCase cases[] = {
        {"Emb/X", LookupEmbedded, "inner"}, {"Emb/Y:1", LookupEmbedded, "hy"}, {"?Emb/Y", LookupAnswered, "1"},
        {"X", LookupNotFound, ""},          {"emb/X", LookupNotFound, ""},     {"Other/X", LookupStored, "host"},
        {"Emb/", LookupNotFound, ""},
    };
    checkValues(cases, sizeof cases / sizeof cases[0]);
    char buffer[16];
    EXPECT_EQ(embedded.getValue("X", buffer, sizeof buffer), LookupStored);
    EXPECT_STREQ(buffer, "inner");
    EXPECT_EQ(expanded("[Emb/X]+[Emb/Y]"), "inner+why");
}

TEST_F(VariableManagerTest, ComposedVariablesFollowTheirTemplates)
{
    // With recomputation off, the templates can be stored without being evaluated against inputs
    // that are still incomplete.
    manager.setRecomputeEnabled(false);
    manager.setValue("FIRST", "Ada");
    manager.setValue("LAST", "Lovelace");
    manager.setVariable("FULL", "", "$FIRST $LAST", VariableRecalculate, nullptr);
    // In a template one $ begins a variable reference, so $$NAME refers to the environment
    // variable NAME. Square brackets have no meaning there and stay in the result as "[e]".
    manager.setVariable("ENVPATH", "", "[$$VMTEST_COMPOSED_ENV]", VariableRecalculate, nullptr);
    manager.setRecomputeEnabled(true);
    setEnv("VMTEST_COMPOSED_ENV", "e");

    // ENVPATH does not use LAST, yet it must be current after this write too; setting the
    // environment variable directly does not go through the manager.
    manager.setValue("LAST", "King");
    EXPECT_EQ(value("FULL"), "Ada King");
    EXPECT_EQ(value("ENVPATH"), "[e]");

    manager.setRecomputeEnabled(false);
    manager.setValue("FIRST", "Grace");
    EXPECT_EQ(value("FULL"), "Ada King");
    manager.setRecomputeEnabled(true);
    // Writes made while recomputation was off left FULL at its old text; this call makes up for
    // them.
    manager.recomputeComposed(nullptr);
    EXPECT_EQ(value("FULL"), "Grace King");

    // setValue ends the composition.
    EXPECT_EQ(manager.setValue("FULL", "fixed"), 0);
    manager.setValue("FIRST", "Ada");
    EXPECT_EQ(value("FULL"), "fixed");
    VariableRecord record;
    manager.getVariable("FULL", nullptr, 0, &record);
    // Only the recalculate flag is dropped. The template stays in the record.
    EXPECT_EQ(record.flags & VariableRecalculate, 0);
    EXPECT_STREQ(record.templateText, "$FIRST $LAST");
    setEnv("VMTEST_COMPOSED_ENV", nullptr);
}

TEST_F(VariableManagerTest, ComposedChainsAreComputedInDependencyOrder)
{
    // C9 uses C8 ... C1 uses C0, C0 uses BASE; whatever the map's slot order,
    // one recomputation brings the whole chain up to date.
    manager.setRecomputeEnabled(false);
    manager.setValue("BASE", "b");
    // Stored from C9 down to C0, so that each variable exists before the one it uses. The + after
    // a name ends the name and adds one character per link: C0 becomes "new+", C1 "new++".
    for (int i = 9; i >= 0; --i) {
        std::string name = "C" + std::to_string(i);
        std::string uses = i == 0 ? std::string("$BASE") : "$C" + std::to_string(i - 1);
        manager.setVariable(name.c_str(), "stale", (uses + "+").c_str(), VariableRecalculate, nullptr);
    }
    manager.setRecomputeEnabled(true);
    manager.setValue("BASE", "new");
    std::string expected = "new";
    for (int i = 0; i <= 9; ++i) {
        expected += "+";
        EXPECT_EQ(value(("C" + std::to_string(i)).c_str()), expected) << "C" << i;
    }
    EXPECT_FALSE(log.has("dependency cycle"));
}

// Neither A nor B can come first by rights, so which one does is left open; the test fixes only
// that each is computed once per pass.
TEST_F(VariableManagerTest, ComposedCyclesAreComputedOnceWithAWarning)
{
    manager.setRecomputeEnabled(false);
    manager.setVariable("A", "a", "$B.", VariableRecalculate, nullptr);
    manager.setVariable("B", "b", "$A,", VariableRecalculate, nullptr);
    manager.setVariable("SELF", "s", "$SELF!", VariableRecalculate, nullptr);
    manager.setVariable("AFTER", "", "<$A>", VariableRecalculate, nullptr);
    manager.setRecomputeEnabled(true);
    // A single pass matters here: a further one would build on the new texts and lengthen A and B
    // again, and the comparisons below would no longer hold.
    manager.recomputeComposed(nullptr);

    std::string a = value("A"), b = value("B");
    // Each computed once: one from the other's old value, the other from
    // the new one.
    EXPECT_TRUE((a == "b." && b == "b.,") || (b == "a," && a == "a,.")) << a << " / " << b;
    EXPECT_EQ(value("SELF"), "s!");
    EXPECT_EQ(value("AFTER"), "<" + a + ">");  // after the cycle it uses
    EXPECT_TRUE(log.has("WARNING: Composed variable [A] is part of a dependency cycle"));
    EXPECT_TRUE(log.has("WARNING: Composed variable [B] is part of a dependency cycle"));
    // A template that uses its own variable reads the old value once, "s" giving "s!", and is not
    // reported as a cycle.
    EXPECT_FALSE(log.has("[SELF] is part of a dependency cycle"));
}

TEST_F(VariableManagerTest, FailedTemplatesKeepTheirValue)
{
    manager.setRecomputeEnabled(false);
    manager.setValue("X", "x");
    // A template with an undefined name is not partly filled in: the old value stays whole, and a
    // warning names the variable.
    manager.setVariable("MISSING", "kept", "$X-$NOPE", VariableRecalculate, nullptr);
    manager.setVariable("TOOLONG", "kept too", "$BIG-$BIG", VariableRecalculate, nullptr);
    manager.setValue("BIG", std::string(600, 'g').c_str());
    manager.setRecomputeEnabled(true);
    manager.setValue("X", "y");
    EXPECT_EQ(value("MISSING"), "kept");
    EXPECT_EQ(value("TOOLONG"), "kept too");  // 1200 characters do not fit in 1023
    EXPECT_TRUE(log.has("WARNING: Composed variable [MISSING] keeps its value"));

    // 511 + 1 + 511 is exactly 1023, the longest result that is still accepted.
    manager.setValue("BIG", std::string(511, 'g').c_str());
    EXPECT_EQ(value("TOOLONG").size(), 1023u);

    char out[8];
    // The size counts the terminator: X is now "y", so "ay" fills 3 bytes and succeeds, while
    // "aby" would need 4 and fails instead of being cut.
    EXPECT_TRUE(manager.expandDollarTemplate("a$X", out, 3));
    EXPECT_STREQ(out, "ay");
    EXPECT_FALSE(manager.expandDollarTemplate("ab$X", out, 3));
    // A $ with no name after it, a null template and a name of 1024 characters, one above the
    // limit, all make the expansion fail.
    EXPECT_FALSE(manager.expandDollarTemplate("5$", out, sizeof out));
    EXPECT_FALSE(manager.expandDollarTemplate(nullptr, out, sizeof out));
    EXPECT_FALSE(manager.expandDollarTemplate(("$" + std::string(1024, 'N')).c_str(), out, sizeof out));
}

TEST_F(VariableManagerTest, ResettingAValue)
{
    manager.setRecomputeEnabled(false);
    manager.setValue("X", "x");
    // R has a template but no recalculate flag, so its value changes only when a reset is asked
    // for.
    manager.setVariable("R", "current", "<$X>", 0, "default");
    manager.setVariable("BAD", "current", "$NOPE", 0, "d");
    manager.setRecomputeEnabled(true);
    EXPECT_EQ(manager.computeResetValue("R", VariableManager::ResetToDefault), 0);
    EXPECT_EQ(value("R"), "default");
    EXPECT_EQ(manager.computeResetValue("R", VariableManager::ResetToTemplate), 0);
    EXPECT_EQ(value("R"), "<x>");
    // The template uses an undefined name, so the reset reports -1 and the current value survives.
    EXPECT_EQ(manager.computeResetValue("BAD", VariableManager::ResetToTemplate), -1);
    EXPECT_EQ(value("BAD"), "current");
    EXPECT_EQ(manager.computeResetValue("NOPE", 2), -1);
    EXPECT_EQ(manager.computeResetValue("TEMP_DIR", 2), -1);
    EXPECT_EQ(manager.computeResetValue("", 2), -1);
    VariableRecord record;
    manager.getVariable("R", nullptr, 0, &record);
    // Both resets write the value alone; default and template remain, so either reset can be
    // repeated later.
    EXPECT_STREQ(record.defaultValue, "default");
    EXPECT_STREQ(record.templateText, "<$X>");
}

// A password field's variable: every value and default it holds, before and
// after it became a secret, however it got them, is kept out of the log.
TEST_F(VariableManagerTest, SecretVariablesRegisterEveryValueTheyGet)
{
    // The secret texts are kept outside the manager, so those left by other tests are dropped
    // first, and this test's own are dropped at the end.
    forgetSecretTexts();
    manager.setVariable("CODE", "from-script", nullptr, 0, "script-default");
    manager.setValue("NAME", "visible-name");
    EXPECT_TRUE(manager.addSecretVariable("CODE"));
    // A name may be marked before the variable exists; the value it is given later must be
    // registered all the same. An empty name is accepted without an error.
    EXPECT_TRUE(manager.addSecretVariable("LATER"));
    EXPECT_TRUE(manager.addSecretVariable(""));
    EXPECT_TRUE(manager.isSecretVariable("CODE"));
    EXPECT_FALSE(manager.isSecretVariable("code"));
    EXPECT_FALSE(manager.isSecretVariable("NAME"));
    manager.setValue("CODE", "from-command-line");
    manager.setOriginalValue("CODE", "config-default");
    manager.setValue("NAME", "other-name");
    manager.setVariable("LATER", "typed-answer", nullptr, 0, nullptr);
    manager.setVariable("COMPOSED", "", "$CODE", VariableRecalculate, nullptr);
    manager.setValue("CODE", "comp");  // a value composed of it shows it masked too

    logLine(&log, "from-script script-default from-command-line config-default typed-answer comp");
    logLine(&log, "visible-name other-name [%s]", value("COMPOSED").c_str());
    // Compares the whole log, so the calls above must not have logged anything themselves.
    EXPECT_EQ(log.text(), "*** *** *** *** *** ***\nvisible-name other-name [***]\n");
    forgetSecretTexts();
}

TEST_F(VariableManagerTest, SnapshotCopiesEveryRecord)
{
    for (int i = 0; i < 40; ++i) manager.setValue(("V" + std::to_string(i)).c_str(), std::to_string(i).c_str());
    VariableMap copy;
    // An old entry in the target shows that snapshot replaces the map's content and does not merge
    // into it.
    copy.insert("stale", VariableRecord());
    ASSERT_TRUE(manager.snapshot(copy));
    EXPECT_EQ(copy.count(), 40u);
    EXPECT_FALSE(copy.contains("stale"));
    uint32_t slot = copy.find("V17");
    // find returns the capacity when there is no match, which is not a valid slot, so this has to
    // be checked before valueAt.
    ASSERT_NE(slot, copy.capacity());
    EXPECT_STREQ(copy.valueAt(slot).value, "17");
}

// The main thread's dialog fields and the worker's procedure share one
// manager: a condition sees one consistent set of values, and evaluations
// on two threads never share working buffers.
TEST_F(VariableManagerTest, ConditionsAndWritesOnSeveralThreads)
{
    // The two values differ in length and in every character, so a mixture of them would match
    // neither side of the conditions below.
    std::string longValue(1400, 'L');
    manager.setValue("V", "short");
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i) manager.setValue("V", (i % 2) ? longValue.c_str() : "short");
        stop = true;
    });
    auto reader = [&] {
        int rounds = 0;
        // At least 200 rounds are run even if the writer finishes before a reader gets started.
        while (!stop || rounds < 200) {
            // V is compared with itself, which can fail only if a write gets in between the two
            // expansions within one condition.
            if (manager.evalCondition("'[V]' == '[V]', '[V]:[V:0:1]' != ''") != 1) ++wrong;
            // The semicolon separates alternatives: "short" satisfies the first and the long value
            // the second, so the result must be 1 at any moment.
            if (manager.evalCondition("'[V]' == 'short'; '[V:0:3]' == 'LLL'") != 1) ++wrong;
            ++rounds;
        }
    };
    std::thread first(reader), second(reader);
    // The writer is joined first because it sets stop, without which the readers would not end.
    // Failures are counted and checked only after all three joins.
    writer.join();
    first.join();
    second.join();
    EXPECT_EQ(wrong.load(), 0);
}
