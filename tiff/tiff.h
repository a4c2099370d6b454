/// @file
/// TIFF codec: the writer (little-endian, one directory, one uncompressed strip, for images of
/// 1, 4, 8 and 24 bits per pixel), its buffered byte output, and the reader of uncompressed
/// strips of 1-bit and 8-bit samples in either byte order.
#pragma once

#include <cstdint>

#include "../base/api.h"
#include "../image/image.h"

RASTREX_API_BEGIN

struct Buffer;

// ---- writer ----

extern int16_t TiffWriteCompression;  ///< 1: the TIFF compression code asked for
/// In-memory convention for bilevel and grey images, shared with the reader: 1 means the value
/// 0 is white. Such images are written with PhotometricInterpretation 1 - TiffMinIsWhite.
extern int16_t TiffMinIsWhite;
/// 1 while the rows being written or read are complemented (writer and reader set it).
extern int16_t TiffInvert;

/// Encoders for compression 2 and 3 (1-bit only), 4 (1-bit only) and 5: called once per row in
/// row order with the prepared row bytes; they put out through FileWriteBufferPutByte/Write and
/// finish their output on the last row. None is installed.
using TiffEncodeFn = int16_t (*)(uint8_t* row, int16_t rowIndex, int16_t rowCount);
extern TiffEncodeFn TiffEncodeHook2;  ///< compression 2 and 3
extern TiffEncodeFn TiffEncodeHook4;  ///< compression 4
extern TiffEncodeFn TiffEncodeHook5;  ///< compression 5

/// Writes @p image (1, 4, 8 or 24 bits per pixel; 24-bit pixels as red, green, blue, reordered
/// when the colour model is ImageModelBGR; a colour map for palette images) to @p path:
/// little-endian, one directory, one strip, the image's resolution or 300 dpi. Calls
/// ImageProgress every 8 rows.
/// @return 0 when the whole file was written; -1 after reporting when it was not, in which
/// case no file is left behind and an existing file of that name is kept:
/// "ImageWriteFile: file=%s beim Öffnen" ("... on opening"), a short write by the name of the
/// output function that met it ("FileWriteBufferFlush", ...), "ImageWriteFile: file=%s beim
/// Schreiben" ("... on writing") when the finished file could not be put in place,
/// "ImageWriteFile_TIF: bits=%d nicht unterstützt" ("... not supported"), "ImageWriteFile_TIF:
/// nicht konsistent" ("... not consistent") for a record whose fields do not agree,
/// "ImageWriteFile_TIF: Speichermangel" ("... out of memory"), "ImageWriteFile_TIF" for a null
/// image or path.
int16_t ImageWriteFile_TIF(const Image* image, const char* path);

/// Puts out one 12-byte directory entry of count 1 through FileWriteBufferWrite.
void TiffWriteEntry(uint16_t tag, uint16_t type, uint32_t value);
/// Puts out one directory entry of the given count.
void TiffWriteEntryN(uint16_t tag, uint16_t type, uint32_t count, uint32_t value);
/// Puts out XResolution and YResolution (zeros in TiffDir become 300/1) and returns their offset.
uint32_t TiffWriteResolution();
/// Exchanges the first and third byte of every complete group of three bytes.
void TiffSwapRB(uint8_t* row, int16_t length);

// ---- buffered output ----

extern Buffer FileWriteBuffer;     ///< 32768 bytes while writing; the block is kept between files
extern int32_t FileWriteHandle;    ///< output file, -1 when none is open
extern int16_t FileWriteBuffered;  ///< 1: through the buffer, 0: straight to the file
extern uint32_t FileWriteBase;     ///< file offset of the first byte in the buffer
extern int16_t FileWriteFailed;    ///< 1 after a short write or failed seek since the file began
/// The name the report of a failed write gives (null: none). The first failure of a file is
/// reported, "%s: file=%s beim Schreiben (reason)" under the failing function's name; from then
/// on nothing more goes to the file and nothing more is reported, until FileWriteFailed is
/// reset.
extern const char* FileWritePath;

// A short write is reported with the function's name ("FileWriteBufferWrite", ...) and sets
// FileWriteFailed.

