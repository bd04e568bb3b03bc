// PNG and JPEG decoding from memory, and the choice of decoder. Both libraries report fatal errors by
// longjmp: the functions that set the jump point hold only plain data, and
// every block they own sits in a state structure that is freed after the
// jump has come back.
#include "gui/image/ImageLoader.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <png.h>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>
#include <jerror.h>

#include "foundation/Memory.h"

namespace {

// ---------------------------------------------------------------- PNG ----

struct PngSource {
    const uint8_t* data;
    size_t size;
    // Starts at 8, just after the signature, and never exceeds size.
    size_t position;
};

// libpng calls this whenever it needs input. With 10 bytes left, a request for 12 ends in
// png_error, which does not return, so nothing is copied and position stays put.
void readPngBytes(png_structp png, png_bytep out, png_size_t count)
{
    PngSource* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (count > source->size - source->position) png_error(png, "read past the end of the data");
    memcpy(out, source->data + source->position, count);
    source->position += count;
}

// Drops the message and jumps back to the setjmp in decodePng, which then reports PngCorrupt.
// libpng requires that an error handler does not return.
void pngError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp)
{}

enum PngOutcome { PngDone, PngCorrupt, PngUnsupported, PngNoMemory };

// Lives in the frame of LoadPNGArray, not in that of decodePng, so what was stored before a jump
// can still be read and freed after it.
struct PngState {
    png_structp png;
    png_infop info;
    uint8_t* pixels;  // the decoded rows, memAlloc
    png_bytep* rows;  // the row pointers, memAlloc
    uint32_t width;
    uint32_t height;
    int channels;
    int bitDepth;
};

// Decodes the whole image into state->pixels. Plain data only in this frame.
PngOutcome decodePng(PngState* state, PngSource* source)
{
    if (setjmp(png_jmpbuf(state->png)) != 0) return PngCorrupt;
    png_set_read_fn(state->png, source, readPngBytes);
    // LoadPNGArray has checked the 8 signature bytes and starts the source behind them; libpng
    // must be told, or it would look for the signature in the bytes of the first chunk.
    png_set_sig_bytes(state->png, 8);
    png_set_user_limits(state->png, MaxImageSide, MaxImageSide);
    png_read_info(state->png, state->info);
    // Turns palette pixels into RGB, grey below 8 bits into 8 bits, and a transparency chunk into
    // an alpha channel.
    png_set_expand(state->png);
    png_set_packing(state->png);
    // Must follow the transformation calls and precede the queries below, which then describe the
    // expanded rows: a palette image without transparency reports 3 channels here, not 1.
    png_read_update_info(state->png, state->info);
    state->width = png_get_image_width(state->png, state->info);
    state->height = png_get_image_height(state->png, state->info);
    state->channels = png_get_channels(state->png, state->info);
    state->bitDepth = png_get_bit_depth(state->png, state->info);
    int colourType = png_get_color_type(state->png, state->info);
    bool knownType =
        colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_RGB || colourType == PNG_COLOR_TYPE_RGB_ALPHA;
    // Grey with an alpha channel ends here, also when the expansion made that channel. 16-bit
    // samples are let through, as copyPngPixels converts them.
    if (!knownType || (state->channels != 1 && state->channels != 3 && state->channels != 4) ||
        (state->bitDepth != 8 && state->bitDepth != 16)) {
        return PngUnsupported;
    }
    // The limits set above bound only the sides: 16384 x 16384 passes them but is 2^28 pixels,
    // four times MaxImagePixels.
    int64_t count = boundedPixelCount(state->width, state->height);
    if (count == 0) return PngCorrupt;
    size_t rowBytes = png_get_rowbytes(state->png, state->info);
    // The bytes copyPngPixels will read from a row: 10 pixels of 16-bit RGBA take 10 x 4 x 2 = 80.
    // A shorter row would be read past its end.
    size_t needed = static_cast<size_t>(state->width) * state->channels * (state->bitDepth / 8);
    if (rowBytes < needed) return PngCorrupt;
    // Both blocks go straight into the state, because png_read_image may jump out of the decoding
    // and LoadPNGArray must still find them to free them.
    state->pixels = static_cast<uint8_t*>(memAlloc(rowBytes * state->height));
    state->rows = static_cast<png_bytep*>(memAlloc(sizeof(png_bytep) * state->height));
    if (state->pixels == nullptr || state->rows == nullptr) return PngNoMemory;
    for (uint32_t y = 0; y < state->height; ++y) state->rows[y] = state->pixels + rowBytes * y;
    png_read_image(state->png, state->rows);
    return PngDone;
}

