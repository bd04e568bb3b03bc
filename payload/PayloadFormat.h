// PayloadFormat: the byte layouts that the packer writes behind the program
// image and that the installer reads back.
//
// Executable layout:
//   program image (holds PayloadOffsetMarker, patched with the payload offset P)
//   P + 0                   PayloadHeader (72 bytes)
//   P + 72                  head blob (head stored size bytes)
//   P + 72 + headStored     data blob (data stored size bytes)
//   P + installationsOffset InstallationsTableHeader (44), then per embedded
//                           product an InstallationRecordHeader (568) followed
//                           by that product's complete payload archive
//   integrity trailer       "MD5SUM: " or "v2sum: " followed by 16 MD5 bytes
//   (signature table)       optional
//
// A blob is a sequence of entries, each a PayloadEntryHeader followed by its
// stored bytes, closed by an end record (a PayloadEntryHeader with the end
// tag and every other byte zero). A plain blob stores each content as one
// zlib stream; a solid blob starts with a SolidStreamHeader and unpacks to an
// entry sequence whose contents are stored raw (stored size = content size).
//
// All integers are little-endian. The structures below are the exact byte
// images (packed, no padding): read them with memcpy from the file bytes.
// Their multi-byte fields are not aligned: copy a field into a local before
// binding a reference or taking a pointer to it.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__BYTE_ORDER__) && (__BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__)
#error "The payload structures are byte images of little-endian data"
#endif

// ---------------------------------------------------------------------------
// Payload header

constexpr uint32_t PayloadControlWord1 = 0x321f72abu;
constexpr uint32_t PayloadControlWord2 = 0x489eb1adu;
constexpr uint32_t PayloadControlWord3 = 0x6bdaf312u;

// PayloadHeader::flags bit 0: the head blob and the stored sizes are present.
// A payload without it never loads its head blob (and so has no install.xml).
constexpr uint32_t PayloadFlagHeadBlob = 0x1u;

#pragma pack(push, 1)

struct PayloadHeader {
    uint32_t controlWord1;        // +0  PayloadControlWord1
    uint32_t controlWord2;        // +4  PayloadControlWord2
    uint32_t controlWord3;        // +8  PayloadControlWord3
    uint64_t dataUnpackedSize;    // +12 informational (solid: total of the chunks)
    int64_t dataStoredSize;       // +20 bytes of the data blob in the file
    uint32_t dataEntryCount;      // +28 entries of the data blob (end record excluded)
    uint32_t flags;               // +32 PayloadFlagHeadBlob; other bits zero
    uint32_t headUnpackedSize;    // +36 informational
    int32_t headStoredSize;       // +40 bytes of the head blob in the file
    uint32_t headEntryCount;      // +44 entries of the head blob
    int64_t installationsOffset;  // +48 from P; 0 or less: no table
    uint8_t reserved[16];         // +56 zero
};

// ---------------------------------------------------------------------------
// Blob entries

constexpr uint32_t PayloadEntryTag = 0x63280020u;      // an entry, more follow
constexpr uint32_t PayloadEndRecordTag = 0x63280013u;  // closes a blob, no content

// PayloadEntryHeader::flags bit 1: duplicate link. The entry has no content
// of its own; its source-name field holds the alias of the entry (in the same
// blob) whose content, size and digest it shares.
constexpr uint32_t PayloadEntryFlagDuplicateLink = 0x2u;

constexpr int PayloadSourceNameSize = 300;  // field size, NUL included
constexpr int PayloadAliasSize = 276;       // field size, NUL included
constexpr int Md5DigestSize = 16;

struct PayloadEntryHeader {
    uint32_t tag;                            // +0   PayloadEntryTag / PayloadEndRecordTag
    int64_t contentSize;                     // +4   unpacked length
    int64_t storedSize;                      // +12  bytes that follow the header (>= 0)
    uint32_t flags;                          // +20  PayloadEntryFlagDuplicateLink
    uint8_t md5[Md5DigestSize];              // +24  MD5 of the unpacked content
    char sourceName[PayloadSourceNameSize];  // +40  packed file's base name, or link target alias
    char alias[PayloadAliasSize];            // +340 case-sensitive lookup name
};

