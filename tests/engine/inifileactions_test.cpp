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
