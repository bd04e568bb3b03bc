// The system calls of the material-library download natively: libraries by
// absolute path through the dynamic loader, the worker as a thread of the
// C++ library; there is no registry (nothing is stored, nothing is found)
// and no documents folder of the system's own.
#include <dlfcn.h>

#include <new>
#include <thread>

#include "engine/MtlLibDownload.h"

ErrorChain* getMTLLibDir(ErrorChain* error, RefString* folder)
{
    ErrorChain::reset(error);
    folder->release();
    return error;
}

ErrorChain* setPathToMTLLib(ErrorChain* error, RefString folder)
{
    ErrorChain::reset(error);
    folder.release();
    return ErrorChain::make(error, "setPathToMTLLib", -1, "getRegKeyHandle: %s", "no registry on this system");
}

bool documentsFolder(RefString*)
{
    return false;
}

namespace MtlLib {

void* loadLibrary(const char* path, ErrorChain* error)
{
    ErrorChain::reset(error);
    if (path == nullptr || path[0] != '/') {
        ErrorChain::make(error, "loadLib", -1, "LoadLibrary failed (%i): %s", -1, "not an absolute path");
        return nullptr;
    }
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = dlerror();
        ErrorChain::make(error, "loadLib", -1, "LoadLibrary failed (%i): %s", -1, reason != nullptr ? reason : "");
    }
    return library;
}

void* libraryProc(void* library, const char* name)
{
    return library != nullptr && name != nullptr ? dlsym(library, name) : nullptr;
}

void freeLibrary(void* library)
{
    if (library != nullptr) dlclose(library);
}

void* startWorker(unsigned (*entry)(void*), void* argument)
{
    try {
        return new (std::nothrow) std::thread(entry, argument);
    } catch (...) {
        return nullptr;
    }
}

void joinWorker(void* worker)
{
    std::thread* thread = static_cast<std::thread*>(worker);
    if (thread->joinable()) thread->join();
    delete thread;
}

}  // namespace MtlLib
