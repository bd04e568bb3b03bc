// The environment step against the recording platform: what each item
// hands to the platform, the records written, the cleanup-log entries, the
// refusal of a Remove of a system variable, and a failure's effect on the
// step and the broadcast.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/engine/SystemActionTestSupport.h"

TEST(EnvironmentActions, ItemsReachThePlatformAndLeaveTheirRecords)
{
    Script<SystemPlatform> s(
        "<Environment>"
        "<Replace VarName='HOME_URL'>http://[HOST]//a</Replace>"
        "<Append VarName='MY_PATH' IsPath='1' Expandable='1' Log='Uninstall;Cleanup'>\\\\server\\\\share//bin</Append>"
        "<Insert VarName='NEW_VAR' Log='Cleanup'>x</Insert>"
        "<Remove VarName='Path' Log='Cleanup'>x</Remove>"
        "<Remove VarName='OLD_VAR' Log='Uninstall;Cleanup'>x</Remove>"
        "<Replace VarName='SKIPPED' Condition='0'>x</Replace><Replace>no name</Replace><Other VarName='O'>x</Other>"
        "</Environment><Environment Condition='0'><Replace VarName='NEVER'>x</Replace></Environment>");
    s.installer.vars().setValue("HOST", "example.org");
    s.installer.envUndo = {"REPLACE\tHOME_URL\told", "ADD\tMY_PATH\t\\\\server\\share\\bin", "CREATE\tNEW_VAR", ""};
    EXPECT_EQ(0, s.installer.runEnvironmentActions(&s.records, &s.ui));

    std::vector<std::string> calls = s.installer.callsOf("setEnvironmentVariable");
    std::vector<std::string> expected = {"setEnvironmentVariable(HOME_URL, http://example.org//a, 1, 0)",
                                         "setEnvironmentVariable(MY_PATH, \\\\server\\share/bin, 2, 3)",
                                         "setEnvironmentVariable(NEW_VAR, x, 3, 0)",
                                         "setEnvironmentVariable(OLD_VAR, x, 4, 0)"};
    EXPECT_EQ(expected, calls);
    std::vector<std::string> records = {"ENV\tREPLACE\tHOME_URL\told", "ENV\tADD\tMY_PATH\t\\\\server\\share\\bin"};
    EXPECT_EQ(records, recordLines(s.records));
    // Only a variable that the installation created goes to the cleanup log.
    const RefStringArray* entries = s.installer.cleanup().list(CleanupLog::KindEnvironment);
    ASSERT_EQ(1, entries->count);
    EXPECT_STREQ("NEW_VAR", (*entries)[0].c_str());
    EXPECT_TRUE(s.log.has("WARNING: The system environment variable Path is never removed"));
    EXPECT_TRUE(s.log.has("WARNING: The environment variable MY_PATH was not created by this installation"));
    EXPECT_EQ(1u, s.installer.callsOf("broadcastEnvironmentChange").size());
}

// The platform's undo texts that carry what was written go as the records
// that an installer of the version before reads (CREATE, REPLACE), each
// after a WROTE record of its own; the created variable still goes to the
// cleanup log.
TEST(EnvironmentActions, WhatWasWrittenGoesInARecordOfItsOwn)
{
    const std::string token = "md5:0123456789abcdef:0123456789abcdef0123456789abcdef";
    Script<SystemPlatform> s("<Environment>"
                             "<Replace VarName='HOME' Log='Uninstall;Cleanup'>a</Replace>"
                             "<Replace VarName='MODE'>b</Replace>"
                             "<Replace VarName='ODD'>c</Replace>"
                             "</Environment>");
    s.installer.envUndo = {"CREATE\tHOME\t" + token, "OVERWRITE\tMODE\t" + token + "\tearlier\ttabbed",
                           "CREATE\tODD\tnot-a-token"};
    EXPECT_EQ(0, s.installer.runEnvironmentActions(&s.records, &s.ui));
    std::vector<std::string> records = {"ENV\tWROTE\tHOME\t" + token, "ENV\tCREATE\tHOME", "ENV\tWROTE\tMODE\t" + token,
                                        "ENV\tREPLACE\tMODE\tearlier\ttabbed", "ENV\tCREATE\tODD\tnot-a-token"};
    EXPECT_EQ(records, recordLines(s.records));
    const RefStringArray* entries = s.installer.cleanup().list(CleanupLog::KindEnvironment);
    ASSERT_EQ(1, entries->count);
    EXPECT_STREQ("HOME", (*entries)[0].c_str());
}

