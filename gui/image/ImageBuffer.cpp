// The pixel store of the decoders and the raw format.
#include "gui/image/ImageBuffer.h"

#include <cmath>
#include <cstring>

#include "foundation/Memory.h"

wxImageBuffer::~wxImageBuffer()
{
    release();
}

void wxImageBuffer::setSize(int32_t newWidth, int32_t newHeight)
{
    width = newWidth;
    height = newHeight;
}

int64_t boundedPixelCount(int64_t w, int64_t h)
{
    // Each side is bounded before the multiplication, so the product is at most 2^52 and cannot
    // overflow. 16384 x 4096 is exactly 2^26 and passes; 16384 x 4097 gives 0.
    if (w <= 0 || h <= 0 || w > MaxImagePixels || h > MaxImagePixels) return 0;
    int64_t count = w * h;
    return count <= MaxImagePixels ? count : 0;
}

int wxImageBuffer::allocate(bool withAlpha)
{
    // The release must still see the old handedOver: clearing the flag first would free memory
    // that now belongs to someone else.
    release();
    handedOver = false;
    int64_t count = boundedPixelCount(width, height);
    if (count == 0) return 0;
    rgb = static_cast<uint8_t*>(memAlloc(static_cast<size_t>(count) * 3));
    if (withAlpha && rgb != nullptr) alpha = static_cast<uint8_t*>(memAlloc(static_cast<size_t>(count)));
    if (rgb == nullptr || (withAlpha && alpha == nullptr)) {
        release();
        return 0;
    }
    return 1;
}

void wxImageBuffer::release()
{
    // Memory that was handed over is only forgotten, not freed. The pointers are cleared in both
    // cases, so a second call cannot free the same block again.
    if (!handedOver) {
        memFree(rgb);
        memFree(alpha);
    }
    rgb = nullptr;
    alpha = nullptr;
}

void wxImageBuffer::setPixel(int32_t x, int32_t y, uint32_t value)
{
    // Rows are packed without padding: with width 5, pixel (2, 1) has index 7, so its red byte is
    // rgb[21] and its alpha is alpha[7].
    size_t index = static_cast<size_t>(x) + static_cast<size_t>(y) * static_cast<size_t>(width);
    uint8_t* p = rgb + index * 3;
    p[0] = static_cast<uint8_t>(value >> 16);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value);
    if (alpha != nullptr) alpha[index] = static_cast<uint8_t>(value >> 24);
}

namespace {

uint8_t floatToByte(float v)
{
    // The factor is 256, not 255: 0.5 becomes 128, and everything from 255/256 up, 1.0 included,
    // ends at 255.
    float scaled = v * 256.0f;
    if (!(scaled > 0.0f)) return 0;  // also NaN
    if (scaled >= 255.0f) return 255;
    return static_cast<uint8_t>(scaled);
}

uint32_t readU32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

}  // namespace

void wxImageBuffer::setPixelFloat(int32_t x, int32_t y, const float rgba[4])
{
    setPixel(x, y,
             makePixelValue(floatToByte(rgba[3]), floatToByte(rgba[0]), floatToByte(rgba[1]), floatToByte(rgba[2])));
}

void wxImageBuffer::handOver(uint8_t** rgbOut, uint8_t** alphaOut)
{
    *rgbOut = rgb;
    *alphaOut = alpha;
    // The caller owns the blocks from here on; with the pointers left in place, a later release()
    // could free them a second time.
    rgb = nullptr;
    alpha = nullptr;
}

ImageKind detectImageKind(const uint8_t* data, size_t size)
{
    if (data == nullptr) return ImageKindNull;
    if (size >= 4 && data[0] == 0x89 && data[1] == 0x50 && data[2] == 0x4E && data[3] == 0x47) {
        return ImageKindPng;
    }
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xD8) return ImageKindJpeg;
    return ImageKindRaw;
}

void decodeRawImage(const uint8_t* data, size_t size, wxImageBuffer* buffer)
{
    buffer->release();
    buffer->setSize(0, 0);
    if (data == nullptr || size < 8) return;
    uint32_t w = readU32(data);
    uint32_t h = readU32(data + 4);
    if (w >= RawImageSideLimit || h >= RawImageSideLimit) return;
    // The 2 accounts for the 8 header bytes: a 3 x 2 image needs (6 + 2) x 4 = 32 bytes.
    uint64_t needed = (uint64_t(w) * h + 2) * 4;
    if (size < needed) return;
    buffer->setSize(static_cast<int32_t>(w), static_cast<int32_t>(h));
    // A side of 0 passes the checks above and is turned down here, because allocate() refuses an
    // empty size.
    if (buffer->allocate(true) == 0) {
        buffer->setSize(0, 0);
        return;
    }
    const uint8_t* pixel = data + 8;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x, pixel += 4) {
            buffer->setPixel(static_cast<int32_t>(x), static_cast<int32_t>(y), readU32(pixel));
        }
    }
}
