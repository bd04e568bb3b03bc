#include "foundation/FileReplace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A folder of the test's own under the temporary folder, removed at the end.
class FileReplaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::temp_directory_path() / (std::string("filereplace_test_") + info->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        target = (dir / "data.bin").u8string();
        std::ofstream(dir / "data.bin", std::ios::binary) << "old content";
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().u8string());
        return names;
    }

    fs::path dir;
    std::string target;
};

}  // namespace

TEST_F(FileReplaceTest, TheTargetChangesOnlyOnCommit)
{
    for (bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "committed" : "abandoned");
        {
            FileReplacement replacement;
            ErrorChain error;
            ASSERT_TRUE(replacement.create(&error, target.c_str(), "wb")->isEmpty());
            EXPECT_EQ(fs::u8path(replacement.tempPath()).parent_path(), dir);
            ASSERT_GE(fputs("new content", replacement.file()), 0);
            // Until the commit the target is untouched and the new bytes sit
            // in a second file next to it.
            EXPECT_EQ(readBytes(dir / "data.bin"), "old content");
            EXPECT_EQ(entries().size(), 2u);
            if (commit) {
                EXPECT_TRUE(replacement.commit(&error)->isEmpty()) << ErrorChain::toString(&error).textOrEmpty();
            }
        }
        EXPECT_EQ(readBytes(dir / "data.bin"), commit ? "new content" : "old content");
        EXPECT_EQ(entries(), std::vector<std::string>{"data.bin"});
    }
}

TEST_F(FileReplaceTest, ReadBackBeforeCommitAndTextMode)
{
    FileReplacement replacement;
    ErrorChain error;
    ASSERT_TRUE(replacement.create(&error, target.c_str(), "wt")->isEmpty());
    fputs("a\nb\n", replacement.file());
    ASSERT_TRUE(replacement.closeFile(&error)->isEmpty());
    EXPECT_EQ(replacement.file(), nullptr);
#ifdef _WIN32
    EXPECT_EQ(readBytes(fs::u8path(replacement.tempPath())), "a\r\nb\r\n");
#else
    EXPECT_EQ(readBytes(fs::u8path(replacement.tempPath())), "a\nb\n");
#endif
    ASSERT_TRUE(replacement.commit(&error)->isEmpty());
    EXPECT_EQ(entries(), std::vector<std::string>{"data.bin"});

    // A missing target is created the same way.
    const std::string fresh = (dir / "fresh.txt").u8string();
    ASSERT_TRUE(replacement.create(&error, fresh.c_str(), "wb")->isEmpty());
    ASSERT_TRUE(replacement.commit(&error)->isEmpty());
    EXPECT_EQ(readBytes(dir / "fresh.txt"), "");
}

TEST_F(FileReplaceTest, Failures)
{
    FileReplacement replacement;
    ErrorChain error;
    EXPECT_EQ(replacement.create(&error, nullptr)->code(), FileReplaceNoTarget);
    EXPECT_EQ(replacement.create(&error, "")->code(), FileReplaceNoTarget);
    EXPECT_EQ(replacement.create(&error, std::string(FileReplacement::PathSize, 'x').c_str())->code(),
              FileReplaceNoTarget);
    const std::string nowhere = (dir / "no" / "such" / "folder.bin").u8string();
    EXPECT_EQ(replacement.create(&error, nowhere.c_str(), "wb")->code(), FileReplaceCreateFailed);
    EXPECT_STREQ(replacement.tempPath(), "");
    EXPECT_EQ(replacement.commit(&error)->code(), FileReplaceNotStarted);

    // A target that cannot be replaced (here a folder) stays, and the
    // temporary file goes.
    fs::create_directories(dir / "folder");
    const std::string folder = (dir / "folder").u8string();
    ASSERT_TRUE(replacement.create(&error, folder.c_str(), "wb")->isEmpty());
    EXPECT_EQ(replacement.commit(&error)->code(), FileReplaceReplaceFailed);
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
    EXPECT_EQ(readBytes(dir / "data.bin"), "old content");
    EXPECT_EQ(entries().size(), 2u);  // data.bin and folder
}

