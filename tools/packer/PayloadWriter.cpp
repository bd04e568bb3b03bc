/*
 * Builds an installer from a program image and a payload description, and reads finished
 * installers back to check them. packInstaller patches the image in memory, streams it with the
 * payload into a temporary file, appends a digest trailer, runs the installed check and then
 * replaces the output. The payload is written front to back through a sink: blobs are planned
 * first, compressed by jobs on a worker pool, and emitted in order, while headers whose numbers
 * come later are reserved as zeros and patched. Embedded installations are whole payloads written
 * by the same recursion. Functions report failure by returning false, null or a negative size with
 * a message in *error, and the sink may then hold partial output.
 */
#include "tools/packer/PayloadWriter.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>
#include <thread>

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
#include "payload/PlatformIo.h"
#include "tools/packer/PackPipeline.h"

namespace PayloadWriter {

const char* const ScriptAlias = "install.xml";

namespace {

// The header sizes are kept as int64_t because they are added to and subtracted from signed sink
// offsets; using sizeof directly would pull that arithmetic into unsigned types.
constexpr int64_t EntryHeaderSize = int64_t(sizeof(PayloadEntryHeader));
constexpr int64_t PayloadHeaderSize = int64_t(sizeof(PayloadHeader));
constexpr int64_t TableHeaderSize = int64_t(sizeof(InstallationsTableHeader));
constexpr int64_t RecordSize = int64_t(sizeof(InstallationRecordHeader));
// 2147483646 bytes, one less than the largest signed 32-bit value. The limit holds for a single
// input and also for the summed contents of one blob, see planBlob.
constexpr int64_t MaxInputFileSize = 0x7ffffffeLL;
// The outermost payload is checked with depth 0 and an embedded one with its parent's depth plus
// 1. Depth 8 still passes and 9 is refused, so a payload can have eight levels below it.
constexpr int MaxNestingDepth = 8;

std::string chainText(const ErrorChain& error)
{
    return ErrorChain::toString(&error).textOrEmpty();
}

// Copies the value's bytes as they lie in memory, so the result has the byte order of the machine
// running the packer. Use it with plain fixed-width types; a type holding pointers would write
// addresses.
template <class T>
void appendValue(Bytes* out, const T& value)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&value);
    out->insert(out->end(), p, p + sizeof(value));
}

void appendBytes(Bytes* out, const void* data, size_t n)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    out->insert(out->end(), p, p + n);
}

// Paths travel through this code as UTF-8 strings. Going through u8path instead of the plain path
// constructor keeps names outside ASCII intact on Windows, where a narrow string would be taken in
// the local code page.
std::filesystem::path fsPath(const std::string& utf8)
{
    return std::filesystem::u8path(utf8);
}

// The marker's 20 bytes, composed from its pieces (never one literal).
void composeMarker(uint8_t out[PayloadOffsetMarkerSize])
{
    // A whole literal would itself be a match for the marker search in any program this code is
    // linked into, and locateImageFields accepts an image with exactly one match.
    composeSplitText(PayloadOffsetMarkerHead, PayloadOffsetMarkerTail, reinterpret_cast<char*>(out));
}

// Returns the offsets of the matches in ascending order, overlapping ones included: searching for
// "aa" in "aaa" gives 0 and 1.
std::vector<int64_t> findAll(const Bytes& haystack, const uint8_t* needle, size_t n)
{
    std::vector<int64_t> at;
    // An empty needle would match at each position, so it is answered with no match at all.
    if (n == 0 || haystack.size() < n) return at;
    auto begin = haystack.begin();
    auto it = std::search(begin, haystack.end(), needle, needle + n);
    while (it != haystack.end()) {
        at.push_back(int64_t(it - begin));
        // Resumes one byte after the last match rather than behind it; this is what finds
        // overlapping matches, so a count of 1 really means one occurrence.
        it = std::search(it + 1, haystack.end(), needle, needle + n);
    }
    return at;
}

std::string quote(const std::string& text)
{
    return "\"" + text + "\"";
}

// A file name the installer can write: the reader's own rule.
bool checkSourceName(const std::string& name, const std::string& what, std::string* error)
{
    // The field needs room for a terminating NUL, so a name as long as the field is already too
    // long. This test must come before the memcpy below, which copies the name into that fixed
    // field.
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
    // The name is put into a scratch entry and passed through the function the reader uses to
    // derive its output name. It must be accepted and come back unchanged, so a name that would be
    // written under a different spelling is refused as well.
    if (!DecompressHelpers::entryFileName(&chain, entry, out, int32_t(sizeof(out)))->isEmpty() ||
        name != std::string(out)) {
        *error = what + ": the installer cannot write a file named " + quote(name) +
            " (not a plain file name, a reserved device name, or ending in a dot or blank)";
        return false;
    }
    return true;
}

// Checks that an alias fits a NUL-terminated field of fieldSize bytes and survives being read as a
// C string. With a 64-byte field, 63 bytes pass and 64 do not. Link targets go through it too,
// with the size of the field they are stored in.
bool checkAlias(const std::string& alias, size_t fieldSize, const std::string& what, std::string* error)
{
    if (alias.empty()) {
        *error = what + ": empty alias";
        return false;
    }
    if (alias.size() >= fieldSize) {
        *error = what + ": the alias " + quote(alias) + " is longer than " + std::to_string(fieldSize - 1) + " bytes";
        return false;
    }
    if (alias.find('\0') != std::string::npos) {
        *error = what + ": the alias holds a NUL character";
        return false;
    }
    return true;
}

// The header is zeroed before the tag is set, so fields that a record kind does not use, and any
// padding, are written as zeros and not as stray memory.
PayloadEntryHeader makeHeader(uint32_t tag)
{
    PayloadEntryHeader header;
    std::memset(&header, 0, sizeof(header));
    header.tag = tag;
    return header;
}

// Fills the rest of the field with zeros and cuts text that is too long so that the last byte
// stays NUL. The names stored here have passed a length check earlier, so the cut is a backstop
// and not a way to shorten names.
void setText(char* field, size_t fieldSize, const std::string& text)
{
    std::memset(field, 0, fieldSize);
    std::memcpy(field, text.data(), std::min(text.size(), fieldSize - 1));
}

struct PreparedEntry {
    // Points into the caller's BlobSpec, so that spec must stay alive and unmodified until the
    // blob is written.
    const EntrySpec* spec;
    std::string sourceName;
    // The headers and the solid layout are computed from this number. ContentReader compares it
    // with the file again when the content is read.
    int64_t size;  // files: the size found before reading
};

// Compares what the reader listed with what the writer recorded, then recurses into the embedded
// installations. The first difference stops it, and where collects the path of installations for
// the message.
bool comparePayload(const ListedPayload& found, const PayloadSummary& expected, const std::string& where,
                    std::string* error)
{
    // The blob name is part of the key because head and data entries share one list. The pointers
    // refer into found.entries, which stays unchanged during the comparison.
    std::map<std::string, const ListedEntry*> byAlias;
    for (const ListedEntry& e : found.entries) byAlias[e.blob + "/" + e.alias] = &e;
    // Equal counts matter for the loop below: it walks the expected entries, so an additional
    // entry found by the reader would otherwise go unnoticed.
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
        // For a link just the flag and the source name, which carries its target, are compared
        // here, since its content belongs to another entry. The reader's digestMatches is still
        // required of it below.
        bool same = got.link == want.link && got.sourceName == want.sourceName &&
            (want.link ||
             (got.contentSize == want.contentSize && got.storedSize == want.storedSize &&
              std::memcmp(got.md5, want.md5, 16) == 0));
        if (!same || !got.digestMatches) {
            *error = where + "the entry " + quote(want.alias) + " does not read back as written";
            return false;
        }
    }
    // Comparing the alias lists first settles the number and order of the installations, which
    // lets the loop below pair both sides by index.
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

}  // namespace