// ---------------------------------------------------------------------------
// Installations table

constexpr int InstallationAliasSize = 260;  // field size, NUL included

struct InstallationsTableHeader {
    uint32_t recordCount;  // +0  0: empty table
    uint64_t tableSize;    // +4  bytes of all records and payloads behind this header
    uint8_t reserved[32];  // +12 zero
};

struct InstallationRecordHeader {
    uint8_t reserved[300];              // +0   not read
    char alias[InstallationAliasSize];  // +300 NUL-terminated, case-sensitive
    uint64_t payloadSize;               // +560 size of the payload that follows
};

// ---------------------------------------------------------------------------
// Solid stream

constexpr char SolidStreamText[8] = {'S', 'o', 'l', 'i', 'd', 'H', 'D', '\0'};
constexpr uint32_t SolidStreamVersion = 100;
constexpr uint32_t SolidStreamFormatWord = 0x20121111u;
constexpr uint32_t SolidMaxChunkCount = 256;
// Each chunk's unpacked and compressed size must fit in 32 bits.
constexpr int64_t SolidMaxChunkSize = 0xffffffffLL;

struct SolidStreamHeader {
    char text[8];         // +0  SolidStreamText
    uint32_t version;     // +8  SolidStreamVersion
    uint32_t formatWord;  // +12 SolidStreamFormatWord
    uint32_t chunkCount;  // +16 1..SolidMaxChunkCount
};

struct SolidChunkDescriptor {
    int64_t unpackedOffset;    // +0  position of the chunk's bytes in the unpacked blob
    int64_t unpackedSize;      // +8
    int64_t compressedOffset;  // +16 from the start of the solid stream (>= header size)
    int64_t compressedSize;    // +24
};

#pragma pack(pop)

// The header size of a solid stream of n chunks.
constexpr int64_t solidStreamHeaderSize(uint32_t chunkCount)
{
    return static_cast<int64_t>(sizeof(SolidStreamHeader)) +
        static_cast<int64_t>(chunkCount) * static_cast<int64_t>(sizeof(SolidChunkDescriptor));
}

static_assert(sizeof(PayloadHeader) == 72, "PayloadHeader layout");
static_assert(offsetof(PayloadHeader, dataUnpackedSize) == 12, "PayloadHeader layout");
static_assert(offsetof(PayloadHeader, dataStoredSize) == 20, "PayloadHeader layout");
static_assert(offsetof(PayloadHeader, dataEntryCount) == 28, "PayloadHeader layout");
static_assert(offsetof(PayloadHeader, flags) == 32, "PayloadHeader layout");
static_assert(offsetof(PayloadHeader, headUnpackedSize) == 36, "PayloadHeader layout");
static_assert(offsetof(PayloadHeader, headStoredSize) == 40, "PayloadHeader layout");
static_assert(offsetof(PayloadHeader, headEntryCount) == 44, "PayloadHeader layout");
static_assert(offsetof(PayloadHeader, installationsOffset) == 48, "PayloadHeader layout");
static_assert(offsetof(PayloadHeader, reserved) == 56, "PayloadHeader layout");

static_assert(sizeof(PayloadEntryHeader) == 616, "PayloadEntryHeader layout");
static_assert(offsetof(PayloadEntryHeader, contentSize) == 4, "PayloadEntryHeader layout");
static_assert(offsetof(PayloadEntryHeader, storedSize) == 12, "PayloadEntryHeader layout");
static_assert(offsetof(PayloadEntryHeader, flags) == 20, "PayloadEntryHeader layout");
static_assert(offsetof(PayloadEntryHeader, md5) == 24, "PayloadEntryHeader layout");
static_assert(offsetof(PayloadEntryHeader, sourceName) == 40, "PayloadEntryHeader layout");
static_assert(offsetof(PayloadEntryHeader, alias) == 340, "PayloadEntryHeader layout");

static_assert(sizeof(InstallationsTableHeader) == 44, "InstallationsTableHeader layout");
static_assert(offsetof(InstallationsTableHeader, tableSize) == 4, "InstallationsTableHeader layout");
static_assert(offsetof(InstallationsTableHeader, reserved) == 12, "InstallationsTableHeader layout");

