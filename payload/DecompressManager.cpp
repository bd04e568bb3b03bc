/*
 * Opens a payload that sits at an offset inside a larger file and hands out, by alias, the entries
 * of its head and data blobs and the records of its installations table. init checks the payload
 * header, then loads the requested parts and marks them in loaded, so that it can be called again
 * for further parts. A blob is unpacked as a whole when solid, read whole when plain, or left in
 * the file with just its entry headers in memory. lookup finds an entry in head or data, and
 * decompressFile turns it into content for the digest check and the folder output. Errors travel
 * in the ErrorChain that is passed in, emptied at the start of a call and returned, so callers
 * test the call itself with isEmpty().
 */
#include "payload/DecompressManager.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>

#include "foundation/FileReplace.h"
#include "foundation/Memory.h"
#include "payload/Md5.h"
#include "payload/PlatformIo.h"
#include "payload/SolidDecompressor.h"

namespace {

// These names go into the error chains as the origin of an error. readBlobInFile and
// inflateInPieces borrow names of the in-memory path, so a failure such as a bad blob size reads
// the same whichever way the blob is loaded.
const char* const InitMethod = "DecompressManager::init";
const char* const ManagerBlobMethod = "DecompressManager::decompressBlob";
const char* const HelperBlobMethod = "DecompressHelpers::decompressBlob";
const char* const HeadersMethod = "DecompressHelpers::readCompressHeaders";
const char* const ZlibMethod = "DecompressHelpers::zlibDecompress";
const char* const FileMethod = "DecompressManager::decompressFile";
const char* const InfoMethod = "DecompressManager::getFileInfo";
const char* const InstallationsMethod = "DecompressManager::extractInstallations";
const char* const ExtractMethod = "DecompressManager::extractInstallationFile";
const char* const FolderMethod = "DecompressManager::decompressFileToFolder";
const char* const FileNameMethod = "DecompressHelpers::entryFileName";

// The sizes are signed 64-bit so that bounds tests of the form "position > size - header" work
// with a negative right side instead of wrapping around to a huge value.
constexpr int64_t EntryHeaderSize = static_cast<int64_t>(sizeof(PayloadEntryHeader));
constexpr int64_t PayloadHeaderSize = static_cast<int64_t>(sizeof(PayloadHeader));
constexpr int64_t TableHeaderSize = static_cast<int64_t>(sizeof(InstallationsTableHeader));
constexpr int64_t RecordSize = static_cast<int64_t>(sizeof(InstallationRecordHeader));
// Room beyond the content size when a plain entry is inflated.
constexpr int64_t InflateSlack = 1024;
// Deflate's best case is a match of 258 bytes coded in 2 bits; four of these fit into one stored
// byte, which gives 4 * 258 = 1032.
constexpr int64_t MaxZlibRatio = 1032;
constexpr int64_t MaxZlibFraming = 64;
// The largest length that zlib's 32-bit counters can hold: avail_in and avail_out of a z_stream,
// and uLong where long has 32 bits.
constexpr int64_t ZlibMaxLength = 0xffffffffLL;
// Reads and writes go through the stream in pieces of this size.
constexpr int32_t IoPieceSize = 0x40000000;
// An entry left in the file is inflated from it in pieces of at most this
// size.
constexpr int64_t InflatePieceSize = 256 * 1024;

// The text is that of ENOMEM whatever errno holds at the time, so the out-of-memory messages read
// alike.
const char* allocatorReason()
{
    return strerror(ENOMEM);
}

// Inflates the zlib stream of stored bytes at position in the file into
// dest (room *destLength, the produced length on return), reading it a
// piece at a time: a large entry's stored bytes are never held whole, and
// fresh memory, page by page, is what holding them costs most. The results
// are zlibDecompress's over the whole range (zlib's uncompress: the stream's
// end is what counts, bytes after it are not read; output too small -5,
// corrupt or incomplete data -3). A read that fails sets *readFailed.
ErrorChain* inflateInPieces(ErrorChain* error, FILE* file, int64_t position, int64_t stored, uint8_t* dest,
                            int64_t* destLength, bool* readFailed)
{
    // Emptied first, so that a chain reused by the caller does not report an older error as this
    // call's.
    ErrorChain::reset(error);
    *readFailed = false;
    // Zero output room is accepted, but zero stored bytes are not, since even empty content needs
    // a zlib stream.
    if (!file || stored <= 0 || stored > ZlibMaxLength || !dest || *destLength < 0 || *destLength > ZlibMaxLength)
        return ErrorChain::make(error, ZlibMethod, DecompressInvalid,
                                "Invalid input parameters for zlib decompression!");
    // A small entry gets a buffer of just its own size: 10,000 stored bytes take 10,000, not
    // 262,144.
    const int64_t pieceSize = stored < InflatePieceSize ? stored : InflatePieceSize;
    MemBlock<uint8_t> piece(static_cast<uint8_t*>(memAlloc(static_cast<size_t>(pieceSize))));
    z_stream stream;
    // Zeroed allocator fields make zlib use its default allocator, and inflateInit accepts a
    // stream that has no input yet.
    memset(&stream, 0, sizeof stream);
    // When the piece could not be allocated, inflateInit is not called, so neither failure leaves
    // a zlib state behind that needs inflateEnd. Both are reported as Z_MEM_ERROR.
    if (!piece.get() || inflateInit(&stream) != Z_OK)
        return ErrorChain::make(error, ZlibMethod, Z_MEM_ERROR, "Encountered error in zlib decompression!");
    stream.next_out = dest;
    // The whole output room is handed over at once. The loop therefore refills just the input, and
    // a full output shows up as Z_BUF_ERROR.
    stream.avail_out = static_cast<uInt>(*destLength);
    int64_t left = stored;
    int result = Z_OK;
    // Z_OK means that inflate made progress. Once it can make none, because the input is used up
    // or the output is full, it returns Z_BUF_ERROR, so a truncated stream ends the loop too.
    do {
        // New input is fetched when zlib has consumed the last piece, because the same buffer is
        // overwritten. 600,000 stored bytes arrive as 262,144, 262,144 and 75,712.
        if (stream.avail_in == 0 && left > 0) {
            const int64_t n = left < pieceSize ? left : pieceSize;
            // "stored - left" is the number of bytes already read. With 600,000 stored and 337,856
            // left, the next piece starts 262,144 bytes behind position.
            if (!PayloadIo::readAt(file, position + stored - left, piece.get(), n)) {
                inflateEnd(&stream);
                *readFailed = true;
                return ErrorChain::make(error, ZlibMethod, DecompressFileError, "Reading the stored bytes failed!");
            }
            left -= n;
            stream.next_in = piece.get();
            stream.avail_in = static_cast<uInt>(n);
        }
        result = inflate(&stream, Z_NO_FLUSH);
    } while (result == Z_OK);
    const uInt roomLeft = stream.avail_out;
    inflateEnd(&stream);
    // Z_BUF_ERROR can mean missing input or missing room. Room left over shows that the input ran
    // out, which counts as damaged data; without room left the code stays Z_BUF_ERROR. A stream
    // that asks for a preset dictionary cannot be served and is treated as damaged as well.
    if (result == Z_NEED_DICT || (result == Z_BUF_ERROR && roomLeft > 0)) result = Z_DATA_ERROR;
    if (result != Z_STREAM_END)
        return ErrorChain::make(error, ZlibMethod, result, "Encountered error in zlib decompression!");
    *destLength -= static_cast<int64_t>(roomLeft);
    return error;
}

// Exactly n bytes through the stream, in pieces that fit its 32-bit counts.
ErrorChain* readExactly(ErrorChain* error, PStream* stream, uint8_t* buffer, int64_t n)
{
    ErrorChain::reset(error);
    // With n = 0 nothing is read and the chain stays empty; extractInstallations relies on this
    // for a table of size 0.
    while (n > 0) {
        // 2.5 GiB go through as 1 GiB, 1 GiB and 0.5 GiB, since the stream takes an int32_t count.
        int32_t piece = n > IoPieceSize ? IoPieceSize : static_cast<int32_t>(n);
        if (!stream->ReadBuffer(error, buffer, piece)->isEmpty()) return error;
        buffer += piece;
        n -= piece;
    }
    return error;
}

// The counterpart of readExactly. When a piece fails, the earlier ones are already in the stream,
// which is why replaceFileWith writes to a temporary file and not to the target.
ErrorChain* writeExactly(ErrorChain* error, PStream* stream, const char* buffer, int64_t n)
{
    ErrorChain::reset(error);
    while (n > 0) {
        int32_t piece = n > IoPieceSize ? IoPieceSize : static_cast<int32_t>(n);
        if (!stream->WriteBuffer(error, buffer, piece)->isEmpty()) return error;
        buffer += piece;
        n -= piece;
    }
    return error;
}

// Both separators count on every system, because the source names in a payload may have been
// written with either.
bool isSeparator(char c)
{
    return c == '\\' || c == '/';
}

// CON, PRN, AUX, NUL, COM0-9, LPT0-9 and COM/LPT with a superscript digit
// (UTF-8 "\xc2\xb9", "\xc2\xb2", "\xc2\xb3", which Windows counts as 1, 2,
// 3), alone or before an extension.
bool isReservedDeviceName(const char* name)
{
    // The stem ends at the first dot, not the last: "con.tar.gz" has the stem "con". "NUL .txt"
    // gives "NUL " and, after the blank is cut, "NUL", so both are reserved.
    size_t stem = 0;
    while (name[stem] && name[stem] != '.') ++stem;
    // Windows ignores blanks between the device name and the extension.
    while (stem > 0 && name[stem - 1] == ' ') --stem;
    // Changes ASCII letters alone and does not depend on the locale. The UTF-8 bytes of the
    // superscript digits pass through unchanged for the test below.
    auto upper = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
    // Room for the longest stem of five bytes and a NUL; the zero fill terminates shorter stems
    // for strcmp.
    char s[6] = {0, 0, 0, 0, 0, 0};
    // Three bytes fit CON, four fit COM1, and five fit COM with a two-byte superscript digit.
    // Anything else, such as "console", cannot be a device name.
    if (stem < 3 || stem > 5) return false;
    for (size_t i = 0; i < stem; ++i) s[i] = upper(name[i]);
    if (stem == 3) return !strcmp(s, "CON") || !strcmp(s, "PRN") || !strcmp(s, "AUX") || !strcmp(s, "NUL");
    if (strncmp(s, "COM", 3) != 0 && strncmp(s, "LPT", 3) != 0) return false;
    const unsigned char d = static_cast<unsigned char>(s[3]);
    if (stem == 4) return d >= '0' && d <= '9';
    const unsigned char e = static_cast<unsigned char>(s[4]);
    // "COM10" also has five bytes, but its fourth is '1' and not 0xc2, so it is an ordinary name.
    return d == 0xc2 && (e == 0xb9 || e == 0xb2 || e == 0xb3);
}

// Terminates the name fields of a header copied from the file.
void terminateNames(PayloadEntryHeader* header)
{
    // Later code runs strcmp and strlen on these fields. A name that fills its field without a NUL
    // loses its last byte here instead of running on into the next field.
    header->sourceName[PayloadSourceNameSize - 1] = '\0';
    header->alias[PayloadAliasSize - 1] = '\0';
}

// The records of an installations table of tableSize bytes: each record
// and the payload behind it must lie inside the table.
ErrorChain* readInstallationRecords(ErrorChain* error, const uint8_t* table, int64_t tableSize, uint32_t count,
                                    InstallationRecordArray* records)
{
    ErrorChain::reset(error);
    // The count comes from the file and may claim up to 4,294,967,295 records, so the reservation
    // is capped by the number of record headers that the table has room for.
    int64_t reserve = count;
    if (reserve > tableSize / RecordSize) reserve = tableSize / RecordSize;
    // The list goes back to zero elements because the loop appends. A failed reservation is no
    // error in itself: the loop goes on and reports a failing append.
    if (reserve > 0 && records->resize(static_cast<int32_t>(reserve), true)) records->resize(0);

    int64_t at = 0;
    for (uint32_t i = 0; i < count; ++i) {
        InstallationRecord record;
        // For a table smaller than one record the right side is negative, so already the first
        // record, at 0, is refused.
        if (at > tableSize - RecordSize)
            return ErrorChain::make(error, InstallationsMethod, DecompressCorrupt,
                                    "Unexpected end of data in installations blob");
        // Copied rather than accessed in place: payloads of arbitrary length lie between the
        // records, so a record can start at an unaligned address.
        memcpy(&record.record, table + at, sizeof(record.record));
        record.record.alias[InstallationAliasSize - 1] = '\0';
        record.payloadOffset = at + RecordSize;
        // The test above guarantees payloadOffset <= tableSize, so the difference is not negative
        // and can be cast. The comparison is unsigned, so a huge payloadSize cannot pass as a
        // negative number.
        if (record.record.payloadSize > static_cast<uint64_t>(tableSize - record.payloadOffset))
            return ErrorChain::make(error, InstallationsMethod, DecompressCorrupt,
                                    "Unexpected end of data in installations blob");
        if (!records->append(record))
            return ErrorChain::make(
                error, InstallationsMethod, DecompressOutOfMemory,
                "Failed to allocate memory for the installations binary blob (size: %lld, message: %s)",
                static_cast<long long>(tableSize), allocatorReason());
        // The next record follows the payload directly: 10 payload bytes behind the first record
        // put the second at RecordSize + 10. Bytes behind the last counted record are ignored.
        at = record.payloadOffset + static_cast<int64_t>(record.record.payloadSize);
    }
    return error;
}

// Whether the content's MD5 digest is the catalogue's (hashed in pieces that
// the digest's 32-bit lengths can describe).
bool matchesCatalogueDigest(const char* content, int64_t size, const uint8_t* catalogue)
{
    constexpr int64_t Piece = 1 << 30;
    Md5State state;
    md5Init(&state);
    // For empty content the loop does not run, and the digest of zero bytes is compared. 2.5 GiB
    // are hashed as pieces of 1, 1 and 0.5 GiB.
    for (int64_t at = 0; at < size; at += Piece) {
        const int64_t length = size - at < Piece ? size - at : Piece;
        md5Update(&state, content + at, static_cast<uint32_t>(length));
    }
    uint8_t digest[Md5DigestSize];
    md5Final(digest, &state);
    return memcmp(digest, catalogue, Md5DigestSize) == 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// BlobTable

BlobTable::~BlobTable()
{
    freeBuffer();
}

// Brings the table back to a state in which findEntry finds nothing. solid keeps its old value, so
// whoever fills the table must set it again. The file behind an inFile table belongs to the
// manager and is not closed here.
void BlobTable::freeBuffer() noexcept
{
    memFree(buffer);
    buffer = nullptr;
    size = 0;
    entries.resize(0);
    inFile = false;
    filePosition = 0;
}

// ---------------------------------------------------------------------------
// DecompressHelpers

namespace {

// Walks the entries of a blob of size bytes, each header read by
// readHeader(position, header) (false: it cannot be read), with the rules of
// readCompressHeaders.
template <typename ReadHeader>
ErrorChain* walkEntries(ErrorChain* error, int64_t size, PayloadEntryArray* entries, ReadHeader readHeader)
{
    // The chain is not emptied here: the callers must pass it empty, because it is returned as it
    // stands when the end record is found.
    int64_t position = 0;
    for (;;) {
        // A walk ends well just at an end record. A blob whose last entry reaches exactly to its
        // end, with no room for another header, therefore fails here on the next round.
        if (size < EntryHeaderSize || position > size - EntryHeaderSize)
            return ErrorChain::make(error, HeadersMethod, DecompressOutOfRange,
                                    "Buffer overflow (size: %lld, offset: %lld)!", static_cast<long long>(size),
                                    static_cast<long long>(position));
        PayloadEntry entry;
        entry.offset = position;
        if (!readHeader(position, &entry.header))
            return ErrorChain::make(error, HeadersMethod, DecompressFileError,
                                    "Failed reading the entry header at offset %lld!",
                                    static_cast<long long>(position));
        // The end record is not added to the list, and whatever follows it is ignored. The number
        // of entries found is not compared with the count in the payload header.
        if (entry.header.tag == PayloadEndRecordTag) return error;
        if (entry.header.tag != PayloadEntryTag)
            return ErrorChain::make(error, HeadersMethod, DecompressUnknownTag,
                                    "Encountered invalid compressed file version!");
        // The stored bytes must lie inside the buffer (this also keeps the
        // next position from overflowing).
        int64_t stored = entry.header.storedSize;
        // The test at the top of the loop makes the right side at least 0, so nothing here can
        // overflow. An entry without stored bytes passes.
        if (stored < 0 || stored > size - position - EntryHeaderSize)
            return ErrorChain::make(error, HeadersMethod, DecompressOutOfRange,
                                    "Buffer overflow (size: %lld, offset: %lld)!", static_cast<long long>(size),
                                    static_cast<long long>(position));
        // Done before the entry is stored, so names in a table can be compared with strcmp without
        // further checks.
        terminateNames(&entry.header);
        if (!entries->append(entry))
            return ErrorChain::make(error, HeadersMethod, DecompressOutOfMemory,
                                    "Failed to allocate memory for the entry table (count: %d, message: %s)",
                                    entries->count + 1, allocatorReason());
        // Each round moves on by at least one header, so the walk terminates even when all entries
        // have a stored size of 0.
        position += EntryHeaderSize + stored;
    }
}

}  // namespace

// Appends to entries without emptying the list, and leaves the entries found so far in it on
// failure; decompressBlob therefore passes a list of its own. A size too small for one header,
// zero and negative included, is refused by walkEntries.
ErrorChain* DecompressHelpers::readCompressHeaders(ErrorChain* error, const uint8_t* buffer, int64_t size,
                                                   PayloadEntryArray* entries)
{
    ErrorChain::reset(error);
    if (!buffer) return ErrorChain::make(error, HeadersMethod, DecompressInvalid, "No supplied data buffer!");
    return walkEntries(error, size, entries, [buffer](int64_t position, PayloadEntryHeader* header) {
        // Entries follow stored bytes of arbitrary length, so a header may be unaligned and is
        // copied out.
        memcpy(header, buffer + position, sizeof(PayloadEntryHeader));
        return true;
    });
}

// Reads the blob from the stream's current position, so the caller seeks first. The table is
// changed after all steps have succeeded; on failure it keeps its former content.
ErrorChain* DecompressHelpers::decompressBlob(ErrorChain* error, PStream* stream, int64_t storedSize,
                                              int64_t entryCount, BlobTable* table)
{
    ErrorChain::reset(error);
    if (storedSize <= 0 || entryCount <= 0)
        return ErrorChain::make(error, HelperBlobMethod, DecompressEmpty,
                                "Invalid size specification for data blob reading (cs: %lld, cnt: %lld)!",
                                static_cast<long long>(storedSize), static_cast<long long>(entryCount));

    // Never allocate more than the stream can deliver.
    int64_t streamSize = stream->GetSize();
    int64_t position = stream->GetPosition();
    // A negative size or position is taken as unknown and skips this test; a blob that is too long
    // then fails while it is read.
    if (streamSize >= 0 && position >= 0 && storedSize > streamSize - position)
        return ErrorChain::make(error, HelperBlobMethod, DecompressOutOfRange,
                                "The blob size %lld is bigger than the remaining stream size %lld!",
                                static_cast<long long>(storedSize), static_cast<long long>(streamSize - position));

    MemBlock<uint8_t> blob(static_cast<uint8_t*>(memAlloc(static_cast<size_t>(storedSize))));
    if (!blob.get())
        return ErrorChain::make(error, HelperBlobMethod, DecompressOutOfMemory,
                                "Failed to allocate memory for the compressed binary blob (size: %lld, message: %s)",
                                static_cast<long long>(storedSize), allocatorReason());
    ErrorChain readError;
    if (!readExactly(&readError, stream, blob.get(), storedSize)->isEmpty()) {
        // The code is taken out before the chain is handed over to wrap, which gets it by pointer.
        int32_t code = readError.code();
        return ErrorChain::wrap(error, &readError, HelperBlobMethod, DecompressCorrupt, "Error in stream reading: %d",
                                code);
    }

    int64_t blobSize = storedSize;
    int32_t solid = 0;
    // The blob's own first bytes decide whether it is solid; a null result means a plain blob,
    // which stays as it was read.
    if (SolidDecompressor* decompressor = createSolidDecompressor(blob.get(), blobSize)) {
        uint8_t* unpacked = nullptr;
        int64_t unpackedSize = 0;
        decompressor->decompressData(error, blob.get(), blobSize, &unpacked, &unpackedSize);
        // Deleted ahead of the error test, so that it is released on both outcomes.
        delete decompressor;
        if (!error->isEmpty()) return error;
        // blob now owns the unpacked bytes in place of the stored ones. The entry headers are
        // walked in these, and entry offsets refer to them, not to positions in the file.
        blob.reset(unpacked);
        blobSize = unpackedSize;
        solid = 1;
    }

    // Room for the entries named by the header, but never more than the
    // blob can hold: the count comes from the file.
    PayloadEntryArray entries(100);
    // A header that names 1,000,000 entries for a blob with room for 10 entry headers reserves 10.
    // The count serves for nothing else, so a wrong one does not fail the load.
    int64_t reserve = entryCount;
    if (reserve > blobSize / EntryHeaderSize) reserve = blobSize / EntryHeaderSize;
    if (reserve > 0 && entries.resize(static_cast<int32_t>(reserve), true)) entries.resize(0);

    if (!readCompressHeaders(error, blob.get(), blobSize, &entries)->isEmpty()) return error;

    // The old content goes first, since freeBuffer would otherwise wipe the new fields. It also
    // clears inFile, so a table that was left in the file before is now read from memory.
    table->freeBuffer();
    table->buffer = blob.release();
    table->size = blobSize;
    table->entries = static_cast<PayloadEntryArray&&>(entries);
    table->solid = solid;
    return error;
}

// On entry *destLength is the room at dest, on success the length produced. On failure it keeps
// the room, so the result code alone tells whether it is a content length.
ErrorChain* DecompressHelpers::zlibDecompress(ErrorChain* error, uint8_t* dest, int64_t* destLength, const uint8_t* src,
                                              int64_t srcLength)
{
    ErrorChain::reset(error);
    if (!src || srcLength <= 0 || srcLength > ZlibMaxLength || !dest || !destLength || *destLength < 0 ||
        *destLength > ZlibMaxLength)
        return ErrorChain::make(error, ZlibMethod, DecompressInvalid,
                                "Invalid input parameters for zlib decompression!");
    // uLongf is 32 bits wide on Windows: both lengths fit by the test above.
    uLongf produced = static_cast<uLongf>(*destLength);
    // uncompress writes no more than produced bytes. Too little room gives Z_BUF_ERROR, which is
    // passed on as the error code.
    int result = uncompress(dest, &produced, src, static_cast<uLong>(srcLength));
    if (result != Z_OK) return ErrorChain::make(error, ZlibMethod, result, "Encountered error in zlib decompression!");
    *destLength = static_cast<int64_t>(produced);
    return error;
}

// Derives the name of the output file from the entry's source name, not from its alias. The folder
// part of the source name is dropped, so the result is a plain name without separators.
ErrorChain* DecompressHelpers::entryFileName(ErrorChain* error, const PayloadEntry& entry, char* out, int32_t size)
{
    ErrorChain::reset(error);
    // With room for it, out holds an empty string after any failure, not the remains of an earlier
    // name.
    if (out && size > 0) out[0] = '\0';
    char source[PayloadSourceNameSize];
    memcpy(source, entry.header.sourceName, sizeof(source));
    source[sizeof(source) - 1] = '\0';

    // Keeps what follows the last separator: "..\lib/x.dll" gives "x.dll". A source name that ends
    // in a separator gives an empty name, which is refused below.
    const char* name = source;
    for (const char* p = source; *p; ++p)
        if (isSeparator(*p)) name = p + 1;

    size_t length = strlen(name);
    if (isRefusedFileName(name))
        return ErrorChain::make(error, FileNameMethod, DecompressRefusedName,
                                "Refused file name in payload entry %s (\"%s\")!", entry.header.alias, source);
    // The NUL needs a byte as well, so a name of 10 characters requires a size of at least 11. A
    // missing buffer gets the same error.
    if (!out || size <= 0 || length >= static_cast<size_t>(size))
        return ErrorChain::make(error, FileNameMethod, DecompressRefusedName,
                                "File name too long for the buffer (\"%s\")!", name);
    memcpy(out, name, length + 1);
    return error;
}

// Expects a single name, not a path: separators are not among the tested characters, because
// entryFileName has cut them off.
bool DecompressHelpers::isRefusedFileName(const char* name)
{
    if (!name) return true;
    size_t length = strlen(name);
    // Windows drops dots and blanks at the end of a name, so the file created would have a
    // different name from the one tested. The rule for the dot also covers "." and "..".
    if (length == 0 || name[length - 1] == '.' || name[length - 1] == ' ' || isReservedDeviceName(name)) return true;
    for (const char* p = name; *p; ++p) {
        // Without the cast a UTF-8 byte above 0x7f could be negative and would be refused as a
        // control character.
        unsigned char c = static_cast<unsigned char>(*p);
        // The colon also rules out drive prefixes and NTFS stream names. The loop stops before the
        // NUL, which strchr would find in the list as its terminator.
        if (c < 0x20 || strchr(":<>\"|?*", c)) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// DecompressManager

DecompressManager::DecompressManager() noexcept
    : installationsSize(0),
      installationsBuffer(nullptr),
      installations(100),
      payloadOffset(-1),
      loaded(0),
      blobFile(nullptr)
{
    // With an empty path and an offset of -1, init fails until it has been given both a path and
    // an offset.
    memset(&header, 0, sizeof(header));
    memset(&installationsHeader, 0, sizeof(installationsHeader));
}

DecompressManager::~DecompressManager()
{
    clear();
}

// The buffer and the records go together, because the records hold offsets into it. Pointers
// obtained from extractInstallationFile are invalid afterwards.
void DecompressManager::freeInstallations() noexcept
{
    memFree(installationsBuffer);
    installationsBuffer = nullptr;
    installationsSize = 0;
    installations.resize(0);
}

// Drops the loaded parts but keeps the path, the offset and the checked header with its bit. A
// later init without a path can load the parts again.
void DecompressManager::clear() noexcept
{
    head.freeBuffer();
    data.freeBuffer();
    freeInstallations();
    // fclose must not be given a null pointer, and blobFile is open just when a data blob was
    // requested on demand.
    if (blobFile) fclose(blobFile);
    blobFile = nullptr;
    loaded &= ~static_cast<uint32_t>(LoadedHead | LoadedData | LoadedInstallations);
}

// A path with an offset of 0 or more selects a payload. A null or empty path, or a negative
// offset, keeps the current one and loads more of its parts; parts already loaded are skipped.
ErrorChain* DecompressManager::init(ErrorChain* error, const char* newPath, int64_t offset, int32_t parts)
{
    ErrorChain::reset(error);
    if (newPath && newPath[0] && offset >= 0) {
        path = newPath;
        payloadOffset = offset;
        // Nothing is loaded before the header, so without its bit there is nothing to drop. clear
        // keeps that bit, hence the assignment of 0, which makes the new payload's header be read.
        if (loaded & LoadedHeader) {
            clear();
            loaded = 0;
        }
    }
    if (path.isEmpty() || payloadOffset < 0)
        return ErrorChain::make(error, InitMethod, DecompressInvalid,
                                "The decompression manager was not initialized properly! (offset: %lld)",
                                static_cast<long long>(payloadOffset));

    // This stream lasts for the one call. Entries read on demand later come through blobFile,
    // which stays open.
    PFileStream file;
    ErrorChain streamError;
    if (!file.OpenFile(&streamError, path.c_str(), PFileStream::AccessRead, PFileStream::ShareRead, 0)->isEmpty())
        return ErrorChain::wrap(error, &streamError, InitMethod, DecompressFileError, "Failed reading input file: %s",
                                path.c_str());

    const int64_t fileSize = file.GetSize();
    const int64_t p = payloadOffset;
    // Subtracting on the right avoids "p + PayloadHeaderSize", which could overflow for an offset
    // near the upper limit.
    if (fileSize < PayloadHeaderSize || p > fileSize - PayloadHeaderSize)
        return ErrorChain::make(error, InitMethod, DecompressOutOfRange,
                                "The supplied file offset %lld is bigger than the file size %lld!",
                                static_cast<long long>(p), static_cast<long long>(fileSize));
    if (!file.Seek(&streamError, p)->isEmpty())
        return ErrorChain::wrap(error, &streamError, InitMethod, DecompressFileError,
                                "Failed to seek provided offset: %lld", static_cast<long long>(p));

    if (!(loaded & LoadedHeader)) {
        // Read into a local, so that a header with wrong control words does not replace the
        // member.
        PayloadHeader read;
        if (!file.ReadBuffer(&streamError, &read, static_cast<int32_t>(sizeof(read)))->isEmpty())
            return ErrorChain::wrap(error, &streamError, InitMethod, DecompressFileError,
                                    "Failed reading input file: %s", path.c_str());
        if (read.controlWord1 != PayloadControlWord1 || read.controlWord2 != PayloadControlWord2 ||
            read.controlWord3 != PayloadControlWord3)
            return ErrorChain::make(error, InitMethod, DecompressCorrupt, "Binary header control values mismatch!");
        header = read;
        // Set as soon as the header is accepted. When a part fails later, a second init continues
        // from here and loads what is still missing.
        loaded |= LoadedHeader;
    }

    // The blobs follow the header back to back.
    const int64_t headStored = header.headStoredSize;
    const int64_t blobsStart = p + PayloadHeaderSize;

    // A payload without a head blob is no error: the part is skipped, its bit stays clear, and
    // lookup goes on to the data blob.
    if ((parts & PartHead) && !(loaded & LoadedHead) && headStored > 0 && (header.flags & PayloadFlagHeadBlob)) {
        if (!decompressBlob(error, &file, blobsStart, headStored, header.headEntryCount, fileSize, &head)->isEmpty())
            return error;
        loaded |= LoadedHead;
    }

    if ((parts & PartData) && header.dataStoredSize > 0 && !(loaded & LoadedData)) {
        // The data blob follows the head blob; a negative head size would
        // place it inside the header.
        if (headStored < 0)
            return ErrorChain::make(error, InitMethod, DecompressOutOfRange, "Invalid head blob size %lld!",
                                    static_cast<long long>(headStored));
        // With the payload at 1000 and 500 bytes of head blob, the data blob starts at 1500 +
        // PayloadHeaderSize. This holds whether or not the head blob was requested.
        int64_t position = blobsStart + headStored;
        // Without the stored sizes the data blob runs to the end of the file.
        int64_t stored = (header.flags & PayloadFlagHeadBlob) ? header.dataStoredSize : fileSize - position;
        // Starts as true so that without PartDataOnDemand the blob is read whole. With it,
        // readBlobInFile sets the flag to false for a plain blob, which can stay in the file; the
        // entries of a solid one do not exist until all of it is unpacked.
        bool solid = true;
        if ((parts & PartDataOnDemand) &&
            !readBlobInFile(error, position, stored, header.dataEntryCount, fileSize, &data, &solid)->isEmpty())
            return error;
        if (solid && !decompressBlob(error, &file, position, stored, header.dataEntryCount, fileSize, &data)->isEmpty())
            return error;
        loaded |= LoadedData;
    }

    if (parts & PartInstallations) {
        const int64_t tableOffset = header.installationsOffset;
        // An offset of 0 or less means that the payload has no table; init then succeeds without
        // setting the bit. This leaves init altogether, so the installations have to remain the
        // last part handled.
        if (tableOffset <= 0 || (loaded & LoadedInstallations)) return error;
        // The offset counts from the start of the payload. With the payload at 1000 in a file of
        // 5000 bytes, 3999 passes and 4000 is refused.
        if (tableOffset >= fileSize - p) {
            // Used in the message alone: -1 stands in where the sum would not fit into 64 bits.
            long long position = tableOffset > INT64_MAX - p ? -1LL : static_cast<long long>(p + tableOffset);
            return ErrorChain::make(error, InitMethod, DecompressOutOfRange,
                                    "The supplied installations header offset %lld is bigger than the file size %lld!",
                                    position, static_cast<long long>(fileSize));
        }
        if (!extractInstallations(error, &file, p + tableOffset, fileSize)->isEmpty()) return error;
        loaded |= LoadedInstallations;
    }
    return error;
}

ErrorChain* DecompressManager::decompressBlob(ErrorChain* error, PStream* stream, int64_t position, int64_t storedSize,
                                              int64_t entryCount, int64_t fileSize, BlobTable* table)
{
    ErrorChain::reset(error);
    // Empty sizes are let through on purpose of the order of checks: the helper called below
    // reports them as DecompressEmpty instead of as a range error.
    if (storedSize > 0 && entryCount > 0 && (position > fileSize || storedSize > fileSize - position))
        return ErrorChain::make(error, ManagerBlobMethod, DecompressOutOfRange,
                                "The blob at offset %lld with size %lld is bigger than the file size %lld!",
                                static_cast<long long>(position), static_cast<long long>(storedSize),
                                static_cast<long long>(fileSize));
    ErrorChain seekError;
    if (!stream->Seek(&seekError, position)->isEmpty())
        return ErrorChain::wrap(error, &seekError, ManagerBlobMethod, DecompressFileError,
                                "Failed to seek in compressed stream.");
    return DecompressHelpers::decompressBlob(error, stream, storedSize, entryCount, table);
}

// Has three outcomes: an error; *solid true with the table untouched, after which the caller must
// read the blob whole; or *solid false with the table filled from the entry headers and the stored
// bytes left in the file.
ErrorChain* DecompressManager::readBlobInFile(ErrorChain* error, int64_t position, int64_t storedSize,
                                              int64_t entryCount, int64_t fileSize, BlobTable* table, bool* solid)
{
    ErrorChain::reset(error);
    *solid = false;
    if (storedSize <= 0 || entryCount <= 0)
        return ErrorChain::make(error, HelperBlobMethod, DecompressEmpty,
                                "Invalid size specification for data blob reading (cs: %lld, cnt: %lld)!",
                                static_cast<long long>(storedSize), static_cast<long long>(entryCount));
    if (position > fileSize || storedSize > fileSize - position)
        return ErrorChain::make(error, ManagerBlobMethod, DecompressOutOfRange,
                                "The blob at offset %lld with size %lld is bigger than the file size %lld!",
                                static_cast<long long>(position), static_cast<long long>(storedSize),
                                static_cast<long long>(fileSize));
    // Opened once and kept until clear, because decompressFile reads from it long after init has
    // returned.
    if (!blobFile) blobFile = PayloadIo::openForReadingAt(path.c_str());
    if (!blobFile)
        return ErrorChain::make(error, InitMethod, DecompressFileError, "Failed reading input file: %s", path.c_str());

    uint8_t start[sizeof(SolidStreamHeader)];
    // A blob shorter than a solid header is tested with the bytes it has, so the read does not run
    // past its end.
    const int64_t startSize = storedSize < int64_t(sizeof(start)) ? storedSize : int64_t(sizeof(start));
    if (!PayloadIo::readAt(blobFile, position, start, startSize))
        return ErrorChain::make(error, InitMethod, DecompressFileError, "Failed reading input file: %s", path.c_str());
    // Created just to learn whether the start is that of a solid stream, and deleted unused.
    if (SolidDecompressor* decompressor = createSolidDecompressor(start, startSize)) {
        delete decompressor;
        *solid = true;
        return error;
    }

    PayloadEntryArray entries(100);
    int64_t reserve = entryCount;
    if (reserve > storedSize / EntryHeaderSize) reserve = storedSize / EntryHeaderSize;
    if (reserve > 0 && entries.resize(static_cast<int32_t>(reserve), true)) entries.resize(0);
    FILE* file = blobFile;
    // The walk counts from the start of the blob, so position is added for each read. Only the
    // headers are read; the stored bytes between them are jumped over.
    if (!walkEntries(error, storedSize, &entries, [file, position](int64_t at, PayloadEntryHeader* entryHeader) {
             return PayloadIo::readAt(file, position + at, entryHeader, EntryHeaderSize);
         })->isEmpty())
        return error;

    // Must precede the assignments, since it resets inFile and filePosition. buffer stays null,
    // and decompressFile goes by inFile to choose the file.
    table->freeBuffer();
    table->entries = static_cast<PayloadEntryArray&&>(entries);
    table->size = storedSize;
    table->solid = 0;
    table->inFile = true;
    table->filePosition = position;
    return error;
}

ErrorChain* DecompressManager::extractInstallations(ErrorChain* error, PStream* stream, int64_t position,
                                                    int64_t fileSize)
{
    ErrorChain::reset(error);
    ErrorChain streamError;
    if (!stream->Seek(&streamError, position)->isEmpty())
        return ErrorChain::wrap(error, &streamError, InstallationsMethod, DecompressFileError,
                                "Failed to seek in stream.");
    InstallationsTableHeader tableHeader;
    if (!stream->ReadBuffer(&streamError, &tableHeader, static_cast<int32_t>(sizeof(tableHeader)))->isEmpty())
        return ErrorChain::wrap(error, &streamError, InstallationsMethod, DecompressFileError,
                                "Failed to read in stream.");
    installationsHeader = tableHeader;

    // A table without records is a success with an empty list, and its tableSize is not looked at.
    if (tableHeader.recordCount == 0) {
        freeInstallations();
        return error;
    }

    // The table must lie inside the file before anything is allocated.
    const int64_t available = fileSize - position - TableHeaderSize;
    // The sign is tested first, because a negative value cast to unsigned would let any table size
    // pass.
    if (available < 0 || tableHeader.tableSize > static_cast<uint64_t>(available))
        return ErrorChain::make(error, InstallationsMethod, DecompressCorrupt,
                                "Unexpected end of data in installations blob");
    const int64_t tableSize = static_cast<int64_t>(tableHeader.tableSize);

    // At least one byte is requested, so that a null result means lack of memory and not a table
    // of size 0.
    MemBlock<uint8_t> buffer(static_cast<uint8_t*>(memAlloc(tableSize > 0 ? static_cast<size_t>(tableSize) : 1)));
    if (!buffer.get())
        return ErrorChain::make(error, InstallationsMethod, DecompressOutOfMemory,
                                "Failed to allocate memory for the installations binary blob (size: %lld, message: %s)",
                                static_cast<long long>(tableSize), allocatorReason());
    if (!readExactly(&streamError, stream, buffer.get(), tableSize)->isEmpty()) {
        int32_t code = streamError.code();
        return ErrorChain::wrap(error, &streamError, InstallationsMethod, DecompressCorrupt,
                                "Error in stream reading: %d", code);
    }

    InstallationRecordArray records(100);
    if (!readInstallationRecords(error, buffer.get(), tableSize, tableHeader.recordCount, &records)->isEmpty()) {
        freeInstallations();
        return error;
    }

    // The buffer and the records parsed from it replace the old pair together; mixing them would
    // make the payload offsets point into the wrong bytes.
    freeInstallations();
    installationsBuffer = buffer.release();
    installationsSize = tableSize;
    installations = static_cast<InstallationRecordArray&&>(records);
    return error;
}

// Compares aliases exactly, including case, and follows links within this one table. The pointer
// returned points into the table's list and is valid until that is emptied or replaced.
const PayloadEntry* DecompressManager::findEntry(const BlobTable& table, const char* alias) const noexcept
{
    // A table left in the file has no buffer, so inFile has to be tested as well.
    if ((!table.buffer && !table.inFile) || !alias) return nullptr;
    const int32_t count = table.entries.count;
    const char* wanted = alias;
    for (int32_t hops = 0;; ++hops) {
        const PayloadEntry* found = nullptr;
        // Searched from the end, so the last of several entries with the same alias wins.
        for (int32_t i = count - 1; i >= 0; --i) {
            if (strcmp(table.entries.elements[i].header.alias, wanted) == 0) {
                found = &table.entries.elements[i];
                break;
            }
        }
        // Reached for an unknown alias as well as for a link whose target is not in this table.
        if (!found) return nullptr;
        if (!(found->header.flags & PayloadEntryFlagDuplicateLink)) return found;
        // A link: its source name is the target's alias. A chain longer than
        // the table is a cycle.
        if (hops >= count) return nullptr;
        wanted = found->header.sourceName;
    }
}

// The head blob takes precedence over the data blob for the same alias. A link in head that leads
// nowhere there does not end the search: the original alias is then looked up in data. *table is
// set on success only.
const PayloadEntry* DecompressManager::lookup(const char* alias, const BlobTable** table) const noexcept
{
    // Testing buffer is enough here: head is filled by decompressBlob alone and so is not left in
    // the file.
    if ((loaded & LoadedHead) && head.buffer) {
        if (const PayloadEntry* entry = findEntry(head, alias)) {
            *table = &head;
            return entry;
        }
    }
    if ((loaded & LoadedData) && (data.buffer || data.inFile)) {
        if (const PayloadEntry* entry = findEntry(data, alias)) {
            *table = &data;
            return entry;
        }
    }
    return nullptr;
}

// On entry *buffer must be null or a block from memAlloc, since it is freed on success. The caller
// owns the new block. On failure *buffer and *size are unchanged.
ErrorChain* DecompressManager::decompressFile(ErrorChain* error, const char* alias, char** buffer, int64_t* size,
                                              PayloadEntry* entryOut)
{
    ErrorChain::reset(error);
    if (!alias || !alias[0])
        return ErrorChain::make(error, FileMethod, DecompressEmpty, "Empty alias for decompressing file!");
    const BlobTable* table = nullptr;
    const PayloadEntry* entry = lookup(alias, &table);
    if (!entry)
        return ErrorChain::make(error, FileMethod, DecompressNotFound,
                                "Could not find requested alias in compressed binary (%s)!", alias);

    const int64_t stored = entry->header.storedSize;
    // For 100 stored bytes a plain entry may claim up to 103,264 bytes of content (100 * 1032 +
    // 64), an entry of a solid blob up to 100.
    const int64_t content = entry->header.contentSize;
    if (stored <= 0)
        return ErrorChain::make(error, FileMethod, DecompressEmpty, "Decompressed file is empty. (size: %lld)",
                                static_cast<long long>(stored));
    // The walk has placed the stored bytes inside the blob; the content size
    // must agree with them (solid: copied from them; plain: inflated into a
    // room that zlib's 32-bit lengths can describe).
    // A zlib stream never inflates to more than 1032 times its size (plus its
    // few bytes of framing): a larger claim is a damaged entry, refused before
    // its buffer is allocated.
    if (content < 0 ||
        (table->solid ? content > stored
                      : content > ZlibMaxLength - InflateSlack || content > stored * MaxZlibRatio + MaxZlibFraming))
        return ErrorChain::make(error, FileMethod, DecompressOutOfRange,
                                "Invalid entry sizes in compressed binary (%s, content: %lld, stored: %lld)!", alias,
                                static_cast<long long>(content), static_cast<long long>(stored));

    // The slack lets a stream that yields somewhat more than the header says still unpack; *size
    // reports what was produced. A content size of 5000 gives a capacity of 6024 and, with the
    // byte for the NUL, a block of 6025.
    const int64_t capacity = table->solid ? content : content + InflateSlack;
    MemBlock<char> output(static_cast<char*>(memAlloc(static_cast<size_t>(capacity) + 1)));
    if (!output.get())
        return ErrorChain::make(error, FileMethod, DecompressOutOfMemory,
                                "Failed to allocate memory for the decompressed file (size: %lld, message: %s)",
                                static_cast<long long>(capacity), allocatorReason());

    int64_t produced = capacity;
    if (table->inFile) {
        // A blob left in the file is a plain one: each entry is inflated from
        // the file a piece at a time.
        ErrorChain zlibError;
        bool readFailed = false;
        if (!blobFile ||
            !inflateInPieces(&zlibError, blobFile, table->filePosition + entry->offset + EntryHeaderSize, stored,
                             reinterpret_cast<uint8_t*>(output.get()), &produced, &readFailed)
                 ->isEmpty()) {
            // Trouble with the file gets its own code, DecompressFileError, so the caller can tell
            // it from damaged zlib data.
            if (!blobFile || readFailed)
                return ErrorChain::make(error, FileMethod, DecompressFileError, "Failed reading the entry %s from %s!",
                                        alias, path.c_str());
            return ErrorChain::wrap(error, &zlibError, FileMethod, DecompressInvalid, "ZLib decompression error.");
        }
    } else if (table->solid) {
        // The blob was unpacked when it was loaded, so the content is already there and is just
        // copied from behind the entry's header.
        memcpy(output.get(), table->buffer + entry->offset + EntryHeaderSize, static_cast<size_t>(content));
        produced = content;
    } else {
        ErrorChain zlibError;
        if (!DecompressHelpers::zlibDecompress(&zlibError, reinterpret_cast<uint8_t*>(output.get()), &produced,
                                               table->buffer + entry->offset + EntryHeaderSize, stored)
                 ->isEmpty())
            return ErrorChain::wrap(error, &zlibError, FileMethod, DecompressInvalid, "ZLib decompression error.");
    }
    // Lets text content be used as a C string. produced is at most capacity, so the extra byte
    // allocated above has room for it, and *size does not count it.
    output.get()[produced] = '\0';

    // Freed this late so that the caller keeps the old content when any earlier step fails.
    memFree(*buffer);
    *buffer = output.release();
    *size = produced;
    // For an alias that is a link this is the target's entry, so its own alias can differ from the
    // one requested.
    if (entryOut) *entryOut = *entry;
    return error;
}

ErrorChain* DecompressManager::decompressFileWithDigest(ErrorChain* error, const char* alias, char** buffer,
                                                        int64_t* size, uint8_t* digest)
{
    ErrorChain::reset(error);
    // Filled with the entry the content came from, so for a link the target's digest is compared.
    PayloadEntry entry;
    if (!decompressFile(error, alias, buffer, size, &entry)->isEmpty()) return error;
    if (!matchesCatalogueDigest(*buffer, *size, entry.header.md5)) {
        // decompressFile has already freed what the caller passed in, so after a mismatch there is
        // no old content to keep; the null pointer and the zero size tell the caller so.
        memFree(*buffer);
        *buffer = nullptr;
        *size = 0;
        return ErrorChain::make(error, FileMethod, DecompressDigestMismatch,
                                "The content of the entry %s differs from its catalogue digest!", alias);
    }
    // Equal to the digest just computed, as the comparison succeeded. A caller without interest in
    // it passes null.
    if (digest) memcpy(digest, entry.header.md5, Md5DigestSize);
    return error;
}

// Works on the headers in memory and unpacks nothing. For a link it gives the target's entry,
// whose alias may differ from the one asked for.
ErrorChain* DecompressManager::getFileInfo(ErrorChain* error, PayloadEntry* entryOut, const char* alias)
{
    ErrorChain::reset(error);
    if (!alias || !alias[0])
        return ErrorChain::make(error, InfoMethod, DecompressEmpty, "Empty alias for getting file info!");
    const BlobTable* table = nullptr;
    const PayloadEntry* entry = lookup(alias, &table);
    if (!entry)
        return ErrorChain::make(error, InfoMethod, DecompressNotFound, "Could not find alias for file info (%s)!",
                                alias);
    if (entryOut) *entryOut = *entry;
    return error;
}

// A link counts as present when its target can be found, which is when decompressFile would find
// an entry too.
bool DecompressManager::hasAlias(const char* alias)
{
    if (!alias || !alias[0]) return false;
    const BlobTable* table = nullptr;
    return lookup(alias, &table) != nullptr;
}

// The list is empty until init has loaded PartInstallations, so before that the answer is false
// for any alias.
bool DecompressManager::hasInstallation(const char* alias)
{
    if (!alias || !alias[0]) return false;
    for (int32_t i = 0; i < installations.count; ++i)
        if (strcmp(installations.elements[i].record.alias, alias) == 0) return true;
    return false;
}

// Gives out a pointer into installationsBuffer, not a copy. The caller must not free it, and it is
// valid until the installations are freed or replaced.
ErrorChain* DecompressManager::extractInstallationFile(ErrorChain* error, const char* alias, int64_t* size,
                                                       const uint8_t** dataOut, InstallationRecord* recordOut)
{
    ErrorChain::reset(error);
    if (!alias || !alias[0])
        return ErrorChain::make(error, ExtractMethod, DecompressEmpty, "Empty alias for extracting file!");
    for (int32_t i = 0; i < installations.count; ++i) {
        const InstallationRecord& record = installations.elements[i];
        // The first record with the alias wins, unlike in findEntry, where the last one does.
        if (strcmp(record.record.alias, alias) != 0) continue;
        if (size) *size = static_cast<int64_t>(record.record.payloadSize);
        if (dataOut) *dataOut = installationsBuffer + record.payloadOffset;
        if (recordOut) *recordOut = record;
        return error;
    }
    return ErrorChain::make(error, ExtractMethod, DecompressNotFound,
                            "Could not find requested installation alias (%s)!", alias);
}

namespace {

// The folder's path and the file name, joined with the system's separator
// where the folder does not end in one; empty when memory runs out.
RefString pathInFolder(const char* folder, const char* name)
{
    RefString target(folder ? folder : "");
    int32_t length = target.length();
    // An empty folder gets no separator, which would turn the name into a path from the root; the
    // bare name is relative to the current directory.
    if (length > 0 && !isSeparator(target.c_str()[length - 1])) target.append(PayloadIo::PathSeparator);
    target.append(name);
    return target;
}

// The content written to a new file that then replaces the one at target
// (FileReplacement): a failed write leaves the target as it was.
ErrorChain* replaceFileWith(ErrorChain* error, const char* target, const char* content, int64_t size)
{
    ErrorChain::reset(error);
    FileReplacement replacement;
    if (!replacement.create(error, target)->isEmpty()) return error;
    // Declared after replacement, so on an early return the stream is destroyed before the object
    // that manages the temporary file.
    PFileStream file;
    if (!file.Create(error, replacement.tempPath(), 0)->isEmpty()) return error;
    // The result is not acted on at once, because the file has to be closed whether or not the
    // write succeeded.
    writeExactly(error, &file, content, size);
    ErrorChain closeError;
    file.Close(&closeError);
    if (!error->isEmpty()) return error;
    // A close can fail when buffered data is written out at last, so it counts as a failed write.
    // An error from the write itself takes precedence.
    if (!closeError.isEmpty()) {
        ErrorChain::assign(error, &closeError);
        return error;
    }
    // Comes last: the target is replaced after the content has been written and the file closed
    // without an error.
    return replacement.commit(error);
}

}  // namespace

// Names the file after the entry's source name, for a link that of its target, and not after the
// alias. Errors in unpacking or in the name are returned unchanged, errors in writing are wrapped.
ErrorChain* DecompressManager::decompressFileToFolder(ErrorChain* error, const char* alias, const char* folder,
                                                      RefString* pathOut)
{
    ErrorChain::reset(error);
    char* unpacked = nullptr;
    int64_t size = 0;
    PayloadEntry entry;
    if (!decompressFile(error, alias, &unpacked, &size, &entry)->isEmpty()) return error;
    // Takes over the block, so that it is freed on each of the returns below.
    MemBlock<char> content(unpacked);

    // As large as the source name field itself, so a name taken from that field fits with its NUL.
    char name[PayloadSourceNameSize];
    if (!DecompressHelpers::entryFileName(error, entry, name, sizeof(name))->isEmpty()) return error;
    const RefString target = pathInFolder(folder, name);
    // The name is not empty at this point, so an empty path can only come from a lack of memory.
    if (target.isEmpty())
        return ErrorChain::make(error, FolderMethod, DecompressOutOfMemory,
                                "Failed to allocate memory for the file path (message: %s)", allocatorReason());

    ErrorChain writeError;
    if (!replaceFileWith(&writeError, target.c_str(), content.get(), size)->isEmpty())
        return ErrorChain::wrap(error, &writeError, FolderMethod, DecompressFileError, "Failed to write the file %s",
                                target.c_str());
    // Set on success alone; after a failure the caller's string is unchanged.
    if (pathOut) *pathOut = target;
    return error;
}
