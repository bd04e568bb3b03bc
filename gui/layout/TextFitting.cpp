/*
 * Shortens a text to a width limit, asking the caller's measure for the width of each candidate.
 * The functions search by halving, which relies on a longer candidate not measuring narrower.
 * shortenPath falls back on shortenText when folders can't be cut out. None of them tests whether
 * the unshortened text fits, so that is for the caller to settle first.
 */
#include "gui/layout/TextFitting.h"

#include <vector>

namespace {

// The byte offsets at which the text's characters begin, and its end.
std::vector<size_t> characterStarts(const std::string& text)
{
    std::vector<size_t> starts;
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are skipped, so a cut at one of
    // these offsets can't split one.
    for (size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    starts.push_back(text.size());
    return starts;
}

std::vector<std::string> components(const std::string& text)
{
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find('\\', at);
        if (end == std::string::npos) end = text.size();
        // Empty components vanish, so leading or doubled backslashes don't survive a middle cut.
        if (end > at) parts.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

std::string joined(const std::vector<std::string>& parts, size_t from, size_t count)
{
    std::string out;
    for (size_t i = from; i < from + count; ++i) {
        if (i > from) out += '\\';
        out += parts[i];
    }
    return out;
}

// The first front components, "\...\", the last back ones.
std::string middleCut(const std::vector<std::string>& parts, size_t front, size_t back)
{
    // Five parts C:, a, b, c, d with front 2 and back 1 give "C:\a\...\d".
    return joined(parts, 0, front) + "\\...\\" + joined(parts, parts.size() - back, back);
}

}  // namespace

std::string shortenText(const std::string& text, int32_t limit, const TextMeasure& measure)
{
    const std::vector<size_t> starts = characterStarts(text);
    const long length = long(starts.size()) - 1;  // characters
    if (length <= 4) return std::string();
    long lo = 1, hi = length - 3;
    while (lo <= hi) {
        const long mid = (lo + hi) / 2;
        if (measure(text.substr(0, starts[size_t(mid)]) + "...") < limit)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    // After the search lo - 1 is the largest count that stayed below the limit; at 0 not even one
    // character and the dots fit.
    if (lo < 2) return std::string();
    return text.substr(0, starts[size_t(lo - 1)]) + "...";
}

std::string shortenPath(const std::string& text, int32_t limit, const TextMeasure& measure)
{
    const std::vector<std::string> parts = components(text);
    const size_t n = parts.size();
    if (n <= 3) return shortenText(text, limit, measure);
    long lo = 1, hi = long(n / 2);
    while (lo <= hi) {
        const long mid = (lo + hi) / 2;
        if (measure(middleCut(parts, size_t(mid), size_t(mid))) < limit)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    if (lo < 2) return shortenText(text, limit, measure);
    const size_t k = size_t(lo - 1);
    // An equal split may leave room for one more folder, which goes to the front: of 7 parts, 2
    // and 2 may become 3 and 2.
    if (k + 1 + k <= n) {
        const std::string longer = middleCut(parts, k + 1, k);
        if (measure(longer) < limit) return longer;
    }
    return middleCut(parts, k, k);
}

std::string cutAtWord(const std::string& text, int32_t limit, const TextMeasure& measure)
{
    // The ends of the candidates: 0, every blank, the end of the text.
    std::vector<size_t> ends{0};
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == ' ') ends.push_back(i);
    ends.push_back(text.size());
    const size_t last = ends.size() - 1;
    const auto candidate = [&](size_t j) { return text.substr(0, ends[j]) + "..."; };
    const auto fits = [&](size_t j) { return measure(candidate(j)) <= limit; };
    size_t j = last;
    // Halves the count, rounding up, until a candidate fits or one is left. The first is accepted
    // unmeasured, so "one two three" yields at least "one..." however narrow the column. A width
    // equal to the limit fits here, unlike in the other two functions.
    do {
        j = (j + 1) / 2;
    } while (j > 1 && !fits(j));
    size_t lo = j, hi = 2 * j < last ? 2 * j : last;
    while (hi - lo > 1) {
        const size_t mid = (lo + hi) / 2;
        if (fits(mid))
            lo = mid;
        else
            hi = mid;
    }
    return candidate(lo);
}
