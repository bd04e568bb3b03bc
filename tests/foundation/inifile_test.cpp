/*
 * Reads and edits INI files on disk and compares the resulting buffers and bytes exactly. The two
 * table tests copy a fixture into the test's own folder, run one call on it and repeat the whole
 * table with CRLF line ends. Other tests cover new files, long lines and input that must be
 * refused. A refused edit has to leave the file's bytes as they were, and the folder listing shows
 * that no temporary file remains.
 */
#include "foundation/IniFile.h"

#include "foundation/FileReplace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
// Only a file that the writer creates gets this line end; WriteTable shows that an existing file
// keeps its own.
const std::string Eol = "\r\n";  // line end of a new file
#else
const std::string Eol = "\n";
#endif

std::string fixturePath(const std::string& name)
{
#ifdef _WIN32
    // The drive is put in front here, so TEST_SOURCE_DIR has to be an absolute path without a
    // drive letter.
    return std::string("Z:") + TEST_SOURCE_DIR + "/foundation/data/ini/" + name;
#else
    return std::string(TEST_SOURCE_DIR) + "/foundation/data/ini/" + name;
#endif
}

// Binary mode matters: text mode on Windows would turn "\r\n" into "\n" and stop at a Ctrl-Z byte,
// hiding what the tests compare. A file that cannot be opened gives "<missing>", so it differs
// from an empty one.
std::string readBytes(const std::string& path)
{
    std::string bytes;
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) return "<missing>";
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), file)) > 0) bytes.append(chunk, n);
    fclose(file);
    return bytes;
}

// The fatal assertions need a void function and leave only this helper; the calling test goes on
// after a failure.
void writeBytes(const std::string& path, const std::string& bytes)
{
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    fclose(file);
}

// A function that returns a value cannot use ASSERT_NE, so a missing fixture is reported here and
// the test continues with "<missing>" as its input.
std::string fixture(const std::string& name)
{
    std::string bytes = readBytes(fixturePath(name));
    EXPECT_NE(bytes, "<missing>") << name;
    return bytes;
}

// Puts a '\r' before each '\n', so "x=1\n" becomes "x=1\r\n". The input must have plain "\n" ends,
// since an existing "\r\n" would become "\r\r\n".
std::string toCrlf(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// A folder of the test's own under the temporary folder, removed at the end.
class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test's name keeps the folders of different tests apart. Removing the folder first
        // clears what a run that ended before TearDown may have left, which entries() would
        // otherwise report.
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::temp_directory_path() / (std::string("inifile_test_") + info->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        // The overload with an error code does not throw, so a file that cannot be deleted does
        // not fail the test.
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    std::string path(const std::string& name) const { return dir.string() + "/" + name; }
    // The file names in the folder (to see that no temporary file is left).
    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        // The iterator gives names in no fixed order and does not enter subfolders. Comparing with
        // a list is reliable here because the tests expect a single name.
        for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
        return names;
    }

    fs::path dir;
};

// One readIniString call and its outcome. A null section asks for the section names, and a null
// key for the key names of a section. For a value the result counts the NUL, so "1" gives 2; for a
// list it leaves out the final NUL, so "A\0B\0\0" gives 4. A missing key without a default gives
// 0.
struct ReadCase {
    const char* fixture;
    const char* section;
    const char* key;
    const char* defaultValue;
    int size;
    std::string expected;  // the buffer up to and including the list's final NUL
    int result;
};

