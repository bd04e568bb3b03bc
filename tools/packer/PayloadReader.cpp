// readPayload: lists (and with unpacking checks) a packed payload in bounded
// memory. It reads the file as the installer's reader does (the same header,
// blob, entry, solid-stream and installations-table rules as
// DecompressManager, the same checks of the solid chunk table through
// checkSolidDescriptors, and the same lookups by alias, the later of two
// equal aliases and links resolved within their blob) but streams every blob
// through zlib piece by piece instead of holding it, so that an installer of
// any size is read with a few buffers of a megabyte.
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <thread>

#include "foundation/ConsoleOutput.h"
#include "payload/DecompressManager.h"
#include "payload/Md5.h"
#include "payload/PayloadFormat.h"
#include "payload/PlatformIo.h"
#include "payload/SolidDecompressor.h"
#include "tools/packer/PayloadWriter.h"

namespace PayloadWriter {

namespace {

constexpr int64_t EntryHeaderSize = int64_t(sizeof(PayloadEntryHeader));
constexpr int64_t PayloadHeaderSize = int64_t(sizeof(PayloadHeader));
constexpr int64_t TableHeaderSize = int64_t(sizeof(InstallationsTableHeader));
constexpr int64_t RecordSize = int64_t(sizeof(InstallationRecordHeader));
constexpr int MaxNestingDepth = 8;
// The reader's limits on a plain entry (DecompressManager::decompressFile).
constexpr int64_t InflateSlack = 1024;
constexpr int64_t MaxZlibRatio = 1032;
constexpr int64_t MaxZlibFraming = 64;
constexpr int64_t ZlibMaxLength = 0xffffffffLL;
constexpr size_t PieceSize = 1 << 20;

std::string format(const char* text, long long a, long long b)
{
    char buffer[256];
    std::snprintf(buffer, sizeof(buffer), text, a, b);
    return buffer;
}

class InputFile {
public:
    explicit InputFile(const std::string& path) : path(path) {}
    ~InputFile()
    {
        if (file) std::fclose(file);
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    bool open(std::string* error)
    {
        file = fopenUtf8(path.c_str(), "rb");
        length = file ? PayloadIo::fileSize(file) : -1;
        if (length < 0) {
            *error = "Failed reading input file: " + path;
            return false;
        }
        return true;
    }
    bool readAt(int64_t at, void* buffer, size_t n, std::string* error)
    {
        if (!PayloadIo::seekTo(file, at) || std::fread(buffer, 1, n, file) != n) {
            *error = "Failed reading input file: " + path;
            return false;
        }
        return true;
    }
    int64_t size() const { return length; }
    // The buffers that streams are inflated through, made once per file.
    std::vector<uint8_t>& input() { return grown(&inflateIn); }
    std::vector<uint8_t>& output() { return grown(&inflateOut); }

private:
    static std::vector<uint8_t>& grown(std::vector<uint8_t>* buffer)
    {
        if (buffer->size() < PieceSize) buffer->resize(PieceSize);
        return *buffer;
    }

    std::vector<uint8_t> inflateIn;
    std::vector<uint8_t> inflateOut;
    std::string path;
    FILE* file = nullptr;
    int64_t length = -1;
};

// One entry of a blob as the walk found it; the names terminated within
// their fields as the reader does.
struct WalkedEntry {
    PayloadEntryHeader header;
    int64_t storedAt = 0;  // plain: the file offset of the stored bytes
    // Solid: the content's digest, taken while the blob streamed past.
    bool digested = false;
    uint8_t md5[16] = {0};
};

struct WalkedBlob {
    bool loaded = false;
    bool solid = false;
    std::vector<WalkedEntry> entries;
};

void terminateNames(PayloadEntryHeader* header)
{
    header->sourceName[PayloadSourceNameSize - 1] = '\0';
    header->alias[PayloadAliasSize - 1] = '\0';
}

std::string overflowText(int64_t size, int64_t position)
{
    return format("Buffer overflow (size: %lld, offset: %lld)!", (long long)size, (long long)position);
}

// One header at position of an unpacked blob of size bytes, read as
// DecompressHelpers::readCompressHeaders reads it: the end record ends the
// blob, an entry is appended, anything else is refused.
bool acceptHeader(const PayloadEntryHeader& header, int64_t position, int64_t size, std::vector<WalkedEntry>* entries,
                  bool* ended, std::string* error)
{
    *ended = header.tag == PayloadEndRecordTag;
    if (*ended) return true;
    if (header.tag != PayloadEntryTag) {
        *error = "Encountered invalid compressed file version!";
        return false;
    }
    const int64_t stored = header.storedSize;
    if (stored < 0 || stored > size - position - EntryHeaderSize) {
        *error = overflowText(size, position);
        return false;
    }
    WalkedEntry walked;
    walked.header = header;
    terminateNames(&walked.header);
    entries->push_back(walked);
    return true;
}

// The entry sequence of an unpacked solid blob of size bytes, fed piece by
// piece; each content is digested as it passes.
class EntryWalker {
public:
    EntryWalker(int64_t size, std::vector<WalkedEntry>* entries) : blobSize(size), entries(entries) {}

