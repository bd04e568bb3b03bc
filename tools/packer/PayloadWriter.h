// PayloadWriter: builds installers. It writes the payload archive behind a
// linked installer program image, patches the image's payload offset marker,
// optionally fills its command-line override block and appends the integrity
// trailer, in the layouts of payload/PayloadFormat.h and
// payload/CommandLineOverride.h. Every installer it writes is read again
// with the installer's rules (verifyInstallerChecksum, and readPayload, which
// reads the payload as DecompressManager does) before it is reported as
// written.
//
// The steps, in order:
//  1. load the image; refuse one that is already packed or signed, whose
//     marker is missing or not unique, or whose size cannot be a payload
//     offset; the payload offset P is the image's length;
//  2. write P over the first four bytes of the marker;
//  3. with override rules: write the "ICO1" record into the override block
//     (the rest of the 4096 bytes zero); without: leave it untouched;
//  4. write the image, then the payload: the 72-byte payload header, the
//     head blob (install.xml and everything needed before the data is
//     loaded), the data blob (the other product files) and the table of
//     embedded installations (each a complete payload of its own);
//  5. append "MD5SUM: " + MD5 of [0, m) or, for an executable that will be
//     signed afterwards, "v2sum: " + MD5 of [5000, m), m being the marker's
//     offset; the installer must stay below 2 GiB;
//  6. check the file with the installer's rules.
//
// The installer is written as a stream, to a temporary file next to the
// output (FileReplacement) that replaces the output only once it has passed
// its check; any failure leaves what was there. The entries of a plain blob
// and the chunks of a solid one are independent zlib streams: they are
// compressed on a pool of threads (PackSpec::jobs, one per core by default)
// and written strictly in their order, each as soon as it and those before
// it are done. The headers in front of what they describe (the payload
// header, a solid blob's chunk table, the installations table and its
// records) are written as zeros and filled in once their blobs are written;
// the digest is then taken over the file as written. Memory stays bounded
// by the workers' buffers whatever the product's size: contents are read in
// pieces, and a job's output beyond a few megabytes waits for its turn in a
// temporary file next to the output. The bytes written never depend on the
// number of threads, and are those of zlib's compress2 for every stream.
//
// Entries: the alias (at most 275 bytes, unique per payload, case-sensitive)
// is the name by which the installer asks for the file; the source name is
// the base name of the packed file (at most 299 bytes), which the installer
// uses as the file name when it unpacks the entry into a folder, so it must
// be a plain, writable file name. A duplicate link shares the content of
// another entry of the same blob. In a solid blob every content is stored
// raw inside zlib chunks; an empty file cannot be stored there (the
// installer skips entries whose stored size is 0), so it is refused.
//
// This is a tool: it uses the standard library's containers and reports
// failures as texts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace PayloadWriter {

typedef std::vector<uint8_t> Bytes;

constexpr int64_t DefaultSolidChunkSize = 32LL << 20;  // unpacked bytes per solid chunk
constexpr int DefaultCompressionLevel = 6;
// The alias of the installation script in every head blob.
extern const char* const ScriptAlias;  // "install.xml"

// The final component of a path (after its last "/" or "\\").
std::string baseName(const std::string& path);

// Reads a whole file (UTF-8 path); false with a message.
bool readFile(const std::string& path, Bytes* out, std::string* error);
// Writes a whole file through FileReplacement: a failure leaves the file
// that was there; false with a message.
bool writeFile(const std::string& path, const Bytes& bytes, std::string* error);
// The size of a regular file, or -1 (message in error).
int64_t fileSize(const std::string& path, std::string* error);

struct EntrySpec {
    enum class Kind { File, Memory, Link };

    // A file on disk, under its base name; the alias defaults to the base
    // name too.
    static EntrySpec file(const std::string& path, const std::string& alias = std::string());
    // Content held in memory, recorded under the given source name (default:
    // the alias's base name).
    static EntrySpec memory(const std::string& alias, const Bytes& content,
                            const std::string& sourceName = std::string());
    // A duplicate link to the entry with the alias target in the same blob.
    static EntrySpec link(const std::string& alias, const std::string& target);