// Accepts both kinds of separator whatever the platform: "a/b\c.txt" gives "c.txt". A path ending
// in a separator gives an empty name.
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
        // The high half of the byte goes first, so 0x3f becomes "3f".
        text.push_back(digits[md5[i] >> 4]);
        text.push_back(digits[md5[i] & 15]);
    }
    return text;
}

// Returns the size, or -1 with the message set. A folder or another object that is not a regular
// file is reported like a missing one, and the error_code overloads keep the filesystem calls from
// throwing.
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
    // Compared as unsigned before the cast, so a size beyond the int64_t range could not turn
    // negative and pass as small.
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
    // The negative size already carries its message from fileSize, so nothing is added here. On
    // success the caller owns the stream and has to close it.
    if (*size < 0) return nullptr;
    FILE* file = fopenUtf8(path.c_str(), "rb");
    if (!file) *error = path + ": cannot be opened";
    return file;
}

}  // namespace

bool readFile(const std::string& path, Bytes* out, std::string* error)
{
    int64_t size = 0;
    FILE* file = openForReading(path, &size, error);
    if (!file) return false;
    out->resize(size_t(size));
    // An empty file skips the fread, since data() of an empty vector may be null. A short read
    // counts as an error, which also catches a file that shrank after its size was taken.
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
    // The flush forces buffered bytes out before the commit. Without it a full disk could show up
    // after fwrite had already reported success.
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

// The check packInstaller runs on the temporary file before the commit. It is shared by the whole
// process and nothing here locks it, so change it while no pack is running.
InstallerCheck installerCheck = checkInstaller;

}  // namespace

// Passing null puts checkInstaller back. The previous check is returned so that a caller can
// install its own for a while and restore the old one afterwards.
InstallerCheck setInstallerCheck(InstallerCheck check)
{
    InstallerCheck previous = installerCheck;
    installerCheck = check ? check : checkInstaller;
    return previous;
}

// Writes to a temporary file first and replaces the target in the commit, which the && skips when
// the write failed.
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
    // Without an alias the entry is served under its bare file name: "res/logo.png" becomes
    // "logo.png".
    e.alias = alias.empty() ? baseName(path) : alias;
    return e;
}

EntrySpec EntrySpec::memory(const std::string& alias, const Bytes& content, const std::string& sourceName)
{
    EntrySpec e;
    e.kind = Kind::Memory;
    e.alias = alias;
    e.content = content;
    // The source name defaults to the last part of the alias, because an alias may contain
    // separators while checkSourceName demands a plain file name.
    e.sourceName = sourceName.empty() ? baseName(alias) : sourceName;
    return e;
}

EntrySpec EntrySpec::link(const std::string& alias, const std::string& target)
{
    EntrySpec e;
    e.kind = Kind::Link;
    e.alias = alias;
    // The target is the alias of another entry in the same blob, which may be a link itself. It is
    // not looked up here; checkLinks does that once the whole blob is known.
    e.target = target;
    return e;
}

namespace {

// What a blob will hold, checked before anything is read or compressed.
struct BlobPlan {
    // Holds files and links alike, keyed by alias, so that a link can be followed to whichever
    // kind it names. Like the other pointers in the plan, these refer to the entries of the spec.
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
        if (prepared->size < 0) return false;
    } else {
        prepared->sourceName = entry.sourceName;
        prepared->size = int64_t(entry.content.size());
        if (prepared->size > MaxInputFileSize) {
            *error = what + ": an installer holds less than 2 GiB";
            return false;
        }
    }
    if (!checkSourceName(prepared->sourceName, what, error)) return false;
    if (spec.solid && prepared->size == 0) {
        *error = what +
            ": an empty file cannot be stored in a solid blob (the installer skips entries of "
            "stored size 0); put it into a plain blob";
        return false;
    }
    return true;
}