    bool feed(const uint8_t* data, size_t n, std::string* error)
    {
        while (n > 0 && !ended) {
            if (skip > 0) {
                size_t take = size_t(std::min<int64_t>(skip, int64_t(n)));
                if (hashing > 0) {
                    size_t h = size_t(std::min<int64_t>(hashing, int64_t(take)));
                    md5Update(&state, data, uint32_t(h));
                    hashing -= int64_t(h);
                    if (hashing == 0) digested();
                }
                skip -= int64_t(take);
                data += take;
                n -= take;
                position += int64_t(take);
                continue;
            }
            if (blobSize < EntryHeaderSize || position > blobSize - EntryHeaderSize) {
                *error = overflowText(blobSize, position);
                return false;
            }
            size_t take = std::min(n, size_t(EntryHeaderSize) - filled);
            std::memcpy(reinterpret_cast<uint8_t*>(&header) + filled, data, take);
            filled += take;
            data += take;
            n -= take;
            if (filled < size_t(EntryHeaderSize)) continue;
            filled = 0;
            if (!acceptHeader(header, position, blobSize, entries, &ended, error)) return false;
            if (ended) return true;
            position += EntryHeaderSize;
            skip = header.storedSize;
            // What the reader serves of a solid entry: its first
            // contentSize bytes (a size beyond the stored ones is refused
            // when served).
            const int64_t content = header.contentSize;
            hashing = (content >= 0 && content <= skip) ? content : 0;
            md5Init(&state);
            if (content == 0) digested();
        }
        return true;
    }

    // The blob is over: its end record must have been found.
    bool finish(std::string* error)
    {
        if (!ended) {
            *error = overflowText(blobSize, position);
            return false;
        }
        return true;
    }

private:
    void digested()
    {
        md5Final(entries->back().md5, &state);
        entries->back().digested = true;
    }

