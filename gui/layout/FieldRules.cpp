/*
 * Decides how the fields of a page are sized, what they show and store, and whether their content
 * is accepted. Script units become pixels through scaleUnits, and option lists are cut into pieces
 * whose positions the selection functions work with. Directory text is normalised before its
 * length is judged, while folderProblem and nearestExistingFolder learn about the disk solely
 * through the caller's probe. formatParameter chooses a value and its caption texts by sub-kind,
 * building on the same splitting and number helpers. No state is kept here: the highlight state
 * belongs to the caller, who passes it to directoryHighlightStep for each event.
 */
#include "gui/layout/FieldRules.h"

#include <cctype>
#include <cmath>
#include <cstring>

#include "engine/DialogModel.h"
#include "foundation/PathText.h"
#include "foundation/StringUtils.h"
#include "gui/layout/PageRules.h"

namespace {

constexpr int32_t StretchUnits = 16;
constexpr int32_t SpecialRadioMinHeight = 37;
constexpr int32_t SpecialRadioExtra = 4;
constexpr int32_t SpecialCheckMinHeight = 36;
constexpr int32_t SpecialCheckGap = 6;

// A fixed list, so the answer does not depend on the locale and a negative char needs no
// conversion.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string trimmed(const char* text)
{
    // Null is read as empty text. For a text of blanks the first loop meets end, the second has
    // nothing left to do, and the result is empty.
    const char* begin = text != nullptr ? text : "";
    const char* end = begin + std::strlen(begin);
    while (begin < end && isBlank(*begin)) ++begin;
    while (end > begin && isBlank(end[-1])) --end;
    return std::string(begin, end);
}

bool optionUsable(const std::vector<bool>& enabled, int32_t i)
{
    return i >= 0 && size_t(i) < enabled.size() && enabled[size_t(i)];
}

int32_t firstEnabled(const std::vector<bool>& enabled)
{
    for (size_t i = 0; i < enabled.size(); ++i)
        if (enabled[i]) return int32_t(i);
    return -1;
}

// A leading decimal number ("2abc" is 2); false when the text starts with none.
bool parseLeadingNumber(const char* text, int64_t* value)
{
    // Blanks are not skipped here, unlike in leadingInteger: " 2" is refused. On false, *value is
    // left as it was.
    const char* p = text;
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    // Reading stops once the number has reached 1000000000, so it stays below ten digits more than
    // an int64_t can hold; further digits are ignored.
    int64_t n = 0;
    while (std::isdigit(static_cast<unsigned char>(*p)) && n < 1000000000) n = n * 10 + (*p++ - '0');
    *value = negative ? -n : n;
    return true;
}

// Directory, CheckBox and EditBox: the tooltip, else the description.
void captionRule(ParameterText& out, const char* description, const char* tooltip)
{
    if (tooltip[0] == 0 && description[0] == 0) return;
    out.captionTip = true;
    out.captionExpression = tooltip[0] != 0 ? tooltip : description;
}

void radioParameter(ParameterText& out, const char* value, const char* description, const char* tooltip)
{
    const std::vector<std::string> options = splitSkippingEmpty(description, ';');
    const int64_t i = leadingInteger(value);
    // With "Red;Green" the value "1" shows "Green" and "7" shows "7" itself. Text without a number
    // reads as 0 and so shows the first option.
    out.value = i >= 0 && i < int64_t(options.size()) ? options[size_t(i)] : std::string(value);
    if (tooltip[0] == 0) return;
    const RadioParameterTips tips = radioParameterTips(splitSkippingEmpty(tooltip, ';'), options.size(), i);
    out.captionTip = tips.captionTip;
    out.captionExpression = tips.captionExpression;
    out.valueExpression = tips.valueExpression;
}

// The pieces between the separators, empty ones kept ('a;' gives 'a', '').
std::vector<std::string> splitKeepingEmpty(const char* text, const char* separators)
{
    std::vector<std::string> pieces;
    const char* p = text != nullptr ? text : "";
    // Empty text gives no pieces at all, not one empty piece.
    if (*p == 0) return pieces;
    for (;;) {
        const size_t length = std::strcspn(p, separators);
        pieces.emplace_back(p, length);
        // Tested after the piece is stored, so the text behind the last separator is kept even
        // when empty, and p never steps past the terminator.
        if (p[length] == 0) break;
        p += length + 1;
    }
    return pieces;
}

}  // namespace

