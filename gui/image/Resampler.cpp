// Area-weighted shrinking of pictures with cached weight tables.
#include "gui/image/Resampler.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/Memory.h"
#include "gui/image/ImageBuffer.h"

namespace {

float lineRatio(int32_t sourceLength, int32_t destinationLength)
{
    // Maps the first sample to the first and the last to the last: 5 samples onto 3 give 2/4 =
    // 0.5. A single sample has no step, so it lands at 0 and the division by zero is avoided.
    if (sourceLength <= 1) return 0.0f;
    return float(destinationLength - 1) / float(sourceLength - 1);
}

// Where source sample i lands: the nearer destination sample k and the
// share f that goes to the one after it.
struct SplatPosition {
    int32_t k;
    float f;
};

SplatPosition splatPosition(int32_t i, float ratio, int32_t destinationLength)
{
    // With ratio 0.5, sample 3 sits at 1.5, so k = 1 and f = 0.5. p is not negative, so the cast
    // rounds down.
    float p = float(i) * ratio;
    int32_t k = static_cast<int32_t>(p);
    float f = p - float(k);
    if (k >= destinationLength) k = destinationLength - 1;
    return SplatPosition{k, f};
}

uint8_t floatToByte(float v)
{
    // Undoes the byte-to-float conversion of resamplePixels: byte 100 becomes about 0.39216, which
    // times 256 is 100.39 and is cut back to 100.
    float scaled = v * 256.0f;
    if (!(scaled > 0.0f)) return 0;
    if (scaled >= 255.0f) return 255;
    return static_cast<uint8_t>(scaled);
}

}  // namespace

// The cache keeps ownership of the returned array: it stays valid until freeWeightCache, and
// callers must not free it. A lookup walks the list for the exact pair of lengths.
const float* resampleWeights(WeightCacheEntry** cache, int32_t sourceLength, int32_t destinationLength)
{
    if (sourceLength <= 0 || destinationLength <= 0) return nullptr;
    for (WeightCacheEntry* e = *cache; e != nullptr; e = e->next) {
        if (e->sourceLength == sourceLength && e->destinationLength == destinationLength) return e->weights;
    }
    WeightCacheEntry* entry = static_cast<WeightCacheEntry*>(memAlloc(sizeof(WeightCacheEntry)));
    float* weights = static_cast<float*>(memAlloc(sizeof(float) * static_cast<size_t>(destinationLength)));
    if (entry == nullptr || weights == nullptr) {
        memFree(entry);
        memFree(weights);
        return nullptr;
    }
    for (int32_t j = 0; j < destinationLength; ++j) weights[j] = 0.0f;
    float ratio = lineRatio(sourceLength, destinationLength);
    // Adds up the shares that each destination sample receives. For 5 onto 3 the sums are 1.5, 2
    // and 1.5, so the weights become 2/3, 1/2 and 2/3.
    for (int32_t i = 0; i < sourceLength; ++i) {
        SplatPosition at = splatPosition(i, ratio, destinationLength);
        int32_t k = at.k;
        float f = at.f;
        weights[k] += 1.0f - f;
        if (k + 1 < destinationLength) weights[k + 1] += f;
    }
    // Exact single-precision reciprocals; a destination sample that no
    // source sample reaches keeps the weight 0.
    for (int32_t j = 0; j < destinationLength; ++j) {
        float sum = weights[j];
        weights[j] = sum > 0.0f ? 1.0f / sum : 0.0f;
    }
    // The entry is linked only once it is complete, so a failed allocation leaves the cache as it
    // was.
    entry->sourceLength = sourceLength;
    entry->destinationLength = destinationLength;
    entry->weights = weights;
    entry->next = *cache;
    *cache = entry;
    return weights;
}

