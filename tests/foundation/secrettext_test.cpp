// The secret texts that no log line shows: where a registered text is
// masked, the log console's masking in every line (and not in the action
// log's), and the shared debug log that two runs append to at once.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "foundation/PConsole.h"
#include "foundation/PStream.h"
#include "foundation/SecretText.h"
#include "tests/support/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

class CaptureConsole : public PConsole {
public:
    std::string text;
    void Write(const void* bytes, int32_t n) override { text.append(static_cast<const char*>(bytes), size_t(n)); }
};

class SecretTextTest : public ::testing::Test {
protected:
    void SetUp() override { forgetSecretTexts(); }
    void TearDown() override { forgetSecretTexts(); }

    static std::string masked(const char* text)
    {
        RefString out("unchanged");
        const int32_t places = maskSecretTexts(text, &out);
        return std::to_string(places) + ":" + out.textOrEmpty();
    }
};

TEST_F(SecretTextTest, LongSecretsAnywhereShortOnesOnlyAsWords)
{
    for (const char* secret : {"topsecret", "top", "7", "s3cr$t \"pw\" \xc3\xa9", "\xc3\xa9t\xc3\xa9"})
        ASSERT_TRUE(registerSecretText(secret));
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"cmd.exe /c rem topsecret", "1:cmd.exe /c rem ***"},
        {"-p=topsecrettopsecret!", "2:-p=******!"},
        {"xtopsecretx", "1:x***x"},                  // four characters and more: inside words too
        {"top of the stack", "1:*** of the stack"},  // the longest at a place wins over "top"...
        {"topsecrets on top", "2:***s on ***"},
        {"stop it", "0:unchanged"},  // ...and a short one never inside a word
        {"res=7, line 17, 7a, 7", "2:res=***, line 17, 7a, ***"},
        {"code \"s3cr$t \"pw\" \xc3\xa9\"", "1:code \"***\""},
        {"\xc3\xa9t\xc3\xa9s", "1:***s"},
        {"nothing here", "0:unchanged"},
        {"", "0:unchanged"},
    };
    for (const auto& c : cases) EXPECT_EQ(masked(c.text), c.expected) << c.text;
    EXPECT_EQ(masked(nullptr), "0:unchanged");
}

TEST_F(SecretTextTest, EmptyAndRepeatedTextsRegisterNothing)
{
    EXPECT_FALSE(anySecretText());
    EXPECT_TRUE(registerSecretText(nullptr));
    EXPECT_TRUE(registerSecretText(""));
    EXPECT_FALSE(anySecretText());
    EXPECT_EQ(masked("any text at all"), "0:unchanged");
    EXPECT_TRUE(registerSecretText("hunter2"));
    EXPECT_TRUE(registerSecretText("hunter2"));
    EXPECT_EQ(masked("hunter2 hunter2"), "2:*** ***");
    forgetSecretTexts();
    EXPECT_EQ(masked("hunter2"), "0:unchanged");
}

TEST_F(SecretTextTest, EveryConsoleLineIsMaskedButTheActionLogs)
{
    CaptureConsole debug;
    debug.prefixFlags = PConsole::PrefixLineNumber;
    CaptureConsole records;
    records.prefixFlags = 0;
    records.masksSecrets = false;
    registerSecretText("topsecret");
    logLine(&debug, "Program was started: (0) \"cmd.exe /c rem %s\"", "topsecret");
    logAlert(&debug, "%s", "topsecret");
    debug.WriteLine("plain");
    records.WriteLine("VAR\tX\ttopsecret");
    EXPECT_EQ(debug.text,
              "   0:  Program was started: (0) \"cmd.exe /c rem ***\"\r\n"
              "   1:  *** ALERT! ***\r\n"
              "   2:  plain\r\n");
    EXPECT_EQ(records.text, "VAR\tX\ttopsecret\r\n");
}

// A parent uninstaller and its child write one debug log at the same time:
// every line of both stays, in the order written, after what the file held.
TEST(SharedLog, TwoConsolesAppendToOneFileAndLoseNothing)
{
    ScratchFolder dir("secrettext-test");
    const fs::path p = fs::u8path(dir.write("installer_debug.log", std::string("earlier run\r\n")));
    const int32_t flags = 1 | PFileStream::FlagSharedAppend;
    PFileConsole parent, child;
    parent.prefixFlags = child.prefixFlags = 0;
    ErrorChain e;
    ASSERT_TRUE(parent.Open(&e, p.u8string().c_str(), flags)->isEmpty()) << ErrorChain::toString(&e).textOrEmpty();
    ASSERT_TRUE(child.Open(&e, p.u8string().c_str(), flags)->isEmpty()) << ErrorChain::toString(&e).textOrEmpty();
    parent.WriteLine("parent 1");
    child.WriteLine("child 1");
    parent.WriteLine("parent 2");
    child.WriteLine("child 2");
    parent.Close(&e);
    child.WriteLine("child 3");
    child.Close(&e);
    EXPECT_EQ(ScratchFolder::read(p.u8string()),
              "earlier run\r\nparent 1\r\nchild 1\r\nparent 2\r\nchild 2\r\nchild 3\r\n");
}

}  // namespace