// Links: the target must be served from this blob, without a cycle.
bool checkLinks(const BlobPlan& plan, const std::string& blob, std::string* error)
{
    // Each link is followed from its own start. For a to b to c, with c a file, the set grows from
    // {a} to {a, b, c} and the walk ends at c. For a to b to a, inserting a second time fails and
    // the cycle is reported; a link to itself fails at the first step.
    for (const EntrySpec* link : plan.links) {
        std::string what = blob + " blob link " + quote(link->alias);
        if (!checkAlias(link->target, PayloadSourceNameSize, what + " target", error)) return false;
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

// Sorts the entries into files and links, keeping their order within each group, which is also the
// order they are written in. Errors surface here before the blob has put a byte into the sink.
bool planBlob(const BlobSpec& spec, const std::string& blob, BlobPlan* plan, std::string* error)
{
    for (const EntrySpec& entry : spec.entries) {
        std::string what = blob + " blob entry " + quote(entry.alias);
        if (!checkAlias(entry.alias, PayloadAliasSize, what, error)) return false;
        if (!plan->byAlias.emplace(entry.alias, &entry).second) {
            *error = what + ": the alias is given twice";
            return false;
        }
        if (entry.kind == EntrySpec::Kind::Link) {
            plan->links.push_back(&entry);
            // A link adds nothing to contentTotal and is checked after the loop, because its
            // target may come later in the list.
            continue;
        }
        PreparedEntry prepared;
        if (!prepareEntry(entry, spec, what, &prepared, error)) return false;
        // The limit is tested after each addition. As a single size is bounded by the same
        // constant, the sum stays below 4 GiB and cannot overflow.
        plan->contentTotal += prepared.size;
        if (plan->contentTotal > MaxInputFileSize) {
            *error = "the " + blob + " blob's files add up to 2 GiB or more";
            return false;
        }
        plan->files.push_back(prepared);
    }
    return checkLinks(*plan, blob, error);
}

// Where the blobs of one pack are compressed: the worker pool and the
// folder of the jobs' temporary files.
struct BuildContext {
    // Borrowed: the pool must outlive the context and the jobs started through it.
    PackPipeline::WorkerPool* pool;
    std::string spillFolder;  // with a trailing separator, or empty
    std::string spillStem;
};

// Jobs ahead of the writer: enough to keep every worker busy while the
// writer waits for the oldest, few enough that their outputs stay small.
size_t windowFor(const BuildContext& context)
{
    const size_t workers = size_t(context.pool->threads());
    const size_t byMemory = (64u << 20) / PackPipeline::OutputMemoryCap;
    // One job more than there are workers is the floor, even when the memory bound is lower. With
    // 8 workers and a byMemory of 4 the window is max(9, min(16, 4)) = 9; with a byMemory of 64 it
    // is 16.
    return std::max(workers + 1, std::min(2 * workers, byMemory));
}

// A content read piece by piece: a file (checked against the size found
// when the blob was planned) or a memory block.
class ContentReader {
public:
    // Keeps a reference to the entry, which must outlive the reader. A reader is opened once and
    // then read forwards; the destructor closes the file on each way out.
    ContentReader(const PreparedEntry& entry) : entry(entry) {}
    ~ContentReader()
    {
        if (file) std::fclose(file);
    }
    // A copy would hold the same FILE and close it a second time.
    ContentReader(const ContentReader&) = delete;
    ContentReader& operator=(const ContentReader&) = delete;

    // Opens the content at offset; false with a message.
    bool open(int64_t offset, std::string* error)
    {
        position = offset;
        if (entry.spec->kind == EntrySpec::Kind::Memory) return true;
        int64_t size = 0;
        file = openForReading(entry.spec->path, &size, error);
        if (!file) return false;
        // Headers and offsets were laid out from the planned size, so a file that has since grown
        // or shrunk must stop the pack here.
        if (size != entry.size) return changed(error);
        if (offset > 0 && !PayloadIo::seekTo(file, offset)) {
            *error = entry.spec->path + ": read error";
            return false;
        }
        return true;
    }

    // The next n bytes (at most ReadPieceSize) into piece; *data points at
    // them.
    bool read(size_t n, Bytes* piece, const uint8_t** data, std::string* error)
    {
        // Memory content is handed out in place, without a copy and without touching piece. The
        // caller keeps n within the bytes left, as its loops do by counting down from the planned
        // size.
        if (entry.spec->kind == EntrySpec::Kind::Memory) {
            *data = entry.spec->content.data() + position;
            position += int64_t(n);
            return true;
        }
        // The caller's buffer grows when needed and is not shrunk, so it can be reused from piece
        // to piece. *data stays valid until the next read into the same buffer.
        piece->resize(std::max(piece->size(), n));
        if (std::fread(piece->data(), 1, n, file) != n) {
            if (std::ferror(file)) {
                *error = entry.spec->path + ": read error";
                return false;
            }
            // A short read without a stream error means the file ended earlier than its planned
            // size.
            return changed(error);
        }
        *data = piece->data();
        position += int64_t(n);
        return true;
    }

    // At the end of a file: nothing more to read.
    bool atEnd(std::string* error)
    {
        if (entry.spec->kind == EntrySpec::Kind::Memory) return true;
        uint8_t extra;
        // Tries to read one byte past the planned size. If that succeeds, the file grew after
        // open() had compared the sizes.
        if (std::fread(&extra, 1, 1, file) != 0) return changed(error);
        return true;
    }

private:
    bool changed(std::string* error)
    {
        *error = entry.spec->path + ": the file changed while it was being packed";
        return false;
    }

    // For a file the stream keeps its own place and position just follows it; for a memory entry
    // position is what the next read starts from.
    const PreparedEntry& entry;
    FILE* file = nullptr;
    int64_t position = 0;
};

PayloadEntryHeader entryHeader(const std::string& alias, const std::string& sourceName, int64_t contentSize,
                               int64_t storedSize, uint32_t flags, const uint8_t md5[16])
{
    PayloadEntryHeader header = makeHeader(PayloadEntryTag);
    header.contentSize = contentSize;
    header.storedSize = storedSize;
    header.flags = flags;
    std::memcpy(header.md5, md5, 16);
    setText(header.sourceName, sizeof(header.sourceName), sourceName);
    setText(header.alias, sizeof(header.alias), alias);
    return header;
}

// Takes the content size from the plan, not from the bytes read; the two agree because
// ContentReader fails when they differ.
EntryRecord fileRecord(const PreparedEntry& entry, const std::string& blob, int64_t stored, const uint8_t md5[16])
{
    EntryRecord record;
    record.blob = blob;
    record.alias = entry.spec->alias;
    record.sourceName = entry.sourceName;
    record.contentSize = entry.size;
    record.storedSize = stored;
    std::memcpy(record.md5, md5, 16);
    return record;
}

// A link's record and header: it shares the content record of its final
// target.
EntryRecord linkRecord(const EntrySpec& link, const EntryRecord& target, const std::string& blob)
{
    EntryRecord record;
    record.blob = blob;
    record.alias = link.alias;
    // Names the direct target, while size and digest come from the final one. For a to b to c, the
    // record of a says b but carries the content size and MD5 of c.
    record.sourceName = link.target;
    record.contentSize = target.contentSize;
    record.link = true;
    std::memcpy(record.md5, target.md5, 16);
    return record;
}

PayloadEntryHeader linkHeader(const EntryRecord& record)
{
    // The stored size is 0 because a link has no bytes of its own behind its header.
    return entryHeader(record.alias, record.sourceName, record.contentSize, 0, PayloadEntryFlagDuplicateLink,
                       record.md5);
}

// Follows the links down to the entry that has content. The walk ends because checkLinks has ruled
// out cycles and missing targets, and the blob's files must already be in written, or at() throws.
const EntryRecord& finalTarget(const BlobPlan& plan, const EntrySpec* link,
                               const std::map<std::string, EntryRecord>& written)
{
    const EntrySpec* at = link;
    while (at->kind == EntrySpec::Kind::Link) at = plan.byAlias.at(at->target);
    return written.at(at->alias);
}

// The digest of one content, and (plain blobs) its zlib stream.
struct EntrySlot : PackPipeline::JobSlot {
    EntrySlot(const BuildContext& context) : output(context.spillFolder, context.spillStem) {}
    PackPipeline::JobOutput output;
    uint8_t md5[16] = {0};
};

// Reads the content once and feeds the same bytes to the digest and, when compress is set, to the
// zlib stream. The solid path passes false: it needs the digest ahead of the layout and compresses
// in chunks later. An empty content skips the loop, giving the MD5 of no bytes and, for a plain
// blob, the stream that finish() closes.
bool digestAndCompress(const PreparedEntry& entry, int level, bool compress, EntrySlot* slot, std::string* error)
{
    // Starts from an empty output whatever the slot held before.
    slot->output.clear();
    ContentReader reader(entry);
    if (!reader.open(0, error)) return false;
    PackPipeline::ZlibStream stream;
    if (compress && !stream.begin(level, entry.size, &slot->output, error)) return false;
    Md5State state;
    md5Init(&state);
    Bytes piece;
    for (int64_t left = entry.size; left > 0;) {
        size_t n = size_t(std::min<int64_t>(left, int64_t(PackPipeline::ReadPieceSize)));
        const uint8_t* data = nullptr;
        if (!reader.read(n, &piece, &data, error)) return false;
        md5Update(&state, data, uint32_t(n));
        if (compress && !stream.feed(data, n, error)) return false;
        left -= int64_t(n);
    }
    md5Final(slot->md5, &state);
    // Checked before the stream is finished, so a file that grew is reported as changed and does
    // not end up as a valid stream of its first part.
    if (!reader.atEnd(error)) return false;
    if (compress && !stream.finish(error)) {
        *error = entry.spec->alias + ": " + *error;
        return false;
    }
    return true;
}

bool writeEndRecord(PackPipeline::Sink* sink, std::string* error)
{
    PayloadEntryHeader end = makeHeader(PayloadEndRecordTag);
    return sink->write(&end, sizeof(end), error);
}

// A plain blob: every file's header and zlib stream, compressed on the
// pool and written in order, then the links and the end record.
bool writePlainBlob(const BuildContext& context, const BlobPlan& plan, const std::string& blob, int level,
                    PackPipeline::Sink* sink, std::vector<EntryRecord>* records, std::string* error)
{
    // Collects the records of the files by alias so that the links after them can copy size and
    // digest from their final target.
    std::map<std::string, EntryRecord> written;
    auto newSlot = [&]() -> std::unique_ptr<PackPipeline::JobSlot> { return std::make_unique<EntrySlot>(context); };
    auto work = [&](size_t i, PackPipeline::JobSlot* slot, std::string* why) {
        return digestAndCompress(plan.files[i], level, true, static_cast<EntrySlot*>(slot), why);
    };
    auto consume = [&](size_t i, PackPipeline::JobSlot* job, std::string* why) {
        EntrySlot* slot = static_cast<EntrySlot*>(job);
        const PreparedEntry& entry = plan.files[i];
        // The job has finished by now, so the compressed size and the digest are known and the
        // header goes out complete, without a later patch. The size is taken before drainTo moves
        // the output into the sink.
        PayloadEntryHeader header =
            entryHeader(entry.spec->alias, entry.sourceName, entry.size, slot->output.size(), 0, slot->md5);
        EntryRecord record = fileRecord(entry, blob, header.storedSize, slot->md5);
        if (!sink->write(&header, sizeof(header), why) || !slot->output.drainTo(sink, why)) return false;
        written[record.alias] = record;
        if (records) records->push_back(record);
        return true;
    };
    std::vector<int64_t> weights;
    // One weight per file, in the same order as the job indices.
    for (const PreparedEntry& entry : plan.files) weights.push_back(entry.size);
    if (!PackPipeline::runOrdered(context.pool, plan.files.size(), windowFor(context), newSlot, work, consume, error,
                                  &weights))
        return false;
    // Links come behind the files because their headers need digests that exist once the jobs have
    // been consumed.
    for (const EntrySpec* link : plan.links) {
        EntryRecord record = linkRecord(*link, finalTarget(plan, link, written), blob);
        PayloadEntryHeader header = linkHeader(record);
        if (!sink->write(&header, sizeof(header), error)) return false;
        if (records) records->push_back(record);
    }
    return writeEndRecord(sink, error);
}

// One piece of a solid blob's unpacked bytes: an entry header (held here)
// or the content of a planned file.
struct SolidSegment {
    // The segments follow each other without gaps, and their starts strictly increase because
    // prepareEntry refuses empty files in a solid blob. compressChunk relies on both when it
    // searches and walks them.
    int64_t start;  // in the unpacked blob
    int64_t size;
    const PayloadEntryHeader* header;  // or null
    const PreparedEntry* content;      // or null
};

struct ChunkSlot : PackPipeline::JobSlot {
    ChunkSlot(const BuildContext& context) : output(context.spillFolder, context.spillStem) {}
    PackPipeline::JobOutput output;
};

// One chunk [from, from + size) of the unpacked blob as one zlib stream.
bool compressChunk(const std::vector<SolidSegment>& segments, int64_t from, int64_t size, int level, ChunkSlot* slot,
                   std::string* error)
{
    slot->output.clear();
    PackPipeline::ZlibStream stream;
    if (!stream.begin(level, size, &slot->output, error)) return false;
    // Finds the first segment starting after from; the step back then gives the one containing it.
    // The first segment starts at 0, so there is always one to step back to. With starts 0, 1000
    // and 1500 and from = 1200, the search lands on 1500 and the step back on 1000.
    auto it = std::upper_bound(segments.begin(), segments.end(), from,
                               [](int64_t at, const SolidSegment& s) { return at < s.start; });
    --it;
    const int64_t end = from + size;
    Bytes piece;
    for (int64_t at = from; at < end; ++it) {
        const SolidSegment& s = *it;
        // A chunk may begin and end in the middle of a segment. For the chunk [1200, 1400) and a
        // segment covering 1000 to 1500, inside is 200 and take is min(1500, 1400) - 1200 = 200.
        int64_t inside = at - s.start;
        int64_t take = std::min(s.start + s.size, end) - at;
        if (s.header) {
            if (!stream.feed(reinterpret_cast<const uint8_t*>(s.header) + inside, size_t(take), error)) return false;
        } else {
            // Each chunk opens its own reader, so several workers can read different parts of one
            // large file without sharing a file position.
            ContentReader reader(*s.content);
            if (!reader.open(inside, error)) return false;
            for (int64_t left = take; left > 0;) {
                size_t n = size_t(std::min<int64_t>(left, int64_t(PackPipeline::ReadPieceSize)));
                const uint8_t* data = nullptr;
                if (!reader.read(n, &piece, &data, error) || !stream.feed(data, n, error)) return false;
                left -= int64_t(n);
            }
            // The growth test makes sense just for the chunk that reaches the end of the content;
            // any other chunk still has planned bytes behind it.
            if (inside + take == s.size && !reader.atEnd(error)) return false;
        }
        at += take;
    }
    return stream.finish(error);
}

// A solid blob: the digests of its files first (in parallel), which lay out
// the unpacked bytes (headers and contents); then its chunks, compressed on
// the pool and written in order behind the stream header and the chunk
// table, which are filled in last.
bool writeSolidBlob(const BuildContext& context, const BlobPlan& plan, const std::string& blob, int level,
                    uint64_t unpacked, int64_t chunkSize, uint32_t chunkCount, PackPipeline::Sink* sink,
                    std::vector<EntryRecord>* records, std::string* error)
{
    // Sized up front so that keep can store each record at its own index, which the layout below
    // uses to pair it with plan.files[i].
    std::vector<EntryRecord> fileRecords(plan.files.size());
    auto newSlot = [&]() -> std::unique_ptr<PackPipeline::JobSlot> { return std::make_unique<EntrySlot>(context); };
    auto digest = [&](size_t i, PackPipeline::JobSlot* slot, std::string* why) {
        return digestAndCompress(plan.files[i], level, false, static_cast<EntrySlot*>(slot), why);
    };
    auto keep = [&](size_t i, PackPipeline::JobSlot* slot, std::string*) {
        // Content size and stored size are the same here: inside the solid stream a file lies
        // unpacked behind its header, and the compression covers the chunks around it.
        fileRecords[i] = fileRecord(plan.files[i], blob, plan.files[i].size, static_cast<EntrySlot*>(slot)->md5);
        return true;
    };
    if (!PackPipeline::runOrdered(context.pool, plan.files.size(), windowFor(context), newSlot, digest, keep, error))
        return false;

    // The headers, then the segments that point into them (the vector is
    // not resized once the segments are made).
    std::map<std::string, EntryRecord> written;
    std::vector<EntryRecord> linkRecords;
    std::vector<PayloadEntryHeader> headers;
    headers.reserve(plan.files.size() + plan.links.size() + 1);
    for (size_t i = 0; i < plan.files.size(); ++i) {
        const EntryRecord& r = fileRecords[i];
        // The headers are part of the compressed data, so the digests must be final before the
        // first chunk is built. This is why the files are read twice, once for the digest and once
        // for the chunks.
        headers.push_back(entryHeader(r.alias, r.sourceName, r.contentSize, r.contentSize, 0, r.md5));
        written[r.alias] = r;
    }
    for (const EntrySpec* link : plan.links) {
        linkRecords.push_back(linkRecord(*link, finalTarget(plan, link, written), blob));
        headers.push_back(linkHeader(linkRecords.back()));
    }
    headers.push_back(makeHeader(PayloadEndRecordTag));
    std::vector<SolidSegment> segments;
    int64_t at = 0;
    for (size_t i = 0; i < headers.size(); ++i) {
        // A header segment comes for each entry and for the end record, with a content segment
        // behind it for the files, which come first. Two files of 100 and 50 bytes and one link
        // give four headers and 150 bytes of content.
        segments.push_back({at, EntryHeaderSize, &headers[i], nullptr});
        at += EntryHeaderSize;
        if (i < plan.files.size()) {
            segments.push_back({at, plan.files[i].size, nullptr, &plan.files[i]});
            at += plan.files[i].size;
        }
    }
    // The chunk count was derived from unpacked before this layout existed. If the two totals
    // differed, the chunks would not cover the bytes exactly.
    if (uint64_t(at) != unpacked) {
        *error = "the " + blob + " blob changed size while it was being packed";
        return false;
    }

    const int64_t streamStart = sink->size();
    const int64_t headerSize = solidStreamHeaderSize(chunkCount);
    // Zeros hold the place of the stream header and the chunk table, because the compressed
    // offsets and sizes are known after the chunks have been written. The size must match what the
    // two memcpy calls further down fill in.
    Bytes reserved(size_t(headerSize), 0);
    if (!sink->write(reserved.data(), reserved.size(), error)) return false;
    std::vector<SolidChunkDescriptor> descriptors;
    auto newChunk = [&]() -> std::unique_ptr<PackPipeline::JobSlot> { return std::make_unique<ChunkSlot>(context); };
    auto compress = [&](size_t k, PackPipeline::JobSlot* slot, std::string* why) {
        // Each chunk covers chunkSize bytes and the last one takes the rest. With 10000 bytes and
        // a chunk size of 4096, the chunks start at 0, 4096 and 8192 and the last holds 1808
        // bytes.
        int64_t from = int64_t(k) * chunkSize;
        return compressChunk(segments, from, std::min<int64_t>(chunkSize, at - from), level,
                             static_cast<ChunkSlot*>(slot), why);
    };
    auto place = [&](size_t k, PackPipeline::JobSlot* job, std::string* why) {
        ChunkSlot* slot = static_cast<ChunkSlot*>(job);
        SolidChunkDescriptor d;
        d.unpackedOffset = int64_t(k) * chunkSize;
        d.unpackedSize = std::min<int64_t>(chunkSize, at - d.unpackedOffset);
        // Counted from the start of the solid stream, not of the file, so the table stays right
        // wherever the blob is placed. It must be read before drainTo, which advances the sink.
        d.compressedOffset = sink->size() - streamStart;
        d.compressedSize = slot->output.size();
        // The compressed size is tested as well because zlib output can be slightly larger than
        // its input when the data does not compress.
        if (d.compressedSize > SolidMaxChunkSize || d.unpackedSize > SolidMaxChunkSize) {
            *why = "a solid chunk does not fit in 32 bits";
            return false;
        }
        descriptors.push_back(d);
        return slot->output.drainTo(sink, why);
    };
    if (!PackPipeline::runOrdered(context.pool, chunkCount, windowFor(context), newChunk, compress, place, error))
        return false;

    SolidStreamHeader streamHeader;
    std::memcpy(streamHeader.text, SolidStreamText, sizeof(streamHeader.text));
    streamHeader.version = SolidStreamVersion;
    streamHeader.formatWord = SolidStreamFormatWord;
    streamHeader.chunkCount = chunkCount;
    std::memcpy(reserved.data(), &streamHeader, sizeof(streamHeader));
    std::memcpy(reserved.data() + sizeof(streamHeader), descriptors.data(),
                descriptors.size() * sizeof(SolidChunkDescriptor));
    if (!sink->patch(streamStart, reserved.data(), reserved.size(), error)) return false;
    // The caller's list grows after the whole blob has been written, files first and then links,
    // matching the order of the headers in the stream.
    if (records) {
        records->insert(records->end(), fileRecords.begin(), fileRecords.end());
        records->insert(records->end(), linkRecords.begin(), linkRecords.end());
    }
    return true;
}

// Plans the blob, reports its counts and picks the plain or the solid form. records, entryCount
// and unpackedSize may be null; the two numbers are set before anything is written, so they are
// filled in even when writing fails later.
bool writeBlob(const BuildContext& context, const BlobSpec& spec, const char* blobName, int compressionLevel,
               PackPipeline::Sink* sink, std::vector<EntryRecord>* records, uint32_t* entryCount,
               uint64_t* unpackedSize, std::string* error)
{
    const std::string blob = blobName ? blobName : "blob";
    if (compressionLevel < 0 || compressionLevel > 9) {
        *error = "the compression level must be 0 to 9";
        return false;
    }
    BlobPlan plan;
    if (!planBlob(spec, blob, &plan, error)) return false;

    const int64_t entriesTotal = int64_t(spec.entries.size());
    // The extra header is the end record. Links count as entries but add no content, and
    // entryCount leaves the end record out.
    const uint64_t unpacked = uint64_t((entriesTotal + 1) * EntryHeaderSize + plan.contentTotal);
    if (entryCount) *entryCount = uint32_t(entriesTotal);
    if (unpackedSize) *unpackedSize = unpacked;
    if (!spec.solid) return writePlainBlob(context, plan, blob, compressionLevel, sink, records, error);

    // The chunk size is raised where needed so that at most 256 chunks
    // are written.
    int64_t chunkSize = std::max<int64_t>(spec.chunkSize > 0 ? spec.chunkSize : DefaultSolidChunkSize, 4096);
    // The division rounds up. For 2000000000 unpacked bytes and 256 chunks the minimum is 7812500,
    // so a request for 1 MiB chunks is raised to that and gives exactly 256.
    int64_t minimum = (int64_t(unpacked) + SolidMaxChunkCount - 1) / SolidMaxChunkCount;
    chunkSize = std::min<int64_t>(std::max(chunkSize, minimum), SolidMaxChunkSize);
    // Also rounded up, so a remainder gets a chunk of its own. unpacked holds at least the end
    // record, so the count is never 0.
    uint32_t chunkCount = uint32_t((int64_t(unpacked) + chunkSize - 1) / chunkSize);
    return writeSolidBlob(context, plan, blob, compressionLevel, unpacked, chunkSize, chunkCount, sink, records, error);
}

// What a payload must hold before any of it is written: the script in the
// head blob, no alias in both blobs, and embedded installations with a
// payload each under distinct aliases that fit their field.
bool checkPayloadSpec(const PayloadSpec& spec, int depth, std::string* error)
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
        // The alias must fit the field of the installation record, which has its own size,
        // distinct from the one used for entry aliases.
        if (!checkAlias(embedded.alias, InstallationAliasSize, what, error)) return false;
        if (!installationAliases.insert(embedded.alias).second) {
            *error = what + ": the alias is given twice";
            return false;
        }
        if (!embedded.payload) {
            *error = what + ": no payload";
            return false;
        }
    }
    return true;
}

