// A small payload writer for the tests: blobs (plain and solid), payload
// headers, installations tables and the integrity trailer, all as byte
// strings, so that a test can build an archive, damage it on purpose and
// hand it to the reader.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "payload/Md5.h"
#include "payload/PayloadFormat.h"

namespace ArchiveBuilder {

// Holds binary data, zeros included, so the length is size() and never the first zero byte.
typedef std::string Bytes;

// The blob writers ignore the content of a link: its header gets size 0 and no digest, and no
// bytes follow it.
struct Entry {
    std::string alias;
    std::string sourceName;  // the file's base name; for a link: the target alias
    Bytes content;
    bool link = false;
};

// An empty sourceName falls back to the alias, so a file entry with an empty source name has to be
// set up by hand.
inline Entry fileEntry(const std::string& alias, const Bytes& content, const std::string& sourceName = "")
{
    Entry e;
    e.alias = alias;
    e.sourceName = sourceName.empty() ? alias : sourceName;
    e.content = content;
    return e;
}

inline Entry linkEntry(const std::string& alias, const std::string& target)
{
    Entry e;
    e.alias = alias;
    e.sourceName = target;
    e.link = true;
    return e;
}

// Copies the object's memory as it stands, padding and host byte order included, so T must be
// trivially copyable and its layout is the stored format.
template <class T>
void put(Bytes& out, const T& value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof(value));
}

// Overwrites in place and never grows the string: at + sizeof(T) must not exceed its size.
template <class T>
void putAt(Bytes& out, size_t at, const T& value)
{
    memcpy(&out[at], &value, sizeof(value));
}

template <class T>
T getAt(const Bytes& in, size_t at)
{
    // Copied rather than cast, because the offset need not be aligned for T. The same bound as in
    // putAt applies.
    T value;
    memcpy(&value, &in[at], sizeof(value));
    return value;
}

inline Bytes zlibCompress(const Bytes& content, int level = 6)
{
    // Starts as the worst-case size, so the output buffer cannot be too small; compress2 then sets
    // it to the real length. Empty content still yields a few bytes, so an empty result means
    // failure.
    uLongf length = compressBound(static_cast<uLong>(content.size()));
    Bytes out(length, '\0');
    int r = compress2(reinterpret_cast<Bytef*>(&out[0]), &length, reinterpret_cast<const Bytef*>(content.data()),
                      static_cast<uLong>(content.size()), level);
    if (r != Z_OK) return Bytes();
    out.resize(length);
    return out;
}

// contentSize and the digest describe the unpacked content, while storedSize is whatever the
// caller will append after the header.
inline PayloadEntryHeader entryHeader(const Entry& e, int64_t storedSize)
{
    PayloadEntryHeader h;
    // Also supplies the terminating zeros of the two names, since the copies below stop one byte
    // short of each field and cut longer names.
    memset(&h, 0, sizeof(h));
    h.tag = PayloadEntryTag;
    h.contentSize = e.link ? 0 : static_cast<int64_t>(e.content.size());
    h.storedSize = storedSize;
    h.flags = e.link ? PayloadEntryFlagDuplicateLink : 0;
    if (!e.link) computeMd5(e.content.data(), static_cast<uint32_t>(e.content.size()), h.md5);
    strncpy(h.sourceName, e.sourceName.c_str(), sizeof(h.sourceName) - 1);
    strncpy(h.alias, e.alias.c_str(), sizeof(h.alias) - 1);
    return h;
}

// A full-sized entry header with nothing but its tag set; no content follows it.
inline Bytes endRecord()
{
    PayloadEntryHeader h;
    memset(&h, 0, sizeof(h));
    h.tag = PayloadEndRecordTag;
    Bytes out;
    put(out, h);
    return out;
}

// Entries with zlib-compressed contents, then the end record.
inline Bytes plainBlob(const std::vector<Entry>& entries)
{
    Bytes out;
    for (const Entry& e : entries) {
        // Compressed before the header is written, because the header comes first and carries the
        // stored size.
        Bytes stored = e.link ? Bytes() : zlibCompress(e.content);
        put(out, entryHeader(e, static_cast<int64_t>(stored.size())));
        out += stored;
    }
    return out + endRecord();
}

// Entries with raw contents (the unpacked form of a solid blob).
inline Bytes rawSequence(const std::vector<Entry>& entries)
{
    Bytes out;
    for (const Entry& e : entries) {
        // The conditional yields a temporary copy in either case; binding it to the reference
        // keeps it alive to the end of the loop body.
        const Bytes& stored = e.link ? Bytes() : e.content;
        put(out, entryHeader(e, static_cast<int64_t>(stored.size())));
        out += stored;
    }
    return out + endRecord();
}

