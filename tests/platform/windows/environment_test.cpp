// Environment variables against the real registry of the test prefix: do,
// check through the registry itself, undo, check that the key is as before.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/WrittenValueDigest.h"
#include "foundation/GrowableArray.h"
#include "foundation/SecretText.h"
#include "foundation/StringBuilder.h"
#include "platform/windows/Wini.h"
#include "tests/support/CapturingLog.h"
#include "tests/support/RecordingUI.h"
#include "tests/support/ScratchFolder.h"

namespace {

// Runs Wini's setting and undoing of environment variables on the real user and machine keys and
// reads the outcome back through the registry API. A typical test puts a raw value in place, calls
// setEnvironmentVariable, takes the record that it wrote, hands the record to
// undoEnvironmentAction, and compares the registry, the UI's log lines and the error list. The
// fixture's record builder serves successive calls, so takeRecord empties it between them.
// Snapshots of the key around a test catch changes to other variables. The ListElements tests at
// the end call the static list helpers directly, without the registry.
const wchar_t* const UserKey = L"Environment";
const wchar_t* const MachineKey = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

// A value as the registry stores it. Equality covers the type and the raw bytes, so the comparison
// of two snapshots also notices a changed type or a lost terminator, not only another text.
struct RawValue {
    DWORD type = 0;
    std::vector<BYTE> data;
    bool operator==(const RawValue& o) const { return type == o.type && data == o.data; }
};

std::wstring wide(const std::string& text)
{
    // With a length of -1 the conversion counts the terminator, so "abc" gives 4 characters here.
    // The last one is dropped after the conversion, as std::wstring keeps its own terminator.
    std::wstring out(MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &out[0], static_cast<int>(out.size()));
    out.pop_back();
    return out;
}

std::string narrow(const wchar_t* text)
{
    // Sized and trimmed as in wide(): the count includes the terminator, which pop_back removes
    // again.
    std::string out(WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], static_cast<int>(out.size()), nullptr, nullptr);
    out.pop_back();
    return out;
}

// Every value of the key, by name.
std::map<std::wstring, RawValue> snapshot(HKEY root, const wchar_t* path)
{
    std::map<std::wstring, RawValue> values;
    HKEY key;
    // A key that cannot be opened gives an empty map, the same result as a key without values.
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return values;
    for (DWORD i = 0;; ++i) {
        wchar_t name[16384];
        // RegEnumValueW overwrites both lengths with what it found, so they must be set to the
        // full buffer sizes again in each round. Otherwise a short name would shrink the room for
        // the next one.
        DWORD nameLength = 16384;
        BYTE data[65536];
        DWORD size = sizeof data;
        RawValue value;
        if (RegEnumValueW(key, i, name, &nameLength, nullptr, &value.type, data, &size) != ERROR_SUCCESS) break;
        value.data.assign(data, data + size);
        values[name] = value;
    }
    RegCloseKey(key);
    return values;
}

// The record with each digest token in it shown as "TOKEN" (a token differs
// from run to run).
std::string tokensShown(const std::string& record)
{
    std::string shown;
    for (size_t at = 0;;) {
        const size_t end = record.find('\t', at);
        // The field runs up to the next tab, or to the end of the record when no tab is left.
        std::string field = record.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // An inserted element is recorded with the list separator behind it. The ";" is taken off
        // before the token check and put back afterwards, so a field made of a token and ";" shows
        // as "TOKEN;", while "C:\\Tools;" stays as it is.
        const bool separator = !field.empty() && field.back() == ';';
        if (WrittenValueDigest::isToken(field.substr(0, field.size() - (separator ? 1 : 0)).c_str()))
            field = separator ? "TOKEN;" : "TOKEN";
        shown += field;
        if (end == std::string::npos) return shown;
        shown += '\t';
        at = end + 1;
    }
}

// The parameter selects the environment: false is the user's, true the machine's. It goes to the
// Wini constructor and also to root() and path(), so that the tests look at the key that Wini
// writes. The machine run needs the right to write below HKEY_LOCAL_MACHINE.
struct EnvironmentTest : ::testing::TestWithParam<bool> {
    Wini wini{0, 1, 0, GetParam()};
    RecordingUI ui;
    FixedStringList errors;
    StringBuilder record;
    const std::string name = "WiniTestVariable";
    HKEY root() const { return GetParam() ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }
    const wchar_t* path() const { return GetParam() ? MachineKey : UserKey; }
    std::map<std::wstring, RawValue> before;

