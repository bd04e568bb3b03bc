// The file records' fields as the script gives them: the Log attribute,
// and the file name and alias of an FN entry. The installer's readers of
// the file sets are in FileSetParser.cpp.
#include <cstring>
#include <iterator>

#include "engine/FileSets.h"
#include "engine/ScriptKeywords.h"
#include "engine/ScriptReading.h"
#include "foundation/PConsole.h"
#include "foundation/StringUtils.h"

namespace {

// Turns the text of a file entry's attributes into flag bits and fixed-size, terminated fields.
// The Log parser walks its pieces against a word table that also supplies the script's keyword
// list. The name and alias functions pick or filter characters and cut to the same limit. Nothing
// is kept between calls.
bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

// The piece [begin, end) compared with a keyword without regard to case.
bool pieceIs(const char* begin, const char* end, const char* keyword)
{
    // The piece has no terminator of its own, so lengths are compared first; "Un" cannot match
    // "Uninstall".
    size_t length = static_cast<size_t>(end - begin);
    if (length != strlen(keyword)) return false;
    for (size_t i = 0; i < length; ++i) {
        char a = begin[i];
        char b = keyword[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

// The words of a Log list, in the order of LogFlagWord.
enum LogFlagWord { LogWordNone, LogWordUninstall, LogWordCleanup };
// Indexed by LogFlagWord, so both must change together.
const char* const LogFlagWords[] = {"None", "Uninstall", "Cleanup"};

}  // namespace

ScriptKeywords::List ScriptKeywords::logFlags()
{
    return List(std::begin(LogFlagWords), std::end(LogFlagWords));
}

LogFlags parseLogFlags(const char* text) noexcept
{
    // Only a missing text gets this default: ";" holds one empty piece and gives LogNone.
    if (text == nullptr || text[0] == 0) return LogUninstall;
    uint32_t flags = LogNone;
    const char* piece = text;
    while (*piece != 0) {
        const char* end = strchr(piece, ';');
        if (end == nullptr) end = piece + strlen(piece);
        // Discards bits already set: "Uninstall;None" gives LogNone.
        if (pieceIs(piece, end, LogFlagWords[LogWordNone])) return LogNone;
        if (pieceIs(piece, end, LogFlagWords[LogWordUninstall])) flags |= LogUninstall;
        if (pieceIs(piece, end, LogFlagWords[LogWordCleanup])) flags |= LogCleanup;
        // Staying on the terminator ends the loop; stepping over it would read past the text.
        piece = *end == ';' ? end + 1 : end;
    }
    return static_cast<LogFlags>(flags);
}

void copyToRecordField(char* field, int32_t size, const char* text) noexcept
{
    if (field == nullptr || size <= 0) return;
    // A field of 260 takes 258 characters; sizes 1 and 2 leave room for the terminator only.
    int32_t limit = size > 1 ? size - 2 : 0;
    size_t length = text != nullptr ? strnlen(text, static_cast<size_t>(limit)) : 0;
    if (length > 0) memcpy(field, text, length);
    field[length] = 0;
}

void fileNameOfEntry(char* field, int32_t size, const char* text) noexcept
{
    if (text == nullptr) {
        copyToRecordField(field, size, nullptr);
        return;
    }
    const char* name = text;
    size_t length = strlen(text);
    // The test decrements i before the body, so "a/b/" is searched from "b" and gives "b/".
    for (size_t i = length >= 2 ? length - 1 : 0; i-- > 0;) {
        if (isSeparator(text[i])) {
            name = text + i + 1;
            break;
        }
    }
    copyToRecordField(field, size, name);
}

void aliasOfEntry(char* field, int32_t size, const char* text) noexcept
{
    if (field == nullptr || size <= 0) return;
    int32_t limit = size > 1 ? size - 2 : 0;
    int32_t used = 0;
    // The limit counts kept characters, so skipped ones take no room: "C:\a/b" gives "Cab".
    for (const char* p = text != nullptr ? text : ""; *p != 0 && used < limit; ++p) {
        if (isSeparator(*p) || *p == ':') continue;
        field[used++] = *p;
    }
    field[used] = 0;
}

void aliasOfFileEntry(char* field, int32_t size, const char* aliasAttribute, const char* text) noexcept
{
    // An empty attribute still counts as given, and its separators are kept.
    if (aliasAttribute != nullptr) {
        copyToRecordField(field, size, aliasAttribute);
    } else {
        aliasOfEntry(field, size, text);
    }
}
