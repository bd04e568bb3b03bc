// Portable rules of the install-parameter field, which shows the value of
// one variable read-only, the way another kind of field presents it
// (typically on a summary page): the text shown for each sub-kind, the
// caption's and the value's tooltip expressions, how a value too wide for
// its column is shortened, and the field's validity. Plain text, no
// toolkit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
