#include "tools/packer/PayloadWriter.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include "foundation/ConsoleOutput.h"
#include "foundation/ErrorChain.h"
#include "foundation/FileReplace.h"
#include "foundation/Memory.h"
#include "foundation/StringUtils.h"
#include "payload/CommandLineOverride.h"
#include "payload/DecompressManager.h"
#include "payload/InstallerChecksum.h"
#include "payload/Md5.h"
#include "payload/PayloadFormat.h"

namespace PayloadWriter {

const char* const ScriptAlias = "install.xml";

namespace {

constexpr int64_t EntryHeaderSize = int64_t(sizeof(PayloadEntryHeader));
constexpr int64_t PayloadHeaderSize = int64_t(sizeof(PayloadHeader));
constexpr int64_t TableHeaderSize = int64_t(sizeof(InstallationsTableHeader));
constexpr int64_t RecordSize = int64_t(sizeof(InstallationRecordHeader));
constexpr int64_t MaxInputFileSize = 0x7ffffffeLL;
constexpr int MaxNestingDepth = 8;

std::string chainText(const ErrorChain& error)
{
    return ErrorChain::toString(&error).textOrEmpty();
}

template <class T>
void appendValue(Bytes* out, const T& value)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&value);
    out->insert(out->end(), p, p + sizeof(value));
}

template <class T>
void storeValue(Bytes* out, size_t at, const T& value)
{
    std::memcpy(out->data() + at, &value, sizeof(value));
}

void appendBytes(Bytes* out, const void* data, size_t n)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    out->insert(out->end(), p, p + n);
}

std::filesystem::path fsPath(const std::string& utf8)
{
    return std::filesystem::u8path(utf8);
}

// The marker's 20 bytes, composed from its pieces (never one literal).
void composeMarker(uint8_t out[PayloadOffsetMarkerSize])
{
    composeSplitText(PayloadOffsetMarkerHead, PayloadOffsetMarkerTail, reinterpret_cast<char*>(out));
}

std::vector<int64_t> findAll(const Bytes& haystack, const uint8_t* needle, size_t n)
{
    std::vector<int64_t> at;
    if (n == 0 || haystack.size() < n)
        return at;
    auto begin = haystack.begin();
    auto it = std::search(begin, haystack.end(), needle, needle + n);
    while (it != haystack.end()) {
        at.push_back(int64_t(it - begin));
        it = std::search(it + 1, haystack.end(), needle, needle + n);
    }
    return at;
}

std::string quote(const std::string& text)
{
    return "\"" + text + "\"";
}

bool compressZlib(const uint8_t* data, size_t n, int level, Bytes* out, size_t* written, std::string* error)
{
    uLong bound = compressBound(uLong(n));
    size_t at = out->size();
    out->resize(at + bound);
    uLongf length = bound;
    int result = compress2(out->data() + at, &length, data, uLong(n), level);
    if (result != Z_OK) {
        out->resize(at);
        *error = "zlib compression failed (code " + std::to_string(result) + ")";
        return false;
    }
    out->resize(at + length);
    *written = length;
    return true;
}

// A file name the installer can write: the reader's own rule.
bool checkSourceName(const std::string& name, const std::string& what, std::string* error)
{
    if (name.size() >= size_t(PayloadSourceNameSize)) {
        *error = what + ": the file name " + quote(name) + " is longer than " +
                 std::to_string(PayloadSourceNameSize - 1) + " bytes";
        return false;
    }
    if (name.find('\0') != std::string::npos) {
        *error = what + ": the file name holds a NUL character";
        return false;
    }
    PayloadEntry entry;
    std::memset(&entry, 0, sizeof(entry));
    std::memcpy(entry.header.sourceName, name.data(), name.size());
    char out[PayloadSourceNameSize];
    ErrorChain chain;
    if (!DecompressHelpers::entryFileName(&chain, entry, out, int32_t(sizeof(out)))->isEmpty() ||
        name != std::string(out)) {
        *error = what + ": the installer cannot write a file named " + quote(name) +
                 " (not a plain file name, a reserved device name, or ending in a dot or blank)";
        return false;
    }
    return true;
}

bool checkAlias(const std::string& alias, size_t fieldSize, const std::string& what, std::string* error)
{
    if (alias.empty()) {
        *error = what + ": empty alias";
        return false;
    }
    if (alias.size() >= fieldSize) {
        *error = what + ": the alias " + quote(alias) + " is longer than " + std::to_string(fieldSize - 1) +
                 " bytes";
        return false;
    }
    if (alias.find('\0') != std::string::npos) {
        *error = what + ": the alias holds a NUL character";
        return false;
    }
    return true;
}

PayloadEntryHeader makeHeader(uint32_t tag)
{
    PayloadEntryHeader header;
    std::memset(&header, 0, sizeof(header));
    header.tag = tag;
    return header;
}

void setText(char* field, size_t fieldSize, const std::string& text)
{
    std::memset(field, 0, fieldSize);
    std::memcpy(field, text.data(), std::min(text.size(), fieldSize - 1));
}

// Collects the unpacked bytes of a solid blob and compresses them chunk by
// chunk, straight into the output behind the reserved stream header.
class SolidChunker {
public:
    SolidChunker(Bytes* out, size_t streamStart, int64_t chunkSize, int level)
        : out_(out), streamStart_(streamStart), chunkSize_(chunkSize), level_(level)
    {
    }

    bool feed(const void* data, size_t n, std::string* error)
    {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        if (pending_.capacity() < size_t(chunkSize_))
            pending_.reserve(size_t(chunkSize_));
        while (n > 0) {
            size_t room = size_t(chunkSize_) - pending_.size();
            size_t take = std::min(room, n);
            pending_.insert(pending_.end(), p, p + take);
            p += take;
            n -= take;
            if (int64_t(pending_.size()) == chunkSize_ && !flush(error))
                return false;
        }
        return true;
    }

