// String utilities: taking texts apart and cleaning them. Everything works
// on 8-bit (UTF-8) text byte by byte; a "character" is one byte. Bad input
// is reported only through the results (0, -1, false, null); nothing here
// raises an error. No state: safe from any thread on the caller's data.
#pragma once

#include <cstdint>

#include "foundation/CharSet.h"
#include "foundation/GrowableArray.h"
#include "foundation/RefString.h"
#include "foundation/StringHashMap.h"

// ---------------------------------------------------------------------------
// Comparing

// strcmp without regard to ASCII letter case (the C library's stricmp in
// the "C" locale): the result's sign orders the lower-cased texts. A null
// text is the empty text.
int compareNoCase(const char* a, const char* b) noexcept;

// Compares a and b character by character as signed 8-bit values, at most
// count characters and at least one, stopping at the end of a; the result is
// a[k] - b[k] of the first differing characters, or 0. Null: the empty text.
int32_t compareLeading(const char* a, const char* b, int32_t count) noexcept;

// The order of text lists: a null handle (or one without a buffer) before
// every text; texts byte by byte as signed 8-bit values, the terminator
// included (so bytes of 128 and above sort before ASCII). <0, 0, >0.
int compareRefStrings(const RefString& a, const RefString& b) noexcept;

// Sorts elements[first..last] (inclusive) in place in that order: ranges of
// fewer than 10 elements by selection sort, else quicksort with the middle
// element as pivot, recursing into the smaller side.
void sortRefStrings(RefString* elements, int32_t first, int32_t last) noexcept;
// The partition step: moves the middle element to last, partitions
// first..last - 1 around it, puts it into its final slot and returns that.
int32_t partitionRefStrings(RefString* elements, int32_t first, int32_t last) noexcept;

// ---------------------------------------------------------------------------
// Character sets

// testCharSet with the set given as a string of its characters. A null or
// empty text, or a null or empty string of characters, gives true for modes
// 2 and 3 and false otherwise.
bool testCharString(const char* text, const char* characters, int mode) noexcept;

// ---------------------------------------------------------------------------
// Numbers

// The whole text as a signed 32-bit decimal number: it must begin with a
// digit, "+" or "-" (no blanks) and be read entirely without overflow. The
// value is stored only on success (value may be null).
bool parseIntStrict(const char* text, int32_t* value) noexcept;

// The whole text as an unsigned 32-bit number in the base (0 = as the C
// library decides by prefix, 2..36). Fails for a null or empty text, a base
// below 0, of 1 or above 36, a first character that is not a digit (bases up
// to 10) or not a digit or letter (other bases: no blanks, no sign), any
// character left over, or overflow.
bool parseUIntStrict(const char* text, int base, uint32_t* value) noexcept;

// ---------------------------------------------------------------------------
// Positions

// Appends the index of every occurrence of c and returns the text's length;
// a null or empty text: 0, nothing appended. With c NUL the text is a
// multi-string (texts each ended by a NUL, the list ended by an empty text):
// the indices of the NULs between its texts are appended and the result is
// the index of the NUL that ends the last text.
int32_t findCharPositions(const char* text, char c, IntArray& positions) noexcept;

// Appends the index of every character that belongs to the set (a string of
// its characters) and returns the text's length; null or empty text or set: 0.
int32_t findCharsPositions(const char* text, const char* characters, IntArray& positions) noexcept;

// ---------------------------------------------------------------------------
// Splitting

enum SplitFlags : uint32_t {
    SplitAppend = 1u,      // append to the list instead of emptying it first
    SplitKeepEmpty = 2u,   // keep empty tokens (as null strings)
    SplitEmptyAsText = 4u  // with SplitKeepEmpty: empty tokens as empty texts
};

// The common worker: the pieces of text[0..length) before the first
// delimiter position, between each two and after the last (delimiters
// sorted, each < length, belonging to no piece). Without SplitAppend the
// lists are emptied and sized for positions + 1 pieces. Empty pieces are
// skipped unless SplitKeepEmpty; with SplitKeepEmpty and SplitEmptyAsText a
// last pass turns every null or empty entry of the whole list (earlier
// entries included) into the empty text. The length of each appended piece
// goes to lengths when given. Returns the number of pieces appended (0, with
// the lists unchanged, when the room cannot be had).
int32_t buildTokenList(const char* text, int32_t length, RefStringArray& tokens, IntArray* lengths,
                       const IntArray& delimiters, uint32_t flags) noexcept;
// The same into a list of pieces with their lengths.
int32_t buildTokenList(const char* text, int32_t length, TextPieceArray& pieces, const IntArray& delimiters,
                       uint32_t flags) noexcept;

// Splits at every occurrence of the character (NUL: the texts of a
// multi-string). Null or empty text: 0, the list untouched.
// Example: 'a;;b;' at ';' gives ['a', 'b']; with SplitKeepEmpty ['a', null,
// 'b', null]; with SplitKeepEmpty | SplitEmptyAsText ['a', '', 'b', ''].
int32_t splitByChar(const char* text, char delimiter, RefStringArray& tokens, uint32_t flags) noexcept;
// Splits at every character of the set (a string); null or empty text or set: 0.
int32_t splitBySet(const char* text, const char* delimiters, RefStringArray& tokens, uint32_t flags) noexcept;
// As splitByChar, each token with its length in characters.
int32_t splitWithPositions(const char* text, char delimiter, TextPieceArray& pieces, uint32_t flags) noexcept;

