// Payload pictures as toolkit images: decoding (PNG, JPEG or the raw
// format) and the fit to a place on the page. Both give an invalid image on
// any failure, never a partial one; callers test IsOk().
#pragma once

#include <cstddef>
#include <cstdint>

#include <wx/image.h>

#include "gui/image/Resampler.h"

wxImage decodeImageFromMemory(const uint8_t* data, size_t size);

// Scales the picture to floor(w x layoutScale + 0.5) x floor(h x
// layoutScale + 0.5) within maxWidth x maxHeight (0: no limit, or the
// other limit keeping the aspect); within 2 pixels the source itself.
wxImage scaleImageToFit(const wxImage& source, int32_t maxWidth, int32_t maxHeight);

// Enlarging with the toolkit's high-quality scaling, shrinking with the
// area-weighted resampler and the weight cache given.
wxImage resampleImage(WeightCacheEntry** cache, const wxImage& source, int32_t width, int32_t height);

// Pictures of a page element made opaque: with an alpha channel, every
// pixel becomes pixel x t + colour x (1 - t) (t = alpha / 255, single
// precision, truncated) and opaque; without one, the grey 240,240,240 of
// the toolkit's transparency becomes 241,241,241.
void flattenImageOverColour(wxImage& image, const wxColour& colour);
void bumpGreyPixels(wxImage& image);
