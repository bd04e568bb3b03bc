// The colour theme and the UI configuration: colour values, the theme and
// its custom groups, the filling of unset colours and the UIConfiguration
// settings.
#include <cstring>
#include <iterator>

#include "engine/DialogModel.h"
#include "engine/Installer.h"
#include "engine/ScriptKeywords.h"
#include "foundation/PConsole.h"
#include "foundation/PXML.h"
#include "foundation/StringUtils.h"

namespace {

// Alpha byte used when a colour carries no usable opacity; it is also the ceiling for an opacity
// given as a hexadecimal number.
constexpr uint32_t OpaqueAlpha = 0xFF;
constexpr uint32_t FullOpacityPercent = 100;
const char* const GroupPrefix = "Group:";
// Must equal the length of GroupPrefix: callers step over this many characters to reach the group
// name, so "Group:Main" yields "Main".
const size_t GroupPrefixLength = 6;

bool isBlank(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// strtoul(text, 0, 16) with the 32-bit unsigned long of the target: blanks,
// a sign, "0x" when a hex digit follows, digits; overflow gives 0xFFFFFFFF
// and a minus sign negates modulo 2^32.
uint32_t readHex32(const char* text) noexcept
{
    // A missing text reads as 0, which parseColourSpec then turns into black rather than into an
    // unset colour.
    if (!text) return 0;
    const char* p = text;
    while (isBlank(*p)) ++p;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    // The prefix is skipped only when a hex digit follows it. For "0xZ" the leading "0" is read as
    // the whole number and reading stops at the "x".
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && hexDigitValue(p[2]) >= 0) p += 2;
    uint64_t value = 0;
    // The accumulator has 64 bits and the limit is tested after each digit, so the value cannot
    // wrap before the overflow is noticed. An overflow returns at once, so the sign no longer
    // matters.
    for (; hexDigitValue(*p) >= 0; ++p) {
        value = value * 16 + uint64_t(hexDigitValue(*p));
        if (value > 0xFFFFFFFFu) return 0xFFFFFFFFu;
    }
    uint32_t result = uint32_t(value);
    return negative ? uint32_t(0u - result) : result;
}

// The alpha of an opacity text (see parseColourSpec).
uint32_t opacityAlpha(const char* opacity) noexcept
{
    if (!opacity || !opacity[0]) return OpaqueAlpha;
    const char* percent = strchr(opacity, '%');
    if (!percent) {
        uint32_t value = readHex32(opacity);
        // Without a percent sign the text is a hexadecimal alpha: "80" gives 0x80 (128 of 255),
        // and "1FF" is cut to 0xFF.
        return value > OpaqueAlpha ? OpaqueAlpha : value;
    }
    RefString number;
    // Only the characters before the percent sign are converted, and whatever follows it is
    // ignored. A number that fails the strict conversion leaves the colour opaque.
    number.assignN(opacity, size_t(percent - opacity));
    uint32_t value = 0;
    if (!parseUIntStrict(number.c_str(), 0, &value)) return OpaqueAlpha;
    if (value > FullOpacityPercent) value = FullOpacityPercent;
    // The division truncates: "50%" gives 50 * 255 / 100 = 127. Since value was capped at 100
    // first, the result stays within one byte.
    return value * OpaqueAlpha / FullOpacityPercent;
}

// The colour of a custom group, UnsetColour when there is none.
uint32_t groupColour(const StringHashMap<uint32_t>& groups, const char* name) noexcept
{
    // A bucket index outside the table's capacity is how a failed search shows itself, so it has
    // to be tested before valueAt is used.
    uint32_t bucket = groups.find(name);
    return bucket < groups.capacity() ? groups.valueAt(bucket) : UnsetColour;
}

// Sets the colour when it is still unset.
inline void fill(uint32_t& colour, uint32_t value) noexcept
{
    // A colour that is already set wins over the theme. Filling with UnsetColour changes nothing,
    // so a later fill of the same slot can still take effect.
    if (colour == UnsetColour) colour = value;
}

// What the fill functions need for one dialog. It owns nothing and points into the caller's theme
// and configuration, so it must not outlive the fillThemeColours call that builds it. The two
// dialog colours are the dialog's own after filling, not the raw theme entries.
struct ThemeView {
    const uint32_t* theme;
    const UiConfigurationRecord& ui;
    uint32_t dialogBackground;
    uint32_t dialogForeground;

