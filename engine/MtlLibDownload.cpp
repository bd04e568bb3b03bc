// The material-library download: the downloader library loaded and its
// networking started, the download run on a worker thread while its
// progress and messages are shown by the installation's thread, the
// settings read from the environment, and the library folder's default.
#include "engine/MtlLibDownload.h"

#include <cstring>
#include <new>

#include "engine/Installer.h"
#include "engine/InstallerUI.h"
#include "foundation/Memory.h"
#include "foundation/PConsole.h"
#include "foundation/ProcessEnvironment.h"
#include "foundation/TextCodec.h"

using Zevrin::threadsys::Handle;

const char* const MtlLibRegistryKeyPath = "Software\\Querl Group\\Korvex Material Library";
const char* const MtlLibRegistryValueName = "Download Path";
// Asked before the registry and the documents folder; an empty value counts as unset.
const char* const MtlLibFolderVariable = "KORVEX_MTLIB_DOWNLOAD_DIR";
const char* const MtlLibDownloaderAlias = "MtlLibDownloaderSO";

namespace {

const char* const LoaderMethod = "DownloaderLibLoaderRAII::DownloaderLibLoaderRAII";
const char* const InitializerMethod = "NetworkInitializerRAII::NetworkInitializerRAII";
const char* const DownloadMethod = "MtlLibDownloadImpl::download";
const char* const NetworkingLibraryName = "querl_networking";
const char* const FolderSuffix = "\\Korvex Material Library";

// The UI loop's rhythm: a flush of the front end's log at least every 500
// ms, and a wait of at least 10 ms.
constexpr uint32_t FlushIntervalMs = 500;
// Keeps the loop from spinning when a flush is nearly due.
constexpr uint32_t MinimumWaitMs = 10;
// The wait for the worker to end.

DownloadMessageQueue::BlockAllocator blockAllocator = nullptr;

RefString chainText(const ErrorChain& chain)
{
    return ErrorChain::toString(&chain);
}

}  // namespace

// ---- the message queue -------------------------------------------------------

struct DownloadMessageQueue::Block {
    Block* next;
    Node nodes[BlockNodes];
};

DownloadMessageQueue::DownloadMessageQueue() noexcept : queue(nullptr), freeNodes(nullptr), blocks(nullptr)
{}

DownloadMessageQueue::~DownloadMessageQueue()
{
    // Every node lives in a block, whether queued or free, so walking the blocks also releases the
    // text of messages nobody took. The nodes were built by placement new in raw memory, hence the
    // explicit destructor calls before memFree.
    while (blocks != nullptr) {
        Block* next = blocks->next;
        for (int32_t i = 0; i < BlockNodes; ++i) blocks->nodes[i].~Node();
        memFree(blocks);
        blocks = next;
    }
}

// The allocator is shared by all queues and changed without a lock, so set it while no queue is in
// use. Null brings back memAlloc. Blocks are released with memFree whichever allocator made them,
// so a replacement must return memory that memFree accepts.
DownloadMessageQueue::BlockAllocator DownloadMessageQueue::setBlockAllocator(BlockAllocator allocator) noexcept
{
    BlockAllocator previous = blockAllocator;
    blockAllocator = allocator;
    return previous;
}

// Under the lock.
DownloadMessageQueue::Node* DownloadMessageQueue::freeNode()
{
    // Nodes come a block at a time and go back to the free list after use, so memory grows only
    // with the largest number of messages waiting at once. A failed allocation throws before
    // either list is changed.
    if (freeNodes == nullptr) {
        void* memory = blockAllocator != nullptr ? blockAllocator(sizeof(Block)) : memAlloc(sizeof(Block));
        if (memory == nullptr) throw Zevrin::ExceptionMsg("[SequenceDetail::Block] Could not allocate memory");
        Block* block = static_cast<Block*>(memory);
        block->next = blocks;
        blocks = block;
        for (int32_t i = 0; i < BlockNodes; ++i) {
            Node* node = new (&block->nodes[i]) Node{0, RefString(), freeNodes};
            freeNodes = node;
        }
    }
    Node* node = freeNodes;
    freeNodes = node->next;
    return node;
}

