// Test helper: text snapshots of the parts of a machine that an installation
// may change, so that a test can compare the machine before an installation
// with the machine after its uninstallation or revert.
//  - snapshotTree: every folder and file under a root, one line each, sorted:
//    "D <relative path>" or "F <relative path> <size> <contents in hex>"
//    (contents above 4096 bytes are given by a running checksum instead).
//  - snapshotRegistry: a key and everything under it, one line per key and
//    per value, sorted: "K <path>" and "V <path> <name> <type> <data in hex>";
//    an absent key gives the single line "absent".
//  - registeredProducts: the products registered for the user (the subkey
//    names of the per-user Uninstall key).
//  - tempEntries: the names in the user's temporary folder that match a
//    wildcard pattern, sorted.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace snapshot {

inline std::string narrow(const std::wstring& wide)
{
    if (wide.empty()) return std::string();
    int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), &out[0], n, nullptr, nullptr);
    return out;
}

inline std::string hex(const uint8_t* data, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

// Contents small enough to show whole; larger ones by a 64-bit FNV-1a sum.
inline std::string contentText(const std::string& bytes)
{
    if (bytes.size() <= 4096) return hex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    uint64_t sum = 1469598103934665603ull;
    for (unsigned char c : bytes) sum = (sum ^ c) * 1099511628211ull;
    char text[32];
    std::snprintf(text, sizeof text, "fnv:%016llx", static_cast<unsigned long long>(sum));
    return text;
}

inline std::string snapshotTree(const std::string& utf8Root)
{
    namespace fs = std::filesystem;
    const fs::path root = fs::u8path(utf8Root);
    std::error_code error;
    if (!fs::exists(root, error)) return "absent\n";
    std::vector<std::string> lines;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        const std::string relative = fs::relative(it->path(), root, error).u8string();
        if (it->is_directory(error)) {
            lines.push_back("D " + relative);
        } else {
            std::ifstream in(it->path(), std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            lines.push_back("F " + relative + " " + std::to_string(bytes.size()) + " " + contentText(bytes));
        }
    }
    if (error) lines.push_back("error " + error.message());
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

namespace detail {

inline void walkKey(HKEY key, const std::wstring& path, REGSAM view, std::vector<std::string>* lines)
{
    lines->push_back("K " + narrow(path));
    for (DWORD i = 0;; ++i) {
        wchar_t name[16384];
        DWORD nameLength = 16384, type = 0, dataSize = 0;
        LONG rc = RegEnumValueW(key, i, name, &nameLength, nullptr, &type, nullptr, &dataSize);
        if (rc != ERROR_SUCCESS) break;
        std::vector<uint8_t> data(dataSize + 2);
        nameLength = 16384;
        DWORD size = dataSize;
        rc = RegEnumValueW(key, i, name, &nameLength, nullptr, &type, data.data(), &size);
        if (rc != ERROR_SUCCESS) {
            lines->push_back("V " + narrow(path) + " " + narrow(name) + " unreadable");
            continue;
        }
        lines->push_back("V " + narrow(path) + " [" + narrow(name) + "] " + std::to_string(type) + " " +
                         hex(data.data(), size));
    }
    std::vector<std::wstring> children;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD nameLength = 256;
        if (RegEnumKeyExW(key, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        children.push_back(name);
    }
    for (const std::wstring& child : children) {
        HKEY sub;
        if (RegOpenKeyExW(key, child.c_str(), 0, KEY_READ | view, &sub) != ERROR_SUCCESS) {
            lines->push_back("K " + narrow(path + L"\\" + child) + " unreadable");
            continue;
        }
        walkKey(sub, path + L"\\" + child, view, lines);
        RegCloseKey(sub);
    }
}

}  // namespace detail

// view: 0, KEY_WOW64_32KEY or KEY_WOW64_64KEY.
inline std::string snapshotRegistry(HKEY root, const std::wstring& subKey, REGSAM view = 0)
{
    HKEY key;
    if (RegOpenKeyExW(root, subKey.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return "absent\n";
    std::vector<std::string> lines;
    detail::walkKey(key, subKey, view, &lines);
    RegCloseKey(key);
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

inline std::set<std::string> registeredProducts()
{
    std::set<std::string> names;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall", 0, KEY_READ,
                      &key) != ERROR_SUCCESS)
        return names;
    wchar_t name[512];
    for (DWORD i = 0;; ++i) {
        DWORD size = 512;
        if (RegEnumKeyExW(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.insert(narrow(name));
    }
    RegCloseKey(key);
    return names;
}

// The user's temporary folder, with its closing backslash.
inline std::wstring tempFolder()
{
    wchar_t folder[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH + 1, folder);
    return std::wstring(folder, n);
}

inline std::vector<std::string> tempEntries(const std::wstring& pattern)
{
    std::vector<std::string> names;
    const std::wstring folder = tempFolder();
    if (folder.empty()) return names;
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((folder + pattern).c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return names;
    do names.push_back(narrow(found.cFileName));
    while (FindNextFileW(find, &found));
    FindClose(find);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace snapshot
