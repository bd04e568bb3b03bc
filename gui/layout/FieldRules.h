// Portable rules of the page's input fields: the geometry the factory and
// the fields compute, the option and setting lists of radio-button fields
// with their selection rules, the values of check boxes, and the rules by
// which edit boxes are trimmed, validated and report emptiness changes, the
// normalisation, validity and colour feedback of directory fields, how an
// install-parameter field presents a variable, and the line of a
// text-with-links field split into plain pieces and links.
// Plain arithmetic and text, no toolkit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The most options a radio-button field shows; the pieces of its Content
// beyond that are left out.
constexpr int32_t MaxRadioOptions = 20;

// The page-update group that makes the page revalidate its fields.
constexpr int32_t FieldUpdateGroup = 0x02;

// The field's width after the factory's scaling: w below -1 stretches to the
// right edge less |w| units, -1 and 0 to the edge less 16 units, a positive
// w is scaled.
int32_t fieldWidth(int32_t pageWidth, int32_t x, int32_t w, double scale);
// A positive record height scaled; others unchanged.
int32_t fieldHeight(int32_t h, double scale);

// A field's own position on one axis: a record value above 0 scaled, from
// the far edge when fromFarEdge; otherwise current unchanged.
int32_t fixedFieldPosition(int32_t recordValue, bool fromFarEdge, int32_t pageExtent, int32_t current, double scale);

// Sub-kind of an install-parameter field from its Content (without regard
// to case): "RadioButtons" 32, "Directory" 30, "CheckBox" 31, "Info" 35,
// "EditBox" 36, anything else 0.
int32_t installParameterSubKind(const char* content);

// Content or Description split into options: every ";" ends a piece (empty
// pieces between two are kept); the text after the last ";" is a piece only
// when not empty. At most MaxRadioOptions pieces; *dropped (may be null)
// receives how many were left out.
std::vector<std::string> splitOptionList(const char* text, int32_t* dropped);

// The settings of a radio-button field's Style.
struct RadioStyle {
    bool horizontal = false;
    bool allowEmpty = false;
};
RadioStyle parseRadioStyle(const char* style);

// The pieces of a radio-button field's Enable text: split at "|", empty
// pieces skipped, at most MaxRadioOptions.
std::vector<std::string> splitEnablePieces(const char* text);

// Horizontal options: the first option's x and the column step; the step
// is 0 when there are no options.
struct RadioColumns {
    int32_t x0;
    int32_t step;
};
RadioColumns radioColumns(int32_t x, int32_t width, int32_t count, bool horizontal);

// Size of a version-1 radio option sized to its text: height max(text
// height, scaled(37)) made odd, width text width + scaled(height + 4).
struct FieldSize {
    int32_t width;
    int32_t height;
};
FieldSize specialRadioSize(int32_t textWidth, int32_t textHeight, double scale);
// Size of a version-1 check box: height max(scaled(36), text height + 2),
// width height + text width + scaled(6).
FieldSize specialCheckBoxSize(int32_t textWidth, int32_t textHeight, double scale);

// The option a radio group selects at creation from its variable's text
// (leading number: "2abc" is 2); -1 for none. When the text names no
// enabled option and empty selections are not allowed, the first enabled
// option; none when no option is enabled.
int32_t initialRadioSelection(bool variableExists, const char* value, const std::vector<bool>& enabled,
                              bool allowEmpty);
// The option a field-state update selects (the whole text a number below
// the count; else -1: nothing changes); a disabled one passes to the next
// enabled option upward, wrapping around, -1 when there is none.
int32_t reloadedRadioSelection(const char* value, const std::vector<bool>& enabled);

// A check box's state: at creation checked when the first character is
// "1"; on a reload checked for anything but "0".
bool checkBoxCheckedAtCreation(const char* value);
bool checkBoxCheckedOnReload(const char* value);

// The change rule's test: write only to a stored variable whose value
// differs (without regard to case) from the new text.
bool changeRuleWrites(bool stored, const char* current, const char* next);

// An edit box's stored text (trimmed when trim is set).
std::string editBoxStoredText(const char* text, bool trim);
// Valid when not both shown and enabled, otherwise when the text (trimmed
// when trim is set) is not empty.
bool editBoxValid(const char* text, bool trim, bool visible, bool enabled);
// A keystroke's text against a stored variable's value: true when the box
// becomes empty or stops being empty.
bool emptinessChanged(bool stored, const char* current, const char* next);

// The length of text cut to at most maxBytes without splitting a UTF-8
// sequence.
size_t utf8CutLength(const char* text, size_t maxBytes);

// The longest directory a directory field passes on, in bytes: what an
// installation variable holds whole. A longer text makes the field invalid
// and is never written (the variable would keep only a part of it).
constexpr size_t DirectoryTextLimit = 1559;

// A directory field's text as its variable receives it: the path
// correction of texts taken from outside (trimmed, "/" made "\\", runs of
// "\\" collapsed except a leading pair, blanks before a "\\" removed).
std::string normalisedDirectory(const char* text);
// Whether a normalised directory can be written whole (at most
// DirectoryTextLimit bytes).
bool directoryFits(const std::string& normalised);
// Valid when not both shown and enabled, otherwise when the normalised text
// is neither empty nor longer than DirectoryTextLimit.
bool directoryValid(const char* text, bool visible, bool enabled);