// The head blob and the data blob behind the payload header, with their
// counts and sizes in the header and the summary.
bool writeBlobs(const BuildContext& context, const PayloadSpec& spec, PackPipeline::Sink* sink, PayloadHeader* header,
                PayloadSummary* s, std::string* error)
{
    uint32_t headCount = 0, dataCount = 0;
    uint64_t headUnpacked = 0, dataUnpacked = 0;
    const int64_t headStart = sink->size();
    if (!writeBlob(context, spec.head, "head", spec.compressionLevel, sink, &s->entries, &headCount, &headUnpacked,
                   error))
        return false;
    const int64_t headStored = sink->size() - headStart;
    // The header keeps the head blob's stored size in a signed 32-bit field, hence the limit here
    // and none for the data blob, whose field takes the 64-bit value.
    if (headStored > 0x7fffffffLL) {
        *error = "the head blob takes 2 GiB or more; keep large files in the data blob";
        return false;
    }
    const int64_t dataStart = sink->size();
    // An empty data blob writes nothing, not even an end record, and its counts and sizes stay 0
    // in the header.
    if (!spec.data.entries.empty() &&
        !writeBlob(context, spec.data, "data", spec.compressionLevel, sink, &s->entries, &dataCount, &dataUnpacked,
                   error))
        return false;
    const int64_t dataStored = sink->size() - dataStart;

    header->headEntryCount = headCount;
    header->headStoredSize = int32_t(headStored);
    // Saturates at the largest 32-bit value where a plain cast would wrap to a small,
    // plausible-looking number.
    header->headUnpackedSize = uint32_t(std::min<uint64_t>(headUnpacked, 0xffffffffu));
    header->dataEntryCount = dataCount;
    header->dataStoredSize = dataStored;
    header->dataUnpackedSize = dataUnpacked;
    s->headStoredSize = headStored;
    s->dataStoredSize = dataStored;
    s->headSolid = spec.head.solid;
    // An empty data blob has no stream, so it is not reported as solid even when the spec asks for
    // that.
    s->dataSolid = spec.data.solid && dataCount > 0;
    return true;
}

