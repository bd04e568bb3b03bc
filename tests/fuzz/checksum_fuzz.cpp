// The checksum test of the installer's own file: it accepts a file only
// when a trailer within its last 20,000 bytes carries the MD5 digest of the
// range it covers ("MD5SUM: " from the start, "v2sum: " from byte 5000 on),
// and it accepts every such file. The first input byte, when odd, has the
// target write the right digest behind the last marker first, so that the
// accepting side is explored as well as the refusing one.
#include <cstring>
#include <string>

#include "payload/InstallerChecksum.h"
#include "payload/Md5.h"
#include "payload/PayloadFormat.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

struct Marker {
    int64_t at = -1;
    bool full = false;
};

// The last marker that starts within the tail.
Marker lastMarker(const std::string& file)
{
    Marker marker;
    const int64_t size = static_cast<int64_t>(file.size());
    const int64_t tailStart = size > ChecksumTailSize ? size - ChecksumTailSize : 0;
    for (int64_t i = size - 1; i >= tailStart; --i) {
        if (file.compare(static_cast<size_t>(i), ChecksumMarkerFullLength, ChecksumMarkerFull) == 0) {
            marker.at = i;
            marker.full = true;
            return marker;
        }
        if (file.compare(static_cast<size_t>(i), ChecksumMarkerSignedLength, ChecksumMarkerSigned) == 0) {
            marker.at = i;
            return marker;
        }
    }
    return marker;
}

// The digest of the range that the marker covers; false when it covers
// nothing.
bool coveredDigest(const std::string& file, const Marker& marker, uint8_t digest[Md5DigestSize])
{
    const int64_t start = marker.full ? 0 : ChecksumSignedCoverageStart;
    if (marker.at - start <= 0) return false;
    Md5State state;
    md5Init(&state);
    md5Update(&state, reinterpret_cast<const uint8_t*>(file.data()) + start, static_cast<uint32_t>(marker.at - start));
    md5Final(digest, &state);
    return true;
}

bool markerHolds(const std::string& file, const Marker& marker)
{
    uint8_t digest[Md5DigestSize];
    const size_t digestAt =
        static_cast<size_t>(marker.at) + (marker.full ? ChecksumMarkerFullLength : ChecksumMarkerSignedLength);
    return marker.at >= 0 && digestAt + Md5DigestSize <= file.size() && coveredDigest(file, marker, digest) &&
        memcmp(file.data() + digestAt, digest, Md5DigestSize) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = FuzzScratch::path("installer.exe");
    if (size < 1) return 0;
    const bool repair = data[0] & 1;
    std::string file(reinterpret_cast<const char*>(data) + 1, size - 1);

    Marker marker = lastMarker(file);
    const size_t digestAt =
        static_cast<size_t>(marker.at) + (marker.full ? ChecksumMarkerFullLength : ChecksumMarkerSignedLength);
    if (repair && marker.at >= 0 && digestAt + Md5DigestSize <= file.size()) {
        uint8_t digest[Md5DigestSize];
        if (coveredDigest(file, marker, digest)) memcpy(&file[digestAt], digest, Md5DigestSize);
    }
    // The digest written may itself hold a marker text: look again.
    Marker after = lastMarker(file);
    const bool expected = file.size() >= static_cast<size_t>(ChecksumMinFileSize) && markerHolds(file, after);

    FUZZ_CHECK(FuzzScratch::writeFile(path, reinterpret_cast<const uint8_t*>(file.data()), file.size()),
               "cannot write the scratch file");
    const bool accepted = verifyInstallerChecksum(path.c_str());
    FUZZ_CHECK(accepted == expected,
               std::string(accepted ? "accepted" : "refused") + " a file whose last marker " +
                   (expected ? "holds" : "does not hold") + " (marker at " + std::to_string(after.at) + ", size " +
                   std::to_string(file.size()) + ")");
    return 0;
}