// Formats under the lock because builder is shared by all callers. Throws when no node can be had;
// vprint catches that.
void DownloadMessageQueue::push(int32_t level, const char* format, va_list arguments)
{
    CriticalSectionGuard guard(&lock);
    Node* node = freeNode();
    builder.clear();
    builder.appendFormatV(format, arguments);
    // Trailing line ends are cut, as the sink prints whole lines: "done\r\n" has length 6 and is
    // stored as the 4 characters "done". A null text has length 0, so the loop never reads it.
    int64_t length = builder.length();
    const char* text = builder.c_str();
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r')) --length;
    node->level = level;
    if (text != nullptr)
        node->text.assignN(text, size_t(length));
    else
        node->text.release();
    node->next = queue;
    queue = node;
}

bool DownloadMessageQueue::take(int32_t* level, RefString* text)
{
    // Held until the node is back on the free list, since push may reuse it at once. With nothing
    // queued, level and text are left as they were.
    CriticalSectionGuard guard(&lock);
    Node* node = queue;
    if (node == nullptr) return false;
    queue = node->next;
    *level = node->level;
    text->moveAssign(node->text);
    node->text.release();
    node->next = freeNodes;
    freeNodes = node;
    return true;
}

// ---- the progress callback ---------------------------------------------------

MyProgressCallback::MyProgressCallback(Handle* wakeUp) noexcept : step(0), done(0), total(1), wakeUp(wakeUp)
{}

MyProgressCallback::~MyProgressCallback() = default;

void MyProgressCallback::signalWakeUp() noexcept
{
    // wakeUp is the address of the owner's handle, not the handle itself, so it is read afresh at
    // each signal. That lets the callback be built before the event exists, and a null handle just
    // means no signal.
    if (wakeUp != nullptr && *wakeUp != nullptr) Zevrin::threadsys::setEvent(*wakeUp);
}

// Clears an earlier stop request along with the progress, so it must run before a new download can
// be stopped. The total returns to 1 rather than 0 to stay a valid divisor. Messages still queued
// are kept.
int32_t MyProgressCallback::reset(int32_t)
{
    total.store(1);
    done.store(0);
    step.store(0);
    taskName.release();
    return 1;
}

// Returns the total that was set before. Unlike setDone it does not wake the UI loop; the new
// total shows at the loop's next pass.
int32_t MyProgressCallback::setTotal(int32_t n)
{
    return total.exchange(n);
}

int32_t MyProgressCallback::getTotal()
{
    return total.load();
}

void MyProgressCallback::setDone(int32_t n)
{
    done.store(n);
    signalWakeUp();
}

int32_t MyProgressCallback::getDone()
{
    return done.load();
}

int32_t MyProgressCallback::isCancelled()
{
    return step.load();
}

// Also serves as the stop request: abort passes 1, and isCancelled then answers non-zero until the
// next reset. The base class passes the value on before it is stored here.
void MyProgressCallback::forwardToChildren(int32_t n)
{
    Zevrin::ProgressCallback::forwardToChildren(n);
    step.store(n);
}

void MyProgressCallback::printTaskStart()
{
    if (!taskName.isEmpty()) printInfo("%s...", taskName.c_str());
}

void MyProgressCallback::printTaskDone()
{
    if (!taskName.isEmpty()) printInfo("%s...: done", taskName.c_str());
}

void MyProgressCallback::vprint(int32_t level, const char* format, va_list arguments)
{
    // An exception must not travel into the library's frames.
    try {
        queue.push(level, format, arguments);
    } catch (const Zevrin::ExceptionMsg&) {
        // The message is dropped, and with nothing queued there is nothing to wake the loop for.
        return;
    }
    signalWakeUp();
}

// ---- the message sink --------------------------------------------------------

DownloadMessageSink::DownloadMessageSink(InstallerUI* ui, PConsole* log, int32_t verbosity) noexcept
    : ui(ui), log(log), verbosity(verbosity)
{}

// The builder is not copied: it is scratch space that print clears each time.
DownloadMessageSink::DownloadMessageSink(const DownloadMessageSink& other) noexcept
    : ui(other.ui), log(other.log), verbosity(other.verbosity)
{}

// Turns a message level into the lowest verbosity that logs it: 9999 gives 1, 10000 gives 2 and
// 30000 gives 4.
int32_t DownloadMessageSink::band(int32_t level) noexcept
{
    if (level < 10000) return 1;
    if (level < 20000) return 2;
    if (level < 30000) return 3;
    return 4;
}

