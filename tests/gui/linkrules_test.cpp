// The text-with-links field's line: plain pieces, links and their actions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/layout/LinkRules.h"

namespace {

// The pieces as "text" for plain ones and "{text|action}" for links.
std::string shown(const std::vector<LinkTextPiece>& pieces)
{
    std::string out;
    for (const LinkTextPiece& p : pieces) out += p.link ? "{" + p.text + "|" + p.action + "}" : p.text;
    return out;
}

}  // namespace

TEST(LinkRules, LineSplitIntoPiecesAndActions)
{
    struct Case {
        const char* content;
        const char* actions;
        size_t windows;
        const char* expected;
    } cases[] = {
        {"See {notes} and {help}", "Run:Notes; Run:Help", 4, "See {notes|Run:Notes} and {help|Run:Help}"},
        {"Read the {manual} first", "URL:https://example.test", 3, "Read the {manual|URL:https://example.test} first"},
        // A leading link: the empty plain piece before it makes nothing.
        {"{Start} here", "Run:Start", 2, "{Start|Run:Start} here"},
        // Two links, one action list: the second has no action.
        {"{one} or {two} end", "Run:One", 4, "{one|Run:One} or {two|} end"},
        // An empty list keeps its place: the second link takes the third.
        {"{a}{b}{c}", "Run:A;;Run:C", 3, "{a|Run:A}{b|}{c|Run:C}"},
        // An empty link makes no window and takes no action list.
        {"x {} y {z}", "Run:Z", 3, "x  y {z|Run:Z}"},
        {"{}", "Run:X", 0, ""},
        {"", "Run:X", 0, ""},
        {nullptr, nullptr, 0, ""},
        {"plain only", "", 1, "plain only"},
    };
    for (const Case& c : cases) {
        const std::vector<LinkTextPiece> pieces = splitLinkText(c.content, c.actions);
        EXPECT_EQ(pieces.size(), c.windows) << (c.content ? c.content : "(null)");
        EXPECT_EQ(shown(pieces), c.expected) << (c.content ? c.content : "(null)");
    }
}
