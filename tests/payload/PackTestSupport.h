// Helpers for the packer's tests: a scratch folder in the temporary folder,
// files in it, and a stand-in program image that holds the payload offset
// marker and the command-line override block exactly as a linked installer
// does (composed at run time from their pieces, so that the texts never
// appear in the test program itself).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "payload/CommandLineOverride.h"
#include "payload/PayloadFormat.h"
#include "tools/packer/PayloadWriter.h"
#include "tests/support/ScratchFolder.h"

namespace PackTest {

typedef PayloadWriter::Bytes Bytes;

inline std::string toUtf8(const std::filesystem::path& p)
{
    return p.u8string();
}

// A fresh folder under the temporary folder, removed with its contents.
using ::ScratchFolder;

inline Bytes readAll(const std::string& path)
{
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeAll(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(std::filesystem::u8path(path), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline Bytes randomBytes(size_t n, uint32_t seed)
{
    std::mt19937 engine(seed);
    Bytes out(n);
    for (uint8_t& b : out) b = uint8_t(engine());
    return out;
}

inline Bytes textBytes(size_t n)
{
    std::string text;
    for (int i = 0; text.size() < n; ++i) text += "line " + std::to_string(i) + " of a compressible product file\n";
    text.resize(n);
    return Bytes(text.begin(), text.end());
}

inline void append(Bytes& out, const void* data, size_t n)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    out.insert(out.end(), p, p + n);
}

inline Bytes markerText()
{
    Bytes m;
    const volatile char* head = PayloadOffsetMarkerHead;
    const volatile char* tail = PayloadOffsetMarkerTail;
    for (int i = 0; head[i]; ++i) m.push_back(uint8_t(head[i]));
    for (int i = 0; tail[i]; ++i) m.push_back(uint8_t(tail[i]));
    m.resize(PayloadOffsetMarkerSize, 0);
    return m;
}

// The stand-in program: filler, the marker, filler, the override block and
// its end text, filler. Offsets of the two fields are returned.
struct FakeImage {
    Bytes bytes;
    size_t markerAt = 0;
    size_t blockAt = 0;
};

inline FakeImage fakeImage(bool withBlock = true, size_t filler = 6000)
{
    FakeImage image;
    image.bytes = randomBytes(filler, 7);
    image.markerAt = image.bytes.size();
    Bytes marker = markerText();
    append(image.bytes, marker.data(), marker.size());
    Bytes more = randomBytes(1000, 8);
    append(image.bytes, more.data(), more.size());
    if (withBlock) {
        image.blockAt = image.bytes.size();
        char start[CommandLineOverrideStartLength + 1];
        char end[CommandLineOverrideEndLength + 1];
        composeCommandLineOverrideStartText(start);
        composeCommandLineOverrideEndText(end);
        Bytes block(CommandLineOverrideBlockSize, 0);
        std::memcpy(block.data(), start, CommandLineOverrideStartLength);
        append(image.bytes, block.data(), block.size());
        append(image.bytes, end, sizeof(end));
    }
    append(image.bytes, more.data(), 500);
    return image;
}

inline uint32_t u32At(const Bytes& b, size_t at)
{
    uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

}  // namespace PackTest
