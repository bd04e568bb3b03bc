// The INI step against the recording platform: what each item hands to the
// platform, the records written, and a failed item, which writes no record
// and abandons the rest of its element.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/SystemActionTestSupport.h"

TEST(IniFileActions, AFailedItemWritesNoRecordAndAbandonsItsElement)
{
    Script<SystemPlatform> s(
        "<IniFiles>"
        "<Add FileName='\\\\srv\\\\share//[NAME].ini' Section='S[N]' Key='K' BeforeKey='B'>http://h//x</Add>"
        "<Add FileName='[SCRATCH]/a.ini' Section='S' Key='P' IsPath='1'>C:\\\\dir//x</Add>"
        "<Add FileName='[SCRATCH]/a.ini' Section='S' Key='I' IgnoreErrors='1'>ignored</Add>"
        "<Add FileName='[SCRATCH]/a.ini' Section='S' Key='F'>fails</Add>"
        "<Add FileName='[SCRATCH]/a.ini' Section='S' Key='L'>lost</Add>"
        "<Remove FileName='f' Section='S' Key='R'>x</Remove><Add FileName='f' Key='K'>no section</Add>"
        "</IniFiles><IniFiles><Add FileName='f' Section='S' Key='Next'>next</Add></IniFiles>");
    s.installer.vars().setValue("NAME", "app");
    s.installer.vars().setValue("N", "1");
    s.installer.iniResults = {1, 1, 0, 0, 1};
    EXPECT_EQ(1, s.installer.runIniFileActions(&s.records, nullptr));
    std::vector<std::string> calls = s.installer.callsOf("writeIniValue");
    ASSERT_EQ(5u, calls.size());
    EXPECT_EQ("writeIniValue(\\\\srv\\share/app.ini, S1, K, http://h//x, 1, 0, B)", calls[0]);
    EXPECT_EQ("writeIniValue(" + s.folder.path() + "/a.ini, S, P, C:\\dir/x, 1, 1, )", calls[1]);
    EXPECT_NE(std::string::npos, calls[4].find("Next"));
    std::vector<std::string> records = {"INI\tundo1", "INI\tundo2", "INI\tundo5"};
    EXPECT_EQ(records, recordLines(s.records));
    EXPECT_TRUE(s.log.has("ERROR: Updating INI"));
}

// The platform's OVERWRITE text goes as the REPLACE record that an
// installer of the version before reads, after a WROTE record of its own
// with the token; every other text as it stands. A pair of which either
// record would not fit a line writes neither: the change is undone at once
// and the step fails.
TEST(IniFileActions, WhatWasWrittenGoesInARecordOfItsOwn)
{
    const std::string token = "md5:0123456789abcdef:0123456789abcdef0123456789abcdef";
    // The file is there: no NEWFILE record.
    const std::string add = "<Add FileName='[SCRATCH]/a.ini' Section='S' Key='K'>v</Add>";
    Script<SystemPlatform> s("<IniFiles>" + add + add + add + "</IniFiles>");
    s.folder.write("a.ini", "");
    s.installer.iniUndo = {"OVERWRITE\tf\tS\tA\t" + token + "\tearlier\ttabbed", "OVERWRITE\tf\tS\tB\tplain\tearlier",
                           "CREATE\tf\tS\tC\t" + token};
    EXPECT_EQ(0, s.installer.runIniFileActions(&s.records, nullptr));
    EXPECT_EQ(recordLines(s.records),
              (std::vector<std::string>{"INI\tWROTE\tf\tS\tA\t" + token, "INI\tREPLACE\tf\tS\tA\tearlier\ttabbed",
                                        "INI\tOVERWRITE\tf\tS\tB\tplain\tearlier", "INI\tCREATE\tf\tS\tC\t" + token}));

    const std::string longEarlier(2590, 'e');
    Script<SystemPlatform> tooLong("<IniFiles><Add FileName='f' Section='S' Key='K'>v</Add></IniFiles>");
    const std::string undo = "OVERWRITE\tf\tS\tK\t" + token + "\t" + longEarlier;
    tooLong.installer.iniUndo = {undo};
    EXPECT_NE(0, tooLong.installer.runIniFileActions(&tooLong.records, nullptr));
    EXPECT_TRUE(recordLines(tooLong.records).empty());
    EXPECT_EQ(tooLong.installer.callsOf("undoIniAction"), std::vector<std::string>{"undoIniAction(" + undo + ")"});
    EXPECT_TRUE(tooLong.log.has("ERROR: Could not record INI: \"f\"; the change is undone"));
}