// The weights must come from resampleWeights for the same two lengths: both functions walk the
// same positions, so each sum is divided by the shares that went into it. Source and destination
// must not overlap, as the destination is cleared first.
void resampleLine(const float* source, int32_t sourceLength, float* destination, int32_t destinationLength,
                  const float* weights)
{
    if (sourceLength <= 0 || destinationLength <= 0) return;
    memset(destination, 0, sizeof(float) * 4 * static_cast<size_t>(destinationLength));
    float ratio = lineRatio(sourceLength, destinationLength);
    for (int32_t i = 0; i < sourceLength; ++i) {
        SplatPosition at = splatPosition(i, ratio, destinationLength);
        int32_t k = at.k;
        float f = at.f;
        const float* s = source + 4 * static_cast<size_t>(i);
        float* d = destination + 4 * static_cast<size_t>(k);
        float near = 1.0f - f;
        // With the values 0, 0, 1, 1, 1 onto 3 samples, the middle one collects 0.5 x 0 + 1 x 1 +
        // 0.5 x 1 = 1.5, and its weight 1/2 makes that 0.75.
        for (int c = 0; c < 4; ++c) d[c] += near * s[c];
        if (k + 1 < destinationLength) {
            for (int c = 0; c < 4; ++c) d[4 + c] += f * s[c];
        }
    }
    for (int32_t j = 0; j < destinationLength; ++j) {
        float* d = destination + 4 * static_cast<size_t>(j);
        for (int c = 0; c < 4; ++c) d[c] *= weights[j];
    }
}

void freeWeightCache(WeightCacheEntry** cache)
{
    WeightCacheEntry* e = *cache;
    while (e != nullptr) {
        WeightCacheEntry* next = e->next;
        memFree(e->weights);
        memFree(e);
        e = next;
    }
    *cache = nullptr;
}

void fitTargetSize(int32_t w, int32_t h, int32_t maxWidth, int32_t maxHeight, double layoutScale, int32_t* targetWidth,
                   int32_t* targetHeight)
{
    // Adding 0.5 before floor rounds to the nearest pixel: 101 at scale 1.5 is 151.5 and becomes
    // 152.
    int64_t sw = static_cast<int64_t>(std::floor(w * layoutScale + 0.5));
    int64_t sh = static_cast<int64_t>(std::floor(h * layoutScale + 0.5));
    int64_t tw = sw;
    int64_t th = sh;
    if (maxWidth > 0) {
        tw = sw < maxWidth ? sw : maxWidth;
    } else if (maxHeight > 0 && h > 0) {
        tw = int64_t(maxHeight) * w / h;
    }
    if (maxHeight > 0) {
        th = sh < maxHeight ? sh : maxHeight;
    } else if (maxWidth > 0 && w > 0) {
        th = int64_t(maxWidth) * h / w;
    }
    // A very wide or tall picture can come out 0 in one direction: it is
    // kept one pixel thick rather than asking for an empty image.
    *targetWidth = static_cast<int32_t>(tw < 1 ? 1 : (tw > MaxImageSide ? MaxImageSide : tw));
    *targetHeight = static_cast<int32_t>(th < 1 ? 1 : (th > MaxImageSide ? MaxImageSide : th));
}

bool fitNeedsResampling(int32_t w, int32_t h, int32_t targetWidth, int32_t targetHeight)
{
    return std::abs(targetWidth - w) > 2 || std::abs(targetHeight - h) > 2;
}

