// The record codec of the action log: the keyword and the fields of a
// record line, and of the undo texts that the platform layer composes for
// its ENV, INI and SHORTCUT records. Every writer composes through it and
// every reader takes a record apart through it; the format itself is
// described in ActionLog.h.
//
// Reading rules, the same for every reader: TABs separate fields; a run of
// them is one separator for splitFirstField and recordFields, while
// takeField cuts at one TAB (the fields of an undo text may be empty). The
// last field may be read as a rest that keeps its TABs (an earlier value, a
// rule name). A CR or LF at the end of a line is never part of a field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "foundation/GrowableArray.h"
#include "foundation/RefString.h"

class PConsole;

// The record kinds: the index of each kind's list in ParsedActionLog.
enum ActionLogRecord : int32_t {
    RecordVar = 0,
    RecordDir,
    RecordFile,
    RecordEnv,
    RecordIni,
    RecordModifyFile,
    RecordShortcut,
    RecordFirewall,
    RecordRegVal,
    RecordRegKey,
    RecordEarlier,
    RecordKept,
    ActionLogRecordCount
};

namespace ActionLog {

// The longest line, line end included, and the buffer that holds one.
constexpr int32_t MaxLineLength = 2603;
constexpr int32_t LineBufferSize = MaxLineLength + 1;
// The longest line text a writer may produce (the line end follows).
constexpr int32_t MaxTextLength = MaxLineLength - 2;
// The keywords and the fixed field words.
inline constexpr char NumVarsKeyword[] = "NUMVARS";
inline constexpr char CreateWord[] = "CREATE";
inline constexpr char OverWord[] = "OVER";
// The record of what a value held once written: after the record of its
// change for REGVAL, before it for ENV and INI (so that a change record
// that could not be written leaves one that undoes nothing). Earlier
// readers pass it over.
inline constexpr char WroteWord[] = "WROTE";
// A FILE record written before a new file is created: the file that the
// next CREATE or OVER record of its path describes, or, with none (a run
// cut short there), an empty file of the run's, if anything.
inline constexpr char NewWord[] = "NEW";
// A FILE record of the attributes (hexadecimal, FileAttribute bits) that a
// file the installation overwrites had, written before its OVER record; its
// restore gives them back. Earlier readers pass it over.
inline constexpr char AttributesWord[] = "ATTRIBUTES";
// The INI record of a file that an installation created (IniFileActions.cpp).
inline constexpr char IniNewFileWord[] = "NEWFILE";
inline constexpr char AddAfterWord[] = "ADDAFTER";
inline constexpr char PortWord[] = "PORT";
inline constexpr char AppWord[] = "APP";

// The keyword of a record kind ("VAR", "DIR", "FILE", "ENV", "INI",
// "MODIFYFILE", "SHORTCUT", "FIREWALL", "REGVAL", "REGKEY", "EARLIER",
// "KEPT"); "" for a value outside the kinds.
const char* keyword(ActionLogRecord kind) noexcept;

// The kind of a line: the first keyword, in the order MODIFYFILE, DIR,
// FILE, ENV, INI, SHORTCUT, FIREWALL, VAR, REGKEY, REGVAL, EARLIER, KEPT, that is a prefix
// of it ("DIRxyz" is a DIR line; FIREWALL and MODIFYFILE lines are never
// FILE lines); ActionLogRecordCount when none is (the NUMVARS line, an empty
// line, anything else).
ActionLogRecord classifyLine(const char* line) noexcept;

// Replaces each TAB, CR and LF of the text with a blank, in place; returns
// the number replaced. Null: 0.
int32_t blankRecordSeparators(char* text) noexcept;

// ---- writing ----------------------------------------------------------------

// The results of composing a line.
enum ComposeResult : int32_t {
    ComposeDone = 0,
    ComposeTooLong = -1  // the line would exceed MaxTextLength: nothing composed
};

// Composes keyword, TAB, field, TAB, field ... into line (LineBufferSize
// bytes), each field with its separators blanked (a null field is empty).
// A line that would be longer than the format allows is not composed: a
// cut path or value would name something else.
ComposeResult composeRecord(char* line, const char* keyword, std::initializer_list<const char*> fields) noexcept;
// The same for a field given with its length: NUL bytes inside it become
// blanks too (registry data, say).
ComposeResult composeRecordBytes(char* line, const char* keyword, const char* field, int32_t length) noexcept;

// Writes one record through the console (whose prefix flags the caller has
// cleared, so that the line is its text and CR LF): composeRecord, then
// WriteLine. False (nothing written) when the line would be too long or the
// console is null.
bool writeRecord(PConsole* console, ActionLogRecord kind, std::initializer_list<const char*> fields);
// Writes a record whose rest was composed by the platform layer (the ENV,
// INI and SHORTCUT undo texts): keyword, TAB, the text with its CR and LF
// blanked and its TABs kept. False as for writeRecord.
bool writeComposedRecord(PConsole* console, ActionLogRecord kind, const char* text);

// ---- reading ----------------------------------------------------------------

// A piece of a record: text points into the record and is not terminated
// at the piece's end.
struct RecordField {
    const char* text;
    size_t length;

    bool isEmpty() const noexcept { return length == 0; }
    // The piece is the word, exactly.
    bool is(const char* word) const noexcept;
    // The piece begins with the word.
    bool startsWith(const char* word) const noexcept;
    // A copy of the piece (empty when out of memory).
    RefString copy() const;
};

// A text taken apart at its first TAB: the first field, and the rest after
// the run of TABs behind it ("" when the text holds no TAB). For a record
// line the first field is the keyword; for an undo text, its kind. Null
// text: both empty.
struct RecordSplit {
    RecordField first;
    const char* rest;
};
RecordSplit splitFirstField(const char* text) noexcept;

// The text after the keyword field of a line and the run of TABs behind it;
// "" for a line without fields (or null).
const char* recordRest(const char* line) noexcept;

// Cuts the next field off *text at exactly one TAB, so that two TABs in a
// row hold an empty field; *text is left after that TAB, or at the end of
// the text when it holds none. Null *text: an empty field.
RecordField takeField(const char** text) noexcept;

// The fields after the keyword of a line, split at TABs, empty fields
// dropped; CR and LF at the end of the line are not part of the last field.
// Returns their number (0 for a line without fields, or when out of
// memory); fields is replaced.
int32_t recordFields(const char* line, RefStringArray& fields);
// The same for a text that has no keyword (an undo text, a rest).
int32_t splitFields(const char* text, RefStringArray& fields);

// An undo text of the platform layer: the fields as they are, joined by
// TABs (writeComposedRecord blanks the CR and LF when it writes it; a TAB
// inside a field is for its composer to avoid). The null string when
// memory runs out.
RefString joinFields(std::initializer_list<const char*> fields);

}  // namespace ActionLog
