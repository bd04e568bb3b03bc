/*
 * Turns a variable's raw text into what a read-only field shows, by plain string work that keeps
 * no state between calls. formatParameter is the entry: it replaces null texts by empty ones, then
 * picks by sub-kind how the value and the caption's tooltip are made. The radio case splits its
 * lists, reads the value as an index and passes the tips on to radioParameterTips. The shortening
 * and validity rules are separate questions about the same sub-kind codes.
 */
#include "gui/layout/ParameterRules.h"

#include <cctype>
#include <cstring>

#include "engine/DialogModel.h"
#include "foundation/PathText.h"

namespace {

// The directory as a path: "/" made "\\", runs of "\\" collapsed, blanks
// trimmed (the correction only removes and replaces, in place).
std::string asPath(const char* text)
{
    std::string value(text);
    if (value.empty()) return value;
    toBackslashes(&value[0]);
    // The correction works on the raw buffer and may shorten the text, but the string still has
    // its old length; without this the leftover tail would stay in the value.
    value.resize(std::strlen(value.c_str()));
    return value;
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
    // Empty options are dropped before counting, so "a;;b" has b at index 1. A value without
    // digits reads as 0 and thus picks the first option; the raw value is shown only for an index
    // outside the list.
    const std::vector<std::string> options = splitSkippingEmpty(description, ';');
    const int64_t i = leadingInteger(value);
    out.value = i >= 0 && i < int64_t(options.size()) ? options[size_t(i)] : std::string(value);
    if (tooltip[0] == 0) return;
    const RadioParameterTips tips = radioParameterTips(splitSkippingEmpty(tooltip, ';'), options.size(), i);
    out.captionTip = tips.captionTip;
    out.captionExpression = tips.captionExpression;
    out.valueExpression = tips.valueExpression;
}

}  // namespace

int64_t leadingInteger(const char* text)
{
    const char* p = text != nullptr ? text : "";
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') ++p;
    bool negative = false;
    // Either sign is consumed, but only one: "--5" stops at the second and gives 0.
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
        if (end > p) pieces.emplace_back(p, end);
        // Stepping past the terminator would read beyond the text, so the last piece ends the loop
        // here.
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
    // With 3 options, 4 tips give the caption tips[0] and option 2 tips[3]; 3 tips leave the
    // caption bare and give option 2 tips[2]; a single tip serves the caption only; 2 tips are
    // used for neither.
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
    const char* v = value != nullptr ? value : "";
    const char* d = description != nullptr ? description : "";
    const char* t = tooltip != nullptr ? tooltip : "";
    ParameterText out;
    switch (subKind) {
    case FieldDirectory:
        out.value = asPath(v);
        captionRule(out, d, t);
        break;
    case FieldCheckBox:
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
    return !(visible && enabled && subKind == FieldDirectory && value.empty());
}
