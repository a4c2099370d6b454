// JPEG forward block, AVX2 form: the SSE2 form's transform for two horizontally adjacent blocks
// at once, one per 128-bit lane. Every operation works within lanes, so each lane computes
// exactly what the SSE2 form computes for its block; the quantiser divides with 16-bit integer
// multipliers instead of float reciprocals, both giving the quotients of division.
#include "base/cpu.h"

#if RASTREX_X86
#include <immintrin.h>

#include "jpeg/dct_constants.h"
#include "jpeg/jpeg_forms.h"
#include "jpeg/simd_avx2.h"

namespace {

using JpegSimd::Add2;
using JpegSimd::Transpose2;
using JpegSimd::Wide2;

Wide2 MulAdd2(__m256i a, __m256i b, int16_t ca, int16_t cb) {
    const __m256i c =
        _mm256_set_epi16(cb, ca, cb, ca, cb, ca, cb, ca, cb, ca, cb, ca, cb, ca, cb, ca);
    return {_mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), c),
            _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), c)};
}

template <int N>
__m256i ShiftPack2(Wide2 v) {
    return _mm256_packs_epi32(_mm256_srai_epi32(v.lo, N), _mm256_srai_epi32(v.hi, N));
}

template <int N>
Wide2 Rounded2(Wide2 v) {
    const __m256i round = _mm256_set1_epi32(1 << (N - 1));
    return {_mm256_add_epi32(v.lo, round), _mm256_add_epi32(v.hi, round)};
}

template <int N>
__m256i DescalePack2(Wide2 v) {
    return ShiftPack2<N>(Rounded2<N>(v));
}

// One pass of the SSE2 form's transform. The first pass takes samples that are not level
// shifted: the shift by 128 cancels in every difference, so only the DC sum tmp10 + tmp11 (of
// eight samples) carries it, 8 x 128 before the scaling by 4. The odd outputs' rounding is
// added once to z3' and z4', each of which goes into two of them.
template <int Pass>
void TransformAvx2(__m256i* d) {
    constexpr int kShift = Pass == 1 ? 11 : 18;
    const __m256i tmp0 = _mm256_add_epi16(d[0], d[7]);
    const __m256i tmp7 = _mm256_sub_epi16(d[0], d[7]);
    const __m256i tmp1 = _mm256_add_epi16(d[1], d[6]);
    const __m256i tmp6 = _mm256_sub_epi16(d[1], d[6]);
    const __m256i tmp2 = _mm256_add_epi16(d[2], d[5]);
    const __m256i tmp5 = _mm256_sub_epi16(d[2], d[5]);
    const __m256i tmp3 = _mm256_add_epi16(d[3], d[4]);
    const __m256i tmp4 = _mm256_sub_epi16(d[3], d[4]);

    const __m256i tmp10 = _mm256_add_epi16(tmp0, tmp3);
    const __m256i tmp13 = _mm256_sub_epi16(tmp0, tmp3);
    const __m256i tmp11 = _mm256_add_epi16(tmp1, tmp2);
    const __m256i tmp12 = _mm256_sub_epi16(tmp1, tmp2);
    if constexpr (Pass == 1) {
        d[0] = _mm256_sub_epi16(_mm256_slli_epi16(_mm256_add_epi16(tmp10, tmp11), 2),
                                _mm256_set1_epi16(8 * 128 * 4));
        d[4] = _mm256_slli_epi16(_mm256_sub_epi16(tmp10, tmp11), 2);
    } else {
        d[0] = DescalePack2<5>(MulAdd2(tmp10, tmp11, 1, 1));
        d[4] = DescalePack2<5>(MulAdd2(tmp10, tmp11, 1, -1));
    }
    d[2] = DescalePack2<kShift>(MulAdd2(tmp12, tmp13, kEven2a, kEven2b));
    d[6] = DescalePack2<kShift>(MulAdd2(tmp12, tmp13, kEven6a, kEven6b));

    const __m256i z3 = _mm256_add_epi16(tmp4, tmp6);
    const __m256i z4 = _mm256_add_epi16(tmp5, tmp7);
    const Wide2 z3p = Rounded2<kShift>(MulAdd2(z3, z4, kZ3a, kZ3b));
    const Wide2 z4p = Rounded2<kShift>(MulAdd2(z3, z4, kZ4a, kZ4b));
    d[7] = ShiftPack2<kShift>(Add2(MulAdd2(tmp4, tmp7, kOut7a, kOut7b), z3p));
    d[1] = ShiftPack2<kShift>(Add2(MulAdd2(tmp4, tmp7, kOut1a, kOut1b), z4p));
    d[5] = ShiftPack2<kShift>(Add2(MulAdd2(tmp5, tmp6, kOut5a, kOut5b), z4p));
    d[3] = ShiftPack2<kShift>(Add2(MulAdd2(tmp5, tmp6, kOut3a, kOut3b), z3p));
}

// Quantises sixteen coefficients (row u of both blocks) with the 16-bit multipliers of
// JpegQuantDivisors (their rows twice over, one for each lane): |x| plus the bias, doubled,
// through two high halves of products, and the sign of x put back (a zero stays zero).
__m256i QuantiseAvx2(__m256i x, const JpegQuantDivisors* divisors, int u) {
    const auto* t = reinterpret_cast<const __m256i*>(divisors->twice);
    const __m256i n = _mm256_add_epi16(_mm256_abs_epi16(x), _mm256_loadu_si256(t + u));
    const __m256i z = _mm256_mulhi_epu16(_mm256_add_epi16(n, n), _mm256_loadu_si256(t + 8 + u));
    return _mm256_sign_epi16(_mm256_mulhi_epu16(z, _mm256_loadu_si256(t + 16 + u)), x);
}

// Quantises the coefficients v[0 ... 7] of both blocks and stores each block's half.
[[gnu::always_inline]] inline void QuantiseStore(const __m256i* v, int16_t* out, int16_t* outNext,
                                                 const JpegQuantDivisors* divisors) {
    for (int u = 0; u < 8; ++u) {
        const __m256i q = QuantiseAvx2(v[u], divisors, u);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * u), _mm256_castsi256_si128(q));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(outNext + 8 * u),
                         _mm256_extracti128_si256(q, 1));
    }
}

}  // namespace

void JpegForwardPairAvx2(uint8_t* const* rows, int32_t left, int16_t* out, int16_t* outNext,
                         const JpegQuantDivisors* divisors) {
    // The samples as they are: the first pass makes up for the level shift.
    __m256i v[8];
    for (int r = 0; r < 8; ++r) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[r] + left));
        v[r] = _mm256_cvtepu8_epi16(bytes);
    }
    Transpose2(v);
    TransformAvx2<1>(v);
    Transpose2(v);
    TransformAvx2<2>(v);
    QuantiseStore(v, out, outNext, divisors);
}

void JpegQuantisePairAvx2(const int16_t* workspace, const int16_t* workspaceNext, int16_t* out,
                          int16_t* outNext, const JpegQuantDivisors* divisors) {
    __m256i v[8];
    for (int u = 0; u < 8; ++u) {
        v[u] = _mm256_inserti128_si256(
            _mm256_castsi128_si256(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(workspace + 8 * u))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(workspaceNext + 8 * u)), 1);
    }
    QuantiseStore(v, out, outNext, divisors);
}

#endif
