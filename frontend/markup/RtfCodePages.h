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
// undefined, and for every byte from 0x80 on of a code page not known here
// (the multi-byte Asian code pages among them).
uint32_t character(int32_t codePage, unsigned char byte) noexcept;

// The code page of a font's character set (\fcharsetN); 0 for the default
// character set and the ones not known here (the document's code page
// holds for them).
int32_t ofCharset(int32_t charset) noexcept;

}  // namespace rtfcodepages
