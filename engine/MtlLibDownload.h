// The material-library download: the downloader library that the
// installation has put on disk (with the networking library
// "querl_networking" from its folder) is loaded at run time, checked for its
// interface version, given a progress callback and a parameter record, and
// run on a worker thread of its own while the calling thread relays its
// progress and messages to the front end and the log. The chosen folder is
// remembered in the registry for the next installation, and the default
// folder of the download is computed from an environment variable, that
// registry value or the documents folder.
//
// Threads: the library's worker thread (run-download and every callback it
// makes), the thread that runs the UI loop (the caller of download) and the
// thread that asks for a stop (abort). The message queue is guarded by its
// lock; done, total, the step counter, the state and the result are atomic.
//
// The Installer functions of the download (MtlLibDownload.cpp):
//
// Installer::downloadMaterialLibrary: the special dialog MtllibDownload: 0 on
// success, else non-zero.
//
// Installer::abortMaterialLibraryDownload: the button action
// AbortMtlDownload: asks a running download to stop and waits for its end;
// nothing without one.
//
// Installer::getMtlLibDownload: the download object (null before the first
// download).
//
// Installer::applyMtlLibDefault: the variable initialisation's step: when the
// MtllibDldDir control slot names a stored variable, MTLLIB_DOWNLOAD_DIR
// receives the default material-library folder (a failure is logged).
//
// Installer::releaseMtlLibDownload: stops a running download, waits for it
// and destroys the download object; run by the destructor.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "foundation/CriticalSection.h"
#include "foundation/ErrorChain.h"
#include "foundation/Plugin.h"
#include "foundation/RefString.h"
#include "foundation/StringBuilder.h"
#include "foundation/ThreadSystem.h"

#include "foundation/Compiler.h"

class InstallerUI;
class PConsole;

// The results of MtlLibDownloadImpl::download, and the texts of the status
// variable that they give.
enum MtlLibDownloadResult : int32_t {
    MtlLibDownloadSucceeded = 0,
    MtlLibDownloadFailed = 1,
    MtlLibDownloadCancelled = 2
};

// The states of a download object.
enum MtlLibDownloadState : int32_t {
    MtlLibStateIdle = 0,
    MtlLibStateRunning = 1,    // the worker is about to start or runs
    MtlLibStateWorkerDone = 2  // the worker has returned, not yet joined
};

// The proxy modes of the parameter record.
enum MtlLibProxyMode : int32_t { MtlLibProxyGiven = 2, MtlLibProxyNone = 3 };

// Where getPathToMTLLib found the folder.
enum MtlLibFolderSource : int32_t {
    MtlLibFolderNone = 0,
    MtlLibFolderRegistry = 1,
    MtlLibFolderEnvironment = 2,
    MtlLibFolderDocuments = 3
};

// The interface version that the library must report.
constexpr int32_t DownloaderInterfaceVersion = 100;
// The size of the buffer handed to initialise-networking for its message.
constexpr int32_t NetworkErrorBufferSize = 512;
// The largest "Download Path" value read from the registry, in bytes.
constexpr int32_t MtlLibRegistryValueBytes = 4096;
// The message levels of the download's own lines.
constexpr int32_t MtlLibLevelError = 0;
constexpr int32_t MtlLibLevelInfo = 20000;

// The registry place of the chosen folder, under HKEY_CURRENT_USER.
extern const char* const MtlLibRegistryKeyPath;    // "Software\\Querl Group\\Korvex Material Library"
extern const char* const MtlLibRegistryValueName;  // "Download Path"
// The environment variable that overrides the default folder.
extern const char* const MtlLibFolderVariable;  // "KORVEX_MTLIB_DOWNLOAD_DIR"
// The alias of the downloader library's file-set entry.
extern const char* const MtlLibDownloaderAlias;  // "MtlLibDownloaderSO"

// The record handed to create-download. Layout fixed: the library reads it.
// Each RefString is one pointer to its holder, whose third field is the
// text.
struct MtlLibDownloadParams {
    RefString text;          // left empty
    int32_t proxyMode;       // MtlLibProxyMode
    RefString proxyAddress;  // OS_HTTP_PROXY, empty with MtlLibProxyNone
    RefString downloadFolder;
};