// What a path is on the machine, for the folder rules below.
enum class PathKind { Missing, Folder, File };
using PathKindProbe = PathKind (*)(const std::string& path, void* context);
// Why a directory field's folder cannot be used.
enum class FolderProblem {
    None,
    NoDrive,      // "X:\..." on a drive that does not exist
    UnderFile,    // the folder, or a folder above it, is a file
    BadName,      // a name still to be made is no name a folder can have
    NotAbsolute,  // neither "X:\..." nor a network path ("\\\\server\\share")
    TooLong       // the folder and a file the product puts under it exceed UsablePathLength
};
// The longest path of a file that programs can be run from and that every
// program can open (the system's classic limit less its terminator).
constexpr size_t UsablePathLength = 259;
// The problem of a normalised, non-empty folder: one that is not absolute
// (a network path is); one of the form "X:\..." whose drive's root is
// asked for first, then each leading part in turn until one is missing;
// the names from the missing one on must be ones a folder can have (none
// of < > : " / | ? * or a control character, not a device name such as
// CON or COM1); then one that with longestBelow (the longest path of the
// files the product puts under it, relative to it) is longer than
// UsablePathLength. *culprit (when not null) gets the drive ("X:"), the
// file's path, the bad name or longestBelow.
FolderProblem folderProblem(const std::string& folder, PathKindProbe probe, void* context, std::string* culprit,
                            const std::string& longestBelow = std::string());
// The text that tells a person why the folder cannot be used; empty for
// FolderProblem::None.
std::string folderProblemText(FolderProblem problem, const std::string& culprit);
// Where a folder picker opens for a normalised folder: the folder when it
// exists, else its nearest parent that exists ("X:\" for a drive's root);
// empty when none does.
std::string nearestExistingFolder(const std::string& folder, PathKindProbe probe, void* context);

// The colour feedback of a version-1 directory field's text box: the
// mouse over it (hovered) and the keyboard focus in it (focused); focus
// wins over hover.
enum class DirectoryBoxEvent { FocusGained, FocusLost, MouseEntered, MouseLeft };
enum class DirectoryBoxTone { Normal, Hovered, Focused };
struct DirectoryHighlight {
    bool hovered = false;
    bool focused = false;
};
// What one event repaints: nothing (repaint false) when the state already
// was so; otherwise the box's background tone and whether the caption takes
// its focus colour.
struct DirectoryRepaint {
    bool repaint;
    DirectoryBoxTone background;
    bool focusCaption;
};
// Applies the event to state (its flag is set whether or not anything is
// repainted) and tells what to repaint.
DirectoryRepaint directoryHighlightStep(DirectoryHighlight& state, DirectoryBoxEvent event);

// ---- install-parameter fields: a variable shown read-only, as another
// kind of field presents it (typically on a summary page) ----

// The text of a parameter whose Content names no sub-kind.
constexpr const char* ParameterErrorText = "Error reading parameter!";

// A text read as a decimal integer: leading blanks and one sign allowed,
// the reading stops at the first character that is not a digit; no digits
// read as 0 (" 7" is 7, "2x" is 2, "abc" is 0).
int64_t leadingInteger(const char* text);

// The pieces of text between the separators, empty ones left out
// ("a;;b;" gives "a", "b").
std::vector<std::string> splitSkippingEmpty(const char* text, char separator);

// What a parameter presents before any shortening.
struct ParameterText {
    std::string value;              // the value as presented
    bool captionTip = false;        // the caption takes a tooltip ...
    std::string captionExpression;  // ... expanded from this expression
    // RadioButtons: the tooltip expression of the chosen option (empty:
    // the option has none).
    std::string valueExpression;
};

// The presentation of a variable's value by sub-kind (the FieldType codes
// of installParameterSubKind):
//   Directory  the value normalised as a path;
//   CheckBox   "Yes" when the value reads as an integer other than 0, else "No";
//   RadioButtons  the option of description (";" list) that the value's
//              integer names, else the value itself; the tooltips of
//              radioParameterTips;
//   Info       description, whatever the value;
//   EditBox    the value;
//   other      ParameterErrorText, no tooltip.
// Directory, CheckBox and EditBox give the caption the tooltip, else the
// description, when either is set; Info the tooltip when it is set.
ParameterText formatParameter(int32_t subKind, const char* value, const char* description, const char* tooltip);

// The tooltips of a RadioButtons parameter from its tooltip list (one
// entry per option, with one more in front for the caption): one entry, or
// more entries than options, make the first the caption's and shift the
// options' entries by one; with at least as many entries as options the
// chosen option's entry is the value's (none for an index outside the list,
// a negative one included).
struct RadioParameterTips {
    bool captionTip = false;
    std::string captionExpression;
    std::string valueExpression;
};
RadioParameterTips radioParameterTips(const std::vector<std::string>& tips, size_t optionCount, int64_t index);

// How a value wider than its column is shortened: Directory in the middle
// at its folders, RadioButtons and EditBox after a whole word, the others
// never.
enum class ParameterShortening { None, Path, Words };
ParameterShortening parameterShortening(int32_t subKind);

// Valid unless the field is shown, enabled, a Directory and empty.
bool parameterValid(int32_t subKind, const std::string& value, bool visible, bool enabled);

// ---- text-with-links fields ----

// One window of the line, left to right.
struct LinkTextPiece {
    std::string text;
    bool link = false;
    // A link's action list, trimmed; empty: the link does nothing.
    std::string action;
};

// content split at every "{" and every "}": the pieces at even positions
// are plain text, those at odd positions link texts ('Read the {manual}
// first'); an empty piece makes no window. actions holds the links' action
// lists in the order of the links, separated by ";" (empty ones kept, each
// trimmed of white space): the n-th link that makes a window takes the
// n-th list; a link without one, or with an empty one, has no action.
std::vector<LinkTextPiece> splitLinkText(const char* content, const char* actions);
