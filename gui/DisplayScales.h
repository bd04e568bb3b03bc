// The two process-wide scales of the graphical front end. Every position
// and size given in script units becomes scaled(v) = floor(v x layoutScale
// + 0.5) pixels, every font size n the pixel height floor(n x fontScale +
// 0.5). Both are 1.0 until measureDisplayScales has run once.
#pragma once

#include <cstdint>

extern double layoutScale;
extern double fontScale;

int32_t scaled(double v);
int32_t scaledFontHeight(double size);

// The sentence whose width the scales are measured by.
constexpr const char* ScaleSentence = "The quick brown fox jumps over the lazy dog";

// The scales from the two widths of the sentence: w1 in the GUI font at a
// pixel height of 16, w2 in the GUI font at its own size. 237 pixels at the
// font's own size is a layout scale of 1.0; a width that is not positive
// (no fonts at all) keeps that scale at 1.0.
void scalesFromWidths(int32_t w1, int32_t w2, double* layout, double* font);

// Measures both once per process on a memory device context (main thread);
// later calls return at once.
void measureDisplayScales();
// For tests: the scales back at 1.0, not measured.
void resetDisplayScales();
