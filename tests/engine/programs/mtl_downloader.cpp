// Stand-in for the downloader library of the material-library download. It
// "downloads" by copying every file of a local folder into the download
// folder, reporting through the host's progress callback, which it knows
// only by the slots of its virtual table, as an external library does.
//
// The environment steers it:
//   (read from the system's environment block)
//   MTLLIB_TEST_SOURCE       the folder whose files are copied
//   MTLLIB_TEST_VERSION      the interface version it reports (default 100)
//   MTLLIB_TEST_NET_ERROR    set: initialising the network fails with code 7
//   MTLLIB_TEST_HOLD         set: after the first file, wait (up to 30 s)
//                            until the host asks for a stop
#include <windows.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// The host's progress callback, slot by slot: the carrier's destructor (two
// entries), its four operations, then the progress operations. Declared
// outside an unnamed namespace: objects of it come from another module.
class HostCallback {
public:
    virtual void destructor1() = 0;
    virtual void destructor2() = 0;
    virtual void* getInterface(uint64_t id) = 0;
    virtual void reserved() = 0;
    virtual bool addInterface(void* object, int32_t owned) = 0;
    virtual bool removeInterface(void* object) = 0;
    virtual int32_t reset(int32_t n) = 0;
    virtual void derived1() = 0;
    virtual int32_t setTotal(int32_t n) = 0;
    virtual int32_t getTotal() = 0;
    virtual void addProgress(int32_t n) = 0;
    virtual void setDone(int32_t n) = 0;
    virtual int32_t getDone() = 0;
    virtual void derived2() = 0;
    virtual void derived3() = 0;
    virtual int32_t isCancelled() = 0;
    virtual void getStep() = 0;
    virtual void forwardToChildren(int32_t n) = 0;
    virtual int32_t addChild(void* child) = 0;
    virtual int32_t removeChild(void* child) = 0;
    virtual int32_t hasChild(void* child) = 0;
    virtual int32_t hasMessageLoop() = 0;
    virtual void processMessages() = 0;
    virtual void derived5() = 0;
    virtual void derived6() = 0;
    virtual void print(int32_t level, const char* format, ...) = 0;
    virtual void derived7() = 0;
    virtual void derived8() = 0;
    virtual void beginThreads() = 0;
    virtual void endThreads() = 0;
    virtual void derived9() = 0;
    virtual void derived10() = 0;
    virtual void printTaskStart() = 0;
    virtual void printTaskDone() = 0;
    virtual void hook1() = 0;
    virtual void hook2() = 0;
    virtual void printDebug(const char* format, ...) = 0;
    virtual void printWarning(const char* format, ...) = 0;
    virtual void printErrorChain(const void* chain) = 0;
    virtual void printError(const char* format, ...) = 0;
    virtual void printInfo(const char* format, ...) = 0;
    virtual void hook3() = 0;
    virtual void vprint(int32_t level, const char* format, va_list arguments) = 0;
};