    Kind kind = Kind::File;
    std::string alias;
    std::string path;        // Kind::File
    Bytes content;           // Kind::Memory
    std::string sourceName;  // Kind::Memory: the recorded name
    std::string target;      // Kind::Link
};

struct BlobSpec {
    std::vector<EntrySpec> entries;
    bool solid = false;
    // Solid blobs: the unpacked bytes per chunk; raised where needed so that
    // at most 256 chunks are written.
    int64_t chunkSize = DefaultSolidChunkSize;
};

struct PayloadSpec;

struct EmbeddedSpec {
    std::string alias;  // at most 259 bytes, unique per payload
    std::shared_ptr<PayloadSpec> payload;
};

struct PayloadSpec {
    BlobSpec head;  // must hold install.xml
    BlobSpec data;  // may be empty
    std::vector<EmbeddedSpec> installations;
    int compressionLevel = DefaultCompressionLevel;
};

// One override: when one of the conditions holds on the command line (or
// when there are none), the implications are added to it. Entries are
// "name" or "name=value", names without the leading "-".
struct OverrideRule {
    std::vector<std::string> conditions;
    std::vector<std::string> implications;
};

enum class DigestKind {
    Full,   // "MD5SUM: ", covers the whole file in front of the marker
    Signed  // "v2sum: ", covers it from offset 5000 on (for signing afterwards)
};

struct PackSpec {
    std::string imagePath;  // the pristine, linked installer program
    PayloadSpec payload;
    std::vector<OverrideRule> overrides;
    DigestKind digest = DigestKind::Full;
    // The largest installer size allowed (below 2 GiB: the installer
    // handles its own size as a signed 32-bit value). Lower for tests.
    int64_t maxInstallerSize = 0x7ffffffeLL;
    // The threads that compress: 0 for one per core. The installer's bytes
    // do not depend on it.
    int jobs = 0;
};

// What was written for one entry.
struct EntryRecord {
    std::string blob;  // "head" or "data"
    std::string alias;
    std::string sourceName;  // a link's target alias
    int64_t contentSize = 0;
    int64_t storedSize = 0;
    bool link = false;
    uint8_t md5[16] = {0};
};

struct PayloadSummary {
    std::vector<EntryRecord> entries;
    std::vector<std::string> installationAliases;
    std::vector<PayloadSummary> installations;  // in the order of the aliases
    int64_t headStoredSize = 0;
    int64_t dataStoredSize = 0;
    int64_t installationsOffset = 0;
    bool headSolid = false;
    bool dataSolid = false;
};

// Builds one blob (entry sequence and end record, plain or solid) into out,
// compressing on one thread per core.
// blobName ("head" / "data") is used in messages and in the records.
bool buildBlob(const BlobSpec& spec, const char* blobName, int compressionLevel, Bytes* out,
               std::vector<EntryRecord>* records, uint32_t* entryCount, uint64_t* unpackedSize, std::string* error);

// Builds a complete payload archive (header, blobs, installations table),
// its offsets relative to its own start, without marker and trailer.
bool buildPayload(const PayloadSpec& spec, Bytes* out, PayloadSummary* summary, std::string* error);

// Encodes the rules as an "ICO1" record into a zeroed 4096-byte block.
// Refused: no rule or more than 32, more than 32 conditions or 0 or more
// than 32 implications in a rule, an empty entry or name, a name beginning
// with "-", a NUL inside an entry, and a record that passes 4096 bytes.
// Warnings (e.g. an implied "debug", which the installer ignores) are
// appended to warnings when given.
bool encodeOverrideBlock(const std::vector<OverrideRule>& rules, uint8_t block[4096],
                         std::vector<std::string>* warnings, std::string* error);

