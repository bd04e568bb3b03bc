// Picture decoding and shrinking on any payload entry. A decoded picture
// stays within the image bounds, its buffer holds exactly its pixels (the
// sanitizers see every write), a failure leaves nothing allocated, and
// shrinking it to the fit rule's target succeeds or refuses cleanly,
// never writing outside the result.
//
// Input: two bytes giving the fit box (0 = no limit), then the entry.
#include <cstring>

#include "foundation/Memory.h"
#include "gui/image/ImageBuffer.h"
#include "gui/image/ImageLoader.h"
#include "gui/image/Resampler.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    int32_t maxWidth = data[0];
    int32_t maxHeight = data[1];
    data += 2;
    size -= 2;
    wxImageBuffer buffer;
    bool valid = decodeImageBuffer(data, size, &buffer);
    if (!valid) {
        FUZZ_CHECK(buffer.rgb == nullptr && buffer.alpha == nullptr, "a failed decode kept pixel memory");
        return 0;
    }
    int64_t count = boundedPixelCount(buffer.width, buffer.height);
    FUZZ_CHECK(count > 0, "a decoded picture outside the image bounds");
    // Touch the last byte of each plane: a short allocation shows here.
    volatile uint8_t last = buffer.rgb[count * 3 - 1];
    if (buffer.alpha != nullptr) last = buffer.alpha[count - 1];
    (void)last;

    int32_t w = 0, h = 0;
    fitTargetSize(buffer.width, buffer.height, maxWidth, maxHeight, 1.0, &w, &h);
    FUZZ_CHECK(w >= 1 && h >= 1, "an empty fit target");
    if (w <= buffer.width && h <= buffer.height && count <= 1 << 20) {
        WeightCacheEntry* cache = nullptr;
        uint8_t* rgb = nullptr;
        uint8_t* alpha = nullptr;
        bool shrunk = resamplePixels(&cache, buffer.rgb, buffer.alpha, buffer.width, buffer.height, w, h, &rgb, &alpha);
        FUZZ_CHECK(shrunk, "shrinking a decoded picture failed");
        FUZZ_CHECK((alpha != nullptr) == (buffer.alpha != nullptr), "the alpha channel changed on shrinking");
        volatile uint8_t end = rgb[static_cast<size_t>(w) * h * 3 - 1];
        (void)end;
        memFree(rgb);
        memFree(alpha);
        freeWeightCache(&cache);
    }
    return 0;
}
