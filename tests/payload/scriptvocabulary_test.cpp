// The packer's table of what the installer reads in a script: the check of
// elements, attributes and values against it (a table of cases), the three
// typos a vendor made, the reference that documents the table, and the
// scripts of the sample and of the tests' data, which check clean.
#include "tools/packer/ScriptVocabulary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/PXML.h"
#include "tests/payload/PackTestSupport.h"
#include "tests/payload/PackerToolRun.h"

using namespace PackTest;

namespace {

struct Found {
    bool error;
    std::string text;
};

// Parses `text` strictly, runs the vocabulary check on the result and returns the reports in the
// order they arrive. A script that does not parse yields one error entry instead of an empty list,
// so a test that expects no reports fails on it. `parseError` is written only in that case and may
// be null.
std::vector<Found> checked(const std::string& text, std::string* parseError = nullptr)
{
    PXML script;
    ErrorChain error;
    std::vector<Found> found;
    if (!script.ParseText(&error, text.c_str(), -1, PXML::StrictAll)->isEmpty()) {
        if (parseError) *parseError = ErrorChain::toString(&error).textOrEmpty();
        found.push_back({true, "the script does not parse"});
        return found;
    }
    // The lambda fills `found` by reference, so the reports have to arrive before check() returns.
    // Its middle argument is ignored.
    ScriptVocabulary::check(script, [&](bool isError, int32_t, const std::string& message) {
        found.push_back({isError, message});
    });
    return found;
}

std::string script(const std::string& body)
{
    return "<QuerlGroupInstallation>\n" + body + "\n</QuerlGroupInstallation>\n";
}

std::string listed(const std::vector<Found>& found)
{
    std::string out;
    for (const Found& f : found) out += std::string(f.error ? "error: " : "warning: ") + f.text + "\n";
    return out;
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

std::string sourceFile(const std::string& relative)
{
    return ScratchFolder::read(std::string(TEST_SOURCE_DIR) + "/../" + relative);
}

}  // namespace

// Each row puts one mistake into a body that is otherwise accepted. The fragments pin the
// suggested name, the place where an element is read or the allowed values, so a change to those
// texts has to be made here too.
TEST(ScriptVocabulary, EachKindOfMistakeIsFoundAndNamed)
{
    struct Case {
        const char* name;
        std::string body;
        bool error;           // the one problem expected is an error, else a warning
        std::string message;  // a part of it
    };
    const std::string dialog = "<Dialogs>\n<Page>\n";
    const std::string dialogEnd = "\n</Page>\n</Dialogs>";
    // List values are split at ";" and judged word by word: "Busy;AutoNxt" yields one report,
    // naming "AutoNxt" alone, because "Busy" is accepted. With "Busy; AutoNext" the second word is
    // " AutoNext" with its blank, which matches no value. The allowed values in a row may be just
    // the start of the list, since the message is compared by substring.
    const Case cases[] = {
        {"an element name with a typo", "<Enviroment>\n<Replace VarName=\"A\">1</Replace>\n</Enviroment>", true,
         "`Enviroment` is not an element the installer reads; did you mean `Environment`?"},
        {"an attribute name with a typo",
         "<Shortcuts>\n<Add Type=\"File\" Dest=\"[D]\" Tagret=\"[D]\\a.exe\">a.lnk</Add>\n</Shortcuts>", true,
         "`Tagret` is not an attribute the installer reads on `<Add>`; did you mean `Target`?"},
        {"an element the installer reads elsewhere", "<FN Dest=\"[D]\">a.txt</FN>", true,
         "`FN` is not an element the installer reads inside `<QuerlGroupInstallation>`; it reads it in `<FileSet>`"},
        {"a registry Place",
         "<AdditionalInstall>\n<Registry>\n<AddKey Place=\"HKLM\" Path=\"Software\\A\"/>\n</Registry>\n"
         "</AdditionalInstall>",
         true,
         "`Place` of `<AddKey>` is \"HKLM\": that is not a value the installer knows; the allowed values: "
         "HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS"},
        {"a registry value Type",
         "<AdditionalInstall>\n<Registry>\n<AddValue Place=\"HKEY_CURRENT_USER\" Path=\"A\" Value=\"V\" "
         "Type=\"REG_QWORD\">1</AddValue>\n</Registry>\n</AdditionalInstall>",
         true, "the allowed values: REG_SZ, REG_DWORD, REG_BINARY"},
        {"a field Type", dialog + "<Field Type=\"DropDown\">A</Field>" + dialogEnd, true,
         "`Type` of `<Field>` is \"DropDown\": that is not a value the installer knows; the allowed values: "
         "Directory, CheckBox, RadioButtons"},
        {"a dialog Special keyword", "<Dialogs>\n<Copy Special=\"Busy;AutoNxt\"/>\n</Dialogs>", true,
         "`Special` of `<Copy>` is \"Busy;AutoNxt\": \"AutoNxt\" is not a value the installer knows; the allowed "
         "values: BadFinish, 1, HasSubDialogs, AutoNext"},
        {"a blank in a list, which the installer keeps in the word",
         "<Dialogs>\n<Copy Special=\"Busy; AutoNext\"/>\n</Dialogs>", true, "\" AutoNext\" is not a value"},
        {"a button Style in another case", dialog + "<Button x=\"1\" y=\"1\" Style=\"exit\">Quit</Button>" + dialogEnd,
         true, "the allowed values: Exit, Iconize, Back (in this case), separated by \";\""},
        {"a trigger Type", dialog + "<Trigger Type=\"VarChang\" EvaluateOn=\"Start\" Value=\"1\"/>" + dialogEnd, true,
         "`Type` of `<Trigger>` is \"VarChang\""},
        {"a trigger EvaluateOn", dialog + "<Trigger EvaluateOn=\"Start;Begin\" Value=\"1\"/>" + dialogEnd, true,
         "\"Begin\" is not a value the installer knows; the allowed values: Start, Set, Dynamic, End"},
        {"a DefValues trigger Type",
         "<DefValues>\n<Trigger Type=\"RunActions\" Variable=\"A\" Value=\"1\"/>\n</DefValues>", true,
         "the allowed values: VarChange, VarReset, ReadRegistry"},
        {"a DefValues DataType", "<DefValues>\n<Value Name=\"A\" DataType=\"environment\">PATH</Value>\n</DefValues>",
         true, "the allowed values: a value beginning with one of registry, registry_match, installvar"},
        {"a shortcut Type in another case",
         "<Shortcuts>\n<Add Type=\"file\" Dest=\"[D]\" Target=\"[D]\\a.exe\">a.lnk</Add>\n</Shortcuts>", true,
         "the allowed values: Symlink, File, URL, Uninstall (in this case)"},
        {"an environment command", "<Environment>\n<Set VarName=\"A\">1</Set>\n</Environment>", true,
         "`Set` is not an element the installer reads inside `<Environment>`, so it is never carried out; the "
         "allowed elements: Replace, Append, Insert, Remove"},
        {"an INI command", "<IniFiles>\n<Replace FileName=\"a.ini\" Section=\"S\" Key=\"K\">1</Replace>\n</IniFiles>",
         true, "the allowed elements: Add"},
        {"an action of a section", "<AdditionalInstall>\n<RunProgam>a.exe</RunProgam>\n</AdditionalInstall>", true,
         "`RunProgam` is not an element the installer reads inside `<AdditionalInstall>`"},
        {"a text-file modification Command",
         "<ModifyFiles>\n<File Path=\"a.txt\" Command=\"AddBefore\">b.txt</File>\n</ModifyFiles>", true,
         "`Command` of `<File>` is \"AddBefore\": that is not a value the installer knows; the allowed values: "
         "AddAfter"},
        {"Log flags", "<FileSet Name=\"P\">\n<FN Dest=\"[D]\" Log=\"Uninstall;Clenaup\">a.txt</FN>\n</FileSet>", true,
         "\"Clenaup\" is not a value the installer knows; the allowed values: None, Uninstall, Cleanup"},
        {"a condition that does not parse",
         "<FileSet Name=\"P\" Condition=\"[EDITION] = 1\">\n<FN Dest=\"[D]\">a.txt</FN>\n</FileSet>", true,
         "`Condition` of `<FileSet>` \"[EDITION] = 1\" is not a condition the installer can read"},
        {"a condition that parses only in part",
         "<FileSet Name=\"P\" Condition=\"[EDITION] == 1 and [D] == 1\">\n<FN Dest=\"[D]\">a.txt</FN>\n</FileSet>",
         true, "\"[EDITION] == 1 and [D] == 1\" is not a condition the installer can read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Found> found = checked(script(c.body));
        // Besides guarding found[0] below, the count of one shows that a mistake has no follow-up
        // reports: the `<Replace>` inside the misspelt `<Enviroment>` adds none. A wrong count
        // ends the whole test, so later rows do not run.
        ASSERT_EQ(1u, found.size()) << listed(found);
        EXPECT_EQ(c.error, found[0].error) << listed(found);
        EXPECT_TRUE(contains(found[0].text, c.message)) << listed(found);
    }
}

// The counterpart of the table above: it fails when the check becomes too strict. Case matters for
// some values and not for others: "varreset", "hkey_local_machine" and "runactions" pass here in
// lower case, while the table rejects "file" as a shortcut Type and "exit" as a button Style. The
// button's Action and the trigger's Value both refer to `MyActions`.
TEST(ScriptVocabulary, WhatTheInstallerReadsChecksClean)
{
    // Attribute names in any case; action children in any case; a dialog's
    // own name; a section the script runs by name; references in
    // conditions; a DataType that begins with a word.
    const std::string body =
        "<DefValues>\n<Value name=\"A\" datatype=\"registry_match\" RegPlace=\"hkey_local_machine\"/>\n"
        "<Trigger Type=\"varreset\" Variable=\"A\"/>\n</DefValues>\n"
        "<Environment Condition=\"'[A]' == 'x'; [B] &gt;= 2\">\n<append VarName=\"P\" Log=\"None\">x</append>\n"
        "</Environment>\n"
        "<MyActions>\n<RunProgram Wait=\"1\">a.exe</RunProgram>\n<Registry>\n"
        "<removekey Place=\"HKEY_USERS\" Path=\"A\" KeyCount=\"2\"/>\n</Registry>\n</MyActions>\n"
        "<Dialogs>\n<Anything Special=\"Busy;AutoNext\" Condition=\"[A] == 1\">\n"
        "<Button x=\"1\" y=\"1\" Action=\"Run:MyActions\" Style=\"Back\">Go</Button>\n"
        "<Trigger Type=\"runactions\" EvaluateOn=\"Start;Dynamic\" Value=\"MyActions\"/>\n"
        "<Text x=\"1\" y=\"1\">Hello</Text>\n<TaskList>\n<One CurrentLabel=\"a\"/>\n</TaskList>\n"
        "</Anything>\n</Dialogs>\n"
        "<InstallerExcludeVariables>\n<AnyName ExcludeFrom=\"log\">A</AnyName>\n</InstallerExcludeVariables>\n"
        "<ColourTheme>\n<DialogBackground Opacity=\"50\">#ffffff</DialogBackground>\n"
        "<CustomGroup Name=\"G\">#000000</CustomGroup>\n</ColourTheme>\n";
    const std::vector<Found> found = checked(script(body));
    EXPECT_TRUE(found.empty()) << listed(found);
}

// Runs the packer tool itself, which adds what checked() leaves out: the file name and line in
// front of each message, the exit code, and the difference between refusing and only warning.
TEST(ScriptVocabulary, TheThreeTyposAreFoundByCheckAndPackWithTheirLines)
{
    ScratchFolder scratch("scriptvocabulary");
    const std::string path = scratch.write(
        "install.xml",
        script("<Enviroment>\n<Replace VarName=\"HOME_OF_A\">C:\\a</Replace>\n</Enviroment>\n"
               "<Shortcuts>\n<Add Type=\"File\" Dest=\"C:\\menu\" Tagret=\"C:\\a\\a.exe\">A.lnk</Add>\n</Shortcuts>\n"
               "<AdditionalInstall>\n<Registry>\n"
               "<AddValue Place=\"HKLM\" Path=\"Software\\A\" Value=\"V\">1</AddValue>\n</Registry>\n"
               "</AdditionalInstall>"));
    ToolRun r = runPackerTool({"check", "--script", path});
    EXPECT_EQ(1, r.code) << r.err;
    EXPECT_TRUE(contains(r.err,
                         "error: " + path +
                             ":2: `Enviroment` is not an element the installer reads; did you mean "
                             "`Environment`?"))
        << r.err;
    EXPECT_TRUE(contains(r.err,
                         "error: " + path +
                             ":6: `Tagret` is not an attribute the installer reads on `<Add>`; did you mean "
                             "`Target`?"))
        << r.err;
    EXPECT_TRUE(contains(r.err, "error: " + path + ":10: `Place` of `<AddValue>` is \"HKLM\"")) << r.err;

    // Packing refuses it; with --no-script-check the error is a warning.
    const std::string image = scratch.write("stub.exe", fakeImage().bytes);
    const std::string out = scratch.path("setup.exe");
    r = runPackerTool({"pack", "--image", image, "--script", path, "-o", out});
    EXPECT_EQ(1, r.code) << r.err;
    EXPECT_TRUE(contains(r.err, "the script check found 3 errors")) << r.err;
    // The option turns the refusal into success with exit code 0 but does not silence the finding:
    // the same text appears with "warning: " in place of "error: ".
    r = runPackerTool({"pack", "--image", image, "--script", path, "--no-script-check", "-o", out});
    EXPECT_EQ(0, r.code) << r.err;
    EXPECT_TRUE(contains(r.err, "warning: " + path + ":10: `Place` of `<AddValue>` is \"HKLM\"")) << r.err;
}

// Compares in both directions: each table entry needs a section that names the element and its
// attributes, and each element named in a heading needs a table entry. So an element or attribute
// added to the table must be described in the reference in the same change. The second pass looks
// at headings only, not at names in the running text.
TEST(ScriptVocabulary, TheReferenceDocumentsEveryEntryAndNothingElse)
{
    const std::string doc = sourceFile("docs/script-reference.md");
    ASSERT_FALSE(doc.empty());
    // The sections of the reference by their heading lines.
    struct Section {
        std::string heading;
        std::string text;
    };
    // A line that begins with "#" starts a new section whatever its level, so a subsection's text
    // does not count for the heading above it. Lines before the first heading are dropped.
    std::vector<Section> sections;
    size_t at = 0;
    while (at < doc.size()) {
        size_t end = doc.find('\n', at);
        if (end == std::string::npos) end = doc.size();
        const std::string line = doc.substr(at, end - at);
        if (!line.empty() && line[0] == '#')
            sections.push_back({line, std::string()});
        else if (!sections.empty())
            sections.back().text += line + "\n";
        at = end + 1;
    }
    std::set<std::string> names;
    for (const ScriptVocabulary::Element& e : ScriptVocabulary::elements()) {
        SCOPED_TRACE(e.id);
        if (e.name != "*") names.insert(e.name);
        // The first heading that contains `e.heading` wins, so the table's heading text must not
        // also be part of an earlier, unrelated heading in the document.
        auto section = std::find_if(sections.begin(), sections.end(),
                                    [&](const Section& s) { return contains(s.heading, e.heading); });
        ASSERT_NE(section, sections.end()) << "no heading holds " << e.heading;
        const std::string text = section->heading + "\n" + section->text;
        if (e.name != "*") {
            EXPECT_TRUE(contains(text, "`<" + e.name + ">`")) << "under " << section->heading;
        }
        // The backticks on both sides make it a whole-name match: `VarName` in the text does not
        // satisfy a search for `Name`.
        for (const ScriptVocabulary::Attribute& a : e.attributes)
            EXPECT_TRUE(contains(text, "`" + a.name + "`")) << a.name << " under " << section->heading;
    }
    // Every element a heading names is in the table.
    for (const Section& s : sections) {
        // One heading may name several elements, so the search goes on behind each hit. In "##
        // `<Add>`" `open` is 3 and `close` is 8, so the name starts at 5 and has 8 - 3 - 2 = 3
        // characters. Everything up to ">`" counts, so a heading must give the bare name without
        // attributes.
        for (size_t open = s.heading.find("`<"); open != std::string::npos; open = s.heading.find("`<", open + 1)) {
            const size_t close = s.heading.find(">`", open);
            ASSERT_NE(close, std::string::npos) << s.heading;
            const std::string name = s.heading.substr(open + 2, close - open - 2);
            EXPECT_EQ(1u, names.count(name)) << name << " in the heading " << s.heading << " is not in the table";
        }
    }
}

// Each script goes through checked() for the vocabulary alone, then through the tool for the whole
// check. A new .xml file under the tests' folder is picked up by itself, so it must be clean, be
// listed in `onPurpose`, or lie in one of the excluded folders.
TEST(ScriptVocabulary, TheSampleAndTheTestScriptsCheckClean)
{
    // The sample, and every script among the tests' files (the XML reader's
    // own test files and the fuzz corpus are not scripts).
    const std::filesystem::path tests = std::filesystem::u8path(TEST_SOURCE_DIR);
    std::vector<std::filesystem::path> scripts = {tests / ".." / "sample" / "install.xml"};
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tests)) {
        // The generic form has forward slashes on Windows too, which the folder filters here and
        // the paths in `onPurpose` rely on.
        const std::string path = entry.path().generic_u8string();
        if (entry.is_regular_file() && entry.path().extension() == ".xml" && !contains(path, "/foundation/data/") &&
            !contains(path, "/fuzz/"))
            scripts.push_back(entry.path());
    }
    // A wrong folder or an overly broad filter would leave the loop below with little to do and
    // let the test pass; the lower bound catches that.
    EXPECT_GE(scripts.size(), 10u);
    // The scripts that are wrong on purpose for the installer's own tests
    // (which pack them with --no-script-check, or read them without
    // packing), with what the check finds in each.
    struct OnPurpose {
        const char* path;
        // One fragment for each error expected, in no particular order. Repeats count: the
        // embedded host script must give two errors that contain "names no InstallationBinary".
        std::vector<const char*> found;
    };
    const OnPurpose onPurpose[] = {
        {"/platform/windows/data/embedded/host/install.xml",
         {"the installation is never registered", "names no InstallationBinary", "names no InstallationBinary"}},
        {"/platform/windows/data/roundtrip/install.xml",
         {"the file sets are never installed", "the installation is never registered"}},
        {"/frontend/data/entry/install.xml", {"the installation is never registered"}},
        {"/engine/data/install.xml", {"is not installed by any FN entry"}},
        {"/engine/data/definitions.xml", {"`[NEVER_SET]` in `Condition` of `<Value>` names no variable"}},
    };
    // What the packing command supplies, not the script: the payload's
    // files, images and embedded installations.
    const char* const packingMatters[] = {"which it does not hold", "the payload holds no",
                                          "pack the image with --head", "the script check found"};
    for (const std::filesystem::path& file : scripts) {
        const std::string path = file.generic_u8string();
        SCOPED_TRACE(path);
        const std::string text = ScratchFolder::read(file.u8string());
        ASSERT_FALSE(text.empty());
        std::string parseError;
        // Holds for the scripts in `onPurpose` as well: their errors come from the tool's other
        // checks, not from the vocabulary, so nothing is excused at this point.
        const std::vector<Found> found = checked(text, &parseError);
        EXPECT_TRUE(found.empty()) << listed(found) << parseError;

        // The whole check: the script's own errors are only those it
        // holds on purpose, and it gives no warning.
        std::vector<const char*> expected;
        // Copies the row's list, because the entries are used up below. If two rows matched a
        // path, the later one would replace the earlier.
        for (const OnPurpose& o : onPurpose)
            if (contains(path, o.path)) expected = o.found;
        ToolRun r = runPackerTool({"check", "--script", file.u8string()});
        // The leading blank matters: without it "10 warnings" would match as well.
        EXPECT_TRUE(contains(r.out + r.err, " 0 warnings")) << r.out << r.err;
        std::istringstream lines(r.err);
        for (std::string line; std::getline(lines, line);) {
            if (!contains(line, "installer-pack: error: ")) continue;
            bool packing = false;
            for (const char* matter : packingMatters) packing = packing || contains(line, matter);
            if (packing) continue;
            // Each error uses up the first expected entry it contains, so a repeated error needs a
            // repeated entry.
            auto one =
                std::find_if(expected.begin(), expected.end(), [&](const char* kind) { return contains(line, kind); });
            EXPECT_NE(one, expected.end()) << line;
            if (one != expected.end()) expected.erase(one);
        }
        // Entries left over stand for errors that the tool does not report; then the script or its
        // row in `onPurpose` is out of date.
        EXPECT_TRUE(expected.empty()) << (expected.empty() ? "" : expected.front()) << " not found\n" << r.err;
    }
}
