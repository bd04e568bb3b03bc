/*
 * Tests file helpers that work on text, memory blocks and streams. The text functions run over
 * tables or local buffers, while the file tests create real files in a TempFolder, which deletes
 * them when the test ends. Failures arrive in an ErrorChain that many tests reuse from call to
 * call, so a later success must also clear what an earlier failure left. The stored executable
 * path is state shared by the whole process, and its test leaves it empty.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "foundation/FileSystem.h"
#include "foundation/FileUtils.h"
#include "foundation/Memory.h"
#include "foundation/PStream.h"

using namespace InstallerFileUtils;

namespace {

// A null text becomes "<null>", so the tables can tell it from an empty string and std::string is
// not built from a null pointer.
std::string text(const RefString& s)
{
    return s.c_str() ? std::string(s.c_str()) : std::string("<null>");
}

// Gives the message at the head of the chain; an empty chain gives "" without touching head().
std::string message(const ErrorChain& error)
{
    return error.isEmpty() ? std::string() : std::string(error.head()->message);
}

// A fresh folder in the temporary directory, removed with its files.
class TempFolder {
public:
    TempFolder()
    {
        // The random number keeps test processes running at the same time out of each other's
        // folder.
        std::random_device random;
        dir = std::filesystem::temp_directory_path() / ("fileutils_" + std::to_string(random()));
        std::filesystem::create_directories(dir);
    }
    ~TempFolder()
    {
        // With an error_code remove_all reports failure instead of throwing, which matters because
        // an exception leaving a destructor ends the program.
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    std::string path(const std::string& name) const { return (dir / name).string(); }
    void write(const std::string& name, const std::string& content) const
    {
        // Binary mode stops Windows from turning LF into CR LF, so the sizes the tests expect
        // hold. The stream closes at the end of the function, before the test reads the file.
        std::ofstream out(dir / name, std::ios::binary);
        out << content;
    }

private:
    std::filesystem::path dir;
};

}  // namespace

TEST(FormatSize, UsesTheLargestUnitReached)
{
    // A unit starts at its first full 1024: 1023 stays in bytes, and 1536 / 1024 gives 1.5 KB.
    // Negative sizes stay in bytes, and GB is the last unit, so 1024 GB is not turned into a
    // larger one.
    const struct {
        int64_t bytes;
        const char* expected;
    } cases[] = {
        {0, "0 B"},          {1023, "1023 B"},         {-5, "-5 B"},
        {-5000, "-5000 B"},  {1024, "1.0 KB"},         {1536, "1.5 KB"},
        {1048576, "1.0 MB"}, {3221225472LL, "3.0 GB"}, {1099511627776LL, "1024.0 GB"},
    };
    for (const auto& c : cases) EXPECT_EQ(text(formatSize(c.bytes)), c.expected) << c.bytes;
}

TEST(BytesToHex, ChecksTheBufferSize)
{
    const unsigned char data[] = {0x0f, 0xa0};
    char buffer[8];
    // Two bytes need 2 * 2 digits and a terminator, so 4 is one short and 5 fits exactly.
    EXPECT_EQ(bytesToHex(buffer, 4, data, 2), -1);
    // The fill exposes a write that goes too far: the terminator lands at index 4, and index 5
    // must still be '#'.
    memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(bytesToHex(buffer, 5, data, 2), 0);
    EXPECT_STREQ(buffer, "0fa0");
    EXPECT_EQ(buffer[5], '#');
    // No data still needs room for the terminator, so size 1 works here and size 0 fails below.
    EXPECT_EQ(bytesToHex(buffer, 1, data, 0), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(bytesToHex(nullptr, 8, data, 2), -1);
    EXPECT_EQ(bytesToHex(buffer, 8, nullptr, 2), -1);
    EXPECT_EQ(bytesToHex(buffer, 0, data, 0), -1);
    EXPECT_EQ(bytesToHex(buffer, 8, data, -1), -1);
}

TEST(HexToBytes, DecodesPairsAndRejectsOtherCharacters)
{
    unsigned char out[4] = {0, 0, 0, 0};
    EXPECT_EQ(hexToBytes(out, 4, "0fA0ff"), 0);
    EXPECT_EQ(out[0], 0x0f);
    EXPECT_EQ(out[1], 0xa0);
    EXPECT_EQ(out[2], 0xff);

    // The maximum ends the decoding without error.
    memset(out, 0, sizeof out);
    // Room for one byte: "ab" is decoded, "cd" is left unread and out[1] keeps its 0.
    EXPECT_EQ(hexToBytes(out, 1, "abcd"), 0);
    EXPECT_EQ(out[0], 0xab);
    EXPECT_EQ(out[1], 0);

    // A lone last digit: the pair before it is written, then -1.
    memset(out, 0, sizeof out);
    EXPECT_EQ(hexToBytes(out, 4, "abc"), -1);
    EXPECT_EQ(out[0], 0xab);

    // Characters that are not hexadecimal digits are refused, not decoded.
    for (const char* bad : {"zz", "0g", "g0", "1 ", " 1", "0x12", "..", "@@"})
        EXPECT_EQ(hexToBytes(out, 4, bad), -1) << bad;

    // Empty text is valid input with nothing to decode, unlike a null pointer.
    EXPECT_EQ(hexToBytes(out, 4, ""), 0);
    EXPECT_EQ(hexToBytes(nullptr, 4, "00"), -1);
    EXPECT_EQ(hexToBytes(out, 4, nullptr), -1);
}

TEST(GetCommonRoot, EndsAtADirectoryBoundary)
{
    // The result has backslashes and no separator at its end, whichever slashes came in. Names are
    // compared with their case, and ".." is resolved first: C:\a\..\b\c becomes C:\b\c, which
    // shares C:\b with C:\b\d. With no common drive or server, the result is null.
    const struct {
        const char* a;
        const char* b;
        const char* expected;
    } cases[] = {
        {"C:\\foo\\bar", "C:\\foo\\baz", "C:\\foo"},
        {"C:\\foo\\bar", "C:\\foo\\bar", "C:\\foo\\bar"},
        {"C:\\foo", "C:\\foo\\bar", "C:\\foo"},
        {"C:\\foo\\bar\\", "C:/foo", "C:\\foo"},
        {"C:\\x", "D:\\x", "<null>"},
        // a name that merely begins like the other is no common directory
        {"C:\\fo", "C:\\foo", "C:"},
        {"C:\\foo\\barx", "C:\\foo\\bar", "C:\\foo"},
        {"C:\\a", "C:\\b", "C:"},
        {"C:\\", "C:\\b", "C:"},
        {"C:\\Foo", "C:\\foo", "C:"},
        {"C:\\a\\..\\b\\c", "C:\\b\\d", "C:\\b"},
        {"\\\\srv\\sh\\a", "\\\\srv\\sh\\b", "\\\\srv\\sh"},
        {"\\\\srv1\\x", "\\\\srv2\\x", "<null>"},
        {"", "C:\\x", "<null>"},
        {"C:\\x", nullptr, "<null>"},
    };
    for (const auto& c : cases) {
        // The old text proves that a null result is really written and not just left over.
        RefString out("stale");
        getCommonRoot(out, c.a, c.b);
        EXPECT_EQ(text(out), c.expected) << (c.a ? c.a : "null") << " / " << (c.b ? c.b : "null");
        // The result must not depend on the order of the paths; this also puts the null path
        // first.
        RefString swapped;
        getCommonRoot(swapped, c.b, c.a);
        EXPECT_EQ(text(swapped), c.expected) << "swapped";
    }
}

TEST(StripExtension, CutsOnlyARealExtension)
{
    // Only a dot in the last path component counts, and it needs a character other than a dot
    // before it: ".profile" and "a..b" stay whole, while "name." loses its bare dot.
    const struct {
        const char* input;
        bool cut;
        const char* expected;
    } cases[] = {
        {"a.b.c", true, "a.b"},
        {"file.txt", true, "file"},
        {"C:\\dir\\file.txt", true, "C:\\dir\\file"},
        {".profile", false, ".profile"},
        {"a..b", false, "a..b"},
        {"dir.d\\file", false, "dir.d\\file"},
        {"dir.d/file", false, "dir.d/file"},
        {"dir\\.hidden", false, "dir\\.hidden"},
        {"name.", true, "name"},
        {"plain", false, "plain"},
    };
    for (const auto& c : cases) {
        // The function cuts in place, so it needs a writable copy. Table inputs must stay below 32
        // characters, as strcpy does not check.
        char buffer[32];
        strcpy(buffer, c.input);
        EXPECT_EQ(stripExtension(buffer), c.cut) << c.input;
        EXPECT_STREQ(buffer, c.expected) << c.input;
    }
    EXPECT_FALSE(stripExtension(nullptr));
}

TEST(TextHelpers, LowerCaseConcatAndBoundedAppend)
{
    // The last two bytes are one UTF-8 letter, an upper-case A with diaeresis; they must pass
    // unchanged, since only ASCII letters are lowered.
    char mixed[] = "AbC:\\Dir\xC3\x84";
    toLowerInPlace(mixed);
    EXPECT_STREQ(mixed, "abc:\\dir\xC3\x84");
    toLowerInPlace(nullptr);

    EXPECT_EQ(text(concatToRefString("a", "b")), "ab");
    EXPECT_EQ(text(concatToRefString(nullptr, "b")), "b");
    EXPECT_EQ(text(concat3ToRefString("a", nullptr, "c")), "ac");

    char buffer[8] = "ab";
    // The result counts the terminator as well: two characters and the NUL make 3.
    EXPECT_EQ(boundedStrCat(buffer, "cd", sizeof buffer), 3);
    EXPECT_STREQ(buffer, "abcd");
    // "abcd" leaves 8 - 4 = 4 places, which take "efg" and the terminator; "hij" is dropped.
    EXPECT_EQ(boundedStrCat(buffer, "efghij", sizeof buffer), 4);
    EXPECT_STREQ(buffer, "abcdefg");
    EXPECT_EQ(boundedStrCat(buffer, "x", sizeof buffer), 0);  // full
    char noTerminator[2] = {'a', 'b'};
    // With no terminator inside the given size there is no end to append to, so nothing is
    // written.
    EXPECT_EQ(boundedStrCat(noTerminator, "x", sizeof noTerminator), 0);
    EXPECT_EQ(boundedStrCat(nullptr, "x", 4), 0);
}

TEST(BuildRevision, IsEightHexDigits)
{
    const char* revision = getBuildRevision();
    ASSERT_NE(revision, nullptr);
    EXPECT_EQ(strlen(revision), 8u);
    // strspn counts the leading characters found in the set; 8 of 8 means that no other character
    // occurs.
    EXPECT_EQ(strspn(revision, "0123456789abcdefABCDEF"), 8u);
}

TEST(ExecutablePath, IsNeverStoredCut)
{
    EXPECT_TRUE(setExecutablePath("C:\\Program Files\\Product\\setup.exe"));
    EXPECT_STREQ(getExecutablePath(), "C:\\Program Files\\Product\\setup.exe");

    // 1559 characters and the terminator fill 1560 bytes, the longest path accepted.
    const std::string longest(1559, 'x');
    EXPECT_TRUE(setExecutablePath(longest.c_str()));
    EXPECT_EQ(std::string(getExecutablePath()), longest);

    const std::string tooLong(1560, 'x');
    // One character more is refused, and the path stored before is cleared, so the getter returns
    // neither a cut path nor an old one.
    EXPECT_FALSE(setExecutablePath(tooLong.c_str()));
    EXPECT_STREQ(getExecutablePath(), "");
}

TEST(ReadStream, ReadsExactlyOrFails)
{
    char source[] = "0123456789";
    PBufStream stream;
    // The length leaves out the literal's terminator: the stream holds just the ten digits.
    stream.Attach(source, 10);

    char target[16];
    ErrorChain error;

    // A stream that is not open reports its open count.
    readStream(&error, &stream, 4, target);
    EXPECT_EQ(error.code(), FileUtilsFailed);
    EXPECT_EQ(message(error), "Data stream is not opened (0)!");
    readStream(&error, nullptr, 4, target);
    EXPECT_EQ(message(error), "Data stream is not opened (0)!");

    ErrorChain openError;
    // Attach alone does not open the stream; the reads below get past the open check only after
    // this call.
    ASSERT_TRUE(stream.Open(&openError)->isEmpty());
    readStream(&error, &stream, 4, nullptr);
    EXPECT_EQ(message(error), "Empty output buffer");
    // A length of zero is an error with the same message as a missing buffer.
    readStream(&error, &stream, 0, target);
    EXPECT_EQ(message(error), "Empty output buffer");

    // error still holds the last failure here, so this also shows that a successful read clears
    // it.
    readStream(&error, &stream, 4, target);
    EXPECT_TRUE(error.isEmpty()) << text(ErrorChain::toString(&error));
    EXPECT_EQ(std::string(target, 4), "0123");

    // Six bytes are left: asking for eight is a failure, not a success with
    // an uninitialised tail.
    readStream(&error, &stream, 8, target);
    ASSERT_FALSE(error.isEmpty());
    // The first read took 4 of the 10 bytes, which leaves 6.
    EXPECT_EQ(message(error), "Expected 8 bytes, got 6");
}

TEST(ReadFileBuf, ReadsTheWholeFileWithATerminator)
{
    TempFolder folder;
    // The explicit length keeps the bytes after the NUL; without it the string would end at "ab".
    folder.write("data.bin", std::string("ab\0cd", 5));
    char* buffer = static_cast<char*>(memAlloc(4));  // an old block, released on success
    int64_t size = -1;
    ErrorChain error;
    readFileBuf(&error, folder.path("data.bin").c_str(), &size, &buffer);
    ASSERT_TRUE(error.isEmpty()) << message(error);
    EXPECT_EQ(size, 5);
    // The sixth byte is the added terminator, which size does not count.
    EXPECT_EQ(std::string(buffer, 6), std::string("ab\0cd\0", 6));
    // The block returned belongs to the caller and goes back through memFree.
    memFree(buffer);
}

TEST(ReadFileBuf, FailuresLeaveTheOutputsAlone)
{
    TempFolder folder;
    folder.write("empty", "");
    char* buffer = nullptr;
    // 99 and the null buffer are markers: all three failing calls get them, and the checks at the
    // end find them untouched.
    int64_t size = 99;
    ErrorChain error;

    readFileBuf(&error, folder.path("empty").c_str(), &size, &buffer);
    EXPECT_EQ(error.code(), FileUtilsFailed);
    EXPECT_EQ(message(error), "Empty output buffer");

    readFileBuf(&error, folder.path("missing").c_str(), &size, &buffer);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(std::filesystem::exists(folder.path("missing")));  // reading never creates the file

    readFileBuf(&error, "", &size, &buffer);
    EXPECT_EQ(error.code(), FileUtilsFailed);
    EXPECT_EQ(message(error), "Invalid input arguments - empty file name!");

    EXPECT_EQ(size, 99);
    EXPECT_EQ(buffer, nullptr);
}

TEST(ReadStream, AShortFileIsAFailure)
{
    TempFolder folder;
    folder.write("short", "12345");
    PFileStream stream;
    ErrorChain openError;
    ASSERT_TRUE(
        stream.OpenFile(&openError, folder.path("short").c_str(), PFileStream::AccessRead, PFileStream::ShareRead, 0)
            ->isEmpty());
    char target[16];
    ErrorChain error;
    readStream(&error, &stream, 8, target);
    ASSERT_FALSE(error.isEmpty());
    EXPECT_EQ(message(error), "Expected 8 bytes, got 5");
    ErrorChain closeError;
    stream.Close(&closeError);

    // A closed stream reports its open count.
    readStream(&error, &stream, 1, target);
    EXPECT_EQ(message(error), "Data stream is not opened (0)!");
}

// Read under one taking of the lock, a stream gives what getc gives, across
// the runtime's buffer refills, and it goes on where the lock let go.
TEST(StreamReadLock, ReadsWhatGetcReadsAndLeavesTheStreamWhereItStopped)
{
    TempFolder folder;
    std::string bytes;
    // 131 is odd, so each run of 256 bytes holds every byte value once, including 0xFF, which must
    // not be taken for EOF.
    for (int i = 0; i < 70000; ++i) bytes.push_back(static_cast<char>((i * 131) % 256));  // NUL, CR, LF, 0xFF
    folder.write("data.bin", bytes);
    // The leading :: picks the C library's function, since InstallerFileUtils has an fopen of its
    // own. Text mode would alter line ends on Windows.
    FILE* stream = ::fopen(folder.path("data.bin").c_str(), "rb");
    ASSERT_NE(stream, nullptr);

    std::string read;
    {
        // The block limits how long the lock is held: ftell and getc below run after its release
        // and must go on at byte 40000.
        StreamReadLock locked(stream);
        for (int i = 0; i < 40000; ++i) read.push_back(static_cast<char>(locked.get()));
        EXPECT_EQ(ferror(stream), 0);
    }
    EXPECT_EQ(ftell(stream), 40000);
    read.push_back(static_cast<char>(getc(stream)));
    {
        StreamReadLock locked(stream);
        // c has to be an int: byte 0xFF comes back as 255, while EOF is negative.
        for (int c = locked.get(); c != EOF; c = locked.get()) {
            EXPECT_GE(c, 0);
            read.push_back(static_cast<char>(c));
        }
        EXPECT_NE(feof(stream), 0);
    }
    fclose(stream);
    // Comparing inside EXPECT_TRUE keeps a failure from printing both 70000-byte strings.
    EXPECT_TRUE(read == bytes);
}
