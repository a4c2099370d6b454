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
// Bytes of the file read ahead of the input block (the split decoder's, read_split.cpp):
// JpegRetChr delivers JpegInAheadSize - JpegInAheadAt of them from JpegInAheadAt on before it
// reads the file again. Null when there are none.
extern uint8_t* JpegInAhead;
extern uint32_t JpegInAheadSize;
extern uint32_t JpegInAheadAt;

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

// The bit buffer is refilled to this many bits, so any field of up to 16 bits fits after it.
inline constexpr int JpegInFillBits = 25;

void JpegHuffStartRead();
void JpegHuffDeriveDecoder(JpegHuffTable* table);
// Reads coded bytes into the bit buffer until it holds JpegInFillBits bits or a marker is met.
// A marker is pushed back for whoever reads on; it ends the read only when fewer than `need`
// bits are left.
void JpegFillBits(int need);
uint16_t JpegGetBits(int16_t n);
int16_t JpegHuffDecode(const JpegHuffTable* table);
void JpegProcessRestart();
void JpegResync(int16_t marker);
// blocks: JpegMaxBlocksInMcu blocks of 64 coefficients, natural order, dequantised; each
// through the block decoder of the running read's forms.
void JpegDecodeMcu(int16_t (*blocks)[64]);
// The reference block decoder: every symbol through JpegHuffDecode, every value through
// JpegGetBits. The DC difference goes onto *lastDc; the block is cleared first.
void JpegDecodeBlock(int16_t* block, const JpegComponent& component, int16_t* lastDc);
// The start of every block decoder after clearing the block: the dequantised DC coefficient,
// and where each zigzag position goes (JpegZigzag, or its transpose under JpegFaultZigzag).
const int16_t* JpegBlockStart(int16_t* block, int16_t dc, const int16_t* quant);

// One AC symbol rs at zigzag position k of a block (T.81 F.2.2.2): the coefficient v after a
// run of zeros, dequantised to its natural position, or sixteen zeros (ZRL); false for the end
// of the block (EOB, or a run past the last position). k ends on the last position taken.
inline bool JpegAcPlace(int rs, int32_t v, int& k, int16_t* block, const int16_t* natural,
                        const int16_t* quant) {
    const int run = rs >> 4, size = rs & 15;
    if (size == 0) {
        if (run != 15) return false;
        k += 15;  // sixteen zeros with the loop's step
        return true;
    }
    k += run;
    if (k > 63) return false;
    block[natural[k]] = static_cast<int16_t>(v * quant[k]);
    return true;
}

inline uint32_t JpegBitMask(int n) { return (uint32_t{1} << n) - 1; }

// EXTEND of T.81 Figure F.12 by table: a value v of s bits below threshold[s] is negative.
// clang-format off
inline constexpr int32_t JpegExtendThreshold[16] = {
    0, 1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384};
inline constexpr int32_t JpegExtendOffset[16] = {
    0, -1, -3, -7, -15, -31, -63, -127, -255, -511, -1023, -2047, -4095, -8191, -16383, -32767};
// clang-format on

inline int32_t JpegExtend(int32_t v, int s) {
    // Without a branch: v - threshold is negative exactly when v is below it (both < 2^16).
    return v + (((v - JpegExtendThreshold[s]) >> 31) & JpegExtendOffset[s]);
}

// The code search of T.81 Figure F.16 on bits from nextBit(), from a code of `length` bits
// on (where the search of all shorter lengths went on past them): while the code is above the
// largest code of its length, the next bit joins it. The index of its symbol, or -1 when no
// code matches within 16 bits (or a damaged table's index leaves the symbol list).
template <class NextBit>
int32_t JpegHuffSearchFrom(const JpegHuffTable* table, int32_t code, int length, NextBit nextBit) {
    while (code > table->maxCode[length]) {  // maxCode[17] ends every search
        code = 2 * code + nextBit();
        ++length;
    }
    if (length > 16) return -1;
    // A code at or below maxCode of its length is never below minCode; the check only keeps a
    // damaged table's index inside the symbol list.
    const int32_t index = table->firstIndex[length] + code - table->minCode[length];
    return index >= 0 && index <= 255 ? index : -1;
}

// The whole search, from the first bit, a code of length 1.
template <class NextBit>
int32_t JpegHuffSearch(const JpegHuffTable* table, NextBit nextBit) {
    return JpegHuffSearchFrom(table, nextBit(), 1, nextBit);
}

// ---- inverse DCT (idct.cpp) ----
void JpegIdct(int16_t* block);

// ---- blocks into buffers, upsampling (sample_dec.cpp) ----
// 768 entries: 0 ... 255 zero, 256 ... 511 the values 0 ... 255, 512 ... 767 all 255.
extern uint8_t* JpegRangeLimit;

int16_t JpegRangeLimitInit();  // 0, or -1 without memory (nothing reported)
// A sample x + 128 of any size, clamped to 0 ... 255 through JpegRangeLimit.
uint8_t JpegClampSample(int32_t x);
void JpegDecodeMcuRow();
// The pipeline form of JpegReadController's MCU-row loop (read_rows.cpp): the same pixels and
// reports with the entropy decoding on this thread and the rest on `threads` others; adds the
// image rows filled to *rowsDecoded. JpegReadThreads: the threads for the running read, by
// ImageThreads, the processors and the picture (1 below JpegRowsMinPixels pixels).
extern int32_t JpegRowsMinPixels;
int32_t JpegReadThreads();
void JpegDecodeRowsPiped(int32_t threads, int32_t* rowsDecoded);
// One MCU row put in place on a worker, for both threaded forms: the constructor points this
// thread's JpegImages at the image and the worker's own strip buffers, cleared, so that
// JpegStoreBlocks fills them; Finish upsamples them and converts the image rows of MCU row
// `mcuRow`; the destructor gives the thread its JpegImages back.
class JpegWorkerRow {
  public:
    JpegWorkerRow(Image* image, Image* const* strips);
    ~JpegWorkerRow();
    JpegWorkerRow(const JpegWorkerRow&) = delete;
    JpegWorkerRow& operator=(const JpegWorkerRow&) = delete;
    void Finish(int32_t mcuRow);

  private:
    Image* saved_[1 + JpegMaxComponents];
};
// The split form (read_split.cpp): the entropy decoding itself on `threads` threads, for a scan
// without restart markers. False, before any progress call or report, where the scan does not
// suit it: the bytes it read ahead are then delivered to the loop as the file's. Once it has
// begun to fill rows it ends like the loop, adding the rows it filled to *rowsDecoded.
// JpegSplitSegmentBytes: the bytes per segment, 0 for four segments a thread (tests set a few
// bytes, so that segment ends fall everywhere); where set, also the bytes of the parts in which
// the coded bytes are unstuffed (else one a thread).
extern int32_t JpegSplitSegmentBytes;
// Scans the split form has decoded, counted so that tests know a comparison went through it.
extern int32_t JpegSplitScans;
bool JpegDecodeRowsSplit(int32_t threads, int32_t* rowsDecoded);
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