    bool flush(std::string* error)
    {
        if (pending_.empty())
            return true;
        SolidChunkDescriptor d;
        d.unpackedOffset = unpacked_;
        d.unpackedSize = int64_t(pending_.size());
        d.compressedOffset = int64_t(out_->size() - streamStart_);
        size_t written = 0;
        if (!compressZlib(pending_.data(), pending_.size(), level_, out_, &written, error))
            return false;
        d.compressedSize = int64_t(written);
        if (d.compressedSize > SolidMaxChunkSize || d.unpackedSize > SolidMaxChunkSize) {
            *error = "a solid chunk does not fit in 32 bits";
            return false;
        }
        unpacked_ += d.unpackedSize;
        descriptors_.push_back(d);
        pending_.clear();
        return true;
    }

    const std::vector<SolidChunkDescriptor>& descriptors() const { return descriptors_; }
    int64_t unpacked() const { return unpacked_; }

private:
    Bytes* out_;
    size_t streamStart_;
    int64_t chunkSize_;
    int level_;
    Bytes pending_;
    std::vector<SolidChunkDescriptor> descriptors_;
    int64_t unpacked_ = 0;
};

struct PreparedEntry {
    const EntrySpec* spec;
    std::string sourceName;
    int64_t size;  // files: the size found before reading
};

bool loadContent(const PreparedEntry& entry, Bytes* holder, const uint8_t** data, std::string* error)
{
    if (entry.spec->kind == EntrySpec::Kind::Memory) {
        *data = entry.spec->content.data();
        return true;
    }
    if (!readFile(entry.spec->path, holder, error))
        return false;
    if (int64_t(holder->size()) != entry.size) {
        *error = entry.spec->path + ": the file changed while it was being packed";
        return false;
    }
    *data = holder->data();
    return true;
}

bool comparePayload(const ListedPayload& found, const PayloadSummary& expected, const std::string& where,
                    std::string* error)
{
    std::map<std::string, const ListedEntry*> byAlias;
    for (const ListedEntry& e : found.entries)
        byAlias[e.blob + "/" + e.alias] = &e;
    if (found.entries.size() != expected.entries.size()) {
        *error = where + "the reader finds " + std::to_string(found.entries.size()) + " entries, " +
                 std::to_string(expected.entries.size()) + " were written";
        return false;
    }
    for (const EntryRecord& want : expected.entries) {
        auto it = byAlias.find(want.blob + "/" + want.alias);
        if (it == byAlias.end()) {
            *error = where + "the reader does not find " + quote(want.alias) + " in the " + want.blob + " blob";
            return false;
        }
        const ListedEntry& got = *it->second;
        bool same = got.link == want.link && got.sourceName == want.sourceName &&
                    (want.link || (got.contentSize == want.contentSize && got.storedSize == want.storedSize &&
                                   std::memcmp(got.md5, want.md5, 16) == 0));
        if (!same || !got.digestMatches) {
            *error = where + "the entry " + quote(want.alias) + " does not read back as written";
            return false;
        }
    }
    if (found.installationAliases != expected.installationAliases) {
        *error = where + "the embedded installations do not read back as written";
        return false;
    }
    for (size_t i = 0; i < expected.installations.size(); ++i)
        if (!comparePayload(found.installations[i], expected.installations[i],
                            where + "installation " + quote(expected.installationAliases[i]) + ": ", error))
            return false;
    return true;
}

bool readPayloadAt(const std::string& path, int64_t offset, bool unpackAll, int depth, ListedPayload* out,
                   std::string* error)
{
    if (depth > MaxNestingDepth) {
        *error = "embedded installations nested deeper than " + std::to_string(MaxNestingDepth) + " levels";
        return false;
    }
    DecompressManager manager;
    ErrorChain chain;
    if (!manager.init(&chain, path.c_str(), offset, DecompressManager::PartHead)->isEmpty() ||
        !manager.init(&chain, nullptr, -1, DecompressManager::PartData | DecompressManager::PartInstallations)->isEmpty()) {
        *error = "payload at offset " + std::to_string(offset) + ": " + chainText(chain);
        return false;
    }
    *out = ListedPayload();
    out->offset = offset;
    out->headSolid = manager.headTable().solid != 0;
    out->dataSolid = manager.dataTable().solid != 0;

    const BlobTable* tables[2] = {&manager.headTable(), &manager.dataTable()};
    const char* names[2] = {"head", "data"};
    for (int t = 0; t < 2; ++t) {
        for (const PayloadEntry& entry : tables[t]->entries) {
            ListedEntry listed;
            listed.blob = names[t];
            listed.alias = entry.header.alias;
            listed.sourceName = entry.header.sourceName;
            listed.contentSize = entry.header.contentSize;
            listed.storedSize = entry.header.storedSize;
            listed.link = (entry.header.flags & PayloadEntryFlagDuplicateLink) != 0;
            std::memcpy(listed.md5, entry.header.md5, 16);
            if (unpackAll) {
                char* content = nullptr;
                int64_t size = 0;
                PayloadEntry served;
                ErrorChain unpackError;
                manager.decompressFile(&unpackError, listed.alias.c_str(), &content, &size, &served);
                if (unpackError.isEmpty()) {
                    uint8_t digest[16];
                    computeMd5(content, uint32_t(size), digest);
                    listed.unpacked = true;
                    listed.digestMatches =
                        size == served.header.contentSize && std::memcmp(digest, served.header.md5, 16) == 0;
                    if (listed.link) {
                        listed.contentSize = served.header.contentSize;
                        std::memcpy(listed.md5, served.header.md5, 16);
                    }
                } else if (unpackError.code() == 2) {
                    // An empty entry of a solid blob (stored size 0): the
                    // installer lists it and never unpacks it.
                    PayloadEntry info;
                    ErrorChain infoError;
                    manager.getFileInfo(&infoError, &info, listed.alias.c_str());
                    listed.digestMatches = infoError.isEmpty() && info.header.contentSize == 0;
                }
                memFree(content);
            }
            out->entries.push_back(listed);
        }
    }

    const int64_t tableBase = offset + manager.getHeader().installationsOffset + TableHeaderSize;
    for (const InstallationRecord& record : manager.installationRecords()) {
        out->installationAliases.push_back(record.record.alias);
        out->installationSizes.push_back(int64_t(record.record.payloadSize));
        ListedPayload nested;
        if (!readPayloadAt(path, tableBase + record.payloadOffset, unpackAll, depth + 1, &nested, error)) {
            *error = "installation " + quote(record.record.alias) + ": " + *error;
            return false;
        }
        out->installations.push_back(std::move(nested));
    }
    return true;
}