void DownloadMessageSink::print(int32_t level, const char* format, ...)
{
    // The two targets are chosen separately, and verbosity limits only the log. At verbosity 1 a
    // message of level 25000 is in band 3, so it goes to the front end alone; one of level 30000
    // goes to the log alone, and only from verbosity 4.
    bool toLog = log != nullptr && verbosity >= band(level);
    bool toFrontEnd = level <= 29999;
    if (!toLog && !toFrontEnd) return;
    va_list arguments;
    va_start(arguments, format);
    builder.clear();
    builder.appendFormatV(format, arguments);
    va_end(arguments);
    const char* text = builder.c_str() != nullptr ? builder.c_str() : "";
    if (toFrontEnd && ui != nullptr) ui->appendLogLine(text, false);
    // Passed through "%s" because the formatted text may itself hold percent signs.
    if (toLog) logLine(log, "%s", text);
}

// ---- the libraries -----------------------------------------------------------

RefString DownloaderLibLoaderRAII::networkingLibraryPath(const char* libraryPath)
{
    // Builds the path of the networking library beside the downloader, with the same extension:
    // "/opt/k/dl.so" splits into "/opt/k" and "dl.so" and gives "/opt/k/querl_networking.so".
    const char* path = libraryPath != nullptr ? libraryPath : "";
    const char* name = path;
    for (const char* p = path; *p != 0; ++p) {
        if (*p == '/' || *p == '\\') name = p + 1;
    }
    // Searched from the file name on, so a dot in a folder's name is not taken for the extension.
    const char* dot = strrchr(name, '.');
    StringBuilder text;
    text.appendN(path, name > path ? name - path - 1 : 0);
    text.append("/");
    text.append(NetworkingLibraryName);
    text.append(".");
    if (dot != nullptr) text.append(dot + 1);
    return text.toRefString();
}

// Failures are left in error for the caller to read with getError; the record may be used only
// when that is empty. The networking library is loaded first, but its absence alone is no error:
// only the downloader's handle decides.
DownloaderLibLoaderRAII::DownloaderLibLoaderRAII(const char* libraryPath)
    : networking(nullptr), downloader(nullptr), record{}
{
    ErrorChain loadError;
    networking = MtlLib::loadLibrary(networkingLibraryPath(libraryPath).textOrEmpty(), &loadError);
    downloader = MtlLib::loadLibrary(libraryPath, &loadError);
    if (downloader == nullptr) {
        ErrorChain::wrap(&error, &loadError, LoaderMethod, -1, "Failed to load shared library \"%s\"",
                         libraryPath != nullptr ? libraryPath : "");
        return;
    }
    InitDownloaderInterface entry =
        reinterpret_cast<InitDownloaderInterface>(MtlLib::libraryProc(downloader, "initDownloaderInterface"));
    if (entry == nullptr) {
        ErrorChain::make(&error, LoaderMethod, -1, "Could not load shared symbol");
        return;
    }
    // The library fills in the record itself, so the version can be checked only after this call.
    entry(&record);
    checkVersion();
}

// Uses a ready-made record. Both handles stay null, so the destructor unloads nothing and the
// giver must keep the functions callable.
DownloaderLibLoaderRAII::DownloaderLibLoaderRAII(const DownloaderInterface& given)
    : networking(nullptr), downloader(nullptr), record(given)
{
    checkVersion();
}

void DownloaderLibLoaderRAII::checkVersion()
{
    if (record.version != DownloaderInterfaceVersion) {
        ErrorChain::make(&error, LoaderMethod, -1, "Shared library version mismatch (expected %d, got %d)",
                         int(DownloaderInterfaceVersion), int(record.version));
    }
}

DownloaderLibLoaderRAII::~DownloaderLibLoaderRAII()
{
    // Unloaded in the reverse order of loading. The record's function pointers are dead from here
    // on.
    if (downloader != nullptr) MtlLib::freeLibrary(downloader);
    if (networking != nullptr) MtlLib::freeLibrary(networking);
}

