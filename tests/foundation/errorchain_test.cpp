/*
 * Builds error chains, then checks their rendered text, codes, reference counts and the links they
 * free. A chain is a holder whose head link is the newest error, and each link points to its
 * cause, so text() prints the newest first with " | " between links. Tests reach into the chain in
 * two ways: through a link's own freeFunction, which one test replaces to count releases, and
 * through the static link allocator, which the fixture replaces with one that fails. The fixture
 * saves and restores that allocator because the setting outlasts a single test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/ErrorChain.h"

namespace {

std::string text(const ErrorChain& e)
{
    // The local RefString holds the rendered text until it is copied into the returned string. A
    // null text is spelled out, since a std::string must not be built from a null pointer.
    RefString s = ErrorChain::toString(&e);
    return s.c_str() ? s.c_str() : "(null)";
}

// head() gives a const link; the cast lets a test replace freeFunction in a link the chain still
// owns.
ErrorChainLink* mutableHead(const ErrorChain& e)
{
    return const_cast<ErrorChainLink*>(e.head());
}

// Global because the free function receives just the block and has no place for a counter. The
// test that uses it sets it to zero first.
int freedLinks = 0;
// Counts the call and still releases the block with free, so it suits links whose memory came from
// malloc.
void countingFree(void* block)
{
    ++freedLinks;
    free(block);
}

void* failingAllocator(size_t)
{
    return nullptr;
}

// The two-link example: "[BackupFile::addFile] -1: Not in write mode | -2".
void makeExample(ErrorChain* e)
{
    // The order matters: push puts its link in front, so the -2 made first becomes the cause and
    // -1 the head.
    ErrorChain::make(e, nullptr, -2, nullptr);
    ErrorChain::push(e, "BackupFile::addFile", -1, "Not in %s mode", "write");
}

}  // namespace

TEST(ErrorChain, Rendering)
{
    ErrorChain empty;
    EXPECT_EQ(text(empty), "No error");
    EXPECT_EQ(std::string(ErrorChain::toString(nullptr).c_str()), "No error");

    struct Case {
        const char* method;
        int32_t code;
        const char* message;
        const char* expected;
    };
    // Null and empty differ for the method but not for the message: a null method prints no
    // brackets and an empty one prints "[]", while a message of either kind leaves out the ": ".
    const Case cases[] = {
        {nullptr, -1, nullptr, "-1"},      {"", -1, nullptr, "[] -1"},    {"A::b", 2, nullptr, "[A::b] 2"},
        {nullptr, -7, "lost", "-7: lost"}, {"A::b", -1, "", "[A::b] -1"},
    };
    for (const Case& c : cases) {
        ErrorChain e;
        // A null message is passed as a null format and an empty one is formatted through "%s", so
        // the two take different ways into make.
        if (c.message)
            ErrorChain::make(&e, c.method, c.code, "%s", c.message);
        else
            ErrorChain::make(&e, c.method, c.code, nullptr);
        EXPECT_EQ(text(e), c.expected);
    }

    ErrorChain example;
    makeExample(&example);
    EXPECT_EQ(text(example), "[BackupFile::addFile] -1: Not in write mode | -2");
}

TEST(ErrorChain, ToBufferCutsAtPieceBoundaries)
{
    char buffer[64];
    ErrorChain empty;
    const struct {
        int size;
        const char* expected;
    } emptyCases[] = {{1, ""}, {4, "No "}, {9, "No error"}, {64, "No error"}};
    for (const auto& c : emptyCases) {
        // The filler makes a missing terminator visible, as the text would then run on into '#'.
        memset(buffer, '#', sizeof buffer);
        EXPECT_STREQ(ErrorChain::toBuffer(&empty, buffer, c.size), c.expected) << c.size;
    }
    memset(buffer, '#', sizeof buffer);
    ErrorChain::toBuffer(&empty, buffer, 0);
    // With size 0 there is no room even for the terminator, so the buffer must stay untouched.
    EXPECT_EQ(buffer[0], '#');

    ErrorChain e;
    makeExample(&e);
    const std::string full = "[BackupFile::addFile] -1: Not in write mode | -2";
    // The method piece has 22 characters and "-1: Not in write mode" has 21. Size 44 therefore
    // just holds the 43 and the terminator, while size 43 falls back to the method piece alone.
    const std::string first = "[BackupFile::addFile] -1: Not in write mode";  // 43
    const struct {
        int size;
        std::string expected;
    } cases[] = {
        {1, ""},
        {22, ""},  // the method piece needs 23
        {23, "[BackupFile::addFile] "},
        {43, "[BackupFile::addFile] "},  // code and message cut back
        {44, first},
        {45, first + " "},  // the separator as far as it fits
        {46, first + " |"},
        {47, first + " | "},
        {48, first + " | "},  // "-2" needs 3 bytes
        {49, full},
        {64, full},
    };
    for (const auto& c : cases) {
        memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(std::string(ErrorChain::toBuffer(&e, buffer, c.size)), c.expected) << c.size;
    }
}

TEST(ErrorChain, MessagesAreCutAndPreformattedTextIsKept)
{
    ErrorChain e;
    const std::string long600(600, 'm');
    ErrorChain::make(&e, "X::y", -1, "%s", long600.c_str());
    // A message keeps at most 510 bytes: of the 600 written, the last 90 are dropped without an
    // error.
    EXPECT_EQ(std::string(e.head()->message), long600.substr(0, 510));

    // The formatted text is the message as it is, never a format again.
    for (const char* message : {"100% done", "%s%n%d"}) {
        ErrorChain p;
        // The percent signs arrive as an argument. Used as a format a second time, "%s%n%d" would
        // read arguments that were never passed.
        ErrorChain::makePreformatted(&p, "X::y", -3, "%s", message);
        ASSERT_NE(p.head(), nullptr);
        EXPECT_STREQ(p.head()->message, message);
        EXPECT_EQ(p.head()->cause, nullptr);
    }
    ErrorChain percent;
    // Here the text is the format itself, so its one pass of formatting turns "%%" into a single
    // percent sign.
    ErrorChain::makePreformatted(&percent, "X::y", -3, "50%%");
    EXPECT_STREQ(percent.head()->message, "50%");
    ErrorChain::makePreformatted(&e, "X::y", -3, "%s", long600.c_str());
    EXPECT_EQ(std::string(e.head()->message), long600.substr(0, 510));
}

TEST(ErrorChain, CodeAt)
{
    ErrorChain e;
    EXPECT_EQ(ErrorChain::codeAt(&e, 0), 0);
    EXPECT_EQ(ErrorChain::codeAt(nullptr, 0), 0);
    makeExample(&e);
    // Index 0 is the head and higher indexes follow the causes. An index past the end or below
    // zero gives 0, the same answer as an empty or null chain.
    const int expected[][2] = {{0, -1}, {1, -2}, {2, 0}, {50, 0}, {-1, 0}};
    for (const auto& c : expected) EXPECT_EQ(ErrorChain::codeAt(&e, c[0]), c[1]) << c[0];
    EXPECT_EQ(e.code(), -1);
}

TEST(ErrorChain, WrapMovesTheCauseAndReleaseFreesEveryLink)
{
    freedLinks = 0;
    {
        ErrorChain cause, out;
        ErrorChain::make(&cause, "Inner::op", -2, "inner");
        // Remembered before the wrap, because the cause holder is empty afterwards.
        const ErrorChainLink* inner = cause.head();
        mutableHead(cause)->freeFunction = countingFree;

        ErrorChain::wrap(&out, &cause, "Outer::op", -1, "outer %d", 1);
        EXPECT_TRUE(cause.isEmpty());
        ASSERT_NE(out.head(), nullptr);
        EXPECT_EQ(out.head()->cause, inner);
        // The reference is moved, not added: the count stays 1, now held by the outer link instead
        // of the holder.
        EXPECT_EQ(inner->refCount, 1);
        EXPECT_EQ(text(out), "[Outer::op] -1: outer 1 | [Inner::op] -2: inner");
        mutableHead(out)->freeFunction = countingFree;

        ErrorChain::reset(&out);
        EXPECT_TRUE(out.isEmpty());
        // Freeing the outer link gives up its reference to the inner one, whose count drops from 1
        // to 0, so both are freed.
        EXPECT_EQ(freedLinks, 2);
    }
    // The holders were already empty when their destructors ran, so the count must not have grown.
    EXPECT_EQ(freedLinks, 2);

    // Wrapping into the cause holder itself.
    ErrorChain same;
    ErrorChain::make(&same, nullptr, -5, nullptr);
    // The old chain is both the cause to keep and the content to replace. It has to be taken over
    // before the holder is overwritten, or the -5 would be lost.
    ErrorChain::wrap(&same, &same, "Self::wrap", -1, nullptr);
    EXPECT_EQ(text(same), "[Self::wrap] -1 | -5");
}

TEST(ErrorChain, CountedCopies)
{
    ErrorChain a;
    ErrorChain::make(&a, "A::a", -1, nullptr);
    const ErrorChainLink* link = a.head();

    // Self-assignment must not release first: the count is 1, so that would free the link still in
    // use.
    ErrorChain::assign(&a, &a);
    EXPECT_EQ(a.head(), link);
    EXPECT_EQ(link->refCount, 1);

    {
        ErrorChain b;
        ErrorChain::assign(&b, &a);
        EXPECT_EQ(b.head(), link);
        EXPECT_EQ(link->refCount, 2);
        ErrorChain c(b);
        EXPECT_EQ(link->refCount, 3);
        // The move hands c's reference to d, so the count stays 3 and c ends up empty.
        ErrorChain d = std::move(c);
        EXPECT_EQ(link->refCount, 3);
        EXPECT_TRUE(c.isEmpty());
        ErrorChain::assign(&d, &b);  // already the same chain
        EXPECT_EQ(link->refCount, 3);
    }
    // b and d gave back one reference each at the end of the block, and the emptied c gave back
    // none: 3 becomes 1.
    EXPECT_EQ(link->refCount, 1);

    // make releases what the holder held: the shared chain loses one count.
    ErrorChain keep(a);
    EXPECT_EQ(link->refCount, 2);
    // keep holds its own reference, so the link and the message passed here stay valid while a
    // lets go of them.
    ErrorChain::make(&a, "A::again", -9, "%s", link->message);
    EXPECT_EQ(link->refCount, 1);
    EXPECT_EQ(a.code(), -9);
}

TEST(ErrorChain, FileErrors)
{
    const struct {
        int code;
        const char* text;
    } cases[] = {{FileErrorNone, "no error"},
                 {FileErrorOpen, "cannot open file"},
                 {FileErrorRead, "error reading file"},
                 {FileErrorFormat, "error in file format"},
                 {FileErrorNoMemory, "cannot allocate memory"},
                 {FileErrorUnsupported, "format is not supported"},
                 {FileErrorInternal, "internal error"},
                 {FileErrorWrite, "error writing file"},
                 {8, "unknown error"},
                 {-1, "unknown error"}};
    for (const auto& c : cases) EXPECT_STREQ(fileErrorText(c.code), c.text) << c.code;

    ErrorChain e;
    // Gives the holder an old chain, so that code 0 has something to clear: no error means an
    // empty holder, not a link with code 0.
    ErrorChain::make(&e, "Old::one", -1, nullptr);
    ErrorChain::makeFileError(&e, 0);
    EXPECT_TRUE(e.isEmpty());
    ErrorChain::makeFileError(&e, -3);
    EXPECT_EQ(text(e), "-3: unknown error");
    ErrorChain::makeFileError(&e, FileErrorRead);
    EXPECT_EQ(text(e), "2: error reading file");
}

// When no memory for a link can be had, a failure is still reported.
class ErrorChainOutOfMemory : public ::testing::Test {
protected:
    // setLinkAllocator returns the allocator it replaces. TearDown puts that one back, even when a
    // test has changed the setting in between.
    void SetUp() override { previous = ErrorChain::setLinkAllocator(failingAllocator); }
    void TearDown() override { ErrorChain::setLinkAllocator(previous); }

    ErrorChain::LinkAllocator previous = nullptr;
};

TEST_F(ErrorChainOutOfMemory, EmptyHoldersReceiveTheSharedLink)
{
    const ErrorChainLink* oom = ErrorChain::outOfMemoryLink();
    ErrorChain a, b, c, d, e, cause;
    // The five calls ask for codes -4 and 3, but the shared link brings its own code -1 and
    // message. The requested details are lost; that something failed is not.
    ErrorChain::make(&a, "A::a", -4, "text");
    ErrorChain::push(&b, "B::b", -4, nullptr);
    ErrorChain::wrap(&c, &cause, "C::c", -4, nullptr);
    ErrorChain::makePreformatted(&d, "D::d", -4, "text");
    ErrorChain::makeFileError(&e, 3);
    for (const ErrorChain* h : {&a, &b, &c, &d, &e}) {
        EXPECT_EQ(h->head(), oom);
        EXPECT_LT(h->code(), 0);
        EXPECT_EQ(text(*h), "-1: out of memory");
    }
    ErrorChain copy(a);
    ErrorChain::reset(&a);
    EXPECT_EQ(oom->refCount, 1);  // pinned: never counted, never freed
    EXPECT_STREQ(oom->message, "out of memory");

    // A real link in front of it, once memory is back, frees only itself.
    ErrorChain::setLinkAllocator(nullptr);
    // With the allocator setting back at null, push gets a real link again and places it before
    // the shared one.
    ErrorChain::push(&b, "Later::op", -1, nullptr);
    EXPECT_EQ(text(b), "[Later::op] -1 | -1: out of memory");
    ErrorChain::reset(&b);
    EXPECT_EQ(oom->refCount, 1);
}

TEST_F(ErrorChainOutOfMemory, ExistingChainsSurvive)
{
    ErrorChain::setLinkAllocator(nullptr);
    // These chains are built while links can still be allocated; the failing allocator is set
    // afterwards.
    ErrorChain held, cause, old;
    ErrorChain::make(&held, "Held::op", -2, nullptr);
    ErrorChain::make(&cause, "Cause::op", -3, nullptr);
    ErrorChain::make(&old, "Old::op", -6, nullptr);
    const ErrorChainLink* causeLink = cause.head();
    ErrorChain::setLinkAllocator(failingAllocator);

    // Without memory for a new link, push leaves a filled holder as it was: the older error is
    // kept and the new one dropped.
    ErrorChain::push(&held, "New::op", -1, nullptr);
    EXPECT_EQ(text(held), "[Held::op] -2");

    ErrorChain::wrap(&old, &cause, "New::op", -1, nullptr);  // old chain released
    EXPECT_TRUE(cause.isEmpty());
    // No outer link could be made, so the holder receives the cause chain itself, moved with its
    // count still 1.
    EXPECT_EQ(old.head(), causeLink);
    EXPECT_EQ(causeLink->refCount, 1);
}
