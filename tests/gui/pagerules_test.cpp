// Where the page puts its elements and buttons, and the small rules of
// navigation, task icons, slide shows and mnemonics.
#include <vector>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/DialogModel.h"
#include "gui/layout/PageRules.h"

namespace {

// The alignments default to 0, so a row that names only a position and a size leaves both at 0. A
// negative w or h goes through as it is, since the placement functions give it a meaning of its
// own.
ScriptGeometry geometry(int32_t x, int32_t y, int32_t w, int32_t h, int32_t hAlign = 0, int32_t vAlign = 0)
{
    ScriptGeometry g;
    g.x = x;
    g.y = y;
    g.w = w;
    g.h = h;
    g.hAlign = hAlign;
    g.vAlign = vAlign;
    return g;
}

}  // namespace

// An aligned x or y is the distance from the far edge to the element's near corner, so the width
// is not taken off: x 10 from the right of 600 gives 590. A negative size stretches to that
// distance from the far edge, counting one pixel more: 600 - 20 - 10 + 1 = 571 and 400 - 30 - 5 +
// 1 = 366. A size of 0 stays 0.
TEST(PagePlacement, ElementsAlignToTheFarEdgesAndStretchToThem)
{
    struct Case {
        ScriptGeometry g;
        double scale;
        PageBox expected;
    } cases[] = {
        {geometry(10, 5, 100, 20, AlignRight), 1.0, {590, 5, 100, 20}},
        {geometry(20, 30, -10, -5), 1.0, {20, 30, 571, 366}},
        {geometry(20, 30, 0, 0, AlignCenter, AlignTop), 1.0, {20, 30, 0, 0}},
        {geometry(10, 10, 100, 20, AlignLeft, AlignBottom), 1.5, {15, 385, 150, 30}},
    };
    for (const Case& c : cases) {
        // The page size is in final pixels and only the geometry is scaled. At 1.5 the y of 10
        // becomes 15, so the bottom-aligned row lands at 400 - 15 = 385.
        const PageBox box = placeElementBox(c.g, 600, 400, c.scale);
        EXPECT_EQ(box.x, c.expected.x);
        EXPECT_EQ(box.y, c.expected.y);
        EXPECT_EQ(box.width, c.expected.width);
        EXPECT_EQ(box.height, c.expected.height);
    }
}

// Unlike an element, a button with a negative size gets no extra pixel, so the two placements
// can't share that formula.
TEST(PagePlacement, ButtonsReachTheEdgeLessTheirWidthOrFitTheirLabel)
{
    // w -20 at x 600 on a 760 page is 140 wide; h -20 at y 480 on 520 is 20.
    PageBox box = placeButtonBox(geometry(600, 480, -20, -20), 760, 520, 1.0, false, 0, 0);
    EXPECT_EQ(box.width, 140);
    EXPECT_EQ(box.height, 20);
    // Width 0: the label plus a margin of 10, or 4 for a link button.
    box = placeButtonBox(geometry(10, 20, 0, 0), 760, 520, 1.0, false, 50, 13);
    EXPECT_EQ(box.width, 60);
    EXPECT_EQ(box.height, 23);
    // The margin is scaled but the measured label is not: 50 + 4 * 2 = 58 and 13 + 4 * 2 = 21.
    box = placeButtonBox(geometry(10, 20, 0, 0), 760, 520, 2.0, true, 50, 13);
    EXPECT_EQ(box.width, 58);
    EXPECT_EQ(box.height, 21);
    // Right and bottom aligned: the origin is measured from those edges.
    box = placeButtonBox(geometry(100, 40, 80, 25, AlignRight, AlignBottom), 760, 520, 1.0, false, 0, 0);
    EXPECT_EQ(box.x, 660);
    EXPECT_EQ(box.y, 480);
    EXPECT_EQ(scaleUnits(FieldStartOnBuild, 1.0), 65);
    // Laid out again, the fields stay where the page was built with them.
    EXPECT_EQ(scaleUnits(FieldStartOnRelayout, 1.25), 81);
}

