// JPEG coder internals shared by the writer and the reader: the coder state, the component
// buffers, the quantisation and Huffman table slots and the zigzag order. Everything here is
// module-level, exists once and serves one write or read at a time.
#pragma once

#include <cstdint>

#include "image/image.h"

// ---- colour spaces ----
inline constexpr int32_t JpegColorUnknown = 0;
inline constexpr int32_t JpegColorGrey = 1;
inline constexpr int32_t JpegColorRGB = 2;
inline constexpr int32_t JpegColorYCbCr = 3;

// ---- coder state ----
inline constexpr int JpegMaxComponents = 4;
inline constexpr int JpegMaxBlocksInMcu = 10;
inline constexpr int JpegTableSlots = 4;

// Resampling of one component buffer in place (writer: downsampling, reader: upsampling).
using JpegResampleFn = void (*)(Image* buffer);
// Colour conversion between image rows firstRow ... firstRow + rowCount - 1 and rows
// 0 ... rowCount - 1 of the component buffers.
using JpegColorConvertFn = void (*)(int16_t firstRow, int16_t rowCount);

struct JpegComponent {
    int16_t componentId;  // identifier in SOF and SOS (0 ... 255)
    int16_t hSampling;    // 1 ... 4
    int16_t vSampling;    // 1 ... 4
    int16_t quantTableNo;
    int16_t dcTableNo;
    int16_t acTableNo;
    JpegResampleFn downsample;  // writer
    JpegResampleFn upsample;    // reader
};

struct JpegStateRecord {
    JpegComponent components[JpegMaxComponents];
    int16_t scanComponents;   // reader: components in the current scan
    int16_t imageWidth;       // samples per line
    int16_t imageHeight;      // lines
    int16_t inputComponents;  // colour components per pixel (3 or 1; of the map for 1-8 bits)
    int32_t inColorSpace;     // colour space of the image pixels
    int32_t jpegColorSpace;   // colour space of the components in the file
    int32_t outColorSpace;    // reader: colour space of the delivered image
    uint8_t densityUnit;      // JFIF density unit (0: aspect ratio only)
    int16_t xDensity;
    int16_t yDensity;
    int16_t dataPrecision;     // bits per sample, 8
    int16_t writeJfif;         // nonzero: the writer emits the JFIF APP0 segment
    int16_t numComponents;     // components in the frame (1 ... 4)
    uint16_t restartInterval;  // MCUs between restart markers, 0: none
    int16_t restartInRows;     // writer: restart interval in MCU rows, 0: none
    int16_t maxHSampling;
    int16_t maxVSampling;
    int16_t mcusPerRow;
    int16_t mcuRows;
    int16_t blocksInMcu;                        // at most JpegMaxBlocksInMcu
    int16_t mcuMembership[JpegMaxBlocksInMcu];  // component index of each block of an MCU
    int16_t lastDc[8];                          // DC predictor per component
    uint16_t restartsToGo;                      // MCUs left before the next restart marker
    int16_t nextRestartNumber;                  // 0 ... 7
};

extern JpegStateRecord JpegState;
// Entry 0: the image being written or read; entries 1 ... 4: one 8-bit strip buffer per
// component, width rounded up to 8 * maxHSampling, height 8 * maxVSampling. Each thread has
// its own entries: a worker of the bands forms (write_bands.cpp, read_rows.cpp) puts its own
// strip buffers there, so that every stage works on its thread's strip.
extern thread_local Image* JpegImages[1 + JpegMaxComponents];

// Sets maxHSampling/maxVSampling over the frame's components (at least 1) and the MCU counts
// across and down the image, rounded up. Returns 0.
int16_t JpegSamplingInit();
// Components the colour space needs minus count: 0 when they agree, -1 for an unknown space.
int16_t JpegColorSpaceCheck(int32_t colorSpace, int16_t count);

// ---- quantisation tables ----
// Entry k of the zigzag sequence (T.81 Figure A.6) is at row-major position JpegZigzag[k].
extern const int16_t JpegZigzag[64];
// Base tables of T.81 Annex K (K.1 luminance, K.2 chrominance), stored in zigzag order.
extern const int16_t JpegLuminanceQuant[64];
extern const int16_t JpegChrominanceQuant[64];
// Slots 0 ... 3: null until first filled, then a 128-byte block of 64 entries in zigzag
// order, kept for the rest of the run.
extern int16_t* JpegQuantSlots[JpegTableSlots];

// ---- Huffman tables ----
inline constexpr uint64_t JpegNoCodeWord = uint64_t{1} << 63;

