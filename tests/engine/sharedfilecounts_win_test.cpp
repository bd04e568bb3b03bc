// The shared-file counts' release run against the real registry: the counts
// read ahead of the pass and the deletions made beside it give what the
// releases made in turn give, and the registry ends as they leave it.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/SharedFileCounts.h"

namespace {

const char* const Folder = "C:\\shared-counts-test\\";

std::string pathOf(const std::string& name)
{
    return Folder + name;
}

std::wstring wide(const std::string& text)
{
    std::wstring out(text.size() + 1, L'\0');
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &out[0], static_cast<int>(out.size()));
    out.resize(n > 0 ? static_cast<size_t>(n - 1) : 0);
    return out;
}

const std::wstring CountsKey = wide(SharedFileCounts::Key);

// The count as the registry holds it (-1: none), read and written past the
// counts' own key.
int64_t countInRegistry(const std::string& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, CountsKey.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return -1;
    DWORD value = 0;
    DWORD size = sizeof value;
    DWORD type = 0;
    const LONG read = RegQueryValueExW(key, wide(path).c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    return read == ERROR_SUCCESS && type == REG_DWORD ? static_cast<int64_t>(value) : -1;
}

void setCount(const std::string& path, int64_t count)
{
    HKEY key = nullptr;
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, CountsKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    if (count < 0) {
        RegDeleteValueW(key, wide(path).c_str());
    } else {
        const DWORD value = static_cast<DWORD>(count);
        RegSetValueExW(key, wide(path).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    }
    RegCloseKey(key);
}

struct Release {
    std::string name;
    SharedFileCounts::Release use;
    int64_t left;
};

RefStringArray pathsOf(const std::vector<std::string>& names)
{
    RefStringArray paths;
    for (const std::string& name : names) paths.append(RefString(pathOf(name).c_str()));
    return paths;
}

// The releases of names, in turn, inside a run over runNames (none: no run).
std::vector<Release> releaseAll(const std::vector<std::string>& runNames, const std::vector<std::string>& names)
{
    std::vector<Release> made;
    {
        SharedFileCounts::ReleaseRun run(pathsOf(runNames));
        for (const std::string& name : names) {
            int64_t left = -7;
            const SharedFileCounts::Release use = SharedFileCounts::release(pathOf(name).c_str(), &left);
            made.push_back({name, use, left});
        }
    }
    return made;
}

}  // namespace

TEST(SharedFileCounts, AReleaseRunGivesWhatReleasesInTurnGiveAndLeavesTheRegistryAsTheyDo)
{
    // "Dup" and "dup" are one value name. Whether "Long\u017f" (a long s)
    // and "LongS" are one depends on the registry's comparison: the run must
    // give what releases in turn give either way.
    const char* const longS = "Long\xc5\xbf.dll";
    const struct {
        std::string name;
        int64_t before;
    } counts[] = {{"none.dll", -1}, {"last.dll", 1},  {"shared.dll", 3}, {"zero.dll", 0}, {"Dup.dll", 2},
                  {"after.dll", 1}, {"other.dll", 5}, {longS, 2},        {"LongS.dll", 1}};
    const std::vector<std::string> inOrder = {"none.dll", "last.dll", "shared.dll", "zero.dll",  "Dup.dll",
                                              "dup.dll",  longS,      "LongS.dll",  "after.dll", "other.dll"};
    const struct {
        const char* name;
        std::vector<std::string> run;  // the order the run was made for (the releases: inOrder)
    } cases[] = {
        {"no run: the releases in turn", {}},
        {"in the run's order, names twice in it", inOrder},
        {"a release out of the run's order ends it",
         {"none.dll", "last.dll", "zero.dll", "shared.dll", "Dup.dll", "dup.dll", longS, "LongS.dll", "after.dll",
          "other.dll"}},
        {"releases past the run's end", {"none.dll", "last.dll"}},
    };
    std::vector<Release> inTurn;
    std::vector<int64_t> leftInTurn;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& count : counts) setCount(pathOf(count.name), count.before);
        const std::vector<Release> made = releaseAll(c.run, inOrder);
        std::vector<int64_t> left;
        for (const auto& count : counts) left.push_back(countInRegistry(pathOf(count.name)));
        ASSERT_EQ(made.size(), inOrder.size());
        if (inTurn.empty()) {
            inTurn = made;
            leftInTurn = left;
            // The ASCII names, as the counts say.
            const SharedFileCounts::Release uses[] = {SharedFileCounts::Uncounted, SharedFileCounts::LastUser,
                                                      SharedFileCounts::StillUsed, SharedFileCounts::LastUser,
                                                      SharedFileCounts::StillUsed, SharedFileCounts::LastUser};
            const int64_t usesLeft[] = {0, 0, 2, 0, 1, 0};
            for (size_t i = 0; i < 6; ++i) {
                EXPECT_EQ(made[i].use, uses[i]) << made[i].name;
                EXPECT_EQ(made[i].left, usesLeft[i]) << made[i].name;
            }
            EXPECT_EQ(made[8].use, SharedFileCounts::LastUser);
            EXPECT_EQ(made[9].use, SharedFileCounts::StillUsed);
            EXPECT_EQ(made[9].left, 4);
            const int64_t registry[] = {-1, -1, 2, -1, -1, -1, 4};
            for (size_t i = 0; i < 7; ++i) EXPECT_EQ(left[i], registry[i]) << counts[i].name;
        }
        for (size_t i = 0; i < made.size(); ++i) {
            EXPECT_EQ(made[i].use, inTurn[i].use) << made[i].name;
            EXPECT_EQ(made[i].left, inTurn[i].left) << made[i].name;
        }
        EXPECT_EQ(left, leftInTurn);
    }
    for (const auto& count : counts) setCount(pathOf(count.name), -1);
}

