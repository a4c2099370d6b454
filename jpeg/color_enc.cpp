// JPEG writer colour conversion: takes image rows through the image's row table (24-bit pixels,
// or 1-, 4- and 8-bit samples through a per-value map), gives 8-bit Y, Cb, Cr (or grey) rows in
// the component buffers. The hard thing is the fixed point: the coefficients of T.81/JFIF in
// 16.16 with a rounding half for Y only, Cb and Cr truncated.
#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "base/msg.h"
#include "base/ptr.h"
#include "jpeg/jpeg_state.h"

namespace {

// Sub-tables of the conversion table, 256 entries each.
constexpr int kRedY = 0 * 256;
constexpr int kGreenY = 1 * 256;
constexpr int kBlueY = 2 * 256;
constexpr int kRedCb = 3 * 256;
constexpr int kGreenCb = 4 * 256;
constexpr int kBlueCbRedCr = 5 * 256;  // 0.5 serves Cb from blue and Cr from red
constexpr int kGreenCr = 6 * 256;
constexpr int kBlueCr = 7 * 256;

// Byte offsets of red and blue within a pixel for the current order.
struct PixelOrder {
    int red;
    int blue;
};

PixelOrder Order() { return JpegRgbOrder != 0 ? PixelOrder{0, 2} : PixelOrder{2, 0}; }

}  // namespace

int16_t rgb_ycc_init() {
    JpegRgbYccTable = static_cast<int32_t*>(PtrAlloc(8 * 256 * sizeof(int32_t)));
    if (JpegRgbYccTable == nullptr) {
        MsgErrorMemory("rgb_ycc_init");
        return -1;
    }
    int32_t* t = JpegRgbYccTable;
    for (int32_t i = 0; i < 256; ++i) {
        t[kRedY + i] = 19595 * i;
        t[kGreenY + i] = 38470 * i;
        t[kBlueY + i] = 7471 * i + 32768;
        t[kRedCb + i] = -11059 * i;
        t[kGreenCb + i] = -21709 * i;
        t[kBlueCbRedCr + i] = 32768 * i + 8388608;
        t[kGreenCr + i] = -27439 * i;
        t[kBlueCr + i] = -5329 * i;
    }
    return 0;
}

namespace {

// Pixels from..width-1 of one row through the conversion table.
void RowToYcc(const uint8_t* in, uint8_t* y, uint8_t* cb, uint8_t* cr, int32_t from, int32_t width,
              PixelOrder o) {
    const int32_t* t = JpegRgbYccTable;
    in += 3 * from;
    for (int32_t x = from; x < width; ++x, in += 3) {
        const int r = in[o.red];
        const int g = in[1];
        const int b = in[o.blue];
        y[x] = static_cast<uint8_t>((t[kRedY + r] + t[kGreenY + g] + t[kBlueY + b]) >> 16);
        cb[x] = static_cast<uint8_t>((t[kRedCb + r] + t[kGreenCb + g] + t[kBlueCbRedCr + b]) >> 16);
        cr[x] =
            static_cast<uint8_t>((t[kBlueCbRedCr + r] + t[kGreenCr + g] + t[kBlueCr + b]) >> 16);
    }
}

#if defined(__x86_64__) || defined(__i386__)
// The SSSE3 form, 16 pixels at a time: byte shuffles take the three colours apart, and the
// table sums become multiply-adds of lane pairs with the same coefficients (a factor 32768,
// which no signed 16-bit lane holds, as -32768 times the negated sample; the offsets as lane
// pairs too), so every result equals the table form's.
using Vec = __m128i;

// Shuffle masks taking byte 3i + offset of 48 bytes into lane i, per 16-byte part.
struct GatherMasks {
    alignas(16) int8_t lane[3][3][16];  // offset, part, lane
};

constexpr GatherMasks MakeGatherMasks() {
    GatherMasks m{};
    for (int offset = 0; offset < 3; ++offset) {
        for (int part = 0; part < 3; ++part) {
            for (int i = 0; i < 16; ++i) {
                const int index = 3 * i + offset - 16 * part;
                m.lane[offset][part][i] =
                    static_cast<int8_t>(index >= 0 && index < 16 ? index : -128);
            }
        }
    }
    return m;
}

constexpr GatherMasks kGather = MakeGatherMasks();

[[gnu::target("ssse3")]] Vec Gather(const Vec* in, int offset) {
    const auto* mask = reinterpret_cast<const Vec*>(kGather.lane[offset]);
    Vec v = _mm_shuffle_epi8(_mm_loadu_si128(in), _mm_load_si128(mask));
    v = _mm_or_si128(v, _mm_shuffle_epi8(_mm_loadu_si128(in + 1), _mm_load_si128(mask + 1)));
    return _mm_or_si128(v, _mm_shuffle_epi8(_mm_loadu_si128(in + 2), _mm_load_si128(mask + 2)));
}

// (a * ca + b * cb + c * cc + d * cd) >> 16 for eight 16-bit lanes, as 16-bit lanes.
[[gnu::target("ssse3")]] Vec Combine(Vec a, Vec b, Vec c, Vec d, Vec cab, Vec ccd) {
    const Vec lo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, b), cab),
                                 _mm_madd_epi16(_mm_unpacklo_epi16(c, d), ccd));
    const Vec hi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, b), cab),
                                 _mm_madd_epi16(_mm_unpackhi_epi16(c, d), ccd));
    return _mm_packs_epi32(_mm_srai_epi32(lo, 16), _mm_srai_epi32(hi, 16));
}