// Where the writable fields of a program image lie.
struct ImageFields {
    int64_t markerOffset = -1;         // the payload offset marker (20 bytes)
    int64_t overrideBlockOffset = -1;  // the override block (4096 bytes), -1 when absent
};

// Finds the marker (exactly once) and the override block in a pristine
// image. Refused: an image already packed (a patched marker or a filled
// override block), a signed image (a PE certificate table), a marker that is
// missing or occurs more than once, an override block that is not unique,
// whose end text does not follow it after 4096 bytes or that is not in its
// initial state. needOverrideBlock: the block must exist.
bool locateImageFields(const Bytes& image, bool needOverrideBlock, ImageFields* fields, std::string* error);

struct PackResult {
    int64_t payloadOffset = 0;
    int64_t installerSize = 0;
    PayloadSummary summary;
    std::vector<std::string> warnings;
};

// Packs the installer and checks it with the installer's rules under a
// temporary name next to outputPath (FileReplacement); only an installer
// that passes its check replaces the file at outputPath. On any failure
// (a file that cannot be read or that changed while it was packed, a full
// disk, a limit passed) outputPath is left as it was (an earlier installer
// there stays) and no temporary file remains.
bool packInstaller(const PackSpec& spec, const std::string& outputPath, PackResult* result, std::string* error);

// ---------------------------------------------------------------------------
// Reading back, through the installer's own reader.

// One entry as the reader serves it.
struct ListedEntry {
    std::string blob;
    std::string alias;
    std::string sourceName;
    int64_t contentSize = 0;
    int64_t storedSize = 0;
    bool link = false;
    uint8_t md5[16] = {0};
    // With unpacking: whether the unpacked content matched its digest (an
    // empty solid entry, which the installer skips, counts as matching).
    bool unpacked = false;
    bool digestMatches = false;
};

struct ListedPayload {
    int64_t offset = 0;
    bool headSolid = false;
    bool dataSolid = false;
    std::vector<ListedEntry> entries;
    std::vector<std::string> installationAliases;
    std::vector<int64_t> installationSizes;
    std::vector<ListedPayload> installations;
};

// Reads the payload at offset in the file as DecompressManager reads it (the
// same checks of the header, the blobs, their entries, the solid chunk
// tables and the installations table, the same lookups by alias), lists its
// entries and, recursively, its embedded installations. unpackAll: unpacks
// every served entry (on several threads) and checks its size and digest.
// It streams every blob piece by piece instead of holding it, so an
// installer of any size is read in a few megabytes. False with the
// reader's error text.
// jobs: the threads that unpack (0: one per core).
bool readPayload(const std::string& path, int64_t offset, bool unpackAll, ListedPayload* out, std::string* error,
                 int jobs = 0);

// The integrity trailer of a file as the installer finds it: the marker
// nearest the end within the last 20,000 bytes. kind receives "MD5SUM" or
// "v2sum" (empty when none), markerOffset its position (-1 when none).
bool findTrailer(const std::string& path, std::string* kind, int64_t* markerOffset, std::string* error);

// The payload offset of a packed installer: the value in its patched
// marker whose target holds the payload header's control words; a file
// that starts with a payload header (a bare payload) gives 0.
bool findPayloadOffset(const std::string& path, int64_t* offset, std::string* error);

// The self-check of a written installer against what was packed, on jobs
// threads (0: one per core).
bool checkInstaller(const std::string& path, int64_t payloadOffset, const PayloadSummary& expected, int jobs,
                    std::string* error);

// Test seam: the check that packInstaller runs on the written installer
// (checkInstaller by default; null restores it). Returns the previous one.
typedef bool (*InstallerCheck)(const std::string& path, int64_t payloadOffset, const PayloadSummary& expected, int jobs,
                               std::string* error);
InstallerCheck setInstallerCheck(InstallerCheck check);

// Lower-case hexadecimal of a digest.
std::string hexDigest(const uint8_t md5[16]);

}  // namespace PayloadWriter
