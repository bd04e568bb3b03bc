// DecompressManager: the reader of the payload archive behind the program
// image (layout in PayloadFormat.h).
//
// The installer opens it on its executable and the payload offset, loads the
// head blob (install.xml) at once and the data blob and the installations
// table when they are first needed. Every blob is held in memory, unpacked
// (a solid blob is inflated as a whole; a plain blob keeps one zlib stream
// per entry), and every entry is then served by its alias. The file is open
// only during init, unless a blob is left in it (PartDataOnDemand below).
//
// Every size, count and offset read from the file is checked against the
// data it claims to describe before it is used or allocated.
//
// Results: an ErrorChain, empty on success, its codes those of
// DecompressCode below. A few conditions carry the positive code
// DecompressEmpty ("Invalid size specification...", "Empty alias...",
// "Decompressed file is empty..."), which callers may test to skip empty
// files; every caller must treat any non-empty chain as "not done".
//
// An empty file in a solid blob has stored size 0 and is therefore never
// unpacked (code 2); in a plain blob an empty file is a zlib stream of 8
// bytes and unpacks to 0 bytes.
//
// With PartDataOnDemand a plain data blob stays in the file instead: only
// its entry headers are read at init, the file stays open until clear, and
// each entry's stored bytes are read when it is unpacked, so the memory
// held is that of the entries being unpacked, not the product's. A solid
// data blob is loaded whole all the same.
//
// No lock: init and clear on one thread at a time. Between them,
// decompressFile, decompressFileWithDigest, getFileInfo and hasAlias only
// read the loaded tables and may run on several threads at once.
#pragma once

#include <cstdio>

#include <cstdint>

#include "foundation/ErrorChain.h"
#include "foundation/GrowableArray.h"
#include "foundation/PStream.h"
#include "foundation/RefString.h"
#include "payload/PayloadFormat.h"

// The codes of the reader's results; each function below states the ones it gives.
enum DecompressCode : int32_t {
    DecompressEmpty = 2,        // nothing to unpack: an empty alias, blob or file
    DecompressInvalid = -1,     // not set up, invalid arguments, or a zlib failure (wrapping zlib's code)
    DecompressUnknownTag = -2,  // an entry tag the reader does not know
    DecompressCorrupt = -3,     // damaged data: control words, a short read, a table that ends early
    DecompressOutOfRange = -4,  // a size or offset beyond the data it claims to describe
    DecompressOutOfMemory = -5,
    DecompressFileError = -6,      // the file cannot be opened, read, sought or written
    DecompressNotFound = -7,       // no entry or installation with that alias
    DecompressRefusedName = -8,    // an entry's name that may not be written into a folder
    DecompressDigestMismatch = -9  // an unpacked entry that differs from its catalogue digest
};

// One entry of a loaded blob: the position of its header in the blob's
// unpacked buffer and a copy of the header. The copy's alias and source name
// are always NUL-terminated within their fields.
struct PayloadEntry {
    int64_t offset;
    PayloadEntryHeader header;
};

// One embedded installation: the position of its payload in the
// installations data (the record's own position + 568) and a copy of the
// record (alias NUL-terminated within its field).
struct InstallationRecord {
    int64_t payloadOffset;
    InstallationRecordHeader record;
};

typedef GrowableArray<PayloadEntry> PayloadEntryArray;
typedef GrowableArray<InstallationRecord> InstallationRecordArray;

// A loaded blob: its unpacked bytes and the entries found in them.
struct BlobTable {
    BlobTable() noexcept : size(0), buffer(nullptr), entries(100), solid(0), inFile(false), filePosition(0) {}
    ~BlobTable();
    BlobTable(const BlobTable&) = delete;
    BlobTable& operator=(const BlobTable&) = delete;

    // Frees the buffer; size 0, no entries.
    void freeBuffer() noexcept;

    int64_t size;               // bytes in buffer
    uint8_t* buffer;            // owned (memAlloc), null when not loaded
    PayloadEntryArray entries;  // growth step 100
    int32_t solid;              // 1 when the blob was stored solid
    bool inFile;                // left in the file: entry offsets from filePosition, no buffer
    int64_t filePosition;       // where the blob starts in the file (inFile)
};