Vec Pair(int16_t a, int16_t b) { return _mm_set_epi16(b, a, b, a, b, a, b, a); }

[[gnu::target("ssse3")]] int32_t RowToYccSsse3(const uint8_t* in, uint8_t* y, uint8_t* cb,
                                               uint8_t* cr, int32_t width, PixelOrder o) {
    const Vec zero = _mm_setzero_si128();
    const Vec minus256 = _mm_set1_epi16(-256);
    const Vec yRG = Pair(19595, 38470 - 32768);
    const Vec yB = Pair(7471, -32768);  // with (blue, -green): 7471 b + 32768 g
    const Vec cbRG = Pair(-11059, -21709);
    const Vec crGB = Pair(-27439, -5329);
    const Vec half = Pair(-32768, -32768);  // with (-v, -256): 32768 v + 128 * 65536
    const Vec rounding = _mm_set1_epi32(32768);
    int32_t x = 0;
    for (; x + 16 <= width; x += 16, in += 48) {
        const Vec* p = reinterpret_cast<const Vec*>(in);
        const Vec r8 = Gather(p, o.red);
        const Vec g8 = Gather(p, 1);
        const Vec b8 = Gather(p, o.blue);
        Vec yOut[2], cbOut[2], crOut[2];
        for (int h = 0; h < 2; ++h) {
            const Vec r = h == 0 ? _mm_unpacklo_epi8(r8, zero) : _mm_unpackhi_epi8(r8, zero);
            const Vec g = h == 0 ? _mm_unpacklo_epi8(g8, zero) : _mm_unpackhi_epi8(g8, zero);
            const Vec b = h == 0 ? _mm_unpacklo_epi8(b8, zero) : _mm_unpackhi_epi8(b8, zero);
            const Vec negR = _mm_sub_epi16(zero, r);
            const Vec negG = _mm_sub_epi16(zero, g);
            const Vec negB = _mm_sub_epi16(zero, b);
            // Y: the rounding half joins as 32768 in 32 bits.
            const Vec ylo =
                _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(r, g), yRG),
                                            _mm_madd_epi16(_mm_unpacklo_epi16(b, negG), yB)),
                              rounding);
            const Vec yhi =
                _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(r, g), yRG),
                                            _mm_madd_epi16(_mm_unpackhi_epi16(b, negG), yB)),
                              rounding);
            yOut[h] = _mm_packs_epi32(_mm_srai_epi32(ylo, 16), _mm_srai_epi32(yhi, 16));
            cbOut[h] = Combine(r, g, negB, minus256, cbRG, half);
            crOut[h] = Combine(g, b, negR, minus256, crGB, half);
        }
        _mm_storeu_si128(reinterpret_cast<Vec*>(y + x), _mm_packus_epi16(yOut[0], yOut[1]));
        _mm_storeu_si128(reinterpret_cast<Vec*>(cb + x), _mm_packus_epi16(cbOut[0], cbOut[1]));
        _mm_storeu_si128(reinterpret_cast<Vec*>(cr + x), _mm_packus_epi16(crOut[0], crOut[1]));
    }
    return x;
}