// Needs the rows of a decodePng that returned PngDone and a buffer allocated for the same size.
// 8-bit samples are copied as they are; 16-bit ones go through float and setPixelFloat.
void copyPngPixels(const PngState& state, wxImageBuffer* buffer)
{
    const float scale16 = 1.0f / 65535.0f;
    for (uint32_t y = 0; y < state.height; ++y) {
        const uint8_t* p = state.rows[y];
        for (uint32_t x = 0; x < state.width; ++x) {
            int32_t px = static_cast<int32_t>(x);
            int32_t py = static_cast<int32_t>(y);
            if (state.bitDepth == 16) {
                float v[4] = {0.0f, 0.0f, 0.0f, 0.0f};
                // PNG stores 16-bit samples high byte first: 0x80 0x00 is 32768, which scales to
                // about 0.50001 and is stored as 128. This loop also moves p on to the next pixel.
                for (int c = 0; c < state.channels; ++c, p += 2) v[c] = float((p[0] << 8) | p[1]) * scale16;
                float rgba[4] = {v[0], v[0], v[0], 1.0f};
                if (state.channels >= 3) {
                    rgba[1] = v[1];
                    rgba[2] = v[2];
                }
                if (state.channels == 4) rgba[3] = v[3];
                buffer->setPixelFloat(px, py, rgba);
            } else if (state.channels == 1) {
                buffer->setPixel(px, py, makePixelValue(255, p[0], p[0], p[0]));
                p += 1;
            } else {
                uint8_t a = state.channels == 4 ? p[3] : 255;
                buffer->setPixel(px, py, makePixelValue(a, p[0], p[1], p[2]));
                p += state.channels;
            }
        }
    }
}

// --------------------------------------------------------------- JPEG ----