namespace {

// What the watch is told, with whether the file was there at that moment.
class RecordingWatch : public TemporaryFileWatch {
public:
    void naming(const char* tempPath) override { note("naming", tempPath); }
    void made(const char* tempPath) override { note("made", tempPath); }
    void gone(const char* tempPath) override { note("gone", tempPath); }

    std::vector<std::string> told;

private:
    void note(const char* what, const char* tempPath)
    {
        // The name up to its process id.
        const std::string name = fs::u8path(tempPath).filename().u8string();
        told.push_back(std::string(what) + (fs::exists(fs::u8path(tempPath)) ? " there " : " absent ") +
                       name.substr(0, name.find(".~") + 2));
    }
};

// The watch for the scope of a test.
class WatchSetting {
public:
    explicit WatchSetting(TemporaryFileWatch* watch) : previous(FileReplacement::setWatch(watch)) {}
    ~WatchSetting() { FileReplacement::setWatch(previous); }

private:
    TemporaryFileWatch* previous;
};

}  // namespace

// Each temporary file is named to the watch before it is made and is told
// gone once it is moved over its target or removed, whichever way the
// replacement ends; the watch's own records are made unwatched.
TEST_F(FileReplaceTest, TheWatchIsToldOfEachTemporaryFileBeforeItIsMadeAndWhenItIsGone)
{
    RecordingWatch watch;
    WatchSetting setting(&watch);
    const std::vector<std::string> life = {"naming absent data.bin.~", "made there data.bin.~",
                                           "gone absent data.bin.~"};
    const struct {
        const char* name;
        void (*end)(FileReplacement&);
    } ends[] = {
        {"committed",
         [](FileReplacement& r) {
             ErrorChain e;
             EXPECT_TRUE(r.commit(&e)->isEmpty());
         }},
        {"discarded", [](FileReplacement& r) { r.discard(); }},
        {"abandoned", [](FileReplacement&) {}},
    };
    for (const auto& end : ends) {
        SCOPED_TRACE(end.name);
        watch.told.clear();
        {
            FileReplacement replacement;
            ErrorChain error;
            ASSERT_TRUE(replacement.create(&error, target.c_str(), "wt")->isEmpty());
            end.end(replacement);
        }
        EXPECT_EQ(watch.told, life);
        EXPECT_EQ(entries(), std::vector<std::string>{"data.bin"});
    }

    // A name that cannot be made is told gone at once; a failed commit
    // removes the file and says so.
    watch.told.clear();
    FileReplacement replacement;
    ErrorChain error;
    const std::string nowhere = (dir / "no" / "folder.bin").u8string();
    EXPECT_EQ(replacement.create(&error, nowhere.c_str(), "wb")->code(), FileReplaceCreateFailed);
    EXPECT_EQ(watch.told, (std::vector<std::string>{"naming absent folder.bin.~", "gone absent folder.bin.~"}));
    fs::create_directories(dir / "folder");
    watch.told.clear();
    ASSERT_TRUE(replacement.create(&error, (dir / "folder").u8string().c_str(), "wb")->isEmpty());
    EXPECT_EQ(replacement.commit(&error)->code(), FileReplaceReplaceFailed);
    EXPECT_EQ(watch.told,
              (std::vector<std::string>{"naming absent folder.~", "made there folder.~", "gone absent folder.~"}));

    watch.told.clear();
    FileReplacement unwatched(FileReplacement::Unwatched);
    ASSERT_TRUE(unwatched.create(&error, target.c_str(), "wb")->isEmpty());
    ASSERT_TRUE(unwatched.commit(&error)->isEmpty());
    EXPECT_EQ(watch.told, std::vector<std::string>());
}