int32_t fieldWidth(int32_t pageWidth, int32_t x, int32_t w, double scale)
{
    // Below -1, w is a distance from the page's right edge: page 500, x 20 and a scaled w of -30
    // give 450, so the field ends at 470.
    if (w < -1) return pageWidth - x + scaleUnits(w, scale);
    // 0 and -1 both stretch the field to a fixed margin: with 16 units scaled to 16 pixels, page
    // 500 and x 20 give 464.
    if (w <= 0) return pageWidth - scaleUnits(StretchUnits, scale) - x;
    return scaleUnits(w, scale);
}

int32_t fieldHeight(int32_t h, double scale)
{
    // Zero and negative heights pass through unscaled, so the caller still sees the script's own
    // value.
    return h > 0 ? scaleUnits(h, scale) : h;
}

int32_t fixedFieldPosition(int32_t recordValue, bool fromFarEdge, int32_t pageExtent, int32_t current, double scale)
{
    // Zero or less means that the record sets no position and the field stays where it is.
    if (recordValue <= 0) return current;
    const int32_t v = scaleUnits(recordValue, scale);
    // From the far edge, a page extent of 400 and a scaled value of 50 give 350.
    return fromFarEdge ? pageExtent - v : v;
}

int32_t installParameterSubKind(const char* content)
{
    static const struct {
        const char* name;
        int32_t kind;
    } kinds[] = {{"RadioButtons", 32}, {"Directory", 30}, {"CheckBox", 31}, {"Info", 35}, {"EditBox", 36}};
    // Null content gives the same 0 as a name that is not in the table.
    if (content == nullptr) return 0;
    for (const auto& k : kinds)
        if (compareNoCase(content, k.name) == 0) return k.kind;
    return 0;
}

std::vector<std::string> splitOptionList(const char* text, int32_t* dropped)
{
    std::vector<std::string> pieces;
    int32_t over = 0;
    const char* p = text != nullptr ? text : "";
    // An empty piece in the middle keeps its place, so later options keep their index: "a;;b"
    // gives "a", "" and "b". A closing separator adds nothing: "a;" gives just "a".
    while (*p != 0) {
        const char* end = std::strchr(p, ';');
        const bool last = end == nullptr;
        if (last) end = p + std::strlen(p);
        // Past the limit the walk goes on merely to count the surplus for dropped.
        if (int32_t(pieces.size()) < MaxRadioOptions)
            pieces.emplace_back(p, end);
        else
            ++over;
        if (last) break;
        p = end + 1;
    }
    if (dropped != nullptr) *dropped = over;
    return pieces;
}

RadioStyle parseRadioStyle(const char* style)
{
    RadioStyle result;
    const char* p = style != nullptr ? style : "";
    while (*p != 0) {
        const char* end = std::strchr(p, ';');
        if (end == nullptr) end = p + std::strlen(p);
        const std::string piece(p, end);
        // Pieces are applied in order, so of "horizontal;vertical" the last one wins. Unknown
        // pieces change nothing.
        if (compareNoCase(piece.c_str(), "horizontal") == 0) result.horizontal = true;
        if (compareNoCase(piece.c_str(), "vertical") == 0) result.horizontal = false;
        if (compareNoCase(piece.c_str(), "allow_empty") == 0) result.allowEmpty = true;
        if (*end == 0) break;
        p = end + 1;
    }
    return result;
}

std::vector<std::string> splitEnablePieces(const char* text)
{
    std::vector<std::string> pieces;
    const char* p = text != nullptr ? text : "";
    // The limit counts stored pieces. Empty ones are skipped and use up no place: "a||b" gives "a"
    // and "b".
    while (*p != 0 && int32_t(pieces.size()) < MaxRadioOptions) {
        const char* end = std::strchr(p, '|');
        if (end == nullptr) end = p + std::strlen(p);
        if (end > p) pieces.emplace_back(p, end);
        if (*end == 0) break;
        p = end + 1;
    }
    return pieces;
}

RadioColumns radioColumns(int32_t x, int32_t width, int32_t count, bool horizontal)
{
    // Stacked options share one x, so there is no step from one to the next.
    if (!horizontal) return {x, 0};
    // No options: nothing to place, and no division by the count.
    return {x + width / 3, count > 0 ? (2 * width / 3) / count : 0};
}