namespace DecompressHelpers {

// Reads one blob of storedSize bytes from the stream's current position,
// unpacks it when it is solid and walks its entries into the table. A
// stored size or entry count of 0 or less gives code 2; a stored size
// beyond the stream's end -4; no memory -5; a read failure -3; the solid
// decompressor's errors pass unchanged. On failure the table keeps what it
// had.
ErrorChain* decompressBlob(ErrorChain* error, PStream* stream, int64_t storedSize, int64_t entryCount,
                           BlobTable* table);

// Walks an unpacked blob and appends one PayloadEntry per entry, up to the
// end record: -1 null buffer, -4 a header or stored range past the buffer
// (or a negative stored size), -2 an unknown tag, -5 no memory.
ErrorChain* readCompressHeaders(ErrorChain* error, const uint8_t* buffer, int64_t size, PayloadEntryArray* entries);

// Inflates one zlib stream with zlib's uncompress. *destLength holds the
// room on entry and the produced length on return. A null source, a source
// length of 0 or less or above 0xffffffff, or a room outside 0..0xffffffff
// give -1; a zlib failure gives zlib's code (-5 output too small, -4 no
// memory, -3 corrupt data).
ErrorChain* zlibDecompress(ErrorChain* error, uint8_t* dest, int64_t* destLength, const uint8_t* src,
                           int64_t srcLength);

// The file name under which an entry may be written into a folder: the
// final component of its source name (after the last "\\" or "/"). Refused
// with -8: an empty result, a name ending in "." or " " (so also "." and
// ".."), a name holding ':' (drives, streams) or any of <>"|?* or a control
// character, and the reserved device names (CON, PRN, AUX, NUL, COM0-9,
// LPT0-9, COM and LPT with a superscript 1, 2 or 3, with or without an
// extension, in any case). A result that does
// not fit in size bytes is refused as well. out is always terminated.
ErrorChain* entryFileName(ErrorChain* error, const PayloadEntry& entry, char* out, int32_t size);

// The rule of entryFileName for one name (no separators): true when it may
// not be written into a folder (empty, ending in "." or " ", holding ':',
// <>"|?* or a control character, or a reserved device name).
bool isRefusedFileName(const char* name);

}  // namespace DecompressHelpers

class DecompressManager {
public:
    // The parts that init loads.
    // PartDataOnDemand, with PartData: a plain data blob stays in the file
    // (see above).
    enum Part : int32_t { PartData = 1, PartHead = 2, PartInstallations = 4, PartDataOnDemand = 8 };
    // The loaded bits.
    enum Loaded : uint32_t { LoadedHeader = 1, LoadedHead = 2, LoadedData = 4, LoadedInstallations = 8 };

    DecompressManager() noexcept;
    ~DecompressManager();
    DecompressManager(const DecompressManager&) = delete;
    DecompressManager& operator=(const DecompressManager&) = delete;

    // Opens the archive in the file at path (UTF-8), its payload starting at
    // offset, and loads the parts asked for (Part bits) that are not loaded
    // yet. A null or empty path, or a negative offset, keeps those of the
    // previous call; a new path after the header was read clears everything
    // first. Errors: -1 never given a path and offset; -6 the file cannot be
    // opened or read; -4 the file ends before offset + 72, or a part lies
    // beyond it; -3 the header's control words differ; then the errors of
    // the blob and table loading. The parts loaded before a failure stay
    // loaded.
    ErrorChain* init(ErrorChain* error, const char* path, int64_t offset, int32_t parts);

    // Unpacks the entry with that alias (head blob first, then data blob;
    // an entry of a blob left in the file is read from it first, -6 when
    // that fails;
    // the later of two equal aliases in a blob; duplicate links resolved
    // within their blob) into a new block of content + 1 bytes (memAlloc,
    // a NUL behind the content). *buffer receives it and the block it held
    // before is freed with memFree; *size receives the length without the
    // NUL; *entry (when not null) the entry served (a link's target).
    // Errors: 2 empty alias; -7 not found; 2 stored size 0 (an empty file);
    // -4 sizes that do not fit the blob; -5 no memory; -1 "ZLib
    // decompression error." wrapping zlib's code.
    ErrorChain* decompressFile(ErrorChain* error, const char* alias, char** buffer, int64_t* size, PayloadEntry* entry);