// Works in two passes on a float copy: each row is shrunk to the new width, then each remaining
// column to the new height. The output pointers are set only at the end, so a failure leaves them
// null. The weight tables stay in the cache for later pictures with the same lengths.
bool resamplePixels(WeightCacheEntry** cache, const uint8_t* rgb, const uint8_t* alpha, int32_t sourceWidth,
                    int32_t sourceHeight, int32_t width, int32_t height, uint8_t** rgbOut, uint8_t** alphaOut)
{
    *rgbOut = nullptr;
    *alphaOut = nullptr;
    // Enlarging is refused because the first pass writes each shrunk row back over its source row;
    // a wider one would run into the next row.
    if (rgb == nullptr || width < 1 || height < 1 || width > sourceWidth || height > sourceHeight) return false;
    int64_t sourceCount = boundedPixelCount(sourceWidth, sourceHeight);
    if (sourceCount == 0) return false;
    size_t count = static_cast<size_t>(sourceCount);
    size_t outCount = static_cast<size_t>(width) * static_cast<size_t>(height);
    size_t longest = static_cast<size_t>(sourceHeight > sourceWidth ? sourceHeight : sourceWidth);
    const float* horizontal = resampleWeights(cache, sourceWidth, width);
    const float* vertical = resampleWeights(cache, sourceHeight, height);
    // This takes 16 bytes per source pixel, so 1 GiB at the bound of 2^26 pixels.
    MemBlock<float> pixels(static_cast<float*>(memAlloc(sizeof(float) * 4 * count)));
    MemBlock<float> scratch(static_cast<float*>(memAlloc(sizeof(float) * 4 * longest)));
    MemBlock<float> column(static_cast<float*>(memAlloc(sizeof(float) * 4 * longest)));
    MemBlock<uint8_t> outRgb(static_cast<uint8_t*>(memAlloc(outCount * 3)));
    MemBlock<uint8_t> outAlpha(alpha != nullptr ? static_cast<uint8_t*>(memAlloc(outCount)) : nullptr);
    if (horizontal == nullptr || vertical == nullptr || pixels.get() == nullptr || scratch.get() == nullptr ||
        column.get() == nullptr || outRgb.get() == nullptr || (alpha != nullptr && outAlpha.get() == nullptr)) {
        return false;
    }
    float* px = pixels.get();
    const float toFloat = 0.003921569f;
    for (size_t i = 0; i < count; ++i) {
        px[4 * i] = rgb[3 * i] * toFloat;
        px[4 * i + 1] = rgb[3 * i + 1] * toFloat;
        px[4 * i + 2] = rgb[3 * i + 2] * toFloat;
        px[4 * i + 3] = (alpha != nullptr ? alpha[i] : 255) * toFloat;
    }
    // Rows stay this far apart after the first pass too, although only the first width pixels of
    // each then count.
    size_t stride = static_cast<size_t>(sourceWidth) * 4;
    for (int32_t y = 0; y < sourceHeight; ++y) {
        float* row = px + stride * static_cast<size_t>(y);
        // Goes through scratch because resampleLine clears its destination before it reads the
        // source.
        resampleLine(row, sourceWidth, scratch.get(), width, horizontal);
        memcpy(row, scratch.get(), sizeof(float) * 4 * static_cast<size_t>(width));
    }
    uint8_t* oRgb = outRgb.get();
    uint8_t* oAlpha = outAlpha.get();
    for (int32_t x = 0; x < width; ++x) {
        for (int32_t y = 0; y < sourceHeight; ++y) {
            // resampleLine takes samples that lie side by side, so the column is gathered first.
            memcpy(column.get() + 4 * static_cast<size_t>(y), px + stride * static_cast<size_t>(y) + 4 * x,
                   sizeof(float) * 4);
        }
        resampleLine(column.get(), sourceHeight, scratch.get(), height, vertical);
        for (int32_t y = 0; y < height; ++y) {
            const float* v = scratch.get() + 4 * static_cast<size_t>(y);
            // The output is packed by the new width, not by stride: with width 4, pixel (2, 1) is
            // number 6 and its red byte is oRgb[18].
            size_t o = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
            oRgb[3 * o] = floatToByte(v[0]);
            oRgb[3 * o + 1] = floatToByte(v[1]);
            oRgb[3 * o + 2] = floatToByte(v[2]);
            if (oAlpha != nullptr) oAlpha[o] = floatToByte(v[3]);
        }
    }
    *rgbOut = outRgb.release();
    *alphaOut = outAlpha.release();
    return true;
}