    int64_t blobSize;
    std::vector<WalkedEntry>* entries;
    int64_t position = 0;
    int64_t skip = 0;
    int64_t hashing = 0;
    bool ended = false;
    PayloadEntryHeader header;
    size_t filled = 0;
    Md5State state;
};

// Inflates the zlib stream of stored bytes at `at`, giving each piece of
// output to sink. room: the most it may produce (uncompress's room); the
// stream must end within it. *produced receives what it gave.
template <class Sink>
bool inflateStream(InputFile& file, int64_t at, int64_t stored, int64_t room, int64_t* produced, Sink&& sink,
                   std::string* zlibError)
{
    z_stream zs;
    std::memset(&zs, 0, sizeof(zs));
    if (inflateInit(&zs) != Z_OK) {
        *zlibError = "Encountered error in zlib decompression!";
        return false;
    }
    std::vector<uint8_t>& in = file.input();
    std::vector<uint8_t>& out = file.output();
    int64_t left = stored;
    *produced = 0;
    int result = Z_OK;
    std::string readError;
    while (result != Z_STREAM_END) {
        if (zs.avail_in == 0) {
            if (left == 0) break;
            size_t n = size_t(std::min<int64_t>(left, int64_t(in.size())));
            if (!file.readAt(at + (stored - left), in.data(), n, &readError)) {
                inflateEnd(&zs);
                *zlibError = readError;
                return false;
            }
            left -= int64_t(n);
            zs.next_in = in.data();
            zs.avail_in = uInt(n);
        }
        zs.next_out = out.data();
        zs.avail_out = uInt(out.size());
        result = inflate(&zs, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) break;
        size_t got = out.size() - zs.avail_out;
        if (*produced + int64_t(got) > room) {
            result = Z_BUF_ERROR;
            break;
        }
        sink(out.data(), got);
        *produced += int64_t(got);
        if (result == Z_BUF_ERROR && zs.avail_in == 0 && left == 0) break;
    }
    inflateEnd(&zs);
    if (result != Z_STREAM_END) {
        *zlibError = "Encountered error in zlib decompression! (code " +
            std::to_string(result == Z_OK ? Z_BUF_ERROR : result) + ")";
        return false;
    }
    return true;
}

// A blob at `at` of storedSize bytes: plain (entries walked by their headers,
// each stored range skipped) or solid (every chunk inflated in the order of
// the unpacked bytes, the entries walked and digested as they pass).
bool walkBlob(InputFile& file, int64_t at, int64_t storedSize, int64_t entryCount, WalkedBlob* blob, std::string* error)
{
    if (storedSize <= 0 || entryCount <= 0) {
        *error = format("Invalid size specification for data blob reading (cs: %lld, cnt: %lld)!",
                        (long long)storedSize, (long long)entryCount);
        return false;
    }
    if (at > file.size() || storedSize > file.size() - at) {
        *error = "The blob at offset " + std::to_string(at) + " with size " + std::to_string(storedSize) +
            " is bigger than the file size " + std::to_string(file.size()) + "!";
        return false;
    }
    uint8_t start[sizeof(SolidStreamHeader)] = {0};
    const size_t startSize = size_t(std::min<int64_t>(storedSize, int64_t(sizeof(start))));
    if (!file.readAt(at, start, startSize, error)) return false;
    SolidDecompressor* probe = createSolidDecompressor(start, int64_t(startSize));
    blob->solid = probe != nullptr;
    delete probe;

    if (!blob->solid) {
        // The headers one after the other, the stored bytes skipped.
        for (int64_t position = 0;;) {
            if (storedSize < EntryHeaderSize || position > storedSize - EntryHeaderSize) {
                *error = overflowText(storedSize, position);
                return false;
            }
            PayloadEntryHeader header;
            bool ended = false;
            if (!file.readAt(at + position, &header, sizeof(header), error) ||
                !acceptHeader(header, position, storedSize, &blob->entries, &ended, error))
                return false;
            if (ended) return true;
            blob->entries.back().storedAt = at + position + EntryHeaderSize;
            position += EntryHeaderSize + header.storedSize;
        }
    }

    // Solid: the stream header and the chunk table, checked as the
    // installer's solid decompressor checks them.
    SolidStreamHeader streamHeader;
    std::memcpy(&streamHeader, start, sizeof(streamHeader));
    if (streamHeader.formatWord != SolidStreamFormatWord || streamHeader.chunkCount < 1 ||
        streamHeader.chunkCount > SolidMaxChunkCount) {
        *error = "Invalid zlib compression header!";
        return false;
    }
    const int64_t headerSize = solidStreamHeaderSize(streamHeader.chunkCount);
    if (storedSize < headerSize) {
        *error = "Could not read the thread number info!";
        return false;
    }
    std::vector<SolidChunkDescriptor> descriptors(streamHeader.chunkCount);
    if (!file.readAt(at + int64_t(sizeof(SolidStreamHeader)), descriptors.data(),
                     descriptors.size() * sizeof(SolidChunkDescriptor), error))
        return false;
    ErrorChain chain;
    int64_t unpacked = 0;
    if (!checkSolidDescriptors(&chain, descriptors.data(), streamHeader.chunkCount, headerSize, storedSize,
                               "corrupted compressed data", &unpacked)
             ->isEmpty()) {
        *error = ErrorChain::toString(&chain).textOrEmpty();
        return false;
    }
    std::vector<const SolidChunkDescriptor*> order;
    for (const SolidChunkDescriptor& d : descriptors) order.push_back(&d);
    std::sort(order.begin(), order.end(), [](const SolidChunkDescriptor* a, const SolidChunkDescriptor* b) {
        return a->unpackedOffset < b->unpackedOffset;
    });
    EntryWalker walker(unpacked, &blob->entries);
    std::string walkError;
    bool walkFailed = false;
    for (const SolidChunkDescriptor* d : order) {
        int64_t produced = 0;
        std::string zlibError;
        bool ok = inflateStream(
            file, at + d->compressedOffset, d->compressedSize, d->unpackedSize, &produced,
            [&](const uint8_t* data, size_t n) {
                if (!walkFailed && !walker.feed(data, n, &walkError)) walkFailed = true;
            },
            &zlibError);
        if (!ok || produced != d->unpackedSize) {
            *error = "Decompressor (chunk " + std::to_string(d - descriptors.data()) +
                "): Decompression failed (compressed size: " + std::to_string(d->compressedSize) + ", " +
                (ok ? std::string("short output") : zlibError) + ", unpacked: " + std::to_string(produced) + " of " +
                std::to_string(d->unpackedSize) + ")";
            return false;
        }
    }
    if (walkFailed) {
        *error = walkError;
        return false;
    }
    return walker.finish(error);
}

// The entry the reader serves for an alias within one blob: the later of
// two equal aliases, links followed to their target (a chain longer than
// the blob is a cycle); -1 when there is none.
int findEntry(const WalkedBlob& blob, const char* alias)
{
    if (!blob.loaded) return -1;
    const int count = int(blob.entries.size());
    const char* wanted = alias;
    for (int hops = 0;; ++hops) {
        int found = -1;
        for (int i = count - 1; i >= 0; --i) {
            if (std::strcmp(blob.entries[size_t(i)].header.alias, wanted) == 0) {
                found = i;
                break;
            }
        }
        if (found < 0) return -1;
        const PayloadEntryHeader& h = blob.entries[size_t(found)].header;
        if (!(h.flags & PayloadEntryFlagDuplicateLink)) return found;
        if (hops >= count) return -1;
        wanted = h.sourceName;
    }
}

// What unpacking one served entry gives.
enum UnpackOutcome {
    UnpackFailed,    // the reader refuses it or zlib fails
    UnpackMismatch,  // unpacked, but not to its size and digest
    UnpackGood,
    UnpackEmpty  // stored size 0: never unpacked
};

UnpackOutcome unpackEntry(InputFile& file, const WalkedBlob& blob, const WalkedEntry& entry)
{
    const int64_t stored = entry.header.storedSize;
    const int64_t content = entry.header.contentSize;
    if (stored <= 0) return UnpackEmpty;
    if (content < 0 ||
        (blob.solid ? content > stored
                    : content > ZlibMaxLength - InflateSlack || content > stored * MaxZlibRatio + MaxZlibFraming))
        return UnpackFailed;
    if (blob.solid)
        return entry.digested && std::memcmp(entry.md5, entry.header.md5, 16) == 0 ? UnpackGood : UnpackMismatch;
    if (stored > ZlibMaxLength) return UnpackFailed;
    Md5State state;
    md5Init(&state);
    int64_t produced = 0;
    std::string zlibError;
    if (!inflateStream(
            file, entry.storedAt, stored, content + InflateSlack, &produced,
            [&](const uint8_t* data, size_t n) { md5Update(&state, data, uint32_t(n)); }, &zlibError))
        return UnpackFailed;
    uint8_t digest[16];
    md5Final(digest, &state);
    return produced == content && std::memcmp(digest, entry.header.md5, 16) == 0 ? UnpackGood : UnpackMismatch;
}

bool readPayloadAt(const std::string& path, int64_t offset, bool unpackAll, int depth, int jobs, ListedPayload* out,
                   std::string* error);

bool loadPayload(InputFile& file, int64_t p, WalkedBlob* head, WalkedBlob* data, PayloadHeader* header,
                 std::vector<InstallationRecord>* records, std::string* error)
{
    const int64_t fileSize = file.size();
    if (fileSize < PayloadHeaderSize || p > fileSize - PayloadHeaderSize) {
        *error = format("The supplied file offset %lld is bigger than the file size %lld!", (long long)p,
                        (long long)fileSize);
        return false;
    }
    if (!file.readAt(p, header, sizeof(*header), error)) return false;
    if (header->controlWord1 != PayloadControlWord1 || header->controlWord2 != PayloadControlWord2 ||
        header->controlWord3 != PayloadControlWord3) {
        *error = "Binary header control values mismatch!";
        return false;
    }
    const int64_t headStored = header->headStoredSize;
    const int64_t blobsStart = p + PayloadHeaderSize;
    if (headStored > 0 && (header->flags & PayloadFlagHeadBlob)) {
        if (!walkBlob(file, blobsStart, headStored, header->headEntryCount, head, error)) return false;
        head->loaded = true;
    }
    if (header->dataStoredSize > 0) {
        if (headStored < 0) {
            *error = "Invalid head blob size " + std::to_string(headStored) + "!";
            return false;
        }
        const int64_t position = blobsStart + headStored;
        const int64_t stored = (header->flags & PayloadFlagHeadBlob) ? header->dataStoredSize : fileSize - position;
        if (!walkBlob(file, position, stored, header->dataEntryCount, data, error)) return false;
        data->loaded = true;
    }

    const int64_t tableOffset = header->installationsOffset;
    if (tableOffset <= 0) return true;
    if (tableOffset >= fileSize - p) {
        *error = format("The supplied installations header offset %lld is bigger than the file size %lld!",
                        (long long)(p + tableOffset), (long long)fileSize);
        return false;
    }
    const int64_t tableAt = p + tableOffset;
    InstallationsTableHeader table;
    if (!file.readAt(tableAt, &table, sizeof(table), error)) return false;
    if (table.recordCount == 0) return true;
    const int64_t available = fileSize - tableAt - TableHeaderSize;
    const char* const endOfData = "Unexpected end of data in installations blob";
    if (available < 0 || table.tableSize > uint64_t(available)) {
        *error = endOfData;
        return false;
    }
    const int64_t tableSize = int64_t(table.tableSize);
    int64_t at = 0;
    for (uint32_t i = 0; i < table.recordCount; ++i) {
        InstallationRecord record;
        if (at > tableSize - RecordSize) {
            *error = endOfData;
            return false;
        }
        if (!file.readAt(tableAt + TableHeaderSize + at, &record.record, sizeof(record.record), error)) return false;
        record.record.alias[InstallationAliasSize - 1] = '\0';
        record.payloadOffset = at + RecordSize;
        if (record.record.payloadSize > uint64_t(tableSize - record.payloadOffset)) {
            *error = endOfData;
            return false;
        }
        records->push_back(record);
        at = record.payloadOffset + int64_t(record.record.payloadSize);
    }
    return true;
}

// Which content each entry is served from (head blob first, then data blob,
// as the installer asks), so that every served content is unpacked once,
// however many aliases lead to it.
struct ServedContents {
    std::vector<std::pair<int, int>> keys;  // (blob, entry) of each distinct content
    std::vector<int> keyOfEntry;            // per entry of both blobs in order; -1 when nothing is served
};

ServedContents findServedContents(const WalkedBlob& head, const WalkedBlob& data)
{
    ServedContents served;
    std::map<std::pair<int, int>, size_t> keyIndex;
    for (const WalkedBlob* blob : {&head, &data}) {
        for (const WalkedEntry& entry : blob->entries) {
            const char* alias = entry.header.alias;
            int servedBlob = 0;
            int index = alias[0] ? findEntry(head, alias) : -1;
            if (index < 0 && alias[0]) {
                servedBlob = 1;
                index = findEntry(data, alias);
            }
            if (index < 0) {
                served.keyOfEntry.push_back(-1);
                continue;
            }
            auto key = std::make_pair(servedBlob, index);
            auto it = keyIndex.emplace(key, served.keys.size()).first;
            if (it->second == served.keys.size()) served.keys.push_back(key);
            served.keyOfEntry.push_back(int(it->second));
        }
    }
    return served;
}

// Unpacks every served content once, the plain ones on several threads
// (each with its own handle of the file).
std::vector<UnpackOutcome> unpackServed(const std::string& path, const WalkedBlob* const blobs[2],
                                        const std::vector<std::pair<int, int>>& keys, int jobs)
{
    std::vector<UnpackOutcome> outcomes(keys.size(), UnpackFailed);
    std::atomic<size_t> nextKey{0};
    auto unpackSome = [&] {
        InputFile own(path);
        std::string ignored;
        if (!own.open(&ignored)) return;
        for (size_t k; (k = nextKey++) < keys.size();) {
            const WalkedBlob& blob = *blobs[keys[k].first];
            outcomes[k] = unpackEntry(own, blob, blob.entries[size_t(keys[k].second)]);
        }
    };
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t threads = std::min<size_t>(keys.size(), jobs > 0 ? size_t(jobs) : cores);
    std::vector<std::thread> helpers;
    for (size_t i = 1; i < threads; ++i) helpers.emplace_back(unpackSome);
    unpackSome();
    for (std::thread& helper : helpers) helper.join();
    return outcomes;
}

// The listing of one entry, with the outcome of unpacking the content it is
// served from (key -1: not unpacked). A duplicate link shows its target's
// size and digest.
ListedEntry listEntry(const WalkedEntry& entry, const char* blobName, int key, const WalkedBlob* const blobs[2],
                      const std::vector<std::pair<int, int>>& keys, const std::vector<UnpackOutcome>& outcomes)
{
    ListedEntry listed;
    listed.blob = blobName;
    listed.alias = entry.header.alias;
    listed.sourceName = entry.header.sourceName;
    listed.contentSize = entry.header.contentSize;
    listed.storedSize = entry.header.storedSize;
    listed.link = (entry.header.flags & PayloadEntryFlagDuplicateLink) != 0;
    std::memcpy(listed.md5, entry.header.md5, 16);
    if (key < 0) return listed;
    const WalkedEntry& target = blobs[keys[size_t(key)].first]->entries[size_t(keys[size_t(key)].second)];
    const UnpackOutcome outcome = outcomes[size_t(key)];
    if (outcome == UnpackEmpty) {
        listed.digestMatches = target.header.contentSize == 0;
    } else if (outcome != UnpackFailed) {
        listed.unpacked = true;
        listed.digestMatches = outcome == UnpackGood;
        if (listed.link) {
            listed.contentSize = target.header.contentSize;
            std::memcpy(listed.md5, target.header.md5, 16);
        }
    }
    return listed;
}

// Each embedded installation's payload, read as a payload of its own one
// level deeper.
bool readInstallations(const std::string& path, int64_t offset, const PayloadHeader& header,
                       const std::vector<InstallationRecord>& records, bool unpackAll, int depth, int jobs,
                       ListedPayload* out, std::string* error)
{
    const int64_t tableBase = offset + header.installationsOffset + TableHeaderSize;
    for (const InstallationRecord& record : records) {
        out->installationAliases.push_back(record.record.alias);
        out->installationSizes.push_back(int64_t(record.record.payloadSize));
        ListedPayload nested;
        if (!readPayloadAt(path, tableBase + record.payloadOffset, unpackAll, depth + 1, jobs, &nested, error)) {
            *error = std::string("installation \"") + record.record.alias + "\": " + *error;
            return false;
        }
        out->installations.push_back(std::move(nested));
    }
    return true;
}

bool readPayloadAt(const std::string& path, int64_t offset, bool unpackAll, int depth, int jobs, ListedPayload* out,
                   std::string* error)
{
    if (depth > MaxNestingDepth) {
        *error = "embedded installations nested deeper than " + std::to_string(MaxNestingDepth) + " levels";
        return false;
    }
    InputFile file(path);
    WalkedBlob head, data;
    PayloadHeader header;
    std::vector<InstallationRecord> records;
    if (offset < 0 || !file.open(error) || !loadPayload(file, offset, &head, &data, &header, &records, error)) {
        if (offset < 0)
            *error = "The decompression manager was not initialized properly! (offset: " + std::to_string(offset) + ")";
        *error = "payload at offset " + std::to_string(offset) + ": " + *error;
        return false;
    }
    const WalkedBlob* const blobs[2] = {&head, &data};
    const char* const names[2] = {"head", "data"};
    ServedContents served;
    if (unpackAll) served = findServedContents(head, data);
    const std::vector<UnpackOutcome> outcomes = unpackServed(path, blobs, served.keys, jobs);

    *out = ListedPayload();
    out->offset = offset;
    out->headSolid = head.solid;
    out->dataSolid = data.solid;
    size_t listedCount = 0;
    for (int t = 0; t < 2; ++t) {
        for (const WalkedEntry& entry : blobs[t]->entries) {
            const int key = unpackAll ? served.keyOfEntry[listedCount++] : -1;
            out->entries.push_back(listEntry(entry, names[t], key, blobs, served.keys, outcomes));
        }
    }
    return readInstallations(path, offset, header, records, unpackAll, depth, jobs, out, error);
}

}  // namespace

bool readPayload(const std::string& path, int64_t offset, bool unpackAll, ListedPayload* out, std::string* error,
                 int jobs)
{
    return readPayloadAt(path, offset, unpackAll, 0, jobs, out, error);
}

}  // namespace PayloadWriter