// The AVX2 form, 32 pixels at a time: the SSSE3 form on two groups of 16 pixels side by side,
// one group per 128-bit lane (every step works within lanes).
using Vec2 = __m256i;

#define RASTREX_AVX2 [[gnu::target("avx2"), gnu::always_inline]] inline

// Part `part` of group A (at in) in the low lane, of group B (48 bytes on) in the high lane.
RASTREX_AVX2 Vec2 LoadParts(const uint8_t* in, int part) {
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const Vec*>(in + 16 * part))),
        _mm_loadu_si128(reinterpret_cast<const Vec*>(in + 48 + 16 * part)), 1);
}

RASTREX_AVX2 Vec2 Gather2(const Vec2* parts, int offset) {
    const auto* mask = reinterpret_cast<const Vec*>(kGather.lane[offset]);
    Vec2 v = _mm256_shuffle_epi8(parts[0], _mm256_broadcastsi128_si256(_mm_load_si128(mask)));
    v = _mm256_or_si256(
        v, _mm256_shuffle_epi8(parts[1], _mm256_broadcastsi128_si256(_mm_load_si128(mask + 1))));
    return _mm256_or_si256(
        v, _mm256_shuffle_epi8(parts[2], _mm256_broadcastsi128_si256(_mm_load_si128(mask + 2))));
}

RASTREX_AVX2 Vec2 Combine2(Vec2 a, Vec2 b, Vec2 c, Vec2 d, Vec2 cab, Vec2 ccd) {
    const Vec2 lo = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), cab),
                                     _mm256_madd_epi16(_mm256_unpacklo_epi16(c, d), ccd));
    const Vec2 hi = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), cab),
                                     _mm256_madd_epi16(_mm256_unpackhi_epi16(c, d), ccd));
    return _mm256_packs_epi32(_mm256_srai_epi32(lo, 16), _mm256_srai_epi32(hi, 16));
}

RASTREX_AVX2 Vec2 Pair2(int16_t a, int16_t b) {
    return _mm256_set1_epi32(static_cast<int32_t>(
        static_cast<uint32_t>(static_cast<uint16_t>(b)) << 16 | static_cast<uint16_t>(a)));
}