    // The index is not checked here; callers pass the Theme constants.
    uint32_t operator[](int32_t index) const noexcept { return theme[index]; }
};

// Gives a control the theme colours that suit its type, touching only the slots named in its case.
// Types that reach the default case keep their colours as they are, including unset ones.
void fillControl(ControlRecord& control, const ThemeView& t) noexcept
{
    uint32_t* c = control.style.colours;
    switch (control.type) {
    case ControlText:
        fill(c[ColourBackground], t.dialogBackground);
        fill(c[ColourForeground], t[ThemeActiveText]);
        break;
    case ControlImage:
    case ControlSlideShow:
        fill(c[ColourBackground], t.dialogBackground);
        break;
    case ControlHLine:
    case ControlBorder:
        fill(c[ColourForeground], t[ThemeStaticElements]);
        break;
    case ControlProgress:
        fill(c[ColourBackground], t[ThemeProgressBarBackground]);
        fill(c[ColourForeground], t[ThemeProgressBarForeground]);
        break;
    case ControlList:
        fill(c[ColourBackground], t[ThemeListBackground]);
        fill(c[ColourForeground], t[ThemeActiveText]);
        break;
    case ControlRichEditText:
    case ControlTaskLB:
    case ControlHtmlEditText:
    case ControlPlainEditText:
        fill(c[ColourBackground], t[ThemeListBackground]);
        break;
    default:
        break;
    }
}

// Each of the two field types has its own version switch, so themed check boxes do not make radio
// buttons themed as well.
bool usesCheckBoxColours(const FieldRecord& field, const UiConfigurationRecord& ui) noexcept
{
    return (field.type == FieldCheckBox && ui.checkBoxVersion == ThemedControlVersion) ||
        (field.type == FieldRadioButtons && ui.radioButtonVersion == ThemedControlVersion);
}

void fillField(FieldRecord& field, const ThemeView& t) noexcept
{
    uint32_t* c = field.style.colours;
    if (usesCheckBoxColours(field, t.ui)) {
        // The themed kind reuses the general slots with other meanings: label and background hold
        // the "off" state, the input pair the "on" state, and the button pair the hovered pad and
        // the check mark. Code that draws these fields has to read the slots the same way.
        fill(c[ColourLabel], t[ThemeCheckBoxTextOff]);
        fill(c[ColourBackground], t[ThemeCheckBoxPadOff]);
        fill(c[ColourInputForeground], t[ThemeCheckBoxTextOn]);
        fill(c[ColourInputBackground], t[ThemeCheckBoxPadOn]);
        fill(c[ColourButtonForeground], t[ThemeCheckBoxPadHovered]);
        fill(c[ColourButtonBackground], t[ThemeCheckBoxCheckMark]);
        // The ordinary rules below must not run for these fields, as they would put input box and
        // button colours into any slot the check box theme left unset.
        return;
    }
    // The label takes the dialog's foreground while FieldForeground is set.
    fill(c[ColourLabel], t[ThemeFieldForeground] != UnsetColour ? t.dialogForeground : t[ThemeActiveText]);
    // Without a field background in the theme, the field blends into its dialog by taking the
    // dialog's background.
    fill(c[ColourBackground], t[ThemeFieldBackground] != UnsetColour ? t[ThemeFieldBackground] : t.dialogBackground);
    fill(c[ColourInputBackground], t[ThemeInputBoxBackground]);
    fill(c[ColourInputForeground], t[ThemeInputBoxText]);
    fill(c[ColourButtonBackground], t[ThemeButtonsBackground]);
    fill(c[ColourButtonForeground], t[ThemeButtonsText]);
    fill(c[ColourInvalidBackground], t[ThemeInvalidFieldBackground]);
    fill(c[ColourInvalidForeground], t[ThemeInvalidFieldForeground]);
}

// DialogButtonsVersion 1: default buttons and the others have their own
// theme colours; Exit, Iconize and Back buttons an inactive background.
void fillVersionedButton(ButtonRecord& button, const ThemeView& t) noexcept
{
    uint32_t* c = button.style.colours;
    // Has to be recorded before the fills below, because afterwards a background from the theme
    // cannot be told from one set on the button itself.
    bool backgroundWasUnset = c[ColourBackground] == UnsetColour;
    bool isDefault = (button.flags & ButtonDefault) != 0;
    fill(c[ColourForeground], t[isDefault ? ThemeDefaultButtonText : ThemeButtonsText]);
    fill(c[ColourBackground], t[isDefault ? ThemeDefaultButtonBackground : ThemeButtonsBackground]);
    fill(c[ColourActiveForeground], t[isDefault ? ThemeDefaultActiveButtonText : ThemeActiveButtonsText]);
    fill(c[ColourActiveBackground], t[isDefault ? ThemeDefaultActiveButtonBackground : ThemeActiveButtonsBackground]);
    const int32_t windowStyles = ButtonStyleExit | ButtonStyleIconize | ButtonStyleBack;
    // This is a plain assignment, since the slot may just have been filled with the general button
    // background. A background the button brought along is left alone.
    if (backgroundWasUnset && (button.style.styleBits & windowStyles) != 0) c[ColourBackground] = t[ThemeInactiveText];
}

// Picks between two rule sets by the configured version. In the set below, the link style changes
// only the normal text colour; the background and the active colours follow the same rules for all
// buttons.
void fillButton(ButtonRecord& button, const ThemeView& t) noexcept
{
    if (t.ui.dialogButtonsVersion == ThemedControlVersion) {
        fillVersionedButton(button, t);
        return;
    }
    uint32_t* c = button.style.colours;
    bool link = (button.flags & ButtonLinkStyle) != 0;
    fill(c[ColourForeground], t[link ? ThemeLinkButtons : ThemeButtonsText]);
    fill(c[ColourBackground], t[ThemeButtonsBackground]);
    // The active colours fall back to the button's own normal colours, so these two fills must
    // come after the normal ones. A button with red text and no active text colour in the theme
    // stays red while active.
    fill(c[ColourActiveForeground],
         t[ThemeActiveButtonsText] != UnsetColour ? t[ThemeActiveButtonsText] : c[ColourForeground]);
    fill(c[ColourActiveBackground],
         t[ThemeActiveButtonsBackground] != UnsetColour ? t[ThemeActiveButtonsBackground] : c[ColourBackground]);
}

// The value of a theme child: a group reference or a colour with opacity.
uint32_t themeChildValue(const PXML& script, int32_t child, const StringHashMap<uint32_t>& groups) noexcept
{
    const char* text = scriptText(script, child);
    // A group reference takes the group's stored colour whole, alpha included, so an Opacity
    // attribute on the referring element has no effect. An unknown group gives UnsetColour.
    if (hasPrefixNoCase(text, GroupPrefix)) return groupColour(groups, text + GroupPrefixLength);
    return parseColourSpec(text, script.GetAttribute(child, "Opacity"));
}

bool isCustomGroup(const PXML& script, int32_t child) noexcept
{
    return compareNoCase(scriptTag(script, child), "CustomGroup") == 0;
}

// The order must match the slots in versionSlots, because parseUiConfiguration uses one index for
// both. A new tag needs an entry at the same place in each.
const char* const VersionTags[] = {"DialogButtonsVersion", "LinkButtonsVersion", "CheckBoxVersion",
                                   "ProgressBarVersion",   "RadioButtonVersion", "DirectoryFieldVersion"};

// Returns a pointer into ui, valid as long as ui is. The index is not checked and must be a valid
// position in VersionTags.
int32_t* versionSlots(UiConfigurationRecord& ui, int32_t index) noexcept
{
    int32_t* slots[] = {&ui.dialogButtonsVersion, &ui.linkButtonsVersion, &ui.checkBoxVersion,
                        &ui.progressBarVersion,   &ui.radioButtonVersion, &ui.directoryFieldVersion};
    return slots[index];
}

// Reads the children of one applying theme into the groups and the theme.
struct ThemeReader {
    // The reader holds references to the caller's groups and theme and writes straight into them,
    // so values from several applying themes build up in the same tables.
    const PXML& script;
    VariableManager& variables;
    StringHashMap<uint32_t>& groups;
    uint32_t* theme;
    PConsole* log;

