// Portable rules of the text-with-links field: its line split into plain
// pieces and links, and each link's action list. Plain text, no toolkit.
#pragma once

#include <string>
#include <vector>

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
