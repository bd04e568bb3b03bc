// ImageLoader: PNG (libpng) and JPEG (libjpeg-turbo) decoding from memory
// into a wxImageBuffer, and the choice among them and the raw format.
//
// Both return the holder, empty on success; a failure carries one of the
// FileErrorCode values (foundation/ErrorChain.h) and leaves the buffer with
// nothing allocated:
//   LoadPNGArray  null data or size 0: "ImageLoader::LoadPNGArray", 4,
//                 "Can't read NULL PNG data"; no PNG signature, corrupt or
//                 truncated data, a size above the image bounds: 3; the
//                 decoder cannot be created: 6; a colour type other than
//                 grey, RGB or RGBA after expansion: 5; no memory: 4.
//   LoadJPGArray  null data or size 0: "ImageLoader::LoadJPGArray", 4,
//                 "Can't read NULL JPEG data"; any fatal error of the
//                 library (corrupt data, data ending early, a size above
//                 the image bounds): 3; a component count other than 1, 3
//                 or 4: 3 without method or message; no memory: 4 likewise.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/ErrorChain.h"
#include "gui/image/ImageBuffer.h"

namespace ImageLoader {

ErrorChain* LoadPNGArray(const uint8_t* data, size_t size, wxImageBuffer* buffer, ErrorChain* error);
ErrorChain* LoadJPGArray(const uint8_t* data, size_t size, wxImageBuffer* buffer, ErrorChain* error);

}  // namespace ImageLoader

// Steps 1-4 of decoding a payload picture: by its kind, PNG, JPEG or raw,
// into the buffer; a failure leaves the buffer 0 x 0 with nothing
// allocated. True when the buffer holds an image.
bool decodeImageBuffer(const uint8_t* data, size_t size, wxImageBuffer* buffer);
