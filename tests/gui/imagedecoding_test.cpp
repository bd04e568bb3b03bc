// Decoding of payload pictures (PNG, JPEG, raw) and the shrinking of
// pictures to their place on a page. The PNG and JPEG inputs are written
// here with the same libraries, so that each case shows exactly the sample
// layout it is about.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <png.h>
#include <jpeglib.h>

#include "foundation/Memory.h"
#include "gui/image/ImageBuffer.h"
#include "gui/image/ImageLoader.h"
#include "gui/image/Resampler.h"

namespace {

using Bytes = std::vector<uint8_t>;

void appendPng(png_structp png, png_bytep data, png_size_t length)
{
    Bytes* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void flushPng(png_structp)
{}

// A PNG of the given colour type and depth whose rows are the given bytes
// (samples big-endian for 16 bits, as the format stores them).
Bytes writePng(uint32_t w, uint32_t h, int colourType, int depth, const Bytes& pixels)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return Bytes();
    }
    png_set_write_fn(png, &out, appendPng, flushPng);
    png_set_IHDR(png, info, w, h, depth, colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        png_color palette[2] = {{10, 20, 30}, {200, 100, 50}};
        png_set_PLTE(png, info, palette, 2);
    }
    png_write_info(png, info);
    size_t rowBytes = pixels.size() / h;
    for (uint32_t y = 0; y < h; ++y) png_write_row(png, const_cast<png_bytep>(pixels.data() + rowBytes * y));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A JPEG of uniform samples in the given colour space (1, 3 or 4
// components), at full quality.
Bytes writeJpeg(int w, int h, J_COLOR_SPACE space, int components, const uint8_t* sample)
{
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* memory = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &memory, &size);
    info.image_width = w;
    info.image_height = h;
    info.input_components = components;
    info.in_color_space = space;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);
    Bytes row(static_cast<size_t>(w) * components);
    for (int x = 0; x < w; ++x) memcpy(&row[static_cast<size_t>(x) * components], sample, components);
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    Bytes out(memory, memory + size);
    jpeg_destroy_compress(&info);
    free(memory);
    return out;
}

Bytes rawImage(uint32_t w, uint32_t h, uint32_t pixel, size_t extraPixels = 2)
{
    Bytes out;
    auto put = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    put(w);
    put(h);
    for (uint64_t i = 0; i + 2 < uint64_t(w) * h + extraPixels; ++i) put(pixel);
    return out;
}

}  // namespace

TEST(ImageKind, TellsPngJpegRawAndNullApartWithoutReadingPastTheData)
{
    const uint8_t png[] = {0x89, 0x50, 0x4E, 0x47};
    const uint8_t jpeg[] = {0xFF, 0xD8};
    EXPECT_EQ(detectImageKind(png, 4), ImageKindPng);
    EXPECT_EQ(detectImageKind(jpeg, 2), ImageKindJpeg);
    EXPECT_EQ(detectImageKind(png, 3), ImageKindRaw);  // too short to be a PNG signature
    EXPECT_EQ(detectImageKind(jpeg, 1), ImageKindRaw);
    EXPECT_EQ(detectImageKind(nullptr, 0), ImageKindNull);
}