// Declared ahead because writeInstallations and writePayloadAt call each other, one level of
// embedding per round.
bool writePayloadAt(const BuildContext& context, const PayloadSpec& spec, int depth, PackPipeline::Sink* sink,
                    PayloadSummary* summary, std::string* error);

// The table of embedded installations: a record per installation with its
// whole payload, each record's size patched in once its payload is written.
bool writeInstallations(const BuildContext& context, const PayloadSpec& spec, int depth, PackPipeline::Sink* sink,
                        PayloadSummary* s, std::string* error)
{
    const int64_t tableAt = sink->size();
    InstallationsTableHeader table;
    std::memset(&table, 0, sizeof(table));
    if (!sink->write(&table, sizeof(table), error)) return false;
    for (const EmbeddedSpec& embedded : spec.installations) {
        const int64_t recordAt = sink->size();
        InstallationRecordHeader record;
        std::memset(&record, 0, sizeof(record));
        if (!sink->write(&record, sizeof(record), error)) return false;
        PayloadSummary nested;
        if (!writePayloadAt(context, *embedded.payload, depth + 1, sink, &nested, error)) {
            *error = "embedded installation " + quote(embedded.alias) + ": " + *error;
            return false;
        }
        setText(record.alias, sizeof(record.alias), embedded.alias);
        // The size counts the payload without its record header. With a record at 1000 and the
        // sink at 5000 afterwards, it is 4000 minus RecordSize.
        record.payloadSize = uint64_t(sink->size() - recordAt - RecordSize);
        if (!sink->patch(recordAt, &record, sizeof(record), error)) return false;
        s->installationAliases.push_back(embedded.alias);
        s->installations.push_back(std::move(nested));
    }
    table.recordCount = uint32_t(spec.installations.size());
    // Unlike payloadSize, this covers the record headers too: everything behind the table header
    // up to the end of the last payload.
    table.tableSize = uint64_t(sink->size() - tableAt - TableHeaderSize);
    return sink->patch(tableAt, &table, sizeof(table), error);
}