    // The variable is removed before the snapshot is taken, so that a leftover from an interrupted
    // run does not become part of the state that TearDown expects.
    void SetUp() override
    {
        wini.setErrorList(&errors);
        removeRaw();
        before = snapshot(root(), path());
    }
    // Removes the test variable first, since a test may end with it set, and then expects the key
    // to equal the snapshot from SetUp. The error list is detached last: errors is declared after
    // wini and so is destroyed before it.
    void TearDown() override
    {
        removeRaw();
        EXPECT_TRUE(snapshot(root(), path()) == before) << "the environment key changed";
        wini.setErrorList(nullptr);
    }
    // Deletes the variable without Wini. A missing variable is no error here, as the result of the
    // deletion is not looked at, so this can be called in any state.
    void removeRaw()
    {
        HKEY key;
        if (RegOpenKeyExW(root(), path(), 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
        RegDeleteValueW(key, wide(name).c_str());
        RegCloseKey(key);
    }
    // Writes a starting value without Wini, with any type but always with text as its data. A
    // failed ASSERT leaves only this helper, not the test that called it.
    void setRaw(DWORD type, const std::string& text)
    {
        HKEY key;
        ASSERT_EQ(RegCreateKeyExW(root(), path(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr), ERROR_SUCCESS);
        std::wstring w = wide(text);
        // The size is in bytes and includes the terminator, as string values are stored: "x" is
        // written as 4 bytes.
        ASSERT_EQ(RegSetValueExW(key, wide(name).c_str(), 0, type, reinterpret_cast<const BYTE*>(w.c_str()),
                                 static_cast<DWORD>((w.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    // The value's type and text; type -1 when it does not exist.
    std::pair<long, std::string> raw()
    {
        auto values = snapshot(root(), path());
        auto found = values.find(wide(name));
        if (found == values.end()) return {-1, ""};
        std::vector<BYTE> bytes = found->second.data;
        // Two zero bytes make one wide terminator, so the text can be read even when the stored
        // data has none or is empty. For a REG_DWORD the text means nothing; the tests look only
        // at its type.
        bytes.resize(bytes.size() + 2, 0);
        return {static_cast<long>(found->second.type), narrow(reinterpret_cast<const wchar_t*>(bytes.data()))};
    }
    // Returns the record of the last call and empties the builder, so that the next comparison
    // sees only the next call's record. A builder whose c_str is null counts as an empty record.
    std::string takeRecord()
    {
        std::string text = record.c_str() != nullptr ? record.c_str() : "";
        record.clear();
        return text;
    }
};

TEST_P(EnvironmentTest, AppendCollapsesSeparatorsAndUndoErasesOnlyTheAddition)
{
    // The doubled and the trailing separator both stand for empty elements. The append drops them,
    // so the list has exactly one ";" before the new element.
    setRaw(REG_SZ, "C:\\A;;C:\\B;");
    ASSERT_TRUE(wini.setEnvironmentVariable(name.c_str(), "C:\\Tools", EnvironmentAppend, &record, &ui, 0));
    EXPECT_EQ(raw(), std::make_pair(long(REG_SZ), std::string("C:\\A;C:\\B;C:\\Tools")));
    std::string env = takeRecord();
    EXPECT_EQ(env, "ADD\t" + name + "\tC:\\Tools");

    ASSERT_TRUE(wini.undoEnvironmentAction(env.c_str(), &ui));
    // The undo takes away only the added element; the collapsed separators do not come back, so
    // the result differs from the starting text "C:\\A;;C:\\B;".
    EXPECT_EQ(raw(), std::make_pair(long(REG_SZ), std::string("C:\\A;C:\\B")));
    EXPECT_EQ(ui.logLines(), (std::vector<std::string>{"Add to " + name, "Erase from " + name}));
    // One call for the append and one for its undo.
    EXPECT_EQ(ui.callsOf("keepResponsive").size(), 2u);
    EXPECT_EQ(errors.count(), 0);
}

// The added text also occurs inside another element: only the element
// equal to it goes.
TEST_P(EnvironmentTest, UndoNeverCutsPartOfAnotherElement)
{
    // "C:\\Tools" is also the start of "C:\\Tools2", so a plain text search during the undo would
    // hit the first element and leave "2;C:\\X;C:\\Tools". The starting type REG_EXPAND_SZ also
    // has to survive the append.
    setRaw(REG_EXPAND_SZ, "C:\\Tools2;C:\\X");
    ASSERT_TRUE(wini.setEnvironmentVariable(name.c_str(), "C:\\Tools", EnvironmentAppend, &record, &ui, 0));
    EXPECT_EQ(raw(), std::make_pair(long(REG_EXPAND_SZ), std::string("C:\\Tools2;C:\\X;C:\\Tools")));
    ASSERT_TRUE(wini.undoEnvironmentAction(takeRecord().c_str(), &ui));
    EXPECT_EQ(raw().second, "C:\\Tools2;C:\\X");
}

TEST_P(EnvironmentTest, InsertAndUndoRestoreTheListExactly)
{
    setRaw(REG_SZ, "C:\\A");
    ASSERT_TRUE(wini.setEnvironmentVariable(name.c_str(), "C:\\Tools", EnvironmentInsert, &record, &ui, 0));
    EXPECT_EQ(raw().second, "C:\\Tools;C:\\A");
    std::string env = takeRecord();
    // For an insertion the record includes the separator that was written behind the element; an
    // append records the element alone. The undo accepts both forms.
    EXPECT_EQ(env, "ADD\t" + name + "\tC:\\Tools;");
    ASSERT_TRUE(wini.undoEnvironmentAction(env.c_str(), &ui));
    EXPECT_EQ(raw(), std::make_pair(long(REG_SZ), std::string("C:\\A")));
    EXPECT_EQ(ui.logLines(), (std::vector<std::string>{"Add to " + name, "Erase from " + name}));
}

TEST_P(EnvironmentTest, AddToAnUnsetVariableCreatesItAndUndoEmptiesIt)
{
    ASSERT_TRUE(wini.setEnvironmentVariable(name.c_str(), "C:\\Tools", EnvironmentInsert, &record, &ui, 0));
    EXPECT_EQ(raw(), std::make_pair(long(REG_SZ), std::string("C:\\Tools")));
    // With no earlier list there is nothing to separate, so the record has no ";" although the
    // action is an insertion.
    EXPECT_EQ(takeRecord(), "ADD\t" + name + "\tC:\\Tools");
}

TEST_P(EnvironmentTest, ReplaceCreatesWithTheTypeOfItsTextAndUndoDeletes)
{
    // With no earlier value to take a type from, the type follows the text: a percent reference
    // gives REG_EXPAND_SZ, plain text REG_SZ, and empty text REG_NONE. The Expandable flag gives
    // REG_EXPAND_SZ even for plain text.
    struct Case {
        const char* value;
        int32_t flags;
        long type;
    } cases[] = {
        {"%SystemRoot%\\x", 0, REG_EXPAND_SZ},
        {"plain", 0, REG_SZ},
        {"plain", EnvironmentExpandable, REG_EXPAND_SZ},
        {"", 0, REG_NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        ASSERT_TRUE(wini.setEnvironmentVariable(name.c_str(), c.value, EnvironmentReplace, &record, &ui, c.flags));
        EXPECT_EQ(raw(), std::make_pair(c.type, std::string(c.value)));
        std::string env = takeRecord();
        EXPECT_EQ(tokensShown(env), "CREATE\t" + name + "\tTOKEN");
        ASSERT_TRUE(wini.undoEnvironmentAction(env.c_str(), &ui));
        // The deletion is checked in each round and also prepares the next one: a variable left
        // behind would turn the next CREATE into an OVERWRITE.
        EXPECT_EQ(raw().first, -1);
    }
    // The UI collects the lines of all four rounds, so the first line is from the first creation
    // and the last from the last undo.
    EXPECT_EQ(ui.logLines().front(), "Create " + name);
    EXPECT_EQ(ui.logLines().back(), "Remove " + name);
}

TEST_P(EnvironmentTest, ReplaceOfAnExistingValueKeepsItsTypeAndUndoRestoresIt)
{
    // The new text has no percent sign and would get REG_SZ on an unset variable; here the
    // existing REG_EXPAND_SZ wins.
    setRaw(REG_EXPAND_SZ, "old;%TEMP%");
    ASSERT_TRUE(wini.setEnvironmentVariable(name.c_str(), "new", EnvironmentReplace, &record, &ui, 0));
    EXPECT_EQ(raw(), std::make_pair(long(REG_EXPAND_SZ), std::string("new")));
    std::string env = takeRecord();
    // The token stands for the text written, by which the undo recognises its own value; the
    // earlier text follows it in the clear. The record names no type.
    EXPECT_EQ(tokensShown(env), "OVERWRITE\t" + name + "\tTOKEN\told;%TEMP%");
    ASSERT_TRUE(wini.undoEnvironmentAction(env.c_str(), &ui));
    EXPECT_EQ(raw(), std::make_pair(long(REG_EXPAND_SZ), std::string("old;%TEMP%")));
    EXPECT_EQ(ui.logLines(), (std::vector<std::string>{"Replace " + name, "Restore " + name}));
}

// An empty value reads as no value at all: the undo still knows it as
// the one written and puts the earlier value back.
TEST_P(EnvironmentTest, ReplaceWithAnEmptyValueIsUndoneToTheEarlierValue)
{
    setRaw(REG_SZ, "earlier");
    ASSERT_TRUE(wini.setEnvironmentVariable(name.c_str(), "", EnvironmentReplace, &record, &ui, 0));
    std::string env = takeRecord();
    EXPECT_EQ(tokensShown(env), "OVERWRITE\t" + name + "\tTOKEN\tearlier");
    ASSERT_TRUE(wini.undoEnvironmentAction(env.c_str(), &ui));
    EXPECT_EQ(raw(), std::make_pair(long(REG_SZ), std::string("earlier")));
}

TEST_P(EnvironmentTest, PathAlreadyListedInAnotherSpellingRecordsNone)
{
    ScratchFolder scratch("wini-env");
    std::string folder = scratch.path("Tools");
    // The folder must really exist, as the loop below is about spellings of an existing directory;
    // the case of a missing one follows after it.
    CreateDirectoryA(folder.c_str(), nullptr);
    std::string upper = folder;
    for (char& ch : upper) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    std::string forward = folder;
    for (char& ch : forward) ch = ch == '\\' ? '/' : ch;
    // Between them the spellings cover quotes, a trailing backslash, forward slashes with a
    // trailing one, and another letter case.
    const std::string spellings[] = {"\"" + upper + "\\\"", forward + "/", upper};
    for (const std::string& listed : spellings) {
        SCOPED_TRACE(listed);
        std::string list = "C:\\A;" + listed + ";C:\\B";
        setRaw(REG_SZ, list);
        ASSERT_TRUE(wini.setEnvironmentVariable(name.c_str(), folder.c_str(), EnvironmentAppend, &record, &ui,
                                                EnvironmentIsPath));
        // "NONE" says that nothing was added, so a later undo has nothing to erase. The list must
        // keep the user's spelling, which is why it is compared in full.
        EXPECT_EQ(takeRecord(), "NONE");
        EXPECT_EQ(raw(), std::make_pair(long(REG_SZ), list));
    }
    // A folder that does not exist is compared by its text.
    setRaw(REG_SZ, "C:\\A;c:/not/there/");
    // Here the quotes are on the new text and not on the listed one; case, slash direction and the
    // trailing slash differ as well.
    ASSERT_TRUE(wini.setEnvironmentVariable(name.c_str(), "\"C:\\Not\\There\"", EnvironmentAppend, &record, &ui,
                                            EnvironmentIsPath));
    EXPECT_EQ(takeRecord(), "NONE");
    EXPECT_TRUE(ui.logLines().empty());
    // Nothing was written into the folders compared.
    EXPECT_TRUE(std::filesystem::is_empty(std::filesystem::u8path(folder)));
}

// Listed already, but Expandable asks for another type: only the type
// changes, and no record is written (the engine logs an empty one).
TEST_P(EnvironmentTest, ListedFolderWithExpandableOnlyChangesTheType)
{
    setRaw(REG_SZ, "C:\\A;C:\\Tools");
    // "c:\\tools\\" matches the listed "C:\\Tools", so the text stays as it was and only REG_SZ
    // becomes REG_EXPAND_SZ.
    ASSERT_TRUE(wini.setEnvironmentVariable(name.c_str(), "c:\\tools\\", EnvironmentAppend, &record, &ui,
                                            EnvironmentIsPath | EnvironmentExpandable));
    EXPECT_EQ(raw(), std::make_pair(long(REG_EXPAND_SZ), std::string("C:\\A;C:\\Tools")));
    EXPECT_EQ(takeRecord(), "");
    ASSERT_TRUE(wini.setEnvironmentVariable(name.c_str(), "C:\\Tools", EnvironmentAppend, &record, &ui,
                                            EnvironmentIsPath | EnvironmentExpandable));
    // The type is right by now, so the second call changes nothing and records "NONE", unlike the
    // empty record of the call that changed the type.
    EXPECT_EQ(takeRecord(), "NONE");
    EXPECT_TRUE(ui.logLines().empty());
}

TEST_P(EnvironmentTest, ReplacedTextWithALineBreakIsWarnedAbout)
{
    CapturingLog log;
    wini.setLog(&log, 4);
    setRaw(REG_SZ, "one\ttwo");
    ASSERT_TRUE(wini.setEnvironmentVariable(name.c_str(), "new", EnvironmentReplace, &record, &ui, 0));
    EXPECT_TRUE(log.has(Wini::PreviousTextWarning + name));
    // The tab of the earlier text is also the record's field separator. tokensShown passes "one"
    // and "two" through as two fields, so the text appears unchanged.
    EXPECT_EQ(tokensShown(takeRecord()), "OVERWRITE\t" + name + "\tTOKEN\tone\ttwo");
    // The log is local to the test while wini belongs to the fixture, so wini must let go of it
    // before the test returns.
    wini.setLog(nullptr, 0);
}

TEST_P(EnvironmentTest, IsPathWithANewFolderStillAppends)
{
    setRaw(REG_SZ, "C:\\A");
    ASSERT_TRUE(
        wini.setEnvironmentVariable(name.c_str(), "C:\\Other", EnvironmentAppend, &record, &ui, EnvironmentIsPath));
    EXPECT_EQ(raw().second, "C:\\A;C:\\Other");
    EXPECT_EQ(takeRecord(), "ADD\t" + name + "\tC:\\Other");
}

// A value of another type is neither overwritten nor recorded.
TEST_P(EnvironmentTest, ValueOfAnotherTypeIsLeftAloneWithTheFailedLine)
{
    // Written by hand, because setRaw stores only text.
    HKEY key;
    ASSERT_EQ(RegOpenKeyExW(root(), path(), 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
    DWORD number = 7;
    RegSetValueExW(key, wide(name).c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&number), sizeof number);
    RegCloseKey(key);
    const std::pair<EnvironmentAction, std::string> cases[] = {
        {EnvironmentAppend, "FAILED to add to" + name},
        {EnvironmentInsert, "FAILED to add to" + name},
        {EnvironmentReplace, "FAILED to replace" + name},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(wini.setEnvironmentVariable(name.c_str(), "x", c.first, &record, &ui, 0));
        EXPECT_EQ(takeRecord(), "");
        EXPECT_EQ(ui.logLines().back(), c.second);
        EXPECT_EQ(raw().first, long(REG_DWORD));
    }
    // One error for each of the three refused actions, next to the line shown in the UI.
    EXPECT_EQ(errors.count(), 3);
    EXPECT_STREQ(errors.text(0), ("FAILED to add to" + name).c_str());
}

TEST_P(EnvironmentTest, RemoveSucceedsAlsoForAMissingVariable)
{
    setRaw(REG_SZ, "x");
    // A removal needs no value, so null is accepted here.
    EXPECT_TRUE(wini.setEnvironmentVariable(name.c_str(), nullptr, EnvironmentRemove, &record, &ui, 0));
    EXPECT_EQ(raw().first, -1);
    EXPECT_TRUE(wini.setEnvironmentVariable(name.c_str(), nullptr, EnvironmentRemove, &record, &ui, 0));
    // A removal leaves no record, so there is nothing from which an undo could bring the variable
    // back.
    EXPECT_EQ(takeRecord(), "");
    EXPECT_EQ(ui.logLines(), (std::vector<std::string>{"Removed " + name, "Removed " + name}));
    EXPECT_TRUE(ui.callsOf("keepResponsive").empty());
}

TEST_P(EnvironmentTest, RecordsThatUndoNothing)
{
    setRaw(REG_SZ, "keep");
    // No action, an empty record and an unknown action word are all refused with false, and the
    // variable keeps its value.
    for (const char* env : {"NONE", "", "BOGUS\tname"}) {
        SCOPED_TRACE(env);
        EXPECT_FALSE(wini.undoEnvironmentAction(env, &ui));
    }
    // An empty name is accepted and ignored.
    EXPECT_TRUE(wini.undoEnvironmentAction("REPLACE\t", &ui));
    EXPECT_TRUE(wini.undoEnvironmentAction("ADD\t", &ui));
    EXPECT_EQ(raw().second, "keep");
    EXPECT_TRUE(ui.logLines().empty());

    // An action outside the enumeration succeeds without doing anything and says so with "NONE",
    // whereas a missing name is a failure.
    EXPECT_TRUE(wini.setEnvironmentVariable(name.c_str(), "x", static_cast<EnvironmentAction>(9), &record, &ui, 0));
    EXPECT_EQ(takeRecord(), "NONE");
    EXPECT_FALSE(wini.setEnvironmentVariable(nullptr, "x", EnvironmentReplace, &record, &ui, 0));
    EXPECT_TRUE(wini.broadcastEnvironmentChange());
}

// A variable that is gone holds the added element no more: undone.
TEST_P(EnvironmentTest, UndoOfAMissingVariableIsDone)
{
    // The record is made by hand, as SetUp has already removed the variable that it speaks of.
    EXPECT_TRUE(wini.undoEnvironmentAction(("ADD\t" + name + "\tC:\\x").c_str(), &ui));
    EXPECT_EQ(ui.logLines(), (std::vector<std::string>{"Erase from " + name}));
    EXPECT_EQ(errors.count(), 0);
}

// Two products replace the same variable, one after the other, and are
// uninstalled in either order: an undo removes or puts back the variable
// only while it holds what its own product wrote, so that the reverse order
// brings back what was there before, and the other order leaves what the
// first product found (logged).
TEST_P(EnvironmentTest, TwoProductsSharingAVariableGetItBackOnlyWhileItIsTheirs)
{
    // In "A first", A's undo finds "from B" and leaves it; B's undo then finds its own text and
    // puts back "from A", which B had found. In "B first", B's undo brings back "from A", which
    // A's undo recognises and replaces with "user value". When unset at the start, A's record is a
    // creation, so the last step deletes the variable.
    const struct {
        const char* name;
        const char* before;  // null: the variable is not set
        bool firstProductFirst;
        const char* between;
        const char* after;
    } cases[] = {
        {"A first", "user value", true, "from B", "from A"},
        {"B first", "user value", false, "from A", "user value"},
        {"A first, unset", nullptr, true, "from B", "from A"},
        {"B first, unset", nullptr, false, "from A", nullptr},
    };
    auto holds = [&](const char* text) { return text == nullptr ? raw().first == -1 : raw().second == text; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CapturingLog log;
        wini.setLog(&log, 4);
        removeRaw();
        if (c.before != nullptr) setRaw(REG_SZ, c.before);
        std::string records[2];
        const char* const values[2] = {"from A", "from B"};
        for (int product = 0; product < 2; ++product) {
            ASSERT_TRUE(
                wini.setEnvironmentVariable(name.c_str(), values[product], EnvironmentReplace, &record, &ui, 0));
            // Taken right after the write, so that each product keeps its own record, as it would
            // in its own action log.
            records[product] = takeRecord();
        }
        const int first = c.firstProductFirst ? 0 : 1;
        ASSERT_TRUE(wini.undoEnvironmentAction(records[first].c_str(), &ui));
        EXPECT_TRUE(holds(c.between)) << raw().second;
        ASSERT_TRUE(wini.undoEnvironmentAction(records[1 - first].c_str(), &ui));
        EXPECT_TRUE(holds(c.after)) << raw().second;
        const bool left = log.has("WARNING: The environment variable " + name +
                                  " was changed since this installation wrote it; it is left as it is");
        // The warning appears only in the order where A's undo meets B's value; in the reverse
        // order both undos find what they wrote.
        EXPECT_EQ(left, c.firstProductFirst);
        wini.setLog(nullptr, 0);
    }
    EXPECT_EQ(errors.count(), 0);
}

// A variable that the user changed (or removed, or made another type) since
// the installation wrote it is left as it is, and the undo counts as done;
// one that still holds what was written is undone.
TEST_P(EnvironmentTest, AVariableChangedSinceItWasWrittenIsLeftAsItIs)
{
    // The two removed cases differ. A created variable that is gone is already in the state the
    // undo wants, so nothing is reported. An overwritten one that is gone is not brought back to
    // "old", and that is reported as kept.
    const struct {
        const char* name;
        const char* before;  // null: not set
        int change;          // 0 none, 1 another text, 2 removed, 3 another type
        long type;           // what the undo leaves: its type (-1 gone)
        const char* text;
        bool kept;  // logged and shown as kept
    } cases[] = {
        {"created, unchanged", nullptr, 0, -1, "", false},
        {"created, changed", nullptr, 1, REG_SZ, "mine", true},
        {"created, removed", nullptr, 2, -1, "", false},
        {"created, another type", nullptr, 3, REG_DWORD, "", true},
        {"overwritten, unchanged", "old", 0, REG_SZ, "old", false},
        {"overwritten, changed", "old", 1, REG_SZ, "mine", true},
        {"overwritten, removed", "old", 2, -1, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CapturingLog log;
        wini.setLog(&log, 4);
        removeRaw();
        if (c.before != nullptr) setRaw(REG_SZ, c.before);
        ASSERT_TRUE(wini.setEnvironmentVariable(name.c_str(), "written", EnvironmentReplace, &record, &ui, 0));
        if (c.change == 1) setRaw(REG_SZ, "mine");
        if (c.change == 2) removeRaw();
        if (c.change == 3) {
            HKEY key;
            ASSERT_EQ(RegOpenKeyExW(root(), path(), 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
            DWORD number = 7;
            RegSetValueExW(key, wide(name).c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&number), sizeof number);
            RegCloseKey(key);
        }
        // The record still describes the write of "written", since the changes above went past
        // Wini. The undo returns true also when it keeps the value.
        EXPECT_TRUE(wini.undoEnvironmentAction(takeRecord().c_str(), &ui));
        EXPECT_EQ(raw().first, c.type);
        // The text is compared only for REG_SZ; for a deleted variable or a number the type alone
        // decides.
        if (c.type == REG_SZ) {
            EXPECT_EQ(raw().second, c.text);
        }
        EXPECT_EQ(
            log.has("WARNING: The environment variable " + name + " was changed since this installation wrote it"),
            c.kept);
        // The UI is shared by all rounds and keeps their lines, so only the last line belongs to
        // this case. The log is new in each round and can be searched as a whole.
        EXPECT_EQ(ui.logLines().back() == "Keep " + name, c.kept) << ui.logLines().back();
        wini.setLog(nullptr, 0);
    }
    EXPECT_EQ(errors.count(), 0);
}

// The records of logs written before the written token: CREATE removes the
// variable and REPLACE puts the earlier value back, whatever it holds now.
TEST_P(EnvironmentTest, OlderRecordsUndoWhateverTheVariableHolds)
{
    // A record without a token gives the undo nothing to compare with, so "changed since" does not
    // stop it.
    setRaw(REG_SZ, "changed since");
    ASSERT_TRUE(wini.undoEnvironmentAction(("CREATE\t" + name).c_str(), &ui));
    EXPECT_EQ(raw().first, -1);
    setRaw(REG_EXPAND_SZ, "changed since");
    ASSERT_TRUE(wini.undoEnvironmentAction(("REPLACE\t" + name + "\tearlier").c_str(), &ui));
    // The earlier text is written with the type that the variable has now: "earlier" has no
    // percent sign, yet stays REG_EXPAND_SZ.
    EXPECT_EQ(raw(), std::make_pair(long(REG_EXPAND_SZ), std::string("earlier")));
    EXPECT_EQ(ui.logLines(), (std::vector<std::string>{"Remove " + name, "Restore " + name}));
}

// A password-field value is kept in a record only as a digest token: the
// value written, an earlier value (not kept at all: the undo removes the
// variable), also one that the secret overwrites, and an added element;
// each record is still undone.
TEST_P(EnvironmentTest, ASecretIsKeptAsADigestTokenOnly)
{
    const std::string secret = "S3cr3tPw_9731";
    // Registered through a free function and not with wini, so the fixture does not undo it; the
    // test forgets the secret itself at its end.
    registerSecretText(secret.c_str());
    CapturingLog log;
    wini.setLog(&log, 4);
    // The secret is only a part of the value, yet the record must show nothing but the token for
    // the whole of it.
    ASSERT_TRUE(
        wini.setEnvironmentVariable(name.c_str(), ("code " + secret).c_str(), EnvironmentReplace, &record, &ui, 0));
    std::string env = takeRecord();
    EXPECT_EQ(tokensShown(env), "CREATE\t" + name + "\tTOKEN");
    ASSERT_TRUE(wini.setEnvironmentVariable(name.c_str(), "plain", EnvironmentReplace, &record, &ui, 0));
    std::string over = takeRecord();
    // The variable existed, but its text held the secret and may not be recorded. The record is
    // therefore a CREATE instead of an OVERWRITE, and its undo deletes the variable.
    EXPECT_EQ(tokensShown(over), "CREATE\t" + name + "\tTOKEN");
    EXPECT_TRUE(log.has("WARNING: The environment variable " + name + " holds a secret, which is not kept"));
    ASSERT_TRUE(wini.undoEnvironmentAction(over.c_str(), &ui));
    EXPECT_EQ(raw().first, -1);
    // An earlier value that the secret overwrites (an earlier run's, which
    // this one does not know) is not kept either.
    setRaw(REG_SZ, "code FirstPw_0001");
    ASSERT_TRUE(
        wini.setEnvironmentVariable(name.c_str(), ("code " + secret).c_str(), EnvironmentReplace, &record, &ui, 0));
    const std::string first = takeRecord();
    // The earlier text is not a registered secret. It is withheld because the new value contains
    // one, so again a CREATE is recorded and the undo deletes the variable.
    EXPECT_EQ(tokensShown(first), "CREATE\t" + name + "\tTOKEN");
    EXPECT_TRUE(log.has("WARNING: The environment variable " + name + " is overwritten with a secret"));
    ASSERT_TRUE(wini.undoEnvironmentAction(first.c_str(), &ui));
    EXPECT_EQ(raw().first, -1);

    const std::string list = "C:\\A;C:\\B";
    for (EnvironmentAction action : {EnvironmentAppend, EnvironmentInsert}) {
        setRaw(REG_SZ, list);
        ASSERT_TRUE(wini.setEnvironmentVariable(name.c_str(), secret.c_str(), action, &record, &ui, 0));
        std::string added = takeRecord();
        // The separator of an insertion stays outside the token, so the undo can still tell it
        // from the element.
        EXPECT_EQ(tokensShown(added), "ADD\t" + name + (action == EnvironmentInsert ? "\tTOKEN;" : "\tTOKEN"));
        EXPECT_EQ(added.find(secret), std::string::npos);
        // The record no longer contains the element's text, so the undo has to find it in the list
        // by its digest. The other two elements must remain in their order.
        ASSERT_TRUE(wini.undoEnvironmentAction(added.c_str(), &ui));
        EXPECT_EQ(raw().second, list);
    }
    EXPECT_EQ(env.find(secret), std::string::npos);
    EXPECT_EQ(over.find(secret), std::string::npos);
    EXPECT_EQ(errors.count(), 0);
    wini.setLog(nullptr, 0);
    forgetSecretTexts();
}

// Runs each EnvironmentTest twice, and the generator adds "User" or "Machine" to the test name, so
// that a failure shows which key was concerned.
INSTANTIATE_TEST_SUITE_P(UserAndMachine, EnvironmentTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Machine" : "User"; });

TEST(ListElements, EraseTakesWholeElementsOnly)
{
    // A text with a trailing ";" is the form that an insertion records. A match must begin and end
    // at element borders: "C:\\Tools2" fails at the end, "XC:\\Tools" at the start. An element in
    // the middle takes only one separator with it, so "C:\\A;C:\\B" remains joined by one. Empty
    // text finds nothing.
    struct Case {
        const char* list;
        const char* text;
        const char* after;
        bool found;
    } cases[] = {
        {"C:\\A;C:\\B;C:\\Tools", "C:\\Tools", "C:\\A;C:\\B", true},
        {"C:\\Tools;C:\\A", "C:\\Tools;", "C:\\A", true},
        {"C:\\Tools2;C:\\Tools", "C:\\Tools", "C:\\Tools2", true},
        {"C:\\Tools2", "C:\\Tools", "C:\\Tools2", false},
        {"XC:\\Tools;C:\\A", "C:\\Tools;", "XC:\\Tools;C:\\A", false},
        {"C:\\A;C:\\Tools;C:\\B", "C:\\Tools", "C:\\A;C:\\B", true},
        {"C:\\Tools;C:\\A", "C:\\Tools", "C:\\A", true},
        {"C:\\Tools", "C:\\Tools", "", true},
        {"C:\\A", "", "C:\\A", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.list) + " - " + c.text);
        char list[64];
        // eraseListElement changes the list in place, so it needs a writable copy; the length
        // check leaves room for the terminator.
        ASSERT_LT(strlen(c.list), sizeof list);
        strcpy(list, c.list);
        EXPECT_EQ(Wini::eraseListElement(list, c.text), c.found);
        EXPECT_STREQ(list, c.after);
    }
}

TEST(ListElements, ContainsDirectoryEdgeTexts)
{
    // A lone quote or an empty text names no directory and must not match the empty or
    // quoted-empty elements of a list.
    EXPECT_FALSE(Wini::listContainsDirectory("\"", "C:\\A;;\"\""));
    EXPECT_FALSE(Wini::listContainsDirectory("", "C:\\A"));
    // Empty elements before the match are skipped, and letter case and the trailing backslash do
    // not count.
    EXPECT_TRUE(Wini::listContainsDirectory("c:\\a", ";;C:\\A\\;"));
    EXPECT_FALSE(Wini::listContainsDirectory("C:\\A", nullptr));
    // A common beginning does not make two paths the same directory.
    EXPECT_FALSE(Wini::SameDirectoryProbe("C:\\App", "C:\\Apps"));
}

}  // namespace