bool buildPayloadAt(const PayloadSpec& spec, int depth, int64_t sizeLimit, Bytes* out, PayloadSummary* summary,
                    std::string* error);

}  // namespace

std::string baseName(const std::string& path)
{
    size_t at = path.find_last_of("/\\");
    return at == std::string::npos ? path : path.substr(at + 1);
}

std::string hexDigest(const uint8_t md5[16])
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < 16; ++i) {
        text.push_back(digits[md5[i] >> 4]);
        text.push_back(digits[md5[i] & 15]);
    }
    return text;
}

int64_t fileSize(const std::string& path, std::string* error)
{
    std::error_code failure;
    std::filesystem::path p = fsPath(path);
    if (!std::filesystem::is_regular_file(p, failure)) {
        *error = path + ": no such file";
        return -1;
    }
    uintmax_t size = std::filesystem::file_size(p, failure);
    if (failure) {
        *error = path + ": " + failure.message();
        return -1;
    }
    if (size > uintmax_t(MaxInputFileSize)) {
        *error = path + ": the file is " + std::to_string(size) + " bytes; an installer holds less than 2 GiB";
        return -1;
    }
    return int64_t(size);
}

namespace {

// Opens the file for reading and reports its size; null (with the error
// set) when it is missing, too large or cannot be opened.
FILE* openForReading(const std::string& path, int64_t* size, std::string* error)
{
    *size = fileSize(path, error);
    if (*size < 0)
        return nullptr;
    FILE* file = fopenUtf8(path.c_str(), "rb");
    if (!file)
        *error = path + ": cannot be opened";
    return file;
}

}  // namespace

bool readFile(const std::string& path, Bytes* out, std::string* error)
{
    int64_t size = 0;
    FILE* file = openForReading(path, &size, error);
    if (!file)
        return false;
    out->resize(size_t(size));
    size_t got = size > 0 ? std::fread(out->data(), 1, size_t(size), file) : 0;
    bool ok = got == size_t(size) && !std::ferror(file);
    std::fclose(file);
    if (!ok) {
        *error = path + ": read error";
        return false;
    }
    return true;
}

namespace {

// The bytes into the replacement's temporary file; false with a message.
bool writeReplacement(FileReplacement* replacement, const std::string& path, const Bytes& bytes, std::string* error)
{
    ErrorChain chain;
    if (!replacement->create(&chain, path.c_str(), "wb")->isEmpty()) {
        *error = path + ": cannot be created (" + chainText(chain) + ")";
        return false;
    }
    size_t written = bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), replacement->file());
    if (written != bytes.size() || std::fflush(replacement->file()) != 0) {
        replacement->discard();
        *error = path + ": write error";
        return false;
    }
    return true;
}

bool commitReplacement(FileReplacement* replacement, const std::string& path, std::string* error)
{
    ErrorChain chain;
    if (!replacement->commit(&chain)->isEmpty()) {
        *error = path + ": write error (" + chainText(chain) + ")";
        return false;
    }
    return true;
}

InstallerCheck installerCheck = checkInstaller;

}  // namespace

InstallerCheck setInstallerCheck(InstallerCheck check)
{
    InstallerCheck previous = installerCheck;
    installerCheck = check ? check : checkInstaller;
    return previous;
}

bool writeFile(const std::string& path, const Bytes& bytes, std::string* error)
{
    FileReplacement replacement;
    return writeReplacement(&replacement, path, bytes, error) && commitReplacement(&replacement, path, error);
}

EntrySpec EntrySpec::file(const std::string& path, const std::string& alias)
{
    EntrySpec e;
    e.kind = Kind::File;
    e.path = path;
    e.alias = alias.empty() ? baseName(path) : alias;
    return e;
}

EntrySpec EntrySpec::memory(const std::string& alias, const Bytes& content, const std::string& sourceName)
{
    EntrySpec e;
    e.kind = Kind::Memory;
    e.alias = alias;
    e.content = content;
    e.sourceName = sourceName.empty() ? baseName(alias) : sourceName;
    return e;
}

EntrySpec EntrySpec::link(const std::string& alias, const std::string& target)
{
    EntrySpec e;
    e.kind = Kind::Link;
    e.alias = alias;
    e.target = target;
    return e;
}

