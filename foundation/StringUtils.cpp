/*
 * Helpers for plain NUL-terminated text: comparing, sorting, strict number parsing, splitting,
 * in-place editing, replacing and UTF-8 checks. Splitting runs in two passes: collectPositions
 * records where the delimiters stand and returns the text length, then buildTokenList has
 * prepareList make room and forEachPiece cut the text between those positions. Key/value parsing
 * cuts items directly with splitPairN, and the map form is built on the list form. Functions
 * taking a writable char* shorten the text inside its own buffer. Case folding covers ASCII
 * letters only; other bytes compare as they are.
 */
#include "foundation/StringUtils.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// The result is an int, so two folded characters can be subtracted without wrapping. 'Q' (81)
// becomes 81 + 32 = 113, 'q'; bytes from 0x80 up pass through unchanged.
inline int foldAscii(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

inline bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

inline bool isAsciiAlnum(char c)
{
    return isAsciiDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// strlen limited to the signed 32-bit lengths of the system; -1 beyond.
inline int64_t textLength(const char* text)
{
    size_t n = std::strlen(text);
    return n > size_t(INT32_MAX) ? -1 : int64_t(n);
}

// Equal without regard to ASCII case, both of length n.
bool equalNoCaseN(const char* a, const char* b, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (foldAscii(static_cast<unsigned char>(a[i])) != foldAscii(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// The non-empty pieces of text between delimiter characters, one by one.
class TokenCursor {
public:
    // Only the pointer is kept, so the text must be non-null and outlive the cursor.
    TokenCursor(const char* text, char delimiter) : position(text), delimiter(delimiter) {}
    // On success start points into the original text and is not terminated there, so callers must
    // go by length. "a,,b" with ',' gives "a", then "b", then false; on false the two outputs are
    // left as they were.
    bool next(const char*& start, size_t& length)
    {
        for (;;) {
            if (!*position) return false;
            const char* s = position;
            while (*position && *position != delimiter) ++position;
            size_t n = size_t(position - s);
            // Step over the delimiter but not over the terminator, so that the next call still
            // finds the end.
            if (*position) ++position;
            if (n) {
                start = s;
                length = n;
                return true;
            }
        }
    }

private:
    const char* position;
    char delimiter;
};

// Both bounds are inclusive, here and in partition and quickSort.
template <class T, class Less>
void selectionSort(T* e, int32_t first, int32_t last, Less less)
{
    for (int32_t i = first; i < last; ++i) {
        int32_t smallest = i;
        for (int32_t j = i + 1; j <= last; ++j)
            if (less(e[j], e[smallest])) smallest = j;
        if (smallest != i) std::swap(e[i], e[smallest]);
    }
}

// Returns the final index of the pivot, with nothing greater before it and nothing less after it.
// Example: {5,1,4,2,3} takes 4 as pivot and parks it last, {5,1,3,2,4}; swapping 5 and 2 gives
// {2,1,3,5,4}; the scans then cross at index 3, where the pivot is swapped in: {2,1,3,4,5}.
template <class T, class Less>
int32_t partition(T* e, int32_t first, int32_t last, Less less)
{
    // Taking the middle element keeps already sorted input from splitting off one element at a
    // time. It waits at the end, out of reach of the swaps below.
    std::swap(e[(first + last) / 2], e[last]);
    int32_t i = first;
    int32_t j = last - 1;
    // Both scans also stop on elements equal to the pivot, so a run of equal elements is divided
    // between the two sides instead of all going to one.
    for (;;) {
        while (i < last && less(e[i], e[last])) ++i;
        while (j > first && less(e[last], e[j])) --j;
        if (i >= j) break;
        std::swap(e[i], e[j]);
        ++i;
        --j;
    }
    // The element at i is not less than the pivot, so it may move to the end while the pivot takes
    // its place.
    if (i != last) std::swap(e[i], e[last]);
    return i;
}

template <class T, class Less>
void quickSort(T* e, int32_t first, int32_t last, Less less)
{
    while (first < last) {
        // Ranges of up to ten elements are finished by the simple sort.
        if (last - first < 10) {
            selectionSort(e, first, last, less);
            return;
        }
        int32_t p = partition(e, first, last, less);
        // Recurse into the shorter side and loop on the longer one. Each nested call thus gets
        // less than half of the range, which bounds the stack depth by the logarithm of the
        // element count.
        if (p - first < last - p) {
            quickSort(e, first, p - 1, less);
            first = p + 1;
        } else {
            quickSort(e, p + 1, last, less);
            last = p - 1;
        }
    }
}

bool refStringLess(const RefString& a, const RefString& b)
{
    return compareRefStrings(a, b) < 0;
}

// At equal positions the pair listed first sorts first, which makes it the winner in replaceAll.
bool matchLess(const TextMatch& a, const TextMatch& b)
{
    return a.position != b.position ? a.position < b.position : a.pairIndex < b.pairIndex;
}

// Positions of the characters of the set (or, with a null set, of c with the
// multi-string rule for NUL). Returns the length, or -1 when the positions
// could not all be stored.
int32_t collectPositions(const char* text, char c, const CharSet* set, IntArray& positions)
{
    if (!text || !*text) return 0;
    bool ok = true;
    // A NUL delimiter means a sequence of strings closed by an extra NUL. For "ab\0cd\0\0"
    // position 2 is recorded; the NUL at 5 is followed by another, so the scan ends and returns 5
    // as the length. The text must really end in two NULs, since the byte after each NUL is read.
    if (!set && c == 0) {
        int64_t i = 0;
        for (;;) {
            int64_t n = textLength(text + i);
            if (n < 0 || i + n > INT32_MAX) return -1;
            int64_t end = i + n;
            if (text[end + 1] == 0) return ok ? int32_t(end) : -1;
            // The append stands before ok, so a failure is remembered while the scan goes on; it
            // turns the final result into -1.
            ok = positions.append(int32_t(end)) && ok;
            i = end + 1;
        }
    }
    int64_t length = textLength(text);
    if (length < 0) return -1;
    for (int32_t i = 0; i < length; ++i) {
        unsigned char ch = static_cast<unsigned char>(text[i]);
        if (set ? set->contains(ch) : ch == static_cast<unsigned char>(c)) ok = positions.append(i) && ok;
    }
    return ok ? int32_t(length) : -1;
}

// Makes room for `pieces` more entries (appending) or empties the list and
// sizes it for them. False (list unchanged) when the room cannot be had.
template <class List>
bool prepareList(List& list, int64_t pieces, bool append)
{
    int32_t base = append ? list.count : 0;
    // pieces is 64-bit, so the sum is formed without overflow before it is narrowed for resize.
    if (base + pieces > INT32_MAX) return false;
    int32_t oldCount = list.count;
    // The count is lowered before resize so that a list being refilled starts from zero entries,
    // and it is put back if resize fails.
    list.count = base;
    if (!list.resize(int32_t(base + pieces), true)) {
        list.count = oldCount;
        return false;
    }
    // After this, count is the number of filled entries, not the room obtained. The callers write
    // to elements[count++] and rely on the room being there.
    list.count = base;
    return true;
}

// The pieces of text between the delimiter positions, handed to put(start,
// length) (a kept empty piece has length 0). Returns the pieces put.
template <class Put>
int32_t forEachPiece(const char* text, int32_t length, const IntArray& delimiters, bool keepEmpty, Put put)
{
    int32_t appended = 0;
    int32_t start = 0;
    // One more turn than there are delimiters, for the piece after the last one; callers therefore
    // prepare delimiters.count + 1 entries. "a,,b" has delimiters at 1 and 2 and yields "a", an
    // empty piece and "b": three with keepEmpty, two without.
    for (int32_t k = 0; k <= delimiters.count; ++k) {
        int32_t end = k < delimiters.count ? delimiters.elements[k] : length;
        if (end < start) end = start;  // unsorted or repeated positions: an empty piece
        if (end > length) end = length;
        int32_t n = end - start;
        if (n > 0 || keepEmpty) {
            put(text + start, n);
            ++appended;
        }
        start = end + 1;
        // The last turn, or a position at or past the end, would otherwise leave start beyond the
        // text.
        if (start > length) start = length;
    }
    return appended;
}

// An empty piece stays a default-constructed string; buildTokenList turns it into "" only when
// SplitEmptyAsText is given together with SplitKeepEmpty.
RefString pieceText(const char* start, int32_t n)
{
    RefString s;
    if (n > 0) s.assignN(start, size_t(n));
    return s;
}

// splitPair over the first `length` characters of text.
void splitPairN(StringPair& pair, const char* text, size_t length, const CharSet& separators)
{
    pair.first.release();
    pair.second.release();
    // Work on a copy without NUL, so that isEmpty tells whether a usable separator is left. If
    // there is none, both halves stay released.
    CharSet set = separators;
    set.remove(0);
    if (!text || !length || set.isEmpty()) return;
    size_t i = 0;
    while (i < length && !set.contains(static_cast<unsigned char>(text[i]))) ++i;
    // Without a separator the whole text is the first half, and the second stays released.
    if (i == length) {
        pair.first.assignN(text, length);
        return;
    }
    if (i > 0) pair.first.assignN(text, i);
    // Only the first separator counts: "a=b=c" gives "a" and "b=c". A separator at the very end
    // makes the second half "", which keeps "key=" distinct from "key".
    size_t rest = length - i - 1;
    if (rest)
        pair.second.assignN(text + i + 1, rest);
    else
        pair.second = "";
}

}  // namespace

// ---------------------------------------------------------------------------

int compareNoCase(const char* a, const char* b) noexcept
{
    // Null compares equal to an empty string, unlike in compareRefStrings.
    const unsigned char* x = reinterpret_cast<const unsigned char*>(a ? a : "");
    const unsigned char* y = reinterpret_cast<const unsigned char*>(b ? b : "");
    for (;; ++x, ++y) {
        int d = foldAscii(*x) - foldAscii(*y);
        // With d zero both characters are the same after folding, so testing *x alone detects the
        // common end.
        if (d || !*x) return d;
    }
}

// Compares at most count characters, and at least one even if count is zero or negative. Bytes are
// taken as signed, so those from 0x80 up sort before ASCII: 0xE9 counts as -23 and comes before
// 'a' (97).
int32_t compareLeading(const char* a, const char* b, int32_t count) noexcept
{
    if (!a) a = "";
    if (!b) b = "";
    if (count < 1) count = 1;
    for (int32_t k = 0; k < count; ++k) {
        int32_t d = int32_t(static_cast<signed char>(a[k])) - int32_t(static_cast<signed char>(b[k]));
        if (d) return d;
        // Both strings end here; going on would read past their terminators.
        if (!a[k]) return 0;
    }
    return 0;
}

// Orders null before "", and "" before any longer text, with bytes compared as signed. The sort
// order of refStringLess rests on this.
int compareRefStrings(const RefString& a, const RefString& b) noexcept
{
    const char* x = a.c_str();
    const char* y = b.c_str();
    if (!x) return y ? -1 : 0;
    if (!y) return 1;
    for (;; ++x, ++y) {
        int d = int(static_cast<signed char>(*x)) - int(static_cast<signed char>(*y));
        if (d || !*x) return d;
    }
}

// last is the index of the final element, not the count. An empty array is passed as 0 and -1,
// which sorts nothing.
void sortRefStrings(RefString* elements, int32_t first, int32_t last) noexcept
{
    if (elements) quickSort(elements, first, last, refStringLess);
}

// Needs a non-null array and at least one element in the range, because the pivot swap touches
// elements[last] unconditionally.
int32_t partitionRefStrings(RefString* elements, int32_t first, int32_t last) noexcept
{
    return partition(elements, first, last, refStringLess);
}

void sortMatches(TextMatch* matches, int32_t first, int32_t last) noexcept
{
    if (matches) quickSort(matches, first, last, matchLess);
}

bool testCharString(const char* text, const char* characters, int mode) noexcept
{
    // With no text or no characters there is nothing to test, and the mode alone decides the
    // answer.
    if (!text || !*text || !characters || !*characters) return mode == 2 || mode == 3;
    return testCharSet(text, CharSet::fromChars(characters), mode);
}

bool parseIntStrict(const char* text, int32_t* value) noexcept
{
    // strtoll would skip leading blanks; requiring a digit or sign first rules them out.
    if (!text || !(isAsciiDigit(text[0]) || text[0] == '+' || text[0] == '-')) return false;
    int savedErrno = errno;
    // strtoll sets errno on overflow but does not clear it on success, so it must be zero
    // beforehand. The caller's errno is put back afterwards.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text, &end, 10);
    // "12x" fails because end stops at the 'x', "+" because no digits were converted, and
    // "2147483648" because the wider result exceeds INT32_MAX.
    bool ok = end != text && *end == 0 && errno != ERANGE && v >= INT32_MIN && v <= INT32_MAX;
    errno = savedErrno;
    if (!ok) return false;
    // The output is optional, and it is written only when the whole text was accepted.
    if (value) *value = int32_t(v);
    return true;
}

// Base 0 lets the prefix choose the base: "0x1F" gives 31 and "017" gives 15. As in
// parseIntStrict, the value is written only on success and errno is preserved.
bool parseUIntStrict(const char* text, int base, uint32_t* value) noexcept
{
    if (!text || !*text || base < 0 || base == 1 || base > 36) return false;
    // strtoul would skip blanks and take a sign (turning "-1" into the
    // largest value): neither belongs to a strict number in any base.
    if (base <= 10 ? !isAsciiDigit(text[0]) : !isAsciiAlnum(text[0])) return false;
    int savedErrno = errno;
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(text, &end, base);
    bool ok = end != text && *end == 0 && errno != ERANGE && v <= UINT32_MAX;
    errno = savedErrno;
    if (!ok) return false;
    if (value) *value = uint32_t(v);
    return true;
}

// Returns the length of the text, not the number of hits; those are added to positions after
// whatever it already holds.
int32_t findCharPositions(const char* text, char c, IntArray& positions) noexcept
{
    if (!text || !*text) return 0;
    int32_t n = collectPositions(text, c, nullptr, positions);
    if (n >= 0) return n;
    int64_t length = textLength(text);  // positions incomplete: memory ran out
    return length < 0 ? 0 : int32_t(length);
}

// Same contract as findCharPositions, with every character of the list counting as a hit.
int32_t findCharsPositions(const char* text, const char* characters, IntArray& positions) noexcept
{
    if (!text || !*text || !characters || !*characters) return 0;
    CharSet set = CharSet::fromChars(characters);
    int32_t n = collectPositions(text, 0, &set, positions);
    if (n >= 0) return n;
    int64_t length = textLength(text);
    return length < 0 ? 0 : int32_t(length);
}

// Returns the pieces added by this call, which under SplitAppend is less than tokens.count. When
// lengths is given it receives one entry per token.
int32_t buildTokenList(const char* text, int32_t length, RefStringArray& tokens, IntArray* lengths,
                       const IntArray& delimiters, uint32_t flags) noexcept
{
    if (!text || length < 0) return 0;
    bool append = (flags & SplitAppend) != 0;
    bool keepEmpty = (flags & SplitKeepEmpty) != 0;
    int64_t pieces = int64_t(delimiters.count) + 1;
    int32_t oldTokens = tokens.count;
    if (!prepareList(tokens, pieces, append)) return 0;
    if (lengths && !prepareList(*lengths, pieces, append)) {
        // Neither list may grow without the other, so the token count goes back to what it was.
        tokens.count = oldTokens;
        return 0;
    }
    int32_t appended = forEachPiece(text, length, delimiters, keepEmpty, [&](const char* s, int32_t n) {
        tokens.elements[tokens.count++] = pieceText(s, n);
        if (lengths) lengths->elements[lengths->count++] = n;
    });
    if (keepEmpty && (flags & SplitEmptyAsText)) {
        // Runs from index 0, so under SplitAppend empty entries from earlier calls become "" as
        // well.
        for (int32_t i = 0; i < tokens.count; ++i)
            if (tokens.elements[i].isEmpty()) tokens.elements[i] = "";
    }
    return appended;
}

// Same procedure as the token form, but text and length sit together in one element, so only one
// list needs room.
int32_t buildTokenList(const char* text, int32_t length, TextPieceArray& pieces, const IntArray& delimiters,
                       uint32_t flags) noexcept
{
    if (!text || length < 0) return 0;
    bool keepEmpty = (flags & SplitKeepEmpty) != 0;
    if (!prepareList(pieces, int64_t(delimiters.count) + 1, (flags & SplitAppend) != 0)) return 0;
    int32_t appended = forEachPiece(text, length, delimiters, keepEmpty, [&](const char* s, int32_t n) {
        TextPiece& p = pieces.elements[pieces.count++];
        p.text = pieceText(s, n);
        p.length = n;
    });
    if (keepEmpty && (flags & SplitEmptyAsText)) {
        for (int32_t i = 0; i < pieces.count; ++i)
            if (pieces.elements[i].text.isEmpty()) pieces.elements[i].text = "";
    }
    return appended;
}

int32_t splitByChar(const char* text, char delimiter, RefStringArray& tokens, uint32_t flags) noexcept
{
    // Null or empty text returns before the token list is touched, so earlier tokens remain even
    // without SplitAppend.
    if (!text || !*text) return 0;
    IntArray positions(32);
    int32_t length = collectPositions(text, delimiter, nullptr, positions);
    if (length < 0) return 0;
    return buildTokenList(text, length, tokens, nullptr, positions, flags);
}

// Each character of delimiters separates by itself: "a; b" split by "; " gives "a" and "b", plus
// an empty piece between them if SplitKeepEmpty is set.
int32_t splitBySet(const char* text, const char* delimiters, RefStringArray& tokens, uint32_t flags) noexcept
{
    if (!text || !*text || !delimiters || !*delimiters) return 0;
    IntArray positions(32);
    CharSet set = CharSet::fromChars(delimiters);
    int32_t length = collectPositions(text, 0, &set, positions);
    if (length < 0) return 0;
    return buildTokenList(text, length, tokens, nullptr, positions, flags);
}

int32_t splitWithPositions(const char* text, char delimiter, TextPieceArray& pieces, uint32_t flags) noexcept
{
    if (!text || !*text) return 0;
    IntArray positions(32);
    int32_t length = collectPositions(text, delimiter, nullptr, positions);
    if (length < 0) return 0;
    return buildTokenList(text, length, pieces, positions, flags);
}

// A null text counts as length 0, which releases both halves.
void splitPair(StringPair& pair, const char* text, const CharSet& separators) noexcept
{
    splitPairN(pair, text, text ? std::strlen(text) : 0, separators);
}

void StringPair::splitAt(const char* text, char separator) noexcept
{
    CharSet set;
    // A zero separator leaves the set empty, and splitPairN then only releases both halves.
    if (separator) set.add(static_cast<unsigned char>(separator));
    splitPair(*this, text, set);
}

void StringPair::splitAtAny(const char* text, const char* separators) noexcept
{
    splitPair(*this, text, CharSet::fromChars(separators));
}

// With ';' between items and '=' as separator, "a=1;;b;c=" gives three pairs: "a" and "1", "b"
// with a released second half, and "c" with "". The empty item is skipped.
int32_t parseKeyValueList(const char* text, StringPairArray& pairs, const char* itemDelimiters, char separator,
                          uint32_t flags) noexcept
{
    if (!text || !*text) return 0;
    if (!(flags & SplitAppend)) pairs.resize(0);
    CharSet delimiters = CharSet::fromChars(itemDelimiters);
    CharSet separatorSet;
    if (separator) separatorSet.add(static_cast<unsigned char>(separator));
    int32_t appended = 0;
    const char* p = text;
    while (*p) {
        const char* start = p;
        while (*p && !delimiters.contains(static_cast<unsigned char>(*p))) ++p;
        size_t n = size_t(p - start);
        if (*p) ++p;
        if (!n) continue;
        // When no room can be had, the pairs parsed so far are kept and counted.
        if (!pairs.resize(pairs.count + 1)) break;
        splitPairN(pairs.elements[pairs.count - 1], start, n, separatorSet);
        ++appended;
    }
    return appended;
}

int32_t parseKeyValueMap(const char* text, StringMap& map, const char* itemDelimiters, char separator,
                         uint32_t flags) noexcept
{
    // Clearing comes before the text is looked at, so a null or empty text empties the map unless
    // SplitAppend is set.
    if (!(flags & SplitAppend)) map.clear();
    StringPairArray pairs;
    parseKeyValueList(text, pairs, itemDelimiters, separator, 0);
    int32_t stored = 0;
    for (int32_t i = 0; i < pairs.count; ++i) {
        const StringPair& pair = pairs.elements[i];
        if (pair.first.isEmpty()) continue;
        // The key goes in with an empty value and the real one is assigned through its bucket. A
        // bucket at or beyond the capacity signals that there is none.
        uint32_t bucket = map.insert(pair.first.c_str(), RefString());
        if (bucket >= map.capacity()) continue;  // no memory for the key
        map.valueAt(bucket) = pair.second;
        // Counts stored pairs, not distinct keys.
        ++stored;
    }
    return stored;
}

// Bit k is set when the k-th non-empty name occurs in text, ignoring ASCII case. Text "b,D" with
// names "a,b,c,d" sets bits 1 and 3, giving 10.
uint64_t tokenMask(const char* text, const char* names, char delimiter) noexcept
{
    if (!text || !*text || !names || !*names || !delimiter) return 0;
    uint64_t mask = 0;
    TokenCursor nameCursor(names, delimiter);
    const char* name;
    size_t nameLength;
    for (uint32_t k = 0; nameCursor.next(name, nameLength); ++k) {
        TokenCursor textCursor(text, delimiter);
        const char* token;
        size_t tokenLength;
        while (textCursor.next(token, tokenLength)) {
            if (tokenLength == nameLength && equalNoCaseN(token, name, nameLength)) {
                // The one must be 64 bits wide before shifting, or bits from 32 up would be lost.
                // The remainder keeps the shift in range; from the 65th name on, bits are shared
                // with earlier names.
                mask |= uint64_t(1) << (k % 64);
                break;
            }
        }
    }
    return mask;
}

// A negative count removes every occurrence, otherwise only the first count of them. The write
// pointer never passes the read pointer, so one buffer is enough.
int32_t removeChar(char* text, char c, int32_t count) noexcept
{
    if (!text) return -1;
    int32_t removed = 0;
    char* w = text;
    for (char* r = text; *r; ++r) {
        if (*r == c && (count < 0 || removed < count)) {
            ++removed;
            continue;
        }
        *w++ = *r;
    }
    *w = 0;
    return removed;
}

// Shortens runs and returns the number of characters removed. With c given, a kept c swallows the
// neighbours that are in set, or further c's when set is null: "a--b" with '-' becomes "a-b". With
// c zero, any doubled character starts a run: "aabbb" becomes "ab". fromEnd swallows the
// characters before the kept one instead of those after it.
int32_t squeezeChar(char* text, char c, const char* set, bool fromEnd) noexcept
{
    if (!text || !*text) return -1;
    CharSet drop;
    if (set)
        drop = CharSet::fromChars(set);
    else if (c)
        drop.add(static_cast<unsigned char>(c));
    size_t length = std::strlen(text);
    // Whether the character x at a kept position starts a run; the next
    // character (in scan direction) is y.
    auto startsRun = [c](char x, char y) { return c ? x == c : (y != 0 && y == x); };
    auto dropped = [c, &drop](char x, char y) {
        return drop.contains(static_cast<unsigned char>(y)) || (!c && y == x);
    };
    if (!fromEnd) {
        size_t r = 0, w = 0;
        while (r < length) {
            char x = text[r++];
            text[w++] = x;
            // At the last character text[r] is the terminator; the length check in the loop below
            // keeps it from being dropped.
            if (startsRun(x, text[r]))
                while (r < length && dropped(x, text[r])) ++r;
        }
        text[w] = 0;
        return int32_t(length - w);
    }
    // Backward: kept characters are written from the end towards the start.
    size_t r = length, w = length;
    while (r > 0) {
        char x = text[--r];
        text[--w] = x;
        if (r > 0 && startsRun(x, text[r - 1]))
            while (r > 0 && dropped(x, text[r - 1])) --r;
    }
    size_t kept = length - w;
    // The survivors sit at the end of the buffer and move to its start; the two areas may overlap,
    // so memcpy would not do.
    std::memmove(text, text + w, kept);
    text[kept] = 0;
    return int32_t(length - kept);
}

int32_t unescapeChar(char* text, char escape, const char* set) noexcept
{
    if (!text || !set) return -1;
    CharSet escaped = CharSet::fromChars(set);
    int32_t handled = 0;
    char* w = text;
    char* r = text;
    while (*r) {
        // The escape is removed only before a character of set: with '^' and set ",", "a^,b^c"
        // becomes "a,b^c". An escape at the very end is copied, since the terminator follows it.
        if (*r == escape && r[1] && escaped.contains(static_cast<unsigned char>(r[1]))) {
            *w++ = r[1];
            // Both characters are consumed, so an escaped escape cannot start another pair.
            r += 2;
            ++handled;
        } else {
            *w++ = *r++;
        }
    }
    *w = 0;
    return handled;
}

// Returns the number of characters removed from both ends: "  ab " trimmed of blanks becomes "ab"
// and gives 3. If every character is in the set, the text becomes empty.
int32_t trimChars(char* text, const CharSet& set) noexcept
{
    if (!text || !*text) return 0;
    size_t length = std::strlen(text);
    size_t start = 0;
    while (start < length && set.contains(static_cast<unsigned char>(text[start]))) ++start;
    size_t end = length;
    while (end > start && set.contains(static_cast<unsigned char>(text[end - 1]))) --end;
    if (start) std::memmove(text, text + start, end - start);
    text[end - start] = 0;
    return int32_t(length - (end - start));
}

int32_t trimWhitespace(char* text) noexcept
{
    return trimChars(text, whitespaceChars());
}

namespace {

// The range [start, end) of extractBetween; false when the closing position
// lies before the start.
bool betweenRange(const char* text, char opening, char closing, size_t& start, size_t& end)
{
    size_t length = std::strlen(text);
    // First opening and last closing, so nested pairs stay inside: "f(a(b)c)" gives "a(b)c". A
    // character that is zero or not found leaves its side open to the start or end of the text.
    const char* open = opening ? std::strchr(text, opening) : nullptr;
    const char* close = closing ? std::strrchr(text, closing) : nullptr;
    start = open ? size_t(open - text) + 1 : 0;
    end = close ? size_t(close - text) : length;
    return end >= start;
}

}  // namespace

// Null text, a reversed range and an empty range all give "", so callers cannot tell them apart
// here; extractBetweenBuffer returns false for the first two.
RefString extractBetween(const char* text, char opening, char closing) noexcept
{
    RefString result("");
    size_t start, end;
    if (!text || !betweenRange(text, opening, closing, start, end) || end == start) return result;
    result.assignN(text + start, end - start);
    return result;
}

bool extractBetweenBuffer(const char* text, char opening, char closing, char* buffer, int32_t size) noexcept
{
    if (!text || !buffer || size < 1) return false;
    size_t start, end;
    if (!betweenRange(text, opening, closing, start, end)) return false;
    size_t n = end - start;
    // size includes the terminator. Longer content is cut and the result is still true: "abcdef"
    // into a buffer of 4 stores "abc".
    if (n > size_t(size - 1)) n = size_t(size - 1);
    // memmove allows the buffer to overlap the text.
    std::memmove(buffer, text + start, n);
    buffer[n] = 0;
    return true;
}

// Finds all matches in the original text, sorts them, drops overlaps, then builds the result in
// one allocation. Replacements are not searched again, so the pairs a to b and b to a turn "ab"
// into "ba". Failures return a default-constructed string; text without a match is returned as a
// copy.
RefString replaceAll(const char* text, const StringPairArray& pairs) noexcept
{
    if (!text) return RefString();
    int64_t length = textLength(text);
    if (length < 0) return RefString();
    IntArray searchLengths;
    IntArray replacementLengths;
    if (!searchLengths.resize(pairs.count, true) || !replacementLengths.resize(pairs.count, true)) return RefString();
    GrowableArray<TextMatch> matches(32);
    for (int32_t p = 0; p < pairs.count; ++p) {
        const char* search = pairs.elements[p].first.c_str();
        // An empty search text matches everywhere and nowhere: skipped.
        searchLengths.elements[p] = search ? int32_t(std::strlen(search)) : 0;
        replacementLengths.elements[p] = pairs.elements[p].second.length();
        if (!searchLengths.elements[p]) continue;
        // The search resumes after the whole match, so matches of one pair do not overlap: "aaa"
        // holds "aa" once.
        for (const char* q = std::strstr(text, search); q; q = std::strstr(q + searchLengths.elements[p], search)) {
            TextMatch m = {int32_t(q - text), p};
            if (!matches.append(m)) return RefString();
        }
    }
    if (!matches.count) return RefString(text);
    sortMatches(matches.elements, 0, matches.count - 1);

    // Matches of different search texts may overlap: keep the earliest.
    int32_t kept = 0;
    int64_t keptEnd = 0;
    int64_t resultLength = length;
    for (int32_t i = 0; i < matches.count; ++i) {
        TextMatch m = matches.elements[i];
        // Example: "abcd" with bc to X and ab to Y. The match of ab at 0 is kept and ends at 2, so
        // bc at 1 is dropped, and the result is "Ycd" with length 4 + 1 - 2 = 3.
        if (m.position < keptEnd) continue;
        // kept never exceeds i, so the survivors can be packed into the same array.
        matches.elements[kept++] = m;
        keptEnd = int64_t(m.position) + searchLengths.elements[m.pairIndex];
        resultLength += int64_t(replacementLengths.elements[m.pairIndex]) - searchLengths.elements[m.pairIndex];
    }
    if (resultLength > INT32_MAX) return RefString();

    RefString result;
    // The copies below fill exactly resultLength characters and the terminator follows them, so
    // reserve has to provide that extra byte.
    char* out = result.reserve(size_t(resultLength), false);
    if (!out) return RefString();
    int64_t from = 0;
    char* w = out;
    for (int32_t i = 0; i < kept; ++i) {
        const TextMatch& m = matches.elements[i];
        std::memcpy(w, text + from, size_t(m.position - from));
        w += m.position - from;
        int32_t rl = replacementLengths.elements[m.pairIndex];
        // Skipped for length 0, where the replacement may have no buffer to copy from.
        if (rl) std::memcpy(w, pairs.elements[m.pairIndex].second.c_str(), size_t(rl));
        w += rl;
        from = int64_t(m.position) + searchLengths.elements[m.pairIndex];
    }
    std::memcpy(w, text + from, size_t(length - from));
    w += length - from;
    *w = 0;
    return result;
}

// Returns 0 for null, the end of the text or a malformed sequence, so callers must not advance by
// the result unchecked. Only the bit patterns are examined; overlong forms and surrogates are left
// to isWellFormedUtf8.
int32_t utf8SequenceLength(const char* text) noexcept
{
    if (!text) return 0;
    unsigned char lead = static_cast<unsigned char>(text[0]);
    if (!lead) return 0;
    if (lead < 0x80) return 1;
    int32_t n;
    if ((lead & 0xE0) == 0xC0)
        n = 2;
    else if ((lead & 0xF0) == 0xE0)
        n = 3;
    else if ((lead & 0xF8) == 0xF0)
        n = 4;
    else
        return 0;  // a continuation byte, or more than 4 bytes announced
    // A terminator inside the sequence fails the continuation test, so the loop does not read past
    // it.
    for (int32_t i = 1; i < n; ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 0;
    return n;
}

int32_t hexDigitValue(char c) noexcept
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Counts the insertions, deletions, substitutions and swaps of adjacent bytes that turn one text
// into the other: "form" and "FROM" are 1 apart. Texts over 255 bytes give INT32_MAX, because the
// rows have a fixed size.
int32_t editDistanceNoCase(const char* a, const char* b) noexcept
{
    constexpr size_t Longest = 255;
    const char* x = a ? a : "";
    const char* y = b ? b : "";
    const size_t n = strlen(x);
    const size_t m = strlen(y);
    if (n > Longest || m > Longest) return INT32_MAX;
    // Three rows of the table: two back (for a swap), one back, this one.
    int32_t rows[3][Longest + 1];
    int32_t* before = rows[0];
    int32_t* previous = rows[1];
    int32_t* current = rows[2];
    // Row 0: building the first j characters from nothing takes j insertions.
    for (size_t j = 0; j <= m; ++j) previous[j] = int32_t(j);
    for (size_t i = 1; i <= n; ++i) {
        current[0] = int32_t(i);
        for (size_t j = 1; j <= m; ++j) {
            const bool same =
                foldAscii(static_cast<unsigned char>(x[i - 1])) == foldAscii(static_cast<unsigned char>(y[j - 1]));
            int32_t best = previous[j - 1] + (same ? 0 : 1);
            if (previous[j] + 1 < best) best = previous[j] + 1;
            if (current[j - 1] + 1 < best) best = current[j - 1] + 1;
            // A swap continues from two rows and two columns back. The test i > 1 also keeps
            // before from being read until it holds a computed row.
            if (i > 1 && j > 1 &&
                foldAscii(static_cast<unsigned char>(x[i - 1])) == foldAscii(static_cast<unsigned char>(y[j - 2])) &&
                foldAscii(static_cast<unsigned char>(x[i - 2])) == foldAscii(static_cast<unsigned char>(y[j - 1])) &&
                before[j - 2] + 1 < best)
                best = before[j - 2] + 1;
            current[j] = best;
        }
        // The row buffers rotate instead of being copied; the oldest is overwritten next. After
        // the last turn previous holds the finished row, which is why the result is read from
        // there.
        int32_t* spare = before;
        before = previous;
        previous = current;
        current = spare;
    }
    return previous[m];
}

// Null counts as well formed, like empty text.
bool isWellFormedUtf8(const char* text) noexcept
{
    if (text == nullptr) return true;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0) {
        const unsigned char lead = *p++;
        if (lead < 0x80) continue;
        int32_t more;
        uint32_t lowest;
        uint32_t code;
        // 0xc0 and 0xc1 could only start overlong forms, and leads above 0xf4 only codes beyond
        // 0x10ffff, so both are refused.
        if (lead >= 0xc2 && lead <= 0xdf) {
            more = 1, lowest = 0x80, code = lead & 0x1f;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            more = 2, lowest = 0x800, code = lead & 0x0f;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            more = 3, lowest = 0x10000, code = lead & 0x07;
        } else {
            return false;
        }
        for (; more > 0; --more, ++p) {
            if ((*p & 0xc0) != 0x80) return false;
            code = (code << 6) | (*p & 0x3f);
        }
        // lowest is the smallest code that needs this many bytes: e0 80 80 decodes to 0, below
        // 0x800, and is refused as overlong. ed a0 80 decodes to 0xd800, a surrogate, and is
        // refused too.
        if (code < lowest || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return false;
    }
    return true;
}
