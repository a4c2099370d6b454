// The forms of the JPEG stages. Each stage has its reference form, which does what the stage
// is defined to do step by step (jpeg_state.h, jpeg_read.h), and may have fast forms beside it:
// portable ones in `*_fast.cpp`, processor-specific ones in files named by their level
// (`*_sse2.cpp`, `*_ssse3.cpp`, `*_avx2.cpp`, `*_avx512.cpp`). Every form gives its reference's
// results bit for bit. The writer and the reader pick the forms of all their stages once per call,
// for the processor level (forms.cpp holds the choice); the plain level takes the reference forms.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/cpu.h"
#include "jpeg/jpeg_read.h"
#include "jpeg/jpeg_state.h"

// The level of the running write or read: CpuLevel(), or CpuPlain while JpegUseSimd is 0.
int16_t JpegLevel();

// ---- writer ----
// Level shift, forward DCT and quantisation of the 8 x 8 block at column `left` of rows
// rows[0 ... 7] into `out`, in natural order: the coefficients of JpegForwardBlock, which
// leaves them in zigzag order.
using JpegForwardFn = void (*)(uint8_t* const* rows, int32_t left, int16_t* out,
                               const JpegQuantDivisors* divisors);
// The same for the two blocks at columns left and left + 8, into out and outNext.
using JpegForwardPairFn = void (*)(uint8_t* const* rows, int32_t left, int16_t* out,
                                   int16_t* outNext, const JpegQuantDivisors* divisors);
// The same for the four blocks at columns left, left + 8, left + 16 and left + 24, into
// out[0 ... 3].
using JpegForwardQuadFn = void (*)(uint8_t* const* rows, int32_t left, int16_t* const* out,
                                   const JpegQuantDivisors* divisors);
// One MCU whose blocks are in natural order: the bits of JpegEncodeMcu on the same blocks in
// zigzag order.
using JpegEncodeMcuFn = void (*)(int16_t (*blocks)[64]);
using JpegEncodeRowFn = void (*)();
// The entropy coding of a band of mcuCount MCUs on its own, for the bands form of the writer
// (write_bands.cpp): natural-order blocks, blocksInMcu per MCU one after the other, their DC
// coefficients turned into differences in place starting from the predictions lastDc (left at
// the band's last DC values). The bits go to `out` unstuffed, the first at the top of out[0],
// and the last byte is filled with zeros; at most JpegBandBytesPerBlock bytes per block. The
// number of bits, or -1 when a symbol has no code.
using JpegEncodeBandFn = int64_t (*)(int16_t* blocks, int32_t mcuCount, int16_t* lastDc,
                                     uint8_t* out);
// The whole bytes of a band's bits behind the bits of the scan before it, stuffed
// (JpegStuffBits below).
struct JpegBitCarry;
using JpegStuffBitsFn = int64_t (*)(const uint8_t* bits, int64_t bitCount, JpegBitCarry in,
                                    uint8_t* out);
// A symbol is a code of at most 16 bits and at most 16 value bits; a block has at most 68 of
// them (the DC, 63 coefficients, 3 runs of sixteen zeros, the end of block).
inline constexpr int32_t JpegBandBytesPerBlock = 68 * 4;

struct JpegWriteForms {
    JpegColorConvertFn rgbToYcc;    // JpegRgbToYcc or a level's form
    JpegEncodeRowFn encodeMcuRow;   // JpegEncodeMcuRow, or JpegEncodeMcuRowFast with these:
    JpegForwardFn forward;          //   one block
    JpegForwardPairFn forwardPair;  //   two neighbouring blocks at once, or null
    JpegForwardQuadFn forwardQuad;  //   four neighbouring blocks at once, or null
    JpegEncodeMcuFn encodeMcu;      //   the entropy coder
    JpegEncodeBandFn encodeBand;    // the bands form's entropy coder (JpegEncodeBand or a level's)
    JpegStuffBitsFn stuffBits;      // the bands form's stuffing (JpegStuffBits or a wider form)
};
extern JpegWriteForms JpegWriterForms;  // the running write's, set by ImageWriteFile_JPG
JpegWriteForms JpegWriteFormsFor(int16_t level);

// Colour conversion: the rows through a row form, which converts as many whole steps of
// pixels of a row as it takes and returns how many; the conversion table does the rest.
struct JpegPixelOrder {
    int red;  // byte offsets within a pixel
    int blue;
};
using JpegYccRowFn = int32_t (*)(const uint8_t* in, uint8_t* y, uint8_t* cb, uint8_t* cr,
                                 int32_t width, JpegPixelOrder order);
void JpegRgbToYccRows(int16_t firstRow, int16_t rowCount, JpegYccRowFn rowForm);
int32_t JpegRgbToYccRowSsse3(const uint8_t* in, uint8_t* y, uint8_t* cb, uint8_t* cr, int32_t width,
                             JpegPixelOrder order);