struct JpegHuffTable {
    uint8_t counts[17];    // entry L (1 ... 16): codes of length L; entry 0 unused
    uint8_t symbols[256];  // symbol values in order of increasing code length
    int16_t written;       // writer: nonzero once the DHT segment is in the current file
    uint16_t codes[256];   // writer: code word of each symbol value
    uint8_t lengths[256];  // writer: code length of each symbol value, 0 without a code
    // Writer, fast coders: for each symbol value, its code word shifted left by the value of
    // the symbol's low four bits (the number of value bits that follow the code in a
    // coefficient's symbol) in bits 8 ... 39, and the code length plus that number in bits
    // 0 ... 7: one lookup gives a coefficient's whole bit string but its value bits.
    // JpegNoCodeWord for a symbol without a code.
    uint64_t codeWords[256];
    // Writer, fast coders, as an AC table: the bits of a coefficient's magnitude that no
    // symbol of this table has, 0xFFFF << S for the largest S (0 ... 15) such that every run
    // of 0 ... 15 zeros has a code for every size up to S. A block whose AC magnitudes have
    // none of them needs no check of its coefficients' symbols.
    uint16_t acFastLimit;
    uint16_t minCode[17];    // reader: smallest code of each length
    int32_t maxCode[18];     // reader: largest code of each length, -1 without; 17 a sentinel
    int16_t firstIndex[17];  // reader: index in symbols of the first code of each length
    // Reader, fast decoder: for each value of the next JpegHuffLookBits bits, the code they
    // start with, where it is that short: where the value bits that follow the symbol fit in
    // them too, the value (EXTEND applied) in bits 16 ... 31 (signed), the symbol in bits
    // 8 ... 15, JpegHuffWithValue, and the bits used in bits 0 ... 4; where they do not, the
    // symbol in bits 8 ... 15 and the code length in bits 0 ... 4; 0 where the code is longer
    // or the bits start no valid code.
    int32_t lookahead[512];
};
inline constexpr int32_t JpegHuffWithValue = 0x20;
inline constexpr int JpegHuffLookBits = 9;

// Slots 0 ... 3 of each class: null until first filled, then kept for the rest of the run.
extern JpegHuffTable* JpegDcHuffSlots[JpegTableSlots];
extern JpegHuffTable* JpegAcHuffSlots[JpegTableSlots];

// The standard tables of T.81 Annex K as counts (entries 1 ... 16 used) and symbols.
struct JpegStdHuffData {
    uint8_t counts[17];
    const uint8_t* symbols;
    int16_t symbolCount;
};
extern const JpegStdHuffData JpegStdDcLuminance;    // K.3
extern const JpegStdHuffData JpegStdDcChrominance;  // K.4
extern const JpegStdHuffData JpegStdAcLuminance;    // K.5
extern const JpegStdHuffData JpegStdAcChrominance;  // K.6

// Code sizes and code words of a table in order of increasing length (T.81 Annex C, Figures
// C.1 and C.2). Fills sizes[0 ... n-1] and codes[0 ... n-1] and returns n (at most 256; the
// counts of a table from a file may claim more, which are then left out).
int16_t JpegHuffCodeList(const JpegHuffTable* table, uint8_t sizes[256], uint16_t codes[256]);

// Releases all eight Huffman table blocks and clears the slots.
void JpegFreeHuffTables();

// ---- writer ----
inline constexpr int32_t JpegOutBufferSize = 4096;

extern int16_t JpegMaxHeight;  // 16384: frames higher than this are refused
extern int16_t JpegMaxWidth;   // 16384
// 24-bit input: nonzero, a pixel's bytes are red, green, blue; zero, blue, green, red.
extern int16_t JpegRgbOrder;
extern JpegColorConvertFn JpegColorConverter;  // chosen for the running write
extern int32_t* JpegRgbYccTable;  // 8 x 256 entries in 16.16 fixed point, built per write
extern uint8_t* JpegOutBuffer;    // entropy-coded bytes waiting to be written
extern int16_t JpegOutFill;
extern int32_t JpegOutHandle;   // the file being written, -1 when none
extern uint32_t JpegBitBuffer;  // pending bits, left-aligned below bit 24
extern int16_t JpegBitCount;

// Driver and marker segments (write.cpp, write_markers.cpp).
// The one way out of a write: reports `text` (the whole message) and abandons the write for
// the clean-up of ImageWriteFile_JPG, which returns -1. A null text reports nothing, for a
// cause the caller has reported in another shape (a memory shortage with the caller's name).
[[noreturn]] void JpegWriteAbort(const char* text);
void JpegSetDefaultsColor();
void JpegSetDefaultsGray();
void JpegScanSetup();
void JpegCompress();
// The bands form of JpegCompress's strip loop (write_bands.cpp): the same bytes on `threads`
// threads. JpegWriteThreads: the threads for the running write, by ImageThreads, the
// processors and the picture (1 below JpegBandsMinPixels pixels and with restart intervals).
extern int32_t JpegBandsMinPixels;
// The blocks a band aims at (1024; at least one MCU row is taken): smaller for the tests and
// fuzzers, so that small pictures go in many bands and the ring of slots is used again.
extern int32_t JpegBandBlocks;
int32_t JpegWriteThreads();
void JpegCompressBands(int32_t threads);
void JpegWriteHeaders();
void JpegWriteScanHeaders();
void JpegWriteTrailer();
void JpegWriteMarker(int16_t code);
void JpegWriteWord(int32_t value);
void JpegWriteByte(int32_t value);
// Appends bytes to the output stream as they are (marker segments and output buffer blocks)
// and returns the count. A write that fails aborts at once with the write error, which names
// the file and the system's reason.
int32_t JpegStreamWrite(const uint8_t* data, int32_t count);
// Empties the stream into the file (aborting as above when that fails).
void JpegStreamFinish();
// Forgets whatever the stream holds: nothing staged.
void JpegStreamReset();