namespace {

// What a blob will hold, checked before anything is read or compressed.
struct BlobPlan {
    std::map<std::string, const EntrySpec*> byAlias;
    std::vector<PreparedEntry> files;
    std::vector<const EntrySpec*> links;
    int64_t contentTotal = 0;
};

// One file or memory entry: its names and size, checked.
bool prepareEntry(const EntrySpec& entry, const BlobSpec& spec, const std::string& what, PreparedEntry* prepared,
                  std::string* error)
{
    prepared->spec = &entry;
    if (entry.kind == EntrySpec::Kind::File) {
        prepared->sourceName = baseName(entry.path);
        prepared->size = fileSize(entry.path, error);
        if (prepared->size < 0)
            return false;
    } else {
        prepared->sourceName = entry.sourceName;
        prepared->size = int64_t(entry.content.size());
        if (prepared->size > MaxInputFileSize) {
            *error = what + ": an installer holds less than 2 GiB";
            return false;
        }
    }
    if (!checkSourceName(prepared->sourceName, what, error))
        return false;
    if (spec.solid && prepared->size == 0) {
        *error = what + ": an empty file cannot be stored in a solid blob (the installer skips entries of "
                        "stored size 0); put it into a plain blob";
        return false;
    }
    return true;
}

// Links: the target must be served from this blob, without a cycle.
bool checkLinks(const BlobPlan& plan, const std::string& blob, std::string* error)
{
    for (const EntrySpec* link : plan.links) {
        std::string what = blob + " blob link " + quote(link->alias);
        if (!checkAlias(link->target, PayloadSourceNameSize, what + " target", error))
            return false;
        std::set<std::string> seen{link->alias};
        const EntrySpec* at = link;
        while (at->kind == EntrySpec::Kind::Link) {
            auto it = plan.byAlias.find(at->target);
            if (it == plan.byAlias.end()) {
                *error = what + ": its target " + quote(at->target) + " is not in the " + blob + " blob";
                return false;
            }
            if (!seen.insert(at->target).second) {
                *error = what + ": the links form a cycle";
                return false;
            }
            at = it->second;
        }
    }
    return true;
}

bool planBlob(const BlobSpec& spec, const std::string& blob, BlobPlan* plan, std::string* error)
{
    for (const EntrySpec& entry : spec.entries) {
        std::string what = blob + " blob entry " + quote(entry.alias);
        if (!checkAlias(entry.alias, PayloadAliasSize, what, error))
            return false;
        if (!plan->byAlias.emplace(entry.alias, &entry).second) {
            *error = what + ": the alias is given twice";
            return false;
        }
        if (entry.kind == EntrySpec::Kind::Link) {
            plan->links.push_back(&entry);
            continue;
        }
        PreparedEntry prepared;
        if (!prepareEntry(entry, spec, what, &prepared, error))
            return false;
        plan->contentTotal += prepared.size;
        if (plan->contentTotal > MaxInputFileSize) {
            *error = "the " + blob + " blob's files add up to 2 GiB or more";
            return false;
        }
        plan->files.push_back(prepared);
    }
    return checkLinks(*plan, blob, error);
}

// Puts entries into the blob: straight behind each other in a plain blob,
// through the chunker in a solid one.
struct EntryWriter {
    Bytes* out;
    bool solid;
    SolidChunker* chunker;
    int compressionLevel;
    std::string* error;

    bool emit(const PayloadEntryHeader& header, const uint8_t* content, size_t n)
    {
        if (solid)
            return chunker->feed(&header, sizeof(header), error) && (n == 0 || chunker->feed(content, n, error));
        appendValue(out, header);
        if (n)
            appendBytes(out, content, n);
        return true;
    }

    // One file's header and content (plain: one zlib stream); record
    // receives what was written.
    bool writeFile(const PreparedEntry& entry, const std::string& blob, EntryRecord* record)
    {
        Bytes holder;
        const uint8_t* content = nullptr;
        if (!loadContent(entry, &holder, &content, error))
            return false;
        record->blob = blob;
        record->alias = entry.spec->alias;
        record->sourceName = entry.sourceName;
        record->contentSize = entry.size;
        computeMd5(content, uint32_t(entry.size), record->md5);

        PayloadEntryHeader header = makeHeader(PayloadEntryTag);
        header.contentSize = entry.size;
        std::memcpy(header.md5, record->md5, 16);
        setText(header.sourceName, sizeof(header.sourceName), entry.sourceName);
        setText(header.alias, sizeof(header.alias), entry.spec->alias);
        if (solid) {
            header.storedSize = entry.size;
            if (!emit(header, content, size_t(entry.size)))
                return false;
        } else {
            // The header goes in front of the stream, once its size is known.
            size_t headerAt = out->size();
            out->resize(headerAt + sizeof(header));
            size_t compressed = 0;
            if (!compressZlib(content, size_t(entry.size), compressionLevel, out, &compressed, error)) {
                *error = record->alias + ": " + *error;
                return false;
            }
            header.storedSize = int64_t(compressed);
            storeValue(out, headerAt, header);
        }
        record->storedSize = header.storedSize;
        return true;
    }

    // A link's header, sharing the content record of its final target.
    bool writeLink(const EntrySpec& link, const EntryRecord& target, const std::string& blob, EntryRecord* record)
    {
        record->blob = blob;
        record->alias = link.alias;
        record->sourceName = link.target;
        record->contentSize = target.contentSize;
        record->link = true;
        std::memcpy(record->md5, target.md5, 16);

        PayloadEntryHeader header = makeHeader(PayloadEntryTag);
        header.contentSize = target.contentSize;
        header.storedSize = 0;
        header.flags = PayloadEntryFlagDuplicateLink;
        std::memcpy(header.md5, target.md5, 16);
        setText(header.sourceName, sizeof(header.sourceName), link.target);
        setText(header.alias, sizeof(header.alias), link.alias);
        return emit(header, nullptr, 0);
    }
};

// The solid stream header and chunk table, in the room reserved at
// blobStart, once every chunk is written.
bool finishSolidStream(SolidChunker* chunker, Bytes* out, size_t blobStart, uint32_t chunkCount, uint64_t unpacked,
                       const std::string& blob, std::string* error)
{
    if (!chunker->flush(error))
        return false;
    const std::vector<SolidChunkDescriptor>& descriptors = chunker->descriptors();
    if (descriptors.size() != chunkCount || uint64_t(chunker->unpacked()) != unpacked) {
        *error = "the " + blob + " blob changed size while it was being packed";
        return false;
    }
    SolidStreamHeader streamHeader;
    std::memcpy(streamHeader.text, SolidStreamText, sizeof(streamHeader.text));
    streamHeader.version = SolidStreamVersion;
    streamHeader.formatWord = SolidStreamFormatWord;
    streamHeader.chunkCount = chunkCount;
    storeValue(out, blobStart, streamHeader);
    for (uint32_t i = 0; i < chunkCount; ++i)
        storeValue(out, blobStart + sizeof(SolidStreamHeader) + i * sizeof(SolidChunkDescriptor), descriptors[i]);
    return true;
}

}  // namespace