namespace {

// The host's shared text: a pointer to a holder whose third field is the
// characters.
struct HostTextHolder {
    void* reallocate;
    void* release;
    char* buffer;
    int32_t count;
};
struct HostText {
    HostTextHolder* holder;
    const char* text() const { return holder != nullptr && holder->buffer != nullptr ? holder->buffer : ""; }
};

struct Parameters {
    HostText text;
    int32_t proxyMode;
    HostText proxyAddress;
    HostText downloadFolder;
};

struct Interface {
    int32_t version;
    int32_t reserved;
    void* (*createDownload)(HostCallback*, Parameters*);
    void (*destroyDownload)(void*);
    int32_t (*runDownload)(void*);
    void (*unused)();
    void* (*createNetworkContext)();
    void (*releaseNetworkContext)(void*);
    int32_t (*initNetworking)(void*, int32_t, char*);
};

struct Download {
    HostCallback* callback;
    int32_t proxyMode;
    std::string proxy;
    std::string folder;
};

int localContext = 0;

// A variable of the process environment (the system's, not a run time's
// copy); empty when unset.
std::string environment(const char* name)
{
    char value[1024] = {};
    DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    return n > 0 && n < sizeof value ? std::string(value) : std::string();
}

bool environmentSet(const char* name)
{
    return !environment(name).empty();
}

std::wstring wide(const std::string& text)
{
    int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring out(n > 0 ? size_t(n) : 1, L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &out[0], n);
    out.resize(wcslen(out.c_str()));
    return out;
}

std::string narrow(const wchar_t* text)
{
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? size_t(n) : 1, '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], n, nullptr, nullptr);
    out.resize(strlen(out.c_str()));
    return out;
}

HMODULE networkingModule()
{
    return GetModuleHandleW(L"querl_networking.dll");
}

// The path of the networking library when it is loaded in the process.
std::string networkingModulePath()
{
    HMODULE module = networkingModule();
    if (module == nullptr) return "none";
    wchar_t path[MAX_PATH + 1] = {};
    GetModuleFileNameW(module, path, MAX_PATH);
    return narrow(path);
}

typedef void* (*NetworkOpen)();
typedef void (*NetworkClose)(void*);

void* createNetworkContext()
{
    HMODULE module = networkingModule();
    NetworkOpen open =
        module != nullptr ? reinterpret_cast<NetworkOpen>(GetProcAddress(module, "querlNetworkOpen")) : nullptr;
    return open != nullptr ? open() : &localContext;
}

void releaseNetworkContext(void* context)
{
    if (context == &localContext) return;
    HMODULE module = networkingModule();
    NetworkClose close =
        module != nullptr ? reinterpret_cast<NetworkClose>(GetProcAddress(module, "querlNetworkClose")) : nullptr;
    if (close != nullptr) close(context);
}

int32_t initNetworking(void* context, int32_t size, char* buffer)
{
    if (context == nullptr) return -5;
    if (!environmentSet("MTLLIB_TEST_NET_ERROR")) return 0;
    snprintf(buffer, size_t(size), "%s", "network unreachable (test)");
    return 7;
}

void* createDownload(HostCallback* callback, Parameters* parameters)
{
    Download* download = new Download();
    download->callback = callback;
    download->proxyMode = parameters->proxyMode;
    download->proxy = parameters->proxyAddress.text();
    download->folder = parameters->downloadFolder.text();
    return download;
}

void destroyDownload(void* download)
{
    delete static_cast<Download*>(download);
}

std::vector<std::wstring> sourceFiles(const std::wstring& source)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((source + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) names.push_back(found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

// Waits for the host's stop request; true when it came.
bool waitForStop(HostCallback* callback)
{
    for (int i = 0; i < 3000; ++i) {
        if (callback->isCancelled() != 0) return true;
        Sleep(10);
    }
    return false;
}

int32_t runDownload(void* raw)
{
    Download* download = static_cast<Download*>(raw);
    HostCallback* callback = download->callback;
    callback->printInfo("parameters: mode %d, proxy \"%s\", folder \"%s\"", int(download->proxyMode),
                        download->proxy.c_str(), download->folder.c_str());
    callback->printInfo("networking library: %s", networkingModulePath().c_str());
    std::string source = environment("MTLLIB_TEST_SOURCE");
    if (source.empty()) {
        callback->printError("%s", "no source folder\n");
        return 1;
    }
    std::wstring from = wide(source);
    std::wstring to = wide(download->folder);
    CreateDirectoryW(to.c_str(), nullptr);
    std::vector<std::wstring> names = sourceFiles(from);
    callback->setTotal(int32_t(names.size()));
    for (size_t i = 0; i < names.size(); ++i) {
        if (callback->isCancelled() != 0) {
            callback->printWarning("%s", "stopped");
            return 2;
        }
        if (!CopyFileW((from + L"\\" + names[i]).c_str(), (to + L"\\" + names[i]).c_str(), FALSE)) {
            callback->printError("cannot copy %s (%lu)", narrow(names[i].c_str()).c_str(), GetLastError());
            return 1;
        }
        callback->printInfo("copied %s\r\n", narrow(names[i].c_str()).c_str());
        callback->setDone(int32_t(i + 1));
        if (i == 0 && environmentSet("MTLLIB_TEST_HOLD") && waitForStop(callback)) {
            callback->printWarning("%s", "stopped");
            return 2;
        }
    }
    return 0;
}

}  // namespace

extern "C" __declspec(dllexport) void initDownloaderInterface(Interface* record)
{
    std::string version = environment("MTLLIB_TEST_VERSION");
    record->version = version.empty() ? 100 : atoi(version.c_str());
    record->createDownload = createDownload;
    record->destroyDownload = destroyDownload;
    record->runDownload = runDownload;
    record->unused = nullptr;
    record->createNetworkContext = createNetworkContext;
    record->releaseNetworkContext = releaseNetworkContext;
    record->initNetworking = initNetworking;
}
