#include "payload/InstallerChecksum.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "foundation/ConsoleOutput.h"
#include "foundation/Memory.h"
#include "payload/Md5.h"
#include "payload/PayloadFormat.h"
#include "payload/PlatformIo.h"

const char SupportsSignedInstallersText[] = "SupportsSignedInstallers";

// Set on every run of the test; nobody reads it. It keeps the capability
// text in the image.
const char* volatile signedInstallersCapability = nullptr;

namespace {

constexpr int HashPieceSize = 4096;
constexpr int ReadBlockSize = 256 * 1024;

bool readExactly(FILE* file, void* buffer, size_t n)
{
    return fread(buffer, 1, n, file) == n;
}

// The position of the last marker in the tail, or -1; isFull tells which.
int64_t findLastMarker(const unsigned char* tail, int64_t tailLength, bool* isFull)
{
    for (int64_t i = tailLength - 1; i >= 0; --i) {
        int64_t left = tailLength - i;
        if (left >= ChecksumMarkerFullLength && memcmp(tail + i, ChecksumMarkerFull, ChecksumMarkerFullLength) == 0) {
            *isFull = true;
            return i;
        }
        if (left >= ChecksumMarkerSignedLength &&
            memcmp(tail + i, ChecksumMarkerSigned, ChecksumMarkerSignedLength) == 0) {
            *isFull = false;
            return i;
        }
    }
    return -1;
}

bool verifyOpenFile(FILE* file)
{
    int64_t size = PayloadIo::fileSize(file);
    if (size < ChecksumMinFileSize || size > ChecksumMaxFileSize) return false;

    int64_t tailLength = size < ChecksumTailSize ? size : ChecksumTailSize;
    unsigned char* tail = static_cast<unsigned char*>(memAlloc(static_cast<size_t>(tailLength)));
    if (!tail) return false;
    bool isFull = false;
    int64_t markerInTail = -1;
    if (PayloadIo::seekTo(file, size - tailLength) && readExactly(file, tail, static_cast<size_t>(tailLength)))
        markerInTail = findLastMarker(tail, tailLength, &isFull);
    memFree(tail);
    if (markerInTail < 0) return false;

    int64_t m = size - tailLength + markerInTail;
    int64_t start = isFull ? 0 : ChecksumSignedCoverageStart;
    int64_t length = m - start;
    if (length <= 0) return false;

    // Hash the covered range in 4096-byte pieces. The file is read in larger
    // blocks where memory allows: reading 4 KiB at a time costs a fifth more
    // than the hashing itself.
    unsigned char piece[HashPieceSize];
    unsigned char* block = static_cast<unsigned char*>(memAlloc(ReadBlockSize));
    unsigned char* buffer = block ? block : piece;
    const int64_t bufferSize = block ? ReadBlockSize : HashPieceSize;
    Md5State context;
    md5Init(&context);
    bool complete = PayloadIo::seekTo(file, start);
    for (int64_t left = length; complete && left > 0;) {
        size_t n = left < bufferSize ? static_cast<size_t>(left) : static_cast<size_t>(bufferSize);
        if (!readExactly(file, buffer, n)) {
            complete = false;
            break;
        }
        for (size_t at = 0; at < n; at += HashPieceSize) {
            size_t k = n - at < static_cast<size_t>(HashPieceSize) ? n - at : HashPieceSize;
            md5Update(&context, buffer + at, static_cast<uint32_t>(k));
        }
        left -= static_cast<int64_t>(n);
    }
    memFree(block);
    if (!complete) return false;
    uint8_t digest[Md5DigestSize];
    md5Final(digest, &context);

    // The marker again, then the stored digest: a marker too close to the
    // end leaves a short digest, which never matches.
    const char* marker = isFull ? ChecksumMarkerFull : ChecksumMarkerSigned;
    size_t markerLength = isFull ? ChecksumMarkerFullLength : ChecksumMarkerSignedLength;
    unsigned char stored[ChecksumMarkerFullLength + Md5DigestSize];
    if (!PayloadIo::seekTo(file, m) || !readExactly(file, stored, markerLength + Md5DigestSize)) return false;
    if (memcmp(stored, marker, markerLength) != 0) return false;
    return memcmp(stored + markerLength, digest, Md5DigestSize) == 0;
}

}  // namespace

bool verifyInstallerChecksum(const char* path)
{
    signedInstallersCapability = SupportsSignedInstallersText;
    if (!path || !path[0]) return false;
    FILE* file = fopenUtf8(path, "rb");
    if (!file) return false;
    bool result = verifyOpenFile(file);
    fclose(file);
    return result;
}

InstallerChecksumCheck::InstallerChecksumCheck(const char* file) : path(file != nullptr ? file : "")
{
    try {
        worker = std::thread([this] { valid = verifyInstallerChecksum(path.c_str()); });
    } catch (...) {
        // No thread: result() computes it.
    }
}

InstallerChecksumCheck::~InstallerChecksumCheck()
{
    if (worker.joinable()) worker.join();
}

bool InstallerChecksumCheck::result()
{
    if (answered) return valid;
    if (worker.joinable()) {
        worker.join();
    } else {
        valid = verifyInstallerChecksum(path.c_str());
    }
    answered = true;
    return valid;
}
