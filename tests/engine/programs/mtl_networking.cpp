// Stand-in for the networking library that the downloader library uses: it
// only hands out network contexts and counts those still open.
#include <windows.h>

namespace {
LONG openContexts = 0;
int contextToken = 0;
}  // namespace

extern "C" __declspec(dllexport) void* querlNetworkOpen()
{
    InterlockedIncrement(&openContexts);
    return &contextToken;
}

extern "C" __declspec(dllexport) void querlNetworkClose(void*)
{
    InterlockedDecrement(&openContexts);
}

extern "C" __declspec(dllexport) int querlNetworkOpenCount()
{
    return int(openContexts);
}
