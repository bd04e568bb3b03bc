// The script's command-line overrides: texts shown for an argument, value
// verification, required arguments and the filter of unknown arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Installer.h"
#include "foundation/CommandLineParamList.h"
#include "tests/support/CapturingLog.h"
#include "tests/support/RecordingUI.h"
#include "tests/support/ScriptedPlatform.h"

namespace {

// Runs a piece of override script and a list of arguments through the installer, then checks what
// came of it: the messages and exit code on the recording UI, the warnings in the log, and the
// result chain. The script and the command line must both be in place before the overrides are
// executed, and run keeps that order. An empty result lets the installation go on; code 1 ends it.
// Messages and results stay in the object, so each scenario makes a new one.
struct Overrides {
    ScriptedPlatform installer;
    CapturingLog log;
    CommandLineParamList params;
    RecordingUI ui;
    ErrorChain result;

    Overrides()
    {
        installer.setLog(&log, 1);
        ErrorChain error;
        installer.getVariableManager()->init(&error, "HostInstallation", &installer, &log);
        // The value behind [PRODUCT] in the scripts: "About [PRODUCT]" is shown as "About
        // Harbour".
        installer.getVariableManager()->setValue("PRODUCT", "Harbour");
    }
    // Parses the section and the command line, then runs the overrides.
    void run(const std::string& section, const std::vector<std::string>& arguments)
    {
        ErrorChain error;
        std::string xml = "<QuerlGroupInstallation><CommandLineOverrides>" + section +
            "</CommandLineOverrides></QuerlGroupInstallation>";
        // A failed ASSERT leaves only this function, not the test that called it, whose own checks
        // then still run on an empty result.
        ASSERT_TRUE(installer.getScript().ParseText(&error, xml.c_str(), -1, PXML::StrictAll)->isEmpty())
            << ErrorChain::toString(&error).textOrEmpty();
        RefStringArray list;
        for (const std::string& argument : arguments) list.append(RefString(argument.c_str()));
        ASSERT_EQ(params.parse(list), 0);
        installer.setCommandLine(&params);
        installer.executeCommandLineOverrides(&result, &ui);
    }
    // Another code does not count as a stop by an override, for example the -1 given when no
    // script was parsed.
    bool stopped() const { return !result.isEmpty() && result.code() == 1; }
    std::vector<std::string> messages() const { return ui.callsOf("showMessage"); }
};

const char* const Version = "<Argument Name=\"version\" Action=\"print\" ExitCode=\"0\"><Title>About [PRODUCT]</Title>"
                            "<Body>[PRODUCT] 2.1</Body></Argument>";

TEST(ScriptOverrides, PrintShowsTheTextAndEndsTheRunWithItsExitCode)
{
    Overrides given;
    // An Argument's name is matched without regard to case, unlike the names in a filter.
    given.run(Version, {"-VERSION"});
    // The run ends although ExitCode is 0: having the attribute decides, not its value. The print
    // for bar in the filter test has none, and the overrides go on after it.
    EXPECT_TRUE(given.stopped());
    EXPECT_STREQ(given.result.head()->message, "");
    EXPECT_EQ(given.messages(), std::vector<std::string>{"showMessage(Harbour 2.1, About Harbour, 0, 0)"});
    // The flag is checked as well because an exit code of 0 alone would not show that one was set.
    EXPECT_TRUE(given.ui.exitCodeSet);
    EXPECT_EQ(given.ui.exitCode, 0);

    Overrides absent;
    absent.run(Version, {"-gui"});
    EXPECT_TRUE(absent.result.isEmpty());
    EXPECT_TRUE(absent.messages().empty());
    EXPECT_FALSE(absent.ui.exitCodeSet);

    // The element's own text without a Body, untitled, and a loose exit code.
    Overrides untitled;
    untitled.run("<Argument Name=\"help\" ShortName=\"h\" Action=\"print\" Details=\"untitled\" "
                 "ExitCode=\" +7x\">Use it well</Argument>",
                 {"-h"});
    EXPECT_TRUE(untitled.stopped());
    // Without a Title the UI gets null. The last argument is 1 where Details holds "untitled" and
    // 0 elsewhere.
    EXPECT_EQ(untitled.messages(), std::vector<std::string>{"showMessage(Use it well, <null>, 0, 1)"});
    EXPECT_EQ(untitled.ui.exitCode, 0);
}

TEST(ScriptOverrides, VerifyAcceptsOnlyAllowedValues)
{
    const char* section = "<Argument Name=\"mode\" Action=\"verify\" Values=\"a;B\">Bad mode</Argument>";
    struct Case {
        const char* argument;
        bool accepted;
    };
    // The value is split at the semicolons and each part must be allowed, in either case, so "a;b"
    // passes and "a;evil" fails as a whole. Empty parts are passed over, but at least one real one
    // is needed: ";a;" passes, ";;" and an empty value fail.
    const std::vector<Case> cases = {
        {"-mode=b", true}, {"-mode=A", true}, {"-mode=a;b", true},     {"-mode=;a;", true}, {"-mode=c", false},
        {"-mode", false},  {"-mode=", false}, {"-mode=a;evil", false}, {"-mode=;;", false},
    };
    for (const Case& c : cases) {
        Overrides o;
        o.run(section, {c.argument});
        // Without an ExitCode the installation goes on either way.
        EXPECT_TRUE(o.result.isEmpty()) << c.argument;
        EXPECT_EQ(o.messages().size(), c.accepted ? 0u : 1u) << c.argument;
        // EXPECT_EQ does not end the test, so the list is checked again before its first element
        // is read.
        if (!c.accepted && !o.messages().empty()) {
            EXPECT_EQ(o.messages()[0], "showMessage(Bad mode, <null>, 2, 0)") << c.argument;
        }
    }
}

TEST(ScriptOverrides, RequiredArgumentAbsentIsAnError)
{
    Overrides o;
    // With "required" the print action is turned round: its text appears because the argument is
    // absent, and the third argument of showMessage is 2 as for an error, not the 0 of a plain
    // print.
    o.run("<Argument Name=\"licence\" Action=\"print\" Details=\"required;untitled\" ExitCode=\"3\">"
          "<Body>A licence is needed</Body></Argument>",
          {"-gui"});
    EXPECT_TRUE(o.stopped());
    EXPECT_EQ(o.messages(), std::vector<std::string>{"showMessage(A licence is needed, <null>, 2, 1)"});
    EXPECT_EQ(o.ui.exitCode, 3);
}

TEST(ScriptOverrides, FilterRejectsUnknownArguments)
{
    const char* filter =
        "<Filter><Arg>gui</Arg><Arg>foo</Arg><Title>[PRODUCT] setup</Title><Body>Not for [PRODUCT]:</Body></Filter>"
        "<Argument Name=\"bar\" ShortName=\"b\" Action=\"print\">Bar</Argument>";
    Overrides rejected;
    // Besides its own Arg entries the filter accepts the names of the declared Arguments, here bar
    // and b, and also bin, which neither names. Five of the eight arguments remain, and -other=1
    // is listed without its value.
    rejected.run(filter, {"-gui", "-evil", "-bin=x.bin", "-FOO", "-B", "-b", "-Bar", "-other=1"});
    EXPECT_TRUE(rejected.stopped());
    EXPECT_EQ(rejected.ui.exitCode, -2);
    ASSERT_EQ(rejected.messages().size(), 2u);
    // Bar comes before the refusal although the filter stands first in the section, and only once
    // although -B, -b and -Bar all match that Argument.
    EXPECT_EQ(rejected.messages()[0], "showMessage(Bar, <null>, 0, 0)");
    // The filter compares exactly: -FOO, -B and -Bar are not foo, b and bar.
    EXPECT_EQ(rejected.messages()[1], "showMessage(Not for Harbour:\n  evil, FOO, B, Bar, other, Harbour setup, 2, 0)");

    Overrides unlisted;
    unlisted.run("<Filter Condition=\"1\" List=\"0\"><Arg>gui</Arg></Filter>", {"-gui", "-evil"});
    EXPECT_TRUE(unlisted.stopped());
    // List="0" keeps the names out of the message, and without a Body a built-in text is used.
    EXPECT_EQ(unlisted.messages(),
              std::vector<std::string>{"showMessage(Unrecognized command line arguments: , <null>, 2, 0)"});

    Overrides accepted;
    accepted.run(filter, {"-gui", "-foo", "-bin", "-bar"});
    // The messages are not checked here, since -bar is given and its print has a text to show.
    EXPECT_FALSE(accepted.stopped());
    EXPECT_FALSE(accepted.ui.exitCodeSet);
}

TEST(ScriptOverrides, WithoutAnActiveFilterEverythingIsAccepted)
{
    Overrides o;
    // A Condition of 0 switches an element off: -evil is not refused, and -x neither shows its
    // text nor ends the run with its ExitCode.
    o.run("<Filter Condition=\"0\"><Arg>gui</Arg></Filter><Static/>"
          "<Argument Name=\"x\" Action=\"print\" Condition=\"0\" ExitCode=\"1\">X</Argument>",
          {"-evil", "-x"});
    EXPECT_TRUE(o.result.isEmpty());
    EXPECT_TRUE(o.messages().empty());
}

TEST(ScriptOverrides, MalformedOverridesOnlyWarn)
{
    Overrides o;
    // Each broken element is passed over by itself. Argument p has an ExitCode, but with no text
    // to show it does not end the run either. No warning is expected here for the Argument without
    // a name.
    o.run("<Filter><Arg></Arg></Filter><Unknown/>"
          "<Argument Name=\"v\" Action=\"verify\">No values</Argument>"
          "<Argument Name=\"p\" Action=\"print\" ExitCode=\"1\"></Argument>"
          "<Argument Name=\"q\" Action=\"shout\">Q</Argument>"
          "<Argument Action=\"print\">No name</Argument>",
          {"-v=1", "-p", "-q"});
    EXPECT_TRUE(o.result.isEmpty());
    EXPECT_TRUE(o.messages().empty());
    EXPECT_TRUE(o.log.has("WARNING: Empty argument filter passed."));
    EXPECT_TRUE(o.log.has("WARNING: Unrecognized tag in <CommandLineOverrides>: Unknown"));
    EXPECT_TRUE(o.log.has("WARNING: Argument verification is missing Values attribute!"));
    EXPECT_TRUE(o.log.has("WARNING: Empty message for command line override with name: p"));
    EXPECT_TRUE(o.log.has("WARNING: Unknown action was passed to a command line override: shout (arg: q)"));
}

TEST(ScriptOverrides, NeedsAParsedScript)
{
    Overrides o;
    // Called directly, not through run, so neither a script nor a command line has been given.
    o.installer.executeCommandLineOverrides(&o.result, &o.ui);
    EXPECT_EQ(o.result.code(), -1);
    EXPECT_STREQ(o.result.head()->message, "Incomplete initialization for command line overrides.");
    // A script without the section, or no command line: nothing to do.
    Overrides none;
    // The section is present here but empty; with no filter in it, -evil passes.
    none.run("", {"-evil"});
    EXPECT_TRUE(none.result.isEmpty());
}

}  // namespace