TEST_F(IniFileTest, ReadTable)
{
    using namespace std::string_literals;
    // The s suffix keeps embedded NULs: "A\0B\0\0"s has five characters, where a plain literal
    // would end after the "A". The list sizes work out as follows. With size 4, "A" has room for 4
    // - 0 - 2 = 2 characters and uses 2 bytes; "B" then has 4 - 2 - 2 = 0, so only its NUL is
    // added and the result is 3. With size 3 the room for "B" is negative, nothing is added and
    // the result stays 2.
    const ReadCase cases[] = {
        {"basic.ini", "A", "x", nullptr, 64, "1\0"s, 2},
        {"basic.ini", "a", "x", "d", 64, "d\0"s, 2},  // lookups match the section exactly
        {"basic.ini", "A", "none", nullptr, 64, "\0"s, 0},
        {"basic.ini", nullptr, nullptr, nullptr, 64, "A\0B\0\0"s, 4},
        {"basic.ini", "b", nullptr, nullptr, 64, "y\0\0"s, 2},  // key lists ignore case
        {"basic.ini", "C", nullptr, nullptr, 64, "\0"s, 0},
        // the value and the default are cut to size - 2 characters
        {"basic.ini", "A", "none", "abcdef", 5, "abc\0"s, 4},
        {"basic.ini", "A", "x", nullptr, 2, "\0"s, 1},
        // a one-byte buffer is still terminated
        {"basic.ini", "A", "x", nullptr, 1, "\0"s, 1},
        // list room: size - used - 2 characters; a name without room adds only its NUL
        {"basic.ini", nullptr, nullptr, nullptr, 3, "A\0\0"s, 2},
        {"basic.ini", nullptr, nullptr, nullptr, 4, "A\0\0\0"s, 3},
        {"basic.ini", nullptr, nullptr, nullptr, 1, "\0"s, 0},
        {"mixed.ini", "", "top", nullptr, 64, "0\0"s, 2},     // before the first header
        {"mixed.ini", "A", "key ", nullptr, 64, " v\0"s, 3},  // nothing trimmed
        {"mixed.ini", "A", "key", nullptr, 64, "\0"s, 0},
        {"mixed.ini", "A", "x", nullptr, 64, "1\0"s, 2},  // the first line wins
        {"mixed.ini", "a", "x", nullptr, 64, "3\0"s, 2},
        {"mixed.ini", "B", "", nullptr, 64, "empty key\0"s, 10},  // "[B]trailing" is a header
        {"mixed.ini", nullptr, nullptr, nullptr, 64, "A\0B\0a\0\0"s, 6},
        // "[Broken" is no header: its line "x=2" stays in A; both A and a are listed
        {"mixed.ini", "A", nullptr, nullptr, 64, "x\0key \0x\0x\0z\0\0"s, 13},
        {"mixed.ini", "", nullptr, nullptr, 64, "top\0\0"s, 4},
        // a Ctrl-Z byte is data and ends nothing
        {"ctrlz.ini", "A", "x", nullptr, 64, "1\x1a;2\0"s, 5},
        {"ctrlz.ini", "B", "y", nullptr, 64, "2\0"s, 2},
        {"utf8bom.ini", "A", "x", nullptr, 64, "1\0"s, 2},
        {"nofinalend.ini", "A", "x", nullptr, 64, "1\0"s, 2},
    };
    // Both passes share the expected buffers, so a '\r' from a line end must not show up in a
    // value or name.
    for (bool crlf : {false, true}) {
        for (const ReadCase& c : cases) {
            std::string file = path("read.ini");
            std::string input = fixture(c.fixture);
            writeBytes(file, crlf ? toCrlf(input) : input);
            // The buffer is four bytes longer than the size passed on. With size 5 it holds nine
            // '#', and bytes 5 to 8 must still be "####" afterwards.
            std::string buffer(size_t(c.size) + 4, '#');
            int result = readIniString(file.c_str(), c.section, c.key, c.defaultValue, &buffer[0], c.size);
            SCOPED_TRACE(std::string(c.fixture) + " [" + (c.section ? c.section : "null") + "] " +
                         (c.key ? c.key : "null") + " size " + std::to_string(c.size) + (crlf ? " crlf" : ""));
            EXPECT_EQ(result, c.result);
            // Comparing by length rather than as a C string includes the NULs between and after
            // the names.
            EXPECT_EQ(buffer.substr(0, c.expected.size()), c.expected);
            // nothing written past the buffer
            EXPECT_EQ(buffer.substr(size_t(c.size)), "####");
        }
    }
}

// One writeIniString call and the whole file it must leave. A null value removes the key, a null
// key removes the section, and an anchor names the key in front of which the edited key is placed.
struct WriteCase {
    const char* fixture;  // null: no file
    const char* section;
    const char* key;
    const char* value;
    const char* anchor;
    std::string expected;  // with "\n" line ends
};