static_assert(sizeof(InstallationRecordHeader) == 568, "InstallationRecordHeader layout");
static_assert(offsetof(InstallationRecordHeader, alias) == 300, "InstallationRecordHeader layout");
static_assert(offsetof(InstallationRecordHeader, payloadSize) == 560, "InstallationRecordHeader layout");

static_assert(sizeof(SolidStreamHeader) == 20, "SolidStreamHeader layout");
static_assert(offsetof(SolidStreamHeader, version) == 8, "SolidStreamHeader layout");
static_assert(offsetof(SolidStreamHeader, formatWord) == 12, "SolidStreamHeader layout");
static_assert(offsetof(SolidStreamHeader, chunkCount) == 16, "SolidStreamHeader layout");
static_assert(sizeof(SolidChunkDescriptor) == 32, "SolidChunkDescriptor layout");
static_assert(solidStreamHeaderSize(1) == 52, "solid header size");

// ---------------------------------------------------------------------------
// Integrity trailer: a marker, then the 16-byte MD5 of the covered range.
// "MD5SUM: " covers [0, m), "v2sum: " covers [5000, m), m = the marker's
// file offset. The marker must start within the last 20,000 bytes and the
// file must be shorter than 2 GiB. A signature table may follow the digest.

constexpr char ChecksumMarkerFull[] = "MD5SUM: ";  // 8 bytes, no NUL in the file
constexpr int ChecksumMarkerFullLength = 8;
constexpr char ChecksumMarkerSigned[] = "v2sum: ";  // 7 bytes, no NUL in the file
constexpr int ChecksumMarkerSignedLength = 7;
constexpr int64_t ChecksumSignedCoverageStart = 5000;
constexpr int64_t ChecksumTailSize = 20000;
constexpr int64_t ChecksumMinFileSize = 24;
constexpr int64_t ChecksumMaxFileSize = 0x7fffffffLL;  // sizes at or above 2 GiB are refused

static_assert(sizeof(ChecksumMarkerFull) == ChecksumMarkerFullLength + 1, "marker length");
static_assert(sizeof(ChecksumMarkerSigned) == ChecksumMarkerSignedLength + 1, "marker length");

// ---------------------------------------------------------------------------
// Texts that must exist only once in a program image are kept as two pieces
// and joined at run time. composeSplitText writes head, tail and a NUL into
// out (strlen(head) + strlen(tail) + 1 bytes), reading the pieces through
// volatile pointers so that the compiler never folds them into one constant
// holding the whole text.

inline void composeSplitText(const char* headPiece, const char* tailPiece, char* out) noexcept
{
    const volatile char* head = headPiece;
    const volatile char* tail = tailPiece;
    int n = 0;
    for (int i = 0; head[i]; ++i) out[n++] = head[i];
    for (int i = 0; tail[i]; ++i) out[n++] = tail[i];
    out[n] = '\0';
}

// ---------------------------------------------------------------------------
// Payload offset marker (the array itself is defined in PayloadLocation.cpp).
//
// A 20-byte writable data field: 19 characters and a NUL. Its complete text
// must exist exactly once in the program image, so it is never written as one
// literal anywhere else: it is composed from these two pieces at run time
// (composePayloadOffsetMarker in PayloadLocation.h). The packer finds the 20
// bytes in the image and overwrites bytes 0..3 with P (u32 LE), leaving
// bytes 4..19 unchanged; while bytes 0..3 still read PayloadOffsetMarkerHead
// no payload is attached. Hence P must never be PayloadOffsetUnpatchedValue.

constexpr int PayloadOffsetMarkerSize = 20;                    // the field, NUL included
constexpr char PayloadOffsetMarkerHead[] = "_BIN";             // bytes 0..3
constexpr char PayloadOffsetMarkerTail[] = "ARYIMAGEOFFSET_";  // bytes 4..18
constexpr uint32_t PayloadOffsetUnpatchedValue = 0x4E49425Fu;  // "_BIN" read as u32 LE
constexpr int64_t PayloadMaxOffset = 0x7fffffffLL;

static_assert(sizeof(PayloadOffsetMarkerHead) - 1 + sizeof(PayloadOffsetMarkerTail) - 1 + 1 == PayloadOffsetMarkerSize,
              "marker pieces");
