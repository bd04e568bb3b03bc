#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "payload/InstallerChecksum.h"
#include "tests/payload/ArchiveBuilder.h"

using namespace ArchiveBuilder;

namespace {

const Bytes FullMarker(ChecksumMarkerFull, ChecksumMarkerFullLength);
const Bytes SignedMarker(ChecksumMarkerSigned, ChecksumMarkerSignedLength);

bool verifyBytes(const Bytes& content)
{
    TempFile file("checksum.exe", content);
    return verifyInstallerChecksum(file.path());
}

// An "executable" of n bytes without marker texts.
Bytes image(size_t n)
{
    return noiseBytes(n, static_cast<unsigned>(n));
}

}  // namespace

TEST(InstallerChecksum, FullDigestCoversEverythingBeforeTheMarker)
{
    Bytes file = image(70000);
    appendTrailer(file);
    EXPECT_TRUE(verifyBytes(file));

    for (size_t at : {size_t(0), size_t(4999), size_t(40000), size_t(69999)}) {
        Bytes damaged = file;
        damaged[at] ^= 0x01;
        EXPECT_FALSE(verifyBytes(damaged)) << "flipped byte at " << at;
    }
    Bytes badDigest = file;
    badDigest.back() ^= 0x80;
    EXPECT_FALSE(verifyBytes(badDigest));
}

TEST(InstallerChecksum, SignedDigestSkipsTheFirst5000BytesAndTheSignatureTable)
{
    Bytes file = image(30000);
    appendTrailer(file, true);
    // A signature table behind the digest: the marker ends up 4661 bytes
    // before the end of the file.
    file += noiseBytes(4661 - ChecksumMarkerSignedLength - 16, 5);
    ASSERT_EQ(file.size() - 30000, 4661u);
    EXPECT_TRUE(verifyBytes(file));

    Bytes headerChanged = file;
    headerChanged[0] ^= 0xff;
    headerChanged[4999] ^= 0xff;
    EXPECT_TRUE(verifyBytes(headerChanged));

    Bytes signatureChanged = file;
    signatureChanged[file.size() - 1] ^= 0xff;
    EXPECT_TRUE(verifyBytes(signatureChanged));

    Bytes covered = file;
    covered[5000] ^= 0x01;
    EXPECT_FALSE(verifyBytes(covered));
}

TEST(InstallerChecksum, TheMarkerNearestTheEndDecides)
{
    Bytes base = image(10000);

    // A stale trailer followed by a valid one.
    Bytes laterValid = base + FullMarker + Bytes(16, 'x');
    appendTrailer(laterValid);
    EXPECT_TRUE(verifyBytes(laterValid));

    // A valid trailer followed by another marker text: the later one is
    // taken and does not match.
    Bytes laterInvalid = base;
    appendTrailer(laterInvalid);
    laterInvalid += SignedMarker + Bytes(16, 'y');
    EXPECT_FALSE(verifyBytes(laterInvalid));
}

TEST(InstallerChecksum, MarkerMustStartWithinTheLast20000Bytes)
{
    // The trailer is 24 bytes; the padding places the marker exactly 20,000
    // (found) or 20,001 (not found) bytes before the end.
    for (size_t distance : {size_t(20000), size_t(20001)}) {
        Bytes file = image(50000);
        appendTrailer(file);
        file += Bytes(distance - 24, '\0');
        EXPECT_EQ(verifyBytes(file), distance == 20000) << "marker " << distance << " bytes before the end";
    }
}

TEST(InstallerChecksum, RefusesDegenerateFiles)
{
    // Too small to hold a trailer, even with a marker in it.
    EXPECT_FALSE(verifyBytes(FullMarker + Bytes(15, '\0')));

    // Nothing to hash: "MD5SUM: " at offset 0, "v2sum: " at 5000 or below.
    Bytes atStart = FullMarker + md5Of(Bytes(), 0, 0) + Bytes(10, '\0');
    EXPECT_FALSE(verifyBytes(atStart));
    for (size_t m : {size_t(4000), size_t(5000)}) {
        Bytes file = image(m) + SignedMarker + md5Of(Bytes(), 0, 0);
        EXPECT_FALSE(verifyBytes(file)) << "v2sum at " << m;
    }
    Bytes justAfter = image(5001);
    appendTrailer(justAfter, true);
    EXPECT_TRUE(verifyBytes(justAfter));

    // No marker at all.
    EXPECT_FALSE(verifyBytes(image(30000)));

    // A marker so close to the end that the digest is cut off, even though
    // the bytes present are the right ones.
    Bytes truncated = image(9000);
    appendTrailer(truncated);
    truncated.resize(truncated.size() - 6);
    EXPECT_FALSE(verifyBytes(truncated));
    Bytes markerOnly = image(9000) + FullMarker;
    EXPECT_FALSE(verifyBytes(markerOnly));

    EXPECT_FALSE(verifyInstallerChecksum(nullptr));
    EXPECT_FALSE(verifyInstallerChecksum(""));
    std::string missing = (std::filesystem::temp_directory_path() / "payloadtest_no_such_file.exe").string();
    EXPECT_FALSE(verifyInstallerChecksum(missing.c_str()));
}

#ifndef _WIN32
TEST(InstallerChecksum, RefusesFilesOf2GiBAndMore)
{
    // A sparse file whose tail holds a trailer over zeros: valid below the
    // limit in form, refused by size alone.
    TempFile file("big.exe");
    const uint64_t size = 0x80000000ull;
    std::filesystem::resize_file(file.path(), size);
    {
        FILE* f = fopen(file.path(), "r+b");
        ASSERT_NE(f, nullptr);
        fseeko(f, static_cast<off_t>(size - 24), SEEK_SET);
        fwrite(ChecksumMarkerFull, 1, ChecksumMarkerFullLength, f);
        fwrite("0123456789abcdef", 1, 16, f);
        fclose(f);
    }
    EXPECT_FALSE(verifyInstallerChecksum(file.path()));
}
#endif

TEST(InstallerChecksum, TheCheckOnItsOwnThreadGivesTheSameAnswer)
{
    Bytes file = image(70000);
    appendTrailer(file);
    Bytes damaged = file;
    damaged[40000] ^= 0x01;
    TempFile whole("whole.exe", file);
    TempFile broken("broken.exe", damaged);
    const std::string missing = (std::filesystem::temp_directory_path() / "no-such-installer.exe").string();
    const struct {
        const char* path;
        bool valid;
    } cases[] = {{whole.path(), true}, {broken.path(), false}, {missing.c_str(), false}, {"", false}, {nullptr, false}};
    for (const auto& c : cases) {
        InstallerChecksumCheck check(c.path);
        EXPECT_EQ(check.result(), c.valid) << (c.path ? c.path : "(null)");
        EXPECT_EQ(check.result(), c.valid) << "asked again";
    }
    // Never asked: the destructor waits for the thread.
    {
        InstallerChecksumCheck unasked(whole.path());
    }
}