// The entries that the library's "initDownloaderInterface" fills in. Layout
// fixed; any entry may be null.
struct DownloaderInterface {
    typedef void* (*CreateDownload)(Zevrin::ProgressCallback* callback, MtlLibDownloadParams* parameters);
    typedef void (*DestroyDownload)(void* download);
    typedef int32_t (*RunDownload)(void* download);  // 0 for success
    typedef void (*Unused)();
    typedef void* (*CreateNetworkContext)();
    typedef void (*ReleaseNetworkContext)(void* context);
    // 0 for success, else an error code with a message in the buffer.
    typedef int32_t (*InitNetworking)(void* context, int32_t bufferSize, char* buffer);

    int32_t version;
    int32_t reserved;  // ignored
    CreateDownload createDownload;
    DestroyDownload destroyDownload;
    RunDownload runDownload;
    Unused unused;
    CreateNetworkContext createNetworkContext;
    ReleaseNetworkContext releaseNetworkContext;
    InitNetworking initNetworking;
};
typedef void (*InitDownloaderInterface)(DownloaderInterface* record);

// The messages of the library, waiting for the UI loop. A message is put at
// the front and taken from the front, so messages that wait together come
// out newest first. Nodes come from a free list or from blocks of
// BlockNodes nodes; a taken node goes back to the free list.
class DownloadMessageQueue {
public:
    static constexpr int32_t BlockNodes = 1000;

    DownloadMessageQueue() noexcept;
    ~DownloadMessageQueue();
    DownloadMessageQueue(const DownloadMessageQueue&) = delete;
    DownloadMessageQueue& operator=(const DownloadMessageQueue&) = delete;

    // Formats the message, removes trailing "\n" and "\r" characters and
    // queues (level, text). Throws Zevrin::ExceptionMsg
    // "[SequenceDetail::Block] Could not allocate memory" when no node can
    // be had.
    void push(int32_t level, const char* format, va_list arguments) PRINTF_LIKE(3, 0);
    // The newest waiting message; false when none waits.
    bool take(int32_t* level, RefString* text);

    // Test seam: the allocation of node blocks (malloc semantics, given back
    // with memFree); null restores memAlloc. Returns the previous one.
    typedef void* (*BlockAllocator)(size_t size);
    static BlockAllocator setBlockAllocator(BlockAllocator allocator) noexcept;

private:
    struct Node {
        int32_t level;
        RefString text;
        Node* next;
    };
    struct Block;
    Node* freeNode();

    CriticalSection lock;
    StringBuilder builder;
    Node* queue;
    Node* freeNodes;
    Block* blocks;
};

// The callback handed to the library. Its virtual table is the one of
// Zevrin::ProgressCallback: the library calls it by slot.
class MyProgressCallback : public Zevrin::ProgressCallback {
public:
    // wakeUp: the download object's wake-up event (may be null).
    explicit MyProgressCallback(Zevrin::threadsys::Handle* wakeUp) noexcept;
    ~MyProgressCallback() override;

    // Total 1, done 0, step counter 0, task name released; answers 1.
    int32_t reset(int32_t n) override;
    void derivedOperation1() override {}
    // Stores the total; answers the previous one.
    int32_t setTotal(int32_t n) override;
    int32_t getTotal() override;
    // Stores done and signals the wake-up event.
    void setDone(int32_t n) override;
    int32_t getDone() override;
    void derivedOperation2() override {}
    void derivedOperation3() override {}
    // The step counter: 1 once a stop was asked for.
    int32_t isCancelled() override;
    // The slot after the cancel-state query. The base declares it without a
    // result, so a library polls the cancel-state query above.
    void derivedOperation4() override {}
    // The base operation, then step counter := n.
    void forwardToChildren(int32_t n) override;
    int32_t hasMessageLoop() override { return 0; }
    void processMessages() override {}
    void derivedOperation5() override {}
    void derivedOperation6() override {}
    void derivedOperation7() override {}
    void derivedOperation8() override {}
    void beginThreads() override {}
    void endThreads() override {}
    void derivedOperation9() override {}
    void derivedOperation10() override {}
    // printInfo of "%s..." / "%s...: done" with the task name, when it is
    // not empty.
    void printTaskStart() override;
    void printTaskDone() override;
    // Queues the formatted message and signals the wake-up event. A message
    // for which no memory is left is dropped: nothing is thrown into the
    // library.
    void vprint(int32_t level, const char* format, va_list arguments) override PRINTF_LIKE(3, 0);

    // The step counter (getStep).
    int32_t getStep() const noexcept { return step.load(); }
    DownloadMessageQueue& messages() noexcept { return queue; }

private:
    void signalWakeUp() noexcept;