[[gnu::target("avx2")]] int32_t RowToYccAvx2(const uint8_t* in, uint8_t* y, uint8_t* cb,
                                             uint8_t* cr, int32_t width, PixelOrder o) {
    const Vec2 zero = _mm256_setzero_si256();
    const Vec2 minus256 = _mm256_set1_epi16(-256);
    const Vec2 yRG = Pair2(19595, 38470 - 32768);
    const Vec2 yB = Pair2(7471, -32768);
    const Vec2 cbRG = Pair2(-11059, -21709);
    const Vec2 crGB = Pair2(-27439, -5329);
    const Vec2 half = Pair2(-32768, -32768);
    const Vec2 rounding = _mm256_set1_epi32(32768);
    int32_t x = 0;
    for (; x + 32 <= width; x += 32, in += 96) {
        const Vec2 parts[3] = {LoadParts(in, 0), LoadParts(in, 1), LoadParts(in, 2)};
        const Vec2 r8 = Gather2(parts, o.red);
        const Vec2 g8 = Gather2(parts, 1);
        const Vec2 b8 = Gather2(parts, o.blue);
        Vec2 yOut[2], cbOut[2], crOut[2];
        for (int h = 0; h < 2; ++h) {
            const Vec2 r = h == 0 ? _mm256_unpacklo_epi8(r8, zero) : _mm256_unpackhi_epi8(r8, zero);
            const Vec2 g = h == 0 ? _mm256_unpacklo_epi8(g8, zero) : _mm256_unpackhi_epi8(g8, zero);
            const Vec2 b = h == 0 ? _mm256_unpacklo_epi8(b8, zero) : _mm256_unpackhi_epi8(b8, zero);
            const Vec2 negR = _mm256_sub_epi16(zero, r);
            const Vec2 negG = _mm256_sub_epi16(zero, g);
            const Vec2 negB = _mm256_sub_epi16(zero, b);
            const Vec2 ylo = _mm256_add_epi32(
                _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(r, g), yRG),
                                 _mm256_madd_epi16(_mm256_unpacklo_epi16(b, negG), yB)),
                rounding);
            const Vec2 yhi = _mm256_add_epi32(
                _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(r, g), yRG),
                                 _mm256_madd_epi16(_mm256_unpackhi_epi16(b, negG), yB)),
                rounding);
            yOut[h] = _mm256_packs_epi32(_mm256_srai_epi32(ylo, 16), _mm256_srai_epi32(yhi, 16));
            cbOut[h] = Combine2(r, g, negB, minus256, cbRG, half);
            crOut[h] = Combine2(g, b, negR, minus256, crGB, half);
        }
        _mm256_storeu_si256(reinterpret_cast<Vec2*>(y + x), _mm256_packus_epi16(yOut[0], yOut[1]));
        _mm256_storeu_si256(reinterpret_cast<Vec2*>(cb + x),
                            _mm256_packus_epi16(cbOut[0], cbOut[1]));
        _mm256_storeu_si256(reinterpret_cast<Vec2*>(cr + x),
                            _mm256_packus_epi16(crOut[0], crOut[1]));
    }
    return x;
}

#undef RASTREX_AVX2

bool HaveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2") != 0;
    return have;
}

bool HaveSsse3() {
    static const bool have = __builtin_cpu_supports("ssse3") != 0;
    return have;
}
#endif

}  // namespace

void JpegRgbToYcc(int16_t firstRow, int16_t rowCount) {
    const PixelOrder o = Order();
    const int32_t width = JpegState.imageWidth;
#if defined(__x86_64__) || defined(__i386__)
    const bool simd = JpegUseSimd != 0 && HaveSsse3();
    const bool avx2 = simd && HaveAvx2();
#else
    const bool simd = false;
#endif
    for (int32_t i = 0; i < rowCount; ++i) {
        const uint8_t* in = JpegImages[0]->rows[firstRow + i];
        uint8_t* y = JpegImages[1]->rows[i];
        uint8_t* cb = JpegImages[2]->rows[i];
        uint8_t* cr = JpegImages[3]->rows[i];
        int32_t done = 0;
#if defined(__x86_64__) || defined(__i386__)
        if (avx2) done = RowToYccAvx2(in, y, cb, cr, width, o);
        if (simd)
            done += RowToYccSsse3(in + 3 * done, y + done, cb + done, cr + done, width - done, o);
#endif
        RowToYcc(in, y, cb, cr, done, width, o);
    }
}

void JpegRgbToGray(int16_t firstRow, int16_t rowCount) {
    const int32_t* t = JpegRgbYccTable;
    const PixelOrder o = Order();
    const int32_t width = JpegState.imageWidth;
    for (int32_t i = 0; i < rowCount; ++i) {
        const uint8_t* in = JpegImages[0]->rows[firstRow + i];
        uint8_t* y = JpegImages[1]->rows[i];
        for (int32_t x = 0; x < width; ++x, in += 3) {
            y[x] = static_cast<uint8_t>(
                (t[kRedY + in[o.red]] + t[kGreenY + in[1]] + t[kBlueY + in[o.blue]]) >> 16);
        }
    }
}

