// JPEG writer colour conversion, AVX-512 form: 64 pixels at a time, the SSSE3 form on four
// groups of 16 pixels side by side, one group per 128-bit lane (every step works within lanes,
// so each lane computes exactly what the SSSE3 form computes for its group); a remainder of 32
// or fewer through the AVX2 form.
#include "base/cpu.h"

#if RASTREX_X86
#include "base/shuffle.h"
#include "jpeg/jpeg_forms.h"
#include "jpeg/simd_avx512.h"

namespace {

using Vec = __m128i;
using Vec4 = __m512i;

// Part `part` of group j (48 j bytes on from in) in lane j.
inline Vec4 LoadParts(const uint8_t* in, int part) {
    const auto* p = reinterpret_cast<const Vec*>(in + 16 * part);
    Vec4 v = _mm512_castsi128_si512(_mm_loadu_si128(p));
    v = _mm512_inserti32x4(v, _mm_loadu_si128(p + 3), 1);
    v = _mm512_inserti32x4(v, _mm_loadu_si128(p + 6), 2);
    return _mm512_inserti32x4(v, _mm_loadu_si128(p + 9), 3);
}

inline Vec4 Broadcast(const Vec* mask) { return _mm512_broadcast_i32x4(_mm_load_si128(mask)); }

inline Vec4 Gather4(const Vec4* parts, int offset) {
    const auto* mask = reinterpret_cast<const Vec*>(ShuffleGather.mask[offset]);
    Vec4 v = _mm512_shuffle_epi8(parts[0], Broadcast(mask));
    v = _mm512_or_si512(v, _mm512_shuffle_epi8(parts[1], Broadcast(mask + 1)));
    return _mm512_or_si512(v, _mm512_shuffle_epi8(parts[2], Broadcast(mask + 2)));
}

inline Vec4 Combine4(Vec4 a, Vec4 b, Vec4 c, Vec4 d, Vec4 cab, Vec4 ccd) {
    const Vec4 lo = _mm512_add_epi32(_mm512_madd_epi16(_mm512_unpacklo_epi16(a, b), cab),
                                     _mm512_madd_epi16(_mm512_unpacklo_epi16(c, d), ccd));
    const Vec4 hi = _mm512_add_epi32(_mm512_madd_epi16(_mm512_unpackhi_epi16(a, b), cab),
                                     _mm512_madd_epi16(_mm512_unpackhi_epi16(c, d), ccd));
    return _mm512_packs_epi32(_mm512_srai_epi32(lo, 16), _mm512_srai_epi32(hi, 16));
}

inline Vec4 Pair4(int16_t a, int16_t b) {
    return _mm512_set1_epi32(static_cast<int32_t>(
        static_cast<uint32_t>(static_cast<uint16_t>(b)) << 16 | static_cast<uint16_t>(a)));
}

int32_t RowToYccAvx512(const uint8_t* in, uint8_t* y, uint8_t* cb, uint8_t* cr, int32_t width,
                       JpegPixelOrder o) {
    const Vec4 zero = _mm512_setzero_si512();
    const Vec4 minus256 = _mm512_set1_epi16(-256);
    const Vec4 yRG = Pair4(19595, 38470 - 32768);
    const Vec4 yB = Pair4(7471, -32768);
    const Vec4 cbRG = Pair4(-11059, -21709);
    const Vec4 crGB = Pair4(-27439, -5329);
    const Vec4 half = Pair4(-32768, -32768);
    const Vec4 rounding = _mm512_set1_epi32(32768);
    int32_t x = 0;
    for (; x + 64 <= width; x += 64, in += 192) {
        const Vec4 parts[3] = {LoadParts(in, 0), LoadParts(in, 1), LoadParts(in, 2)};
        const Vec4 r8 = Gather4(parts, o.red);
        const Vec4 g8 = Gather4(parts, 1);
        const Vec4 b8 = Gather4(parts, o.blue);
        Vec4 yOut[2], cbOut[2], crOut[2];
        for (int h = 0; h < 2; ++h) {
            const Vec4 r = h == 0 ? _mm512_unpacklo_epi8(r8, zero) : _mm512_unpackhi_epi8(r8, zero);
            const Vec4 g = h == 0 ? _mm512_unpacklo_epi8(g8, zero) : _mm512_unpackhi_epi8(g8, zero);
            const Vec4 b = h == 0 ? _mm512_unpacklo_epi8(b8, zero) : _mm512_unpackhi_epi8(b8, zero);
            const Vec4 negR = _mm512_sub_epi16(zero, r);
            const Vec4 negG = _mm512_sub_epi16(zero, g);
            const Vec4 negB = _mm512_sub_epi16(zero, b);
            const Vec4 ylo = _mm512_add_epi32(
                _mm512_add_epi32(_mm512_madd_epi16(_mm512_unpacklo_epi16(r, g), yRG),
                                 _mm512_madd_epi16(_mm512_unpacklo_epi16(b, negG), yB)),
                rounding);
            const Vec4 yhi = _mm512_add_epi32(
                _mm512_add_epi32(_mm512_madd_epi16(_mm512_unpackhi_epi16(r, g), yRG),
                                 _mm512_madd_epi16(_mm512_unpackhi_epi16(b, negG), yB)),
                rounding);
            yOut[h] = _mm512_packs_epi32(_mm512_srai_epi32(ylo, 16), _mm512_srai_epi32(yhi, 16));
            cbOut[h] = Combine4(r, g, negB, minus256, cbRG, half);
            crOut[h] = Combine4(g, b, negR, minus256, crGB, half);
        }
        _mm512_storeu_si512(y + x, _mm512_packus_epi16(yOut[0], yOut[1]));
        _mm512_storeu_si512(cb + x, _mm512_packus_epi16(cbOut[0], cbOut[1]));
        _mm512_storeu_si512(cr + x, _mm512_packus_epi16(crOut[0], crOut[1]));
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
