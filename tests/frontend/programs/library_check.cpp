// The library-search test's own program: one way of loading a library per
// run, started from a folder that holds a planted "userenv.dll".
//   none                nothing (whether the process loads it by itself)
//   bare                LoadLibraryW("userenv.dll") as the installer once did
//   restricted          the installer's start-up restriction, then the same
//   system              loadSystemLibrary("userenv.dll") without the restriction
//   library PATH        the restriction, then loadLib on the full path (the
//                       material-library download's libraries are loaded so)
//   downloader PATH     the restriction, then the download's loader on the
//                       downloader library and the networking library beside it
// Prints one line: "loaded", "not loaded <code>" or, for downloader,
// "loaded networking=<0|1>" or the loader's error; exit code 0.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

#include "engine/MtlLibDownload.h"
#include "foundation/Plugin_win.h"
#include "foundation/SystemLibrary_win.h"

namespace {

std::string utf8(const wchar_t* text)
{
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n > 0 ? n : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], n, nullptr, nullptr);
    out.resize(size_t(n > 0 ? n - 1 : 0));
    return out;
}

int report(HMODULE module)
{
    if (module != nullptr) {
        std::printf("loaded\n");
    } else {
        std::printf("not loaded %lu\n", static_cast<unsigned long>(GetLastError()));
    }
    return 0;
}

}  // namespace

int main()
{
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr || argc < 2) return 100;
    std::wstring mode = argv[1];
    if (mode == L"none") return report(GetModuleHandleW(L"userenv.dll"));
    if (mode == L"bare") return report(LoadLibraryW(L"userenv.dll"));
    if (mode == L"system") return report(loadSystemLibrary(L"userenv.dll"));
    restrictLibrarySearch();
    if (mode == L"restricted") return report(LoadLibraryW(L"userenv.dll"));
    if (argc < 3) return 101;
    const std::string path = utf8(argv[2]);
    if (mode == L"library") {
        ErrorChain error;
        return report(static_cast<HMODULE>(loadLib(path.c_str(), &error)));
    }
    if (mode == L"downloader") {
        DownloaderLibLoaderRAII loader(path.c_str());
        if (!loader.getError().isEmpty()) {
            std::printf("%s\n", ErrorChain::toString(&loader.getError()).textOrEmpty());
        } else {
            std::printf("loaded networking=%d\n", loader.hasNetworkingLibrary() ? 1 : 0);
        }
        return 0;
    }
    return 102;
}
