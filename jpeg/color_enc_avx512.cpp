// JPEG writer colour conversion, AVX-512 form: 64 pixels at a time, the AVX2 form's pairs of
// samples and multiply-adds on four groups of 16 pixels side by side, one group per 128-bit
// lane (every step works within lanes); a remainder of 32 or fewer through the AVX2 form.
#include "base/cpu.h"

#if RASTREX_X86
#include "jpeg/jpeg_forms.h"
#include "jpeg/simd_avx512.h"

namespace {

using Vec4 = __m512i;

constexpr JpegYccPairMasks<4> kPairMasks = JpegMakeYccPairMasks<4>();

inline Vec4 Pair4(int32_t pair) { return _mm512_set1_epi32(pair); }

// The 16-bit values v >> 16 of two registers of sixteen 32-bit sums, in order within lanes.
inline Vec4 High4(Vec4 a, Vec4 b) {
    return _mm512_packs_epi32(_mm512_srai_epi32(a, 16), _mm512_srai_epi32(b, 16));
}

struct Ycc4 {
    Vec4 y, cb, cr;  // 16-bit values of 32 pixels
};

// The sums of the pixels of loads j and j + 1 of a step at in.
[[gnu::always_inline]] inline Ycc4 TwoLoads(const uint8_t* in, int j, const Vec4* masks) {
    Vec4 sums[3][2];
    for (int h = 0; h < 2; ++h) {
        // Pixels 16k + 4j ... 16k + 4j + 3 of lane k at byte 48k + 12j, those of lanes 1 to 3
        // loaded 4 bytes early so that no load reaches past the step's 192 bytes.
        const uint8_t* at = in + 12 * (j + h);
        Vec4 v = _mm512_castsi128_si512(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
        v = _mm512_inserti32x4(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 44)), 1);
        v = _mm512_inserti32x4(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 92)), 2);
        v = _mm512_inserti32x4(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 140)), 3);
        const Vec4 rg = _mm512_shuffle_epi8(v, masks[0]);
        const Vec4 bg = _mm512_shuffle_epi8(v, masks[1]);
        const Vec4 rb = _mm512_shuffle_epi8(v, masks[2]);
        const JpegYccPairs& c = kJpegYccPairs;
        sums[0][h] = _mm512_add_epi32(_mm512_add_epi32(_mm512_madd_epi16(rg, Pair4(c.yRg)),
                                                       _mm512_madd_epi16(bg, Pair4(c.yBg))),
                                      _mm512_set1_epi32(32768));
        sums[1][h] = _mm512_add_epi32(_mm512_madd_epi16(bg, Pair4(c.cbBg)),
                                      _mm512_madd_epi16(rb, Pair4(c.cbRb)));
        sums[2][h] = _mm512_add_epi32(_mm512_madd_epi16(rg, Pair4(c.crRg)),
                                      _mm512_madd_epi16(rb, Pair4(c.crRb)));
    }
    return {High4(sums[0][0], sums[0][1]), High4(sums[1][0], sums[1][1]),
            High4(sums[2][0], sums[2][1])};
}

// The sums of kJpegYccPairs on 64 pixels a step: load j holds pixels
// 16k + 4j ... 16k + 4j + 3 in lane k, so that the two packs leave every result in pixel order.
int32_t RowToYccAvx512(const uint8_t* in, uint8_t* y, uint8_t* cb, uint8_t* cr, int32_t width,
                       JpegPixelOrder o) {
    const uint8_t(*table)[64] = kPairMasks.mask[o.red == 0 ? 0 : 1];
    const Vec4 masks[3] = {_mm512_load_si512(table[0]), _mm512_load_si512(table[1]),
                           _mm512_load_si512(table[2])};
    const Vec4 offset = _mm512_set1_epi8(-128);
    int32_t x = 0;
    for (; x + 64 <= width; x += 64, in += 192) {
        // A page ahead, as in the AVX2 form.
        _mm_prefetch(reinterpret_cast<const char*>(in + 4096), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(in + 4096 + 64), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(in + 4096 + 128), _MM_HINT_T0);
        const Ycc4 a = TwoLoads(in, 0, masks);
        const Ycc4 b = TwoLoads(in, 2, masks);
        _mm512_storeu_si512(y + x, _mm512_packus_epi16(a.y, b.y));
        _mm512_storeu_si512(cb + x, _mm512_xor_si512(_mm512_packs_epi16(a.cb, b.cb), offset));
        _mm512_storeu_si512(cr + x, _mm512_xor_si512(_mm512_packs_epi16(a.cr, b.cr), offset));
    }
    return x;
}

int32_t RowForm(const uint8_t* in, uint8_t* y, uint8_t* cb, uint8_t* cr, int32_t width,
                JpegPixelOrder o) {
    const int32_t done = RowToYccAvx512(in, y, cb, cr, width, o);
    return done +
           JpegRgbToYccRowAvx2(in + 3 * done, y + done, cb + done, cr + done, width - done, o);
}

}  // namespace

void JpegRgbToYccAvx512(int16_t firstRow, int16_t rowCount) {
    JpegRgbToYccRows(firstRow, rowCount, RowForm);
}

#endif