inline SolidStreamHeader solidHeader(uint32_t chunkCount)
{
    SolidStreamHeader h;
    memcpy(h.text, SolidStreamText, sizeof(h.text));
    h.version = SolidStreamVersion;
    h.formatWord = SolidStreamFormatWord;
    h.chunkCount = chunkCount;
    return h;
}

// A solid stream from explicit chunks and descriptors (for hostile tests):
// the header, the descriptors as given, then the chunk bytes.
inline Bytes solidStreamRaw(const std::vector<SolidChunkDescriptor>& descriptors, const Bytes& chunkBytes,
                            uint32_t chunkCount = 0)
{
    Bytes out;
    put(out, solidHeader(chunkCount ? chunkCount : static_cast<uint32_t>(descriptors.size())));
    for (const SolidChunkDescriptor& d : descriptors) put(out, d);
    return out + chunkBytes;
}

// The unpacked bytes cut into chunkCount nearly equal pieces, each
// compressed on its own, back to back behind the descriptors.
inline Bytes solidStream(const Bytes& unpacked, uint32_t chunkCount)
{
    std::vector<SolidChunkDescriptor> descriptors;
    Bytes chunks;
    // Compressed offsets count from the start of the stream, so the header and all descriptors
    // come before the first chunk.
    const int64_t headerSize = solidStreamHeaderSize(chunkCount);
    const size_t total = unpacked.size();
    size_t at = 0;
    for (uint32_t k = 0; k < chunkCount; ++k) {
        // The first total % chunkCount pieces take one byte more: 10 bytes in 3 chunks give 4, 3
        // and 3, at offsets 0, 4 and 7. With more chunks than bytes, the last pieces are empty but
        // still get a compressed stream.
        size_t piece = total / chunkCount + (k < total % chunkCount ? 1 : 0);
        Bytes compressed = zlibCompress(unpacked.substr(at, piece));
        SolidChunkDescriptor d;
        d.unpackedOffset = static_cast<int64_t>(at);
        d.unpackedSize = static_cast<int64_t>(piece);
        // Must be read before this chunk is appended, while chunks.size() is still its start.
        d.compressedOffset = headerSize + static_cast<int64_t>(chunks.size());
        d.compressedSize = static_cast<int64_t>(compressed.size());
        descriptors.push_back(d);
        chunks += compressed;
        at += piece;
    }
    return solidStreamRaw(descriptors, chunks);
}

// Chunks are cut by size alone, so an entry's header or content can run across a chunk border.
inline Bytes solidBlob(const std::vector<Entry>& entries, uint32_t chunkCount)
{
    return solidStream(rawSequence(entries), chunkCount);
}

// 44-byte table header, then each record and its payload.
inline Bytes installationsTable(const std::vector<std::pair<std::string, Bytes>>& products)
{
    Bytes records;
    for (const auto& product : products) {
        InstallationRecordHeader r;
        memset(&r, 0, sizeof(r));
        strncpy(r.alias, product.first.c_str(), sizeof(r.alias) - 1);
        r.payloadSize = product.second.size();
        put(records, r);
        records += product.second;
    }
    InstallationsTableHeader h;
    memset(&h, 0, sizeof(h));
    h.recordCount = static_cast<uint32_t>(products.size());
    // Counts the records with their payloads, not the table header in front of them.
    h.tableSize = records.size();
    Bytes out;
    put(out, h);
    return out + records;
}

// The counts are not derived from the blobs: the caller sets them to match, without counting the
// end records. The head blob flag is set even if headBlob stays empty.
struct PayloadParts {
    Bytes headBlob;
    uint32_t headCount = 0;
    Bytes dataBlob;
    uint32_t dataCount = 0;
    Bytes installations;  // an installationsTable, or empty
    uint32_t flags = PayloadFlagHeadBlob;
};