TEST(SharedFileCounts, AnotherCallDuringARunSeesEveryDeletionTheRunHasQueued)
{
    std::vector<std::string> names;
    for (int n = 0; n < 200; ++n) names.push_back("file" + std::to_string(n) + ".dat");
    for (const std::string& name : names) setCount(pathOf(name), 1);
    {
        SharedFileCounts::ReleaseRun run(pathsOf(names));
        for (size_t i = 0; i < 150; ++i) {
            int64_t left = -1;
            EXPECT_EQ(SharedFileCounts::release(pathOf(names[i]).c_str(), &left), SharedFileCounts::LastUser);
        }
        // The run's deletions are made before this call reads.
        EXPECT_EQ(SharedFileCounts::count(pathOf(names[149]).c_str()), -1);
        EXPECT_EQ(countInRegistry(pathOf(names[0])), -1);
        EXPECT_EQ(SharedFileCounts::count(pathOf(names[150]).c_str()), 1);
        // The rest are released in turn.
        for (size_t i = 150; i < names.size(); ++i)
            EXPECT_EQ(SharedFileCounts::release(pathOf(names[i]).c_str(), nullptr), SharedFileCounts::LastUser);
    }
    for (const std::string& name : names) EXPECT_EQ(countInRegistry(pathOf(name)), -1) << name;
}

TEST(SharedFileCounts, ACountReadAheadLongBeforeItIsTakenIsReadAgain)
{
    // The pass waited (for a program running from a file) while another
    // installation counted the next file too: that file stays with it.
    const std::vector<std::string> names = {"first.dll", "second.dll"};
    setCount(pathOf("first.dll"), 1);
    setCount(pathOf("second.dll"), 1);
    {
        SharedFileCounts::ReleaseRun run(pathsOf(names));
        EXPECT_EQ(SharedFileCounts::release(pathOf("first.dll").c_str(), nullptr), SharedFileCounts::LastUser);
        Sleep(1500);
        setCount(pathOf("second.dll"), 2);
        int64_t left = -1;
        EXPECT_EQ(SharedFileCounts::release(pathOf("second.dll").c_str(), &left), SharedFileCounts::StillUsed);
        EXPECT_EQ(left, 1);
    }
    EXPECT_EQ(countInRegistry(pathOf("first.dll")), -1);
    EXPECT_EQ(countInRegistry(pathOf("second.dll")), 1);
    setCount(pathOf("second.dll"), -1);
}

// The counts of an add run are the counts that adds in turn write, whether
// the run's thread waits for the next path or has gone to sleep (a pause
// between two files); a call between them sees every add before it; the
// count of a file that was there, a found file's and a path too long to be
// handed over are made in turn, the last answering its failure itself.
TEST(SharedFileCounts, AnAddRunWritesWhatAddsInTurnWrite)
{
    std::vector<std::string> names;
    for (int n = 0; n < 300; ++n) names.push_back("new" + std::to_string(n) + ".dat");
    setCount(pathOf("found-counted.dll"), 3);
    setCount(pathOf("there.dll"), 5);
    setCount(pathOf("stale.dll"), 7);
    // Longer than any name of a registry value, and than a path handed over.
    const std::string tooLong = pathOf(std::string(17000, 'y'));
    RefStringArray uncounted;
    {
        // Made whatever the machine's processors.
        SharedFileCounts::AddRun run(1);
        for (size_t i = 0; i < names.size(); ++i) {
            if (i == 100 || i == 200) Sleep(30);  // the run's thread sleeps meanwhile
            EXPECT_TRUE(SharedFileCounts::add(pathOf(names[i]).c_str(), false));
            if (i == 100 || i == 250) {
                EXPECT_EQ(SharedFileCounts::count(pathOf(names[i]).c_str()), 1);
            }
        }
        EXPECT_TRUE(SharedFileCounts::addFound(pathOf("found-uncounted.dll").c_str()));
        EXPECT_TRUE(SharedFileCounts::addFound(pathOf("found-counted.dll").c_str()));
        EXPECT_TRUE(SharedFileCounts::add(pathOf("there.dll").c_str(), true));
        EXPECT_TRUE(SharedFileCounts::add(pathOf("stale.dll").c_str(), false));
        // Too long to be handed over: made in turn, and its failure answered.
        EXPECT_FALSE(SharedFileCounts::add(tooLong.c_str(), false));
        EXPECT_TRUE(SharedFileCounts::add(pathOf("last.dll").c_str(), false));
        run.finish(&uncounted);
        EXPECT_TRUE(SharedFileCounts::add(pathOf("after.dll").c_str(), false));
    }
    EXPECT_EQ(uncounted.count, 0);

    for (const std::string& name : names) EXPECT_EQ(countInRegistry(pathOf(name)), 1) << name;
    const std::vector<std::pair<const char*, int64_t>> others = {
        {"found-uncounted.dll", 2}, {"found-counted.dll", 4}, {"there.dll", 6},
        {"stale.dll", 1},           {"last.dll", 1},          {"after.dll", 1}};
    for (const auto& other : others) EXPECT_EQ(countInRegistry(pathOf(other.first)), other.second) << other.first;

    for (const std::string& name : names) setCount(pathOf(name), -1);
    for (const auto& other : others) setCount(pathOf(other.first), -1);
}
