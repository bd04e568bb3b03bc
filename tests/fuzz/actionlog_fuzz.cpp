// The action log reader: every line is read whole or passed over whole (too
// long, or holding a NUL), never split, so the lists hold exactly the
// trimmed lines of their kind in file order; and a record composed from any
// fields reads back as one record of its kind with those fields (their
// separators blanked), so no field can forge a line. The undo of every
// REGVAL record, newest first, reads whatever its lines hold with one of
// its three answers, and a DATA line by itself changes nothing (here no
// registry is written). A log that the check before an uninstallation
// passes holds no damaged line and no DIR or FILE record without its path,
// and the check passes the INI records of a value that was there before.
//
// Input: two fields, then the log.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/ActionLog.h"
#include "engine/RegistryOperations.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

const char* const KindOrder[] = {"MODIFYFILE", "DIR", "FILE",   "ENV",    "INI",     "SHORTCUT",
                                 "FIREWALL",   "VAR", "REGKEY", "REGVAL", "EARLIER", "KEPT"};
const ActionLogRecord KindOf[] = {RecordModifyFile, RecordDir,      RecordFile,     RecordEnv,
                                  RecordIni,        RecordShortcut, RecordFirewall, RecordVar,
                                  RecordRegKey,     RecordRegVal,   RecordEarlier,  RecordKept};

ActionLogRecord kindOf(const std::string& line)
{
    for (size_t i = 0; i < sizeof(KindOrder) / sizeof(KindOrder[0]); ++i)
        if (line.compare(0, strlen(KindOrder[i]), KindOrder[i]) == 0) return KindOf[i];
    return ActionLogRecordCount;
}