// Samples: colour conversion, edge extension, downsampling, blocks (color_enc.cpp,
// sample_enc.cpp, fdct.cpp).
int16_t rgb_ycc_init();
void JpegRgbToYcc(int16_t firstRow, int16_t rowCount);
void JpegRgbToGray(int16_t firstRow, int16_t rowCount);
void JpegCopyRows(int16_t firstRow, int16_t rowCount);

// Images of 1, 4 and 8 bits per pixel go through a map from each sample value to its component
// values (the grey level, or Y, Cb and Cr), built once per write from the image's palette or,
// without one, from the grey convention it is in.
// JpegColorRGB when some palette entry the samples can reach is not grey, else JpegColorGrey.
int32_t JpegIndexColorSpace(const Image* image);
// Builds the map for the running write (after rgb_ycc_init; minIsWhite: a sample 0 of an image
// without palette is white) and returns the converter: JpegCopyRows when the map changes
// nothing, JpegIndexRows otherwise.
JpegColorConvertFn JpegIndexMapInit(const Image* image, bool minIsWhite);
void JpegIndexRows(int16_t firstRow, int16_t rowCount);
void JpegEdgeExpand(Image* buffer, int16_t inputWidth, int16_t rowCount);
int16_t JpegSetDownSample();
void JpegDownsampleFull(Image* buffer);
void JpegDownsampleH2V1(Image* buffer);
void JpegDownsampleH2V2(Image* buffer);
void JpegEncodeMcuRow();
void JpegForwardBlock(const Image* buffer, int16_t top, int16_t left, int16_t* coefficients,
                      const int16_t* quantTable);
void JpegFdct(int16_t* workspace);

// Quantisation (quant.cpp).
int16_t JpegQualityScale(int16_t quality);
void JpegSetQuality(int16_t quality, int16_t forceBaseline);
void j_add_quant_table(int16_t slot, const int16_t* baseTable, int16_t scale,
                       int16_t forceBaseline);
int16_t JpegWriteDqt(int16_t slot);
// Quantises a row-major DCT workspace into zigzag order, rounding halves away from zero.
void JpegQuantise(const int16_t* workspace, int16_t* out, const int16_t* table);
// The same results as multiplications, prepared once per table, for the fast forms: in natural
// order. Float reciprocals (reciprocal, halfNatural), and for the 16-bit integer forms a
// coefficient's rounded magnitude n = |x| + bias gives n / q as the high half of the high half
// of (2 n) * multiplier and then * scale (quant.cpp shows why that is exact).
struct JpegQuantDivisors {
    alignas(16) float reciprocal[64];
    alignas(16) uint16_t halfNatural[64];
    alignas(16) uint16_t bias[64];
    alignas(16) uint16_t multiplier[64];
    alignas(16) uint16_t scale[64];
    // bias, multiplier and scale with each row of eight twice, for two blocks side by side.
    alignas(16) uint16_t twice[3][8][16];
};
void JpegQuantDivisorsSet(JpegQuantDivisors* divisors, const int16_t* table);
// 1 (initially): the JPEG writer and reader use the forms of the processor level (base/cpu.h);
// 0: the reference forms only, as with the level capped at plain.
extern int16_t JpegUseSimd;

// Entropy coding (huff_enc.cpp).
void JpegStdHuffTables();
void JpegHuffDerive(JpegHuffTable* table);
void JpegHuffStart();
void JpegEncodeMcu(int16_t (*blocks)[64]);
void JpegEncodeBlock(const int16_t* block, const JpegHuffTable* dcTable,
                     const JpegHuffTable* acTable);
void JpegPutBits(uint16_t value, int16_t size);
void JpegFlushBits();
void JpegFlushBuffer();
void JpegEmitRestart();
// The restart step that starts every MCU: a marker where the interval is over, and the count.
void JpegRestartStep();
// Block b of an MCU: its DC coefficient becomes the difference to the last one of its
// component, which it replaces there. The component it belongs to. Always inlined, since
// files of a processor level use it too: no build of it is ever shared between files.
[[gnu::always_inline]] inline const JpegComponent& JpegDcDifference(int16_t* block, int b) {
    const int i = JpegState.mcuMembership[b];
    const int16_t dc = block[0];
    block[0] = static_cast<int16_t>(dc - JpegState.lastDc[i]);
    JpegState.lastDc[i] = dc;
    return JpegState.components[i];
}
void JpegWriteDht(int16_t slot, int16_t isAc);
