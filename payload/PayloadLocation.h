// PayloadLocation: where the payload attached to this executable starts.
//
// The program image holds the PayloadOffsetMarker, a 20-byte writable data
// field. The packer finds it in the image and writes the payload's file
// offset (u32 LE) over its first four bytes. Until then those bytes read
// "_BIN" and no payload is attached.
#pragma once

#include <cstdint>

#include "payload/PayloadFormat.h"

// The field itself (external linkage, kept by the linker). Read it only
// through hasAttachedPayload / payloadOffsetFromMarker, which read it
// volatile so that the compiler never folds its initial value.
extern "C" char PayloadOffsetMarker[PayloadOffsetMarkerSize];

// True when the build step has patched the marker, i.e. a payload follows
// the program image.
bool hasAttachedPayload();

// The patched payload offset, or -1 when no payload is attached.
int64_t payloadOffsetFromMarker();

// Writes the marker's initial 20 bytes (19 characters and the NUL) into out,
// composed at run time from its pieces, for tools and tests that search a
// program image for the field.
void composePayloadOffsetMarker(char out[PayloadOffsetMarkerSize]);
