// JPEG writer colour conversion, SSSE3 form: 16 pixels at a time. Byte shuffles take the
// three colours apart, and the table sums become multiply-adds of lane pairs with the same
// coefficients (a factor 32768, which no signed 16-bit lane holds, as -32768 times the negated
// sample; the offsets as lane pairs too), so every result equals the table form's.
#include "base/cpu.h"

#if RASTREX_X86
#include <immintrin.h>

#include "base/shuffle.h"
#include "jpeg/jpeg_forms.h"

namespace {

using Vec = __m128i;

// Lane i of the result: byte 3i + offset of the 48 bytes at in.
Vec Gather(const Vec* in, int offset) {
    const auto* mask = reinterpret_cast<const Vec*>(ShuffleGather.mask[offset]);
    Vec v = _mm_shuffle_epi8(_mm_loadu_si128(in), _mm_load_si128(mask));
    v = _mm_or_si128(v, _mm_shuffle_epi8(_mm_loadu_si128(in + 1), _mm_load_si128(mask + 1)));
    return _mm_or_si128(v, _mm_shuffle_epi8(_mm_loadu_si128(in + 2), _mm_load_si128(mask + 2)));
}

// (a * ca + b * cb + c * cc + d * cd) >> 16 for eight 16-bit lanes, as 16-bit lanes.
Vec Combine(Vec a, Vec b, Vec c, Vec d, Vec cab, Vec ccd) {
    const Vec lo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, b), cab),
                                 _mm_madd_epi16(_mm_unpacklo_epi16(c, d), ccd));
    const Vec hi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, b), cab),
                                 _mm_madd_epi16(_mm_unpackhi_epi16(c, d), ccd));
    return _mm_packs_epi32(_mm_srai_epi32(lo, 16), _mm_srai_epi32(hi, 16));
}

Vec Pair(int16_t a, int16_t b) { return _mm_set_epi16(b, a, b, a, b, a, b, a); }

}  // namespace

int32_t JpegRgbToYccRowSsse3(const uint8_t* in, uint8_t* y, uint8_t* cb, uint8_t* cr, int32_t width,
                             JpegPixelOrder o) {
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

void JpegRgbToYccSsse3(int16_t firstRow, int16_t rowCount) {
    JpegRgbToYccRows(firstRow, rowCount, JpegRgbToYccRowSsse3);
}

#endif
