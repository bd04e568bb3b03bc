/*
 * Checks the lookup of Windows system folders by name and by numeric ID against what the shell
 * itself reports. Each lookup goes through the one shared SystemDirsCollection, which fills an
 * error chain and a path; on failure the path must keep its former value. The last test redirects
 * the current user's documents folder in the registry for the length of a scope, so that a missing
 * folder can be looked up first without and then with the create flag.
 */
#include "foundation/SystemDirs.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <string>

#include "foundation/StringBuilder.h"
#include "foundation/WideChar_win.h"

namespace {

// Asks the shell directly and converts the wide path to UTF-8, so that it can be compared with the
// collection's paths. "<failed>" keeps a failed query apart from an empty path.
std::string systemFolder(int csidl)
{
    wchar_t buffer[MAX_PATH] = {};
    if (SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer) != S_OK) return "<failed>";
    UtfText text;
    text.initWide(asWChar16(buffer));
    return text.utf8() ? text.utf8() : "";
}

std::string text(const ErrorChain& error)
{
    return ErrorChain::toString(&error).textOrEmpty();
}

TEST(SystemDirs, EveryNameResolvesToItsFolder)
{
    const struct {
        const char* name;
        int32_t id;
        int csidl;
    } table[] = {
        {"PROGRAM_FILES", 1, CSIDL_PROGRAM_FILES},
        {"PROGRAM_FILES_COMMON", 2, CSIDL_PROGRAM_FILES_COMMON},
        {"APPDATA", 3, CSIDL_APPDATA},
        {"LOCAL_APPDATA", 4, CSIDL_LOCAL_APPDATA},
        {"COMMON_APPDATA", 5, CSIDL_COMMON_APPDATA},
        {"DOCUMENTS", 6, CSIDL_PERSONAL},
        {"COMMON_DOCUMENTS", 7, CSIDL_COMMON_DOCUMENTS},
    };
    SystemDirsCollection& dirs = SystemDirsCollection::instance();
    EXPECT_EQ(&dirs, &SystemDirsCollection::instance());
    for (const auto& entry : table) {
        SCOPED_TRACE(entry.name);
        std::string expected = systemFolder(entry.csidl);
        ASSERT_NE(expected, "<failed>");
        ASSERT_FALSE(expected.empty());

        ErrorChain error;
        // The old text shows that a successful lookup replaces the path. The call also returns the
        // error pointer it was given.
        RefString path("old");
        EXPECT_EQ(dirs.getDirectory(&error, entry.name, &path, 0), &error);
        EXPECT_TRUE(error.isEmpty()) << text(error);
        EXPECT_EQ(std::string(path.textOrEmpty()), expected);

        RefString byId;
        // The lookup by ID reuses the same error object, which is still empty at this point. On a
        // folder that already exists, the create flag must not change the result.
        dirs.getDirectoryById(&error, entry.id, &byId, SystemDirsCollection::CreateFolder);
        EXPECT_TRUE(error.isEmpty()) << text(error);
        EXPECT_EQ(std::string(byId.textOrEmpty()), expected);
    }
}

TEST(SystemDirs, FailuresNameTheCauseAndKeepThePath)
{
    SystemDirsCollection& dirs = SystemDirsCollection::instance();
    // Names match exactly: lower case and a trailing blank are both unknown, and the message
    // repeats the name unaltered. Null and "" share one code and message.
    const struct {
        const char* name;
        int32_t code;
        const char* message;
    } names[] = {
        {"program_files", SystemDirsUnknown,
         "[SystemDirsCollection::getDirectory] -2: Unknown system directory string ID: program_files"},
        {"PROGRAM_FILES ", SystemDirsUnknown,
         "[SystemDirsCollection::getDirectory] -2: Unknown system directory string ID: PROGRAM_FILES "},
        {"", SystemDirsEmptyName, "[SystemDirsCollection::getDirectory] -1: Empty system directory string ID"},
        {nullptr, SystemDirsEmptyName, "[SystemDirsCollection::getDirectory] -1: Empty system directory string ID"},
    };
    for (const auto& c : names) {
        ErrorChain error;
        RefString path("kept");
        dirs.getDirectory(&error, c.name, &path, SystemDirsCollection::CreateFolder);
        EXPECT_EQ(error.code(), c.code);
        EXPECT_EQ(text(error), c.message);
        EXPECT_STREQ(path.c_str(), "kept");
    }
    // The valid IDs run from 1 to 7, so 0 and 8 are the nearest values outside. The message names
    // getDirectory even though the lookup was made by ID.
    for (int32_t id : {0, 8, -1}) {
        ErrorChain error;
        RefString path("kept");
        dirs.getDirectoryById(&error, id, &path, 0);
        EXPECT_EQ(error.code(), SystemDirsUnknown);
        EXPECT_EQ(text(error),
                  "[SystemDirsCollection::getDirectory] -2: Unknown system directory ID: " + std::to_string(id));
        EXPECT_STREQ(path.c_str(), "kept");
    }
}

