/// @file
/// Image readers by file extension, and the progress hook every reader and writer calls while
/// it works through the rows of an image.
#pragma once

#include <cstdint>

#include "../base/api.h"
#include "../image/image.h"

RASTREX_API_BEGIN

/// A reader makes a new image from the file at path (the caller frees it with ImageFree), or
/// reports its failure and returns null.
using ImageReaderFn = Image* (*)(const char* path);

/// One registered reader.
struct ImageReaderEntry {
    char extension[4];     ///< up to 3 characters as registered (not upper-cased) and a NUL
    ImageReaderFn reader;  ///< the reader for files with that extension
};

inline constexpr int16_t ImageReaderSlots = 16;  ///< entries of ImageReaders

/// The reader table; entry 0 holds ("TIF", ImageReadFile_TIF) from the start.
extern ImageReaderEntry ImageReaders[ImageReaderSlots];
extern int16_t ImageReaderCount;     ///< 1: entries in use
extern int16_t ImageReaderCapacity;  ///< 16: entries that can be used

/// Images handed over to the clean-up in ImageCreateFile: every entry below ImageTableCount
/// with a nonzero mark is freed before the next reader runs. No library operation adds to it.
struct ImageTableEntry {
    Image* image;         ///< an image to free
    int16_t inUse;        ///< nonzero: free it before the next reader runs
    uint8_t reserved[6];  ///< unused
};

inline constexpr int16_t ImageTableSize = 32;       ///< entries of ImageTable
extern ImageTableEntry ImageTable[ImageTableSize];  ///< the clean-up table, empty at start
extern int16_t ImageTableCount;                     ///< entries of ImageTable in use, 0 at start

/// Registers @p reader for files whose extension is @p extension (up to 3 characters; a file's
/// extension is upper-cased before it is compared, so keys are given in upper case), for
/// example ImageReaderRegister("JPG", JpegHeader).
/// @return 0 when registered, -1 when the table is full (nothing reported). A second
/// registration of a key already present lands behind it and is never found.
int16_t ImageReaderRegister(const char* extension, ImageReaderFn reader);

/// Reads the file with the reader registered for its extension (upper-cased before the look-up).
/// @return the reader's image, freed by the caller with ImageFree (a reader may return the
/// rows it could read after reporting damage); null when the reader reported a failure, null
/// without a message for a blank path, and null after "ImageCreateFile: file=%s Format nicht
/// unterstützt" ("... Format not supported") when no reader is registered for the extension.
Image* ImageCreateFile(const char* path);

/// Progress: before each piece of work the hook gets the image, the first row of the piece and
/// the row count; after the last piece (the end of a pass) it gets the row count as the row.
/// Its result is ignored.
using ImageProgressFn = int16_t (*)(const Image* image, uint16_t row, uint16_t rowCount);
extern ImageProgressFn ImageProgressHook;  ///< none; a host program assigns it

/// Calls ImageProgressHook when one is set. Rows are passed on as 16-bit unsigned values.
void ImageProgress(const Image* image, int32_t row, int32_t rowCount);

RASTREX_API_END