// Keeps a pointer to the record rather than a copy, so the loader that owns it must outlive this
// object. As with the loader, a failure is left in error.
NetworkInitializerRAII::NetworkInitializerRAII(const DownloaderInterface* library) : library(library), context(nullptr)
{
    if (library != nullptr && library->createNetworkContext != nullptr) context = library->createNetworkContext();
    if (library == nullptr || library->initNetworking == nullptr) {
        ErrorChain::make(&error, InitializerMethod, -1, "Shared library not initialized");
        return;
    }
    char message[NetworkErrorBufferSize] = {};
    int32_t code = library->initNetworking(context, NetworkErrorBufferSize, message);
    // Ends the text whatever the library wrote into the buffer, since it is formatted with "%s"
    // below.
    message[NetworkErrorBufferSize - 1] = 0;
    if (code != 0) ErrorChain::make(&error, InitializerMethod, code, "%s", message);
}

NetworkInitializerRAII::~NetworkInitializerRAII()
{
    // Runs after a failed initialization too, and passes a null context when none was created.
    if (library != nullptr && library->releaseNetworkContext != nullptr) library->releaseNetworkContext(context);
}

// ---- the download object -----------------------------------------------------

MtlLibDownloadImpl::MtlLibDownloadImpl() noexcept
    : loader(nullptr),
      initializer(nullptr),
      progress(&wakeUp),
      jobInterface(nullptr),
      jobHandle(nullptr),
      result(-1),
      state(MtlLibStateIdle),
      wakeUp(Zevrin::threadsys::createEvent(false)),
      doneEvent(Zevrin::threadsys::createEvent(true))
{
    // Signalled while no download runs.
    if (doneEvent != nullptr) Zevrin::threadsys::setEvent(doneEvent);
}

MtlLibDownloadImpl::~MtlLibDownloadImpl()
{
    // Must come first: a running download still uses the events, the initializer and the loader.
    // The wait ends once runJob has let go of them all.
    abort(this, true);
    if (wakeUp != nullptr) Zevrin::threadsys::closeEvent(wakeUp);
    if (doneEvent != nullptr) Zevrin::threadsys::closeEvent(doneEvent);
    wakeUp = nullptr;
    doneEvent = nullptr;
    // Before the loader, because the initializer's destructor calls through the loader's record
    // into the loaded library.
    setNetworkInitializer(nullptr);
    setLibraryLoader(nullptr);
}

// Takes ownership and deletes the former loader; handing in the current one changes nothing, which
// spares it from being deleted while kept. An existing initializer points into the old loader's
// record, so replace the loader only while there is no initializer.
void MtlLibDownloadImpl::setLibraryLoader(DownloaderLibLoaderRAII* replacement)
{
    if (replacement == loader) return;
    delete loader;
    loader = replacement;
}

void MtlLibDownloadImpl::setNetworkInitializer(NetworkInitializerRAII* replacement)
{
    if (replacement == initializer) return;
    delete initializer;
    initializer = replacement;
}

// A total below 1 counts as 1. The half is added before the division, so the result is in effect
// cut off, not rounded: 2 of 3 gives 200.5 / 3 = 66.8, shown as 66. Nothing caps it, so a done
// above the total gives more than 100.
int32_t MtlLibDownloadImpl::percentage(int32_t done, int32_t total) noexcept
{
    float divisor = total < 1 ? 1.0f : float(total);
    return int32_t((float(done) * 100.0f + 0.5f) / divisor);
}

unsigned MtlLibDownloadImpl::downloadThreadProc(void* raw)
{
    MtlLibDownloadImpl* object = static_cast<MtlLibDownloadImpl*>(raw);
    const DownloaderInterface* library = object->jobInterface;
    int32_t outcome = -1;
    if (library != nullptr && library->runDownload != nullptr) outcome = library->runDownload(object->jobHandle);
    // The order matters: the result is stored before the state, so whoever sees the worker done
    // reads the final result. The event comes last and saves the UI loop the rest of its wait.
    object->result.store(outcome);
    object->state.store(MtlLibStateWorkerDone);
    if (object->wakeUp != nullptr) Zevrin::threadsys::setEvent(object->wakeUp);
    return 0;
}