FieldSize specialRadioSize(int32_t textWidth, int32_t textHeight, double scale)
{
    int32_t height =
        textHeight > scaleUnits(SpecialRadioMinHeight, scale) ? textHeight : scaleUnits(SpecialRadioMinHeight, scale);
    // Setting the lowest bit makes the height odd, which leaves a single middle row: 37 stays 37,
    // 40 becomes 41.
    height |= 1;
    const int32_t width = textWidth + int32_t(std::floor((height + SpecialRadioExtra) * scale + 0.5));
    return {width, height};
}

FieldSize specialCheckBoxSize(int32_t textWidth, int32_t textHeight, double scale)
{
    const int32_t minimum = scaleUnits(SpecialCheckMinHeight, scale);
    const int32_t height = textHeight + 2 > minimum ? textHeight + 2 : minimum;
    // The height is counted into the width as well, as room beside the text as wide as the control
    // is high. With a text of 100 x 20 and units scaled one to one, the height is 36 and the width
    // 36 + 100 + 6 = 142.
    return {height + textWidth + scaleUnits(SpecialCheckGap, scale), height};
}

int32_t initialRadioSelection(bool variableExists, const char* value, const std::vector<bool>& enabled, bool allowEmpty)
{
    int64_t n = -1;
    // The range is tested before enabled is indexed; the order of these conditions matters.
    if (variableExists && value != nullptr && parseLeadingNumber(value, &n) && n >= 0 && n < int64_t(enabled.size()) &&
        enabled[size_t(n)])
        return int32_t(n);
    // Reached for a missing variable, unreadable text, an index out of range or a disabled option.
    // With the first of three options disabled, "0" gives 1, or -1 when empty is allowed, while
    // "2abc" gives 2.
    return allowEmpty ? -1 : firstEnabled(enabled);
}

int32_t reloadedRadioSelection(const char* value, const std::vector<bool>& enabled)
{
    int32_t n = -1;
    const int32_t count = int32_t(enabled.size());
    // Unlike at creation, text that parseIntStrict refuses or an index out of range selects
    // nothing; there is no fall back to the first enabled option.
    if (value == nullptr || !parseIntStrict(value, &n) || n < 0 || n >= count) return -1;
    for (int32_t step = 0; step < count; ++step) {
        // Searches upward from the stored option and wraps around, trying each option once. With
        // four options of which just 1 is enabled, the value 3 tries 3, 0 and 1.
        const int32_t i = (n + step) % count;
        if (optionUsable(enabled, i)) return i;
    }
    return -1;
}

bool checkBoxCheckedAtCreation(const char* value)
{
    // Just the first character counts here, so "10" checks the box, and null or empty text does
    // not.
    return value != nullptr && value[0] == '1';
}

bool checkBoxCheckedOnReload(const char* value)
{
    // The reverse of the rule at creation: all but exactly "0" checks the box, null and empty text
    // included. "yes" is unchecked when created but checked on reload.
    return value == nullptr || std::strcmp(value, "0") != 0;
}

bool changeRuleWrites(bool stored, const char* current, const char* next)
{
    // Null counts as empty, so going from null to "" writes nothing.
    return stored && compareNoCase(current != nullptr ? current : "", next != nullptr ? next : "") != 0;
}

std::string editBoxStoredText(const char* text, bool trim)
{
    return trim ? trimmed(text) : std::string(text != nullptr ? text : "");
}

bool editBoxValid(const char* text, bool trim, bool visible, bool enabled)
{
    // A field that is hidden or disabled passes whatever it holds.
    if (!visible || !enabled) return true;
    // Judged by the text that would be stored: two blanks fail when trimming is on and pass when
    // it is off.
    return !editBoxStoredText(text, trim).empty();
}

bool emptinessChanged(bool stored, const char* current, const char* next)
{
    if (!stored) return false;
    const char* a = current != nullptr ? current : "";
    const char* b = next != nullptr ? next : "";
    // Just the step between empty and filled counts: "" to "a" is reported, "a" to "b" is not. Two
    // empty texts are equal and drop out at the strcmp.
    return std::strcmp(a, b) != 0 && (a[0] == 0 || b[0] == 0);
}

size_t utf8CutLength(const char* text, size_t maxBytes)
{
    if (text == nullptr) return 0;
    size_t length = std::strlen(text);
    if (length <= maxBytes) return length;
    // The byte at this position is the first one left out, and it exists because the text is
    // longer. For "a" followed by C3 A9 and a limit of 2, that byte is A9, so the cut moves back
    // to 1 and the split character goes entirely.
    length = maxBytes;
    // Step back over continuation bytes to the start of the cut character.
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    return length;
}