bool buildBlob(const BlobSpec& spec, const char* blobName, int compressionLevel, Bytes* out,
               std::vector<EntryRecord>* records, uint32_t* entryCount, uint64_t* unpackedSize, std::string* error)
{
    const std::string blob = blobName ? blobName : "blob";
    if (compressionLevel < 0 || compressionLevel > 9) {
        *error = "the compression level must be 0 to 9";
        return false;
    }
    BlobPlan plan;
    if (!planBlob(spec, blob, &plan, error))
        return false;

    const int64_t entriesTotal = int64_t(spec.entries.size());
    const uint64_t unpacked = uint64_t((entriesTotal + 1) * EntryHeaderSize + plan.contentTotal);
    if (entryCount)
        *entryCount = uint32_t(entriesTotal);
    if (unpackedSize)
        *unpackedSize = unpacked;

    // Solid: reserve the stream header for the chunk count that the size
    // calls for.
    const size_t blobStart = out->size();
    int64_t chunkSize = std::max<int64_t>(spec.chunkSize > 0 ? spec.chunkSize : DefaultSolidChunkSize, 4096);
    uint32_t chunkCount = 0;
    if (spec.solid) {
        int64_t minimum = (int64_t(unpacked) + SolidMaxChunkCount - 1) / SolidMaxChunkCount;
        chunkSize = std::min<int64_t>(std::max(chunkSize, minimum), SolidMaxChunkSize);
        chunkCount = uint32_t((int64_t(unpacked) + chunkSize - 1) / chunkSize);
        out->resize(blobStart + size_t(solidStreamHeaderSize(chunkCount)), 0);
    }
    SolidChunker chunker(out, blobStart, chunkSize, compressionLevel);
    EntryWriter writer{out, spec.solid, &chunker, compressionLevel, error};

    std::map<std::string, EntryRecord> written;
    for (const PreparedEntry& entry : plan.files) {
        EntryRecord record;
        if (!writer.writeFile(entry, blob, &record))
            return false;
        written[record.alias] = record;
        if (records)
            records->push_back(record);
    }
    for (const EntrySpec* link : plan.links) {
        const EntrySpec* at = link;
        while (at->kind == EntrySpec::Kind::Link)
            at = plan.byAlias[at->target];
        EntryRecord record;
        if (!writer.writeLink(*link, written[at->alias], blob, &record))
            return false;
        if (records)
            records->push_back(record);
    }
    if (!writer.emit(makeHeader(PayloadEndRecordTag), nullptr, 0))
        return false;
    return !spec.solid || finishSolidStream(&chunker, out, blobStart, chunkCount, unpacked, blob, error);
}

namespace {

bool buildPayloadAt(const PayloadSpec& spec, int depth, int64_t sizeLimit, Bytes* out, PayloadSummary* summary,
                    std::string* error)
{
    if (depth > MaxNestingDepth) {
        *error = "embedded installations nested deeper than " + std::to_string(MaxNestingDepth) + " levels";
        return false;
    }
    bool hasScript = false;
    std::set<std::string> headAliases;
    for (const EntrySpec& e : spec.head.entries) {
        hasScript = hasScript || e.alias == ScriptAlias;
        headAliases.insert(e.alias);
    }
    if (!hasScript) {
        *error = std::string("the head blob holds no ") + ScriptAlias + " (the installation script)";
        return false;
    }
    for (const EntrySpec& e : spec.data.entries) {
        if (headAliases.count(e.alias)) {
            *error = "the alias " + quote(e.alias) +
                     " is in the head and in the data blob; the installer would only serve the head blob's";
            return false;
        }
    }
    std::set<std::string> installationAliases;
    for (const EmbeddedSpec& embedded : spec.installations) {
        std::string what = "embedded installation " + quote(embedded.alias);
        if (!checkAlias(embedded.alias, InstallationAliasSize, what, error))
            return false;
        if (!installationAliases.insert(embedded.alias).second) {
            *error = what + ": the alias is given twice";
            return false;
        }
        if (!embedded.payload) {
            *error = what + ": no payload";
            return false;
        }
    }

    PayloadSummary local;
    PayloadSummary* s = summary ? summary : &local;
    *s = PayloadSummary();
    const size_t base = out->size();
    out->resize(base + size_t(PayloadHeaderSize), 0);

    PayloadHeader header;
    std::memset(&header, 0, sizeof(header));
    header.controlWord1 = PayloadControlWord1;
    header.controlWord2 = PayloadControlWord2;
    header.controlWord3 = PayloadControlWord3;
    header.flags = PayloadFlagHeadBlob;

    uint32_t headCount = 0, dataCount = 0;
    uint64_t headUnpacked = 0, dataUnpacked = 0;
    size_t headStart = out->size();
    if (!buildBlob(spec.head, "head", spec.compressionLevel, out, &s->entries, &headCount, &headUnpacked, error))
        return false;
    int64_t headStored = int64_t(out->size() - headStart);
    if (headStored > 0x7fffffffLL) {
        *error = "the head blob takes 2 GiB or more; keep large files in the data blob";
        return false;
    }
    if (int64_t(out->size()) > sizeLimit) {
        *error = "the installer would reach 2 GiB";
        return false;
    }
    size_t dataStart = out->size();
    if (!spec.data.entries.empty()) {
        if (!buildBlob(spec.data, "data", spec.compressionLevel, out, &s->entries, &dataCount, &dataUnpacked, error))
            return false;
    }
    int64_t dataStored = int64_t(out->size() - dataStart);
    if (int64_t(out->size()) > sizeLimit) {
        *error = "the installer would reach 2 GiB";
        return false;
    }

    header.headEntryCount = headCount;
    header.headStoredSize = int32_t(headStored);
    header.headUnpackedSize = uint32_t(std::min<uint64_t>(headUnpacked, 0xffffffffu));
    header.dataEntryCount = dataCount;
    header.dataStoredSize = dataStored;
    header.dataUnpackedSize = dataUnpacked;
    s->headStoredSize = headStored;
    s->dataStoredSize = dataStored;
    s->headSolid = spec.head.solid;
    s->dataSolid = spec.data.solid && dataCount > 0;

    if (!spec.installations.empty()) {
        header.installationsOffset = int64_t(out->size() - base);
        s->installationsOffset = header.installationsOffset;
        size_t tableAt = out->size();
        out->resize(tableAt + size_t(TableHeaderSize), 0);
        for (const EmbeddedSpec& embedded : spec.installations) {
            size_t recordAt = out->size();
            out->resize(recordAt + size_t(RecordSize), 0);
            PayloadSummary nested;
            if (!buildPayloadAt(*embedded.payload, depth + 1, sizeLimit, out, &nested, error)) {
                *error = "embedded installation " + quote(embedded.alias) + ": " + *error;
                return false;
            }
            InstallationRecordHeader record;
            std::memset(&record, 0, sizeof(record));
            setText(record.alias, sizeof(record.alias), embedded.alias);
            record.payloadSize = uint64_t(out->size() - recordAt - size_t(RecordSize));
            storeValue(out, recordAt, record);
            s->installationAliases.push_back(embedded.alias);
            s->installations.push_back(std::move(nested));
        }
        InstallationsTableHeader table;
        std::memset(&table, 0, sizeof(table));
        table.recordCount = uint32_t(spec.installations.size());
        table.tableSize = uint64_t(out->size() - tableAt - size_t(TableHeaderSize));
        storeValue(out, tableAt, table);
    }
    storeValue(out, base, header);
    return true;
}

}  // namespace

