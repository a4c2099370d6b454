// JPEG reader colour conversion, SSSE3 form: 16 pixels at a time, the table entries as
// multiply-adds of lane pairs (a factor above 32767 as 32768 - its rest, 32768 times x2 being
// -32768 times -x2), the clamp as saturating packs, byte shuffles to interleave the three
// colours. The same values as the tables, which the same formulas built.
#include "base/cpu.h"

#if RASTREX_X86
#include <immintrin.h>

#include "base/shuffle.h"
#include "jpeg/jpeg_forms.h"

namespace {

using Vec = __m128i;

inline Vec Pair(int16_t a, int16_t b) { return _mm_set_epi16(b, a, b, a, b, a, b, a); }

// ((a * ca + b * cb) + 32768) >> 16 in 16-bit lanes, for eight lane pairs.
inline Vec Term(Vec a, Vec b, Vec c) {
    const Vec round = _mm_set1_epi32(32768);
    const Vec lo =
        _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, b), c), round), 16);
    const Vec hi =
        _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, b), c), round), 16);
    return _mm_packs_epi32(lo, hi);
}

int32_t RowToRgb(const uint8_t* ys, const uint8_t* cbs, const uint8_t* crs, uint8_t* out,
                 int32_t width) {
    const Vec zero = _mm_setzero_si128();
    const Vec v255 = _mm_set1_epi16(255);
    const Vec red = Pair(45941 - 32768, -32768);   // with (x2, -x2)
    const Vec blue = Pair(58065 - 32768, -32768);  // with (x2, -x2)
    const Vec green = Pair(-11277, -23401);        // with (x2 of cb, x2 of cr)
    int32_t x = 0;
    for (; x + 16 <= width; x += 16, out += 48) {
        const Vec y8 = _mm_loadu_si128(reinterpret_cast<const Vec*>(ys + x));
        const Vec cb8 = _mm_loadu_si128(reinterpret_cast<const Vec*>(cbs + x));
        const Vec cr8 = _mm_loadu_si128(reinterpret_cast<const Vec*>(crs + x));
        Vec rOut[2], gOut[2], bOut[2];
        for (int h = 0; h < 2; ++h) {
            const Vec y = h == 0 ? _mm_unpacklo_epi8(y8, zero) : _mm_unpackhi_epi8(y8, zero);
            const Vec cb = h == 0 ? _mm_unpacklo_epi8(cb8, zero) : _mm_unpackhi_epi8(cb8, zero);
            const Vec cr = h == 0 ? _mm_unpacklo_epi8(cr8, zero) : _mm_unpackhi_epi8(cr8, zero);
            const Vec cb2 = _mm_sub_epi16(_mm_add_epi16(cb, cb), v255);
            const Vec cr2 = _mm_sub_epi16(_mm_add_epi16(cr, cr), v255);
            rOut[h] = _mm_add_epi16(y, Term(cr2, _mm_sub_epi16(zero, cr2), red));
            bOut[h] = _mm_add_epi16(y, Term(cb2, _mm_sub_epi16(zero, cb2), blue));
            gOut[h] = _mm_add_epi16(y, Term(cb2, cr2, green));
        }
        const Vec colours[3] = {_mm_packus_epi16(rOut[0], rOut[1]),
                                _mm_packus_epi16(gOut[0], gOut[1]),
                                _mm_packus_epi16(bOut[0], bOut[1])};
        for (int part = 0; part < 3; ++part) {
            const auto* mask = reinterpret_cast<const Vec*>(ShuffleInterleave.mask[part]);
            Vec v = _mm_shuffle_epi8(colours[0], _mm_load_si128(mask));
            v = _mm_or_si128(v, _mm_shuffle_epi8(colours[1], _mm_load_si128(mask + 1)));
            v = _mm_or_si128(v, _mm_shuffle_epi8(colours[2], _mm_load_si128(mask + 2)));
            _mm_storeu_si128(reinterpret_cast<Vec*>(out + 16 * part), v);
        }
    }
    return x;
}

}  // namespace

void JpegYccToRgbSsse3(int16_t firstRow, int16_t rowCount) {
    JpegYccToRgbRows(firstRow, rowCount, RowToRgb);
}

#endif
