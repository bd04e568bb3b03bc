// A process whose QUERL_INSTALLER_COLOR_OUTPUT is 0 from its start: the
// console front end prints its message titles without colour sequences, and
// the switch stays as it was decided when the variable changes later.
#include <gtest/gtest.h>

#include <string>

#include "foundation/ConsoleOutput.h"
#include "frontend/console/ConsoleUI.h"

namespace {

const bool colourVariableSet = setEnv("QUERL_INSTALLER_COLOR_OUTPUT", "0") == 0;

class SwitchRecorder : public ConsoleUI::Output {
public:
    std::string shown;
    int32_t colouredWrites = 0;
    bool anyColours = false;

    void write(const char* text) override { shown += text; }
    void writeColoured(const char* text, bool colours) override
    {
        ++colouredWrites;
        anyColours = anyColours || colours;
        struct Sink : ConsoleTextSink {
            std::string* out;
            void text(const char* t, int32_t n) override { out->append(t, size_t(n)); }
            void sequence(const char* t, int32_t n) override { out->append(t, size_t(n)); }
            void runaway() override {}
        } sink;
        sink.out = &shown;
        scanConsoleText(text, colours, &sink);
    }
    void flush() override {}
    bool windowSize(int32_t*, int32_t*) override { return false; }
};

TEST(ConsoleUIColourOff, MessagesWithoutEscapeSequences)
{
    ASSERT_TRUE(colourVariableSet);
    EXPECT_FALSE(ConsoleUI::coloursEnabled());
    ConsoleUI ui(0, 0, 0);
    SwitchRecorder out;
    ui.setOutput(&out);
    ui.showMessage("Disk full", nullptr, 2, 0);
    EXPECT_EQ(out.shown, "[Querl Group Installer Error]\nDisk full\n");
    EXPECT_EQ(out.colouredWrites, 1);
    EXPECT_FALSE(out.anyColours);

    // Decided once per process.
    setEnv("QUERL_INSTALLER_COLOR_OUTPUT", "1");
    EXPECT_FALSE(ConsoleUI::coloursEnabled());
}

}  // namespace
