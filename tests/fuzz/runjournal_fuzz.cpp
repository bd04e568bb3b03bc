// The run journal reader: whatever it reads, every path it gives is text of
// the input (a line is never split: a damaged line gives nothing), and a
// journal it accepts composes into a text that reads back as the same
// journal.
//
// Input: the journal file's bytes.
#include <string>

#include "engine/RunJournal.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

std::string text(const RefString& value)
{
    return value.textOrEmpty();
}

std::string describe(const RunJournal& journal)
{
    return std::to_string(journal.owner.id) + "|" + std::to_string(journal.owner.started) + "|" +
        (journal.tempOnly ? "temp only|" : "|") + text(journal.tempLog) + "|" + text(journal.tempBackup) + "|" +
        text(journal.finalLog) + "|" + text(journal.finalBackup) + "|" + text(journal.keptLog) + "|" +
        text(journal.keptBackup);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    RunJournal journal;
    ErrorChain error;
    const bool accepted = RunJournalFile::parse(&error, input.data(), input.size(), &journal)->isEmpty();
    for (const RefString* path : {&journal.tempLog, &journal.tempBackup, &journal.finalLog, &journal.finalBackup,
                                  &journal.keptLog, &journal.keptBackup}) {
        if (path->isEmpty()) continue;
        FUZZ_CHECK(input.find(path->c_str()) != std::string::npos,
                   "a path that is not in the input: " + fuzzQuote(path->c_str()) + " from " + fuzzQuote(input));
        FUZZ_CHECK(text(*path).find_first_of("\r\n") == std::string::npos, "a path holding a line end");
    }
    if (!accepted) return 0;
    // A journal of the run's start names temporary files only (TEMPONLY):
    // it has no temporary log yet.
    FUZZ_CHECK(journal.owner.id != 0 && (!journal.tempLog.isEmpty() || journal.tempOnly),
               "accepted without process or log");
    const RefString composed = RunJournalFile::compose(journal);
    RunJournal again;
    FUZZ_CHECK(RunJournalFile::parse(&error, composed.textOrEmpty(), size_t(composed.length()), &again)->isEmpty(),
               "the composed journal does not read back: " + fuzzQuote(composed.textOrEmpty()));
    FUZZ_CHECK(describe(again) == describe(journal), "the round trip changed the journal: " + fuzzQuote(input));
    return 0;
}
