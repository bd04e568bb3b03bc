// Test helper: a fresh directory tree in the user's temporary folder, made
// with plain Win32 calls (independent of the code under test), and removed
// again without ever following a junction or symbolic link.
#pragma once

#include <windows.h>
#include <winioctl.h>

#include <string>

namespace testtree {

// A length of -1 makes the call work up to and including the terminator, so n counts it too: "ab"
// gives 3, and the last resize cuts the string back to 2.
inline std::wstring widen(const std::string& utf8)
{
    if (utf8.empty()) return std::wstring();
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &wide[0], n);
    wide.resize(static_cast<size_t>(n - 1));
    return wide;
}

// Measures and converts in two calls like widen. The last two arguments must be null, because
// Windows rejects a default character for CP_UTF8.
inline std::string narrow(const std::wstring& wide)
{
    if (wide.empty()) return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, &utf8[0], n, nullptr, nullptr);
    utf8.resize(static_cast<size_t>(n - 1));
    return utf8;
}

// Removes a tree; a reparse point is removed as a link, never entered.
inline void removeTree(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    // A read-only entry could not be deleted. The local attributes keep the bits read at first, so
    // the checks below still see what kind of entry this is.
    SetFileAttributesW(path.c_str(),
                       attributes & ~(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    // A symbolic link to a file comes here as well; DeleteFileW removes the link and leaves its
    // target.
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        DeleteFileW(path.c_str());
        return;
    }
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        WIN32_FIND_DATAW found;
        HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &found);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = found.cFileName;
                // Entering "." or ".." would lead back into this directory or up into its parent.
                if (name != L"." && name != L"..") removeTree(path + L"\\" + name);
            } while (FindNextFileW(find, &found));
            // The search is closed before the directory is removed, since an open search handle
            // holds on to the directory.
            FindClose(find);
        }
    }
    RemoveDirectoryW(path.c_str());
}

// Owns one directory for its lifetime: the constructor creates it and the destructor deletes it
// with its content. Copying is disabled because two owners would remove the same tree.
class TempTree {
public:
    TempTree()
    {
        wchar_t temp[MAX_PATH + 1];
        GetTempPathW(MAX_PATH + 1, temp);
        // Shared by all objects of the process, so each attempt gets a new number, while the
        // process id separates test programs running side by side. A directory left by an earlier
        // run makes the creation fail, and the next number is tried.
        static int counter = 0;
        for (int attempt = 0; attempt < 1000; ++attempt) {
            // GetTempPathW returns a path that ends in a backslash, so the name is appended
            // directly.
            root = std::wstring(temp) + L"fstree_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                std::to_wstring(++counter);
            if (CreateDirectoryW(root.c_str(), nullptr)) break;
        }
    }
    ~TempTree() { removeTree(root); }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    // The UTF-8 path of a relative name inside the tree ("" = the root).
    std::string path(const std::string& relative = "") const
    {
        return relative.empty() ? narrow(root) : narrow(root) + "\\" + relative;
    }
    std::wstring widePath(const std::string& relative = "") const { return widen(path(relative)); }

    // Creates the last part of the path only, so parent directories have to be made first. An
    // existing directory gives false.
    bool mkdir(const std::string& relative) const { return CreateDirectoryW(widePath(relative).c_str(), nullptr) != 0; }
    // Replaces a file that already exists. True means that all bytes were written; empty content
    // needs no write, so creating the file is enough.
    bool writeFile(const std::string& relative, const std::string& content = "") const
    {
        HANDLE file = CreateFileW(widePath(relative).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        DWORD written = 0;
        const bool ok = content.empty() ||
            (WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
             written == content.size());
        CloseHandle(file);
        return ok;
    }
    // Looks at the entry itself, so a link whose target is gone still counts as existing.
    bool exists(const std::string& relative) const
    {
        return GetFileAttributesW(widePath(relative).c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    // Replaces the whole attribute set, so bits to be kept must be passed again.
    bool setAttributes(const std::string& relative, DWORD attributes) const
    {
        return SetFileAttributesW(widePath(relative).c_str(), attributes) != 0;
    }

private:
    std::wstring root;
};

// A directory junction (mount point) at link pointing to target (absolute).
// Tries FSCTL_SET_REPARSE_POINT, then "mklink /J"; true when the result is
// a reparse point through which the target's entries are seen.
inline bool makeJunction(const std::wstring& link, const std::wstring& target)
{
    // The layout the control code expects: an 8-byte header, four 2-byte name fields, then the
    // names. Offsets and lengths are in bytes, and offsets count from pathBuffer.
    struct MountPointBuffer {
        DWORD reparseTag;
        WORD reparseDataLength;
        WORD reserved;
        WORD substituteNameOffset;
        WORD substituteNameLength;
        WORD printNameOffset;
        WORD printNameLength;
        WCHAR pathBuffer[2048];
    };
    auto isJunction = [&]() {
        const DWORD attributes = GetFileAttributesW(link.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY);
    };

    // A reparse point is set on an existing, empty directory, so one is created first. If the name
    // is already taken, only the command below is tried.
    if (CreateDirectoryW(link.c_str(), nullptr)) {
        // Backup semantics are needed to open a directory at all; the other flag opens the entry
        // itself instead of following it.
        HANDLE handle = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            const std::wstring substitute = L"\\??\\" + target;
            MountPointBuffer buffer = {};
            const WORD substituteBytes = static_cast<WORD>(substitute.size() * sizeof(WCHAR));
            const WORD printBytes = static_cast<WORD>(target.size() * sizeof(WCHAR));
            buffer.reparseTag = IO_REPARSE_TAG_MOUNT_POINT;
            buffer.substituteNameOffset = 0;
            buffer.substituteNameLength = substituteBytes;
            // The second name starts behind the first and its terminator, and lengths leave
            // terminators out. For C:\t the first name has 8 characters, 16 bytes, so the second
            // starts at 18 with length 8.
            buffer.printNameOffset = static_cast<WORD>(substituteBytes + sizeof(WCHAR));
            buffer.printNameLength = printBytes;
            memcpy(buffer.pathBuffer, substitute.c_str(), substituteBytes + sizeof(WCHAR));
            memcpy(reinterpret_cast<char*>(buffer.pathBuffer) + buffer.printNameOffset, target.c_str(),
                   printBytes + sizeof(WCHAR));
            // The leading 8 stands for the four name fields. For C:\t this gives 8 + 16 + 2 + 8 +
            // 2 = 36, and the call below passes 44 because it adds the header.
            buffer.reparseDataLength =
                static_cast<WORD>(8 + substituteBytes + sizeof(WCHAR) + printBytes + sizeof(WCHAR));
            DWORD returned = 0;
            DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, &buffer, buffer.reparseDataLength + 8u, nullptr, 0,
                            &returned, nullptr);
            CloseHandle(handle);
        }
        if (isJunction()) return true;
        // mklink refuses a name that exists, so the plain directory has to go before the second
        // attempt.
        RemoveDirectoryW(link.c_str());
    }

    std::wstring command = L"cmd.exe /c mklink /J \"" + link + L"\" \"" + target + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // CreateProcessW may write to the command line, so it gets the string's own buffer and not a
    // constant.
    if (CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                       &process)) {
        WaitForSingleObject(process.hProcess, 30000);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    // Neither the wait nor the exit code is examined; the attributes of the link decide the
    // result.
    return isJunction();
}

}  // namespace testtree
