/*
 * Checks, mostly through tables of inputs and expected results, the rules that fields of a dialog
 * page follow: their sizes and positions, how their texts are split, trimmed and judged, which
 * option or box starts selected, and when a directory box repaints. The rules are called as plain
 * functions, so no window is opened, and machineKind stands in for the disk wherever a rule asks
 * what a path is. The loops stream the row's input into the failure message, so a broken row can
 * be found by its text. The tests share no changing state and may run in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/DialogModel.h"
#include "gui/layout/FieldRules.h"

// Both 0 and -1 stretch the field: 760 less the 40 and a margin of 16 gives 704. At scale 1.5 only
// that margin grows, to 24, because 760 and 40 are taken as they are. Other negative widths are
// added to what remains, 760 - 40 - 100 = 620 and 760 - 40 - 2 = 718, and positive ones are
// scaled, 300 x 1.5 = 450.
TEST(FieldRules, WidthStretchesOrScales)
{
    struct Case {
        int32_t w;
        double scale;
        int32_t expected;
    } cases[] = {{0, 1.0, 704},   {-1, 1.0, 704},  {-100, 1.0, 620},       {-2, 1.0, 718},
                 {300, 1.0, 300}, {300, 1.5, 450}, {0, 1.5, 760 - 24 - 40}};
    for (const Case& c : cases) EXPECT_EQ(fieldWidth(760, 40, c.w, c.scale), c.expected) << c.w << " @" << c.scale;
    // -1 is a marker and not a length, so it has to come back unscaled; multiplied by 2.0 it would
    // turn into -2. A real height is scaled, 20 x 1.25 = 25.
    EXPECT_EQ(fieldHeight(-1, 2.0), -1);
    EXPECT_EQ(fieldHeight(0, 2.0), 0);
    EXPECT_EQ(fieldHeight(20, 1.25), 25);
}

TEST(FieldRules, FixedPositionFromEitherEdge)
{
    // With the flag set the offset counts back from the far edge, 500 - 100 = 400; without it the
    // offset is only scaled, 100 x 1.5 = 150. An offset of zero or less is no fixed position, so
    // the fallback 77 is returned untouched, whichever edge was asked for.
    EXPECT_EQ(fixedFieldPosition(100, true, 500, 77, 1.0), 400);
    EXPECT_EQ(fixedFieldPosition(100, false, 500, 77, 1.5), 150);
    EXPECT_EQ(fixedFieldPosition(0, true, 500, 77, 1.0), 77);
    EXPECT_EQ(fixedFieldPosition(-5, false, 500, 77, 1.0), 77);
}

TEST(FieldRules, InstallParameterSubKinds)
{
    // The numbers are written out instead of the Field constants, so renumbering a constant shows
    // up here. Names match in any letter case. An empty name and Password both give 0, which keeps
    // a password from being presented as a parameter kind of its own.
    EXPECT_EQ(installParameterSubKind("info"), 35);
    EXPECT_EQ(installParameterSubKind("RADIOBUTTONS"), 32);
    EXPECT_EQ(installParameterSubKind("directory"), 30);
    EXPECT_EQ(installParameterSubKind("CheckBox"), 31);
    EXPECT_EQ(installParameterSubKind("editbox"), 36);
    EXPECT_EQ(installParameterSubKind(""), 0);
    EXPECT_EQ(installParameterSubKind("Password"), 0);
}

TEST(FieldRules, OptionListKeepsInnerEmptyPiecesAndCaps)
{
    using V = std::vector<std::string>;
    // Starts at -1 so that the 0 expected below can only come from the call, which must write the
    // count even when nothing was dropped.
    int32_t dropped = -1;
    EXPECT_EQ(splitOptionList("Small;;Large", &dropped), (V{"Small", "", "Large"}));
    EXPECT_EQ(dropped, 0);
    // Only an empty piece after the last separator is left out. A lone separator therefore still
    // yields the one empty piece before it, while an empty or null text yields no pieces.
    EXPECT_EQ(splitOptionList("A;B;", nullptr), (V{"A", "B"}));
    EXPECT_EQ(splitOptionList(";", nullptr), (V{""}));
    EXPECT_TRUE(splitOptionList("", nullptr).empty());
    EXPECT_TRUE(splitOptionList(nullptr, nullptr).empty());
    std::string many;
    // Builds o0; to o24;, 25 pieces. The closing separator adds no 26th, so with the cap at 20 the
    // last piece kept is o19 and exactly 5 are reported as dropped.
    for (int i = 0; i < 25; ++i) many += "o" + std::to_string(i) + ";";
    const V capped = splitOptionList(many.c_str(), &dropped);
    ASSERT_EQ(capped.size(), size_t(MaxRadioOptions));
    EXPECT_EQ(capped.back(), "o19");
    EXPECT_EQ(dropped, 5);
}

TEST(FieldRules, RadioStyleLaterSettingCounts)
{
    RadioStyle s = parseRadioStyle("Horizontal;allow_empty");
    EXPECT_TRUE(s.horizontal);
    EXPECT_TRUE(s.allowEmpty);
    // Settings apply from left to right, so the later VERTICAL undoes horizontal, whatever its
    // letter case. The empty piece and the unknown word change nothing. Each parse starts from a
    // fresh style, which is why allowEmpty from the call before does not linger.
    s = parseRadioStyle("horizontal;;VERTICAL;other");
    EXPECT_FALSE(s.horizontal);
    EXPECT_FALSE(s.allowEmpty);
    s = parseRadioStyle("vertical;horizontal");
    EXPECT_TRUE(s.horizontal);
}

TEST(FieldRules, EnablePiecesSkipEmptyOnes)
{
    using V = std::vector<std::string>;
    // A single bar separates, so a double bar produces an empty piece between its two halves. That
    // piece must vanish here, unlike in splitOptionList, where an inner empty piece keeps its
    // place because options are counted by position.
    EXPECT_EQ(splitEnablePieces("A==1||B==1"), (V{"A==1", "B==1"}));
    EXPECT_EQ(splitEnablePieces("|x|"), (V{"x"}));
    EXPECT_TRUE(splitEnablePieces("").empty());
    std::string many;
    // 30 pieces go in and the same cap as for radio options, 20, limits what comes out.
    for (int i = 0; i < 30; ++i) many += "1|";
    EXPECT_EQ(splitEnablePieces(many.c_str()).size(), size_t(MaxRadioOptions));
}

TEST(FieldRules, RadioColumnsNeverDivideByZero)
{
    // The first third of the width is kept free: 10 + 300 / 3 = 110. The remaining 200 is shared
    // by four options, a step of 50.
    RadioColumns c = radioColumns(10, 300, 4, true);
    EXPECT_EQ(c.x0, 110);
    EXPECT_EQ(c.step, 50);
    // Without options there is nothing to share the width between, so the step is 0 instead of a
    // quotient, and the start stays at 110. Options set below each other also have step 0 but
    // begin at the field's own x.
    c = radioColumns(10, 300, 0, true);
    EXPECT_EQ(c.x0, 110);
    EXPECT_EQ(c.step, 0);
    c = radioColumns(10, 300, 4, false);
    EXPECT_EQ(c.x0, 10);
    EXPECT_EQ(c.step, 0);
}

TEST(FieldRules, SpecialSizes)
{
    // A height of 16 is raised to the smallest picture height, 37, and the width adds that height
    // plus a gap of 4 to the 50 given.
    FieldSize r = specialRadioSize(50, 16, 1.0);
    EXPECT_EQ(r.height, 37);
    EXPECT_EQ(r.width, 50 + 41);
    r = specialRadioSize(50, 40, 1.0);  // made odd
    EXPECT_EQ(r.height, 41);
    r = specialRadioSize(10, 10, 2.0);  // 74 made odd, (75 + 4) x 2
    EXPECT_EQ(r.height, 75);
    EXPECT_EQ(r.width, 10 + 158);
    // The smallest height here is 36 and need not be odd; the width is the 36 of the picture, the
    // 80 given and a gap of 6. A height of 40 exceeds the minimum and comes out as 42.
    FieldSize c = specialCheckBoxSize(80, 16, 1.0);
    EXPECT_EQ(c.height, 36);
    EXPECT_EQ(c.width, 36 + 80 + 6);
    c = specialCheckBoxSize(80, 40, 1.0);
    EXPECT_EQ(c.height, 42);
}

TEST(FieldRules, RadioSelectionAtCreationAndOnReload)
{
    // The table below holds pointers to these vectors, so they must be declared before it and live
    // as long as the loop.
    const std::vector<bool> all{true, true, true};
    const std::vector<bool> middleOff{true, false, true};
    const std::vector<bool> none{false, false, false};
    // One stored value is read in two ways. At creation a leading number is enough, so 2x selects
    // 2, and a value that names no usable option falls back to option 0, or to -1 when an empty
    // selection is allowed or no option is enabled. On reload the whole text must be a number in
    // range, otherwise the result is -1. For a disabled option, creation goes back to 0 while
    // reload searches upward: 1 with the middle option off gives 2.
    struct Case {
        bool exists;
        const char* value;
        const std::vector<bool>* enabled;
        bool allowEmpty;
        int32_t atCreation;
        int32_t onReload;
    } cases[] = {
        {true, "2", &all, false, 2, 2},
        {true, "2x", &all, false, 2, -1},
        {true, "9", &all, true, -1, -1},
        {true, "9", &all, false, 0, -1},
        {false, "", &all, false, 0, -1},
        {true, "1", &middleOff, false, 0, 2},
        {true, "-1", &all, false, 0, -1},
        {true, "1", &none, false, -1, -1},
        {true, "0", &none, true, -1, -1},
        {true, "", &all, true, -1, -1},
        {true, "99999999999", &all, false, 0, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(initialRadioSelection(c.exists, c.value, *c.enabled, c.allowEmpty), c.atCreation) << c.value;
        EXPECT_EQ(reloadedRadioSelection(c.value, *c.enabled), c.onReload) << c.value;
    }
    // The search upward wraps around to the options before the number.
    EXPECT_EQ(reloadedRadioSelection("2", {true, false, false}), 0);
    // An empty option list leaves the wrapping search nothing to visit, and it must end with -1.
    EXPECT_EQ(reloadedRadioSelection("0", {}), -1);
}

TEST(FieldRules, CheckBoxValues)
{
    // The two readings differ on purpose in this table. At creation the text must begin with a
    // nonzero number, so 10 checks the box while an empty text, yes and 00 do not. On reload every
    // row is checked except the exact text 0, so even 00 and an empty text count as checked.
    struct Case {
        const char* value;
        bool atCreation;
        bool onReload;
    } cases[] = {{"1", true, true},    {"0", false, false}, {"", false, true},  {"true", false, true},
                 {"yes", false, true}, {"10", true, true},  {"00", false, true}};
    for (const Case& c : cases) {
        EXPECT_EQ(checkBoxCheckedAtCreation(c.value), c.atCreation) << c.value;
        EXPECT_EQ(checkBoxCheckedOnReload(c.value), c.onReload) << c.value;
    }
}

TEST(FieldRules, ChangeRuleWritesOnlyStoredChangedValues)
{
    EXPECT_TRUE(changeRuleWrites(true, "1", "0"));
    // Values are compared without regard to letter case, so a change of case alone writes nothing.
    EXPECT_FALSE(changeRuleWrites(true, "abc", "ABC"));
    EXPECT_FALSE(changeRuleWrites(false, "1", "0"));
    // The comparison is of texts, not of numbers: an empty value and 0 are different, so the rule
    // writes.
    EXPECT_TRUE(changeRuleWrites(true, "", "0"));
}

TEST(FieldRules, EditBoxTrimValidityAndEmptiness)
{
    EXPECT_EQ(editBoxStoredText("  x  ", true), "x");
    EXPECT_EQ(editBoxStoredText("  x  ", false), "  x  ");
    // Blanks count as empty only when the field trims: the same blank text is invalid with trim
    // and valid without it. A hidden or disabled field is valid even when empty, since the user
    // could not fill it in.
    struct Case {
        const char* text;
        bool trim;
        bool visible;
        bool enabled;
        bool valid;
    } cases[] = {{"  \t ", true, true, true, false}, {"  \t ", false, true, true, true}, {"", false, true, true, false},
                 {"", true, false, true, true},      {"", true, true, false, true},      {"a", true, true, true, true}};
    for (const Case& c : cases)
        EXPECT_EQ(editBoxValid(c.text, c.trim, c.visible, c.enabled), c.valid) << '"' << c.text << '"' << c.trim;
    // Reports only a crossing between empty and not empty, in either direction. Growing from a to
    // ab is no crossing, and with the first argument false even a real one is not reported.
    EXPECT_TRUE(emptinessChanged(true, "", "a"));
    EXPECT_TRUE(emptinessChanged(true, "a", ""));
    EXPECT_FALSE(emptinessChanged(true, "a", "ab"));
    EXPECT_FALSE(emptinessChanged(true, "", ""));
    EXPECT_FALSE(emptinessChanged(false, "", "a"));
}

TEST(FieldRules, CutsKeepWholeCharacters)
{
    // The characters start at bytes 0, 1, 2 and 4, and the text ends at 7. A limit of 3 falls
    // inside the two-byte character and goes back to 2; limits of 5 and 6 fall inside the
    // three-byte one and go back to 4. A limit of 4 lands between characters and is kept.
    const char* text = "ab\xc3\xa9\xe2\x82\xac";  // a b e-acute euro
    EXPECT_EQ(utf8CutLength(text, 100), size_t(7));
    EXPECT_EQ(utf8CutLength(text, 3), size_t(2));
    EXPECT_EQ(utf8CutLength(text, 4), size_t(4));
    EXPECT_EQ(utf8CutLength(text, 5), size_t(4));
    EXPECT_EQ(utf8CutLength(text, 6), size_t(4));
    EXPECT_EQ(utf8CutLength(nullptr, 6), size_t(0));
}

TEST(FieldRules, DirectoryIsNormalisedAndValidated)
{
    // Slashes become backslashes and repeated separators collapse, except for the pair that opens
    // a network path. Blanks are removed at both ends and before a separator, but one after a
    // separator stays part of the name, as in the third row. A separator at the end is kept.
    struct Case {
        const char* typed;
        const char* stored;
    } cases[] = {
        {"C:/Program Files//App ", "C:\\Program Files\\App"},
        {"\\\\server/share", "\\\\server\\share"},
        {"  D:\\Data \\ Logs/", "D:\\Data\\ Logs\\"},
        {"", ""},
        {" \t ", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(normalisedDirectory(c.typed), c.stored) << '"' << c.typed << '"';
        // A shown, enabled field is valid exactly when something is left after normalising, so the
        // expected flag is derived from the stored text and needs no column of its own.
        EXPECT_EQ(directoryValid(c.typed, true, true), c.stored[0] != 0) << '"' << c.typed << '"';
        // A hidden or disabled field never holds the page back.
        EXPECT_TRUE(directoryValid(c.typed, false, true));
        EXPECT_TRUE(directoryValid(c.typed, true, false));
    }
    EXPECT_EQ(normalisedDirectory(nullptr), "");
}

TEST(FieldRules, LongDirectoryStaysWholeUpToTheVariableLimit)
{
    // 200 CJK characters of three bytes each: well past the old 511-byte
    // buffers, whole and valid.
    std::string folder = "C:\\";
    for (int i = 0; i < 200; ++i) folder += "\xe6\x96\x87";
    ASSERT_EQ(folder.size(), size_t(603));
    // 603 bytes go through uncut and only the slash at the end is turned into a backslash.
    EXPECT_EQ(normalisedDirectory((folder + "/").c_str()), folder + "\\");
    EXPECT_TRUE(directoryValid(folder.c_str(), true, true));
    // At the limit it fits; one byte more makes the field invalid.
    const std::string atLimit = "C:\\" + std::string(DirectoryTextLimit - 3, 'a');
    EXPECT_TRUE(directoryFits(atLimit));
    EXPECT_TRUE(directoryValid(atLimit.c_str(), true, true));
    EXPECT_FALSE(directoryFits(atLimit + "b"));
    EXPECT_FALSE(directoryValid((atLimit + "b").c_str(), true, true));
    // The length limit is judged only for a field the user can reach; disabled, the same text that
    // failed above is accepted.
    EXPECT_TRUE(directoryValid((atLimit + "b").c_str(), true, false));
}

namespace {

// A small machine: drive C: with a few folders and one file.
PathKind machineKind(const std::string& path, void*)
{
    // Paths are compared exactly, letter case included. The rules under test must therefore ask
    // for a drive root with its backslash and for any deeper folder without one; another spelling
    // would be answered with Missing.
    for (const char* folder : {"C:\\", "C:\\Program Files", "C:\\Program Files\\Lantern", "D:\\"})
        if (path == folder) return PathKind::Folder;
    if (path == "C:\\blocker.txt" || path == "C:\\Program Files\\notes.txt") return PathKind::File;
    return PathKind::Missing;
}

}  // namespace

TEST(FieldRules, AFolderUnderAFileOrOnAMissingDriveCannotBeUsed)
{
    // Folders that do not exist yet are no problem as long as what lies above them is a folder.
    // The culprit is the part to blame: the file in the way, the drive, or the single bad name.
    // Reserved device names count in any letter case and with an extension, as nul.txt does, but
    // only as the whole name, so Com10 and con-tent pass. An empty folder is no problem here,
    // because directoryValid already rejects it.
    struct Case {
        const char* folder;
        FolderProblem problem;
        const char* culprit;
    } cases[] = {
        {"C:\\Program Files\\Lantern", FolderProblem::None, ""},
        {"C:\\Program Files\\New\\Deeper", FolderProblem::None, ""},
        {"C:\\", FolderProblem::None, ""},
        {"C:\\blocker.txt\\Lantern", FolderProblem::UnderFile, "C:\\blocker.txt"},
        {"C:\\blocker.txt", FolderProblem::UnderFile, "C:\\blocker.txt"},
        {"C:\\Program Files\\notes.txt\\a\\b", FolderProblem::UnderFile, "C:\\Program Files\\notes.txt"},
        {"Q:\\Lantern", FolderProblem::NoDrive, "Q:"},
        {"q:", FolderProblem::NoDrive, "q:"},
        {"C:\\New\\a?b", FolderProblem::BadName, "a?b"},
        {"C:\\New\\nul.txt\\x", FolderProblem::BadName, "nul.txt"},
        {"C:\\Com1", FolderProblem::BadName, "Com1"},
        {"C:\\Com10", FolderProblem::None, ""},
        {"C:\\con-tent", FolderProblem::None, ""},
        // A network path is left to the installation; a relative one, or
        // one whose drive is glued to other text, is no place to install.
        {"\\\\server\\share\\x", FolderProblem::None, ""},
        {"Lantern", FolderProblem::NotAbsolute, ""},
        {"abcC:\\Program Files\\Lantern Notes", FolderProblem::NotAbsolute, ""},
        {"C:Lantern", FolderProblem::NotAbsolute, ""},
        {"\\Lantern", FolderProblem::NotAbsolute, ""},
        {"\\\\\\x", FolderProblem::NotAbsolute, ""},
        {"", FolderProblem::None, ""},
    };
    for (const Case& c : cases) {
        std::string culprit;
        EXPECT_EQ(folderProblem(c.folder, machineKind, nullptr, &culprit), c.problem) << c.folder;
        EXPECT_EQ(culprit, c.culprit) << c.folder;
        // Every problem must have a message, including NotAbsolute, whose culprit is empty, and
        // None must have none.
        EXPECT_EQ(folderProblemText(c.problem, culprit).empty(), c.problem == FolderProblem::None) << c.folder;
    }
    EXPECT_EQ(folderProblemText(FolderProblem::UnderFile, "C:\\blocker.txt"),
              "This folder cannot be used: C:\\blocker.txt is a file.");
    EXPECT_EQ(folderProblemText(FolderProblem::NoDrive, "Q:"),
              "This folder cannot be used: the drive Q: does not exist.");
}

TEST(FieldRules, AFolderTooLongForTheProductsFilesCannotBeUsed)
{
    // The product puts docs\readme.txt (15 characters) under the folder:
    // folder + "\" + 15 may be UsablePathLength long, not one more.
    const std::string below = "docs\\readme.txt";
    // With the limit of 259 the folder is 259 - 1 - 15 = 243 characters long, the drive's three
    // included, so folder, separator and file path add up to exactly 259.
    const std::string fits = "C:\\" + std::string(UsablePathLength - 3 - 1 - below.size(), 'a');
    std::string culprit;
    EXPECT_EQ(folderProblem(fits, machineKind, nullptr, &culprit, below), FolderProblem::None);
    // A separator already at the end is not counted a second time; otherwise this would be 260 and
    // too long.
    EXPECT_EQ(folderProblem(fits + "\\", machineKind, nullptr, &culprit, below), FolderProblem::None);
    EXPECT_EQ(folderProblem(fits + "b", machineKind, nullptr, &culprit, below), FolderProblem::TooLong);
    // The culprit is the path below the folder and not the folder itself, since the message names
    // the file that would not fit.
    EXPECT_EQ(culprit, below);
    EXPECT_EQ(folderProblemText(FolderProblem::TooLong, culprit),
              "This folder cannot be used: with it the path of docs\\readme.txt would be longer than 259 characters.");
    // The length is judged before the machine is asked: a network folder
    // too; without files under it any length the field takes is left to
    // the installation.
    EXPECT_EQ(folderProblem("\\\\server\\" + std::string(250, 's'), nullptr, nullptr, &culprit, below),
              FolderProblem::TooLong);
    // The same kind of folder, four characters longer than fits, passes once no path below it is
    // given.
    EXPECT_EQ(folderProblem(fits + "bbbb", machineKind, nullptr, &culprit), FolderProblem::None);
    // Drive Q: does not exist on this machine either, yet the answer is TooLong and not NoDrive,
    // which shows the order of the two checks.
    EXPECT_EQ(folderProblem("Q:\\" + std::string(300, 'q'), machineKind, nullptr, &culprit, below),
              FolderProblem::TooLong);
}

TEST(FieldRules, TheFolderPickerOpensAtTheNearestFolderThatExists)
{
    // The search climbs from the given folder until it meets one that exists. A file does not stop
    // it, so a path below blocker.txt ends at the drive root. Where the climb finds no folder, as
    // with a missing drive, a relative path or an empty text, the result is empty.
    struct Case {
        const char* folder;
        const char* opened;
    } cases[] = {
        {"C:\\Program Files\\Lantern", "C:\\Program Files\\Lantern"},
        {"C:\\Program Files\\Lantern\\", "C:\\Program Files\\Lantern"},
        {"C:\\Program Files\\New\\Deeper", "C:\\Program Files"},
        {"C:\\blocker.txt\\Lantern", "C:\\"},
        {"C:\\Nothing", "C:\\"},
        {"C:", "C:\\"},
        {"Q:\\Lantern", ""},
        {"Lantern", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(nearestExistingFolder(c.folder, machineKind, nullptr), c.opened) << c.folder;
}

TEST(FieldRules, DirectoryHighlightFocusWinsOverHover)
{
    using E = DirectoryBoxEvent;
    using T = DirectoryBoxTone;
    // The repaint flag follows a change of the hover or focus state, not a change of colour:
    // leaving a focused box repaints although the tone stays Focused. The caption is marked only
    // while the box has the focus.
    struct Step {
        E event;
        bool repaint;
        T background;
        bool focusCaption;
    };
    struct Sequence {
        const char* name;
        std::vector<Step> steps;
        bool hovered, focused;
    } sequences[] = {
        {"hover then focus, leave, lose focus",
         {{E::MouseEntered, true, T::Hovered, false},
          {E::FocusGained, true, T::Focused, true},
          {E::MouseLeft, true, T::Focused, true},
          {E::FocusLost, true, T::Normal, false}},
         false,
         false},
        {"focus then hover, lose focus while hovered",
         {{E::FocusGained, true, T::Focused, true},
          {E::MouseEntered, true, T::Focused, true},
          {E::FocusLost, true, T::Hovered, false},
          {E::MouseLeft, true, T::Normal, false}},
         false,
         false},
        {"repeated events repaint nothing",
         {{E::FocusGained, true, T::Focused, true},
          {E::FocusGained, false, T::Focused, true},
          {E::MouseLeft, false, T::Focused, true},
          {E::FocusLost, true, T::Normal, false},
          {E::FocusLost, false, T::Normal, false}},
         false,
         false},
        {"stays hovered",
         {{E::MouseEntered, true, T::Hovered, false}, {E::MouseEntered, false, T::Hovered, false}},
         true,
         false},
    };
    for (const Sequence& s : sequences) {
        DirectoryHighlight state;
        for (size_t i = 0; i < s.steps.size(); ++i) {
            const Step& step = s.steps[i];
            // The call both updates the state and describes the painting, so the steps of a
            // sequence build on each other and must run in order on one state.
            const DirectoryRepaint change = directoryHighlightStep(state, step.event);
            EXPECT_EQ(change.repaint, step.repaint) << s.name << " step " << i;
            // Without a repaint the other members are not compared, so the tone and caption in
            // such rows have no effect.
            if (!change.repaint) continue;
            EXPECT_EQ(change.background, step.background) << s.name << " step " << i;
            EXPECT_EQ(change.focusCaption, step.focusCaption) << s.name << " step " << i;
        }
        EXPECT_EQ(state.hovered, s.hovered) << s.name;
        EXPECT_EQ(state.focused, s.focused) << s.name;
    }
}

TEST(FieldRules, ParameterValuesShownBySubKind)
{
    // A check box reads a leading integer, blanks before it allowed, and any value but zero is
    // Yes; text without a number counts as 0. A radio value is an index into the options: x and an
    // empty value read as 0 and show Typical, while 5 and -1 name no option and are shown as they
    // are. Info shows the description and ignores the value.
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
    EXPECT_EQ(formatParameter(FieldEditBox, longValue.c_str(), "", "").value, longValue);
}

TEST(FieldRules, ParameterCaptionTooltipBySubKind)
{
    // The tooltip is preferred and the description is used when it is empty, except for Info,
    // where the description is already the value shown and would only be repeated. References such
    // as [PRODUCTDIR] come back unexpanded.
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
        // A tooltip for the value comes only from the list of a radio parameter, so for these
        // kinds it has to be empty.
        EXPECT_EQ(shown.valueExpression, "") << c.subKind;
    }
}

TEST(FieldRules, ParameterRadioTooltipsShiftPastTheCaptionsEntry)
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
        // The 3 is the number of options. Four tips mean one extra in front, so index 2 takes
        // entry 3, t2. The index has to be checked before that shift: -1 would otherwise become 0
        // and pick the caption's entry.
        const RadioParameterTips tips = radioParameterTips(c.tips, 3, c.index);
        EXPECT_EQ(tips.captionTip, c.captionTip) << c.tips.size() << " tips, index " << c.index;
        EXPECT_EQ(tips.captionExpression, c.caption) << c.tips.size() << " tips, index " << c.index;
        EXPECT_EQ(tips.valueExpression, c.value) << c.tips.size() << " tips, index " << c.index;
    }
    // Through formatParameter: the Tooltip list split with empty entries left out.
    const ParameterText shown = formatParameter(FieldRadioButtons, "2", "Typical;Full;Custom", "All [A];;x;y;z/w");
    // Leaving out the empty entry makes four tips for three options, so the first belongs to the
    // caption and index 2 takes the fourth. Were the empty entry kept there would be five, and the
    // positions would no longer fit.
    EXPECT_TRUE(shown.captionTip);
    EXPECT_EQ(shown.captionExpression, "All [A]");
    EXPECT_EQ(shown.valueExpression, "z/w");
}

TEST(FieldRules, ParameterShorteningAndValidity)
{
    // A path is shortened as a path and free text by words; the short answers of a check box and
    // the text of an Info stay as they are.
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
    // An empty edit box that is only presented here does not hold the page back, although
    // editBoxValid rejects an empty one that can be typed into.
    EXPECT_TRUE(parameterValid(FieldEditBox, "", true, true));
}

namespace {

// The pieces as "text" for plain ones and "{text|action}" for links.
std::string shown(const std::vector<LinkTextPiece>& pieces)
{
    std::string out;
    // A link without an action still gets its braces and bar, as in {two|}, so it cannot be
    // mistaken for plain text.
    for (const LinkTextPiece& p : pieces) out += p.link ? "{" + p.text + "|" + p.action + "}" : p.text;
    return out;
}

}  // namespace

TEST(FieldRules, LinkLineSplitIntoPiecesAndActions)
{
    // Links take the action lists in order, with the blanks around each list removed. The windows
    // column is the number of pieces expected, plain ones and links together.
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
        // The count is checked apart from the text because joined pieces hide their borders:
        // around an empty link the plain text stays in two pieces, so x {} y {z} makes three, and
        // an empty piece would not show in the joined text at all.
        EXPECT_EQ(pieces.size(), c.windows) << (c.content ? c.content : "(null)");
        EXPECT_EQ(shown(pieces), c.expected) << (c.content ? c.content : "(null)");
    }
}
