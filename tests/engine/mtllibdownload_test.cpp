// The material-library download's machinery with a downloader interface of
// the test's own (no library is loaded): the message queue and sink, the
// progress callback, the percentage, the download's steps, its errors and
// its cancellation from another thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/MtlLibDownload.h"
#include "foundation/ConsoleOutput.h"
#include "foundation/Memory.h"
#include "tests/support/CapturingLog.h"
#include "tests/support/RecordingUI.h"

namespace {

// What the fake library saw and does; one download at a time.
struct FakeLibrary {
    // One entry for each interface call in order, apart from runDownload; an entry ending in
    // "(other)" or "(bad)" marks a call that came with the wrong handle, context or buffer size.
    std::vector<std::string> calls;
    int32_t runResult = 0;
    // Makes fakeRun stay until the callback reports a stop and then return 9, whatever runResult
    // says.
    bool waitForStop = false;
    bool slowDestroy = false;
    int32_t initResult = 0;
    int32_t files = 3;
    // Atomic because the downloading thread sets it while the test thread polls it. Nothing in the
    // fake clears it, so a second run needs it reset by hand.
    std::atomic<bool> running{false};
    std::string folder;
    int32_t proxyMode = 0;
    // Kept by fakeCreate, since fakeRun is given only the handle.
    Zevrin::ProgressCallback* callback = nullptr;
};
// The interface is made of plain function pointers without a user argument, so the fake functions
// reach their state through this pointer. It must be set before a download starts and stay valid
// until the MtlLibDownloadImpl is gone, as its end still calls fakeRelease.
FakeLibrary* fake = nullptr;
// Only its address matters: it serves as the network context, and the init and release functions
// compare against it.
int contextToken = 0;

void* fakeCreate(Zevrin::ProgressCallback* callback, MtlLibDownloadParams* parameters)
{
    fake->calls.push_back("create");
    fake->callback = callback;
    fake->folder = parameters->downloadFolder.textOrEmpty();
    fake->proxyMode = parameters->proxyMode;
    // The handle is the fake itself, which lets fakeDestroy tell whether the same handle came
    // back.
    return fake;
}
void fakeDestroy(void* handle)
{
    // The sleep comes before the entry is recorded, so a stop that returned too early would not
    // yet find "destroy" as the last call.
    if (fake->slowDestroy) std::this_thread::sleep_for(std::chrono::milliseconds(40));
    fake->calls.push_back(handle == fake ? "destroy" : "destroy(other)");
}
int32_t fakeRun(void*)
{
    Zevrin::ProgressCallback* callback = fake->callback;
    fake->running = true;
    // With files at 3 this announces a total of 3, then a message and a done count for 1, 2 and 3,
    // so the last progress is 3 of 3, or 100 percent.
    callback->setTotal(fake->files);
    for (int32_t i = 1; i <= fake->files; ++i) {
        callback->printInfo("file %d\n", int(i));
        callback->setDone(i);
    }
    if (fake->waitForStop) {
        while (callback->isCancelled() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return 9;
    }
    return fake->runResult;
}
void* fakeContext()
{
    fake->calls.push_back("context");
    return &contextToken;
}
void fakeRelease(void* context)
{
    fake->calls.push_back(context == &contextToken ? "release" : "release(other)");
}
int32_t fakeInit(void* context, int32_t size, char* buffer)
{
    fake->calls.push_back(context == &contextToken && size == 512 ? "init" : "init(bad)");
    // The text is written only on failure; together with the returned code it must show up in the
    // error, as in "7: no network here".
    if (fake->initResult != 0) snprintf(buffer, size_t(size), "%s", "no network here");
    return fake->initResult;
}

DownloaderInterface fakeInterface(int32_t version = DownloaderInterfaceVersion)
{
    // Value-initialised, so an entry not assigned below is null rather than garbage.
    DownloaderInterface record{};
    record.version = version;
    record.createDownload = fakeCreate;
    record.destroyDownload = fakeDestroy;
    record.runDownload = fakeRun;
    record.createNetworkContext = fakeContext;
    record.releaseNetworkContext = fakeRelease;
    record.initNetworking = fakeInit;
    return record;
}

struct DownloadFixture : ::testing::Test {
    FakeLibrary library;
    RecordingUI ui;
    CapturingLog log;
    MtlLibDownloadParams parameters{RefString(), MtlLibProxyNone, RefString(), RefString("C:\\Materials")};

    void SetUp() override { fake = &library; }
    void TearDown() override { fake = nullptr; }

    // The library path is never opened because each test hands the object a loader first. The
    // default verbosity of 3 lets informational messages into the log as well as the front end.
    int32_t run(MtlLibDownloadImpl& object, int32_t verbosity = 3)
    {
        return object.download("unused", &ui, &log, verbosity, &parameters);
    }
    std::vector<std::string> lines() const { return ui.logLines(); }
    bool shown(const std::string& line) const
    {
        for (const std::string& seen : lines()) {
            if (seen == line) return true;
        }
        return false;
    }
};

TEST(MtlLibPercentage, RoundsAndTruncates)
{
    // The fraction is cut, not rounded: 2 of 3 is 66 and 7 of 1000 is 0. A total of zero or below
    // counts as finished and gives 100, which also avoids dividing by zero.
    struct Case {
        int32_t done, total, expected;
    } cases[] = {{1, 3, 33}, {3, 3, 100}, {2, 3, 66}, {0, 5, 0}, {1, 0, 100}, {1, -4, 100}, {7, 1000, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(MtlLibDownloadImpl::percentage(c.done, c.total), c.expected) << c.done << "/" << c.total;
    }
}

TEST(MtlLibSink, BandsDecideWhereMessagesGo)
{
    // Levels come in bands of 10000. The log takes a message when level / 10000 is below the
    // verbosity: 19998 is in band 1 and passes at 2, while 20000 is in band 2 and does not. The
    // front end ignores the verbosity and shows everything below 30000.
    struct Case {
        int32_t level, verbosity;
        bool frontEnd, logged;
    } cases[] = {
        {0, 0, true, false},      {0, 1, true, true},      {9999, 1, true, true},  {10000, 1, true, false},
        {19998, 2, true, true},   {20000, 2, true, false}, {29999, 3, true, true}, {30000, 3, false, false},
        {39998, 0, false, false}, {39998, 4, false, true},
    };
    for (const Case& c : cases) {
        RecordingUI ui;
        CapturingLog log;
        DownloadMessageSink sink(&ui, &log, c.verbosity);
        sink.print(c.level, "%s %d", "line", 5);
        EXPECT_EQ(ui.logLines().size(), c.frontEnd ? 1u : 0u) << c.level << " " << c.verbosity;
        EXPECT_EQ(log.has("line 5"), c.logged) << c.level << " " << c.verbosity;
    }
    RecordingUI ui;
    // Without a log the debug line has nowhere to go even at verbosity 4, since its level is above
    // the front end's limit; only the error remains.
    DownloadMessageSink withoutLog(&ui, nullptr, 4);
    withoutLog.print(39998, "%s", "debug");
    withoutLog.print(0, "%s", "error");
    EXPECT_EQ(ui.logLines(), std::vector<std::string>{"error"});
}

TEST(MtlLibSink, TextReachesTheLogUnchanged)
{
    CapturingLog log;
    DownloadMessageSink sink(nullptr, &log, 4);
    // The percent signs arrive as an argument. If the finished line were used as a format again on
    // its way to the log, %s and %n would read arguments that do not exist.
    sink.print(0, "%s", "100% done %s %n");
    EXPECT_EQ(log.all(), std::vector<std::string>{"100% done %s %n"});
}

// The queue takes a va_list, which only a variadic function can make from plain arguments.
void pushText(DownloadMessageQueue& queue, int32_t level, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    queue.push(level, format, arguments);
    va_end(arguments);
}

TEST(MtlLibQueue, WaitingMessagesComeOutNewestFirstWithoutLineEnds)
{
    DownloadMessageQueue queue;
    // The levels differ as well as the texts, so a message paired with another's level would be
    // noticed. The whole run of \r and \n at the end has to go, not just one character.
    for (int i = 0; i < 10; ++i) pushText(queue, 20000 + i, "message %d\r\n\n", i);
    int32_t level = 0;
    RefString text;
    for (int i = 9; i >= 0; --i) {
        ASSERT_TRUE(queue.take(&level, &text));
        EXPECT_EQ(level, 20000 + i);
        EXPECT_STREQ(text.textOrEmpty(), ("message " + std::to_string(i)).c_str());
    }
    EXPECT_FALSE(queue.take(&level, &text));
    // Nodes are reused beyond one block.
    for (int i = 0; i < 2500; ++i) {
        pushText(queue, 1, "%d", i);
        // Taking after every second push mixes reused nodes with new ones and leaves 1250 of the
        // 2500 messages waiting, which the queue's destructor has to cope with.
        if (i % 2 == 0) {
            ASSERT_TRUE(queue.take(&level, &text));
        }
    }
}

void* noBlock(size_t)
{
    return nullptr;
}

TEST(MtlLibQueue, MissingMemoryThrowsFromTheQueueButNotIntoTheLibrary)
{
    // The allocator is shared by all queues, so the previous one must be put back at the end or
    // later tests would fail for want of memory.
    DownloadMessageQueue::BlockAllocator previous = DownloadMessageQueue::setBlockAllocator(noBlock);
    {
        DownloadMessageQueue queue;
        try {
            pushText(queue, 0, "%s", "lost");
            // Records the failure without leaving the test, so the allocator is still restored
            // below.
            ADD_FAILURE() << "no exception";
        } catch (const Zevrin::ExceptionMsg& error) {
            EXPECT_STREQ(error.what(), "[SequenceDetail::Block] Could not allocate memory");
        }
        // The library calls printInfo through the callback, and an exception must not travel
        // through its frames; the message is dropped instead and the queue stays empty.
        MyProgressCallback callback(nullptr);
        EXPECT_NO_THROW(callback.printInfo("%s", "dropped"));
        int32_t level;
        RefString text;
        EXPECT_FALSE(callback.messages().take(&level, &text));
    }
    DownloadMessageQueue::setBlockAllocator(previous);
}

TEST(MtlLibCallback, CountersAndTheStopRequest)
{
    Zevrin::threadsys::Handle wakeUp = Zevrin::threadsys::createEvent(false);
    MyProgressCallback callback(&wakeUp);
    callback.setTotal(8);
    callback.setDone(2);
    // A timeout of 0 only polls, so the event must already have been signalled by the setters.
    EXPECT_TRUE(Zevrin::threadsys::waitEvent(wakeUp, 0));
    EXPECT_EQ(callback.getTotal(), 8);
    EXPECT_EQ(callback.getDone(), 2);
    EXPECT_EQ(callback.isCancelled(), 0);
    // The stop request is the callback's step: a nonzero value makes isCancelled answer 1.
    callback.forwardToChildren(1);
    EXPECT_EQ(callback.isCancelled(), 1);
    EXPECT_EQ(callback.getStep(), 1);
    // Returns the step that was in force and sets the new one. The total goes back to 1, not 0,
    // because 0 of 1 is 0 percent whereas a total of 0 would count as 100.
    EXPECT_EQ(callback.reset(0), 1);
    EXPECT_EQ(callback.getTotal(), 1);
    EXPECT_EQ(callback.getDone(), 0);
    EXPECT_EQ(callback.getStep(), 0);
    EXPECT_EQ(callback.hasMessageLoop(), 0);
    callback.printTaskStart();  // no task name: nothing
    callback.printWarning("%s\n", "queued");
    EXPECT_TRUE(Zevrin::threadsys::waitEvent(wakeUp, 0));
    int32_t level;
    RefString text;
    ASSERT_TRUE(callback.messages().take(&level, &text));
    EXPECT_EQ(level, 19998);
    EXPECT_STREQ(text.textOrEmpty(), "queued");
    // The warning was the only message, which also shows that printTaskStart queued nothing.
    EXPECT_FALSE(callback.messages().take(&level, &text));
    Zevrin::threadsys::closeEvent(wakeUp);
}

TEST_F(DownloadFixture, SuccessRelaysProgressAndMessagesAndKeepsTheNetwork)
{
    {
        MtlLibDownloadImpl object;
        object.setLibraryLoader(new DownloaderLibLoaderRAII(fakeInterface()));
        EXPECT_EQ(run(object), MtlLibDownloadSucceeded);
        EXPECT_EQ(object.getState(), MtlLibStateIdle);
        EXPECT_EQ(object.getResult(), 0);
        EXPECT_EQ(library.folder, "C:\\Materials");
        EXPECT_EQ(library.proxyMode, MtlLibProxyNone);
        std::vector<std::string> shownLines = lines();
        ASSERT_FALSE(shownLines.empty());
        EXPECT_EQ(shownLines.front(), "Downloading material library started");
        EXPECT_TRUE(shown("Download started"));
        for (const char* line : {"file 1", "file 2", "file 3"}) EXPECT_TRUE(shown(line)) << line;
        EXPECT_TRUE(log.has("file 3"));
        std::vector<std::string> progress = ui.callsOf("setProgress(");
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back(), "setProgress(100)");
        EXPECT_EQ(ui.calls().back(), "appendLogLine(<null>, 1)");

        library.files = 1;
        EXPECT_EQ(run(object), MtlLibDownloadSucceeded);
        // The second run has no "context" or "init" of its own: the network is set up once for
        // each object, while every download is created and destroyed.
        EXPECT_EQ(library.calls,
                  (std::vector<std::string>{"context", "init", "create", "destroy", "create", "destroy"}));
    }
    // Checked after the inner scope because the network context is released only when the object
    // is destroyed.
    EXPECT_EQ(library.calls.back(), "release");
}

TEST_F(DownloadFixture, FailuresOfTheLibraryGiveOneAndTheirError)
{
    struct Case {
        const char* name;
        int32_t version;
        int32_t initResult;
        bool noInit;
        bool noRun;
        int32_t runResult;
        // Null where only the result is checked and no error line is expected by the test.
        const char* error;
    } cases[] = {
        {"version", 99, 0, false, false, 0,
         "Error: [DownloaderLibLoaderRAII::DownloaderLibLoaderRAII] -1: Shared library version mismatch (expected "
         "100, got 99)"},
        {"network", 100, 7, false, false, 0,
         "Error: [MtlLibDownloadImpl::download] -1: Failed to initialize networking | "
         "[NetworkInitializerRAII::NetworkInitializerRAII] 7: no network here"},
        {"no network entry", 100, 0, true, false, 0,
         "Error: [MtlLibDownloadImpl::download] -1: Failed to initialize networking | "
         "[NetworkInitializerRAII::NetworkInitializerRAII] -1: Shared library not initialized"},
        {"run fails", 100, 0, false, false, 4, nullptr},
        {"no run entry", 100, 0, false, true, 0, nullptr},
    };
    for (const Case& c : cases) {
        // Declared before the object so that it outlives it; the object's destructor may still
        // call into the fake.
        FakeLibrary fresh;
        fake = &fresh;
        fresh.initResult = c.initResult;
        fresh.runResult = c.runResult;
        ui.clear();
        DownloaderInterface record = fakeInterface(c.version);
        if (c.noInit) record.initNetworking = nullptr;
        if (c.noRun) record.runDownload = nullptr;
        MtlLibDownloadImpl object;
        // A wrong version does not throw here: the loader keeps its error, and each run reports
        // it.
        object.setLibraryLoader(new DownloaderLibLoaderRAII(record));
        // The second attempt shows that a failure is not remembered silently: the same error must
        // be reported again, hence the count of 2 below.
        for (int attempt = 0; attempt < 2; ++attempt) {
            EXPECT_EQ(run(object, 1), MtlLibDownloadFailed) << c.name;
            if (c.error != nullptr) {
                EXPECT_TRUE(shown(c.error)) << c.name << ": " << ::testing::PrintToString(lines());
                EXPECT_TRUE(log.has(c.error)) << c.name;
            }
        }
        if (c.error != nullptr) {
            int errors = 0;
            for (const std::string& line : lines()) errors += line == c.error;
            EXPECT_EQ(errors, 2) << c.name;
        }
        if (c.noRun) {
            EXPECT_EQ(object.getResult(), -1);
        }
    }
    // The pointer still names the last case's library, which ended with its loop pass.
    fake = &library;
}

TEST_F(DownloadFixture, AStopFromAnotherThreadEndsTheDownloadAsCancelled)
{
    library.waitForStop = true;
    library.slowDestroy = true;
    MtlLibDownloadImpl object;
    object.setLibraryLoader(new DownloaderLibLoaderRAII(fakeInterface()));
    // With no download running, a stop leaves no request behind and returns at once, even when
    // asked to wait.
    MtlLibDownloadImpl::abort(&object, true);  // idle: nothing
    EXPECT_EQ(object.getCallback().getStep(), 0);
    std::atomic<int32_t> outcome{-5};
    std::thread worker([&] { outcome = run(object); });
    while (!library.running) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Sent only after the library reported that it runs; an earlier stop could meet an idle object
    // and be ignored, and the worker would then never end.
    MtlLibDownloadImpl::abort(&object, true);
    // The waiting stop returns only once the library is done with the
    // download, so that the library may be unloaded then.
    EXPECT_EQ(object.getState(), MtlLibStateIdle);
    EXPECT_EQ(library.calls.back(), "destroy");
    worker.join();
    // The library's 9 would otherwise mean a failure, as its 4 does in the test above; the stop
    // request turns the outcome into a cancellation, while getResult still gives the library's own
    // code.
    EXPECT_EQ(outcome.load(), MtlLibDownloadCancelled);
    EXPECT_EQ(object.getResult(), 9);

    // The next download starts without the old request.
    library.waitForStop = false;
    library.running = false;
    EXPECT_EQ(run(object), MtlLibDownloadSucceeded);
}

TEST(MtlLibFolder, TheEnvironmentVariableComesFirstAndIsReadAnew)
{
    setEnv(MtlLibFolderVariable, "D:\\Libraries\\Mtl");
    ErrorChain error;
    RefString folder;
    int32_t source = -1;
    EXPECT_TRUE(getPathToMTLLib(&error, &folder, &source)->isEmpty());
    EXPECT_STREQ(folder.textOrEmpty(), "D:\\Libraries\\Mtl");
    EXPECT_EQ(source, MtlLibFolderEnvironment);
    // The second call must see the new value, unlike an EnvVarSetting, which keeps its first.
    setEnv(MtlLibFolderVariable, "E:\\Other");
    getPathToMTLLib(&error, &folder, &source);
    EXPECT_STREQ(folder.textOrEmpty(), "E:\\Other");
    setEnv(MtlLibFolderVariable, nullptr);
}

TEST(MtlLibFolder, ASettingIsCachedAfterItsFirstRead)
{
    setEnv("MTLLIB_TEST_SETTING", "first");
    EnvVarSetting setting("MTLLIB_TEST_SETTING", "fallback");
    EXPECT_STREQ(setting.get().textOrEmpty(), "first");
    setEnv("MTLLIB_TEST_SETTING", "second");
    EXPECT_STREQ(setting.get().textOrEmpty(), "first");
    setEnv("MTLLIB_TEST_SETTING", nullptr);
    // A new object is needed here, as the earlier one would go on answering "first".
    EnvVarSetting unset("MTLLIB_TEST_SETTING", "fallback");
    EXPECT_STREQ(unset.get().textOrEmpty(), "fallback");
}

TEST(MtlLibLoader, TheNetworkingLibraryLiesBesideTheDownloader)
{
    // The folder ends at the last separator of either kind and is joined with a slash; the
    // extension is taken over from the downloader. A dot in a folder name, as in dir.v2, is no
    // extension, so a downloader without one leaves the name ending in a bare dot.
    struct Case {
        const char* library;
        const char* expected;
    } cases[] = {
        {"C:\\Product\\bin\\mtl_downloader.dll", "C:\\Product\\bin/querl_networking.dll"},
        {"C:/Product/mtl.so", "C:/Product/querl_networking.so"},
        {"D:\\dir.v2\\loader", "D:\\dir.v2/querl_networking."},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(DownloaderLibLoaderRAII::networkingLibraryPath(c.library).textOrEmpty(), c.expected);
    }
}

}  // namespace
