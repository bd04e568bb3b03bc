// The style string of the long-text elements and the colouring of a themed
// HTML page.
#include <cstring>

#include <gtest/gtest.h>

#include "gui/layout/TextStyle.h"

namespace {

// The base that signed font sizes are counted from: with 9, "+2" gives 11 and "-3" gives 6, while
// an unsigned "12" replaces it outright.
constexpr int32_t DefaultPoints = 9;

}  // namespace

TEST(TextStyle, DetailsItemsSetTheirFields)
{
    // A zero fontSize means that the string set no size. A sign alone already makes the size
    // relative, so "-x" counts as no offset and gives 9, whereas "abc" has neither sign nor digits
    // and leaves 0.
    struct Case {
        const char* details;
        bool markdown;
        uint8_t hAlign;
        uint8_t tAlign;
        int32_t fontSize;
    } cases[] = {
        {nullptr, false, TextAlignNone, TextAlignNone, 0},
        {"", false, TextAlignNone, TextAlignNone, 0},
        {"font-size=+2;QuerlMarkdown", true, TextAlignNone, TextAlignNone, DefaultPoints + 2},
        {"querlmarkdown=whatever", true, TextAlignNone, TextAlignNone, 0},
        {"font-size=12", false, TextAlignNone, TextAlignNone, 12},
        {"FONT-SIZE=-3", false, TextAlignNone, TextAlignNone, DefaultPoints - 3},
        {"font-size=abc", false, TextAlignNone, TextAlignNone, 0},
        {"font-size=-x", false, TextAlignNone, TextAlignNone, DefaultPoints},
        {"font-size=12;font-size=99999999999", false, TextAlignNone, TextAlignNone, 12},  // overflow: kept
        {"font-size", false, TextAlignNone, TextAlignNone, 0},                            // no value: ignored
        {"font-size=", false, TextAlignNone, TextAlignNone, 0},
        {"font-size=8;font-size=+1", false, TextAlignNone, TextAlignNone, DefaultPoints + 1},  // later wins
        {"talign=Justify", false, TextAlignNone, TextAlignJustify, 0},
        {"HAlign=middle", false, TextAlignNone, TextAlignNone, 0},
        {"HAlign=RIGHT;TAlign=center", false, TextAlignRight, TextAlignCenter, 0},
        {"halign=left;HAlign=middle", false, TextAlignLeft, TextAlignNone, 0},  // an unknown value keeps it
        {";;colour=red;;HALIGN=justify;", false, TextAlignJustify, TextAlignNone, 0},
    };
    for (const Case& c : cases) {
        const TextStyle style = parseTextStyle(c.details, DefaultPoints);
        // Names the failing row in the message, with a readable text for the null row.
        const char* shown = c.details != nullptr ? c.details : "(null)";
        EXPECT_EQ(style.markdown, c.markdown) << shown;
        EXPECT_EQ(style.hAlign, c.hAlign) << shown;
        EXPECT_EQ(style.tAlign, c.tAlign) << shown;
        EXPECT_EQ(style.fontSize, c.fontSize) << shown;
    }
}

TEST(TextStyle, ThemedHtmlBodyGetsTheColourOnlyOnExactBodyTags)
{
    // The opening and closing tags are matched separately: a body tag with an attribute stays as
    // it is, yet its closing tag still gains the font end. All-capital tags match and come back in
    // lower case; the mixed-case "<Body>" does not match.
    struct Case {
        const char* content;
        const char* expected;
    } cases[] = {
        {"<html><body>x</body></html>", "<html><body><font color=\"#12ab00\">x</font></body></html>"},
        {"<HTML><BODY>x</BODY></HTML>", "<HTML><body><font color=\"#12ab00\">x</font></body></HTML>"},
        {"<html><body bgcolor=\"#000000\">x</body>", "<html><body bgcolor=\"#000000\">x</font></body>"},
        {"<Body>x</Body>", "<Body>x</Body>"},
        {"no tags at all", "no tags at all"},
        {"", ""},
    };
    for (const Case& c : cases) {
        const RefString page = colourHtmlBody(c.content, "#12ab00");
        // The empty row must give an empty string, not a null one; stopping here keeps the
        // comparison below from seeing null.
        ASSERT_NE(page.c_str(), nullptr) << c.content;
        EXPECT_STREQ(page.c_str(), c.expected);
    }
    // Null content stays null, so a caller can still tell it from an empty page.
    EXPECT_EQ(colourHtmlBody(nullptr, "#12ab00").c_str(), nullptr);
}