// A name that ends in white space (which the log's reader would trim off a
// record's end) is refused by every action: the platform is never asked,
// nothing is recorded, the step fails and the error list names it; the
// other items still run.
TEST(EnvironmentActions, ANameThatEndsInWhiteSpaceIsRefused)
{
    Script<SystemPlatform> s("<Environment>"
                             "<Replace VarName='TRAIL '>a</Replace>"
                             "<Append VarName='TAB\t' Log='Uninstall;Cleanup'>b</Append>"
                             "<Insert VarName=' LEAD_AND_TRAIL '>c</Insert>"
                             "<Remove VarName='GONE '>d</Remove>"
                             "<Replace VarName=' LEADING' Log='Uninstall'>e</Replace>"
                             "</Environment>");
    FixedStringList errors;
    s.installer.setErrorList(&errors);
    s.installer.envUndo = {"REPLACE\t LEADING\tearlier"};
    EXPECT_NE(0, s.installer.runEnvironmentActions(&s.records, &s.ui));
    // A blank at the start of a name is kept in every record.
    EXPECT_EQ(s.installer.callsOf("setEnvironmentVariable"),
              std::vector<std::string>{"setEnvironmentVariable( LEADING, e, 1, 0)"});
    EXPECT_EQ(recordLines(s.records), std::vector<std::string>{"ENV\tREPLACE\t LEADING\tearlier"});
    EXPECT_EQ(s.installer.cleanup().list(CleanupLog::KindEnvironment)->count, 0);
    EXPECT_TRUE(s.installer.callsOf("broadcastEnvironmentChange").empty());
    const std::string reason = "\": the name of an environment variable must not end in white space";
    const std::vector<std::string> expected = {
        "FAILED to replace \"TRAIL " + reason, "FAILED to add to \"TAB\t" + reason,
        "FAILED to add to \" LEAD_AND_TRAIL " + reason, "FAILED to remove \"GONE " + reason};
    std::vector<std::string> named;
    for (int32_t i = 0; i < errors.count(); ++i) named.push_back(errors.text(i));
    EXPECT_EQ(named, expected);
    EXPECT_TRUE(s.log.has("ERROR: " + expected[0]));
    const std::vector<std::string> shown = s.ui.logLines();
    for (const std::string& line : expected)
        EXPECT_NE(std::find(shown.begin(), shown.end(), line), shown.end()) << line;
    s.installer.setErrorList(nullptr);
}

// A pair of which either record would not fit a line writes neither: the
// change is undone at once and the step fails, as for any record that
// cannot be written. (A REPLACE whose earlier value is too long would
// otherwise leave its WROTE record written alone.)
TEST(EnvironmentActions, APairThatDoesNotFitWritesNothing)
{
    const std::string token = "md5:0123456789abcdef:0123456789abcdef0123456789abcdef";
    const std::string longName(2560, 'N');
    const std::string longEarlier(2590, 'e');
    const struct {
        std::string name;
        std::string undo;  // the platform's text
    } cases[] = {
        {longName, "CREATE\t" + longName + "\t" + token},      // the WROTE record is too long
        {"M", "OVERWRITE\tM\t" + token + "\t" + longEarlier},  // the REPLACE record is too long
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.undo.substr(0, 12));
        Script<SystemPlatform> s("<Environment><Replace VarName='" + c.name + "'>a</Replace></Environment>");
        s.installer.envUndo = {c.undo};
        EXPECT_NE(0, s.installer.runEnvironmentActions(&s.records, &s.ui));
        EXPECT_TRUE(recordLines(s.records).empty());
        EXPECT_EQ(s.installer.callsOf("undoEnvironmentAction"),
                  std::vector<std::string>{"undoEnvironmentAction(" + c.undo + ")"});
        EXPECT_TRUE(s.log.has("ERROR: Could not record ENV: " + c.name.substr(0, 100)));
    }
}

TEST(EnvironmentActions, AFailureMarksTheStepAndSkipsTheBroadcast)
{
    for (const char* name : {"PATH", "pathext", "SystemRoot", "WINDIR", "ComSpec", "TEMP", "tmp", "PSModulePath"}) {
        EXPECT_TRUE(Installer::isSystemEnvironmentVariable(name)) << name;
    }
    EXPECT_FALSE(Installer::isSystemEnvironmentVariable("MY_PRODUCT_HOME"));

    Script<SystemPlatform> s(
        "<Environment><Replace VarName='A'>1</Replace><Replace VarName='B'>2</Replace></Environment>");
    s.installer.results["setEnvironmentVariable"] = 0;
    EXPECT_NE(0, s.installer.runEnvironmentActions(&s.records, nullptr));
    EXPECT_EQ(2u, s.installer.callsOf("setEnvironmentVariable").size());
    EXPECT_TRUE(s.installer.callsOf("broadcastEnvironmentChange").empty());
    EXPECT_TRUE(s.log.has("ERROR: Updating ENV: A=\"1\""));
    EXPECT_TRUE(recordLines(s.records).empty());

    Script<SystemPlatform> b("<Environment><Replace VarName='A'>1</Replace></Environment>");
    b.installer.results["broadcastEnvironmentChange"] = 0;
    EXPECT_NE(0, b.installer.runEnvironmentActions(&b.records, nullptr));
}
