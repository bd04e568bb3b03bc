// The install-parameter field's presentation of a value by sub-kind, its
// tooltips and its validity.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/DialogModel.h"
#include "gui/layout/ParameterRules.h"

// A check box and radio buttons read the leading number of the value, and text without one counts
// as 0: No for the box, the first option for the buttons. An option index outside the list shows
// the number itself. A directory is trimmed, its slashes turned into backslashes and doubled ones
// joined, except the leading pair of a network path. Sub-kinds that are not presented give the
// error text, so a password's value never appears.
TEST(ParameterRules, ValuesShownBySubKind)
{
    struct Case {
        int32_t subKind;
        const char* value;
        const char* description;
        const char* expected;
    } cases[] = {
        {FieldCheckBox, " 1", "", "Yes"},
        {FieldCheckBox, "2", "", "Yes"},
        {FieldCheckBox, "7 apples", "", "Yes"},
        {FieldCheckBox, "-3", "", "Yes"},
        {FieldCheckBox, "0", "", "No"},
        {FieldCheckBox, "", "", "No"},
        {FieldCheckBox, "abc", "", "No"},
        {FieldRadioButtons, "1", "Typical;Full;Custom", "Full"},
        {FieldRadioButtons, "5", "Typical;Full;Custom", "5"},
        {FieldRadioButtons, "x", "Typical;Full;Custom", "Typical"},
        {FieldRadioButtons, "-1", "Typical;Full;Custom", "-1"},
        {FieldRadioButtons, "", "Typical;Full;Custom", "Typical"},
        // Empty entries are left out of the option list.
        {FieldRadioButtons, "1", "Typical;;Full;", "Full"},
        {FieldInfo, "ignored", "Read before you install", "Read before you install"},
        {FieldEditBox, "Ada Lovelace", "", "Ada Lovelace"},
        {FieldDirectory, " C:/Program Files//Tools ", "", "C:\\Program Files\\Tools"},
        {FieldDirectory, "\\\\server/share", "", "\\\\server\\share"},
        {FieldDirectory, "", "", ""},
        {FieldNone, "1", "Typical", "Error reading parameter!"},
        {FieldPassword, "secret", "", "Error reading parameter!"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatParameter(c.subKind, c.value, c.description, "").value, c.expected)
            << c.subKind << " '" << c.value << "'";
    // A long value is presented whole: only the display shortens it.
    const std::string longValue(3000, 'x');
    // The length has to survive here because shortening is chosen separately, by
    // parameterShortening.
    EXPECT_EQ(formatParameter(FieldEditBox, longValue.c_str(), "", "").value, longValue);
}

// A check box without a tooltip falls back to its description. An info field doesn't, since its
// description is already shown as the value. FieldNone gets no tip even when one is given.
TEST(ParameterRules, CaptionTooltipBySubKind)
{
    struct Case {
        int32_t subKind;
        const char* description;
        const char* tooltip;
        bool captionTip;
        const char* expression;
    } cases[] = {
        {FieldDirectory, "Where it goes", "In [PRODUCTDIR]", true, "In [PRODUCTDIR]"},
        {FieldCheckBox, "Whether docs come", "", true, "Whether docs come"},
        {FieldEditBox, "", "", false, ""},
        {FieldInfo, "The info text", "", false, ""},
        {FieldInfo, "The info text", "About it", true, "About it"},
        {FieldNone, "Text", "Tip", false, ""},
    };
    for (const Case& c : cases) {
        const ParameterText shown = formatParameter(c.subKind, "1", c.description, c.tooltip);
        EXPECT_EQ(shown.captionTip, c.captionTip) << c.subKind << " " << c.tooltip;
        EXPECT_EQ(shown.captionExpression, c.expression) << c.subKind << " " << c.tooltip;
        // None of these sub-kinds puts a tip on the value; the radio buttons do, as the tests
        // below show.
        EXPECT_EQ(shown.valueExpression, "") << c.subKind;
    }
}

// The number of entries decides their meaning, so it is compared with the number of options before
// the index is used. With three options, four entries shift the index by one: index 2 reads entry
// 3, "t2". The index has to be checked before the shift, or -1 would become 0 and show the
// caption's entry on the value.
TEST(ParameterRules, RadioTooltipsShiftPastTheCaptionsEntry)
{
    using V = std::vector<std::string>;
    struct Case {
        V tips;
        int64_t index;
        bool captionTip;
        const char* caption;
        const char* value;
    } cases[] = {
        // One more entry than options: the first is the caption's.
        {{"cap", "t0", "t1", "t2"}, 2, true, "cap", "t2"},
        {{"cap", "t0", "t1", "t2"}, 0, true, "cap", "t0"},
        // As many as options: no caption entry, no shift.
        {{"t0", "t1", "t2"}, 2, false, "", "t2"},
        // An index beyond the entries, or negative, names none (never the
        // caption's entry).
        {{"cap", "t0", "t1", "t2"}, 3, true, "cap", ""},
        {{"cap", "t0", "t1", "t2"}, -1, true, "cap", ""},
        {{"t0", "t1", "t2"}, -1, false, "", ""},
        // A single entry is the caption's; fewer than options give no value tip.
        {{"cap"}, 0, true, "cap", ""},
        {{"t0", "t1"}, 1, false, "", ""},
        {{}, 0, false, "", ""},
    };
    for (const Case& c : cases) {
        // The 3 is the number of options and stays the same for all rows; only the entries and the
        // index vary.
        const RadioParameterTips tips = radioParameterTips(c.tips, 3, c.index);
        EXPECT_EQ(tips.captionTip, c.captionTip) << c.tips.size() << " tips, index " << c.index;
        EXPECT_EQ(tips.captionExpression, c.caption) << c.tips.size() << " tips, index " << c.index;
        EXPECT_EQ(tips.valueExpression, c.value) << c.tips.size() << " tips, index " << c.index;
    }
    // Through formatParameter: the Tooltip list split with empty entries left out.
    const ParameterText shown = formatParameter(FieldRadioButtons, "2", "Typical;Full;Custom", "All [A];;x;y;z/w");
    // Without its empty entry the list has four tips for three options, so the first is the
    // caption's and value 2 reads entry 2 + 1 = 3. Had the empty one been kept, there would be
    // five and the match of one more than the options would be lost.
    EXPECT_TRUE(shown.captionTip);
    EXPECT_EQ(shown.captionExpression, "All [A]");
    EXPECT_EQ(shown.valueExpression, "z/w");
}

// The sub-kind alone picks the way to shorten. Validity also depends on the value and on two
// flags, and either flag being false is enough to accept an empty directory.
TEST(ParameterRules, ShorteningAndValidity)
{
    // A directory has a way of its own, while option labels and free text share the one for words.
    EXPECT_EQ(parameterShortening(FieldDirectory), ParameterShortening::Path);
    EXPECT_EQ(parameterShortening(FieldRadioButtons), ParameterShortening::Words);
    EXPECT_EQ(parameterShortening(FieldEditBox), ParameterShortening::Words);
    for (int32_t kind : {int32_t(FieldCheckBox), int32_t(FieldInfo), int32_t(FieldNone)})
        EXPECT_EQ(parameterShortening(kind), ParameterShortening::None) << kind;
    // Only a shown, enabled, empty Directory is invalid.
    EXPECT_FALSE(parameterValid(FieldDirectory, "", true, true));
    EXPECT_TRUE(parameterValid(FieldDirectory, "", false, true));
    EXPECT_TRUE(parameterValid(FieldDirectory, "", true, false));
    EXPECT_TRUE(parameterValid(FieldDirectory, "C:\\x", true, true));
    // An empty edit box is accepted even with both flags set, so emptiness alone doesn't make a
    // parameter invalid.
    EXPECT_TRUE(parameterValid(FieldEditBox, "", true, true));
}