    // The same, and the content is compared with the entry's catalogue MD5
    // digest: -9 "The content of the entry %s differs from its catalogue
    // digest!" (alias) when they differ, and no content is given. Copies
    // the digest to digest (16 bytes) when it is not null. The comparison
    // runs on the calling thread (the installation's unpacking workers).
    ErrorChain* decompressFileWithDigest(ErrorChain* error, const char* alias, char** buffer, int64_t* size,
                                         uint8_t* digest);

    // The catalogue record of an alias without unpacking (a link's target):
    // 2 empty alias, -7 not found.
    ErrorChain* getFileInfo(ErrorChain* error, PayloadEntry* entry, const char* alias);

    // True when a loaded blob serves that alias; false for null or "".
    bool hasAlias(const char* alias);

    // True when the installations table has a record with that alias; false
    // for null or "".
    bool hasInstallation(const char* alias);

    // Finds an embedded installation (first record with that alias): *size
    // receives its payload size, *data a pointer to its payload inside the
    // manager's installations data (valid until clear), *record a copy of
    // the record. 2 empty alias, -7 not found.
    ErrorChain* extractInstallationFile(ErrorChain* error, const char* alias, int64_t* size, const uint8_t** data,
                                        InstallationRecord* record);

    // Unpacks the entry with that alias and writes it into folder under
    // DecompressHelpers::entryFileName of the entry served, replacing a file
    // of that name. *path (when not null) receives the file's path. Errors
    // of decompressFile and entryFileName, or the stream's error wrapped in
    // -6.
    ErrorChain* decompressFileToFolder(ErrorChain* error, const char* alias, const char* folder, RefString* path);

    // The header as read (zero before).
    const PayloadHeader& getHeader() const noexcept { return header; }

    // Frees the blobs and the installations data and clears the loaded bits
    // 2, 4 and 8; the header stays read.
    void clear() noexcept;

    // For listings: the loaded tables and records, the loaded bits, the
    // path and payload offset in use.
    const BlobTable& headTable() const noexcept { return head; }
    const BlobTable& dataTable() const noexcept { return data; }
    const InstallationRecordArray& installationRecords() const noexcept { return installations; }
    const InstallationsTableHeader& getInstallationsHeader() const noexcept { return installationsHeader; }
    uint32_t loadedParts() const noexcept { return loaded; }
    const RefString& getPath() const noexcept { return path; }
    int64_t getPayloadOffset() const noexcept { return payloadOffset; }

private:
    const PayloadEntry* findEntry(const BlobTable& table, const char* alias) const noexcept;
    // Head blob first, then data blob; null when neither serves the alias.
    const PayloadEntry* lookup(const char* alias, const BlobTable** table) const noexcept;
    ErrorChain* decompressBlob(ErrorChain* error, PStream* stream, int64_t position, int64_t storedSize,
                               int64_t entryCount, int64_t fileSize, BlobTable* table);
    ErrorChain* extractInstallations(ErrorChain* error, PStream* stream, int64_t position, int64_t fileSize);
    // The data blob's entry headers read from the file, the blob left there;
    // *solid set (and nothing read) when the blob is solid.
    ErrorChain* readBlobInFile(ErrorChain* error, int64_t position, int64_t storedSize, int64_t entryCount,
                               int64_t fileSize, BlobTable* table, bool* solid);
    void freeInstallations() noexcept;

    BlobTable head;
    BlobTable data;
    int64_t installationsSize;
    uint8_t* installationsBuffer;
    InstallationRecordArray installations;
    RefString path;
    int64_t payloadOffset;
    PayloadHeader header;
    InstallationsTableHeader installationsHeader;
    uint32_t loaded;
    FILE* blobFile;  // open while a blob is left in the file
};