std::string normalisedDirectory(const char* text)
{
    std::string value(text != nullptr ? text : "");
    if (value.empty()) return value;
    // The correction only removes and replaces characters, in place.
    toBackslashes(&value[0]);
    // toBackslashes works on the raw characters and may move the terminator forward; the string's
    // own size has to follow it.
    value.resize(std::strlen(value.c_str()));
    return value;
}

bool directoryFits(const std::string& normalised)
{
    return normalised.size() <= DirectoryTextLimit;
}

bool directoryValid(const char* text, bool visible, bool enabled)
{
    if (!visible || !enabled) return true;
    const std::string value = normalisedDirectory(text);
    // Emptiness and length are both judged after normalising, since that can shorten the text.
    return !value.empty() && directoryFits(value);
}

namespace {

bool isDrivePath(const std::string& folder)
{
    // "C:" and "C:\x" pass. "C:x" does not, because it is relative to the current folder of that
    // drive.
    return folder.size() >= 2 && std::isalpha(static_cast<unsigned char>(folder[0])) && folder[1] == ':' &&
        (folder.size() == 2 || folder[2] == '\\');
}

// The names of the path after "X:" (empty ones dropped).
std::vector<std::string> folderNames(const std::string& folder)
{
    std::vector<std::string> names;
    // Starts behind the drive letter and colon; doubled and closing backslashes leave empty names,
    // which are skipped.
    size_t at = 2;
    while (at < folder.size()) {
        size_t end = folder.find('\\', at);
        if (end == std::string::npos) end = folder.size();
        if (end > at) names.push_back(folder.substr(at, end - at));
        at = end + 1;
    }
    return names;
}

bool isDeviceName(const std::string& name)
{
    // The part before the first dot counts ("nul.txt" is the device too).
    std::string stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    // Device names count in either case, so the stem is raised before it is compared.
    for (char& c : stem) c = char(std::toupper(static_cast<unsigned char>(c)));
    for (const char* device : {"CON", "PRN", "AUX", "NUL"})
        if (stem == device) return true;
    // Exactly one digit from 1 to 9 has to follow: "COM1" is a device name, "COM0" and "COM10" are
    // not.
    return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) && stem[3] >= '1' &&
        stem[3] <= '9';
}

bool isFolderName(const std::string& name)
{
    for (const char c : name) {
        // The cast matters: bytes from 0x80 up would be negative as signed chars and fall below
        // 0x20, which would refuse UTF-8 names. The backslash is not listed because folderNames
        // has already split on it.
        if (static_cast<unsigned char>(c) < 0x20 || std::strchr("<>:\"/|?*", c) != nullptr) return false;
    }
    return !isDeviceName(name);
}

}  // namespace

FolderProblem folderProblem(const std::string& folder, PathKindProbe probe, void* context, std::string* culprit,
                            const std::string& longestBelow)
{
    // Writes the culprit just when there is a problem; on None the caller's string keeps its old
    // content. A null culprit is allowed.
    const auto blame = [culprit](const std::string& what, FolderProblem problem) {
        if (culprit != nullptr) *culprit = what;
        return problem;
    };
    if (folder.empty()) return FolderProblem::None;
    // Two backslashes and then something else. Such a path has its length checked but is not
    // probed.
    const bool network = folder.size() > 2 && folder[0] == '\\' && folder[1] == '\\' && folder[2] != '\\';
    if (!network && !isDrivePath(folder)) return blame(std::string(), FolderProblem::NotAbsolute);
    if (!longestBelow.empty()) {
        size_t length = folder.size();
        while (length > 0 && folder[length - 1] == '\\') --length;
        // Closing backslashes are not counted, and the 1 is the backslash that joins the two.
        // "C:\App\" with "bin\a.dll" below it counts 6 + 1 + 9 = 16.
        if (length + 1 + longestBelow.size() > UsablePathLength) return blame(longestBelow, FolderProblem::TooLong);
    }
    // Without a probe it is unknown which names exist, so the checks of the single names are left
    // out too.
    if (network || probe == nullptr) return FolderProblem::None;
    const std::string drive = folder.substr(0, 2);
    // Asked with the backslash, as "C:" alone means the current folder of the drive, not its root.
    if (probe(drive + "\\", context) != PathKind::Folder) return blame(drive, FolderProblem::NoDrive);
    std::string prefix = drive;
    bool missing = false;
    for (const std::string& name : folderNames(folder)) {
        // Below a missing folder nothing can exist, so the probe is not asked again after the
        // first gap.
        if (!missing) {
            prefix += "\\" + name;
            const PathKind kind = probe(prefix, context);
            if (kind == PathKind::File) return blame(prefix, FolderProblem::UnderFile);
            missing = kind == PathKind::Missing;
        }
        // Names are checked from the first missing one on, since those would have to be created;
        // existing folders are taken as they are. If "C:\Data" exists and "C:\Data\new" does not,
        // "C:\Data\new\nul" passes "new" and blames "nul".
        if (missing && !isFolderName(name)) return blame(name, FolderProblem::BadName);
    }
    return FolderProblem::None;
}

