// State and tables the JPEG writer and reader share: the coder state, the component buffers,
// the table slots, the zigzag order, the T.81 Annex K tables and the sampling geometry.
// The hard thing here is keeping the Annex K data in the order the file formats store it.
#include <array>
#include <cstddef>

#include "base/ptr.h"
#include "jpeg/jpeg_state.h"

constinit JpegStateRecord JpegState{};
constinit thread_local Image* JpegImages[1 + JpegMaxComponents] = {};
constinit int16_t* JpegQuantSlots[JpegTableSlots] = {};
constinit JpegHuffTable* JpegDcHuffSlots[JpegTableSlots] = {};
constinit JpegHuffTable* JpegAcHuffSlots[JpegTableSlots] = {};

// clang-format off
constinit const int16_t JpegZigzag[64] = {
     0,  1,  8, 16,  9,  2,  3, 10,
    17, 24, 32, 25, 18, 11,  4,  5,
    12, 19, 26, 33, 40, 48, 41, 34,
    27, 20, 13,  6,  7, 14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36,
    29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46,
    53, 60, 61, 54, 47, 55, 62, 63,
};
// clang-format on

namespace {

// Annex K DC tables: the symbols are the size categories 0 ... 11 in order.
constexpr std::array<uint8_t, 12> kDcSymbols = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

// Annex K AC tables. Every one of the 162 baseline symbols (EOB 0x00, ZRL 0xF0 and run/size
// 16r + s with s = 1 ... 10) has a code; the short codes go to the symbols listed in the
// head, and the codes of length 16 go to all remaining symbols in increasing order.
constexpr int kAcSymbolCount = 162;

constexpr bool IsAcSymbol(int v) {
    return v == 0x00 || v == 0xF0 || ((v & 15) >= 1 && (v & 15) <= 10);
}

template <std::size_t N>
constexpr std::array<uint8_t, kAcSymbolCount> AcSymbols(const std::array<uint8_t, N>& head) {
    std::array<uint8_t, kAcSymbolCount> out{};
    std::size_t n = 0;
    for (uint8_t v : head) out[n++] = v;
    for (int v = 0; v < 256; ++v) {
        if (!IsAcSymbol(v)) continue;
        bool listed = false;
        for (uint8_t h : head) listed = listed || h == v;
        if (!listed) out[n++] = static_cast<uint8_t>(v);
    }
    return out;
}

// Symbols of the codes of length 1 ... 15 (Table K.5, 37 codes).
constexpr std::array<uint8_t, 37> kAcLuminanceHead = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13,
    0x51, 0x61, 0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xA1, 0x08, 0x23, 0x42,
    0xB1, 0xC1, 0x15, 0x52, 0xD1, 0xF0, 0x24, 0x33, 0x62, 0x72, 0x82,
};
// Symbols of the codes of length 1 ... 15 (Table K.6, 43 codes).
constexpr std::array<uint8_t, 43> kAcChrominanceHead = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61,
    0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xA1, 0xB1, 0xC1, 0x09, 0x23, 0x33,
    0x52, 0xF0, 0x15, 0x62, 0x72, 0xD1, 0x0A, 0x16, 0x24, 0x34, 0xE1, 0x25, 0xF1,
};

constexpr std::array<uint8_t, kAcSymbolCount> kAcLuminanceSymbols = AcSymbols(kAcLuminanceHead);
constexpr std::array<uint8_t, kAcSymbolCount> kAcChrominanceSymbols = AcSymbols(kAcChrominanceHead);

}  // namespace

// clang-format off
// T.81 Annex K Table K.1, in zigzag order.
constinit const int16_t JpegLuminanceQuant[64] = {
     16,  11,  12,  14,  12,  10,  16,  14,
     13,  14,  18,  17,  16,  19,  24,  40,
     26,  24,  22,  22,  24,  49,  35,  37,
     29,  40,  58,  51,  61,  60,  57,  51,
     56,  55,  64,  72,  92,  78,  64,  68,
     87,  69,  55,  56,  80, 109,  81,  87,
     95,  98, 103, 104, 103,  62,  77, 113,
    121, 112, 100, 120,  92, 101, 103,  99,
};
// T.81 Annex K Table K.2, in zigzag order: from position 16 on every entry is 99.
constinit const int16_t JpegChrominanceQuant[64] = {
     17,  18,  18,  24,  21,  24,  47,  26,
     26,  47,  99,  66,  56,  66,  99,  99,
     99,  99,  99,  99,  99,  99,  99,  99,
     99,  99,  99,  99,  99,  99,  99,  99,
     99,  99,  99,  99,  99,  99,  99,  99,
     99,  99,  99,  99,  99,  99,  99,  99,
     99,  99,  99,  99,  99,  99,  99,  99,
     99,  99,  99,  99,  99,  99,  99,  99,
};

constinit const JpegStdHuffData JpegStdDcLuminance = {
    {0, 0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, kDcSymbols.data(), 12};
constinit const JpegStdHuffData JpegStdDcChrominance = {
    {0, 0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0}, kDcSymbols.data(), 12};
constinit const JpegStdHuffData JpegStdAcLuminance = {
    {0, 0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 125}, kAcLuminanceSymbols.data(),
    kAcSymbolCount};
constinit const JpegStdHuffData JpegStdAcChrominance = {
    {0, 0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 119}, kAcChrominanceSymbols.data(),
    kAcSymbolCount};
// clang-format on

int16_t JpegSamplingInit() {
    JpegStateRecord& s = JpegState;
    s.maxHSampling = 1;
    s.maxVSampling = 1;
    for (int i = 0; i < s.numComponents && i < JpegMaxComponents; ++i) {
        if (s.components[i].hSampling > s.maxHSampling) s.maxHSampling = s.components[i].hSampling;
        if (s.components[i].vSampling > s.maxVSampling) s.maxVSampling = s.components[i].vSampling;
    }
    int32_t mcuWidth = 8 * s.maxHSampling;
    int32_t mcuHeight = 8 * s.maxVSampling;
    s.mcusPerRow = static_cast<int16_t>((s.imageWidth + mcuWidth - 1) / mcuWidth);
    s.mcuRows = static_cast<int16_t>((s.imageHeight + mcuHeight - 1) / mcuHeight);
    return 0;
}

int16_t JpegColorSpaceCheck(int32_t colorSpace, int16_t count) {
    switch (colorSpace) {
        case JpegColorGrey: return static_cast<int16_t>(1 - count);
        case JpegColorRGB:
        case JpegColorYCbCr: return static_cast<int16_t>(3 - count);
        default: return -1;
    }
}

int16_t JpegHuffCodeList(const JpegHuffTable* table, uint8_t sizes[256], uint16_t codes[256]) {
    // Figure C.1: one size per code, shortest first.
    int n = 0;
    for (int length = 1; length <= 16; ++length) {
        for (int i = 0; i < table->counts[length] && n < 256; ++i) {
            sizes[n++] = static_cast<uint8_t>(length);
        }
    }
    // Figure C.2: consecutive codes within a length; one more bit doubles the code.
    uint32_t code = 0;
    int size = n > 0 ? sizes[0] : 0;
    for (int p = 0; p < n;) {
        while (p < n && sizes[p] == size) codes[p++] = static_cast<uint16_t>(code++);
        code <<= 1;
        ++size;
    }
    return static_cast<int16_t>(n);
}

void JpegFreeHuffTables() {
    for (int slot = 0; slot < JpegTableSlots; ++slot) {
        PtrFree(&JpegDcHuffSlots[slot]);
        PtrFree(&JpegAcHuffSlots[slot]);
    }
}