// Writes a complete payload at the sink's current end. The order is fixed: zeroed header, head
// blob, data blob, installations, then the header patch.
bool writePayloadAt(const BuildContext& context, const PayloadSpec& spec, int depth, PackPipeline::Sink* sink,
                    PayloadSummary* summary, std::string* error)
{
    if (!checkPayloadSpec(spec, depth, error)) return false;
    PayloadSummary local;
    PayloadSummary* s = summary ? summary : &local;
    *s = PayloadSummary();
    // Offsets in the header count from here, not from the start of the file, so an embedded
    // payload has the same form as an outer one.
    const int64_t base = sink->size();
    PayloadHeader header;
    std::memset(&header, 0, sizeof(header));
    // Zeros go out first, and the control words arrive with the patch at the end. A payload broken
    // off midway therefore does not look like one to findPayloadOffset.
    if (!sink->write(&header, sizeof(header), error)) return false;
    header.controlWord1 = PayloadControlWord1;
    header.controlWord2 = PayloadControlWord2;
    header.controlWord3 = PayloadControlWord3;
    header.flags = PayloadFlagHeadBlob;
    if (!writeBlobs(context, spec, sink, &header, s, error)) return false;
    if (!spec.installations.empty()) {
        header.installationsOffset = sink->size() - base;
        s->installationsOffset = header.installationsOffset;
        if (!writeInstallations(context, spec, depth, sink, s, error)) return false;
    }
    return sink->patch(base, &header, sizeof(header), error);
}

// A context for building into memory: the temporary folder for what does
// not fit the jobs' buffers.
std::string temporaryFolder()
{
    std::error_code failure;
    std::filesystem::path folder = std::filesystem::temp_directory_path(failure);
    // Without a temporary folder the result is empty, a value BuildContext allows for its spill
    // folder.
    if (failure) return std::string();
    std::string text = folder.u8string();
    if (!text.empty() && text.back() != '/' && text.back() != '\\') text += "/";
    return text;
}

}  // namespace

// Builds a single blob in memory, outside any payload. It starts a worker pool of its own for the
// call, and the sink has no practical size limit.
bool buildBlob(const BlobSpec& spec, const char* blobName, int compressionLevel, Bytes* out,
               std::vector<EntryRecord>* records, uint32_t* entryCount, uint64_t* unpackedSize, std::string* error)
{
    PackPipeline::WorkerPool pool(PackPipeline::defaultJobs());
    BuildContext context{&pool, temporaryFolder(), "installer-pack-blob"};
    PackPipeline::MemorySink sink(out, INT64_MAX);
    return writeBlob(context, spec, blobName, compressionLevel, &sink, records, entryCount, unpackedSize, error);
}

// Builds a bare payload in memory, with no image in front and no trailer behind. findPayloadOffset
// accepts such data at offset 0 when it is stored as a file.
bool buildPayload(const PayloadSpec& spec, Bytes* out, PayloadSummary* summary, std::string* error)
{
    PackPipeline::WorkerPool pool(PackPipeline::defaultJobs());
    BuildContext context{&pool, temporaryFolder(), "installer-pack-payload"};
    PackPipeline::MemorySink sink(out, INT64_MAX);
    return writePayloadAt(context, spec, 0, &sink, summary, error);
}

