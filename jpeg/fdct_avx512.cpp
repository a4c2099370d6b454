// JPEG forward block, AVX-512 form: the SSE2 form's transform for four horizontally adjacent
// blocks at once, one per 128-bit lane. Every operation works within lanes, so each lane
// computes exactly what the SSE2 form computes for its block; the quantiser is the AVX2 form's,
// with 16-bit integer multipliers.
#include "base/cpu.h"

#if RASTREX_X86
#include "jpeg/dct_constants.h"
#include "jpeg/jpeg_forms.h"
#include "jpeg/simd_avx512.h"

namespace {

struct Wide4 {
    __m512i lo, hi;
};

Wide4 Add4(Wide4 a, Wide4 b) {
    return {_mm512_add_epi32(a.lo, b.lo), _mm512_add_epi32(a.hi, b.hi)};
}

// The transpose of simd_sse2.h, for the four blocks held in the lanes of r[0 ... 7].
void Transpose4(__m512i* r) {
    const __m512i a0 = _mm512_unpacklo_epi16(r[0], r[1]);
    const __m512i a1 = _mm512_unpackhi_epi16(r[0], r[1]);
    const __m512i a2 = _mm512_unpacklo_epi16(r[2], r[3]);
    const __m512i a3 = _mm512_unpackhi_epi16(r[2], r[3]);
    const __m512i a4 = _mm512_unpacklo_epi16(r[4], r[5]);
    const __m512i a5 = _mm512_unpackhi_epi16(r[4], r[5]);
    const __m512i a6 = _mm512_unpacklo_epi16(r[6], r[7]);
    const __m512i a7 = _mm512_unpackhi_epi16(r[6], r[7]);
    const __m512i b0 = _mm512_unpacklo_epi32(a0, a2);
    const __m512i b1 = _mm512_unpackhi_epi32(a0, a2);
    const __m512i b2 = _mm512_unpacklo_epi32(a1, a3);
    const __m512i b3 = _mm512_unpackhi_epi32(a1, a3);
    const __m512i b4 = _mm512_unpacklo_epi32(a4, a6);
    const __m512i b5 = _mm512_unpackhi_epi32(a4, a6);
    const __m512i b6 = _mm512_unpacklo_epi32(a5, a7);
    const __m512i b7 = _mm512_unpackhi_epi32(a5, a7);
    r[0] = _mm512_unpacklo_epi64(b0, b4);
    r[1] = _mm512_unpackhi_epi64(b0, b4);
    r[2] = _mm512_unpacklo_epi64(b1, b5);
    r[3] = _mm512_unpackhi_epi64(b1, b5);
    r[4] = _mm512_unpacklo_epi64(b2, b6);
    r[5] = _mm512_unpackhi_epi64(b2, b6);
    r[6] = _mm512_unpacklo_epi64(b3, b7);
    r[7] = _mm512_unpackhi_epi64(b3, b7);
}

Wide4 MulAdd4(__m512i a, __m512i b, int16_t ca, int16_t cb) {
    const __m512i c = _mm512_set1_epi32(static_cast<int32_t>(
        static_cast<uint32_t>(static_cast<uint16_t>(cb)) << 16 | static_cast<uint16_t>(ca)));
    return {_mm512_madd_epi16(_mm512_unpacklo_epi16(a, b), c),
            _mm512_madd_epi16(_mm512_unpackhi_epi16(a, b), c)};
}

template <int N>
__m512i ShiftPack4(Wide4 v) {
    return _mm512_packs_epi32(_mm512_srai_epi32(v.lo, N), _mm512_srai_epi32(v.hi, N));
}

template <int N>
Wide4 Rounded4(Wide4 v) {
    const __m512i round = _mm512_set1_epi32(1 << (N - 1));
    return {_mm512_add_epi32(v.lo, round), _mm512_add_epi32(v.hi, round)};
}

template <int N>
__m512i DescalePack4(Wide4 v) {
    return ShiftPack4<N>(Rounded4<N>(v));
}

// One pass of the AVX2 form's transform (fdct_avx2.cpp): samples not level shifted, made up
// for in the first pass's DC sum, and the odd outputs' rounding added to z3' and z4'.
template <int Pass>
void TransformAvx512(__m512i* d) {
    constexpr int kShift = Pass == 1 ? 11 : 18;
    const __m512i tmp0 = _mm512_add_epi16(d[0], d[7]);
    const __m512i tmp7 = _mm512_sub_epi16(d[0], d[7]);
    const __m512i tmp1 = _mm512_add_epi16(d[1], d[6]);
    const __m512i tmp6 = _mm512_sub_epi16(d[1], d[6]);
    const __m512i tmp2 = _mm512_add_epi16(d[2], d[5]);
    const __m512i tmp5 = _mm512_sub_epi16(d[2], d[5]);
    const __m512i tmp3 = _mm512_add_epi16(d[3], d[4]);
    const __m512i tmp4 = _mm512_sub_epi16(d[3], d[4]);

    const __m512i tmp10 = _mm512_add_epi16(tmp0, tmp3);
    const __m512i tmp13 = _mm512_sub_epi16(tmp0, tmp3);
    const __m512i tmp11 = _mm512_add_epi16(tmp1, tmp2);
    const __m512i tmp12 = _mm512_sub_epi16(tmp1, tmp2);
    if constexpr (Pass == 1) {
        d[0] = _mm512_sub_epi16(_mm512_slli_epi16(_mm512_add_epi16(tmp10, tmp11), 2),
                                _mm512_set1_epi16(8 * 128 * 4));
        d[4] = _mm512_slli_epi16(_mm512_sub_epi16(tmp10, tmp11), 2);
    } else {
        d[0] = DescalePack4<5>(MulAdd4(tmp10, tmp11, 1, 1));
        d[4] = DescalePack4<5>(MulAdd4(tmp10, tmp11, 1, -1));
    }
    d[2] = DescalePack4<kShift>(MulAdd4(tmp12, tmp13, kEven2a, kEven2b));
    d[6] = DescalePack4<kShift>(MulAdd4(tmp12, tmp13, kEven6a, kEven6b));

    const __m512i z3 = _mm512_add_epi16(tmp4, tmp6);
    const __m512i z4 = _mm512_add_epi16(tmp5, tmp7);
    const Wide4 z3p = Rounded4<kShift>(MulAdd4(z3, z4, kZ3a, kZ3b));
    const Wide4 z4p = Rounded4<kShift>(MulAdd4(z3, z4, kZ4a, kZ4b));
    d[7] = ShiftPack4<kShift>(Add4(MulAdd4(tmp4, tmp7, kOut7a, kOut7b), z3p));
    d[1] = ShiftPack4<kShift>(Add4(MulAdd4(tmp4, tmp7, kOut1a, kOut1b), z4p));
    d[5] = ShiftPack4<kShift>(Add4(MulAdd4(tmp5, tmp6, kOut5a, kOut5b), z4p));
    d[3] = ShiftPack4<kShift>(Add4(MulAdd4(tmp5, tmp6, kOut3a, kOut3b), z3p));
}

// Row u of a table of JpegQuantDivisors in every lane.
inline __m512i Row16(const uint16_t* table, int u) {
    return _mm512_broadcast_i32x4(_mm_load_si128(reinterpret_cast<const __m128i*>(table + 8 * u)));
}

// Quantises row u of the four blocks with the 16-bit multipliers of JpegQuantDivisors, as the
// AVX2 form does: |x| plus the bias, doubled, through two high halves of products, and the
// sign of x put back.
__m512i QuantiseAvx512(__m512i x, const JpegQuantDivisors* divisors, int u) {
    const __m512i n = _mm512_add_epi16(_mm512_abs_epi16(x), Row16(divisors->bias, u));
    const __m512i z = _mm512_mulhi_epu16(_mm512_add_epi16(n, n), Row16(divisors->multiplier, u));
    const __m512i q = _mm512_mulhi_epu16(z, Row16(divisors->scale, u));
    const __mmask32 negative = _mm512_movepi16_mask(x);
    return _mm512_mask_sub_epi16(q, negative, _mm512_setzero_si512(), q);
}

}  // namespace

void JpegForwardQuadAvx512(uint8_t* const* rows, int32_t left, int16_t* const* out,
                           const JpegQuantDivisors* divisors) {
    // The samples as they are: the first pass makes up for the level shift.
    __m512i v[8];
    for (int r = 0; r < 8; ++r) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[r] + left));
        v[r] = _mm512_cvtepu8_epi16(bytes);
    }
    Transpose4(v);
    TransformAvx512<1>(v);
    Transpose4(v);
    TransformAvx512<2>(v);
    for (int u = 0; u < 8; ++u) {
        const __m512i q = QuantiseAvx512(v[u], divisors, u);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out[0] + 8 * u), _mm512_castsi512_si128(q));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out[1] + 8 * u),
                         _mm512_extracti32x4_epi32(q, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out[2] + 8 * u),
                         _mm512_extracti32x4_epi32(q, 2));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out[3] + 8 * u),
                         _mm512_extracti32x4_epi32(q, 3));
    }
}

#endif