// Splits the text at its first character of the set into the pair (see
// StringPair::splitAt): 'key=value' -> 'key', 'value'; '=value' -> null,
// 'value'; 'key=' -> 'key', ''; 'key' -> 'key', null. A null or empty text
// or an empty set gives two null strings.
void splitPair(StringPair& pair, const char* text, const CharSet& separators) noexcept;

// ---------------------------------------------------------------------------
// Key/value lists

// Cuts the text at every character of the item delimiters (empty items
// skipped; a null or empty delimiter string: the whole text is one item),
// splits each item at the separator (StringPair::splitAt) and appends the
// pair. Without SplitAppend the list is emptied first. A null or empty text
// does nothing. Returns the number of pairs appended.
int32_t parseKeyValueList(const char* text, StringPairArray& pairs, const char* itemDelimiters, char separator,
                          uint32_t flags) noexcept;

// The pairs of parseKeyValueList stored into the map: without SplitAppend
// the map is first emptied and rebuilt with its construction values; pairs
// with a null or empty key are skipped; the last value given for a key wins.
// Returns the number of pairs stored.
int32_t parseKeyValueMap(const char* text, StringMap& map, const char* itemDelimiters, char separator,
                         uint32_t flags) noexcept;

// Both texts split at the delimiter (empty tokens skipped): bit k mod 64 is
// set when the k-th name equals one of the text's tokens without regard to
// case. A null or empty text or names, or a NUL delimiter, gives 0.
// Example: tokenMask('B;x', 'a;b;c', ';') = 2.
uint64_t tokenMask(const char* text, const char* names, char delimiter) noexcept;

// ---------------------------------------------------------------------------
// In-place edits (each terminates the result inside the caller's buffer)

// Removes the first count occurrences of c (a negative count: all); returns
// the number removed, -1 for a null text.
int32_t removeChar(char* text, char c, int32_t count) noexcept;

// After every occurrence of c, drops the directly following characters that
// belong to the set (a string; null: c alone). With c NUL, every character
// directly followed by the same character starts a run whose following
// characters equal to it or in the set are dropped ('aabbbc' -> 'abc').
// fromEnd: the same scan from the end, dropping the set's characters
// directly before each occurrence of c. Returns the number removed, -1 for
// a null or empty text.
int32_t squeezeChar(char* text, char c, const char* set, bool fromEnd) noexcept;

// Removes the escape character wherever it is followed by a character of
// the set (an escaped escape character, when it is in the set, leaves one);
// an escape character followed by anything else stays. Returns the number
// of escapes handled, -1 for a null text or set.
int32_t unescapeChar(char* text, char escape, const char* set) noexcept;

// Removes the leading and trailing characters that belong to the set;
// returns the number removed (0 for a null or empty text).
int32_t trimChars(char* text, const CharSet& set) noexcept;
// trimChars with white space (" \t\n\r\v\f").
int32_t trimWhitespace(char* text) noexcept;

// ---------------------------------------------------------------------------
// Other

// The text after the first opening character and before the last closing
// character (a missing opening character: from the start; a missing closing
// character: to the end). The empty text when the closing position lies
// before the start, and for a null text.
RefString extractBetween(const char* text, char opening, char closing) noexcept;
// The same into a buffer, cut to size - 1 characters and terminated. False
// for a null text or buffer, a size below 1, or a closing position before
// the start.
bool extractBetweenBuffer(const char* text, char opening, char closing, char* buffer, int32_t size) noexcept;

// One occurrence of a search text: where, and which pair.
struct TextMatch {
    int32_t position;
    int32_t pairIndex;
};
// Sorts matches[first..last] by position (ties by pair index) with the
// scheme of sortRefStrings.
void sortMatches(TextMatch* matches, int32_t first, int32_t last) noexcept;

// Replaces every occurrence of every search text (pair.first) by its
// replacement (pair.second) at once; replacements are never searched again.
// Empty search texts are skipped. Where matches of different search texts
// overlap, the earliest match is kept (at the same position: the earlier
// pair) and the matches overlapping it are dropped. A null text gives a null
// string, no match a copy of the text; null also when memory runs out.
// Example: 'abcabc' with 'a' -> 'xy' and 'bc' -> '' gives 'xyxy'.
RefString replaceAll(const char* text, const StringPairArray& pairs) noexcept;

// The byte length (1..4) of the UTF-8 sequence at the start of the text;
// 0 for an empty or null text, a continuation byte in lead position, a lead
// byte announcing more than 4 bytes, or a sequence cut short or broken.
// Overlong forms and surrogates are not rejected.
int32_t utf8SequenceLength(const char* text) noexcept;

// The value of a hexadecimal digit (0-9, a-f, A-F); -1 for any other byte.
int32_t hexDigitValue(char c) noexcept;

// The number of single-byte edits (insert, delete, replace, swap of two
// neighbours) that turn one text into the other, ASCII letters compared
// without regard to case; texts longer than 255 bytes count as far apart
// (INT32_MAX). Null counts as empty.
int32_t editDistanceNoCase(const char* a, const char* b) noexcept;

// Whether the text is well-formed UTF-8: no stray or missing continuation
// bytes, no overlong forms, no surrogates, nothing above U+10FFFF. A null
// text counts as well-formed (empty).
bool isWellFormedUtf8(const char* text) noexcept;