// Points the user's documents folder at a fresh path for the test's
// duration and puts the old value back afterwards.
class RedirectedDocuments {
public:
    // If the key cannot be opened, key stays null and redirected stays false; the destructor then
    // does nothing, and the test stops at its own check of redirected.
    explicit RedirectedDocuments(const std::wstring& target)
    {
        if (RegOpenKeyExW(HKEY_CURRENT_USER,
                          L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders", 0,
                          KEY_READ | KEY_WRITE, &key) != ERROR_SUCCESS)
            return;
        DWORD size = sizeof(saved);
        hadValue = RegQueryValueExW(key, L"Personal", nullptr, &savedType, reinterpret_cast<BYTE*>(saved), &size) ==
            ERROR_SUCCESS;
        savedSize = size;
        // The registry takes a string's size in bytes with the terminator included, hence (length
        // + 1) * sizeof(wchar_t).
        redirected = RegSetValueExW(key, L"Personal", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(target.c_str()),
                                    DWORD((target.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    }
    ~RedirectedDocuments()
    {
        if (!key) return;
        if (hadValue)
            RegSetValueExW(key, L"Personal", 0, savedType, reinterpret_cast<const BYTE*>(saved), savedSize);
        else
            RegDeleteValueW(key, L"Personal");
        RegCloseKey(key);
    }
    bool redirected = false;

private:
    HKEY key = nullptr;
    bool hadValue = false;
    // The value is written back with its own type, since it may differ from the REG_EXPAND_SZ used
    // for the redirection.
    DWORD savedType = 0;
    DWORD savedSize = 0;
    wchar_t saved[1024] = {};
};

TEST(SystemDirs, CreateFlagCreatesTheFolder)
{
    wchar_t temp[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    // The process ID keeps simultaneous runs from using the same folder.
    std::wstring base = std::wstring(temp) + L"sysdirs_test_" + std::to_wstring(GetCurrentProcessId());
    std::wstring target = base + L"\\Documents";
    // The folder must not exist yet, or the lookup without the flag would succeed and prove
    // nothing.
    ASSERT_EQ(GetFileAttributesW(target.c_str()), INVALID_FILE_ATTRIBUTES);
    UtfText expected;
    expected.initWide(asWChar16(target.c_str()));

    SystemDirsCollection& dirs = SystemDirsCollection::instance();
    ErrorChain error;
    RefString missing("kept");
    RefString created("old");
    ErrorChain createError;
    {
        // The scope ends the redirection right after the two lookups, before their results are
        // checked. The destructor also runs when the assertion below leaves the test early.
        RedirectedDocuments redirect(target);
        ASSERT_TRUE(redirect.redirected);
        // This lookup has to come first, because the next one creates the folder.
        dirs.getDirectory(&error, "DOCUMENTS", &missing, 0);
        dirs.getDirectory(&createError, "DOCUMENTS", &created, SystemDirsCollection::CreateFolder);
    }
    // Without the flag a folder that does not exist is a failure with the
    // system's code, and the path stays as it was.
    EXPECT_FALSE(error.isEmpty());
    EXPECT_LT(error.code(), 0);
    // rfind with start position 0 can only match at the very beginning, so this tests for a
    // prefix.
    EXPECT_EQ(text(error).rfind("[SystemDirsCollection::getDirectory] ", 0), 0u) << text(error);
    EXPECT_NE(text(error).find("Failed obtaining system directory: "), std::string::npos);
    EXPECT_STREQ(missing.c_str(), "kept");

    EXPECT_TRUE(createError.isEmpty()) << text(createError);
    EXPECT_STREQ(created.c_str(), expected.utf8());
    DWORD attributes = GetFileAttributesW(target.c_str());
    EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY));
    // RemoveDirectoryW deletes only empty directories, so the inner folder has to go before its
    // parent.
    RemoveDirectoryW(target.c_str());
    RemoveDirectoryW(base.c_str());
}

}  // namespace
