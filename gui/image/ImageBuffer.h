// wxImageBuffer: the pixel store that the image decoders write into, and the
// raw pixel format of the installer's own.
//
// The memory comes from the C allocator because the toolkit image that the
// buffer is handed to (toImage) takes it over and frees it the same way.
// Every size computed from a width and a height is done in 64 bits and
// bounded by MaxImagePixels, whatever a file claims.
#pragma once

#include <cstddef>
#include <cstdint>

class wxImage;

// The largest image any decoder accepts, in pixels, and the largest side.
// Pictures of an installer (page images, icons, splash) are far smaller;
// the bound keeps a damaged or hostile file from asking for gigabytes.
constexpr int64_t MaxImagePixels = int64_t(1) << 26;
constexpr int32_t MaxImageSide = 16384;

// The 32-bit pixel value of setPixel and of the raw format: bits 24-31
// alpha, 16-23 red, 8-15 green, 0-7 blue.
constexpr uint32_t makePixelValue(uint8_t alpha, uint8_t red, uint8_t green, uint8_t blue)
{
    return (uint32_t(alpha) << 24) | (uint32_t(red) << 16) | (uint32_t(green) << 8) | blue;
}

class wxImageBuffer {
public:
    wxImageBuffer() = default;
    virtual ~wxImageBuffer();
    wxImageBuffer(const wxImageBuffer&) = delete;
    wxImageBuffer& operator=(const wxImageBuffer&) = delete;

    // Stores the two values only.
    virtual void setSize(int32_t newWidth, int32_t newHeight);
    // 1 when rgb (and alpha when asked for) are allocated for the size, 0
    // when the size is not positive, above MaxImagePixels, or the memory
    // cannot be had (both released then). Memory still owned is released
    // first. Clears handedOver.
    virtual int allocate(bool withAlpha);
    // Frees rgb and alpha unless they were handed over.
    virtual void release();
    // Red, green, blue (and alpha when there is an alpha channel) of the
    // pixel (x, y); no bounds check: callers stay within the size.
    virtual void setPixel(int32_t x, int32_t y, uint32_t value);
    // Each channel v (red, green, blue, alpha) becomes min(max(v x 256, 0),
    // 255) rounded down, then as setPixel.
    virtual void setPixelFloat(int32_t x, int32_t y, const float rgba[4]);

    // A toolkit image of width x height that takes over rgb and alpha;
    // invalid when the memory was handed over already or nothing is
    // allocated. Defined with the toolkit code.
    wxImage toImage();

    // Hands the memory to the caller (who frees it with memFree); the
    // buffer keeps its size but owns nothing any more.
    void handOver(uint8_t** rgbOut, uint8_t** alphaOut);

    int32_t width = 0;
    int32_t height = 0;
    uint8_t* rgb = nullptr;
    uint8_t* alpha = nullptr;
    bool handedOver = false;
};

// The pixel count of a width x height image when both are positive and the
// count is at most MaxImagePixels; 0 otherwise.
int64_t boundedPixelCount(int64_t width, int64_t height);

// The kinds detectImageKind tells apart.
enum ImageKind : int { ImageKindRaw = 0, ImageKindPng = 1, ImageKindJpeg = 2, ImageKindNull = 3 };

// PNG when the data starts 0x89 'P' 'N' 'G', JPEG when it starts 0xFF 0xD8,
// raw otherwise; ImageKindNull for null data. Reads no byte beyond size.
ImageKind detectImageKind(const uint8_t* data, size_t size);

// The raw format: u32 width and u32 height (little-endian, each below
// RawImageSideLimit), then width x height pixel values; the data holds at
// least (width x height + 2) x 4 bytes, the rest is ignored.
constexpr uint32_t RawImageSideLimit = 6400;
// Fills the buffer from raw data (with alpha); leaves it 0 x 0 when the
// header is short, a side is out of range, the data is too short or the
// memory cannot be had.
void decodeRawImage(const uint8_t* data, size_t size, wxImageBuffer* buffer);
