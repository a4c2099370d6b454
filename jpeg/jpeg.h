/// @file
/// JPEG coder: the public entries and settings. The writer produces baseline sequential JFIF
/// files (ITU-T T.81, 8-bit samples, Huffman coding, one interleaved scan); the reader takes
/// baseline and extended sequential files with one or three components.
#pragma once

#include <cstdint>

#include "../base/api.h"
#include "../image/image.h"

RASTREX_API_BEGIN

/// @name Writer settings
/// Read on every write.
/// @{
extern int16_t JpegQuality;        ///< 80: quality handed to the table scaling
extern int16_t JpegForceBaseline;  ///< 0: nonzero limits quantisation entries to 255
/// @}

/// Writes @p image to @p path as a baseline JFIF file, replacing an existing file only once the
/// whole file was written; the image is only read. 24 bits per pixel are three components,
/// 4:4:4, blue, green, red when its colour model is ImageModelBGR and red, green, blue
/// otherwise. 8, 4 and 1 bits are palette entries when the image has a palette (written in
/// colour, or as grey when every entry used is grey) and otherwise grey levels in the
/// TiffMinIsWhite convention. Calls ImageProgress per strip of 8 rows.
/// @return 0 on success; -1 after reporting, with no file left behind and an existing one
/// kept: "ImageWriteFile_JPG: file=%s beim Öffnen (reason)" ("... on opening") when the file
/// cannot be made, "JpegWrite: file=%s Output file write error (reason)" when it could not be
/// written whole, "JpegWrite: image dimension overflow" for a side above 16384,
/// "ImageWriteFile_JPG: Speichermangel" ("... out of memory") without memory.
int32_t ImageWriteFile_JPG(Image* image, const char* path);

/// Reads a baseline or extended sequential JPEG file (8-bit samples, one or three components,
/// one scan) into a new image owned by the caller: 24 bits with ImageModelRGB, or 8 bits with
/// ImageModelGrey. Fits the image reader registry. Calls ImageProgress per row of blocks.
/// @return the image; null after reporting when the file cannot be opened
/// ("ImageCreateFile_JPG: file=%s beim Öffnen"), is no JPEG file or one this reader does not
/// take ("JpegReadFileHeader: Not a JPEG file", "JpegRead_sof: ..."; then also "JpegHeader"),
/// or memory ran out ("JPEG: Speichermangel"). Damaged data is reported ("JPEG: Corrupt data,
/// bad Huffman code", "JPEG: premature end of data segment", ...) and the image is returned
/// with the rows decoded up to the damage.
Image* JpegHeader(const char* path);

RASTREX_API_END