bool buildPayload(const PayloadSpec& spec, Bytes* out, PayloadSummary* summary, std::string* error)
{
    return buildPayloadAt(spec, 0, INT64_MAX, out, summary, error);
}

bool encodeOverrideBlock(const std::vector<OverrideRule>& rules, uint8_t block[4096],
                         std::vector<std::string>* warnings, std::string* error)
{
    std::memset(block, 0, CommandLineOverrideBlockSize);
    if (rules.empty() || rules.size() > CommandLineOverrideMaxCount) {
        *error = "between 1 and " + std::to_string(CommandLineOverrideMaxCount) + " override rules can be stored, not " +
                 std::to_string(rules.size());
        return false;
    }
    Bytes record;
    appendBytes(&record, CommandLineOverrideMagic, CommandLineOverrideMagicSize);
    appendValue(&record, uint32_t(rules.size()));
    for (size_t r = 0; r < rules.size(); ++r) {
        const OverrideRule& rule = rules[r];
        std::string what = "override rule " + std::to_string(r + 1);
        if (rule.conditions.size() > CommandLineOverrideMaxConditions) {
            *error = what + ": at most " + std::to_string(CommandLineOverrideMaxConditions) + " conditions";
            return false;
        }
        if (rule.implications.empty() || rule.implications.size() > CommandLineOverrideMaxImplications) {
            *error = what + ": 1 to " + std::to_string(CommandLineOverrideMaxImplications) + " implied arguments";
            return false;
        }
        appendValue(&record, uint32_t(rule.conditions.size()));
        appendValue(&record, uint32_t(rule.implications.size()));
        for (int list = 0; list < 2; ++list) {
            const std::vector<std::string>& entries = list == 0 ? rule.conditions : rule.implications;
            for (const std::string& entry : entries) {
                std::string name = entry.substr(0, entry.find('='));
                if (entry.empty() || name.empty() || entry.find('\0') != std::string::npos) {
                    *error = what + ": the entry " + quote(entry) + " is not \"name\" or \"name=value\"";
                    return false;
                }
                if (name[0] == '-') {
                    *error = what + ": give the option name " + quote(name) + " without its leading \"-\"";
                    return false;
                }
                if (list == 1 && compareNoCase(name.c_str(), "debug") == 0 && warnings)
                    warnings->push_back(what +
                                        ": an implied \"debug\" has no effect (the installer settles the debug "
                                        "level before it reads the overrides)");
                appendBytes(&record, entry.c_str(), entry.size() + 1);
            }
        }
    }
    if (record.size() > size_t(CommandLineOverrideBlockSize)) {
        *error = "the override rules take " + std::to_string(record.size()) + " bytes; the override block holds " +
                 std::to_string(CommandLineOverrideBlockSize);
        return false;
    }
    std::memcpy(block, record.data(), record.size());

    // What the installer will read.
    CommandLineOverride reader;
    ErrorChain chain;
    if (!reader.readOverrides(&chain, block, CommandLineOverrideBlockSize)->isEmpty()) {
        *error = "the override block does not read back: " + chainText(chain);
        return false;
    }
    return true;
}

