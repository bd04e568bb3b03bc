// The installs cleanup log reader: a file is taken whole or not at all (a
// file that cannot be read adds nothing to the lists already there), every
// entry it gives is a line of the file, and what is written back reads back
// as the same lists and writes the same bytes again, so a rewrite never
// loses another product's entries.
//
// Input: the log file's bytes.
#include <cstring>
#include <string>

#include "engine/CleanupLogFile.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

std::string listText(const CleanupLog& log, int32_t kind)
{
    std::string out;
    const RefStringArray* list = log.list(kind);
    for (int32_t i = 0; list != nullptr && i < list->count; ++i) out += std::string((*list)[i].textOrEmpty()) + "\n";
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = FuzzScratch::path("cleanup.log");
    if (!FuzzScratch::writeFile(path, data, size)) return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);

    CleanupLog log;
    log.addFile("C:\\already\\there.txt");
    ErrorChain error;
    if (!CleanupLogFile::read(&error, log, path.c_str())->isEmpty()) {
        FUZZ_CHECK(listText(log, CleanupLog::KindFile) == "C:\\already\\there.txt\n",
                   "a file that could not be read changed the lists: " + fuzzQuote(input));
        for (int32_t kind = CleanupLog::KindLine; kind < CleanupLog::KindCount; ++kind)
            if (kind != CleanupLog::KindFile) FUZZ_CHECK(listText(log, kind).empty(), fuzzQuote(input));
        return 0;
    }
    // Every entry but the one already there is text of the file.
    for (int32_t kind = CleanupLog::KindLine; kind < CleanupLog::KindCount; ++kind) {
        const RefStringArray* list = log.list(kind);
        for (int32_t i = 0; list != nullptr && i < list->count; ++i) {
            const char* text = (*list)[i].textOrEmpty();
            if (kind == CleanupLog::KindFile && strcmp(text, "C:\\already\\there.txt") == 0) continue;
            FUZZ_CHECK(text[0] != 0, "an empty entry from " + fuzzQuote(input));
            FUZZ_CHECK(input.find(text) != std::string::npos,
                       "an entry that is not in the file: " + fuzzQuote(text) + " from " + fuzzQuote(input));
        }
    }

    FUZZ_CHECK(CleanupLogFile::write(&error, log, path.c_str())->isEmpty(), "the write failed");
    std::string written;
    FUZZ_CHECK(FuzzScratch::readFile(path, &written), "the written file cannot be read");
    CleanupLog again;
    FUZZ_CHECK(CleanupLogFile::read(&error, again, path.c_str())->isEmpty(),
               "what was written cannot be read back: " + fuzzQuote(written));
    for (int32_t kind = CleanupLog::KindLine; kind < CleanupLog::KindCount; ++kind)
        FUZZ_CHECK(listText(again, kind) == listText(log, kind),
                   "the lists changed through a write: " + fuzzQuote(input));
    FUZZ_CHECK(CleanupLogFile::write(&error, again, path.c_str())->isEmpty(), "the second write failed");
    std::string rewritten;
    FUZZ_CHECK(FuzzScratch::readFile(path, &rewritten) && rewritten == written,
               "a second write gave other bytes: " + fuzzQuote(input));
    return 0;
}