/// Puts out one byte (through the buffer, or straight to the file).
void FileWriteBufferPutByte(uint8_t byte);
/// Puts out @p length bytes.
void FileWriteBufferWrite(const void* data, uint16_t length);
/// Puts out a 32-bit value, least significant byte first.
void FileWriteBufferLong(const uint32_t* value);
/// Writes the buffered bytes to the file.
/// @return 0, or -1 when fewer bytes reached the file than were buffered or an earlier write
/// failed (the first failure reported: "FileWriteBufferFlush: file=%s beim Schreiben (reason)").
int16_t FileWriteBufferFlush();
/// The file offset the next byte goes to.
uint32_t FileWriteBufferPos();
/// Flushes and moves to @p offset of the file: 0, or -1 (reported: "FileWriteBufferSeek").
int16_t FileWriteBufferSeek(uint32_t offset);
/// Flushes and writes straight to the file from now on: the flush's result.
int16_t FileWriteBufferDirect();

// ---- reader ----

/// Reads a TIFF file (either byte order, uncompressed strips of 1-bit or 8-bit samples: bilevel,
/// grey, palette and RGB images) into a new image owned by the caller: the last directory whose
/// NewSubfileType is 0. Calls ImageProgress while it reads rows.
/// @return the image; null without a message when the file cannot be opened or does not start
/// as a TIFF file; null after reporting damage or what this reader does not take, for example
/// "ImageReadFile_TIF: width=%u ausserhalb des Bereichs" ("... out of range"),
/// "ImageReadFile_TIF: bits=%u nicht unterstützt" ("... not supported"),
/// "ImageReadFile_TIF: row=%d beim Lesen" ("... on reading"),
/// "ImageCreateTiff: compression=%hd".
Image* ImageReadFile_TIF(const char* path);
/// Makes and fills the image of the directory just read into TiffDir.
Image* ImageCreateTiff();

/// Row sink: receives one decoded row.
using TiffRowSink = int32_t (*)(int32_t row, const uint8_t* data, int32_t length);
/// The image ImageRowPut fills; set while a directory's rows are read.
extern Image* ImageRowTarget;
/// The standard sink: copies the row into ImageRowTarget; 0, or -1 when the row lies outside
/// the image or is longer than its rows.
int32_t ImageRowPut(int32_t row, const uint8_t* data, int32_t length);

/// Reads every strip of an uncompressed directory and hands each row to the sink.
int16_t TiffFindRowCall(TiffRowSink sink);
/// Reads the 12-byte entry at the current position into TiffEntry and TiffDir.
int16_t TiffReadEntry();

/// Reads on TiffDir.fileHandle in the file's byte order. A read past the end gives zeros and
/// sets TiffReadFailed.
uint16_t TiffRead16();
/// A 32-bit value; with @p shortInValue nonzero, a 16-bit value stored in the first half of
/// a big-endian entry's value field.
uint32_t TiffRead32(int16_t shortInValue);
/// Moves to @p offset: 0, or -1 (and TiffReadFailed set).
int32_t TiffSeek(uint32_t offset);
/// The current position in the file.
uint32_t TiffTell();
/// Reads up to @p length bytes: the bytes read, or -1.
int32_t TiffReadBytes(void* buffer, uint16_t length);
/// 1 after a read past the end or a failed seek.
extern int16_t TiffReadFailed;

/// Decoders for compression 2 and 3, 4 and 5: called once per image with ImageRowTarget set;
/// they read the strips through TiffDir and deliver each row to the sink. None is installed.
using TiffDecodeFn = int16_t (*)(TiffRowSink sink);
extern TiffDecodeFn TiffDecodeHook2;  ///< compression 2 and 3
extern TiffDecodeFn TiffDecodeHook4;  ///< compression 4
extern TiffDecodeFn TiffDecodeHook5;  ///< compression 5

/// Scan-only mode: TiffTagHook sees every entry (TiffEntry, TiffDir, TiffDirNumber,
/// TiffEntryIndex) and no image is made.
using TiffTagFn = void (*)();
extern int16_t TiffScanOnly;    ///< 0; nonzero: scan only
extern TiffTagFn TiffTagHook;   ///< none; called for every entry read
extern int16_t TiffDirNumber;   ///< the directory being read, from 0
extern int16_t TiffEntryIndex;  ///< the entry being read within its directory, from 0

extern int16_t TiffDefaultBits;       ///< 1: BitsPerSample of a directory without one
extern uint8_t TiffColorMap[256][3];  ///< the last colour map read, 8-bit red, green, blue
extern int16_t TiffColorMapCount;     ///< entries of TiffColorMap, 0 without a colour map

RASTREX_API_END
