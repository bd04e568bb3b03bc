// bare-install: the Windows side of install-bench.
//
//   bare-install install INSTALLER FOLDER
//       The least an installation must do: read the installer, check its
//       integrity digest, then inflate every data entry with zlib and write
//       it into FOLDER under its alias with plain file writes (no engine, no
//       log, no backup). Exit code 0 when everything was written.
//   bare-install uninstall NAME [ARGUMENTS]
//       Runs the registered uninstall string of the product NAME (per user,
//       else machine-wide) with ARGUMENTS appended, the way an installer of
//       this system waits for it: it creates the auto-reset events
//       "KorvexUninstallerStart" and "KorvexUninstallerEnd", starts the
//       command, then waits for the start (60 s) and the end (300 s).
//       Exit code 0 when both came, 3 when the start did not come, 4 when
//       the end did not, 1 when the command could not be started.
//
// Both print one line on standard output with what they did.
#include <windows.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "payload/Md5.h"
#include "payload/PayloadFormat.h"

namespace {

std::string utf8(const std::wstring& text)
{
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n > 0 ? n : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], n, nullptr, nullptr);
    out.resize(size_t(n > 0 ? n - 1 : 0));
    return out;
}

std::wstring wide(const char* text)
{
    int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring out(size_t(n > 0 ? n : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, &out[0], n);
    out.resize(size_t(n > 0 ? n - 1 : 0));
    return out;
}

int fail(const std::string& text)
{
    std::fprintf(stderr, "bare-install: %s\n", text.c_str());
    return 1;
}

bool readWhole(const std::wstring& path, std::vector<uint8_t>* out)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size;
    bool ok = GetFileSizeEx(file, &size) != FALSE && size.QuadPart < ChecksumMaxFileSize;
    if (ok) out->resize(size_t(size.QuadPart));
    for (size_t at = 0; ok && at < out->size();) {
        DWORD want = DWORD(std::min<size_t>(out->size() - at, 16u << 20)), got = 0;
        ok = ReadFile(file, out->data() + at, want, &got, nullptr) != FALSE && got > 0;
        at += got;
    }
    CloseHandle(file);
    return ok;
}

bool writeWhole(const std::wstring& path, const uint8_t* data, size_t size)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    for (size_t at = 0; ok && at < size;) {
        DWORD want = DWORD(std::min<size_t>(size - at, 16u << 20)), put = 0;
        ok = WriteFile(file, data + at, want, &put, nullptr) != FALSE && put == want;
        at += put;
    }
    return CloseHandle(file) != FALSE && ok;
}

// The digest check of the trailer: the last marker in the last 20,000
// bytes, the MD5 of the covered range against the 16 bytes behind it.
bool digestMatches(const std::vector<uint8_t>& file)
{
    const int64_t size = int64_t(file.size());
    if (size < ChecksumMinFileSize) return false;
    const int64_t from = std::max<int64_t>(0, size - ChecksumTailSize);
    for (int64_t m = size - 16 - ChecksumMarkerSignedLength; m >= from; --m) {
        const char* at = reinterpret_cast<const char*>(file.data() + m);
        int64_t start = -1, length = 0;
        if (m + ChecksumMarkerFullLength + 16 <= size &&
            std::memcmp(at, ChecksumMarkerFull, ChecksumMarkerFullLength) == 0) {
            start = 0;
            length = ChecksumMarkerFullLength;
        } else if (std::memcmp(at, ChecksumMarkerSigned, ChecksumMarkerSignedLength) == 0) {
            start = ChecksumSignedCoverageStart;
            length = ChecksumMarkerSignedLength;
        }
        if (start < 0 || start > m) continue;
        Md5State state;
        md5Init(&state);
        for (int64_t p = start; p < m;) {
            uint32_t n = uint32_t(std::min<int64_t>(m - p, 1 << 20));
            md5Update(&state, file.data() + p, n);
            p += n;
        }
        uint8_t digest[16];
        md5Final(digest, &state);
        return std::memcmp(digest, file.data() + m + length, 16) == 0;
    }
    return false;
}

// The payload offset: the patched marker field (its last 16 bytes intact,
// its first four the offset) whose offset holds the payload header.
int64_t findPayload(const std::vector<uint8_t>& file)
{
    char marker[PayloadOffsetMarkerSize];
    composeSplitText(PayloadOffsetMarkerHead, PayloadOffsetMarkerTail, marker);
    const size_t tail = PayloadOffsetMarkerSize - 4;
    for (size_t at = 4; at + tail <= file.size(); ++at) {
        const void* hit = std::memchr(file.data() + at, marker[4], file.size() - at - tail + 1);
        if (hit == nullptr) break;
        at = size_t(static_cast<const uint8_t*>(hit) - file.data());
        if (std::memcmp(file.data() + at, marker + 4, tail) != 0) continue;
        uint32_t offset;
        std::memcpy(&offset, file.data() + at - 4, 4);
        PayloadHeader header;
        if (offset == PayloadOffsetUnpatchedValue || offset + sizeof(header) > file.size()) continue;
        std::memcpy(&header, file.data() + offset, sizeof(header));
        if (header.controlWord1 == PayloadControlWord1 && header.controlWord2 == PayloadControlWord2 &&
            header.controlWord3 == PayloadControlWord3)
            return offset;
    }
    return -1;
}