TEST_F(IniFileTest, WriteTable)
{
    // A new key goes after the section's last key line, so in comments.ini "k=v" lands before
    // "plain line". Removing a section takes its header and its lines with "=", but leaves
    // comments and other lines; in mixed.ini removing "a" empties both [A] and [a] and leaves
    // "[Broken". With an anchor an existing key moves: x before z turns x, y, z into y, x, z. An
    // anchor that is not found leaves the key in its place.
    const WriteCase cases[] = {
        {"basic.ini", "A", "z", "3", nullptr, "[A]\nx=1\nz=3\n[B]\ny=2\n"},
        {"basic.ini", "a", "x", "5", nullptr, "[A]\nx=5\n[B]\ny=2\n"},  // edits ignore the section's case
        {"basic.ini", "C", "k", "v", nullptr, "[A]\nx=1\n[B]\ny=2\n[C]\nk=v\n"},
        {"basic.ini", "B", "k", "v", nullptr, "[A]\nx=1\n[B]\ny=2\nk=v\n"},
        {"lowercase.ini", "B", "k", "v", nullptr, "[A]\nx=1\n[b]\ny=2\nk=v\n"},
        {"basic.ini", "A", "x", nullptr, nullptr, "[A]\n[B]\ny=2\n"},
        {"basic.ini", "A", "none", nullptr, nullptr, "[A]\nx=1\n[B]\ny=2\n"},
        {"basic.ini", "A", nullptr, nullptr, nullptr, "[B]\ny=2\n"},
        {"comments.ini", "a", nullptr, nullptr, nullptr, "; settings\n; the x value\nplain line\n[B]\ny=2\n"},
        {"basic.ini", "A", "z", "3", "x", "[A]\nz=3\nx=1\n[B]\ny=2\n"},
        {"basic.ini", "", "new", "1", nullptr, "new=1\n[A]\nx=1\n[B]\ny=2\n"},
        {"mixed.ini", "", "top", "5", nullptr,
         "top=5\n; comment\n[A]\nx=1\nkey = v\n[Broken\nx=2\n[B]trailing\ny=2\n=empty key\n[a]\nx=3\nz=4\n"},
        // the first matching section takes the key; the later "[a]" is not touched
        {"mixed.ini", "A", "x", "7", nullptr,
         "top=0\n; comment\n[A]\nx=7\nkey = v\n[Broken\nx=2\n[B]trailing\ny=2\n=empty key\n[a]\nx=3\nz=4\n"},
        {"mixed.ini", "a", nullptr, nullptr, nullptr, "top=0\n; comment\n[Broken\n[B]trailing\ny=2\n=empty key\n"},
        {"comments.ini", "A", "k", "v", nullptr, "; settings\n[A]\n; the x value\nx=1\nk=v\nplain line\n[B]\ny=2\n"},
        {"comments.ini", "Z", nullptr, nullptr, nullptr, "; settings\n[A]\n; the x value\nx=1\nplain line\n[B]\ny=2\n"},
        // anchors: the key moves before the anchor within the section
        {"move.ini", "A", "z", "9", "y", "[A]\nx=1\nz=9\ny=2\n[B]\ny=5\n"},
        {"move.ini", "A", "x", "8", "z", "[A]\ny=2\nx=8\nz=0\n[B]\ny=5\n"},
        {"move.ini", "A", "z", "9", "none", "[A]\nx=1\ny=2\nz=9\n[B]\ny=5\n"},
        {"move.ini", "A", "z", "9", "z", "[A]\nx=1\ny=2\nz=9\n[B]\ny=5\n"},       // anchor = key: a plain set
        {"move.ini", "B", "x", "1", "y", "[A]\nx=1\ny=2\nz=0\n[B]\nx=1\ny=5\n"},  // last section
        // Ctrl-Z bytes stay where they were
        {"ctrlz.ini", "B", "z", "3", nullptr, "[A]\nx=1\x1a;2\n\x1a\n[B]\ny=2\nz=3\n"},
        {"utf8bom.ini", "A", "z", "3", nullptr, "\xef\xbb\xbf[A]\nx=1\nz=3\n"},
        {"nofinalend.ini", "A", "z", "3", nullptr, "[A]\nx=1\nz=3\n"},
    };
    for (bool crlf : {false, true}) {
        for (const WriteCase& c : cases) {
            // The name is the same for each case; writeBytes truncates the file, so no case sees
            // the edit of the one before.
            std::string file = path("write.ini");
            std::string input = fixture(c.fixture);
            writeBytes(file, crlf ? toCrlf(input) : input);
            SCOPED_TRACE(std::string(c.fixture) + " [" + c.section + "] " + (c.key ? c.key : "null") + "=" +
                         (c.value ? c.value : "null") + " before " + (c.anchor ? c.anchor : "null") +
                         (crlf ? " crlf" : ""));
            // Removing a key or section that does not exist is a success too and gives 1.
            EXPECT_EQ(writeIniString(file.c_str(), c.section, c.key, c.value, c.anchor), 1);
            // In the CRLF pass the expected text is converted as a whole, so lines added by the
            // edit must take over the file's own line end.
            EXPECT_EQ(readBytes(file), crlf ? toCrlf(c.expected) : c.expected);
            EXPECT_EQ(entries(), std::vector<std::string>{"write.ini"});
        }
    }
}

