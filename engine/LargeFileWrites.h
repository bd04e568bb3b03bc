// LargeFileWrites: the copy's large new files written on threads of their
// own. One thread puts a large file's bytes into the system's file cache at
// a few hundred megabytes a second, and makes no other call meanwhile;
// several large files written side by side (and beside the copy's next
// files) take little more than the largest of them.
//
// Only the write and the close of a file that the copy has created and
// recorded already are handed over; every decision, record and message
// stays with the copy, which learns each file's outcome from take. At most
// MostFiles files and MostBytes bytes are on their way at once (what they
// hold is memory beside the copy's unpacking window); a file that does not
// fit, or that is smaller than SmallestFile, is the copy's own to write. Only
// on a machine of minimumProcessors processors or more.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "foundation/RefString.h"

struct AliasData;

class LargeFileWrites {
public:
    static constexpr int64_t SmallestFile = 4 << 20;  // bytes
    static constexpr int64_t MostBytes = 64 << 20;
    static constexpr int32_t MostFiles = 3;

    // How one handed-over file's write ended.
    struct Outcome {
        int32_t id = 0;       // as handed over
        int64_t written = 0;  // bytes written of the content
        bool closed = false;  // the close wrote the last bytes
        RefString cause;      // why the write or the close failed, when the system said
    };

    explicit LargeFileWrites(int32_t minimumProcessors = 2) noexcept;
    // Waits for every write on its way; their outcomes are lost.
    ~LargeFileWrites();
    LargeFileWrites(const LargeFileWrites&) = delete;
    LargeFileWrites& operator=(const LargeFileWrites&) = delete;

    // Writes content (length bytes) into file and closes it on a thread of
    // its own, true: the file and the content are taken (content.data is
    // null then, its bytes freed once written). False, with nothing taken,
    // when the copy writes the file itself. path names the file in the
    // cause of a failure.
    bool hand(int32_t id, FILE* file, AliasData& content, int64_t length, const char* path) noexcept;
    // The outcomes of the writes that have ended since the last take (with
    // wait, of every write on its way) into ended; their number.
    int32_t take(Outcome (&ended)[MostFiles], bool wait) noexcept;
    // Files on their way.
    int32_t pending() const noexcept { return count; }
    // Writes length bytes into file and closes it, as a write handed over
    // is made (the copy's own writes are made so too); the outcome's id is 0.
    static Outcome writeWhole(FILE* file, const char* bytes, int64_t length, const char* path) noexcept;
    // The files handed over so far by every instance (for the tests).
    static int64_t filesHanded() noexcept;

private:
    struct Write;
    std::unique_ptr<Write> writes[MostFiles];  // [0, count) on their way
    int32_t count = 0;
    int64_t bytes = 0;
    bool enabled = false;
};
