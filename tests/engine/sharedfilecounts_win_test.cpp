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

// The count as the registry holds it (-1: none), read and written past the
// counts' own key.
int64_t countInRegistry(const std::string& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, SharedFileCounts::Key, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return -1;
    DWORD value = 0;
    DWORD size = sizeof value;
    DWORD type = 0;
    const LONG read = RegQueryValueExA(key, path.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    return read == ERROR_SUCCESS && type == REG_DWORD ? static_cast<int64_t>(value) : -1;
}

void setCount(const std::string& path, int64_t count)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, SharedFileCounts::Key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    if (count < 0) {
        RegDeleteValueA(key, path.c_str());
    } else {
        const DWORD value = static_cast<DWORD>(count);
        RegSetValueExA(key, path.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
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
    // name, count before, count after; "Dup" and "dup" are one value name.
    struct Count {
        const char* name;
        int64_t before;
        int64_t after;
    };
    const Count counts[] = {
        {"none.dll", -1, -1}, {"last.dll", 1, -1},  {"shared.dll", 3, 2}, {"zero.dll", 0, -1},
        {"Dup.dll", 2, -1},   {"after.dll", 1, -1}, {"other.dll", 5, 4},
    };
    struct Case {
        const char* name;
        std::vector<std::string> run;    // the order the run was made for
        std::vector<std::string> calls;  // the releases made
    };
    const std::vector<std::string> inOrder = {"none.dll", "last.dll", "shared.dll", "zero.dll",
                                              "Dup.dll",  "dup.dll",  "after.dll",  "other.dll"};
    const Case cases[] = {
        {"in the run's order, a name twice in it", inOrder, inOrder},
        {"no run", {}, inOrder},
        {"a release out of the run's order ends it",
         {"none.dll", "last.dll", "zero.dll", "shared.dll", "Dup.dll", "dup.dll", "after.dll", "other.dll"},
         inOrder},
        {"releases past the run's end", {"none.dll", "last.dll"}, inOrder},
    };
    std::vector<Release> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const Count& count : counts) setCount(pathOf(count.name), count.before);
        const std::vector<Release> made = releaseAll(c.run, c.calls);
        for (const Count& count : counts) EXPECT_EQ(countInRegistry(pathOf(count.name)), count.after) << count.name;
        ASSERT_EQ(made.size(), c.calls.size());
        if (expected.empty()) {
            expected = made;
            const SharedFileCounts::Release uses[] = {SharedFileCounts::Uncounted, SharedFileCounts::LastUser,
                                                      SharedFileCounts::StillUsed, SharedFileCounts::LastUser,
                                                      SharedFileCounts::StillUsed, SharedFileCounts::LastUser,
                                                      SharedFileCounts::LastUser,  SharedFileCounts::StillUsed};
            const int64_t left[] = {0, 0, 2, 0, 1, 0, 0, 4};
            for (size_t i = 0; i < made.size(); ++i) {
                EXPECT_EQ(made[i].use, uses[i]) << made[i].name;
                EXPECT_EQ(made[i].left, left[i]) << made[i].name;
            }
        }
        for (size_t i = 0; i < made.size(); ++i) {
            EXPECT_EQ(made[i].use, expected[i].use) << made[i].name;
            EXPECT_EQ(made[i].left, expected[i].left) << made[i].name;
        }
    }
    for (const Count& count : counts) setCount(pathOf(count.name), -1);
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
