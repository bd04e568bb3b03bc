// The directory fields' refresh before an installation: the value of every
// Directory field's variable, in dialogs and sub-dialogs, of this installer
// or of an embedded one, brought to the one path form; other fields and
// variables that are not stored are left alone.
#include <gtest/gtest.h>

#include <string>

#include "engine/Installer.h"
#include "tests/engine/ActionTestSupport.h"

namespace {

const char* const Dialogs = "<Dialogs>"
                            "<Target>"
                            "<Field Type='Directory'>APPDIR</Field>"
                            "<Field Type='Directory'>SHARE</Field>"
                            "<Field Type='Directory'>CLEAN</Field>"
                            "<Field Type='Directory'>COMPOSED</Field>"
                            "<Field Type='EditBox'>NOTE</Field>"
                            "<Field Type='Directory'>MISSING</Field>"
                            "<Field Type='Directory'>INSTALLER_DIR</Field>"
                            "<Field Type='Directory'>tools/TOOLDIR</Field>"
                            "</Target>"
                            "<Setup Special='HasSubDialogs'><SubDialogs><Paths>"
                            "<Field Type='Directory'>DATADIR</Field>"
                            "</Paths></SubDialogs></Setup>"
                            "</Dialogs>";

struct Fields {
    VariableManager embedded;  // outlives the host's manager, which refers to it
    ActionScript s{Dialogs};

    Fields()
    {
        ErrorChain error;
        EXPECT_TRUE(embedded.init(&error, "tools", &s.installer, &s.log)->isEmpty());
        EXPECT_TRUE(s.installer.vars().addEmbeddedVariableManager(&error, &embedded)->isEmpty());
        EXPECT_TRUE(s.installer.parseDialogs(&error)->isEmpty()) << ErrorChain::toString(&error).textOrEmpty();
    }
    VariableRecord record(VariableManager& manager, const char* name)
    {
        VariableRecord out{};
        EXPECT_TRUE(isStoredVariableCode(manager.getVariable(name, nullptr, 0, &out))) << name;
        return out;
    }
};

}  // namespace

TEST(DirectoryFields, EveryDirectoryFieldsValueIsNormalised)
{
    Fields f;
    struct Case {
        const char* name;
        const char* value;
        const char* expected;
    } cases[] = {
        {"APPDIR", "  C:/Program Files//Tool/ \t", "C:\\Program Files\\Tool\\"},
        {"SHARE", "\\\\server//share\\\\\\x", "\\\\server\\share\\x"},
        {"CLEAN", "C:\\Already\\Clean", "C:\\Already\\Clean"},
        {"NOTE", " a//b ", " a//b "},        // not a directory field
        {"DATADIR", "D:/Data", "D:\\Data"},  // in a sub-dialog
    };
    for (const Case& c : cases) f.s.set(c.name, c.value);
    f.embedded.setVariable("TOOLDIR", " E:/Tools//bin ", nullptr, VariableVerbatim, nullptr);

    f.s.installer.refreshDirectoryFields();

    for (const Case& c : cases) EXPECT_EQ(f.s.value(c.name), c.expected) << c.name;
    EXPECT_EQ(f.s.value("tools/TOOLDIR"), "E:\\Tools\\bin");
    // The flags stay as they were.
    EXPECT_EQ(f.record(f.embedded, "TOOLDIR").flags, VariableVerbatim);
    // A field whose variable does not exist creates none.
    EXPECT_EQ(f.s.installer.vars().getValue("MISSING", nullptr, 0), LookupNotFound);
}

TEST(DirectoryFields, AValueAlreadyInShapeIsNotWritten)
{
    Fields f;
    // Writing would end the composition; an unchanged value is not written.
    f.s.installer.vars().setVariable("BASE", "C:\\Base", nullptr, 0, nullptr);
    f.s.installer.vars().setVariable("COMPOSED", nullptr, "$BASE\\Product", VariableRecalculate, nullptr);
    f.s.installer.vars().recomputeComposed(nullptr);
    ASSERT_EQ(f.s.value("COMPOSED"), "C:\\Base\\Product");

    f.s.installer.refreshDirectoryFields();
    EXPECT_EQ(f.record(f.s.installer.vars(), "COMPOSED").flags & VariableRecalculate, VariableRecalculate);
    f.s.installer.vars().setValue("BASE", "D:\\Other");
    EXPECT_EQ(f.s.value("COMPOSED"), "D:\\Other\\Product");
}