TEST_F(IniFileTest, MissingFileIsCreated)
{
    std::string file = path("new.ini");
    // A file that does not exist counts as empty, unlike one that exists but cannot be read, which
    // is refused in the tests below.
    EXPECT_EQ(writeIniString(file.c_str(), "S", "K", "V", nullptr), 1);
    EXPECT_EQ(readBytes(file), "[S]" + Eol + "K=V" + Eol);
    EXPECT_EQ(writeIniString(file.c_str(), "S", "L", "W", nullptr), 1);
    EXPECT_EQ(readBytes(file), "[S]" + Eol + "K=V" + Eol + "L=W" + Eol);

    // A non-ASCII name reaches the file system intact.
    std::string named = path("d\xc3\xa9j\xc3\xa0.ini");
    // The bytes are UTF-8. The check through u8path further down fails if they were taken for the
    // system's ANSI code page, even though writing and reading back would still agree with each
    // other.
    EXPECT_EQ(writeIniString(named.c_str(), "S", "K", "V", nullptr), 1);
    char buffer[16];
    EXPECT_EQ(readIniString(named.c_str(), "S", "K", nullptr, buffer, sizeof(buffer)), 2);
    EXPECT_STREQ(buffer, "V");
    EXPECT_TRUE(fs::exists(dir / fs::u8path("d\xc3\xa9j\xc3\xa0.ini")));

    // Without a file there is nothing to read, and the buffer stays as it was.
    char untouched[4] = {'#', '#', '#', '#'};
    std::string absent = path("absent.ini");
    // The default stands in for a missing key, not for a missing file, so "def" must not reach the
    // buffer.
    EXPECT_EQ(readIniString(absent.c_str(), "S", "K", "def", untouched, 4), 0);
    EXPECT_EQ(untouched[0], '#');
    EXPECT_EQ(readIniString(nullptr, "S", "K", "def", untouched, 4), 0);
    EXPECT_EQ(readIniString(file.c_str(), "S", "K", "def", nullptr, 4), 0);
    // The path and the section are required for an edit; a null section, which lists names when
    // reading, is refused here.
    EXPECT_EQ(writeIniString(nullptr, "S", "K", "V", nullptr), 0);
    EXPECT_EQ(writeIniString(file.c_str(), nullptr, "K", "V", nullptr), 0);
}

