// The lock of a product's runs: a named mutex in the machine-wide
// namespace, so that the installers and uninstallers of one product, in
// any session, never run at once.
#include <windows.h>

#include <cstdint>
#include <cwchar>
#include <string>

#include "foundation/FileSystem_win.h"
#include "foundation/PConsole.h"
#include "platform/windows/Wini.h"

namespace {

// The longest part of the name taken as it is; a longer name is cut there
// and followed by the digest of the whole (an object's name holds at most
// MAX_PATH characters).
constexpr size_t NameRoom = 180;

// FNV-1a over the UTF-16 units.
uint64_t digestOf(const std::wstring& text)
{
    uint64_t digest = 14695981039346656037ull;
    for (wchar_t c : text) {
        digest ^= static_cast<uint16_t>(c);
        digest *= 1099511628211ull;
    }
    return digest;
}

}  // namespace

std::wstring Wini::productRunsLockName(const char* registrationName)
{
    WidePath wide(registrationName);
    const wchar_t* text = wide.get();
    if (text == nullptr || text[0] == 0) return std::wstring();
    // Registration names compare without regard to case, as the registry's
    // keys do; a backslash cannot stand in an object's name.
    // (The invariant mapping of the system's locale functions: the window
    // library's own would load the window system into every console run.)
    std::wstring name(text);
    const int length = static_cast<int>(name.size());
    if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, text, length, &name[0], length, nullptr, nullptr, 0) !=
        length)
        name.assign(text);
    for (wchar_t& c : name)
        if (c == L'\\') c = L'/';
    if (name.size() > NameRoom) {
        wchar_t digest[24];
        swprintf(digest, 24, L"#%016llx", static_cast<unsigned long long>(digestOf(name)));
        name = name.substr(0, NameRoom) + digest;
    }
    return std::wstring(ProductRunsLockPrefix) + name;
}

Installer::ProductRunsClaim Wini::claimProductRuns(const char* registrationName)
{
    if (productRunsLock != nullptr) return ProductRunsClaimed;
    const std::wstring name = productRunsLockName(registrationName);
    if (name.empty()) return ProductRunsUnlocked;
    HANDLE lock = CreateMutexW(nullptr, TRUE, name.c_str());
    const DWORD code = GetLastError();
    if (lock != nullptr && code != ERROR_ALREADY_EXISTS) {
        productRunsLock = lock;
        return ProductRunsClaimed;
    }
    if (lock != nullptr) CloseHandle(lock);
    // A mutex of that name that this process may not open is another
    // process's too.
    if (lock != nullptr || code == ERROR_ACCESS_DENIED) return ProductRunsBusy;
    logLine(getLog(), "WARNING: The lock of the runs of %s cannot be made (error %lu); the run goes on without it",
            registrationName, static_cast<unsigned long>(code));
    return ProductRunsUnlocked;
}

void Wini::releaseProductRuns()
{
    if (productRunsLock == nullptr) return;
    ReleaseMutex(productRunsLock);
    CloseHandle(productRunsLock);
    productRunsLock = nullptr;
}
