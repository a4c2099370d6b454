// JPEG writer colour conversion, AVX2 form: 32 pixels at a time, the SSSE3 form on two groups
// of 16 pixels side by side, one group per 128-bit lane (every step works within lanes); a
// remainder of 16 through the SSSE3 form.
#include "base/cpu.h"

#if RASTREX_X86
#include <immintrin.h>

#include "base/shuffle.h"
#include "jpeg/jpeg_forms.h"

namespace {

using Vec = __m128i;
using Vec2 = __m256i;

// Part `part` of group A (at in) in the low lane, of group B (48 bytes on) in the high lane.
inline Vec2 LoadParts(const uint8_t* in, int part) {
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const Vec*>(in + 16 * part))),
        _mm_loadu_si128(reinterpret_cast<const Vec*>(in + 48 + 16 * part)), 1);
}

inline Vec2 Gather2(const Vec2* parts, int offset) {
    const auto* mask = reinterpret_cast<const Vec*>(ShuffleGather.mask[offset]);
    Vec2 v = _mm256_shuffle_epi8(parts[0], _mm256_broadcastsi128_si256(_mm_load_si128(mask)));
    v = _mm256_or_si256(
        v, _mm256_shuffle_epi8(parts[1], _mm256_broadcastsi128_si256(_mm_load_si128(mask + 1))));
    return _mm256_or_si256(
        v, _mm256_shuffle_epi8(parts[2], _mm256_broadcastsi128_si256(_mm_load_si128(mask + 2))));
}

inline Vec2 Combine2(Vec2 a, Vec2 b, Vec2 c, Vec2 d, Vec2 cab, Vec2 ccd) {
    const Vec2 lo = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), cab),
                                     _mm256_madd_epi16(_mm256_unpacklo_epi16(c, d), ccd));
    const Vec2 hi = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), cab),
                                     _mm256_madd_epi16(_mm256_unpackhi_epi16(c, d), ccd));
    return _mm256_packs_epi32(_mm256_srai_epi32(lo, 16), _mm256_srai_epi32(hi, 16));
}

inline Vec2 Pair2(int16_t a, int16_t b) {
    return _mm256_set1_epi32(static_cast<int32_t>(
        static_cast<uint32_t>(static_cast<uint16_t>(b)) << 16 | static_cast<uint16_t>(a)));
}

int32_t RowToYccAvx2(const uint8_t* in, uint8_t* y, uint8_t* cb, uint8_t* cr, int32_t width,
                     JpegPixelOrder o) {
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