    std::atomic<int32_t> step;
    DownloadMessageQueue queue;
    RefString taskName;
    std::atomic<int32_t> done;
    std::atomic<int32_t> total;
    Zevrin::threadsys::Handle* wakeUp;
};

// Where the download's messages go: the front end's log line and, by the
// verbosity, the log console.
class DownloadMessageSink {
public:
    DownloadMessageSink(InstallerUI* ui, PConsole* log, int32_t verbosity) noexcept;
    DownloadMessageSink(const DownloadMessageSink& other) noexcept;
    DownloadMessageSink& operator=(const DownloadMessageSink&) = delete;

    // The band of a level: 1 below 10000, 2 up to 19999, 3 up to 29999, 4
    // above.
    static int32_t band(int32_t level) noexcept;
    // A level up to 29999 goes to the front end's log line (no flush); when
    // a log console is set and the verbosity reaches the level's band, also
    // to the log, unchanged. A level above 29999 is dropped at once unless it
    // goes to the log.
    void print(int32_t level, const char* format, ...) PRINTF_LIKE(3, 4);

private:
    InstallerUI* ui;
    PConsole* log;
    int32_t verbosity;
    StringBuilder builder;
};

// The two libraries and the record that the downloader filled in. The error
// is empty when both steps succeeded; a loader that failed keeps its error.
class DownloaderLibLoaderRAII {
public:
    // Loads the networking library (its folder + "/querl_networking." + the
    // downloader's extension; a failure is forgotten), then the downloader
    // library, and calls its "initDownloaderInterface". Errors (operation
    // "DownloaderLibLoaderRAII::DownloaderLibLoaderRAII", code -1):
    // "Failed to load shared library \"%s\"" on top of the load error,
    // "Could not load shared symbol", "Shared library version mismatch
    // (expected %d, got %d)".
    explicit DownloaderLibLoaderRAII(const char* libraryPath);
    // A loader over a record given directly, without libraries (a version
    // other than 100 is refused as above).
    explicit DownloaderLibLoaderRAII(const DownloaderInterface& record);
    // Frees the downloader library, then the networking library.
    ~DownloaderLibLoaderRAII();
    DownloaderLibLoaderRAII(const DownloaderLibLoaderRAII&) = delete;
    DownloaderLibLoaderRAII& operator=(const DownloaderLibLoaderRAII&) = delete;

    const ErrorChain& getError() const noexcept { return error; }
    const DownloaderInterface& getInterface() const noexcept { return record; }
    bool hasNetworkingLibrary() const noexcept { return networking != nullptr; }

    // The networking library's path for a downloader library's path.
    static RefString networkingLibraryPath(const char* libraryPath);

private:
    void checkVersion();

    void* networking;
    void* downloader;
    ErrorChain error;
    DownloaderInterface record;
};

// The library's network context, made and initialised once per download
// object; released with it.
class NetworkInitializerRAII {
public:
    // create-network-context (null without the entry), then
    // initialise-networking (context, 512, zeroed buffer). Errors (operation
    // "NetworkInitializerRAII::NetworkInitializerRAII"): the library's code
    // with its buffer's text; -1 "Shared library not initialized" without
    // the entry.
    explicit NetworkInitializerRAII(const DownloaderInterface* library);
    // release-network-context (context) when that entry exists.
    ~NetworkInitializerRAII();
    NetworkInitializerRAII(const NetworkInitializerRAII&) = delete;
    NetworkInitializerRAII& operator=(const NetworkInitializerRAII&) = delete;

    const ErrorChain& getError() const noexcept { return error; }
    void* getContext() const noexcept { return context; }

private:
    const DownloaderInterface* library;
    void* context;
    ErrorChain error;
};

// One download object per installer, made on its first download and kept
// (with its libraries and network context) until the installer goes.
class MtlLibDownloadImpl {
public:
    MtlLibDownloadImpl() noexcept;
    // A running download is asked to stop and awaited; then the events are
    // closed and the network initialiser and the loader released.
    ~MtlLibDownloadImpl();
    MtlLibDownloadImpl(const MtlLibDownloadImpl&) = delete;
    MtlLibDownloadImpl& operator=(const MtlLibDownloadImpl&) = delete;