TEST(RawImage, AcceptsSidesBelow6400WithEnoughDataOnly)
{
    struct Case {
        uint32_t w, h;
        size_t extra;  // pixels of data beyond w x h (the header counts as 2)
        bool valid;
    } cases[] = {
        {6399, 1, 2, true}, {6400, 1, 2, false}, {1, 6400, 2, false},
        {3, 2, 2, true},    {3, 2, 3, true},  // longer data: the rest is ignored
        {3, 2, 1, false},                     // one pixel short
        {0, 5, 2, false},
    };
    for (const Case& c : cases) {
        Bytes data = rawImage(c.w, c.h, makePixelValue(0x80, 1, 2, 3), c.extra);
        wxImageBuffer buffer;
        EXPECT_EQ(decodeImageBuffer(data.data(), data.size(), &buffer), c.valid) << c.w << "x" << c.h;
        if (c.valid) {
            ASSERT_NE(buffer.alpha, nullptr);
            EXPECT_EQ(buffer.rgb[0], 1);
            EXPECT_EQ(buffer.rgb[2], 3);
            EXPECT_EQ(buffer.alpha[0], 0x80);
        } else {
            EXPECT_EQ(buffer.rgb, nullptr);
        }
    }
    // A header shorter than its 8 bytes is no image (and is not read past).
    const uint8_t shortHeader[] = {1, 0, 0, 0, 1, 0};
    wxImageBuffer buffer;
    EXPECT_FALSE(decodeImageBuffer(shortHeader, sizeof(shortHeader), &buffer));
}

TEST(PngLoader, DecodesEachSupportedLayout)
{
    // 16-bit RGBA: 65535 -> 255, 32768 -> 128, kept as 4 channels.
    Bytes rgba16 = {0xFF, 0xFF, 0x80, 0x00, 0x00, 0x00, 0x80, 0x00};
    Bytes png = writePng(1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 16, rgba16);
    wxImageBuffer buffer;
    ErrorChain error;
    ASSERT_TRUE(ImageLoader::LoadPNGArray(png.data(), png.size(), &buffer, &error)->isEmpty());
    ASSERT_NE(buffer.alpha, nullptr);
    EXPECT_EQ(buffer.rgb[0], 255);
    EXPECT_EQ(buffer.rgb[1], 128);
    EXPECT_EQ(buffer.rgb[2], 0);
    EXPECT_EQ(buffer.alpha[0], 128);

    // 8-bit grey: red = green = blue, no alpha channel.
    png = writePng(2, 1, PNG_COLOR_TYPE_GRAY, 8, Bytes{7, 200});
    ASSERT_TRUE(ImageLoader::LoadPNGArray(png.data(), png.size(), &buffer, &error)->isEmpty());
    EXPECT_EQ(buffer.alpha, nullptr);
    EXPECT_EQ(Bytes(buffer.rgb, buffer.rgb + 6), (Bytes{7, 7, 7, 200, 200, 200}));

    // A 1-bit palette image is expanded to RGB.
    png = writePng(2, 1, PNG_COLOR_TYPE_PALETTE, 1, Bytes{0x40});  // indices 0, 1
    ASSERT_TRUE(ImageLoader::LoadPNGArray(png.data(), png.size(), &buffer, &error)->isEmpty());
    EXPECT_EQ(Bytes(buffer.rgb, buffer.rgb + 6), (Bytes{10, 20, 30, 200, 100, 50}));
}

TEST(PngLoader, RefusesWhatItCannotDecodeWithTheFileErrorCodes)
{
    wxImageBuffer buffer;
    ErrorChain error;
    ImageLoader::LoadPNGArray(nullptr, 0, &buffer, &error);
    EXPECT_EQ(error.code(), FileErrorNoMemory);
    EXPECT_STREQ(error.head()->message, "Can't read NULL PNG data");

    Bytes greyAlpha = writePng(1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, Bytes{1, 2});
    ImageLoader::LoadPNGArray(greyAlpha.data(), greyAlpha.size(), &buffer, &error);
    EXPECT_EQ(error.code(), FileErrorUnsupported);

    Bytes rgb = writePng(4, 4, PNG_COLOR_TYPE_RGB, 8, Bytes(48, 90));
    for (size_t cut : {size_t(3), size_t(20), rgb.size() / 2, rgb.size() - 13}) {
        ImageLoader::LoadPNGArray(rgb.data(), cut, &buffer, &error);
        EXPECT_EQ(error.code(), FileErrorFormat) << "cut at " << cut;
        EXPECT_EQ(buffer.rgb, nullptr) << "cut at " << cut;  // never a partial image
    }

    // A side above the bound is refused before any pixel memory is asked for.
    Bytes wide = writePng(MaxImageSide + 1, 1, PNG_COLOR_TYPE_GRAY, 8, Bytes(MaxImageSide + 1, 0));
    ImageLoader::LoadPNGArray(wide.data(), wide.size(), &buffer, &error);
    EXPECT_EQ(error.code(), FileErrorFormat);
}