int install(const wchar_t* installer, const wchar_t* folderArgument)
{
    std::vector<uint8_t> file;
    if (!readWhole(installer, &file)) return fail("cannot read " + utf8(installer));
    if (!digestMatches(file)) return fail("the digest of the installer does not match");
    const int64_t offset = findPayload(file);
    if (offset < 0) return fail("no payload found");
    PayloadHeader header;
    std::memcpy(&header, file.data() + offset, sizeof(header));
    int64_t at = offset + int64_t(sizeof(header)) + ((header.flags & PayloadFlagHeadBlob) ? header.headStoredSize : 0);
    const int64_t end = at + header.dataStoredSize;
    if (header.dataStoredSize < 0 || end > int64_t(file.size())) return fail("the data blob does not fit the file");

    std::wstring folder = folderArgument;
    // The folder and every missing one above it.
    for (size_t at = folder.find(L'\\', 3); at != std::wstring::npos; at = folder.find(L'\\', at + 1))
        CreateDirectoryW(folder.substr(0, at).c_str(), nullptr);
    CreateDirectoryW(folder.c_str(), nullptr);
    std::vector<uint8_t> content;
    int64_t files = 0, bytes = 0;
    for (;;) {
        PayloadEntryHeader entry;
        if (at + int64_t(sizeof(entry)) > end) return fail("the data blob ends without an end record");
        std::memcpy(&entry, file.data() + at, sizeof(entry));
        at += int64_t(sizeof(entry));
        if (entry.tag == PayloadEndRecordTag) break;
        const int64_t stored = entry.storedSize, size = entry.contentSize;
        if (entry.tag != PayloadEntryTag || stored < 0 || stored > end - at || size < 0 || size > 0x7fffffff)
            return fail("a damaged data entry");
        if ((entry.flags & PayloadEntryFlagDuplicateLink) != 0) {
            at += stored;
            continue;
        }
        entry.alias[PayloadAliasSize - 1] = '\0';
        content.resize(size_t(size) + 1);
        uLongf n = uLongf(size);
        if (size > 0 && uncompress(content.data(), &n, file.data() + at, uLong(stored)) != Z_OK)
            return fail(std::string("cannot inflate ") + entry.alias);
        std::wstring path = folder + L"\\" + wide(entry.alias);
        if (!writeWhole(path, content.data(), size_t(n))) return fail("cannot write " + utf8(path));
        at += stored;
        ++files;
        bytes += int64_t(n);
    }
    std::printf("bare-install: %lld files, %lld bytes written\n", static_cast<long long>(files),
                static_cast<long long>(bytes));
    return 0;
}

bool readUninstallString(HKEY root, const std::wstring& name, std::wstring* out)
{
    std::wstring key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + name;
    std::vector<wchar_t> text(8192, L'\0');
    DWORD bytes = DWORD((text.size() - 1) * sizeof(wchar_t)), type = 0;
    if (RegGetValueW(root, key.c_str(), L"UninstallString", RRF_RT_REG_SZ, &type, text.data(), &bytes) != ERROR_SUCCESS)
        return false;
    *out = text.data();
    return true;
}

int uninstall(int argc, wchar_t** argv)
{
    std::wstring command;
    if (!readUninstallString(HKEY_CURRENT_USER, argv[2], &command) &&
        !readUninstallString(HKEY_LOCAL_MACHINE, argv[2], &command))
        return fail("no uninstall string for " + utf8(argv[2]));
    for (int i = 3; i < argc; ++i) command += std::wstring(L" ") + argv[i];
    HANDLE start = CreateEventW(nullptr, FALSE, FALSE, L"KorvexUninstallerStart");
    HANDLE end = CreateEventW(nullptr, FALSE, FALSE, L"KorvexUninstallerEnd");
    if (start == nullptr || end == nullptr) return fail("cannot create the events");
    STARTUPINFOW startup;
    std::memset(&startup, 0, sizeof(startup));
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process;
    std::vector<wchar_t> line(command.begin(), command.end());
    line.push_back(L'\0');
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return fail("cannot start " + utf8(command));
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    int code = 0;
    if (WaitForSingleObject(start, 60000) != WAIT_OBJECT_0)
        code = 3;
    else if (WaitForSingleObject(end, 300000) != WAIT_OBJECT_0)
        code = 4;
    std::printf("bare-install: ran %s: %s\n", utf8(command).c_str(),
                code == 0       ? "start and end signalled"
                    : code == 3 ? "no start signal"
                                : "no end signal");
    CloseHandle(start);
    CloseHandle(end);
    return code;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    std::wstring mode = argc > 1 ? argv[1] : L"";
    if (mode == L"install" && argc == 4) return install(argv[2], argv[3]);
    if (mode == L"uninstall" && argc >= 3) return uninstall(argc, argv);
    std::fprintf(stderr,
                 "usage: bare-install install INSTALLER FOLDER\n"
                 "       bare-install uninstall NAME [ARGUMENTS...]\n");
    return 2;
}
