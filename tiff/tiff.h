// TIFF codec: the writer (little-endian, one directory, one uncompressed strip, for images of
// 1, 4, 8 and 24 bits per pixel), its buffered byte output, and the reader of uncompressed
// strips of 1-bit and 8-bit samples in either byte order.
#pragma once

#include <cstdint>

#include "../base/api.h"
#include "../image/image.h"

RASTREX_API_BEGIN

struct Buffer;

// ---- writer ----

extern int16_t TiffWriteCompression;  // 1: the TIFF compression code asked for
// In-memory convention for bilevel and grey images, shared with the reader: 1 means the value
// 0 is white. Such images are written with PhotometricInterpretation 1 - TiffMinIsWhite.
extern int16_t TiffMinIsWhite;
// 1 while the rows being written or read are complemented (writer and reader set it).
extern int16_t TiffInvert;

// Encoders for compression 2 and 3 (1-bit only), 4 (1-bit only) and 5: called once per row in
// row order with the prepared row bytes; they put out through FileWriteBufferPutByte/Write and
// finish their output on the last row. None is installed.
using TiffEncodeFn = int16_t (*)(uint8_t* row, int16_t rowIndex, int16_t rowCount);
extern TiffEncodeFn TiffEncodeHook2;
extern TiffEncodeFn TiffEncodeHook4;
extern TiffEncodeFn TiffEncodeHook5;

// 0 when the whole file was written; -1 (reported) when it was not, in which case no file is
// left behind and an existing file of that name is kept.
int16_t ImageWriteFile_TIF(const Image* image, const char* path);

// One directory entry of count 1, or of the given count, through FileWriteBufferWrite.
void TiffWriteEntry(uint16_t tag, uint16_t type, uint32_t value);
void TiffWriteEntryN(uint16_t tag, uint16_t type, uint32_t count, uint32_t value);
// Puts out XResolution and YResolution (zeros in TiffDir become 300/1) and returns their offset.
uint32_t TiffWriteResolution();
// Exchanges the first and third byte of every complete group of three bytes.
void TiffSwapRB(uint8_t* row, int16_t length);

// ---- buffered output ----

extern Buffer FileWriteBuffer;     // 32768 bytes while writing; the block is kept between files
extern int32_t FileWriteHandle;    // output file, -1 when none is open
extern int16_t FileWriteBuffered;  // 1: through the buffer, 0: straight to the file
extern uint32_t FileWriteBase;     // file offset of the first byte in the buffer
extern int16_t FileWriteFailed;    // 1 after a short write or failed seek since the file began

void FileWriteBufferPutByte(uint8_t byte);
void FileWriteBufferWrite(const void* data, uint16_t length);
void FileWriteBufferLong(const uint32_t* value);
// 0, or -1 (reported) when fewer bytes reached the file than were buffered.
int16_t FileWriteBufferFlush();
uint32_t FileWriteBufferPos();
int16_t FileWriteBufferSeek(uint32_t offset);
int16_t FileWriteBufferDirect();

// ---- reader ----

// A new image of the last directory of the file whose NewSubfileType is 0, or null.
Image* ImageReadFile_TIF(const char* path);
// Makes and fills the image of the directory just read into TiffDir.
Image* ImageCreateTiff();

// Row sink: receives one decoded row. ImageRowPut copies it into ImageRowTarget; -1 when the
// row lies outside the image or is longer than its rows.
using TiffRowSink = int32_t (*)(int32_t row, const uint8_t* data, int32_t length);
extern Image* ImageRowTarget;
int32_t ImageRowPut(int32_t row, const uint8_t* data, int32_t length);

// Reads every strip of an uncompressed directory and hands each row to the sink.
int16_t TiffFindRowCall(TiffRowSink sink);
// Reads the 12-byte entry at the current position into TiffEntry and TiffDir.
int16_t TiffReadEntry();

// Reads on TiffDir.fileHandle in the file's byte order. A read past the end gives zeros and
// sets TiffReadFailed.
uint16_t TiffRead16();
uint32_t TiffRead32(int16_t shortInValue);
int32_t TiffSeek(uint32_t offset);
uint32_t TiffTell();
int32_t TiffReadBytes(void* buffer, uint16_t length);
extern int16_t TiffReadFailed;

// Decoders for compression 2 and 3, 4 and 5: called once per image with ImageRowTarget set;
// they read the strips through TiffDir and deliver each row to the sink. None is installed.
using TiffDecodeFn = int16_t (*)(TiffRowSink sink);
extern TiffDecodeFn TiffDecodeHook2;
extern TiffDecodeFn TiffDecodeHook4;
extern TiffDecodeFn TiffDecodeHook5;

// Scan-only mode: TiffTagHook sees every entry (TiffEntry, TiffDir, TiffDirNumber,
// TiffEntryIndex) and no image is made.
using TiffTagFn = void (*)();
extern int16_t TiffScanOnly;
extern TiffTagFn TiffTagHook;
extern int16_t TiffDirNumber;
extern int16_t TiffEntryIndex;

extern int16_t TiffDefaultBits;  // 1: BitsPerSample of a directory without one
extern uint8_t TiffColorMap[256][3];
extern int16_t TiffColorMapCount;

RASTREX_API_END