// Builds the record in a separate buffer: the magic, the number of rules, then for each rule two
// counts and its entries as NUL-terminated strings, conditions before implications. A rule with
// the condition "a=1" and the implication "b" takes 4 + 4 + 4 + 2 = 14 bytes.
bool encodeOverrideBlock(const std::vector<OverrideRule>& rules, uint8_t block[4096],
                         std::vector<std::string>* warnings, std::string* error)
{
    // Clears the block first, so the bytes behind a shorter record are 0 and a refused rule set
    // leaves zeros rather than old contents.
    std::memset(block, 0, CommandLineOverrideBlockSize);
    if (rules.empty() || rules.size() > CommandLineOverrideMaxCount) {
        *error = "between 1 and " + std::to_string(CommandLineOverrideMaxCount) +
            " override rules can be stored, not " + std::to_string(rules.size());
        return false;
    }
    Bytes record;
    appendBytes(&record, CommandLineOverrideMagic, CommandLineOverrideMagicSize);
    appendValue(&record, uint32_t(rules.size()));
    for (size_t r = 0; r < rules.size(); ++r) {
        const OverrideRule& rule = rules[r];
        std::string what = "override rule " + std::to_string(r + 1);
        // No conditions at all is allowed, while at least one implication is required below.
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
                // Without a "=" find returns npos and substr yields the whole entry. "debug=2"
                // gives "debug", and "=2" gives an empty name, which is refused.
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
                // The + 1 takes the terminating NUL along; it is what separates the entries, which
                // is why a NUL inside an entry is refused above.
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
    // Parses the finished block with the CommandLineOverride class, so a block its reader would
    // reject fails the pack instead of reaching an installer.
    if (!reader.readOverrides(&chain, block, CommandLineOverrideBlockSize)->isEmpty()) {
        *error = "the override block does not read back: " + chainText(chain);
        return false;
    }
    return true;
}

// Finds where the payload offset and the override block live, and refuses an image that is signed,
// already packed or ambiguous. It changes nothing; prepareImage writes to the offsets found here,
// so those must be unique.
bool locateImageFields(const Bytes& image, bool needOverrideBlock, ImageFields* fields, std::string* error)
{
    *fields = ImageFields();

    // A signed executable: appending would break its signature.
    if (image.size() >= 0x40 && image[0] == 'M' && image[1] == 'Z') {
        // In the PE format the DOS header keeps the offset of the "PE" signature at 0x3c.
        uint32_t peAt = 0;
        std::memcpy(&peAt, image.data() + 0x3c, 4);
        // The sum is made in 64 bits because an offset near 4 GiB would wrap in 32. The 24 bytes
        // are the 4-byte signature and the 20-byte file header, and the 2 bytes are the magic read
        // next.
        if (uint64_t(peAt) + 24 + 2 <= image.size() && std::memcmp(image.data() + peAt, "PE\0\0", 4) == 0) {
            size_t optional = size_t(peAt) + 24;
            uint16_t magic = 0;
            std::memcpy(&magic, image.data() + optional, 2);
            // The magic 0x20b marks the 64-bit form of the optional header, whose wider fields
            // move the directory count from 92 to 108 and the directories from 96 to 112.
            size_t countAt = optional + (magic == 0x20b ? 108 : 92);
            size_t directories = optional + (magic == 0x20b ? 112 : 96);
            uint32_t count = 0;
            if (countAt + 4 <= image.size()) std::memcpy(&count, image.data() + countAt, 4);
            // The certificate table is directory 4, and a directory takes 8 bytes: offset, then
            // size. In a 64-bit image its entry lies at 112 + 32 = 144 in the optional header.
            const size_t securityAt = directories + 4 * 8;
            // An image may declare fewer directories, in which case these bytes belong to
            // something else and must not be read as a signature.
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
    // Packing overwrites the first 4 bytes of the marker with the offset and leaves the rest.
    // Finding the rest alone, with room for 4 bytes in front, tells a packed image from a program
    // that never had a marker.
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
    // The start text opens the block and the end text follows directly behind its 4096 bytes.
    // Filling the block overwrites the start text but not the end text, which is how the cases
    // below are told apart.
    std::vector<int64_t> starts =
        findAll(image, reinterpret_cast<const uint8_t*>(startText), size_t(CommandLineOverrideStartLength));
    std::vector<int64_t> ends =
        findAll(image, reinterpret_cast<const uint8_t*>(endText), size_t(CommandLineOverrideEndLength));
    if (starts.size() > 1 || ends.size() > 1) {
        *error = "the command-line override block occurs more than once in the image";
        return false;
    }
    if (ends.size() == 1) {
        // An end text at 20480 puts the block at 16384, and a start text, if there is one, must be
        // exactly there.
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
        // Behind the start text a pristine block holds zeros up to the end text.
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
    // A negative offset means that no block was found, which is an error just when there are rules
    // to store.
    if (needOverrideBlock && fields->overrideBlockOffset < 0) {
        *error = "the image has no command-line override block";
        return false;
    }
    return true;
}

namespace {

// The folder part of a path with its separator ("" for a bare name), and
// the name.
void splitPath(const std::string& path, std::string* folder, std::string* name)
{
    size_t at = path.find_last_of("/\\");
    *folder = at == std::string::npos ? std::string() : path.substr(0, at + 1);
    *name = at == std::string::npos ? path : path.substr(at + 1);
}

// MD5 of [start, end) of the file as written so far, reading it back.
bool digestWritten(FILE* file, const std::string& name, int64_t start, int64_t end, uint8_t digest[16],
                   std::string* error)
{
    Md5State state;
    md5Init(&state);
    // C streams need a flush or a seek between writing and reading; the flush also brings pending
    // write errors to light.
    if (std::fflush(file) != 0) {
        *error = name + ": write error (the disk may be full)";
        return false;
    }
    Bytes piece(PackPipeline::ReadPieceSize);
    bool ok = PayloadIo::seekTo(file, start);
    for (int64_t at = start; ok && at < end;) {
        size_t n = size_t(std::min<int64_t>(end - at, int64_t(piece.size())));
        ok = std::fread(piece.data(), 1, n, file) == n;
        md5Update(&state, piece.data(), uint32_t(n));
        at += int64_t(n);
    }
    md5Final(digest, &state);
    // Returns to the end so that the trailer is appended there, and provides the repositioning a
    // stream needs before it switches from reading to writing.
    if (!ok || !PayloadIo::seekTo(file, end)) {
        *error = name + ": read error";
        return false;
    }
    return true;
}

// What can be refused before anything is read: no output, a negative number
// of jobs, an output that is the image itself.
bool checkPackRequest(const PackSpec& spec, const std::string& outputPath, std::string* error)
{
    if (outputPath.empty()) {
        *error = "no output file given";
        return false;
    }
    if (spec.jobs < 0) {
        *error = "the number of jobs cannot be negative";
        return false;
    }
    std::error_code failure;
    // equivalent recognizes one file under two spellings or through a link, which comparing
    // strings would miss. It needs existing files, so a fresh output skips it, and a missing image
    // is reported later by readFile.
    if (std::filesystem::exists(fsPath(outputPath), failure) &&
        std::filesystem::equivalent(fsPath(outputPath), fsPath(spec.imagePath), failure)) {
        *error = "the output would overwrite the image";
        return false;
    }
    return true;
}

// The program image with its fields filled in: the override block when
// there are rules, and the payload's offset in the marker (the image padded
// when that offset would read as the unpatched marker).
bool prepareImage(const PackSpec& spec, Bytes* image, int64_t* offset, std::vector<std::string>* warnings,
                  std::string* error)
{
    if (!readFile(spec.imagePath, image, error)) return false;
    // Checked before the size is narrowed to the 32-bit word stored in the marker.
    if (int64_t(image->size()) > PayloadMaxOffset) {
        *error = "the image is 2 GiB or larger";
        return false;
    }
    ImageFields fields;
    // The override block is demanded just when there are rules. Without them an image that lacks
    // one can still be packed.
    if (!locateImageFields(*image, !spec.overrides.empty(), &fields, error)) return false;
    if (!spec.overrides.empty()) {
        uint8_t block[CommandLineOverrideBlockSize];
        if (!encodeOverrideBlock(spec.overrides, block, warnings, error)) return false;
        // Overwrites the block in place, so the image keeps its length and the payload offset
        // taken below is not affected.
        std::memcpy(image->data() + fields.overrideBlockOffset, block, sizeof(block));
    }
    *offset = int64_t(image->size());
    if (uint32_t(*offset) == PayloadOffsetUnpatchedValue) {
        // That value would read as the unpatched marker: pad the image.
        image->resize(image->size() + 8, 0);
        *offset += 8;
    }
    // The first 4 bytes of the marker now hold the offset at which the payload will start. It
    // equals the image size, padding included, so the payload must follow the image directly.
    uint32_t word = uint32_t(*offset);
    std::memcpy(image->data() + fields.markerOffset, &word, sizeof(word));
    return true;
}

// The trailer: the digest covers everything written in front of it, its
// headers filled in.
bool writeTrailer(const PackSpec& spec, FILE* file, const std::string& outputPath, PackPipeline::FileSink* sink,
                  std::string* error)
{
    // The trailer is a marker text followed by the 16-byte digest; the two digest kinds differ in
    // the marker and in where their coverage starts.
    const int64_t trailerSize =
        (spec.digest == DigestKind::Signed ? ChecksumMarkerSignedLength : ChecksumMarkerFullLength) + Md5DigestSize;
    const int64_t m = sink->size();
    const int64_t start = spec.digest == DigestKind::Signed ? ChecksumSignedCoverageStart : 0;
    // With coverage starting at 5000, an installer of 5000 bytes or fewer would leave nothing to
    // digest.
    if (m <= start) {
        *error = "the installer is too small for the v2 digest (it covers the bytes from offset 5000 on)";
        return false;
    }
    // Tested before the digest is computed and the trailer written, so the message can name the
    // full size the installer would have had.
    if (m + trailerSize > spec.maxInstallerSize) {
        *error = "the installer would be " + std::to_string(m + trailerSize) + " bytes; it must stay below 2 GiB (" +
            std::to_string(spec.maxInstallerSize) + " bytes at most)";
        return false;
    }
    uint8_t digest[Md5DigestSize];
    if (!digestWritten(file, outputPath, start, m, digest, error)) return false;
    const char* marker = spec.digest == DigestKind::Signed ? ChecksumMarkerSigned : ChecksumMarkerFull;
    const size_t markerLength =
        size_t(spec.digest == DigestKind::Signed ? ChecksumMarkerSignedLength : ChecksumMarkerFullLength);
    return sink->write(marker, markerLength, error) && sink->write(digest, sizeof(digest), error);
}

// The installer runs like the program it was made from.
void copyPermissions(const std::string& imagePath, const std::string& written)
{
    // Failures are ignored on purpose: the file then keeps the mode it was created with and the
    // pack goes on.
    std::error_code ignored;
    std::filesystem::perms mode = std::filesystem::status(fsPath(imagePath), ignored).permissions();
    if (!ignored) std::filesystem::permissions(fsPath(written), mode, ignored);
}

}  // namespace

// Returns true once the output has been replaced. result may be null; otherwise it is reset first
// and can hold warnings even when the pack fails.
bool packInstaller(const PackSpec& spec, const std::string& outputPath, PackResult* result, std::string* error)
{
    PackResult local;
    PackResult* r = result ? result : &local;
    *r = PackResult();
    if (!checkPackRequest(spec, outputPath, error)) return false;
    // The image is kept in memory because its fields are patched before the first byte is written.
    Bytes image;
    int64_t offset = 0;
    if (!prepareImage(spec, &image, &offset, &r->warnings, error)) return false;

    // The installer is written as a stream to a temporary name next to the
    // output and checked there; only an installer that passes replaces
    // what is there. A failure on the way removes it (and every job's
    // temporary file).
    FileReplacement replacement;
    {
        ErrorChain chain;
        if (!replacement.create(&chain, outputPath.c_str(), "w+b")->isEmpty()) {
            *error = outputPath + ": cannot be created (" + chainText(chain) + ")";
            return false;
        }
    }
    const std::string written = replacement.tempPath();
    // Writes go to the temporary file, but messages name the output path, the one the user knows.
    PackPipeline::FileSink sink(replacement.file(), outputPath, spec.maxInstallerSize);
    std::string folder, name;
    // The jobs' temporary files get the folder and name of the temporary installer, so they spill
    // next to the output and not into the system's temporary folder.
    splitPath(written, &folder, &name);
    {
        // The scope ends the pool once the payload is written; the trailer needs no workers. A job
        // count of 0 selects the default.
        PackPipeline::WorkerPool pool(spec.jobs > 0 ? spec.jobs : PackPipeline::defaultJobs());
        BuildContext context{&pool, folder, name};
        // The payload starts at the sink's end right after the image, which is the offset
        // prepareImage stored in the marker. Nothing may be written between the two.
        if (!sink.write(image.data(), image.size(), error) ||
            !writePayloadAt(context, spec.payload, 0, &sink, &r->summary, error))
            return false;
    }
    // Assigning an empty vector gives up the image's contents, which are not needed while the file
    // is digested and checked.
    image = Bytes();
    if (!writeTrailer(spec, replacement.file(), outputPath, &sink, error)) return false;
    copyPermissions(spec.imagePath, written);
    r->payloadOffset = offset;
    r->installerSize = sink.size();

    // The check reads the file by name: the stream is closed first.
    ErrorChain chain;
    if (!replacement.closeFile(&chain)->isEmpty()) {
        *error = outputPath + ": write error (" + chainText(chain) + ")";
        return false;
    }
    std::string checkError;
    // The check gets the temporary path, the offset and the summary collected while writing, so it
    // compares the file with what was meant to be in it. Returning here skips the commit and
    // leaves the existing output in place.
    if (!installerCheck(written, offset, r->summary, spec.jobs, &checkError)) {
        *error = "the written installer fails its check, nothing was written: " + checkError;
        return false;
    }
    return commitReplacement(&replacement, outputPath, error);
}

// Looks for a digest marker in the last ChecksumTailSize bytes. Finding none is not an error: the
// result is true with an empty kind and the offset -1.
bool findTrailer(const std::string& path, std::string* kind, int64_t* markerOffset, std::string* error)
{
    kind->clear();
    *markerOffset = -1;
    int64_t size = 0;
    FILE* file = openForReading(path, &size, error);
    if (!file) return false;
    int64_t tail = std::min<int64_t>(size, ChecksumTailSize);
    Bytes bytes(static_cast<size_t>(tail));
    bool ok = std::fseek(file, long(size - tail), SEEK_SET) == 0 &&
        std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
    std::fclose(file);
    if (!ok) {
        *error = path + ": read error";
        return false;
    }
    // Runs backwards so that the marker nearest the end wins over the same text occurring earlier
    // in the tail. The length tests keep memcmp inside the buffer.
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

// Finds the payload by the offset stored in the patched marker and confirms it by the control
// words at that place. A file that starts with a payload header is accepted with offset 0.
bool findPayloadOffset(const std::string& path, int64_t* offset, std::string* error)
{
    *offset = -1;
    int64_t size = 0;
    FILE* file = openForReading(path, &size, error);
    if (!file) return false;
    auto holdsHeader = [&](int64_t at) {
        if (at < 0 || at + PayloadHeaderSize > size) return false;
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
        // Pieces advance by 1 MiB but read 20 bytes more, so a marker crossing a boundary lies
        // whole in one of them. A tail at 1048578 ends at 1048594, still inside the first piece of
        // 1048596 bytes.
        size_t n = size_t(std::min<int64_t>(int64_t(pieceSize) + 4 + int64_t(tailSize), size - pieceStart));
        piece.resize(n);
        if (std::fseek(file, long(pieceStart), SEEK_SET) != 0 || std::fread(piece.data(), 1, n, file) != n) break;
        for (int64_t at : findAll(piece, tail, tailSize)) {
            // The 4-byte offset in front of the tail lies before this piece. In a later piece, the
            // overlap means the piece before has already covered that occurrence.
            if (at < 4) continue;
            uint32_t value = 0;
            std::memcpy(&value, &piece[size_t(at - 4)], 4);
            // The tail bytes can also occur by chance or in an unpatched marker. A candidate
            // counts when its value leads to a payload header; otherwise the search goes on.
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

// Tests a finished installer independently of the writing code's state: checksum, readable
// payload, a marker leading to the payload, and contents equal to the expected summary. It opens
// the file by name, so buffered writes must have reached it.
bool checkInstaller(const std::string& path, int64_t payloadOffset, const PayloadSummary& expected, int jobs,
                    std::string* error)
{
    // The digest is tested while the payload is read.
    bool checksumOk = false;
    ListedPayload found;
    bool read = false;
    if (jobs == 1) {
        // With one job the two passes run one after the other on the calling thread.
        checksumOk = verifyInstallerChecksum(path.c_str());
        read = readPayload(path, payloadOffset, true, &found, error, 1);
    } else {
        // The checksum thread and the reader each go through the path on their own. checksumOk is
        // written by that thread and must not be looked at before the join.
        std::thread checksum([&] { checksumOk = verifyInstallerChecksum(path.c_str()); });
        read = readPayload(path, payloadOffset, true, &found, error, jobs);
        checksum.join();
    }
    // Tested ahead of the read result, so with a damaged file the checksum message replaces
    // whatever readPayload put into *error.
    if (!checksumOk) {
        *error = "the installer's checksum test fails";
        return false;
    }
    if (!read) return false;
    int64_t offset = -1;
    // Repeats the search from the file alone, without using payloadOffset, which proves that the
    // stored marker leads to the payload.
    if (!findPayloadOffset(path, &offset, error)) return false;
    if (offset != payloadOffset) {
        *error = "the payload offset marker does not lead to the payload";
        return false;
    }
    return comparePayload(found, expected, "", error);
}

}  // namespace PayloadWriter
