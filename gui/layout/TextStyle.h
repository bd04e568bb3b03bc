// The style string of the long-text elements (HTML, plain and rich text):
// the control's Details as ";"-separated key=value items, and the colouring
// of a themed HTML page. Portable: no toolkit here.
//
//   QuerlMarkdown        the text is the installer's own markup (any value)
//   font-size=N          point size N; "+N" / "-N" relative to the default
//                        GUI point size (a relative value that does not parse
//                        adds 0, an absolute one that does not parse, or no
//                        value at all, changes nothing)
//   HAlign=... TAlign=...  left, right, center or justify (any case): the
//                        alignment of headings / paragraphs of an HTML page;
//                        another value changes nothing
//
// Keys are compared without regard to case, a later item overrides an
// earlier one, unknown keys are ignored.
#pragma once

#include <cstdint>

#include "foundation/RefString.h"

enum TextAlignCode : uint8_t {
    TextAlignNone = 0,
    TextAlignLeft = 1,
    TextAlignRight = 2,
    TextAlignCenter = 3,
    TextAlignJustify = 4
};

struct TextStyle {
    bool markdown = false;
    uint8_t hAlign = TextAlignNone;  // TextAlignCode
    uint8_t tAlign = TextAlignNone;  // TextAlignCode
    int32_t fontSize = 0;            // points; 0 = not given
};

// The style of a Details text; all fields 0 / false for a null or empty text.
// defaultPointSize is the point size of the system's default GUI font.
TextStyle parseTextStyle(const char* details, int32_t defaultPointSize) noexcept;

// The content of a native HTML page of a themed script: every exact "<body>"
// or "<BODY>" becomes "<body><font color=\"COLOUR\">" and every "</body>" or
// "</BODY>" becomes "</font></body>"; a body tag with attributes or in mixed
// case stays as it is. colour is the "#rrggbb" text. Null for a null content
// or when memory runs out.
RefString colourHtmlBody(const char* content, const char* colour) noexcept;