std::string folderProblemText(FolderProblem problem, const std::string& culprit)
{
    switch (problem) {
    case FolderProblem::NoDrive:
        return "This folder cannot be used: the drive " + culprit + " does not exist.";
    case FolderProblem::UnderFile:
        return "This folder cannot be used: " + culprit + " is a file.";
    case FolderProblem::BadName:
        return "This folder cannot be used: \"" + culprit + "\" is not a name a folder can have.";
    case FolderProblem::NotAbsolute:
        return "This folder cannot be used: it is not a full path (such as C:\\Program Files\\Name).";
    case FolderProblem::TooLong:
        return "This folder cannot be used: with it the path of " + culprit + " would be longer than " +
            std::to_string(UsablePathLength) + " characters.";
    case FolderProblem::None:
        break;
    }
    return std::string();
}

std::string nearestExistingFolder(const std::string& folder, PathKindProbe probe, void* context)
{
    if (probe == nullptr) return std::string();
    std::string candidate = folder;
    while (!candidate.empty()) {
        while (candidate.size() > 1 && candidate.back() == '\\') candidate.pop_back();
        // A drive is asked for as its root.
        const std::string asked = candidate.size() == 2 && candidate[1] == ':' ? candidate + "\\" : candidate;
        // The form that was asked is returned, so a drive comes back as "C:\" with its backslash.
        // If just the drive exists, "C:\A\B" is tried as "C:\A\B", "C:\A" and "C:\".
        if (probe(asked, context) == PathKind::Folder) return asked;
        const size_t cut = candidate.rfind('\\');
        // No backslash, or one at the very start, leaves no parent to try. Otherwise each pass
        // shortens the candidate, so the loop ends.
        if (cut == std::string::npos || cut == 0) break;
        candidate.resize(cut);
    }
    return std::string();
}

DirectoryRepaint directoryHighlightStep(DirectoryHighlight& state, DirectoryBoxEvent event)
{
    // The first value says whether the event changed anything, so a repeated event asks for no
    // repaint. Focus outranks hovering in the tone, and the last value is the focus after the
    // event.
    DirectoryRepaint change{false, DirectoryBoxTone::Normal, false};
    switch (event) {
    case DirectoryBoxEvent::FocusGained:
        // Built before the state is updated; the other way round the comparison would never see a
        // change.
        change = {!state.focused, DirectoryBoxTone::Focused, true};
        state.focused = true;
        break;
    case DirectoryBoxEvent::FocusLost:
        // The pointer may still be over the box when the focus goes, so the tone falls back to
        // hovered first.
        change = {state.focused, state.hovered ? DirectoryBoxTone::Hovered : DirectoryBoxTone::Normal, false};
        state.focused = false;
        break;
    case DirectoryBoxEvent::MouseEntered:
        change = {!state.hovered, state.focused ? DirectoryBoxTone::Focused : DirectoryBoxTone::Hovered, state.focused};
        state.hovered = true;
        break;
    case DirectoryBoxEvent::MouseLeft:
        change = {state.hovered, state.focused ? DirectoryBoxTone::Focused : DirectoryBoxTone::Normal, state.focused};
        state.hovered = false;
        break;
    }
    return change;
}

int64_t leadingInteger(const char* text)
{
    const char* p = text != nullptr ? text : "";
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') ++p;
    // Text without digits gives 0, so a caller cannot tell it from a real 0. "  -12x" gives -12.
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    int64_t n = 0;
    // Far beyond any index; the reading stays within its type.
    while (std::isdigit(static_cast<unsigned char>(*p)) && n < 1000000000000LL) n = n * 10 + (*p++ - '0');
    return negative ? -n : n;
}

