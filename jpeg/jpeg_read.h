// JPEG reader internals: the buffered input, the marker parser, the entropy decoder and the
// sample stages after it. The coder state, the component buffers and the table slots are the
// ones the writer uses (jpeg_state.h); what is here belongs to the reader alone.
#pragma once

#include <cstdint>

#include "image/image.h"
#include "jpeg/jpeg_state.h"

// ---- abort path ----
// Thrown by JpegReadAbort and caught in JpegHeader, whose clean-up then runs.
struct JpegReadAbortSignal {};

// Reports `text` (the whole format) and abandons the running read. Never returns.
[[noreturn]] void JpegReadAbort(const char* text);
// Reports MsgErrorMemory("JPEG") and abandons the read; JpegHeader then returns null.
[[noreturn]] void JpegReadAbortMemory();

// ---- buffered input (read_markers.cpp) ----
inline constexpr int32_t JpegInSpare = 4;    // room to push a marker back
inline constexpr int32_t JpegInData = 4096;  // data area after the spare bytes

extern int32_t JpegInHandle;   // the file being read, -1 when none
extern uint8_t* JpegInBlock;   // JpegInSpare spare bytes, then JpegInData bytes of data
extern int16_t JpegInFill;     // bytes of the data area not yet delivered
extern uint8_t* JpegInCursor;  // the next byte to deliver
// 1 once a read met the end of the file. The end is reported once per file; every later read
// there gets the supplied EOI marker without a report, so a cut-off segment of up to 64 KiB
// gives one line, not one per two bytes it claims.
extern int16_t JpegInEnded;

int16_t JpegRetChr();
uint16_t JpegReadWord();
// Puts one byte back in front of the cursor (at most JpegInSpare in a row).
void JpegPushBack(uint8_t byte);
void JpegSkipSegment();
// Skips to the next marker and returns its code. `count` gives the bytes already counted (the
// restart search continues the count of the bytes left in the bit buffer) and receives the
// bytes read up to and including the marker's own 0xFF.
int16_t JpegFindMarker(int32_t* count);
int16_t JpegReadNextMarker();

// ---- marker segments (read_markers.cpp) ----
// Quantisation slots filled by a DQT segment of the file being read; a frame may only use
// these (a slot can still hold a table of an earlier read or write).
extern int16_t JpegQuantDefined[JpegTableSlots];

// Colour transform of the file's Adobe APP14 segment (0: components stored as they are, 1:
// YCbCr, 2: YCCK), or -1 when the file has none.
extern int16_t JpegAdobeTransform;

int16_t JpegProcessTables();
int16_t JpegReadFileHeader();
int16_t JpegRead_sof();
void JpegReadDht();
void JpegReadDqt();
void JpegReadDri();
void JpegReadJfif();
void JpegReadAdobe();
void JpegReadSos();
int16_t JpegReadScanStart();

// ---- scan decoding (read.cpp) ----
extern JpegColorConvertFn JpegReadConverter;  // chosen by JpegHeader

int16_t JpegReadController();
int16_t JpegReadScanSetup();

// ---- entropy decoding (huff_dec.cpp) ----
extern uint32_t JpegInBits;  // bit buffer; the valid bits are the low JpegInBitsLeft
extern int16_t JpegInBitsLeft;
extern int16_t JpegInWarned;  // set when the coded data first ran into a marker

void JpegHuffStartRead();
void JpegHuffDeriveDecoder(JpegHuffTable* table);
uint16_t JpegGetBits(int16_t n);
int16_t JpegHuffDecode(const JpegHuffTable* table);
void JpegProcessRestart();
void JpegResync(int16_t marker);
// blocks: JpegMaxBlocksInMcu blocks of 64 coefficients, natural order, dequantised.
void JpegDecodeMcu(int16_t (*blocks)[64]);

// ---- inverse DCT (idct.cpp) ----
void JpegIdct(int16_t* block);
// The inverse DCT of `block` (left as it is) clamped to samples and stored at column `left` of
// rows[0 ... 7], with SIMD: the samples of JpegIdct and the clamp of JpegClampSample. False,
// storing nothing, where there is no such form or the block's values are large enough that
// 32-bit sums could overflow (only damaged data has them); the caller then takes the plain path.
bool JpegIdctStoreFast(const int16_t* block, uint8_t* const* rows, int32_t left);
// The same for two blocks at once (AVX2): both stored, or false and neither.
bool JpegIdctStorePairFast(const int16_t* a, uint8_t* const* rowsA, int32_t leftA, const int16_t* b,
                           uint8_t* const* rowsB, int32_t leftB);

// ---- blocks into buffers, upsampling (sample_dec.cpp) ----
// 768 entries: 0 ... 255 zero, 256 ... 511 the values 0 ... 255, 512 ... 767 all 255.
extern uint8_t* JpegRangeLimit;

int16_t JpegRangeLimitInit();  // 0, or -1 without memory (nothing reported)
// A sample x + 128 of any size, clamped to 0 ... 255 through JpegRangeLimit.
uint8_t JpegClampSample(int32_t x);
void JpegDecodeMcuRow();
void JpegStoreBlocks(int16_t (*blocks)[64], int16_t mcuIndex);
int16_t JpegSetUpSample();
void JpegUpsampleFull(Image* buffer);
void JpegUpsampleH2V1(Image* buffer);
void JpegUpsampleH2V2(Image* buffer);

// ---- colour (color_dec.cpp) ----
extern int16_t* JpegRedFromCr;  // 256 entries each
extern int16_t* JpegBlueFromCb;
extern int32_t* JpegGreenFromCr;
extern int32_t* JpegGreenFromCb;

int16_t JpegYccTablesInit();  // 0, or -1 without memory (nothing reported)
void JpegYccTablesFree();
void JpegYccToRgb(int16_t firstRow, int16_t rowCount);
void JpegInterleave(int16_t firstRow, int16_t rowCount);
void JpegGrayCopy(int16_t firstRow, int16_t rowCount);

// ---- test seam ----
// A deliberately broken decode, so that comparisons with a peer show they would catch one:
// 0 none, JpegFaultSwapChroma exchanges Cb and Cr, JpegFaultZigzag stores the coefficients
// transposed (a wrong zigzag order).
inline constexpr int16_t JpegFaultSwapChroma = 1;
inline constexpr int16_t JpegFaultZigzag = 2;
extern int16_t JpegReadFault;