// Entries apply from left to right and a later one overrides: size sets both sides, so a height
// after it changes the height alone, while a height before it is lost. Keys are case-sensitive,
// empty entries are skipped and a value that is no number gives 0.
TEST(PageRules, TaskIconSizeReadsExactKeys)
{
    struct Case {
        const char* details;
        int32_t width, height;
    } cases[] = {
        {"size=24;height=16", 24, 16},
        {"Size=24", 0, 0},
        {"width=20;;height=12", 20, 12},
        {"size=abc", 0, 0},
        {nullptr, 0, 0},
        {"height=9;size=30", 30, 30},
    };
    for (const Case& c : cases) {
        // Starting at -1 shows that both outputs are written even when nothing is found or the
        // details are null.
        int32_t w = -1, h = -1;
        taskIconSize(c.details, &w, &h);
        EXPECT_EQ(w, c.width) << (c.details ? c.details : "(null)");
        EXPECT_EQ(h, c.height) << (c.details ? c.details : "(null)");
    }
}

namespace {
// Draws handed out in order by scriptedRandom. A test fills them and sets drawIndex back to 0
// before the picks that depend on them.
int scriptedDraws[8];
int drawIndex = 0;
int scriptedRandom()
{
    return scriptedDraws[drawIndex++];
}
}  // namespace

TEST(PageRules, ASlideShowNeverShowsThePicturesTwiceInARow)
{
    EXPECT_EQ(slideShowCount("1"), 1);
    EXPECT_EQ(slideShowCount("3 banners"), 3);
    EXPECT_EQ(slideShowCount("0"), 0);
    EXPECT_EQ(slideShowCount("abc"), 0);
    EXPECT_EQ(slideShowCount("-2"), 0);
    // One picture: always 0, even right after 0.
    drawIndex = 0;
    // 7 % 1 is 0, the same as the last pick. A single picture has to be exempt from drawing again,
    // as no draw could ever differ.
    scriptedDraws[0] = 7;
    EXPECT_EQ(pickSlide(1, 0, scriptedRandom), 0);
    // Three: 4 % 3 = 1 is the last pick, drawn again: 5 % 3 = 2.
    drawIndex = 0;
    scriptedDraws[0] = 4;
    scriptedDraws[1] = 5;
    EXPECT_EQ(pickSlide(3, 1, scriptedRandom), 2);
    // With no pictures the answer is -1, and the count has to be checked before any remainder,
    // since % 0 is undefined.
    EXPECT_EQ(pickSlide(0, -1, scriptedRandom), -1);
}

TEST(PageRules, NavigationFollowsTheInstallerState)
{
    EXPECT_EQ(navigationForState(StateIdle), NavigationChange::Enable);
    for (int32_t state : {StateSpecialOperation, StateBlocked, StateInvalidInput, StateBusy})
        EXPECT_EQ(navigationForState(state), NavigationChange::Disable) << state;
    EXPECT_EQ(navigationForState(2), NavigationChange::Keep);
    // The flag says whether the page is invalid. Validation moves between Idle and InvalidInput,
    // but a valid page must not turn Busy into Idle, as Idle enables the navigation again.
    EXPECT_EQ(stateAfterValidation(StateIdle, true), StateInvalidInput);
    EXPECT_EQ(stateAfterValidation(StateInvalidInput, false), StateIdle);
    EXPECT_EQ(stateAfterValidation(StateBusy, false), StateBusy);
}