    // Loads the library on the first call (a failed load stays: every later
    // call reports it again), initialises networking once, runs the download
    // on a worker thread and relays its progress and messages until it ends.
    // MtlLibDownloadSucceeded, MtlLibDownloadFailed, or
    // MtlLibDownloadCancelled when the library failed after a stop was asked
    // for. parameters is handed to the library as it stands.
    int32_t download(const char* libraryPath, InstallerUI* ui, PConsole* log, int32_t verbosity,
                     MtlLibDownloadParams* parameters);
    // While a download runs: asks it to stop (step counter 1); with wait
    // until it has ended, else once. A null object: nothing.
    static void abort(MtlLibDownloadImpl* object, bool wait);
    // Relays progress and messages until the worker has returned.
    void runUiLoop(InstallerUI* ui, DownloadMessageSink sink);

    // Replace the held component; the one replaced is released.
    void setLibraryLoader(DownloaderLibLoaderRAII* replacement);
    void setNetworkInitializer(NetworkInitializerRAII* replacement);

    int32_t getState() const noexcept { return state.load(); }
    int32_t getResult() const noexcept { return result.load(); }
    MyProgressCallback& getCallback() noexcept { return progress; }
    DownloaderLibLoaderRAII* getLibraryLoader() const noexcept { return loader; }
    NetworkInitializerRAII* getNetworkInitializer() const noexcept { return initializer; }

    // The percentage shown for done of total: (done x 100 + 0.5) / total in
    // single precision, truncated; a total below 1 counts as 1.
    static int32_t percentage(int32_t done, int32_t total) noexcept;

private:
    static unsigned downloadThreadProc(void* object);
    int32_t runJob(InstallerUI* ui, DownloadMessageSink& sink, MtlLibDownloadParams* parameters);

    DownloaderLibLoaderRAII* loader;
    NetworkInitializerRAII* initializer;
    MyProgressCallback progress;
    const DownloaderInterface* jobInterface;
    void* jobHandle;
    std::atomic<int32_t> result;
    std::atomic<int32_t> state;
    Zevrin::threadsys::Handle wakeUp;
    Zevrin::threadsys::Handle doneEvent;
};

// A setting taken from an environment variable: read on the first get
// (readEnvVar: an unset or empty variable leaves the default), then cached.
class EnvVarSetting {
public:
    EnvVarSetting(const char* name, const char* defaultValue) noexcept;
    const RefString& get();

private:
    void readEnvVar();

    RefString name;
    bool cached;
    RefString value;
    RefString defaultValue;
};

// The default download folder: KORVEX_MTLIB_DOWNLOAD_DIR (read anew at each
// call; source 2), else the registry's "Download Path" (source 1), else the
// documents folder + "\\Korvex Material Library" (source 3). Only a missing
// documents folder fails: source 0, -1 "SHGetSpecialFolderPathW() failed"
// (operation "getPathToMTLLib").
ErrorChain* getPathToMTLLib(ErrorChain* error, RefString* folder, int32_t* source);
// The folder stored in the registry (released first; empty without the
// value). Errors, operation "getMTLLibDir", code -1: "getRegKeyHandle: %s",
// "Query Target Dir Size: %s", "Unexpected registry key (len=%i,
// type=%i)", "Query Target Dir: %s".
ErrorChain* getMTLLibDir(ErrorChain* error, RefString* folder);
// Stores the folder (null counts as empty) as "Download Path", creating the
// key when missing; the folder is released at the end. Errors, operation
// "setPathToMTLLib", code -1: "getRegKeyHandle: %s", "RegSetValueEx: %s",
// "RegCloseKey: %s".
ErrorChain* setPathToMTLLib(ErrorChain* error, RefString folder);
// The UTF-8 form of UTF-16 text (null counts as empty).
RefString wideToRefString(const WChar16* text);
// The documents folder of the user (not created); false when it cannot be
// had.
bool documentsFolder(RefString* folder);

// The system calls of the download (MtlLibDownload_win.cpp and
// _posix.cpp).
namespace MtlLib {
// Loads a library by its absolute path only (its own dependencies resolved
// from its folder first); null with the error otherwise.
void* loadLibrary(const char* path, ErrorChain* error);
void* libraryProc(void* library, const char* name);
void freeLibrary(void* library);
// Starts entry(argument) on a new thread; the handle or null.
void* startWorker(unsigned (*entry)(void*), void* argument);
// Waits until the worker has ended and closes its handle.
void joinWorker(void* worker);
}  // namespace MtlLib