struct JpegError {
    // Must stay the first member: jpegErrorExit casts the library's pointer to it back to a
    // JpegError.
    jpeg_error_mgr manager;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that this does not return. The text is formatted before the jump, into the
// structure from which LoadJPGArray later reads it.
void jpegErrorExit(j_common_ptr info)
{
    JpegError* error = reinterpret_cast<JpegError*>(info->err);
    (*info->err->format_message)(info, error->message);
    longjmp(error->jump, 1);
}

void jpegOutputMessage(j_common_ptr)
{}

void jpegInitSource(j_decompress_ptr)
{}

// All data is present from the start: asking for more is a fatal error.
boolean jpegFillInput(j_decompress_ptr info)
{
    ERREXIT(info, JERR_INPUT_EOF);
    return FALSE;
}

// A skip beyond the end is cut to what is left: with 10 bytes remaining, a skip of 500 leaves 0,
// and the next read runs into jpegFillInput and its fatal error.
void jpegSkipInput(j_decompress_ptr info, long count)
{
    if (count <= 0) return;
    jpeg_source_mgr* source = info->src;
    size_t skip = static_cast<size_t>(count);
    if (skip > source->bytes_in_buffer) skip = source->bytes_in_buffer;
    source->next_input_byte += skip;
    source->bytes_in_buffer -= skip;
}

void jpegTermSource(j_decompress_ptr)
{}

enum JpegOutcome { JpegDone, JpegCorrupt, JpegBadComponents, JpegNoMemory };

struct JpegState {
    jpeg_decompress_struct info;
    JpegError error;
    jpeg_source_mgr source;
    // Set once jpeg_create_decompress has come back; LoadJPGArray destroys the decompressor only
    // then.
    bool created;
    uint8_t* row;  // one output row, memAlloc
};

// Decodes into the buffer, row by row. Plain data only in this frame (the
// buffer is the caller's).
JpegOutcome decodeJpeg(JpegState* state, const uint8_t* data, size_t size, wxImageBuffer* buffer)
{
    // The error handlers and the jump point come first, since creating the decompressor can
    // already fail. jpeg_std_error fills in the default handlers, so the two replacements have to
    // follow it.
    state->info.err = jpeg_std_error(&state->error.manager);
    state->error.manager.error_exit = jpegErrorExit;
    state->error.manager.output_message = jpegOutputMessage;
    if (setjmp(state->error.jump) != 0) return JpegCorrupt;
    jpeg_create_decompress(&state->info);
    state->created = true;
    // The source is attached only now because jpeg_create_decompress clears the structure,
    // info.src included.
    state->source.next_input_byte = data;
    state->source.bytes_in_buffer = size;
    state->source.init_source = jpegInitSource;
    state->source.fill_input_buffer = jpegFillInput;
    state->source.skip_input_data = jpegSkipInput;
    state->source.resync_to_restart = jpeg_resync_to_restart;
    state->source.term_source = jpegTermSource;
    state->info.src = &state->source;
    jpeg_read_header(&state->info, TRUE);
    // Checked before jpeg_start_decompress allocates its working memory. The library has raised no
    // error here, so the message is written by hand for LoadJPGArray to pass on.
    if (state->info.image_width > uint32_t(MaxImageSide) || state->info.image_height > uint32_t(MaxImageSide) ||
        boundedPixelCount(state->info.image_width, state->info.image_height) == 0) {
        snprintf(state->error.message, sizeof(state->error.message), "image size %ux%u out of bounds",
                 state->info.image_width, state->info.image_height);
        return JpegCorrupt;
    }
    jpeg_start_decompress(&state->info);
    int components = state->info.output_components;
    if (components != 1 && components != 3 && components != 4) return JpegBadComponents;
    int32_t w = static_cast<int32_t>(state->info.output_width);
    int32_t h = static_cast<int32_t>(state->info.output_height);
    buffer->setSize(w, h);
    if (buffer->allocate(components == 4) == 0) return JpegNoMemory;
    state->row = static_cast<uint8_t*>(memAlloc(static_cast<size_t>(w) * components));
    if (state->row == nullptr) return JpegNoMemory;
    while (state->info.output_scanline < state->info.output_height) {
        int32_t y = static_cast<int32_t>(state->info.output_scanline);
        JSAMPROW rows[1] = {state->row};
        if (jpeg_read_scanlines(&state->info, rows, 1) != 1) return JpegCorrupt;
        const uint8_t* p = state->row;
        for (int32_t x = 0; x < w; ++x, p += components) {
            if (components == 4) {
                buffer->setPixel(x, y, makePixelValue(p[3], p[0], p[1], p[2]));
            } else if (components == 3) {
                buffer->setPixel(x, y, makePixelValue(255, p[0], p[1], p[2]));
            } else {
                buffer->setPixel(x, y, makePixelValue(255, p[0], p[0], p[0]));
            }
        }
    }
    // Reads on to the end marker and may still jump: data with all its rows but no end marker
    // counts as corrupt.
    jpeg_finish_decompress(&state->info);
    return JpegDone;
}

}  // namespace