    // One pass over the children: the CustomGroup children, or the others.
    void readChildren(int32_t element, bool customGroups)
    {
        for (int32_t child = scriptFirstChild(script, element); child >= 0; child = scriptNextSibling(script, child)) {
            // Elements without text are skipped, as they would otherwise be read as the number 0
            // and become black.
            if (isCustomGroup(script, child) != customGroups || !scriptText(script, child)[0]) continue;
            // Only a positive result lets the element through; zero and negative results both skip
            // it.
            if (variables.evalCondition(script.GetAttribute(child, "Condition")) <= 0) continue;
            // Evaluated in document order, so a custom group may refer to a group defined before
            // it, but one defined further down is not known yet in this pass.
            uint32_t value = themeChildValue(script, child, groups);
            if (customGroups)
                setGroup(script.GetAttribute(child, "Name"), value);
            else
                setColour(scriptTag(script, child), value);
        }
    }

    void setGroup(const char* name, uint32_t value)
    {
        if (!name || !name[0]) {
            logLine(log, "WARNING: Theme custom group tag is missing 'Name' attribute!");
            return;
        }
        // An existing name gives its present slot, so a later definition of the group replaces the
        // earlier one. A null slot means nothing could be stored.
        uint32_t* slot = groups.findOrInsert(name);
        if (slot)
            *slot = value;
        else
            logLine(log, "ERROR: Out of memory while storing the colour group \"%s\"", name);
    }