bool locateImageFields(const Bytes& image, bool needOverrideBlock, ImageFields* fields, std::string* error)
{
    *fields = ImageFields();

    // A signed executable: appending would break its signature.
    if (image.size() >= 0x40 && image[0] == 'M' && image[1] == 'Z') {
        uint32_t peAt = 0;
        std::memcpy(&peAt, image.data() + 0x3c, 4);
        if (uint64_t(peAt) + 24 + 2 <= image.size() && std::memcmp(image.data() + peAt, "PE\0\0", 4) == 0) {
            size_t optional = size_t(peAt) + 24;
            uint16_t magic = 0;
            std::memcpy(&magic, image.data() + optional, 2);
            size_t countAt = optional + (magic == 0x20b ? 108 : 92);
            size_t directories = optional + (magic == 0x20b ? 112 : 96);
            uint32_t count = 0;
            if (countAt + 4 <= image.size())
                std::memcpy(&count, image.data() + countAt, 4);
            const size_t securityAt = directories + 4 * 8;
            if (count > 4 && securityAt + 8 <= image.size()) {
                uint32_t securitySize = 0;
                std::memcpy(&securitySize, image.data() + securityAt + 4, 4);
                if (securitySize != 0) {
                    *error = "the image is signed; pack the unsigned program and sign the installer afterwards "
                             "(with the v2 digest)";
                    return false;
                }
            }
        }
    }

    uint8_t marker[PayloadOffsetMarkerSize];
    composeMarker(marker);
    std::vector<int64_t> markers = findAll(image, marker, PayloadOffsetMarkerSize);
    if (markers.empty()) {
        const uint8_t* tail = marker + 4;
        std::vector<int64_t> tails = findAll(image, tail, PayloadOffsetMarkerSize - 4);
        for (int64_t at : tails) {
            if (at >= 4) {
                *error = "the image is already packed (its payload offset marker holds an offset); "
                         "pack the pristine program";
                return false;
            }
        }
        *error = "the image has no payload offset marker; it is not an installer program";
        return false;
    }
    if (markers.size() > 1) {
        *error = "the payload offset marker occurs " + std::to_string(markers.size()) +
                 " times in the image; it must occur exactly once";
        return false;
    }
    fields->markerOffset = markers[0];

    char startText[CommandLineOverrideStartLength + 1];
    char endText[CommandLineOverrideEndLength + 1];
    composeCommandLineOverrideStartText(startText);
    composeCommandLineOverrideEndText(endText);
    std::vector<int64_t> starts =
        findAll(image, reinterpret_cast<const uint8_t*>(startText), size_t(CommandLineOverrideStartLength));
    std::vector<int64_t> ends =
        findAll(image, reinterpret_cast<const uint8_t*>(endText), size_t(CommandLineOverrideEndLength));
    if (starts.size() > 1 || ends.size() > 1) {
        *error = "the command-line override block occurs more than once in the image";
        return false;
    }
    if (ends.size() == 1) {
        int64_t blockAt = ends[0] - CommandLineOverrideBlockSize;
        if (blockAt < 0 || (starts.size() == 1 && starts[0] != blockAt)) {
            *error = "the command-line override block's end text does not follow it after 4096 bytes";
            return false;
        }
        if (starts.empty()) {
            *error = "the image is already packed (its command-line override block is filled); "
                     "pack the pristine program";
            return false;
        }
        for (int64_t i = blockAt + CommandLineOverrideStartLength; i < ends[0]; ++i) {
            if (image[size_t(i)] != 0) {
                *error = "the command-line override block is not in its initial state; pack the pristine program";
                return false;
            }
        }
        fields->overrideBlockOffset = blockAt;
    } else if (starts.size() == 1 && needOverrideBlock) {
        *error = "the command-line override block has no end text behind it";
        return false;
    }
    if (needOverrideBlock && fields->overrideBlockOffset < 0) {
        *error = "the image has no command-line override block";
        return false;
    }
    return true;
}

bool packInstaller(const PackSpec& spec, const std::string& outputPath, PackResult* result, std::string* error)
{
    PackResult local;
    PackResult* r = result ? result : &local;
    *r = PackResult();
    if (outputPath.empty()) {
        *error = "no output file given";
        return false;
    }
    {
        std::error_code failure;
        if (std::filesystem::exists(fsPath(outputPath), failure) &&
            std::filesystem::equivalent(fsPath(outputPath), fsPath(spec.imagePath), failure)) {
            *error = "the output would overwrite the image";
            return false;
        }
    }
    Bytes installer;
    if (!readFile(spec.imagePath, &installer, error))
        return false;
    if (int64_t(installer.size()) > PayloadMaxOffset) {
        *error = "the image is 2 GiB or larger";
        return false;
    }
    ImageFields fields;
    if (!locateImageFields(installer, !spec.overrides.empty(), &fields, error))
        return false;
    if (!spec.overrides.empty()) {
        uint8_t block[CommandLineOverrideBlockSize];
        if (!encodeOverrideBlock(spec.overrides, block, &r->warnings, error))
            return false;
        std::memcpy(installer.data() + fields.overrideBlockOffset, block, sizeof(block));
    }

    int64_t offset = int64_t(installer.size());
    if (uint32_t(offset) == PayloadOffsetUnpatchedValue) {
        // That value would read as the unpatched marker: pad the image.
        installer.resize(installer.size() + 8, 0);
        offset += 8;
    }
    uint32_t word = uint32_t(offset);
    std::memcpy(installer.data() + fields.markerOffset, &word, sizeof(word));

    const int64_t trailerSize =
        (spec.digest == DigestKind::Signed ? ChecksumMarkerSignedLength : ChecksumMarkerFullLength) + Md5DigestSize;
    if (!buildPayloadAt(spec.payload, 0, spec.maxInstallerSize - trailerSize, &installer, &r->summary, error))
        return false;

    const int64_t m = int64_t(installer.size());
    const int64_t start = spec.digest == DigestKind::Signed ? ChecksumSignedCoverageStart : 0;
    if (m <= start) {
        *error = "the installer is too small for the v2 digest (it covers the bytes from offset 5000 on)";
        return false;
    }
    if (m + trailerSize > spec.maxInstallerSize) {
        *error = "the installer would be " + std::to_string(m + trailerSize) + " bytes; it must stay below 2 GiB (" +
                 std::to_string(spec.maxInstallerSize) + " bytes at most)";
        return false;
    }
    uint8_t digest[Md5DigestSize];
    Md5State state;
    md5Init(&state);
    for (int64_t at = start; at < m;) {
        uint32_t piece = uint32_t(std::min<int64_t>(m - at, 1 << 30));
        md5Update(&state, installer.data() + at, piece);
        at += piece;
    }
    md5Final(digest, &state);
    if (spec.digest == DigestKind::Signed)
        appendBytes(&installer, ChecksumMarkerSigned, ChecksumMarkerSignedLength);
    else
        appendBytes(&installer, ChecksumMarkerFull, ChecksumMarkerFullLength);
    appendBytes(&installer, digest, sizeof(digest));

    // The installer is written and checked under a temporary name next to
    // the output; only an installer that passes replaces what is there.
    FileReplacement replacement;
    if (!writeReplacement(&replacement, outputPath, installer, error))
        return false;
    const std::string written = replacement.tempPath();
    {
        // The installer runs like the program it was made from.
        std::error_code ignored;
        std::filesystem::perms mode = std::filesystem::status(fsPath(spec.imagePath), ignored).permissions();
        if (!ignored)
            std::filesystem::permissions(fsPath(written), mode, ignored);
    }
    r->payloadOffset = offset;
    r->installerSize = int64_t(installer.size());
    installer = Bytes();

    // The check reads the file by name: the stream is closed first.
    ErrorChain chain;
    if (!replacement.closeFile(&chain)->isEmpty()) {
        *error = outputPath + ": write error (" + chainText(chain) + ")";
        return false;
    }
    std::string checkError;
    if (!installerCheck(written, offset, r->summary, &checkError)) {
        *error = "the written installer fails its check, nothing was written: " + checkError;
        return false;
    }
    return commitReplacement(&replacement, outputPath, error);
}