inline PayloadHeader payloadHeader(const PayloadParts& parts)
{
    PayloadHeader h;
    memset(&h, 0, sizeof(h));
    h.controlWord1 = PayloadControlWord1;
    h.controlWord2 = PayloadControlWord2;
    h.controlWord3 = PayloadControlWord3;
    // Unpacked and stored size are both the blob's length as given; compression inside it shows
    // only in its own headers.
    h.dataUnpackedSize = parts.dataBlob.size();
    h.dataStoredSize = static_cast<int64_t>(parts.dataBlob.size());
    h.dataEntryCount = parts.dataCount;
    h.flags = parts.flags;
    h.headUnpackedSize = static_cast<uint32_t>(parts.headBlob.size());
    h.headStoredSize = static_cast<int32_t>(parts.headBlob.size());
    h.headEntryCount = parts.headCount;
    // Measured from the start of the payload, with 0 for no table. Blobs of 100 and 50 bytes put
    // it at sizeof(PayloadHeader) + 150, which holds only while payload() keeps the same order.
    h.installationsOffset = parts.installations.empty()
        ? 0
        : static_cast<int64_t>(sizeof(PayloadHeader) + parts.headBlob.size() + parts.dataBlob.size());
    return h;
}

// Header, head blob, data blob, installations table, back to back.
inline Bytes payload(const PayloadParts& parts)
{
    Bytes out;
    put(out, payloadHeader(parts));
    return out + parts.headBlob + parts.dataBlob + parts.installations;
}

// A payload whose head blob holds only the installation script.
inline Bytes scriptPayload(const std::string& script)
{
    PayloadParts parts;
    parts.headBlob = plainBlob({fileEntry("install.xml", script)});
    parts.headCount = 1;
    return payload(parts);
}

// Covers from up to but not including to; needs from <= to <= bytes.size().
inline Bytes md5Of(const Bytes& bytes, size_t from, size_t to)
{
    uint8_t digest[16];
    computeMd5(bytes.data() + from, static_cast<uint32_t>(to - from), digest);
    return Bytes(reinterpret_cast<const char*>(digest), 16);
}

// Appends "MD5SUM: " (over everything before it) or "v2sum: " (from 5000 on)
// and the digest.
inline void appendTrailer(Bytes& file, bool signedForm = false)
{
    // Taken before anything is appended, so the digest covers neither the marker nor itself. The
    // signed form needs a file at least as long as its coverage start.
    size_t m = file.size();
    Bytes digest = signedForm ? md5Of(file, ChecksumSignedCoverageStart, m) : md5Of(file, 0, m);
    file += signedForm ? Bytes(ChecksumMarkerSigned, ChecksumMarkerSignedLength)
                       : Bytes(ChecksumMarkerFull, ChecksumMarkerFullLength);
    file += digest;
}

// Deterministic filler bytes: compressible text or noise.
inline Bytes textBytes(size_t n, unsigned seed = 1)
{
    static const char* words[] = {"install ", "payload ", "entry ", "alias ", "chunk ", "data\n"};
    Bytes out;
    while (out.size() < n) {
        // Unsigned wrap-around is intended, and the same seed gives the same bytes. The word is
        // picked from the higher bits because the low bits of such a generator repeat quickly.
        seed = seed * 1103515245u + 12345u;
        out += words[(seed >> 16) % 6];
    }
    out.resize(n);
    return out;
}

inline Bytes noiseBytes(size_t n, unsigned seed = 7)
{
    Bytes out(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        out[i] = static_cast<char>(seed >> 24);
    }
    return out;
}

// A file in the temporary folder, removed when the object goes.
class TempFile {
public:
    explicit TempFile(const std::string& name, const Bytes& content = Bytes())
    {
        // Shared by all objects in the process, so two files with the same name get different
        // paths.
        static unsigned counter = 0;
        std::filesystem::path dir = std::filesystem::temp_directory_path();
        location = (dir / ("payloadtest_" + std::to_string(++counter) + "_" + name)).string();
        write(content);
    }
    ~TempFile()
    {
        // The overload with an error code does not throw, so a file that is already gone does no
        // harm in the destructor.
        std::error_code ignored;
        std::filesystem::remove(location, ignored);
    }
    // A copy would remove the file while the other object still uses it.
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // Replaces the whole file, so shorter content leaves no old tail; the stream is closed on
    // return and the file can be read at once.
    void write(const Bytes& content) const
    {
        std::ofstream out(location, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
    }
    // Valid only as long as the object lives.
    const char* path() const { return location.c_str(); }

private:
    std::string location;
};

inline Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    Bytes out;
    // The last, short read fails but still delivers bytes, hence the gcount check in the loop:
    // 70000 bytes arrive as 65536 and 4464. A file that cannot be opened gives an empty string,
    // like an empty one.
    char piece[65536];
    while (in.read(piece, sizeof(piece)) || in.gcount() > 0) out.append(piece, static_cast<size_t>(in.gcount()));
    return out;
}

}  // namespace ArchiveBuilder
