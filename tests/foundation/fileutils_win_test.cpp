#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "TempTree_win.h"
#include "foundation/FileSystem.h"
#include "foundation/FileUtils.h"

using namespace InstallerFileUtils;
using testtree::TempTree;

namespace {

std::string message(const ErrorChain& error)
{
    return error.isEmpty() ? std::string() : std::string(error.head()->message);
}

const char* JunctionSkip = "this system cannot make directory junctions (FSCTL_SET_REPARSE_POINT and mklink /J both "
                           "failed; Wine before 9 has no reparse points)";

// A drive letter that names no drive, or 0.
char missingDrive()
{
    const DWORD drives = GetLogicalDrives();
    for (char c = 'Q'; c <= 'Y'; ++c) {
        if (!(drives & (1u << (c - 'A')))) return c;
    }
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// removeEmptyDirectories / findTopEmptyDirectory

class EmptyChain : public ::testing::Test {
protected:
    // p holds a and a file; a holds only b; b is empty.
    void SetUp() override
    {
        ASSERT_TRUE(tree.mkdir("p"));
        ASSERT_TRUE(tree.mkdir("p\\a"));
        ASSERT_TRUE(tree.mkdir("p\\a\\b"));
        ASSERT_TRUE(tree.writeFile("p\\keep.txt", "keep"));
    }
    TempTree tree;
};

TEST_F(EmptyChain, RemovesTheChainUpToTheFirstDirectoryWithContent)
{
    char top[InstallerFileUtils::PathBufferSize];
    EXPECT_EQ(findTopEmptyDirectory(tree.path("p\\a\\b").c_str(), top, sizeof top), 2);
    EXPECT_STREQ(top, tree.path("p\\a").c_str());
    EXPECT_TRUE(tree.exists("p\\a\\b"));  // the walk alone removes nothing

    // Forward slashes and trailing separators are accepted.
    std::string path = tree.path("p/a/b") + "\\\\";
    EXPECT_EQ(removeEmptyDirectories(path.c_str()), 2);
    EXPECT_FALSE(tree.exists("p\\a"));
    EXPECT_TRUE(tree.exists("p\\keep.txt"));
}

TEST_F(EmptyChain, RemovesNothingWhenTheDirectoryHoldsAHiddenFolder)
{
    ASSERT_TRUE(tree.mkdir("p\\a\\b\\h"));
    ASSERT_TRUE(tree.setAttributes("p\\a\\b\\h", FILE_ATTRIBUTE_HIDDEN));
    char top[InstallerFileUtils::PathBufferSize] = "stale";
    EXPECT_EQ(findTopEmptyDirectory(tree.path("p\\a\\b").c_str(), top, sizeof top), 0);
    EXPECT_STREQ(top, "");
    EXPECT_EQ(removeEmptyDirectories(tree.path("p\\a\\b").c_str()), 0);
    EXPECT_TRUE(tree.exists("p\\a\\b\\h"));
}

TEST_F(EmptyChain, AHiddenChainMemberEndsTheWalk)
{
    // The middle directory is hidden, so it is never removed. Whether b
    // goes depends on what the system reports for b's ".." entry (the
    // parent's attributes, or b's own).
    ASSERT_TRUE(tree.setAttributes("p\\a", FILE_ATTRIBUTE_HIDDEN));
    const int removed = removeEmptyDirectories(tree.path("p\\a\\b").c_str());
    EXPECT_EQ(removed, tree.exists("p\\a\\b") ? 0 : 1);
    EXPECT_TRUE(tree.exists("p\\a"));
}

TEST_F(EmptyChain, NamesAreComparedCaseSensitively)
{
    // Without the file, p would belong to the chain; the walk reaches p
    // through the name "A", which p does not hold (it holds "a").
    ASSERT_TRUE(DeleteFileW(tree.widePath("p\\keep.txt").c_str()));
    ASSERT_TRUE(tree.writeFile("other.txt"));
    EXPECT_EQ(removeEmptyDirectories(tree.path("p\\A\\b").c_str()), 2);
    EXPECT_FALSE(tree.exists("p\\a"));
    EXPECT_TRUE(tree.exists("p"));
}

TEST_F(EmptyChain, AFileOrAMissingDirectoryRemovesNothing)
{
    EXPECT_EQ(removeEmptyDirectories(tree.path("p\\keep.txt").c_str()), 0);
    EXPECT_EQ(removeEmptyDirectories(tree.path("p\\a\\missing").c_str()), 0);
    EXPECT_EQ(removeEmptyDirectories(nullptr), 0);
    EXPECT_EQ(removeEmptyDirectories(""), 0);
    EXPECT_EQ(removeEmptyDirectories("\\\\"), 0);
    EXPECT_TRUE(tree.exists("p\\keep.txt"));
}

TEST_F(EmptyChain, RefusesAPathThatWouldBeCut)
{
    // 1559 characters fit the working copy, 1560 do not; a cut copy would
    // name an ancestor, which must never be what gets removed.
    std::string longPath = tree.path("p\\a\\b") + "\\";
    longPath += std::string(1560 - longPath.size(), 'x');
    ASSERT_EQ(longPath.size(), 1560u);
    EXPECT_EQ(removeEmptyDirectories(longPath.c_str()), 0);
    longPath.resize(tree.path("p\\a\\b").size());
    longPath += std::string(1560 - longPath.size(), '\\');
    EXPECT_EQ(removeEmptyDirectories(longPath.c_str()), 0);
    EXPECT_TRUE(tree.exists("p\\a\\b"));

    // A top that does not fit the caller's buffer is not written cut.
    char small[8] = "stale";
    EXPECT_EQ(findTopEmptyDirectory(tree.path("p\\a\\b").c_str(), small, sizeof small), 0);
    EXPECT_STREQ(small, "");
}

TEST_F(EmptyChain, NeverRemovesThroughAJunction)
{
    ASSERT_TRUE(tree.mkdir("target"));
    ASSERT_TRUE(tree.writeFile("target\\data.txt", "data"));
    if (!testtree::makeJunction(tree.widePath("p\\a\\b\\link"), tree.widePath("target"))) GTEST_SKIP() << JunctionSkip;

    // b holds a junction: nothing is empty here.
    EXPECT_EQ(removeEmptyDirectories(tree.path("p\\a\\b").c_str()), 0);
    // The junction itself, whose target holds a file.
    EXPECT_EQ(removeEmptyDirectories(tree.path("p\\a\\b\\link").c_str()), 0);
    EXPECT_TRUE(tree.exists("p\\a\\b\\link"));
    EXPECT_TRUE(tree.exists("target\\data.txt"));

    // A junction to an empty directory is not taken for an empty directory.
    ASSERT_TRUE(tree.mkdir("emptyTarget"));
    ASSERT_TRUE(RemoveDirectoryW(tree.widePath("p\\a\\b\\link").c_str()));
    ASSERT_TRUE(testtree::makeJunction(tree.widePath("p\\a\\b\\link"), tree.widePath("emptyTarget")));
    EXPECT_EQ(removeEmptyDirectories(tree.path("p\\a\\b\\link").c_str()), 0);
    EXPECT_TRUE(tree.exists("emptyTarget"));
    EXPECT_TRUE(tree.exists("p\\a\\b\\link"));

    // A junction higher up the chain ends the walk below it: "via" leads to
    // p\a, which holds only b. b (reached through the link) is empty and
    // goes; the link itself stays.
    ASSERT_TRUE(RemoveDirectoryW(tree.widePath("p\\a\\b\\link").c_str()));
    ASSERT_TRUE(testtree::makeJunction(tree.widePath("via"), tree.widePath("p\\a")));
    char top[InstallerFileUtils::PathBufferSize];
    EXPECT_EQ(findTopEmptyDirectory(tree.path("via\\b").c_str(), top, sizeof top), 1);
    EXPECT_STREQ(top, tree.path("via\\b").c_str());
    EXPECT_EQ(removeEmptyDirectories(tree.path("via\\b").c_str()), 1);
    EXPECT_TRUE(tree.exists("via"));
    EXPECT_TRUE(tree.exists("p\\a"));
    EXPECT_FALSE(tree.exists("p\\a\\b"));
}

// ---------------------------------------------------------------------------
// createParentDirectories

TEST(CreateParentDirectories, CreatesEachMissingParentButNotTheFile)
{
    TempTree tree;
    int32_t count = -1;
    EXPECT_EQ(createParentDirectoriesCounted(tree.path("new1\\new2\\file.txt").c_str(), &count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_TRUE(isDirectory(tree.path("new1\\new2").c_str()));
    EXPECT_FALSE(tree.exists("new1\\new2\\file.txt"));

    // Present parents count nothing.
    EXPECT_EQ(createParentDirectoriesCounted(tree.path("new1/new2/other.txt").c_str(), &count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(createParentDirectories(tree.path("x\\y\\z\\f").c_str()), 0);
    EXPECT_TRUE(isDirectory(tree.path("x\\y\\z").c_str()));

    // A file in the way: -1, nothing created beyond it.
    ASSERT_TRUE(tree.writeFile("new1\\blocker"));
    EXPECT_EQ(createParentDirectoriesCounted(tree.path("new1\\blocker\\deep\\f").c_str(), &count), -1);
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(tree.exists("new1\\blocker\\deep"));

    // A level that cannot be made: the count tells what was made before it.
    EXPECT_EQ(createParentDirectoriesCounted(tree.path("n7\\bad|name\\f").c_str(), &count), -1);
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(isDirectory(tree.path("n7").c_str()));

    EXPECT_EQ(createParentDirectoriesCounted(nullptr, &count), -1);
}

TEST(CreateParentDirectories, RefusesAPathThatWouldBeCut)
{
    TempTree tree;
    std::string path = tree.path("c1\\c2") + "\\";
    path += std::string(1560 - path.size(), 'f');
    int32_t count = -1;
    EXPECT_EQ(createParentDirectoriesCounted(path.c_str(), &count), -1);
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(tree.exists("c1"));
}

// ---------------------------------------------------------------------------
// deleteFilesRecursive

class DeleteTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tree.mkdir("root"));
        ASSERT_TRUE(tree.writeFile("root\\a.tmp"));
        ASSERT_TRUE(tree.writeFile("root\\keep.txt"));
        ASSERT_TRUE(tree.writeFile("root\\..data.tmp"));
        ASSERT_TRUE(tree.mkdir("root\\sub"));
        ASSERT_TRUE(tree.writeFile("root\\sub\\b.tmp"));
        ASSERT_TRUE(tree.mkdir("root\\sub\\deeper"));
        ASSERT_TRUE(tree.writeFile("root\\sub\\deeper\\c.tmp"));
        ASSERT_TRUE(tree.mkdir("root\\other"));
        ASSERT_TRUE(tree.writeFile("root\\other\\d.txt"));
    }
    TempTree tree;
};

TEST_F(DeleteTree, DeletesMatchingFilesAtEveryLevel)
{
    EXPECT_EQ(deleteFilesRecursive(tree.path("root").c_str(), "*.tmp", false), 4);
    EXPECT_FALSE(tree.exists("root\\a.tmp"));
    EXPECT_FALSE(tree.exists("root\\..data.tmp"));  // a name beginning ".." is a file like any other
    EXPECT_FALSE(tree.exists("root\\sub\\b.tmp"));
    EXPECT_FALSE(tree.exists("root\\sub\\deeper\\c.tmp"));
    EXPECT_TRUE(tree.exists("root\\keep.txt"));
    EXPECT_TRUE(tree.exists("root\\other\\d.txt"));
    EXPECT_TRUE(tree.exists("root\\sub\\deeper"));  // emptied, but the flag is off
}

TEST_F(DeleteTree, RemovesEmptiedDirectoriesWithTheFlag)
{
    EXPECT_EQ(deleteFilesRecursive(tree.path("root").c_str(), "*.tmp", true), 4);
    EXPECT_FALSE(tree.exists("root\\sub"));
    EXPECT_TRUE(tree.exists("root\\other\\d.txt"));
    EXPECT_TRUE(tree.exists("root"));

    // A matching subdirectory is counted, not removed...
    ASSERT_TRUE(tree.mkdir("all"));
    ASSERT_TRUE(tree.mkdir("all\\x"));
    ASSERT_TRUE(tree.writeFile("all\\x\\f"));
    EXPECT_EQ(deleteFilesRecursive(tree.path("all").c_str(), "*", false), 2);
    EXPECT_TRUE(tree.exists("all\\x"));
    EXPECT_FALSE(tree.exists("all\\x\\f"));
    // ...and the emptied directories go with the flag, the given one too.
    EXPECT_EQ(deleteFilesRecursive(tree.path("all").c_str(), "*", true), 0);
    EXPECT_FALSE(tree.exists("all"));
}

TEST_F(DeleteTree, RefusesMissingDirectoriesAndOverLongPaths)
{
    EXPECT_EQ(deleteFilesRecursive(tree.path("missing").c_str(), "*", true), -1);
    EXPECT_EQ(deleteFilesRecursive(tree.path("root\\keep.txt").c_str(), "*", true), -1);
    EXPECT_EQ(deleteFilesRecursive(nullptr, "*", true), -1);
    EXPECT_EQ(deleteFilesRecursive(tree.path("root").c_str(), nullptr, true), -1);
    // A mask never reaches out of the directory.
    EXPECT_EQ(deleteFilesRecursive(tree.path("root\\sub").c_str(), "..\\*.tmp", false), -1);
    EXPECT_EQ(deleteFilesRecursive(tree.path("root").c_str(), "sub/*.tmp", false), -1);
    EXPECT_EQ(deleteFilesRecursive(tree.path("root").c_str(), "", false), -1);
    EXPECT_TRUE(tree.exists("root\\sub\\b.tmp"));
    const std::string longMask(1600, '*');
    EXPECT_EQ(deleteFilesRecursive(tree.path("root").c_str(), longMask.c_str(), true), -1);
    EXPECT_TRUE(tree.exists("root\\a.tmp"));
}

TEST_F(DeleteTree, NeverDescendsIntoAJunction)
{
    ASSERT_TRUE(tree.mkdir("outside"));
    ASSERT_TRUE(tree.writeFile("outside\\precious.tmp", "user data"));
    if (!testtree::makeJunction(tree.widePath("root\\sub\\link"), tree.widePath("outside")))
        GTEST_SKIP() << JunctionSkip;
    ASSERT_TRUE(tree.exists("root\\sub\\link\\precious.tmp"));

    EXPECT_EQ(deleteFilesRecursive(tree.path("root").c_str(), "*.tmp", true), 4);
    EXPECT_TRUE(tree.exists("outside\\precious.tmp"));
    EXPECT_TRUE(tree.exists("root\\sub\\link"));

    // Nor when the junction is the directory given.
    EXPECT_EQ(deleteFilesRecursive(tree.path("root\\sub\\link").c_str(), "*.tmp", true), -1);
    EXPECT_TRUE(tree.exists("outside\\precious.tmp"));
}

// ---------------------------------------------------------------------------
// Files

TEST(Files, OpenRenameAndDeleteByUtf8Names)
{
    TempTree tree;
    const std::string name = tree.path("\xC3\xBC\xE2\x82\xAC.txt");
    FILE* file = InstallerFileUtils::fopen(name.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    fputs("hello", file);
    fclose(file);
    EXPECT_TRUE(tree.exists("\xC3\xBC\xE2\x82\xAC.txt"));
    EXPECT_EQ(InstallerFileUtils::fopen(tree.path("missing").c_str(), "rb"), nullptr);
    EXPECT_EQ(InstallerFileUtils::fopen(nullptr, "rb"), nullptr);

    const std::string renamed = tree.path("\xC3\xA9.txt");
    EXPECT_EQ(renameFile(name.c_str(), renamed.c_str()), 0);
    EXPECT_FALSE(fileExists(name.c_str()));
    EXPECT_EQ(removeFile(renamed.c_str()), 0);
    EXPECT_FALSE(fileExists(renamed.c_str()));
    EXPECT_NE(removeFile(renamed.c_str()), 0);

    ASSERT_TRUE(tree.writeFile("second"));
    EXPECT_EQ(deleteFile(tree.path("second").c_str()), 0);
    EXPECT_FALSE(tree.exists("second"));

    ASSERT_TRUE(tree.mkdir("dir"));
    EXPECT_EQ(removeDirectory(tree.path("dir").c_str()), 0);
    EXPECT_FALSE(tree.exists("dir"));
    EXPECT_EQ(removeFile(nullptr), -1);
    EXPECT_EQ(removeDirectory(nullptr), -1);
}

TEST(Files, PipesRunACommand)
{
    FILE* pipe = openPipe("cmd /c echo hello", "r");
    ASSERT_NE(pipe, nullptr);
    char line[64] = {0};
    ASSERT_NE(fgets(line, sizeof line, pipe), nullptr);
    EXPECT_EQ(std::string(line).substr(0, 5), "hello");
    EXPECT_EQ(closePipe(pipe), 0);
    EXPECT_EQ(closePipe(nullptr), -1);
}

// ---------------------------------------------------------------------------
// Space and paths

TEST(ExistingParent, IsTheLongestExistingPrefix)
{
    TempTree tree;
    ASSERT_TRUE(tree.mkdir("exists"));
    EXPECT_EQ(std::string(getExistingParent(tree.path("exists\\missing\\deeper").c_str()).textOrEmpty()),
              tree.path("exists"));
    EXPECT_EQ(std::string(getExistingParent(tree.path("exists").c_str()).textOrEmpty()), tree.path("exists"));
    const char drive = missingDrive();
    if (drive) {
        const std::string path = std::string(1, drive) + ":\\x\\y";
        EXPECT_TRUE(getExistingParent(path.c_str()).isEmpty());
    }
    EXPECT_TRUE(getExistingParent(nullptr).isEmpty());
}

TEST(DiskFreeSpace, MeasuresTheVolumeOfTheExistingParent)
{
    TempTree tree;
    uint64_t bytes = 0;
    ErrorChain error;
    getDiskFreeSpace(&error, tree.path("not\\yet\\there").c_str(), &bytes);
    EXPECT_TRUE(error.isEmpty()) << message(error);
    EXPECT_GT(bytes, 0u);

    const char drive = missingDrive();
    if (!drive) GTEST_SKIP() << "no free drive letter";
    const std::string path = std::string(1, drive) + ":\\product";
    getDiskFreeSpace(&error, path.c_str(), &bytes);
    EXPECT_EQ(error.code(), FileUtilsFailed);
    EXPECT_EQ(message(error), "There is no parent directory of the chosen \"" + path + "\" directory that exists");
    ASSERT_NE(error.head(), nullptr);
    EXPECT_STREQ(error.head()->method, "InstallerFileUtils::getDiskFreeSpace");
}

TEST(TempPath, IsTheTempDirWithoutItsSeparator)
{
    char buffer[InstallerFileUtils::PathBufferSize];
    ASSERT_EQ(getTempPath(buffer, sizeof buffer), 0);
    std::string expected = getTempDir();
    expected.pop_back();
    EXPECT_EQ(std::string(buffer), expected);

    // Too small a buffer: 1 and nothing half-written.
    char small[6] = "stale";
    EXPECT_EQ(getTempPath(small, sizeof small), 1);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(getTempPath(nullptr, 10), 1);
}