TEST(JpegLoader, GreyHasNoAlphaAndFourComponentsKeepTheFourthAsAlpha)
{
    const uint8_t grey[] = {128};
    Bytes jpeg = writeJpeg(8, 8, JCS_GRAYSCALE, 1, grey);
    wxImageBuffer buffer;
    ErrorChain error;
    ASSERT_TRUE(ImageLoader::LoadJPGArray(jpeg.data(), jpeg.size(), &buffer, &error)->isEmpty());
    EXPECT_EQ(buffer.alpha, nullptr);
    EXPECT_NEAR(buffer.rgb[0], 128, 1);
    EXPECT_EQ(buffer.rgb[0], buffer.rgb[1]);
    EXPECT_EQ(buffer.rgb[0], buffer.rgb[2]);

    const uint8_t cmyk[] = {10, 60, 110, 210};
    jpeg = writeJpeg(8, 8, JCS_CMYK, 4, cmyk);
    ASSERT_TRUE(ImageLoader::LoadJPGArray(jpeg.data(), jpeg.size(), &buffer, &error)->isEmpty());
    ASSERT_NE(buffer.alpha, nullptr);
    EXPECT_NEAR(buffer.alpha[0], 210, 2);
    EXPECT_NEAR(buffer.rgb[0], 10, 2);
}

TEST(JpegLoader, TruncatedOrNullDataGivesNoImage)
{
    const uint8_t colour[] = {200, 30, 90};
    Bytes jpeg = writeJpeg(16, 16, JCS_RGB, 3, colour);
    wxImageBuffer buffer;
    ErrorChain error;
    for (size_t cut : {size_t(2), size_t(100), jpeg.size() / 2}) {
        EXPECT_FALSE(decodeImageBuffer(jpeg.data(), cut, &buffer)) << "cut at " << cut;
        ImageLoader::LoadJPGArray(jpeg.data(), cut, &buffer, &error);
        EXPECT_EQ(error.code(), FileErrorFormat) << "cut at " << cut;
        EXPECT_EQ(buffer.rgb, nullptr);
    }
    ImageLoader::LoadJPGArray(nullptr, 0, &buffer, &error);
    EXPECT_EQ(error.code(), FileErrorNoMemory);
    EXPECT_STREQ(error.head()->message, "Can't read NULL JPEG data");
}

TEST(FitTarget, FollowsTheTargetSizeTable)
{
    struct Case {
        int32_t w, h, maxW, maxH;
        double scale;
        int32_t tw, th;
        bool resample;
    } cases[] = {
        {100, 100, 99, 99, 1.0, 99, 99, false},  // one pixel off: kept as it is
        {100, 100, 96, 96, 1.0, 96, 96, true},    {200, 100, 0, 50, 1.0, 100, 50, true},  // width follows the aspect
        {200, 100, 50, 0, 1.0, 50, 25, true},     {100, 50, 0, 0, 2.0, 200, 100, true},   // the layout scale alone
        {100, 50, 300, 300, 1.0, 100, 50, false}, {1, 1000, 0, 10, 1.0, 1, 10, true},  // 10 x 1 / 1000 would be 0 wide
        {1000, 1, 10, 0, 1.0, 10, 1, true},
    };
    for (const Case& c : cases) {
        int32_t tw = 0, th = 0;
        fitTargetSize(c.w, c.h, c.maxW, c.maxH, c.scale, &tw, &th);
        EXPECT_EQ(tw, c.tw) << c.w << "x" << c.h << " into " << c.maxW << "x" << c.maxH;
        EXPECT_EQ(th, c.th) << c.w << "x" << c.h << " into " << c.maxW << "x" << c.maxH;
        EXPECT_EQ(fitNeedsResampling(c.w, c.h, tw, th), c.resample) << c.w << "x" << c.h;
    }
}