std::string trimmed(const std::string& s)
{
    const char* blanks = " \t\n\r\v\f";
    size_t b = s.find_first_not_of(blanks);
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

struct Model {
    std::string line1, line2;
    std::vector<std::string> lists[ActionLogRecordCount];
    int32_t damaged = 0;
};

Model model(const std::string& log)
{
    Model m;
    size_t at = 0;
    int index = 0;
    while (at < log.size()) {
        size_t newline = log.find('\n', at);
        std::string line = log.substr(at, newline == std::string::npos ? std::string::npos : newline - at);
        at = newline == std::string::npos ? log.size() : newline + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const bool damaged =
            line.size() > static_cast<size_t>(ActionLog::LineBufferSize - 3) || line.find('\0') != std::string::npos;
        ++index;
        if (damaged) {
            ++m.damaged;
            continue;
        }
        line = trimmed(line);
        if (index == 1)
            m.line1 = line;
        else if (index == 2)
            m.line2 = line;
        else if (kindOf(line) != ActionLogRecordCount)
            m.lists[kindOf(line)].push_back(line);
    }
    return m;
}

bool parse(const std::string& log, ParsedActionLog* out)
{
    FILE* stream = fmemopen(const_cast<char*>(log.data()), log.size(), "rb");
    if (!stream) {  // fmemopen refuses a size of 0
        stream = tmpfile();
        FUZZ_CHECK(stream != nullptr, "no stream");
    }
    ErrorChain error;
    parseActionLog(&error, stream, "fuzz.log", out);
    fclose(stream);
    return error.isEmpty();
}

// Whether the check made before an uninstallation passes the log.
bool checked(const std::string& log)
{
    FILE* stream = tmpfile();
    FUZZ_CHECK(stream != nullptr, "no stream");
    fwrite(log.data(), 1, log.size(), stream);
    rewind(stream);
    ErrorChain error;
    checkActionLog(&error, stream, "fuzz.log", false);
    fclose(stream);
    return error.isEmpty();
}

std::string textOf(const RefString& s)
{
    return s.c_str() ? s.c_str() : "";
}

std::string blanked(std::string field)
{
    for (char& c : field)
        if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    return field;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    std::string first = input.ConsumeRandomLengthString(3000);
    std::string second = input.ConsumeRandomLengthString(300);
    const std::string log = input.ConsumeRemainingBytesAsString();
    first = first.substr(0, first.find('\0'));
    second = second.substr(0, second.find('\0'));

    ParsedActionLog parsed;
    FUZZ_CHECK(parse(log, &parsed) && parsed.parsed, "the log could not be parsed");
    Model expected = model(log);
    FUZZ_CHECK(textOf(parsed.line1) == expected.line1 && textOf(parsed.line2) == expected.line2,
               "the header lines differ: " + fuzzQuote(textOf(parsed.line1)));
    FUZZ_CHECK(parsed.damagedLineCount == expected.damaged,
               "damaged lines " + std::to_string(parsed.damagedLineCount) + ", expected " +
                   std::to_string(expected.damaged));
    int32_t sorted = 0;
    for (int k = 0; k < ActionLogRecordCount; ++k) {
        const RefStringArray& list = parsed.list(static_cast<ActionLogRecord>(k));
        FUZZ_CHECK(list.count == static_cast<int32_t>(expected.lists[k].size()),
                   std::string(ActionLog::keyword(static_cast<ActionLogRecord>(k))) + " lines: " +
                       std::to_string(list.count) + ", expected " + std::to_string(expected.lists[k].size()));
        for (int32_t i = 0; i < list.count; ++i) {
            FUZZ_CHECK(textOf(list[i]) == expected.lists[k][static_cast<size_t>(i)],
                       "a record differs: " + fuzzQuote(textOf(list[i])));
            if (k == RecordVar) {
                std::vector<char> name(ActionLog::NameSize), value(ActionLog::ValueSize);
                if (ActionLog::scanVarLine(list[i].c_str(), name.data(), value.data()))
                    FUZZ_CHECK(name[0] && !strchr(name.data(), '\t') && !strchr(value.data(), '\t'),
                               "a VAR line's name or value holds a TAB");
            }
        }
        sorted += list.count;
    }
    FUZZ_CHECK(parsed.sortedLineCount == sorted, "sorted line count");

    // A log that the check before an uninstallation passes has no damaged
    // line, and each of its DIR and FILE records names what it undoes.
    if (checked(log)) {
        FUZZ_CHECK(parsed.damagedLineCount == 0, "a checked log holds a damaged line");
        for (ActionLogRecord kind : {RecordDir, RecordFile}) {
            const RefStringArray& list = parsed.list(kind);
            for (int32_t i = 0; i < list.count; ++i) {
                RefStringArray fields;
                FUZZ_CHECK(ActionLog::recordFields(list[i].c_str(), fields) >= 2 && !fields[1].isEmpty(),
                           "a checked record without its path: " + fuzzQuote(textOf(list[i])));
            }
        }
    }

    const RefStringArray& values = parsed.list(RecordRegVal);
    for (int32_t i = values.count - 1; i >= 0; --i) {
        const int32_t undone = undoRegistryValueRecord(values, i, nullptr);
        FUZZ_CHECK(undone == RegistryUndone || undone == RegistryUndoMalformed || undone == RegistryUndoFailed,
                   "a REGVAL undo answered " + std::to_string(undone));
        if (textOf(values[i]).compare(0, 12, "REGVAL\tDATA\t") == 0)
            FUZZ_CHECK(undone == RegistryUndone, "a DATA line was undone by itself: " + fuzzQuote(textOf(values[i])));
    }

    // The records of an INI value that was there before pass the check,
    // the WROTE record also alone (its REPLACE not written).
    char line[ActionLog::LineBufferSize];
    const std::string checkHead = "script.xml\r\nbackup.bak\r\nNUMVARS\t0\r\n";
    if (ActionLog::composeRecord(line, "INI", {"WROTE", first.c_str(), second.c_str(), "K", "md5:x"}) ==
        ActionLog::ComposeDone) {
        const std::string wrote = line;
        FUZZ_CHECK(checked(checkHead + wrote + "\r\n"), "a lone INI WROTE record was refused: " + fuzzQuote(wrote));
        if (ActionLog::composeRecord(line, "INI", {"REPLACE", first.c_str(), second.c_str(), "K", second.c_str()}) ==
            ActionLog::ComposeDone)
            FUZZ_CHECK(checked(checkHead + wrote + "\r\n" + line + "\r\n"),
                       "an INI WROTE and REPLACE pair was refused: " + fuzzQuote(line));
    }

    // A composed record reads back as one record with its fields.
    if (ActionLog::composeRecord(line, "FILE", {"CREATE", first.c_str(), second.c_str()}) == ActionLog::ComposeDone) {
        FUZZ_CHECK(strlen(line) <= static_cast<size_t>(ActionLog::MaxTextLength), "a composed line is too long");
        std::string composed = std::string("script.xml\r\nbackup.bak\r\n") + line + "\r\n";
        ParsedActionLog again;
        FUZZ_CHECK(parse(composed, &again), "a composed log could not be parsed");
        int32_t records = 0;
        for (int k = 0; k < ActionLogRecordCount; ++k) records += again.list(static_cast<ActionLogRecord>(k)).count;
        FUZZ_CHECK(records == 1 && again.list(RecordFile).count == 1,
                   "a composed record read back as " + std::to_string(records) + " records");
        const std::string expectedLine = trimmed("FILE\tCREATE\t" + blanked(first) + "\t" + blanked(second));
        FUZZ_CHECK(textOf(again.list(RecordFile)[0]) == expectedLine, "the fields of a composed record changed");
    } else {
        FUZZ_CHECK(first.size() + second.size() + 13 > static_cast<size_t>(ActionLog::MaxTextLength),
                   "a line within the format was refused");
    }
    return 0;
}