// Runs a whole download on the calling thread, returning when it is over. The loader and the
// initializer are kept for later calls, which then ignore libraryPath; a loader that failed is
// kept as well, and its error is reported again each time.
int32_t MtlLibDownloadImpl::download(const char* libraryPath, InstallerUI* ui, PConsole* log, int32_t verbosity,
                                     MtlLibDownloadParams* parameters)
{
    result.store(-1);
    DownloadMessageSink sink(ui, log, verbosity);
    sink.print(MtlLibLevelInfo, "%s", "Downloading material library started");
    int32_t outcome = MtlLibDownloadFailed;
    if (loader == nullptr) {
        DownloaderLibLoaderRAII* made = new DownloaderLibLoaderRAII(libraryPath);
        if (made == nullptr) {
            sink.print(MtlLibLevelError, "Error: %s", "out of memory");
        }
        setLibraryLoader(made);
    }
    if (loader != nullptr && !loader->getError().isEmpty()) {
        sink.print(MtlLibLevelError, "Error: %s", chainText(loader->getError()).textOrEmpty());
    } else if (loader != nullptr) {
        if (initializer == nullptr) setNetworkInitializer(new NetworkInitializerRAII(&loader->getInterface()));
        if (initializer == nullptr || !initializer->getError().isEmpty()) {
            ErrorChain cause;
            if (initializer != nullptr) cause = initializer->getError();
            ErrorChain chain;
            ErrorChain::wrap(&chain, &cause, DownloadMethod, -1, "Failed to initialize networking");
            sink.print(MtlLibLevelError, "Error: %s", chainText(chain).textOrEmpty());
        } else {
            outcome = runJob(ui, sink, parameters);
        }
    }
    if (ui != nullptr) ui->appendLogLine(nullptr, true);
    return outcome;
}

int32_t MtlLibDownloadImpl::runJob(InstallerUI* ui, DownloadMessageSink& sink, MtlLibDownloadParams* parameters)
{
    const DownloaderInterface* library = &loader->getInterface();
    // The callback is reset before the state says "running", so that a stop
    // asked for as soon as the state shows it is never wiped out.
    progress.reset(0);
    // Before the state leaves idle: an abort that sees the download running must find the event
    // unsignalled, or its wait would return at once.
    if (doneEvent != nullptr) Zevrin::threadsys::resetEvent(doneEvent);
    state.store(MtlLibStateRunning);
    progress.printInfo("%s", "Download started");
    // Both fields are read by the worker without a lock, so they are set before it starts and
    // cleared only after it has been joined.
    jobInterface = library;
    jobHandle = library->createDownload != nullptr ? library->createDownload(&progress, parameters) : nullptr;
    void* worker = MtlLib::startWorker(&MtlLibDownloadImpl::downloadThreadProc, this);
    if (worker == nullptr) {
        // No thread: the job ends at once, as a failed one.
        result.store(-1);
        state.store(MtlLibStateWorkerDone);
    }
    // Also run when no worker started: the state already says done, so the loop makes a single
    // pass that shows the queued messages, and ends.
    runUiLoop(ui, sink);
    // The worker still touches wakeUp after it has set the state, so the end of the loop alone
    // does not mean it has let go of the object.
    if (worker != nullptr) MtlLib::joinWorker(worker);
    int32_t outcome = MtlLibDownloadSucceeded;
    // The stop request is looked at only after a non-zero result, so a download that completed
    // despite a late stop counts as succeeded.
    if (result.load() != 0) outcome = progress.getStep() != 0 ? MtlLibDownloadCancelled : MtlLibDownloadFailed;
    if (library->destroyDownload != nullptr) library->destroyDownload(jobHandle);
    jobHandle = nullptr;
    jobInterface = nullptr;
    // Only now is the library free of this download: a waiting abort (the
    // installer's destructor among them) may go on and unload it, so the
    // done event is the last thing this call touches of the object.
    state.store(MtlLibStateIdle);
    if (doneEvent != nullptr) Zevrin::threadsys::setEvent(doneEvent);
    return outcome;
}

