/*
 * Turns a braced line and its separate action lists into one ordered row of pieces, splitting both
 * strings with the same helper and pairing links with lists in a single pass.
 */
#include "gui/layout/LinkRules.h"

#include <cstring>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string trimmed(const std::string& text)
{
    size_t begin = 0, end = text.size();
    while (begin < end && isBlank(text[begin])) ++begin;
    while (end > begin && isBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// The pieces between the separators, empty ones kept ('a;' gives 'a', '').
std::vector<std::string> splitKeepingEmpty(const char* text, const char* separators)
{
    std::vector<std::string> pieces;
    const char* p = text != nullptr ? text : "";
    if (*p == 0) return pieces;
    for (;;) {
        const size_t length = std::strcspn(p, separators);
        pieces.emplace_back(p, length);
        if (p[length] == 0) break;
        p += length + 1;
    }
    return pieces;
}

}  // namespace

std::vector<LinkTextPiece> splitLinkText(const char* content, const char* actions)
{
    const std::vector<std::string> pieces = splitKeepingEmpty(content, "{}");
    const std::vector<std::string> lists = splitKeepingEmpty(actions, ";");
    std::vector<LinkTextPiece> line;
    size_t nextList = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (pieces[i].empty()) continue;
        LinkTextPiece piece;
        piece.text = pieces[i];
        // Being a link depends on the position in the unfiltered split, so empty pieces must
        // survive until here: "{a}" splits into "", "a", "", and "a" at index 1 is a link.
        piece.link = i % 2 == 1;
        // Only links that reach this line take a list: in "x{}y{b}" the empty pair uses none up,
        // so "b" gets the first.
        if (piece.link && nextList < lists.size()) piece.action = trimmed(lists[nextList++]);
        line.push_back(piece);
    }
    return line;
}
