// Toolkit images from payload pictures, and their fit to the page.
#include "gui/controls/ImageScaling.h"

#include "foundation/Memory.h"
#include "gui/DisplayScales.h"
#include "gui/controls/ThemeColours.h"
#include "gui/image/ImageBuffer.h"
#include "gui/image/ImageLoader.h"

namespace {

// The page pictures' weight tables, kept for the whole run.
struct ProcessWeightCache {
    // Passed by address to the resampler, so that weight tables made for one picture can serve
    // later ones; released when the program ends.
    WeightCacheEntry* entries = nullptr;
    ~ProcessWeightCache() { freeWeightCache(&entries); }
};
ProcessWeightCache processCache;

// A toolkit image that takes over memAlloc'd planes (the toolkit frees
// them with free, which memFree forwards to).
wxImage adoptPlanes(int32_t width, int32_t height, uint8_t* rgb, uint8_t* alpha)
{
    // Ownership passes in every case: refused planes are freed here, so callers must not free them
    // after the call.
    if (rgb == nullptr || width <= 0 || height <= 0) {
        memFree(rgb);
        memFree(alpha);
        return wxImage();
    }
    wxImage image;
    if (alpha != nullptr) {
        // The final false says the data is not static, which makes the image the owner that frees
        // it.
        image.Create(width, height, rgb, alpha, false);
    } else {
        image.Create(width, height, rgb, false);
    }
    return image;
}

}  // namespace

wxImage wxImageBuffer::toImage()
{
    // The planes can belong to one image only. The first call gives them away, and a later one
    // gets an invalid image.
    if (handedOver || rgb == nullptr) return wxImage();
    handedOver = true;
    uint8_t* ownRgb = nullptr;
    uint8_t* ownAlpha = nullptr;
    handOver(&ownRgb, &ownAlpha);
    return adoptPlanes(width, height, ownRgb, ownAlpha);
}

wxImage decodeImageFromMemory(const uint8_t* data, size_t size)
{
    wxImageBuffer buffer;
    if (!decodeImageBuffer(data, size, &buffer)) return wxImage();
    return buffer.toImage();
}

wxImage resampleImage(WeightCacheEntry** cache, const wxImage& source, int32_t width, int32_t height)
{
    if (!source.IsOk() || width < 1 || height < 1) return wxImage();
    // Growth in one direction is enough: 100 x 100 to 120 x 50 goes to the toolkit, while 100 x 50
    // is resampled below.
    if (width > source.GetWidth() || height > source.GetHeight()) {
        return source.Scale(width, height, wxIMAGE_QUALITY_HIGH);
    }
    uint8_t* rgb = nullptr;
    uint8_t* alpha = nullptr;
    const uint8_t* sourceAlpha = source.HasAlpha() ? source.GetAlpha() : nullptr;
    if (!resamplePixels(cache, source.GetData(), sourceAlpha, source.GetWidth(), source.GetHeight(), width, height,
                        &rgb, &alpha)) {
        return wxImage();
    }
    // The image will free these planes, so resamplePixels must allocate them the way adoptPlanes
    // expects.
    return adoptPlanes(width, height, rgb, alpha);
}

wxImage scaleImageToFit(const wxImage& source, int32_t maxWidth, int32_t maxHeight)
{
    if (!source.IsOk()) return wxImage();
    int32_t w = source.GetWidth();
    int32_t h = source.GetHeight();
    int32_t targetWidth = 0, targetHeight = 0;
    fitTargetSize(w, h, maxWidth, maxHeight, layoutScale, &targetWidth, &targetHeight);
    // Returned as it is, the image shares its reference-counted pixels with source. Make a copy
    // before writing through GetData if the other must stay unchanged.
    if (!fitNeedsResampling(w, h, targetWidth, targetHeight)) return source;
    return resampleImage(&processCache.entries, source, targetWidth, targetHeight);
}

void flattenImageOverColour(wxImage& image, const wxColour& colour)
{
    if (!image.IsOk() || !image.HasAlpha()) return;
    const Rgb under = toRgb(colour);
    unsigned char* rgb = image.GetData();
    unsigned char* alpha = image.GetAlpha();
    // Widened before multiplying, so that the product is not computed in int.
    const size_t pixels = size_t(image.GetWidth()) * size_t(image.GetHeight());
    for (size_t i = 0; i < pixels; ++i) {
        Rgb pixel;
        pixel.red = rgb[3 * i];
        pixel.green = rgb[3 * i + 1];
        pixel.blue = rgb[3 * i + 2];
        // The factor is 1/255. Red 200 over 100 with alpha 64 has a share of about 0.251 and gives
        // 125.098, stored as 125.
        const Rgb out = blendRgb(pixel, under, float(alpha[i]) * 0.003921569f);
        rgb[3 * i] = out.red;
        rgb[3 * i + 1] = out.green;
        rgb[3 * i + 2] = out.blue;
        // The channel itself stays, so HasAlpha remains true for the flattened picture.
        alpha[i] = 255;
    }
}

void bumpGreyPixels(wxImage& image)
{
    if (!image.IsOk()) return;
    unsigned char* rgb = image.GetData();
    const size_t pixels = size_t(image.GetWidth()) * size_t(image.GetHeight());
    for (size_t i = 0; i < pixels; ++i) {
        unsigned char* p = rgb + 3 * i;
        // Only the exact grey is moved: 240,240,239 stays as it is. One step is enough to end the
        // match and too small to be noticed.
        if (p[0] == 240 && p[1] == 240 && p[2] == 240) p[0] = p[1] = p[2] = 241;
    }
}