TEST_F(IniFileTest, LongLinesStayWhole)
{
    // The value is longer than 4096 bytes, so reading in pieces of that size would split it. The
    // 'X' at index 4095 shows a shift around that point, which equal letters would hide.
    std::string longValue(5000, 'v');
    longValue[4095] = 'X';
    std::string input = "[A]\nlong=" + longValue + "\nafter=1\n[B]\ny=2\n";
    std::string file = path("long.ini");
    writeBytes(file, input);

    std::vector<char> buffer(6000, '#');
    // 5000 characters and the NUL make 5001.
    EXPECT_EQ(readIniString(file.c_str(), "A", "long", nullptr, buffer.data(), int(buffer.size())), 5001);
    EXPECT_EQ(std::string(buffer.data()), longValue);
    // The key after the long line must be found as a line of its own.
    EXPECT_EQ(readIniString(file.c_str(), "A", "after", nullptr, buffer.data(), int(buffer.size())), 2);
    // "long" and "after" with a NUL each are 5 + 6 = 11 bytes. The comparison below takes 12 to
    // include the final NUL, which the result does not count.
    EXPECT_EQ(readIniString(file.c_str(), "A", nullptr, nullptr, buffer.data(), int(buffer.size())), 11);
    EXPECT_EQ(std::string(buffer.data(), 12), std::string("long\0after\0", 11) + '\0');

    // An edit in another section has to copy the long line unchanged, and the new line ends in
    // "\n" on Windows too, as the file does.
    EXPECT_EQ(writeIniString(file.c_str(), "B", "z", "3", nullptr), 1);
    EXPECT_EQ(readBytes(file), input + "z=3\n");
}