TEST(Resampler, WeightsNormaliseEveryDestinationSample)
{
    WeightCacheEntry* cache = nullptr;
    for (int32_t from : {1, 2, 7, 100, 333}) {
        for (int32_t to : {1, 2, 5, 16, 17, 64}) {
            if (to > from) continue;
            std::vector<float> ones(static_cast<size_t>(from) * 4, 1.0f);
            std::vector<float> out(static_cast<size_t>(to) * 4 + 4, -1.0f);
            const float* weights = resampleWeights(&cache, from, to);
            ASSERT_NE(weights, nullptr);
            EXPECT_EQ(resampleWeights(&cache, from, to), weights);  // cached
            resampleLine(ones.data(), from, out.data(), to, weights);
            for (int32_t j = 0; j < to; ++j) {
                // from 1 to 1 reaches every sample; so does every shrink
                EXPECT_NEAR(out[4 * j], 1.0f, 1e-5f) << from << " -> " << to << " at " << j;
            }
            EXPECT_EQ(out[4 * to], -1.0f);  // nothing written past the line
        }
    }
    // An empty destination is never written.
    float untouched[4] = {-1, -1, -1, -1};
    float one[4] = {1, 1, 1, 1};
    float weight = 1.0f;
    resampleLine(one, 1, untouched, 0, &weight);
    EXPECT_EQ(untouched[0], -1.0f);
    freeWeightCache(&cache);
    EXPECT_EQ(cache, nullptr);
}

TEST(Resampler, KeepsAUniformColourAndAlphaUnpremultiplied)
{
    WeightCacheEntry* cache = nullptr;
    const int32_t w = 37, h = 23;
    Bytes rgb(static_cast<size_t>(w) * h * 3);
    Bytes alpha(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < alpha.size(); ++i) {
        rgb[3 * i] = 100;
        rgb[3 * i + 1] = 150;
        rgb[3 * i + 2] = 200;
        alpha[i] = static_cast<uint8_t>(i % 2 == 0 ? 0 : 255);
    }
    uint8_t* outRgb = nullptr;
    uint8_t* outAlpha = nullptr;
    ASSERT_TRUE(resamplePixels(&cache, rgb.data(), alpha.data(), w, h, 10, 7, &outRgb, &outAlpha));
    ASSERT_NE(outAlpha, nullptr);
    for (int i = 0; i < 10 * 7; ++i) {
        EXPECT_EQ(outRgb[3 * i], 100);  // colour not darkened by the transparent pixels
        EXPECT_EQ(outRgb[3 * i + 1], 150);
        EXPECT_EQ(outRgb[3 * i + 2], 200);
        EXPECT_NEAR(outAlpha[i], 127, 20);
    }
    memFree(outRgb);
    memFree(outAlpha);

    // An opaque picture stays without an alpha channel.
    ASSERT_TRUE(resamplePixels(&cache, rgb.data(), nullptr, w, h, 5, 5, &outRgb, &outAlpha));
    EXPECT_EQ(outAlpha, nullptr);
    EXPECT_EQ(outRgb[0], 100);
    memFree(outRgb);

    // Enlarging is not this resampler's job; a zero target is refused.
    EXPECT_FALSE(resamplePixels(&cache, rgb.data(), nullptr, w, h, w + 1, h, &outRgb, &outAlpha));
    EXPECT_FALSE(resamplePixels(&cache, rgb.data(), nullptr, w, h, 0, h, &outRgb, &outAlpha));
    EXPECT_EQ(outRgb, nullptr);
    freeWeightCache(&cache);
}
