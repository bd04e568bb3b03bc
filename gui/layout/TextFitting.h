// Shortening a text to fit a width, without the toolkit: the caller gives
// the measure (the text's width in its font). A candidate fits when its
// width is below the limit. Both cut by whole UTF-8 characters, never
// inside one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

using TextMeasure = std::function<int32_t(const std::string& text)>;

// A prefix of text followed by "...": the longest that fits (by
// bisection over the number of characters). Empty when the text has four
// characters or fewer, or when not even one character with "..." fits.
std::string shortenText(const std::string& text, int32_t limit, const TextMeasure& measure);

// text shortened in the middle at "\" boundaries: the first and last k
// components around "\...\" (one more at the front when that still fits),
// the most that fit; a path of three components or fewer, or one whose
// two ends do not fit even with one component each, is shortened by
// shortenText instead. Empty components are dropped by the split.
std::string shortenPath(const std::string& text, int32_t limit, const TextMeasure& measure);

// text cut after a whole word, followed by "..." (the blank at the cut
// dropped): the most words whose candidate fits, where a candidate fits
// when its width is at most limit (found by halving the number of words,
// then bisecting). Never fewer than the first word: a text without blanks
// is kept whole with "...", and so is a first word that does not fit.
std::string cutAtWord(const std::string& text, int32_t limit, const TextMeasure& measure);