TEST_F(IniFileTest, Utf16FileIsLeftAlone)
{
    std::string original = fixture("utf16.ini");
    std::string file = path("wide.ini");
    writeBytes(file, original);
    char buffer[8] = {'#', '#', '#', '#', '#', '#', '#', '#'};
    // The refusal comes before the default is used: the result is 0 and the buffer keeps its '#',
    // whereas a missing key would have given "d".
    EXPECT_EQ(readIniString(file.c_str(), "A", "x", "d", buffer, sizeof(buffer)), 0);
    EXPECT_EQ(buffer[0], '#');
    EXPECT_EQ(writeIniString(file.c_str(), "A", "x", "2", nullptr), 0);
    // Removing a section is refused in the same way as setting a key.
    EXPECT_EQ(writeIniString(file.c_str(), "A", nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(readBytes(file), original);
    EXPECT_EQ(entries(), std::vector<std::string>{"wide.ini"});
}

TEST_F(IniFileTest, UnreadableFileIsNotOverwritten)
{
    // A name that exists but cannot be read as a file: refused, not replaced.
    fs::create_directories(dir / "folder.ini");
    std::string folder = path("folder.ini");
    EXPECT_EQ(writeIniString(folder.c_str(), "S", "K", "V", nullptr), 0);
    EXPECT_TRUE(fs::is_directory(folder));
    char buffer[8];
    EXPECT_EQ(readIniString(folder.c_str(), "S", "K", "d", buffer, sizeof(buffer)), 0);

    // A file in a folder that does not exist cannot be created.
    std::string nowhere = path("no/such/dir.ini");
    EXPECT_EQ(writeIniString(nowhere.c_str(), "S", "K", "V", nullptr), 0);
    // The missing parent folders are not created either.
    EXPECT_EQ(entries(), std::vector<std::string>{"folder.ini"});
}

TEST_F(IniFileTest, FailuresGiveTheirCause)
{
    writeBytes(path("wide.ini"), fixture("utf16.ini"));
    fs::create_directories(dir / "folder.ini");
    // The table below stores pointers into these strings, so they need names and must live as long
    // as the table; a temporary would leave the pointers dangling.
    const std::string wide = path("wide.ini");
    const std::string folder = path("folder.ini");
    const std::string nowhere = path("no/such/dir.ini");
    // The code is the failure reported by the writer itself, and causeCode is the entry one step
    // down the chain, with 0 where there is none. Only the missing folder has one: the write
    // failed because the replacement file could not be created.
    const struct {
        const char* what;
        const char* path;
        const char* section;
        int32_t code;
        int32_t causeCode;
    } cases[] = {
        {"no path", nullptr, "S", IniFileInvalidArgument, 0},
        {"no section", wide.c_str(), nullptr, IniFileInvalidArgument, 0},
        {"UTF-16", wide.c_str(), "S", IniFileUtf16, 0},
        {"not a file", folder.c_str(), "S", IniFileUnreadable, 0},
        {"folder missing", nowhere.c_str(), "S", IniFileWriteFailed, FileReplaceCreateFailed},
    };
    for (const auto& c : cases) {
        ErrorChain error;
        EXPECT_EQ(writeIniString(&error, c.path, c.section, "K", "V", nullptr)->code(), c.code) << c.what;
        EXPECT_EQ(ErrorChain::codeAt(&error, 1), c.causeCode) << c.what;
        // The 1/0 form gives 0 for each of them.
        EXPECT_EQ(writeIniString(c.path, c.section, "K", "V", nullptr), 0) << c.what;
    }
    EXPECT_EQ(readBytes(wide), fixture("utf16.ini"));

    ErrorChain error;
    // Success is an empty chain, where the shorter form returns 1.
    EXPECT_TRUE(writeIniString(&error, path("good.ini").c_str(), "S", "K", "V", nullptr)->isEmpty());
    EXPECT_EQ(readBytes(path("good.ini")), "[S]" + Eol + "K=V" + Eol);

    // A line break anywhere would add lines of its own: the file stays as it is.
    const struct {
        const char* section;
        const char* key;
        const char* value;
        const char* anchor;
    } breaks[] = {
        {"S]\r\n[T", "K", "V", nullptr}, {"S", "K\nX", "V", nullptr}, {"S", "K", "V\r\n[Injected]\r\nX=1", nullptr},
        {"S", "K", "V\r", nullptr},      {"S", "K", "V", "A\nB"},
    };
    for (const auto& b : breaks) {
        EXPECT_EQ(writeIniString(&error, path("good.ini").c_str(), b.section, b.key, b.value, b.anchor)->code(),
                  IniFileInvalidArgument)
            << b.section << b.key << b.value;
        EXPECT_EQ(readBytes(path("good.ini")), "[S]" + Eol + "K=V" + Eol);
    }
}

#ifdef _WIN32
// Converts a UTF-8 path to the UTF-16 form that the Win32 "W" functions take.
std::wstring widePath(const std::string& path)
{
    return fs::u8path(path).wstring();
}

TEST_F(IniFileTest, LockedFileIsNotOverwritten)
{
    std::string file = path("locked.ini");
    std::string original = fixture("basic.ini");
    writeBytes(file, original);
    // Share mode 0 makes every other attempt to open the file for reading or writing fail while
    // this handle is open.
    HANDLE lock = CreateFileW(widePath(file).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    // The file exists, so failing to open it must not be taken for a missing file; the edit would
    // then replace the old content with just the new key.
    EXPECT_EQ(writeIniString(file.c_str(), "A", "x", "2", nullptr), 0);
    char buffer[8] = {'#'};
    EXPECT_EQ(readIniString(file.c_str(), "A", "x", "d", buffer, sizeof(buffer)), 0);
    EXPECT_EQ(buffer[0], '#');
    // The handle has to be closed before the comparison, since readBytes could not open the file
    // and would return "<missing>".
    CloseHandle(lock);
    EXPECT_EQ(readBytes(file), original);
    EXPECT_EQ(entries(), std::vector<std::string>{"locked.ini"});
}

TEST_F(IniFileTest, FailedReplaceKeepsTheFile)
{
    // A read-only file can be read but not replaced: the edit fails, the file
    // stays as it was and no temporary file is left behind.
    std::string file = path("readonly.ini");
    std::string original = fixture("basic.ini");
    writeBytes(file, original);
    ASSERT_TRUE(SetFileAttributesW(widePath(file).c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(writeIniString(file.c_str(), "A", "x", "2", nullptr), 0);
    // Windows by default refuses to delete a read-only file, so the attribute is cleared to let
    // TearDown remove the folder.
    SetFileAttributesW(widePath(file).c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(readBytes(file), original);
    EXPECT_EQ(entries(), std::vector<std::string>{"readonly.ini"});
}
#endif

}  // namespace
