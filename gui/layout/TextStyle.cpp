/*
 * Turns an element's details text into a TextStyle and puts a colour into the body tags of an HTML
 * page. The style parser splits the text into key and value pairs and writes each known key over
 * the defaults, so the order of the items decides between repeats. The two entry points share no
 * state.
 */
#include "gui/layout/TextStyle.h"

#include <cstdio>

#include "foundation/GrowableArray.h"
#include "foundation/StringUtils.h"

namespace {

constexpr int32_t HtmlHeaderSize = 128;

// The two tables are parallel: the index of the matching name picks the code, so they must change
// together.
uint8_t alignCode(const char* value)
{
    static const char* const names[] = {"left", "right", "center", "justify"};
    static const uint8_t codes[] = {TextAlignLeft, TextAlignRight, TextAlignCenter, TextAlignJustify};
    if (value == nullptr) return TextAlignNone;
    for (size_t i = 0; i < sizeof(names) / sizeof(names[0]); ++i) {
        if (compareNoCase(value, names[i]) == 0) return codes[i];
    }
    return TextAlignNone;
}

// The first character decides between relative and absolute, because a strict integer may carry a
// sign itself. With a default of 9, "+2" gives 11, "-2" gives 7 and "12" gives 12.
void applyFontSize(const char* value, int32_t defaultPointSize, TextStyle& style)
{
    if (value == nullptr || value[0] == 0) return;
    int32_t number = 0;
    const bool parsed = parseIntStrict(value, &number);
    if (value[0] == '+' || value[0] == '-') {
        style.fontSize = defaultPointSize + (parsed ? number : 0);
    } else if (parsed) {
        style.fontSize = number;
    }
}

}  // namespace

TextStyle parseTextStyle(const char* details, int32_t defaultPointSize) noexcept
{
    TextStyle style;
    if (details == nullptr || details[0] == 0) return style;
    StringPairArray items;
    parseKeyValueList(details, items, ";", '=', 0);
    for (int32_t i = 0; i < items.count; ++i) {
        const char* key = items[i].first.c_str();
        const char* value = items[i].second.c_str();
        if (key == nullptr) continue;
        if (compareNoCase(key, "QuerlMarkdown") == 0) {
            style.markdown = true;
        } else if (compareNoCase(key, "font-size") == 0) {
            applyFontSize(value, defaultPointSize, style);
        } else if (compareNoCase(key, "HAlign") == 0 || compareNoCase(key, "TAlign") == 0) {
            const uint8_t code = alignCode(value);
            // An unknown alignment is skipped, so an earlier valid item keeps its effect.
            if (code == TextAlignNone) continue;
            if (key[0] == 'h' || key[0] == 'H')
                style.hAlign = code;
            else
                style.tAlign = code;
        }
    }
    return style;
}

RefString colourHtmlBody(const char* content, const char* colour) noexcept
{
    if (content == nullptr) return RefString();
    char header[HtmlHeaderSize];
    std::snprintf(header, sizeof(header), "<body><font color=\"%s\">", colour != nullptr ? colour : "");
    StringPairArray pairs(4);
    const StringPair list[] = {StringPair("<BODY>", header), StringPair("<body>", header),
                               StringPair("</BODY>", "</font></body>"), StringPair("</body>", "</font></body>")};
    for (const StringPair& pair : list) {
        // A partly filled list would replace only some of the tags, so a failed append gives up
        // the whole result.
        if (!pairs.append(pair)) return RefString();
    }
    return replaceAll(content, pairs);
}