void MtlLibDownloadImpl::runUiLoop(InstallerUI* ui, DownloadMessageSink sink)
{
    if (ui != nullptr) ui->beginProgress();
    uint32_t lastFlush = Zevrin::threadsys::tickCount();
    int32_t lastPercentage = 0;
    for (;;) {
        // Unsigned subtraction stays right when the tick counter wraps. With 120 ms gone since the
        // last flush the wait is 380 ms; with 495 gone the remaining 5 are raised to 10.
        uint32_t elapsed = Zevrin::threadsys::tickCount() - lastFlush;
        uint32_t wait = elapsed < FlushIntervalMs ? FlushIntervalMs - elapsed : 0;
        if (wait < MinimumWaitMs) wait = MinimumWaitMs;
        if (wakeUp != nullptr)
            Zevrin::threadsys::waitEvent(wakeUp, wait);
        else
            Zevrin::threadsys::sleepMilliseconds(wait);
        // Read before the progress and the messages, and tested only at the end of the pass. If
        // the worker is done here, all it queued is already there and this pass shows it; a state
        // read after the draining could miss messages queued in between.
        int32_t seen = state.load();
        int32_t shown = percentage(progress.getDone(), progress.getTotal());
        // The front end hears only of changes, and as the last value starts at 0, an initial 0 is
        // not sent.
        if (shown != lastPercentage) {
            if (ui != nullptr) ui->setProgress(shown);
            lastPercentage = shown;
        }
        int32_t level = 0;
        RefString text;
        while (progress.messages().take(&level, &text)) sink.print(level, "%s", text.textOrEmpty());
        uint32_t now = Zevrin::threadsys::tickCount();
        // Measured apart from the wait, because progress and messages wake the loop far more often
        // than a flush is due.
        if (now - lastFlush >= FlushIntervalMs) {
            if (ui != nullptr) ui->appendLogLine(nullptr, true);
            lastFlush = now;
        }
        if (seen == MtlLibStateWorkerDone) break;
    }
    if (ui != nullptr) {
        ui->endProgress();
        ui->appendLogLine(nullptr, true);
    }
}

// Static, so that a null object can be passed. Without wait it only asks for the stop and returns.
// With wait it must not be called from the thread that runs download, the front end's callbacks
// included: that same thread sets the done event, so the wait would never end.
void MtlLibDownloadImpl::abort(MtlLibDownloadImpl* object, bool wait)
{
    if (object == nullptr || object->state.load() == MtlLibStateIdle) return;
    object->progress.forwardToChildren(1);
    // The done event (manual reset) is set only as the download's last
    // touch of the object; the state turns idle just before, so waiting on
    // the state alone could let the object go while it is still touched.
    if (wait && object->doneEvent != nullptr)
        Zevrin::threadsys::waitEvent(object->doneEvent, Zevrin::threadsys::Infinite);
}

// ---- the folder settings -----------------------------------------------------

RefString wideToRefString(const WChar16* text)
{
    if (text == nullptr) return RefString("");
    // The first call only measures. The count leaves out the closing zero, which is why the second
    // call is given one byte more.
    int32_t needed = utf16ToUtf8(text, nullptr, 0);
    RefString out;
    char* buffer = out.reserve(size_t(needed), false);
    if (buffer == nullptr) return RefString();
    utf16ToUtf8(text, buffer, needed + 1);
    buffer[needed] = 0;
    return out;
}

EnvVarSetting::EnvVarSetting(const char* name, const char* defaultValue) noexcept
    : name(name), cached(false), defaultValue(defaultValue)
{}

void EnvVarSetting::readEnvVar()
{
    // Set first, so that each early return leaves the default: variable missing, no memory, or a
    // value that is empty.
    value = defaultValue;
    int32_t length = getEnv(name.textOrEmpty(), nullptr, 0);
    if (length <= 0) return;
    char* buffer = static_cast<char*>(memAlloc(size_t(length) + 1));
    if (buffer == nullptr) return;
    if (getEnv(name.textOrEmpty(), buffer, length + 1) > 0 && buffer[0] != 0) value = buffer;
    memFree(buffer);
}

const RefString& EnvVarSetting::get()
{
    // The environment is read once per object, and later changes to the variable go unseen by it.
    // getPathToMTLLib makes a new object at each call and so reads the current value.
    if (!cached) {
        readEnvVar();
        cached = true;
    }
    return value;
}

// Tries the environment variable, then the registry, then the documents folder with FolderSuffix
// added, and takes the first that is not empty; source tells which one it was. The error pointer
// is returned so that callers can test it in the same expression.
ErrorChain* getPathToMTLLib(ErrorChain* error, RefString* folder, int32_t* source)
{
    ErrorChain::reset(error);
    *source = MtlLibFolderEnvironment;
    EnvVarSetting setting(MtlLibFolderVariable, "");
    *folder = setting.get();
    if (folder->isEmpty()) {
        // A registry that gives no folder is no failure, as the documents folder is still to be
        // tried.
        ErrorChain ignored;
        getMTLLibDir(&ignored, folder);
        *source = MtlLibFolderRegistry;
    }
    if (folder->isEmpty()) {
        RefString documents;
        if (!documentsFolder(&documents)) {
            *source = MtlLibFolderNone;
            return ErrorChain::make(error, "getPathToMTLLib", -1, "SHGetSpecialFolderPathW() failed");
        }
        documents.append(FolderSuffix);
        *folder = documents;
        *source = MtlLibFolderDocuments;
    }
    return error;
}