// The rows build on one another: f is changed step by step and copied into each case, so moving a
// line changes the facts of the rows after it. Facts that are not set rely on the defaults of
// ButtonFacts, where a page before exists and an EnableCondition holds.
TEST(PageRules, AButtonActsOnlyWhereItCan)
{
    // Next (shift 1, Disableable), Back (shift -1), a Cancel and a link.
    const auto next = [](bool navigation) {
        ButtonFacts f;
        f.disableable = true;
        f.navigationEnabled = navigation;
        f.shift = 1;
        return f;
    };
    struct Case {
        const char* what;
        ButtonFacts facts;
        bool enabled;
    };
    std::vector<Case> cases;
    cases.push_back({"Next with the navigation enabled", next(true), true});
    cases.push_back({"Next with the navigation disabled", next(false), false});
    ButtonFacts f = next(false);
    f.hasEnableCondition = true;
    cases.push_back({"an EnableCondition that holds decides over the navigation", f, true});
    // The navigation is still disabled here, so the condition has to outweigh both facts at once.
    f.pageInvalid = true;
    cases.push_back({"and over an invalid field (an optional box left empty)", f, true});
    f.enableConditionHolds = false;
    cases.push_back({"an EnableCondition that fails on an invalid page", f, false});
    // A condition that holds can't create a page to go to, nor can it allow a page change during
    // the work in the row after.
    f = next(true);
    f.hasEnableCondition = true;
    f.pageBefore = false;
    f.shift = -1;
    cases.push_back({"an EnableCondition that holds on Back with no page before", f, false});
    // The missing page is put right first, so that the running work alone disables the button.
    f.shift = 1;
    f.pageBefore = true;
    f.workRunning = true;
    cases.push_back({"an EnableCondition that holds while the work runs", f, false});
    f = next(true);
    f.pageInvalid = true;
    cases.push_back({"Next on an invalid page", f, false});
    f = ButtonFacts();
    f.shift = -1;
    cases.push_back({"Back with a page before", f, true});
    f.pageBefore = false;
    cases.push_back({"Back on the first page", f, false});
    // Going back stays possible from an invalid page, where Next is refused.
    f.pageBefore = true;
    f.pageInvalid = true;
    cases.push_back({"Back on an invalid page", f, true});
    f = ButtonFacts();
    f.shift = -1;
    f.workRunning = true;
    cases.push_back({"Back while the work runs", f, false});
    f = ButtonFacts();
    f.leaves = true;
    cases.push_back({"Cancel", f, true});
    f.workRunning = true;
    cases.push_back({"Cancel while the work runs", f, false});
    // With no shift and no leaves the button neither changes the page nor ends the program, so the
    // running work doesn't matter to it.
    f = ButtonFacts();
    f.workRunning = true;
    cases.push_back({"a link button while the work runs", f, true});
    // The work still runs, but the row before shows that this alone leaves the button enabled, so
    // the failing condition decides.
    f.hasEnableCondition = true;
    f.enableConditionHolds = false;
    cases.push_back({"an EnableCondition that fails", f, false});
    for (const Case& c : cases) EXPECT_EQ(buttonEnabled(c.facts), c.enabled) << c.what;
}

// The list is split at semicolons, and each entry is trimmed and compared as a whole without
// regard to case, so neither Canceled nor Run:Cancel counts. The two answers are independent:
// ExitConfirmed leaves without being an escape, ReturnFromExit is the reverse.
TEST(PageRules, TheWaysOutAndEscapeAreFoundInTheActionList)
{
    struct Case {
        const char* actions;
        bool leaves, escapes;
    } cases[] = {
        {"Cancel", true, true},           {"[A]'1';confirmexit", true, true},
        {" ExitConfirmed ", true, false}, {"ReturnFromExit", false, true},
        {"Help", false, false},           {"Canceled", false, false},
        {"Run:Cancel", false, false},     {"", false, false},
        {nullptr, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(actionLeaves(c.actions), c.leaves) << (c.actions ? c.actions : "(null)");
        EXPECT_EQ(actionEscapes(c.actions), c.escapes) << (c.actions ? c.actions : "(null)");
    }
}

// ASCII letters come back in upper case, and a longer UTF-8 sequence as its code point: C3 A9
// gives 3 * 64 + 41 = 0xE9. A doubled ampersand is no escape, the second one is the key. A cut
// sequence or a stray continuation byte gives 0.
TEST(PageRules, TheMnemonicIsTheWholeCharacterAfterTheFirstAmpersand)
{
    struct Case {
        const char* label;
        uint32_t key;
    } cases[] = {
        {"&Next", 'N'},
        {"n&ext", 'E'},
        {"x&", 0},
        {"A&&B", '&'},
        {"Finish", 0},
        {"&\xC3\xA9tape", 0xE9},
        {"&\xE2\x82\xAC", 0x20AC},
        {"&\xC3", 0},
        {"&\x80x", 0},
        {nullptr, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(mnemonicKey(c.label), c.key) << (c.label ? c.label : "(null)");
}

TEST(PageRules, TextIsCutByCharactersNeverInsideOne)
{
    // Five bytes hold four of text and the terminator.
    char target[5];
    copyCutText(target, sizeof target, "ab\xC3\xA9z");  // "abéz": 5 bytes, room for 4
    EXPECT_STREQ(target, "ab\xC3\xA9");
    copyCutText(target, sizeof target, "abc\xC3\xA9");  // the é would be split
    EXPECT_STREQ(target, "abc");
    copyCutText(target, sizeof target, "a\xE2\x82\xAC!");  // "a€!" is exactly 5
    EXPECT_STREQ(target, "a\xE2\x82\xAC");
    // The target still holds the text of the copy before, so an empty result proves that null
    // input writes the terminator.
    copyCutText(target, sizeof target, nullptr);
    EXPECT_STREQ(target, "");
}
