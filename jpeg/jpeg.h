// JPEG coder: the public entries and settings. The writer produces baseline sequential JFIF
// files (ITU-T T.81, 8-bit samples, Huffman coding, one interleaved scan); the reader takes
// baseline and extended sequential files with one or three components.
#pragma once

#include <cstdint>

#include "../base/api.h"
#include "../image/image.h"

RASTREX_API_BEGIN

// Writer settings, read on every write.
extern int16_t JpegQuality;        // 80: quality handed to the table scaling
extern int16_t JpegForceBaseline;  // 0: nonzero limits quantisation entries to 255

// Writes `image` (24 or 8 bits per pixel; the image is only read) to `path`, replacing an
// existing file only once the whole file was written. 0 on success, -1 after reporting.
int32_t ImageWriteFile_JPG(Image* image, const char* path);

// Reads a JPEG file into a new image owned by the caller, or null after reporting. Fits the
// image reader registry.
Image* JpegHeader(const char* path);

RASTREX_API_END