// ---- the installer's part ----------------------------------------------------

namespace {

constexpr int32_t FolderValueSize = 2048;

const char* statusText(int32_t outcome)
{
    if (outcome == MtlLibDownloadSucceeded) return "0";
    return outcome == MtlLibDownloadCancelled ? "2" : "1";
}

}  // namespace

// Returns 0 only when the files are downloaded and the folder is saved. Failure and cancellation
// both give -1, and only the status variable tells them apart. The early returns before the
// download leave that variable untouched.
int32_t Installer::downloadMaterialLibrary(InstallerUI* ui)
{
    char libraryPath[PathSize];
    int32_t located = getFileSetDest(MtlLibDownloaderAlias, libraryPath, PathSize);
    if (located != 0) {
        logLine(log, "%s", "Could not obtain mtmlib shared library location.");
        return located;
    }
    char folder[FolderValueSize];
    if (variables.getVariable(getControlVariableName(SlotMtllibDldDir), folder, FolderValueSize, nullptr) !=
        LookupStored) {
        logLine(log, "%s", "Could not obtain material library download location.");
        return -1;
    }
    char proxy[FolderValueSize];
    // The variable has to be defined, but may be empty: an empty value means a download without a
    // proxy.
    if (variables.getValue("OS_HTTP_PROXY", proxy, FolderValueSize) != LookupAnswered) {
        logLine(log, "%s", "HTTP proxy variable is not defined.");
        return -1;
    }
    MtlLibDownloadParams parameters{RefString(), proxy[0] != 0 ? MtlLibProxyGiven : MtlLibProxyNone,
                                    RefString(proxy[0] != 0 ? proxy : nullptr), RefString(folder)};
    // Kept after the download, so that a later one reuses the loaded libraries;
    // releaseMtlLibDownload deletes it.
    if (mtlLibDownload == nullptr) mtlLibDownload = new MtlLibDownloadImpl();
    int32_t outcome = MtlLibDownloadFailed;
    if (mtlLibDownload != nullptr) {
        outcome = mtlLibDownload->download(libraryPath, ui, log, logVerbosity, &parameters);
    } else {
        logLine(log, "Error: %s", "out of memory");
    }
    setControlVariable(SlotMtllibDldStatus, statusText(outcome));
    if (outcome != MtlLibDownloadSucceeded) return -1;
    ErrorChain error;
    // The folder is saved only after a successful download. When saving fails the status stays
    // "0", though the call returns -1.
    if (!setPathToMTLLib(&error, RefString(folder))->isEmpty()) {
        logLine(log, "Could not set save MtlLib path to registry: %s",
                error.isEmpty() ? "<unknown>" : ErrorChain::toString(&error).textOrEmpty());
        return -1;
    }
    return 0;
}

// Blocks until the download has let go of the library, so call it from another thread than the one
// downloading. With no download object it returns at once.
void Installer::abortMaterialLibraryDownload()
{
    MtlLibDownloadImpl::abort(mtlLibDownload, true);
}

void Installer::releaseMtlLibDownload()
{
    // The destructor stops a running download and waits for it. With the pointer cleared, a second
    // release does nothing and a later download makes a new object.
    delete mtlLibDownload;
    mtlLibDownload = nullptr;
}

void Installer::applyMtlLibDefault()
{
    // No buffer is passed, since only the variable's presence matters: without it there is no
    // default to set.
    if (variables.getVariable(getControlVariableName(SlotMtllibDldDir), nullptr, 0, nullptr) != LookupStored) return;
    ErrorChain error;
    RefString folder;
    int32_t source = MtlLibFolderNone;
    if (!getPathToMTLLib(&error, &folder, &source)->isEmpty()) {
        logLine(log, "ERROR: failed to obtain default material library path: %s",
                ErrorChain::toString(&error).textOrEmpty());
    }
    // A failed search is only logged above; the folder is then empty and the variable keeps its
    // value.
    if (!folder.isEmpty()) variables.setValue("MTLLIB_DOWNLOAD_DIR", folder.c_str());
}
