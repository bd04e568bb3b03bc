// ProductGenerator: the stand-in product contents of the benchmarks.
// Text made of words from a small vocabulary and numbers, which compresses
// about as well as source files and documents do, and noise, which does not
// compress at all; both drawn from a seeded engine, so that every run makes
// the same bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace ProductGenerator {

// Appends n bytes of product-like text.
inline void appendText(std::vector<uint8_t>* out, size_t n, std::mt19937& engine)
{
    static const char* const words[] = {"install", "product", "file",    "version",   "the",    "of",
                                        "and",     "value",   "setting", "directory", "module", "library",
                                        "data",    "return",  "struct",  "const",     "int",    "for",
                                        "while",   "if",      "else",    "error",     "result", "buffer"};
    const size_t count = sizeof(words) / sizeof(words[0]);
    const size_t end = out->size() + n;
    out->reserve(end + 32);
    while (out->size() < end) {
        const char* w = words[engine() % count];
        out->insert(out->end(), w, w + std::strlen(w));
        uint32_t r = engine();
        if ((r & 7) == 0) {
            std::string number = std::to_string(r >> 8);
            out->insert(out->end(), number.begin(), number.end());
        }
        out->push_back((r & 0x30) == 0 ? '\n' : ' ');
    }
    out->resize(end);
}

// Appends n bytes of noise (the last n % 4 bytes are zero).
inline void appendNoise(std::vector<uint8_t>* out, size_t n, std::mt19937& engine)
{
    size_t at = out->size();
    out->resize(at + n);
    for (size_t i = 0; i + 4 <= n; i += 4) {
        uint32_t r = engine();
        std::memcpy(&(*out)[at + i], &r, 4);
    }
}

inline void appendContent(std::vector<uint8_t>* out, size_t n, bool text, std::mt19937& engine)
{
    if (text)
        appendText(out, n, engine);
    else
        appendNoise(out, n, engine);
}

// Writes (or appends) the bytes to a file; false when that fails.
inline bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes, bool append = false)
{
    FILE* out = std::fopen(path.c_str(), append ? "ab" : "wb");
    if (out == nullptr) return false;
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return std::fclose(out) == 0 && ok;
}

// A file of text or noise written in pieces of 8 MiB, so that generating a
// large one holds little memory.
inline bool writeContent(const std::string& path, int64_t size, bool text, std::mt19937& engine)
{
    if (!writeBytes(path, std::vector<uint8_t>())) return false;
    std::vector<uint8_t> piece;
    for (int64_t left = size; left > 0;) {
        size_t n = size_t(std::min<int64_t>(left, 8 << 20));
        piece.clear();
        appendContent(&piece, n, text, engine);
        if (!writeBytes(path, piece, true)) return false;
        left -= int64_t(n);
    }
    return true;
}

}  // namespace ProductGenerator