void JpegRgbToYccSsse3(int16_t firstRow, int16_t rowCount);
int32_t JpegRgbToYccRowAvx2(const uint8_t* in, uint8_t* y, uint8_t* cb, uint8_t* cr, int32_t width,
                            JpegPixelOrder order);
void JpegRgbToYccAvx2(int16_t firstRow, int16_t rowCount);
void JpegRgbToYccAvx512(int16_t firstRow, int16_t rowCount);

// The AVX2 and AVX-512 row forms' sums: multiply-adds of three pairs of each pixel's samples,
// (red, green), (blue, green) and (red, blue), the table's coefficients split in two where one
// would not fit a signed 16-bit lane (38470 = 2 x 19235, 32768 = 2 x 16384):
//   Y  = rg (19595, 19235) + bg (7471, 19235) + 32768,
//   Cb = bg (16384, -21709) + rb (-11059, 16384),
//   Cr = rg (16384, -27439) + rb (16384, -5329),
// Cb and Cr before the table's 128 << 16; they lie in -128 ... 127 and get the 128 as bytes.
// Each pair is one 32-bit lane of a multiply-add's coefficients, the first in its low half.
constexpr int32_t JpegYccPair(int16_t first, int16_t second) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(second)) << 16 |
                                static_cast<uint16_t>(first));
}
struct JpegYccPairs {
    int32_t yRg, yBg, cbBg, cbRb, crRg, crRb;
};
inline constexpr JpegYccPairs kJpegYccPairs = {
    JpegYccPair(19595, 19235),  JpegYccPair(7471, 19235),   JpegYccPair(16384, -21709),
    JpegYccPair(-11059, 16384), JpegYccPair(16384, -27439), JpegYccPair(16384, -5329)};

// The byte shuffles that take those pairs, zero-extended to 16 bits, for four pixels in each of
// `Lanes` 128-bit lanes: lane 0 from the 12 bytes at its load, the others from those 4 bytes
// into their loads. Each 32-bit lane holds the two samples of one pixel.
template <int Lanes>
struct JpegYccPairMasks {
    static constexpr size_t kBytes = 16 * static_cast<size_t>(Lanes);
    alignas(kBytes) uint8_t mask[2][3][kBytes];  // [red at 0, red at 2][rg, bg, rb]
};
template <int Lanes>
constexpr JpegYccPairMasks<Lanes> JpegMakeYccPairMasks() {
    JpegYccPairMasks<Lanes> m{};
    for (int order = 0; order < 2; ++order) {
        const int red = 2 * order;
        const int blue = 2 - red;
        const int pairs[3][2] = {{red, 1}, {blue, 1}, {red, blue}};
        for (int k = 0; k < 3; ++k) {
            for (int lane = 0; lane < Lanes; ++lane) {
                const int start = lane == 0 ? 0 : 4;
                for (int p = 0; p < 4; ++p) {
                    uint8_t* d = m.mask[order][k] + static_cast<size_t>(16 * lane + 4 * p);
                    d[0] = static_cast<uint8_t>(start + 3 * p + pairs[k][0]);
                    d[1] = 0x80;
                    d[2] = static_cast<uint8_t>(start + 3 * p + pairs[k][1]);
                    d[3] = 0x80;
                }
            }
        }
    }
    return m;
}

// The MCU-row encoder of the fast forms, for 1 x 1 sampling (it hands anything else to
// JpegEncodeMcuRow): two MCUs per transform call where there is a pair form.
void JpegEncodeMcuRowFast();

// Forward blocks; the quantisers on their own (natural order in and out) for the tests.
void JpegForwardSse2(uint8_t* const* rows, int32_t left, int16_t* out,
                     const JpegQuantDivisors* divisors);
void JpegQuantiseSse2(const int16_t* workspace, int16_t* out, const JpegQuantDivisors* divisors);
void JpegForwardPairAvx2(uint8_t* const* rows, int32_t left, int16_t* out, int16_t* outNext,
                         const JpegQuantDivisors* divisors);
void JpegForwardQuadAvx512(uint8_t* const* rows, int32_t left, int16_t* const* out,
                           const JpegQuantDivisors* divisors);
void JpegQuantisePairAvx2(const int16_t* workspace, const int16_t* workspaceNext, int16_t* out,
                          int16_t* outNext, const JpegQuantDivisors* divisors);