void JpegCopyRows(int16_t firstRow, int16_t rowCount) {
    const size_t width = static_cast<size_t>(JpegState.imageWidth);
    for (int32_t i = 0; i < rowCount; ++i) {
        std::memcpy(JpegImages[1]->rows[i], JpegImages[0]->rows[firstRow + i], width);
    }
}

namespace {

// Component values of each sample value of the image being written.
constinit uint8_t indexMap[256][3] = {};

// Number of sample values of a 1-, 4- or 8-bit image.
int32_t ValueCount(const Image* image) { return 1 << image->bitsPerPixel; }

bool HasPalette(const Image* image) { return image->palette != nullptr && image->paletteCount > 0; }

// Red, green, blue of sample value i: its palette entry (black beyond the palette), or without
// a palette the grey level of i in the image's convention.
void ValueColour(const Image* image, int32_t i, bool minIsWhite, uint8_t rgb[3]) {
    if (HasPalette(image)) {
        for (int c = 0; c < 3; ++c)
            rgb[c] = i < image->paletteCount ? image->palette[3 * i + c] : 0;
        return;
    }
    int32_t level = i * 255 / (ValueCount(image) - 1);
    if (minIsWhite) level = 255 - level;
    rgb[0] = rgb[1] = rgb[2] = static_cast<uint8_t>(level);
}

}  // namespace

int32_t JpegIndexColorSpace(const Image* image) {
    if (!HasPalette(image)) return JpegColorGrey;
    const int32_t count = std::min(ValueCount(image), static_cast<int32_t>(image->paletteCount));
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* entry = image->palette + 3 * i;
        if (entry[0] != entry[1] || entry[1] != entry[2]) return JpegColorRGB;
    }
    return JpegColorGrey;
}

JpegColorConvertFn JpegIndexMapInit(const Image* image, bool minIsWhite) {
    const int32_t* t = JpegRgbYccTable;
    const bool colour = JpegState.numComponents == 3;
    bool unchanged = image->bitsPerPixel == 8 && !colour;
    for (int32_t i = 0; i < ValueCount(image); ++i) {
        uint8_t rgb[3];
        ValueColour(image, i, minIsWhite, rgb);
        const int r = rgb[0], g = rgb[1], b = rgb[2];
        if (colour) {
            // The sums of JpegRgbToYcc, once per value instead of once per pixel.
            indexMap[i][0] =
                static_cast<uint8_t>((t[kRedY + r] + t[kGreenY + g] + t[kBlueY + b]) >> 16);
            indexMap[i][1] =
                static_cast<uint8_t>((t[kRedCb + r] + t[kGreenCb + g] + t[kBlueCbRedCr + b]) >> 16);
            indexMap[i][2] = static_cast<uint8_t>(
                (t[kBlueCbRedCr + r] + t[kGreenCr + g] + t[kBlueCr + b]) >> 16);
        } else {
            indexMap[i][0] = rgb[0];
            unchanged = unchanged && rgb[0] == i;
        }
    }
    return unchanged ? JpegCopyRows : JpegIndexRows;
}

void JpegIndexRows(int16_t firstRow, int16_t rowCount) {
    const int32_t width = JpegState.imageWidth;
    const int32_t bits = JpegImages[0]->bitsPerPixel;
    const int components = JpegState.numComponents;
    for (int32_t i = 0; i < rowCount; ++i) {
        const uint8_t* in = JpegImages[0]->rows[firstRow + i];
        for (int32_t x = 0; x < width; ++x) {
            // Samples are packed from the high bits of each byte, left pixel first.
            const int32_t value = bits == 8   ? in[x]
                                  : bits == 4 ? in[x / 2] >> (x % 2 == 0 ? 4 : 0) & 15
                                              : in[x / 8] >> (7 - x % 8) & 1;
            for (int c = 0; c < components; ++c) JpegImages[1 + c]->rows[i][x] = indexMap[value][c];
        }
    }
}