bool readPayload(const std::string& path, int64_t offset, bool unpackAll, ListedPayload* out, std::string* error)
{
    return readPayloadAt(path, offset, unpackAll, 0, out, error);
}

bool findTrailer(const std::string& path, std::string* kind, int64_t* markerOffset, std::string* error)
{
    kind->clear();
    *markerOffset = -1;
    int64_t size = 0;
    FILE* file = openForReading(path, &size, error);
    if (!file)
        return false;
    int64_t tail = std::min<int64_t>(size, ChecksumTailSize);
    Bytes bytes(static_cast<size_t>(tail));
    bool ok = std::fseek(file, long(size - tail), SEEK_SET) == 0 &&
              std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
    std::fclose(file);
    if (!ok) {
        *error = path + ": read error";
        return false;
    }
    for (int64_t i = tail - 1; i >= 0; --i) {
        if (tail - i >= ChecksumMarkerFullLength &&
            std::memcmp(&bytes[size_t(i)], ChecksumMarkerFull, ChecksumMarkerFullLength) == 0) {
            *kind = "MD5SUM";
        } else if (tail - i >= ChecksumMarkerSignedLength &&
                   std::memcmp(&bytes[size_t(i)], ChecksumMarkerSigned, ChecksumMarkerSignedLength) == 0) {
            *kind = "v2sum";
        } else {
            continue;
        }
        *markerOffset = size - tail + i;
        return true;
    }
    return true;
}

bool findPayloadOffset(const std::string& path, int64_t* offset, std::string* error)
{
    *offset = -1;
    int64_t size = 0;
    FILE* file = openForReading(path, &size, error);
    if (!file)
        return false;
    auto holdsHeader = [&](int64_t at) {
        if (at < 0 || at + PayloadHeaderSize > size)
            return false;
        uint32_t words[3];
        if (std::fseek(file, long(at), SEEK_SET) != 0 || std::fread(words, 1, sizeof(words), file) != sizeof(words))
            return false;
        return words[0] == PayloadControlWord1 && words[1] == PayloadControlWord2 && words[2] == PayloadControlWord3;
    };
    if (holdsHeader(0)) {
        std::fclose(file);
        *offset = 0;
        return true;
    }
    uint8_t marker[PayloadOffsetMarkerSize];
    composeMarker(marker);
    const uint8_t* tail = marker + 4;
    const size_t tailSize = PayloadOffsetMarkerSize - 4;
    const size_t pieceSize = 1 << 20;
    Bytes piece;
    int64_t pieceStart = 0;
    while (pieceStart < size) {
        size_t n = size_t(std::min<int64_t>(int64_t(pieceSize) + 4 + int64_t(tailSize), size - pieceStart));
        piece.resize(n);
        if (std::fseek(file, long(pieceStart), SEEK_SET) != 0 || std::fread(piece.data(), 1, n, file) != n)
            break;
        for (int64_t at : findAll(piece, tail, tailSize)) {
            if (at < 4)
                continue;
            uint32_t value = 0;
            std::memcpy(&value, &piece[size_t(at - 4)], 4);
            if (value != PayloadOffsetUnpatchedValue && holdsHeader(int64_t(value))) {
                std::fclose(file);
                *offset = int64_t(value);
                return true;
            }
        }
        pieceStart += int64_t(pieceSize);
    }
    std::fclose(file);
    *error = path + ": no payload found (no patched payload offset marker pointing at a payload header)";
    return false;
}

bool checkInstaller(const std::string& path, int64_t payloadOffset, const PayloadSummary& expected,
                    std::string* error)
{
    if (!verifyInstallerChecksum(path.c_str())) {
        *error = "the installer's checksum test fails";
        return false;
    }
    ListedPayload found;
    if (!readPayload(path, payloadOffset, true, &found, error))
        return false;
    int64_t offset = -1;
    if (!findPayloadOffset(path, &offset, error))
        return false;
    if (offset != payloadOffset) {
        *error = "the payload offset marker does not lead to the payload";
        return false;
    }
    return comparePayload(found, expected, "", error);
}

}  // namespace PayloadWriter
