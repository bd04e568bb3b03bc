// The characters of the code pages that RTF texts name for their escaped
// bytes ("\'hh"): the document's code page (\ansicpg, or \ansi, \mac, \pc,
// \pca) and the character sets and code pages of the font table
// (\fcharset, \cpg).
#pragma once

#include <cstdint>

namespace rtfcodepages {

constexpr int32_t Windows1252 = 1252;

// The Unicode character of a byte in the code page; the bytes below 0x80
// are ASCII in every code page. 0 for a byte the code page leaves
// undefined, and for every byte from 0x80 on of a code page not known here.
// A byte of a multi-byte code page that is no lead byte is decoded by
// systemCharacter.
uint32_t character(int32_t codePage, unsigned char byte) noexcept;

// Whether the byte is the lead byte of a two-byte character in one of the
// multi-byte Asian code pages (932 Shift-JIS, 936 GBK, 949 Unified Hangul,
// 950 Big5); false in every other code page.
bool isLeadByte(int32_t codePage, unsigned char byte) noexcept;

// The Unicode character of one byte (count 1) or of a lead byte and its
// trail byte (count 2) in a multi-byte code page, by the system's own
// conversion (RtfCodePages_win.cpp); 0 where the code page defines none.
// The host build has no such conversion (RtfCodePages_posix.cpp): 0 for
// every byte from 0x80 on, so those characters are shown as "?".
uint32_t systemCharacter(int32_t codePage, const unsigned char* bytes, int32_t count) noexcept;

// The code page of a font's character set (\fcharsetN); 0 for the default
// character set and the ones not known here (the document's code page
// holds for them).
int32_t ofCharset(int32_t charset) noexcept;

}  // namespace rtfcodepages
