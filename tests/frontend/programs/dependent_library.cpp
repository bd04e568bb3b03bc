// A library that imports the stand-in networking library, as a downloader
// library may: it loads only when its dependency is found beside it.
#include <windows.h>

extern "C" __declspec(dllimport) void* querlNetworkOpen();
extern "C" __declspec(dllimport) void querlNetworkClose(void*);

extern "C" __declspec(dllexport) int dependentLibraryCheck()
{
    void* context = querlNetworkOpen();
    querlNetworkClose(context);
    return context != nullptr ? 1 : 0;
}