std::vector<std::string> splitSkippingEmpty(const char* text, char separator)
{
    std::vector<std::string> pieces;
    const char* p = text != nullptr ? text : "";
    while (*p != 0) {
        const char* end = std::strchr(p, separator);
        if (end == nullptr) end = p + std::strlen(p);
        // Empty pieces take no index: ";a;;b" gives "a" at 0 and "b" at 1.
        if (end > p) pieces.emplace_back(p, end);
        if (*end == 0) break;
        p = end + 1;
    }
    return pieces;
}

RadioParameterTips radioParameterTips(const std::vector<std::string>& tips, size_t optionCount, int64_t index)
{
    RadioParameterTips out;
    if (tips.empty()) return out;
    int64_t shift = 0;
    // A single tip, or one more than there are options, means that the first tip belongs to the
    // caption and the options' tips start behind it. With 3 options and 4 tips, index 1 takes
    // tips[2]; with 3 tips it takes tips[1] and the caption gets none. With 2 tips for 3 options
    // neither is set.
    if (tips.size() == 1 || tips.size() > optionCount) {
        out.captionTip = true;
        out.captionExpression = tips[0];
        shift = 1;
    }
    // A negative index names no option: it never reaches the caption's entry.
    if (tips.size() >= optionCount && index >= 0 && index + shift < int64_t(tips.size()))
        out.valueExpression = tips[size_t(index + shift)];
    return out;
}

ParameterText formatParameter(int32_t subKind, const char* value, const char* description, const char* tooltip)
{
    // Null becomes empty text here, because the helpers below read the first character without a
    // test.
    const char* v = value != nullptr ? value : "";
    const char* d = description != nullptr ? description : "";
    const char* t = tooltip != nullptr ? tooltip : "";
    ParameterText out;
    switch (subKind) {
    case FieldDirectory:
        out.value = normalisedDirectory(v);
        captionRule(out, d, t);
        break;
    case FieldCheckBox:
        // Any number but 0 is "Yes", so "2" and "-1" are too; empty text and text without a number
        // read as 0 and give "No".
        out.value = leadingInteger(v) != 0 ? "Yes" : "No";
        captionRule(out, d, t);
        break;
    case FieldEditBox:
        out.value = v;
        captionRule(out, d, t);
        break;
    case FieldRadioButtons:
        radioParameter(out, v, d, t);
        break;
    case FieldInfo:
        // The description is the value itself here, so it does not stand in for a missing tooltip
        // as it does in captionRule.
        out.value = d;
        if (t[0] != 0) {
            out.captionTip = true;
            out.captionExpression = t;
        }
        break;
    default:
        out.value = ParameterErrorText;
        break;
    }
    return out;
}

ParameterShortening parameterShortening(int32_t subKind)
{
    if (subKind == FieldDirectory) return ParameterShortening::Path;
    if (subKind == FieldRadioButtons || subKind == FieldEditBox) return ParameterShortening::Words;
    return ParameterShortening::None;
}

bool parameterValid(int32_t subKind, const std::string& value, bool visible, bool enabled)
{
    // The value is tested as it is passed in, without normalising. Sub-kinds other than the
    // directory pass even when empty.
    return !(visible && enabled && subKind == FieldDirectory && value.empty());
}

std::vector<LinkTextPiece> splitLinkText(const char* content, const char* actions)
{
    // Both braces split alike and empty pieces are kept, so even positions are plain text and odd
    // ones links. "See {here} now" gives "See ", "here" and " now"; a text that starts with "{"
    // has an empty piece 0, which keeps its link at 1.
    const std::vector<std::string> pieces = splitKeepingEmpty(content, "{}");
    const std::vector<std::string> lists = splitKeepingEmpty(actions, ";");
    std::vector<LinkTextPiece> line;
    size_t nextList = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        // Empty pieces are dropped here and not in the split, where it would upset the even and
        // odd positions. An empty link "{}" is skipped before it takes an action list.
        if (pieces[i].empty()) continue;
        LinkTextPiece piece;
        piece.text = pieces[i];
        piece.link = i % 2 == 1;
        // Lists go to the links in order. Empty lists are kept, so with ";b" the first link gets
        // an empty action and the second gets "b". Links beyond the last list keep the default
        // action.
        if (piece.link && nextList < lists.size()) piece.action = trimmed(lists[nextList++].c_str());
        line.push_back(piece);
    }
    return line;
}
