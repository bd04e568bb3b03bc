/*
 * Runs the file system helpers against the real Windows file system: existence checks, path
 * creation, wildcard lists, unique files, the temporary folder, threads and error texts. Tests
 * that need files build them in a TempTree of their own and pass UTF-8 paths below it. Failures
 * come back in an ErrorChain, whose head message() turns into a plain string. Several tests reuse
 * one ErrorChain for call after call, so their checks also need each call to replace what the last
 * one left there.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "TempTree_win.h"
#include "foundation/FileSystem.h"

using testtree::TempTree;

namespace {

// Reads the head link alone, without its causes. An empty chain has no link to read and gives an
// empty string.
std::string message(const ErrorChain& error)
{
    return error.isEmpty() ? std::string() : std::string(error.head()->message);
}

// Copies the items and sorts them by byte value, because the system promises no order for the
// entries of a folder.
std::vector<std::string> entries(const FileList& list)
{
    std::vector<std::string> result;
    for (int32_t i = 0; i < list.size(); ++i) result.push_back(list.item(i));
    std::sort(result.begin(), result.end());
    return result;
}

}  // namespace

TEST(FileTests, ExistsAndIsDirectory)
{
    TempTree tree;
    ASSERT_TRUE(tree.writeFile("file.txt", "x"));
    ASSERT_TRUE(tree.mkdir("dir"));
    ASSERT_TRUE(tree.writeFile("\xC3\xBC\xE2\x82\xAC.txt"));  // "ü€.txt"

    EXPECT_TRUE(fileExists(tree.path("file.txt").c_str()));
    EXPECT_FALSE(isDirectory(tree.path("file.txt").c_str()));
    // fileExists answers for any entry, folders included; isDirectory is the one that tells them
    // apart.
    EXPECT_TRUE(fileExists(tree.path("dir").c_str()));
    EXPECT_TRUE(isDirectory(tree.path("dir").c_str()));
    EXPECT_TRUE(fileExists(tree.path("\xC3\xBC\xE2\x82\xAC.txt").c_str()));
    EXPECT_FALSE(fileExists(tree.path("missing").c_str()));
    EXPECT_FALSE(isDirectory(tree.path("missing").c_str()));
    // Null and the empty string count as missing paths rather than as errors.
    EXPECT_FALSE(fileExists(nullptr));
    EXPECT_FALSE(fileExists(""));
}

TEST(CreatePath, CreatesEveryMissingLevel)
{
    TempTree tree;
    ErrorChain error;
    // Mixes both separators on purpose and needs three new levels from one call.
    createPath(&error, tree.path("n1\\n2/n3").c_str());
    EXPECT_TRUE(error.isEmpty()) << message(error);
    EXPECT_TRUE(isDirectory(tree.path("n1\\n2\\n3").c_str()));

    // Existing levels are fine, a trailing separator too.
    createPath(&error, (tree.path("n1\\n2") + "\\").c_str());
    EXPECT_TRUE(error.isEmpty()) << message(error);

    // Without the flag the last component is a file name and stays absent.
    createPathImpl(&error, tree.path("m1\\m2\\file.txt").c_str(), false);
    EXPECT_TRUE(error.isEmpty()) << message(error);
    EXPECT_TRUE(isDirectory(tree.path("m1\\m2").c_str()));
    EXPECT_FALSE(fileExists(tree.path("m1\\m2\\file.txt").c_str()));

    // The empty string and null are refused with the same message, before there is any path to
    // walk.
    createPath(&error, "");
    EXPECT_EQ(error.code(), FileSystemFailed);
    EXPECT_EQ(message(error), "Empty string argument");
    createPath(&error, nullptr);
    EXPECT_EQ(message(error), "Empty string argument");
}

TEST(CreatePath, StopsAtAFileInTheWay)
{
    TempTree tree;
    ASSERT_TRUE(tree.writeFile("afile", "x"));
    ErrorChain error;
    createPath(&error, tree.path("afile\\sub\\deeper").c_str());
    EXPECT_EQ(error.code(), FileSystemNotADirectory);
    // The message names the level that blocks the way, "afile", and not the whole path that was
    // asked for. Nothing below it is tried.
    EXPECT_EQ(message(error), tree.path("afile") + " already exists, but is not a valid directory");
    EXPECT_FALSE(tree.exists("afile\\sub"));

    // The file as the last component of a directory path.
    createPath(&error, tree.path("afile").c_str());
    EXPECT_EQ(error.code(), FileSystemNotADirectory);
}

TEST(CreatePath, RefusesPathsOfMaxPathBytes)
{
    TempTree tree;
    const std::string base = tree.path() + "\\";
    // Keeps the padding below meaningful: 260 - base.size() is unsigned and would wrap to a huge
    // length for a longer base.
    ASSERT_LT(base.size(), 200u);

    // 260 UTF-8 bytes: refused before anything is created.
    const std::string tooLong = base + std::string(260 - base.size(), 'a');
    ASSERT_EQ(tooLong.size(), 260u);
    ErrorChain error;
    createPath(&error, tooLong.c_str());
    EXPECT_EQ(error.code(), FileSystemFailed);
    EXPECT_EQ(message(error), "Path length exceeds MAX_PATH");
    EXPECT_FALSE(fileExists(tooLong.c_str()));

    // Bytes count, not characters: 130 two-byte characters make 260 bytes.
    std::string wide = base;
    while (wide.size() + 2 <= 260) wide += "\xC3\xA4";
    // Pairs of bytes miss 260 when the base length is odd. With a base of 51, 104 characters of
    // two bytes reach 259, and the single "a" makes 260.
    if (wide.size() < 260) wide += "a";
    ASSERT_EQ(wide.size(), 260u);
    createPath(&error, wide.c_str());
    EXPECT_EQ(message(error), "Path length exceeds MAX_PATH");

    // 259 bytes proceed to the system (which may still refuse the length).
    const std::string fits = base + std::string(259 - base.size(), 'b');
    createPath(&error, fits.c_str());
    // The chain still held the length error from the call before, so this also needs the new call
    // to have replaced it.
    EXPECT_NE(message(error), "Path length exceeds MAX_PATH");
}

TEST(CreatePath, ReportsTheFirstLevelThatCouldNotBeCreated)
{
    // A drive letter that does not exist.
    const DWORD drives = GetLogicalDrives();
    char letter = 0;
    // GetLogicalDrives returns one bit per letter, with A as bit 0, so Q is bit 16. The loop stops
    // at the first letter whose bit is clear.
    for (char c = 'Q'; c <= 'Y' && !letter; ++c) {
        if (!(drives & (1u << (c - 'A')))) letter = c;
    }
    if (!letter) GTEST_SKIP() << "no free drive letter";
    const std::string path = std::string(1, letter) + ":\\level1\\level2";
    ErrorChain error;
    createPath(&error, path.c_str());
    ASSERT_FALSE(error.isEmpty());
    EXPECT_GT(error.code(), 0);
    // The text after the bracket depends on the system, so the comparison ends there. It still
    // proves that level1, the first level that failed, is named and not the full path.
    const std::string prefix = std::string(1, letter) + ":\\level1 (";
    EXPECT_EQ(message(error).compare(0, prefix.size(), prefix), 0) << message(error);
}

TEST(FileListTest, ListsEveryEntryButDotAndDotDot)
{
    TempTree tree;
    ASSERT_TRUE(tree.mkdir("d"));
    ASSERT_TRUE(tree.writeFile("d\\name"));
    // Names that merely begin with dots are ordinary entries. Skipping by the first one or two
    // characters, instead of the whole name, would lose them.
    ASSERT_TRUE(tree.writeFile("d\\..data"));
    ASSERT_TRUE(tree.writeFile("d\\..x"));
    ASSERT_TRUE(tree.writeFile("d\\.hidden"));
    ASSERT_TRUE(tree.mkdir("d\\sub"));
    ASSERT_TRUE(tree.writeFile("d\\\xC3\xA9t\xC3\xA9.txt"));

    FileList list;
    EXPECT_TRUE(list.isEmpty());
    EXPECT_TRUE(list.search(tree.path("d\\*").c_str()));
    const std::string dir = tree.path("d") + "\\";
    // The expected order is by bytes: '.' sorts before the letters, and the accented name comes
    // last because its first byte is 0xC3.
    EXPECT_EQ(entries(list),
              (std::vector<std::string>{dir + "..data", dir + "..x", dir + ".hidden", dir + "name", dir + "sub",
                                        dir + "\xC3\xA9t\xC3\xA9.txt"}));
    // An index outside the list, on either side, gives null instead of reading past the items.
    EXPECT_EQ(list.item(-1), nullptr);
    EXPECT_EQ(list.item(list.size()), nullptr);

    // The directory part is kept as the pattern writes it.
    const std::string slashed = tree.path("d") + "/na*";
    EXPECT_TRUE(list.search(slashed.c_str()));
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(std::string(list.item(0)), tree.path("d") + "/name");

    // A search that cannot start keeps what the list held.
    EXPECT_FALSE(list.search(tree.path("missing\\*").c_str()));
    EXPECT_EQ(list.size(), 1);

    // Unlike search, init drops the old content even when the new pattern finds nothing, so the
    // one item from before is gone.
    list.init(tree.path("missing\\*").c_str());
    EXPECT_TRUE(list.isEmpty());
    // An empty folder still reports "." and "..", so the list is empty just because those two are
    // left out.
    list.init(tree.path("d\\sub\\*").c_str());
    EXPECT_TRUE(list.isEmpty());
    list.free();
    EXPECT_TRUE(list.isEmpty());
}

TEST(CreateUniqueFile, ReservesTheNameItReturns)
{
    TempTree tree;
    const std::string prefix = tree.path("kx_");
    RefString first;
    RefString second;
    createUniqueFile(first, prefix.c_str(), ".log");
    // Same prefix and suffix as the first call: the names must differ because the first file
    // already exists.
    createUniqueFile(second, prefix.c_str(), ".log");
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    EXPECT_STRNE(first.c_str(), second.c_str());
    for (const RefString* name : {&first, &second}) {
        const std::string text = name->c_str();
        // Seven generated characters stand between the prefix and the four of ".log".
        ASSERT_EQ(text.size(), prefix.size() + 7 + 4);
        EXPECT_EQ(text.compare(0, prefix.size(), prefix), 0);
        EXPECT_EQ(text.substr(text.size() - 4), ".log");
        EXPECT_EQ(text.substr(prefix.size(), 7).find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789"),
                  std::string::npos);
        // The file exists, empty, and cannot be created a second time.
        EXPECT_TRUE(fileExists(text.c_str()));
        // CREATE_NEW fails when the file is already there, so an invalid handle is the wanted
        // result and shows that the name is taken.
        HANDLE again = CreateFileW(testtree::widen(text).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_EQ(again, INVALID_HANDLE_VALUE);
        if (again != INVALID_HANDLE_VALUE) CloseHandle(again);
    }
}

TEST(CreateUniqueFile, GivesNoNameWhenNoFileCanBeCreated)
{
    TempTree tree;
    // Starts with a text so that the check below can tell a cleared name from one left alone.
    RefString name("stale");
    createUniqueFile(name, tree.path("missing\\x_").c_str(), ".tmp", 50);
    EXPECT_TRUE(name.isEmpty());
}

TEST(TempDir, IsTheUsersFolderAndHasNoFallback)
{
    const char* dir = getTempDir();
    ASSERT_NE(dir, nullptr);
    const std::string text = dir;
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\\');
    EXPECT_TRUE(isDirectory(text.c_str()));
    // Compares pointers, not texts: repeated calls must return the same stored string.
    EXPECT_EQ(getTempDir(), dir);  // kept

    wchar_t system[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, system);
    // The system's own answer, converted to UTF-8, is the reference, so no folder name is fixed in
    // the test.
    EXPECT_EQ(text, testtree::narrow(system));

    ErrorChain error;
    const char* again = nullptr;
    getTempDir(&error, &again);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(again, dir);

    // Where the text cannot be had, the call fails with its reason instead
    // of naming another folder.
    char small[4] = "xyz";
    // Four bytes hold three characters and the terminator, too few for the usual temporary path.
    // The buffer must come back empty, so that the old "xyz" cannot be taken for a folder.
    queryTempDir(&error, small, sizeof small);
    EXPECT_EQ(error.code(), FileSystemFailed);
    // rfind with position 0 looks at the start of the text alone, which makes it a test for a
    // prefix.
    EXPECT_EQ(message(error).rfind("Could not get the temporary directory: ", 0), 0u) << message(error);
    EXPECT_STREQ(small, "");
}

namespace {

// Leaves two traces to check: a value written through the argument and a return value that becomes
// the thread's exit code.
unsigned threadBody(void* argument)
{
    *static_cast<int*>(argument) = 42;
    return 7;
}

}  // namespace

TEST(Miscellaneous, ThreadsDebugOutputAndErrorTexts)
{
    int value = 0;
    unsigned id = 0;
    void* handle = beginThread(nullptr, 0, threadBody, &value, 0, &id);
    ASSERT_NE(handle, nullptr);
    // The wait must come before value and the exit code are read: until the thread ends, 42 may
    // not be written yet. The limit of ten seconds turns a hang into a failure.
    EXPECT_EQ(WaitForSingleObject(handle, 10000), WAIT_OBJECT_0);
    DWORD exitCode = 0;
    // Read while the handle is still open; after CloseHandle it can no longer be used for this.
    GetExitCodeThread(handle, &exitCode);
    CloseHandle(handle);
    EXPECT_EQ(value, 42);
    EXPECT_EQ(exitCode, 7u);
    EXPECT_NE(id, 0u);

    debugPrint("[test] %s %d", "debug output", 1);
    // debugPrint gives nothing back to compare, so this just shows that a text of 5000 characters
    // passes through without stopping the test.
    const std::string longText(5000, 'x');
    debugPrint("%s", longText.c_str());

    const RefString text = getWin32ErrorText(ERROR_FILE_NOT_FOUND);
    ASSERT_FALSE(text.isEmpty());
    // ERROR_FILE_NOT_FOUND is 2, printed in brackets before the description. The description
    // depends on the system's language and is not compared.
    EXPECT_EQ(std::string(text.c_str()).rfind("(2) ", 0), 0u);
}