namespace ImageLoader {

ErrorChain* LoadPNGArray(const uint8_t* data, size_t size, wxImageBuffer* buffer, ErrorChain* error)
{
    ErrorChain::reset(error);
    buffer->release();
    if (data == nullptr || size == 0) {
        return ErrorChain::make(error, "ImageLoader::LoadPNGArray", FileErrorNoMemory, "Can't read NULL PNG data");
    }
    if (size < 8 || png_sig_cmp(data, 0, 8) != 0) return ErrorChain::makeFileError(error, FileErrorFormat);
    PngState state = {};
    state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    if (state.png != nullptr) state.info = png_create_info_struct(state.png);
    if (state.png == nullptr || state.info == nullptr) {
        png_destroy_read_struct(&state.png, state.info != nullptr ? &state.info : nullptr, nullptr);
        return ErrorChain::makeFileError(error, FileErrorInternal);
    }
    PngSource source = {data, size, 8};
    PngOutcome outcome = decodePng(&state, &source);
    if (outcome == PngDone) {
        buffer->setSize(static_cast<int32_t>(state.width), static_cast<int32_t>(state.height));
        if (buffer->allocate(state.channels == 4) == 0) {
            outcome = PngNoMemory;
        } else {
            copyPngPixels(state, buffer);
        }
    }
    // One cleanup serves every outcome of decodePng, a jump included. It has to come after
    // copyPngPixels, which reads through rows into pixels.
    png_destroy_read_struct(&state.png, &state.info, nullptr);
    memFree(state.rows);
    memFree(state.pixels);
    switch (outcome) {
    case PngDone:
        return error;
    case PngUnsupported:
        ErrorChain::makeFileError(error, FileErrorUnsupported);
        break;
    case PngNoMemory:
        ErrorChain::makeFileError(error, FileErrorNoMemory);
        break;
    case PngCorrupt:
        ErrorChain::makeFileError(error, FileErrorFormat);
        break;
    }
    buffer->release();
    buffer->setSize(0, 0);
    return error;
}

ErrorChain* LoadJPGArray(const uint8_t* data, size_t size, wxImageBuffer* buffer, ErrorChain* error)
{
    ErrorChain::reset(error);
    buffer->release();
    if (data == nullptr || size == 0) {
        return ErrorChain::make(error, "ImageLoader::LoadJPGArray", FileErrorNoMemory, "Can't read NULL JPEG data");
    }
    JpegState* state = static_cast<JpegState*>(memAlloc(sizeof(JpegState)));
    if (state == nullptr) return ErrorChain::make(error, nullptr, FileErrorNoMemory, nullptr);
    // Zeroing makes created false and row null, which the cleanup below relies on when decodeJpeg
    // ends early.
    memset(state, 0, sizeof(JpegState));
    JpegOutcome outcome = decodeJpeg(state, data, size, buffer);
    if (state->created) jpeg_destroy_decompress(&state->info);
    memFree(state->row);
    switch (outcome) {
    case JpegDone:
        break;
    case JpegCorrupt:
        // Passing the text through "%s" keeps a percent sign in it from being read as a format.
        // The text lives in state, which is therefore freed only after the switch.
        ErrorChain::make(error, "ImageLoader::LoadJPGArray", FileErrorFormat, "%s", state->error.message);
        break;
    case JpegBadComponents:
        ErrorChain::make(error, nullptr, FileErrorFormat, nullptr);
        break;
    case JpegNoMemory:
        ErrorChain::make(error, nullptr, FileErrorNoMemory, nullptr);
        break;
    }
    memFree(state);
    if (outcome != JpegDone) {
        buffer->release();
        buffer->setSize(0, 0);
    }
    return error;
}

}  // namespace ImageLoader

bool decodeImageBuffer(const uint8_t* data, size_t size, wxImageBuffer* buffer)
{
    buffer->release();
    buffer->setSize(0, 0);
    if (data == nullptr || size == 0) return false;
    ImageKind kind = detectImageKind(data, size);
    if (kind == ImageKindPng || kind == ImageKindJpeg) {
        ErrorChain error;
        if (kind == ImageKindPng) {
            ImageLoader::LoadPNGArray(data, size, buffer, &error);
        } else {
            ImageLoader::LoadJPGArray(data, size, buffer, &error);
        }
        if (!error.isEmpty()) {
            buffer->release();
            buffer->setSize(0, 0);
        }
    } else {
        // Data without a known signature lands here too and has to pass the raw header check:
        // "GIF8" read as a width is 0x38464947, far above RawImageSideLimit, so the buffer stays
        // empty.
        decodeRawImage(data, size, buffer);
    }
    return buffer->rgb != nullptr && buffer->width > 0 && buffer->height > 0;
}
