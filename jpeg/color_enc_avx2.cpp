// JPEG writer colour conversion, AVX2 form: 32 pixels at a time, each pixel's samples shuffled
// straight into the pairs that multiply-adds take, so that every sum is two of them; a
// remainder of 16 through the SSSE3 form.
#include "base/cpu.h"

#if RASTREX_X86
#include <immintrin.h>

#include "jpeg/jpeg_forms.h"

namespace {

using Vec2 = __m256i;

constexpr JpegYccPairMasks<2> kPairMasks = JpegMakeYccPairMasks<2>();

inline Vec2 Pair2(int32_t pair) { return _mm256_set1_epi32(pair); }

// The 16-bit values v >> 16 of two registers of eight 32-bit sums, in order.
inline Vec2 High2(Vec2 a, Vec2 b) {
    return _mm256_packs_epi32(_mm256_srai_epi32(a, 16), _mm256_srai_epi32(b, 16));
}

// The pixels come from memory once, in one stream through the picture; the processor's own
// prefetching stops at each 4 KiB page, so the rows are asked for a page ahead (a prefetch never
// faults, past the picture's end neither). Measured best of 1, 4, 8 and 16 KiB.
constexpr int32_t kAhead = 4096;

struct Ycc2 {
    Vec2 y, cb, cr;  // 16-bit values of sixteen pixels
};

// The sums of the pixels of loads j and j + 1 of a step at in.
[[gnu::always_inline]] inline Ycc2 TwoLoads(const uint8_t* in, int j, const Vec2* masks) {
    Vec2 sums[3][2];
    for (int h = 0; h < 2; ++h) {
        // Pixels 4j ... 4j + 3 at byte 12j, pixels 16 + 4j ... at byte 48 + 12j, loaded 4
        // bytes early so that no load reaches past the step's 96 bytes.
        const int at = 12 * (j + h);
        const Vec2 v = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 44 + at)), 1);
        const Vec2 rg = _mm256_shuffle_epi8(v, masks[0]);
        const Vec2 bg = _mm256_shuffle_epi8(v, masks[1]);
        const Vec2 rb = _mm256_shuffle_epi8(v, masks[2]);
        const JpegYccPairs& c = kJpegYccPairs;
        sums[0][h] = _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(rg, Pair2(c.yRg)),
                                                       _mm256_madd_epi16(bg, Pair2(c.yBg))),
                                      _mm256_set1_epi32(32768));
        sums[1][h] = _mm256_add_epi32(_mm256_madd_epi16(bg, Pair2(c.cbBg)),
                                      _mm256_madd_epi16(rb, Pair2(c.cbRb)));
        sums[2][h] = _mm256_add_epi32(_mm256_madd_epi16(rg, Pair2(c.crRg)),
                                      _mm256_madd_epi16(rb, Pair2(c.crRb)));
    }
    return {High2(sums[0][0], sums[0][1]), High2(sums[1][0], sums[1][1]),
            High2(sums[2][0], sums[2][1])};
}

// The table sums as multiply-adds of pairs of each pixel's samples (kJpegYccPairs).
// 32 pixels a step: load j holds pixels 4j ... 4j + 3 in lane 0 and 16 on in lane 1, so that
// the two packs leave every result in pixel order.
int32_t RowToYccAvx2(const uint8_t* in, uint8_t* y, uint8_t* cb, uint8_t* cr, int32_t width,
                     JpegPixelOrder o) {
    const auto* table = reinterpret_cast<const Vec2*>(kPairMasks.mask[o.red == 0 ? 0 : 1]);
    const Vec2 masks[3] = {_mm256_load_si256(table), _mm256_load_si256(table + 1),
                           _mm256_load_si256(table + 2)};
    const Vec2 offset = _mm256_set1_epi8(-128);
    int32_t x = 0;
    for (; x + 32 <= width; x += 32, in += 96) {
        _mm_prefetch(reinterpret_cast<const char*>(in + kAhead), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(in + kAhead + 64), _MM_HINT_T0);
        const Ycc2 a = TwoLoads(in, 0, masks);
        const Ycc2 b = TwoLoads(in, 2, masks);
        _mm256_storeu_si256(reinterpret_cast<Vec2*>(y + x), _mm256_packus_epi16(a.y, b.y));
        _mm256_storeu_si256(reinterpret_cast<Vec2*>(cb + x),
                            _mm256_xor_si256(_mm256_packs_epi16(a.cb, b.cb), offset));
        _mm256_storeu_si256(reinterpret_cast<Vec2*>(cr + x),
                            _mm256_xor_si256(_mm256_packs_epi16(a.cr, b.cr), offset));
    }
    return x;
}

}  // namespace

int32_t JpegRgbToYccRowAvx2(const uint8_t* in, uint8_t* y, uint8_t* cb, uint8_t* cr, int32_t width,
                            JpegPixelOrder o) {
    const int32_t done = RowToYccAvx2(in, y, cb, cr, width, o);
    return done +
           JpegRgbToYccRowSsse3(in + 3 * done, y + done, cb + done, cr + done, width - done, o);
}

void JpegRgbToYccAvx2(int16_t firstRow, int16_t rowCount) {
    JpegRgbToYccRows(firstRow, rowCount, JpegRgbToYccRowAvx2);
}

#endif