    void setColour(const char* tag, uint32_t value)
    {
        int32_t index = themeColourFromName(tag);
        // An unknown tag is reported and skipped, and reading goes on with the next element.
        if (index < 0) {
            logLine(log, "WARNING: Colour theme tag is not supported by installer: \"%s\"", tag);
            return;
        }
        theme[index] = value;
    }
};

}  // namespace

// ---------------------------------------------------------------------------
// Colour values

uint32_t parseColourSpec(const char* colour, const char* opacity) noexcept
{
    // The script writes colours as RRGGBB, while the result keeps red in the lowest byte and alpha
    // in the highest. "FF8000" without opacity becomes 0xFF0080FF. Digits above the lowest 24 bits
    // are dropped.
    uint32_t value = readHex32(colour);
    uint32_t red = (value >> 16) & 0xFF;
    uint32_t green = (value >> 8) & 0xFF;
    uint32_t blue = value & 0xFF;
    return opacityAlpha(opacity) << 24 | blue << 16 | green << 8 | red;
}

uint32_t parseColourValue(const char* text, const StringHashMap<uint32_t>& groups) noexcept
{
    // Only a null text means "no colour"; an empty one is read as 0 and gives opaque black.
    if (!text) return UnsetColour;
    if (hasPrefixNoCase(text, GroupPrefix)) return groupColour(groups, text + GroupPrefixLength);
    return parseColourSpec(text, nullptr);
}

// ---------------------------------------------------------------------------
// Filling unset colours

void fillThemeColours(DialogRecord& dialog, const uint32_t* theme, const UiConfigurationRecord& ui) noexcept
{
    // The dialog's own colours come first because its controls and fields fall back to them
    // through the view built below.
    fill(dialog.backgroundColour, theme[ThemeDialogBackground]);
    fill(dialog.foregroundColour, theme[ThemeDialogForeground]);
    // Subdialogs are filled from the theme by the same rules and do not inherit the parent's
    // colours. They are visited only when the flag is set.
    if (dialog.hasFlag(DialogHasSubDialogs))
        for (int32_t i = 0; i < dialog.subDialogs.size(); ++i) fillThemeColours(dialog.subDialogs[i], theme, ui);
    ThemeView view{theme, ui, dialog.backgroundColour, dialog.foregroundColour};
    for (ControlRecord& control : dialog.controls) fillControl(control, view);
    for (FieldRecord& field : dialog.fields) fillField(field, view);
    for (ButtonRecord& button : dialog.buttons) fillButton(button, view);
}

