// RTF texts as a word processor writes them, and what a reader sees of
// them: every word and accent, each with its character styles. The
// converter's tests check them on the console's text and the callback's
// calls; the window's tests in the rich text control.
#pragma once

#include <string>
#include <vector>

#include "frontend/markup/RtfCodePages.h"

namespace rtfcases {

// A piece of the text and its styles: letters b (bold), i (italic), u
// (underline); "" plain.
struct Span {
    const char* text;
    const char* styles;
};

struct Case {
    const char* name;
    const char* rtf;
    const char* text;  // UTF-8, paragraphs ended by "\n"
    std::vector<Span> spans;
    // The text where the build has no conversion of the multi-byte Asian
    // code pages (the host build); null: the same text.
    const char* undecodedText = nullptr;
};

// Whether this build decodes the multi-byte code pages (Windows does, by
// the system's conversion).
inline bool decodesMultiByte()
{
    const unsigned char day[2] = {0x93, 0xFA};
    return rtfcodepages::systemCharacter(932, day, 2) != 0;
}

// The text that this build shows of the case.
inline const char* expectedText(const Case& c)
{
    return c.undecodedText != nullptr && !decodesMultiByte() ? c.undecodedText : c.text;
}

inline const std::vector<Case>& cases()
{
    static const std::vector<Case> table = {
        {"a group's text is shown, its style ends with it",
         "{\\rtf1 before {\\b BOLD} after}",
         "before BOLD after",
         {{"before ", ""}, {"BOLD", "b"}, {" after", ""}}},
        {"italic groups do not leak",
         "{\\rtf1 {\\i one} two {\\i three} four}",
         "one two three four",
         {{"one", "i"}, {" two ", ""}, {"three", "i"}, {" four", ""}}},
        {"bold on and off inside a line", "{\\rtf1 x \\b y\\b0  z}", "x y z", {{"x ", ""}, {"y", "b"}, {" z", ""}}},
        {"styles ended in another order than begun",
         "{\\rtf1 \\b a\\i b\\b0 c\\i0 d\\ul e\\ulnone f}",
         "abcdef",
         {{"a", "b"}, {"b", "bi"}, {"c", "i"}, {"d", ""}, {"e", "u"}, {"f", ""}}},
        {"a line that is one group, and nested groups",
         "{\\rtf1 {\\b Heading}\\par {\\i outer {\\b inner} outer}\\par text}",
         "Heading\nouter inner outer\ntext",
         {{"Heading", "b"}, {"outer ", "i"}, {"inner", "bi"}, {" outer", "i"}, {"text", ""}}},
        {"a paragraph reset keeps the character style; plain ends it",
         "{\\rtf1 \\b a\\par\\pard\\qc b\\plain  c}",
         "a\nb c",
         {{"a", "b"}, {"b", "b"}, {" c", ""}}},
        {"escaped bytes in the document's code page",
         "{\\rtf1\\ansi\\ansicpg1252 Stra\\'dfe, K\\'f6ln, M\\'fcnchen \\'80 \\'a9}",
         "Stra\xc3\x9f"
         "e, K\xc3\xb6ln, M\xc3\xbcnchen \xe2\x82\xac \xc2\xa9",
         {{"Stra\xc3\x9f"
           "e",
           ""}}},
        {"Windows-1252 without a code page", "{\\rtf1 \\'e9\\'fc\\'df}", "\xc3\xa9\xc3\xbc\xc3\x9f", {}},
        {"another code page",
         "{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2}",
         "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82",
         {}},
        {"the code page of a font's character set",
         "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}{\\f1\\fcharset204 Arial;}}"
         "caf\\'e9 {\\f1 \\'cc\\'e8\\'f0} \\'e9}",
         "caf\xc3\xa9 \xd0\x9c\xd0\xb8\xd1\x80 \xc3\xa9",
         {}},
        {"Unicode characters and their fallbacks",
         "{\\rtf1 caf\\u233?, \\uc2\\u8364\\'80\\'80!{\\uc0\\u252 x} \\u-10179?\\u-8704?}",
         "caf\xc3\xa9, \xe2\x82\xac!\xc3\xbcx \xf0\x9f\x98\x80",
         {}},
        {"destinations that are not text",
         "{\\rtf1\\ansi{\\fonttbl{\\f0\\froman Times New Roman;}}{\\colortbl;\\red255\\green0\\blue0;}"
         "{\\stylesheet{\\s0 Normal;}}{\\info{\\title The title}{\\author Someone}}{\\*\\generator Writer 1.0;}"
         "{\\*\\unknowndestination hidden}{\\pict\\pngblip\\picw10 89504e47}{\\header page header}"
         "\\pard\\cf1 Visible {\\*\\bkmkstart mark}text{\\*\\bkmkend mark}.}",
         "Visible text.",
         {{"Visible text.", ""}}},
        {"binary data is skipped whole", "{\\rtf1 a{\\pict\\bin2 }}}b}", "ab", {}},
        {"a licence with a heading and clause titles",
         "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\pard\\qc{\\b\\fs28 Licence Agreement}\\par"
         "\\pard{\\b 1. Use.} You may use the product.\\par{\\b 2. Copies.} Keep one copy\\rquote s "
         "notice.}",
         "Licence Agreement\n1. Use. You may use the product.\n2. Copies. Keep one copy's notice.",
         {{"Licence Agreement", "b"},
          {"1. Use.", "b"},
          {" You may use the product.", ""},
          {"2. Copies.", "b"},
          {" Keep one copy's notice.", ""}}},
        {"a lead byte and its trail byte in a multi-byte document code page",
         "{\\rtf1\\ansi\\ansicpg932 \\'93\\'fa\\uc2\\u26412\\'96\\'7b\\'8c\\'ea, \\'83A\\'95\\\\ \\'b1 "
         "\\b \\'93\\'fa\\b0  a\\'93}",
         "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e, \xe3\x82\xa2\xe8\xa1\xa8 \xef\xbd\xb1 \xe6\x97\xa5 a?",
         {{"\xe6\x9c\xac", ""}},
         "?\xe6\x9c\xac?, ?? ? ? a?"},
        {"the multi-byte code pages of fonts' character sets",
         "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset134 SimSun;}{\\f2\\fcharset129 Gulim;}"
         "{\\f3\\fcharset136 MingLiU;}}caf\\'e9 {\\f1 \\'d6\\'d0\\'ce\\'c4} {\\f2\\i \\'c7\\'d1\\'b1\\'b9} "
         "{\\f3 \\'a4\\'a4\\'a4\\'e5} \\'e9}",
         "caf\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87 \xed\x95\x9c\xea\xb5\xad \xe4\xb8\xad\xe6\x96\x87 \xc3\xa9",
         {{"caf\xc3\xa9 ", ""}},
         "caf\xc3\xa9 ?? ?? ?? \xc3\xa9"},
    };
    return table;
}

}  // namespace rtfcases