// Entropy coders for natural-order blocks: one body (huff_enc_fast.h) built for SSE2, for
// AVX2 with the bit-manipulation instructions, and for AVX-512 with the block zigzagged in
// registers.
void JpegEncodeMcuSse2(int16_t (*blocks)[64]);
void JpegEncodeMcuAvx2(int16_t (*blocks)[64]);
void JpegEncodeMcuAvx512(int16_t (*blocks)[64]);
// The band coder of the compiler's baseline (huff_enc_band.cpp), and of the AVX2 and AVX-512
// levels.
int64_t JpegEncodeBand(int16_t* blocks, int32_t mcuCount, int16_t* lastDc, uint8_t* out);
int64_t JpegEncodeBandAvx2(int16_t* blocks, int32_t mcuCount, int16_t* lastDc, uint8_t* out);
int64_t JpegEncodeBandAvx512(int16_t* blocks, int32_t mcuCount, int16_t* lastDc, uint8_t* out);
// The 0 ... 7 bits of the scan before a band that do not yet fill a byte: `count` of them at
// the low end of `bits`.
struct JpegBitCarry {
    uint32_t bits;
    int32_t count;
};
// The carry after a band's bitCount bits (as a band coder left them) follow the carry `in`.
JpegBitCarry JpegCarryAfter(const uint8_t* bits, int64_t bitCount, JpegBitCarry in);
// The whole bytes of the carry `in` followed by a band's bitCount bits, into `out` with a 0x00
// stuffed behind every 0xFF byte, as they stand in the file; their number (at most
// 2 * (bitCount / 8 + 1)). The bits left over are JpegCarryAfter's.
int64_t JpegStuffBits(const uint8_t* bits, int64_t bitCount, JpegBitCarry in, uint8_t* out);
// The same bytes, 32 a step, for processors with AVX-512 VBMI2 (CpuHasVbmi2) in 64-bit builds.
// Its stores may go past the bytes it returns, within the 2 * ((in.count + bitCount) / 8) that
// the whole bytes may take.
int64_t JpegStuffBitsVbmi2(const uint8_t* bits, int64_t bitCount, JpegBitCarry in, uint8_t* out);
// For each byte of a natural-order bit mask of the 64 coefficients, its bits in zigzag order.
struct JpegZigzagMasks {
    uint64_t part[8][256];
};
extern const JpegZigzagMasks JpegZigzagMask;
// The size category of a coefficient v (T.81 F.1.2.1) by the 16-bit word from which its value
// bits are taken: v, or v - 1 when v is negative, for v from -32767 to 32767 (a transform of
// 8-bit samples gives no more than 12 bits).
struct JpegBitWidths {
    uint8_t of[65536];
};
extern const JpegBitWidths JpegBitWidth;

// ---- reader ----
// Decodes one block: the DC difference added to *lastDc, the coefficients dequantised in
// natural order.
using JpegDecodeBlockFn = void (*)(int16_t* block, const JpegComponent& component, int16_t* lastDc);
// The inverse DCT of `block` (left as it is) clamped to samples at column `left` of rows
// rows[0 ... 7]: the samples of JpegIdct and JpegClampSample. False, storing nothing, for a
// block whose values are large enough that 32-bit sums could overflow (only damaged data has
// them); the caller then takes the reference form.
using JpegIdctStoreFn = bool (*)(const int16_t* block, uint8_t* const* rows, int32_t left);
// The same for two blocks: both stored, or false and neither.
using JpegIdctStorePairFn = bool (*)(const int16_t* a, uint8_t* const* rowsA, int32_t leftA,
                                     const int16_t* b, uint8_t* const* rowsB, int32_t leftB);

struct JpegReadForms {
    void (*startScan)();                // JpegHuffStartRead, or with the fast decoder's tables
    JpegDecodeBlockFn decodeBlock;      // JpegDecodeBlock or JpegDecodeBlockFast
    JpegIdctStoreFn idctStore;          // null: JpegIdct and the clamp
    JpegIdctStorePairFn idctStorePair;  // null: the blocks one by one
    JpegResampleFn upsampleH2V1;        // JpegUpsampleH2V1 or a level's form
    JpegResampleFn upsampleH2V2;
    JpegColorConvertFn yccToRgb;  // JpegYccToRgb or a level's form
};
extern JpegReadForms JpegReaderForms;  // the running read's, set by JpegHeader
JpegReadForms JpegReadFormsFor(int16_t level);

// The fast entropy decoder (huff_dec_fast.cpp): the bit buffer in registers for a block, a
// short code's value bits taken in the same lookup. It makes the reference's decisions in the
// same order, so it takes the same bits, reads the same bytes and gives the same reports.
void JpegHuffStartReadFast();
void JpegDecodeBlockFast(int16_t* block, const JpegComponent& component, int16_t* lastDc);

bool JpegIdctStoreSse2(const int16_t* block, uint8_t* const* rows, int32_t left);
bool JpegIdctStorePairAvx2(const int16_t* a, uint8_t* const* rowsA, int32_t leftA, const int16_t* b,
                           uint8_t* const* rowsB, int32_t leftB);

// Upsampling: the first w samples of a row doubled in place, from the right.
void JpegDoubleRowSse2(uint8_t* row, int32_t w);
void JpegUpsampleH2V1Sse2(Image* buffer);
void JpegUpsampleH2V2Sse2(Image* buffer);

// Colour: the rows through a row form (as the writer's), the tables doing the rest.
using JpegRgbRowFn = int32_t (*)(const uint8_t* ys, const uint8_t* cbs, const uint8_t* crs,
                                 uint8_t* out, int32_t width);
void JpegYccToRgbRows(int16_t firstRow, int16_t rowCount, JpegRgbRowFn rowForm);
void JpegYccToRgbSsse3(int16_t firstRow, int16_t rowCount);
