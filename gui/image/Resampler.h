// The area-weighted float resampler that shrinks page pictures, with its
// cache of weight tables, and the fit rule of scaleImageToFit.
//
// Plain pixel arrays here; the toolkit images around them are the front
// end's (gui/controls/ImageScaling.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

// One cached normalisation array: destinationLength floats for a pair of
// lengths. A singly linked list, newest first; entries are never evicted.
struct WeightCacheEntry {
    int32_t sourceLength;
    int32_t destinationLength;
    float* weights;
    WeightCacheEntry* next;
};

// The weights of one direction, from the cache when the pair is there,
// else computed and put at the head of the list. Null when a length is not
// positive or memory runs out.
const float* resampleWeights(WeightCacheEntry** cache, int32_t sourceLength, int32_t destinationLength);

// One row or column of RGBA float pixels (4 floats each): every source
// sample is shared between the two nearest destination samples, then each
// destination sample is multiplied by its weight. A length that is not
// positive writes nothing.
void resampleLine(const float* source, int32_t sourceLength, float* destination, int32_t destinationLength,
                  const float* weights);

// Frees every entry and its array; the list is empty afterwards.
void freeWeightCache(WeightCacheEntry** cache);

// The size scaleImageToFit aims at for a w x h picture at the layout
// scale, within maxWidth x maxHeight (0: no limit in that direction, or
// the other direction's limit keeping the aspect). Never below 1 x 1.
void fitTargetSize(int32_t w, int32_t h, int32_t maxWidth, int32_t maxHeight, double layoutScale, int32_t* targetWidth,
                   int32_t* targetHeight);
// True when the target differs from the source by more than 2 pixels in
// either direction (smaller differences keep the picture as it is).
bool fitNeedsResampling(int32_t w, int32_t h, int32_t targetWidth, int32_t targetHeight);

// Shrinks a W x H picture (rgb 3 bytes a pixel, alpha 1 byte a pixel or
// null) to w x h, with w <= W and h <= H, both at least 1. The results
// are memAlloc'd (alpha only when the source has alpha) and belong to the
// caller. False, with nothing allocated, when memory runs out or the sizes
// do not fit the rule.
bool resamplePixels(WeightCacheEntry** cache, const uint8_t* rgb, const uint8_t* alpha, int32_t sourceWidth,
                    int32_t sourceHeight, int32_t width, int32_t height, uint8_t** rgbOut, uint8_t** alphaOut);