// ---------------------------------------------------------------------------
// The installer's theme

void Installer::parseColourTheme()
{
    ThemeReader reader{script, variables, dialogModel.colourGroups, dialogModel.themeColours, log};
    // Every theme whose condition holds is applied in document order, so where two set the same
    // colour, the later one wins.
    for (int32_t theme = script.FindNext("ColourTheme", -1); theme >= 0;
         theme = script.FindNext("ColourTheme", theme)) {
        if (variables.evalCondition(script.GetAttribute(theme, "Condition")) <= 0) continue;
        // Set even if the theme turns out to hold no usable colour. initColourThemeOfDialogs
        // relies on this flag to decide whether the dialogs are filled.
        dialogModel.customColours = true;
        // The groups are read in a pass of their own, so a colour may refer to a group that stands
        // below it in the same theme.
        reader.readChildren(theme, true);
        reader.readChildren(theme, false);
    }
}

ErrorChain* Installer::parseUiConfiguration(ErrorChain* error)
{
    // The chain is cleared first and handed back on both exits; a script without the element is no
    // error and leaves the configuration unchanged.
    ErrorChain::reset(error);
    int32_t element = script.FindNext("UIConfiguration", -1);
    if (element < 0) return error;
    int32_t style = script.FindChild(element, "DialogsStyle", -1);
    // The comparison is case-sensitive, and any text other than "Frameless" gives 0. Without the
    // tag the present value stays.
    if (style >= 0) dialogModel.uiConfiguration.frameless = strcmp(scriptText(script, style), "Frameless") == 0 ? 1 : 0;
    const int32_t versionCount = int32_t(sizeof(VersionTags) / sizeof(VersionTags[0]));
    for (int32_t i = 0; i < versionCount; ++i) {
        int32_t child = script.FindChild(element, VersionTags[i], -1);
        if (child >= 0)
            *versionSlots(dialogModel.uiConfiguration, i) =
                scriptStrictInt(log, VersionTags[i], scriptText(script, child), 0);
    }
    return error;
}

void Installer::applyThemeColours(DialogRecord& dialog)
{
    fillThemeColours(dialog, dialogModel.themeColours, dialogModel.uiConfiguration);
}

// Needs the parsed theme and the loaded dialogs. When no theme applied, nothing is filled; the
// dialogs are only searched for a colour of their own, and the first one found turns the custom
// colour flag on.
void Installer::initColourThemeOfDialogs()
{
    if (dialogModel.customColours) {
        applyThemeColours();
        return;
    }
    for (int32_t i = 0; i < dialogModel.dialogs.count; ++i) {
        if (dialogModel.dialogs[i].backgroundColour != UnsetColour ||
            dialogModel.dialogs[i].foregroundColour != UnsetColour) {
            dialogModel.customColours = true;
            return;
        }
    }
}

void Installer::applyThemeColours()
{
    for (DialogRecord& dialog : dialogModel.dialogs) applyThemeColours(dialog);
    // The exit confirmation dialog is kept outside the dialog list, so the loop above does not
    // reach it.
    if (dialogModel.hasExitConfirmationDialog) applyThemeColours(dialogModel.exitConfirmationDialog);
}

// An index outside the theme gives UnsetColour, so callers need no range check of their own.
uint32_t Installer::getThemeColour(int32_t index)
{
    return index >= 0 && index < ThemeColourCount ? dialogModel.themeColours[index] : UnsetColour;
}

bool Installer::hasCustomColours()
{
    return dialogModel.customColours;
}

// Points at the live settings inside the installer, so later changes show through it and it must
// not outlive the installer.
const UiConfigurationRecord* Installer::getUiConfiguration()
{
    return &dialogModel.uiConfiguration;
}

// Built from the table that parseUiConfiguration reads, which keeps the listed tags and the parsed
// ones in step.
ScriptKeywords::List ScriptKeywords::uiVersionTags()
{
    return List(std::begin(VersionTags), std::end(VersionTags));
}
