// Colour values, the colour theme with its custom groups, the UI
// configuration and the filling of unset colours from the theme.
#include <gtest/gtest.h>

#include <string>

#include "engine/DialogModel.h"
#include "engine/Installer.h"
#include "tests/support/CapturingLog.h"
#include "tests/support/ScriptedPlatform.h"

namespace {

struct ThemeScript {
    ScriptedPlatform installer;
    CapturingLog log;

    explicit ThemeScript(const std::string& body)
    {
        installer.setLog(&log, 4);
        std::string xml = "<QuerlGroupInstallation>" + body + "</QuerlGroupInstallation>";
        ErrorChain error;
        installer.getScript().ParseText(&error, xml.c_str(), -1, PXML::StrictAll);
        EXPECT_TRUE(error.isEmpty()) << ErrorChain::toString(&error).textOrEmpty();
    }
};

// ---------------------------------------------------------------------------
// Colour values

TEST(ColourValues, ColourSpecificationWithOpacity)
{
    struct Case {
        const char* colour;
        const char* opacity;
        uint32_t expected;
    } cases[] = {
        {"FF0000", nullptr, 0xFF0000FFu},     {"FF0000", "", 0xFF0000FFu},
        {"FF0000", "50%", 0x7F0000FFu},       {"FF0000", "80", 0x800000FFu},
        {"FF0000", "1FF", 0xFF0000FFu},       {"FF0000", "150%", 0xFF0000FFu},
        {"FF0000", "abc%", 0xFF0000FFu},      {"FF0000", "010%", 0x140000FFu},  // octal 8: 8 x 255 / 100
        {"FF0000", "0x0A%", 0x190000FFu},     {"FF0000", "0%", 0x000000FFu},
        {"FFFFFF", "0%", UnsetColour},        {"123456", nullptr, 0xFF563412u},
        {" 0x00ff00", nullptr, 0xFF00FF00u},  {"0x", nullptr, 0xFF000000u},
        {"ABCDEFzz", nullptr, 0xFFEFCDABu},   {"red", nullptr, 0xFF000000u},
        {"1234567890", nullptr, 0xFFFFFFFFu},  // saturates like a 32-bit strtoul
        {nullptr, nullptr, 0xFF000000u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseColourSpec(c.colour, c.opacity), c.expected)
            << (c.colour ? c.colour : "null") << " / " << (c.opacity ? c.opacity : "null");
}

TEST(ColourValues, ColourAttributesAndGroups)
{
    StringHashMap<uint32_t> groups;
    groups["Brand"] = 0x11223344u;
    EXPECT_EQ(parseColourValue(nullptr, groups), UnsetColour);
    EXPECT_EQ(parseColourValue("GROUP:Brand", groups), 0x11223344u);
    EXPECT_EQ(parseColourValue("Group:brand", groups), UnsetColour);  // group names are exact
    EXPECT_EQ(parseColourValue("Group:", groups), UnsetColour);
    EXPECT_EQ(parseColourValue("0000FF", groups), 0xFFFF0000u);
}

TEST(ColourValues, FontWeightsAreExact)
{
    EXPECT_EQ(parseFontWeight("Normal"), FontWeightNormal);
    EXPECT_EQ(parseFontWeight("Light"), FontWeightLight);
    EXPECT_EQ(parseFontWeight("Bold"), FontWeightBold);
    EXPECT_EQ(parseFontWeight("bold"), FontWeightDefault);
    EXPECT_EQ(parseFontWeight(nullptr), FontWeightDefault);
}

// ---------------------------------------------------------------------------
// The theme

TEST(ColourThemeReader, GroupsAreReadFirstAndLaterValuesWin)
{
    ThemeScript s("<ColourTheme><DialogBackground>Group:Brand</DialogBackground>"
                  "<CustomGroup Name='Brand' Opacity='50%'>00FF00</CustomGroup>"
                  "<dialogforeground Opacity='80'>0000FF</dialogforeground>"
                  "<ListBackground Condition='0'>111111</ListBackground>"
                  "<InputBoxText></InputBoxText>"
                  "<Sparkle>FFFFFF</Sparkle><CustomGroup>000000</CustomGroup></ColourTheme>"
                  "<Dialogs/>"
                  "<ColourTheme><ActiveText>222222</ActiveText><DialogForeground>333333</DialogForeground>"
                  "</ColourTheme>"
                  "<ColourTheme Condition='1 = 1'><StaticElements>444444</StaticElements></ColourTheme>"
                  "<ColourTheme Condition='0'><InactiveText>555555</InactiveText></ColourTheme>");
    s.installer.parseColourTheme();
    EXPECT_TRUE(s.installer.hasCustomColours());
    EXPECT_EQ(s.installer.getThemeColour(ThemeDialogBackground), 0x7F00FF00u);
    EXPECT_EQ(s.installer.getThemeColour(ThemeDialogForeground), 0xFF333333u);
    EXPECT_EQ(s.installer.getThemeColour(ThemeActiveText), 0xFF222222u);
    EXPECT_EQ(s.installer.getThemeColour(ThemeListBackground), UnsetColour);
    EXPECT_EQ(s.installer.getThemeColour(ThemeInputBoxText), UnsetColour);
    EXPECT_EQ(s.installer.getThemeColour(ThemeStaticElements), UnsetColour);  // syntax error: not applied
    EXPECT_EQ(s.installer.getThemeColour(ThemeInactiveText), UnsetColour);
    EXPECT_TRUE(s.log.has("WARNING: Colour theme tag is not supported by installer: \"Sparkle\""));
    EXPECT_TRUE(s.log.has("WARNING: Theme custom group tag is missing 'Name' attribute!"));
    for (int32_t index : {-1, ThemeColourCount, 1000}) EXPECT_EQ(s.installer.getThemeColour(index), UnsetColour);
}

TEST(ColourThemeReader, DialogColoursFindGroupsOfTheTheme)
{
    ThemeScript s("<ColourTheme><CustomGroup Name='Back'>102030</CustomGroup></ColourTheme>"
                  "<Dialogs><Main BkgColour='Group:Back' FgColour='Group:Nope'/></Dialogs>");
    s.installer.parseColourTheme();
    ErrorChain error;
    ASSERT_TRUE(s.installer.parseDialogs(&error)->isEmpty());
    DialogColours colours = s.installer.getDialogColours(0, -1);
    EXPECT_EQ(colours.background, 0xFF302010u);
    EXPECT_EQ(colours.foreground, UnsetColour);
}

TEST(ColourThemeReader, NoThemeLeavesEverythingUnset)
{
    ThemeScript s("<Dialogs/>");
    s.installer.parseColourTheme();
    EXPECT_FALSE(s.installer.hasCustomColours());
}

// ---------------------------------------------------------------------------
// UI configuration

TEST(UiConfiguration, FramelessAndVersions)
{
    ThemeScript s("<UIConfiguration><DialogsStyle>Frameless</DialogsStyle>"
                  "<DialogButtonsVersion>1</DialogButtonsVersion><CheckBoxVersion>two</CheckBoxVersion>"
                  "<DirectoryFieldVersion>-3</DirectoryFieldVersion></UIConfiguration>"
                  "<UIConfiguration><LinkButtonsVersion>5</LinkButtonsVersion></UIConfiguration>");
    ErrorChain error;
    EXPECT_TRUE(s.installer.parseUiConfiguration(&error)->isEmpty());
    const UiConfigurationRecord* ui = s.installer.getUiConfiguration();
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(ui->frameless, 1);
    EXPECT_EQ(ui->dialogButtonsVersion, 1);
    EXPECT_EQ(ui->checkBoxVersion, 0);
    EXPECT_TRUE(s.log.has("WARNING: Failed parsing value of CheckBoxVersion (integer expected, got: two)"));
    EXPECT_EQ(ui->directoryFieldVersion, -3);
    EXPECT_EQ(ui->linkButtonsVersion, 0);  // only the first element counts

    ThemeScript lower("<UIConfiguration><DialogsStyle>frameless</DialogsStyle></UIConfiguration>");
    EXPECT_TRUE(lower.installer.parseUiConfiguration(&error)->isEmpty());
    EXPECT_EQ(lower.installer.getUiConfiguration()->frameless, 0);
}

// ---------------------------------------------------------------------------
// Filling unset colours

// A theme whose colour i is 0xFF000000 + i, so that a filled colour names
// its theme entry.
struct NumberedTheme {
    uint32_t colours[ThemeColourCount];
    NumberedTheme()
    {
        for (int32_t i = 0; i < ThemeColourCount; ++i) colours[i] = 0xFF000000u + uint32_t(i);
    }
    static uint32_t of(int32_t index) { return 0xFF000000u + uint32_t(index); }
};

ControlRecord control(ControlType type)
{
    ControlRecord c;
    c.init(type, nullptr, nullptr, nullptr, nullptr);
    return c;
}

TEST(ThemeFilling, DialogAndControlsByType)
{
    NumberedTheme theme;
    UiConfigurationRecord ui{};
    DialogRecord dialog;
    dialog.foregroundColour = 0xFFABCDEFu;  // set colours are kept
    const ControlType types[] = {ControlText,   ControlImage,        ControlSlideShow,    ControlHLine,
                                 ControlBorder, ControlProgress,     ControlList,         ControlRichEditText,
                                 ControlTaskLB, ControlHtmlEditText, ControlPlainEditText};
    for (ControlType type : types) {
        ControlRecord c = control(type);
        ASSERT_TRUE(appendMoved(dialog.controls, c));
    }
    dialog.controls[0].style.colours[ColourForeground] = 0x01020304u;
    fillThemeColours(dialog, theme.colours, ui);
    EXPECT_EQ(dialog.backgroundColour, NumberedTheme::of(ThemeDialogBackground));
    EXPECT_EQ(dialog.foregroundColour, 0xFFABCDEFu);

    const uint32_t dialogBackground = dialog.backgroundColour;
    const uint32_t expected[][2] = {
        {dialogBackground, 0x01020304u},
        {dialogBackground, UnsetColour},
        {dialogBackground, UnsetColour},
        {UnsetColour, NumberedTheme::of(ThemeStaticElements)},
        {UnsetColour, NumberedTheme::of(ThemeStaticElements)},
        {NumberedTheme::of(ThemeProgressBarBackground), NumberedTheme::of(ThemeProgressBarForeground)},
        {NumberedTheme::of(ThemeListBackground), NumberedTheme::of(ThemeActiveText)},
        {NumberedTheme::of(ThemeListBackground), UnsetColour},
        {NumberedTheme::of(ThemeListBackground), UnsetColour},
        {NumberedTheme::of(ThemeListBackground), UnsetColour},
        {NumberedTheme::of(ThemeListBackground), UnsetColour},
    };
    for (int32_t i = 0; i < dialog.controls.count; ++i) {
        EXPECT_EQ(dialog.controls[i].style.colours[ColourBackground], expected[i][0]) << types[i];
        EXPECT_EQ(dialog.controls[i].style.colours[ColourForeground], expected[i][1]) << types[i];
        EXPECT_EQ(dialog.controls[i].style.colours[ColourActiveBackground], UnsetColour) << types[i];
    }
}

TEST(ThemeFilling, FieldsAndCheckBoxVersions)
{
    NumberedTheme theme;
    UiConfigurationRecord ui{};
    ui.checkBoxVersion = 1;
    DialogRecord dialog;
    for (FieldType type : {FieldEditBox, FieldCheckBox, FieldRadioButtons}) {
        FieldRecord field;
        field.init(nullptr, nullptr, type, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(dialog.fields.append(field));
    }
    fillThemeColours(dialog, theme.colours, ui);
    const uint32_t* edit = dialog.fields[0].style.colours;
    EXPECT_EQ(edit[ColourLabel], dialog.foregroundColour);  // FieldForeground is set
    EXPECT_EQ(edit[ColourBackground], NumberedTheme::of(ThemeFieldBackground));
    EXPECT_EQ(edit[ColourInputBackground], NumberedTheme::of(ThemeInputBoxBackground));
    EXPECT_EQ(edit[ColourInputForeground], NumberedTheme::of(ThemeInputBoxText));
    EXPECT_EQ(edit[ColourButtonBackground], NumberedTheme::of(ThemeButtonsBackground));
    EXPECT_EQ(edit[ColourButtonForeground], NumberedTheme::of(ThemeButtonsText));
    EXPECT_EQ(edit[ColourInvalidBackground], NumberedTheme::of(ThemeInvalidFieldBackground));
    EXPECT_EQ(edit[ColourInvalidForeground], NumberedTheme::of(ThemeInvalidFieldForeground));
    const uint32_t* check = dialog.fields[1].style.colours;
    EXPECT_EQ(check[ColourLabel], NumberedTheme::of(ThemeCheckBoxTextOff));
    EXPECT_EQ(check[ColourBackground], NumberedTheme::of(ThemeCheckBoxPadOff));
    EXPECT_EQ(check[ColourInputForeground], NumberedTheme::of(ThemeCheckBoxTextOn));
    EXPECT_EQ(check[ColourInputBackground], NumberedTheme::of(ThemeCheckBoxPadOn));
    EXPECT_EQ(check[ColourButtonForeground], NumberedTheme::of(ThemeCheckBoxPadHovered));
    EXPECT_EQ(check[ColourButtonBackground], NumberedTheme::of(ThemeCheckBoxCheckMark));
    EXPECT_EQ(check[ColourInvalidBackground], UnsetColour);
    // RadioButtonVersion is 0: the ordinary field rules.
    EXPECT_EQ(dialog.fields[2].style.colours[ColourInputBackground], NumberedTheme::of(ThemeInputBoxBackground));

    theme.colours[ThemeFieldForeground] = UnsetColour;
    theme.colours[ThemeFieldBackground] = UnsetColour;
    DialogRecord plain;
    FieldRecord field;
    ASSERT_TRUE(plain.fields.append(field));
    fillThemeColours(plain, theme.colours, ui);
    EXPECT_EQ(plain.fields[0].style.colours[ColourLabel], NumberedTheme::of(ThemeActiveText));
    EXPECT_EQ(plain.fields[0].style.colours[ColourBackground], plain.backgroundColour);
}

ButtonRecord button(int32_t flags, int32_t styleBits)
{
    ButtonRecord b;
    b.init("b", nullptr, nullptr, nullptr, 0, flags);
    b.style.styleBits = styleBits;
    return b;
}

TEST(ThemeFilling, ButtonsByVersion)
{
    NumberedTheme theme;
    theme.colours[ThemeActiveButtonsText] = UnsetColour;
    UiConfigurationRecord ui{};
    DialogRecord dialog;
    ASSERT_TRUE(dialog.buttons.append(button(0, 0)));
    ASSERT_TRUE(dialog.buttons.append(button(ButtonLinkStyle, 0)));
    fillThemeColours(dialog, theme.colours, ui);
    const uint32_t* normal = dialog.buttons[0].style.colours;
    EXPECT_EQ(normal[ColourForeground], NumberedTheme::of(ThemeButtonsText));
    EXPECT_EQ(normal[ColourBackground], NumberedTheme::of(ThemeButtonsBackground));
    EXPECT_EQ(normal[ColourActiveForeground], NumberedTheme::of(ThemeButtonsText));  // falls back
    EXPECT_EQ(normal[ColourActiveBackground], NumberedTheme::of(ThemeActiveButtonsBackground));
    EXPECT_EQ(dialog.buttons[1].style.colours[ColourForeground], NumberedTheme::of(ThemeLinkButtons));
    EXPECT_EQ(dialog.buttons[1].style.colours[ColourActiveForeground], NumberedTheme::of(ThemeLinkButtons));

    NumberedTheme full;
    ui.dialogButtonsVersion = 1;
    DialogRecord versioned;
    ASSERT_TRUE(versioned.buttons.append(button(ButtonDefault, 0)));
    ASSERT_TRUE(versioned.buttons.append(button(0, ButtonStyleIconize)));
    ButtonRecord exitWithColour = button(0, ButtonStyleExit);
    exitWithColour.style.colours[ColourBackground] = 0x12345678u;
    ASSERT_TRUE(versioned.buttons.append(exitWithColour));
    fillThemeColours(versioned, full.colours, ui);
    const uint32_t* byDefault = versioned.buttons[0].style.colours;
    EXPECT_EQ(byDefault[ColourForeground], NumberedTheme::of(ThemeDefaultButtonText));
    EXPECT_EQ(byDefault[ColourBackground], NumberedTheme::of(ThemeDefaultButtonBackground));
    EXPECT_EQ(byDefault[ColourActiveForeground], NumberedTheme::of(ThemeDefaultActiveButtonText));
    EXPECT_EQ(byDefault[ColourActiveBackground], NumberedTheme::of(ThemeDefaultActiveButtonBackground));
    const uint32_t* iconize = versioned.buttons[1].style.colours;
    EXPECT_EQ(iconize[ColourBackground], NumberedTheme::of(ThemeInactiveText));
    EXPECT_EQ(iconize[ColourForeground], NumberedTheme::of(ThemeButtonsText));
    EXPECT_EQ(iconize[ColourActiveBackground], NumberedTheme::of(ThemeActiveButtonsBackground));
    EXPECT_EQ(versioned.buttons[2].style.colours[ColourBackground], 0x12345678u);
}

TEST(ThemeFilling, SubDialogsAndTheExitConfirmationAreFilled)
{
    ThemeScript s("<ColourTheme><DialogBackground>010203</DialogBackground><ActiveText>0A0B0C</ActiveText>"
                  "</ColourTheme><Dialogs><Setup Special='HasSubDialogs'><SubDialogs><A><Text>t</Text></A>"
                  "</SubDialogs></Setup></Dialogs><ExitConfirmation><Text>x</Text></ExitConfirmation>");
    s.installer.setUiKind(UiKindGraphical);
    s.installer.parseColourTheme();
    ErrorChain error;
    ASSERT_TRUE(s.installer.parseDialogs(&error)->isEmpty());
    s.installer.applyThemeColours();
    EXPECT_EQ(s.installer.getDialogColours(0, 0).background, 0xFF030201u);
    EXPECT_EQ(s.installer.getDialogColours(0, 0).foreground, UnsetColour);
    EXPECT_EQ(s.installer.getControl(0, 0, 0)->style.colours[ColourForeground], 0xFF0C0B0Au);
    EXPECT_EQ(s.installer.getExitConfirmationDialog()->controls[0].style.colours[ColourBackground], 0xFF030201u);
}

}  // namespace
