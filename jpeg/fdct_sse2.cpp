// JPEG forward block, SSE2 form: the level shift, the forward DCT and the quantiser of
// JpegForwardBlock on eight rows or columns at once, one sample per 16-bit lane, results in
// natural order. Each sum of two products is one multiply-add of interleaved lanes with the
// regrouped constants (dct_constants.h), whose 32-bit results are the scalar form's exactly;
// the quantiser multiplies by float reciprocals, exact as quant.cpp shows.
#include "base/cpu.h"

#if RASTREX_X86
#include <immintrin.h>

#include "jpeg/dct_constants.h"
#include "jpeg/jpeg_forms.h"
#include "jpeg/simd_sse2.h"

namespace {

using JpegSimd::Add;
using JpegSimd::Transpose;
using JpegSimd::Wide;

// a * ca + b * cb in each lane, 32-bit.
Wide MulAdd(__m128i a, __m128i b, int16_t ca, int16_t cb) {
    const __m128i c = _mm_set_epi16(cb, ca, cb, ca, cb, ca, cb, ca);
    return {_mm_madd_epi16(_mm_unpacklo_epi16(a, b), c),
            _mm_madd_epi16(_mm_unpackhi_epi16(a, b), c)};
}

template <int N>
__m128i DescalePack(Wide v) {
    const __m128i round = _mm_set1_epi32(1 << (N - 1));
    return _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(v.lo, round), N),
                           _mm_srai_epi32(_mm_add_epi32(v.hi, round), N));
}

// One pass over the eight vectors d[0 ... 7], results back into d[k] for out k.
template <int Pass>
void Transform(__m128i* d) {
    constexpr int kShift = Pass == 1 ? 11 : 18;
    const __m128i tmp0 = _mm_add_epi16(d[0], d[7]);
    const __m128i tmp7 = _mm_sub_epi16(d[0], d[7]);
    const __m128i tmp1 = _mm_add_epi16(d[1], d[6]);
    const __m128i tmp6 = _mm_sub_epi16(d[1], d[6]);
    const __m128i tmp2 = _mm_add_epi16(d[2], d[5]);
    const __m128i tmp5 = _mm_sub_epi16(d[2], d[5]);
    const __m128i tmp3 = _mm_add_epi16(d[3], d[4]);
    const __m128i tmp4 = _mm_sub_epi16(d[3], d[4]);

    const __m128i tmp10 = _mm_add_epi16(tmp0, tmp3);
    const __m128i tmp13 = _mm_sub_epi16(tmp0, tmp3);
    const __m128i tmp11 = _mm_add_epi16(tmp1, tmp2);
    const __m128i tmp12 = _mm_sub_epi16(tmp1, tmp2);
    if constexpr (Pass == 1) {
        d[0] = _mm_slli_epi16(_mm_add_epi16(tmp10, tmp11), 2);
        d[4] = _mm_slli_epi16(_mm_sub_epi16(tmp10, tmp11), 2);
    } else {
        // The sums may reach 2^15 here: formed in 32 bits.
        d[0] = DescalePack<5>(MulAdd(tmp10, tmp11, 1, 1));
        d[4] = DescalePack<5>(MulAdd(tmp10, tmp11, 1, -1));
    }
    d[2] = DescalePack<kShift>(MulAdd(tmp12, tmp13, kEven2a, kEven2b));
    d[6] = DescalePack<kShift>(MulAdd(tmp12, tmp13, kEven6a, kEven6b));

    const __m128i z3 = _mm_add_epi16(tmp4, tmp6);
    const __m128i z4 = _mm_add_epi16(tmp5, tmp7);
    const Wide z3p = MulAdd(z3, z4, kZ3a, kZ3b);
    const Wide z4p = MulAdd(z3, z4, kZ4a, kZ4b);
    d[7] = DescalePack<kShift>(Add(MulAdd(tmp4, tmp7, kOut7a, kOut7b), z3p));
    d[1] = DescalePack<kShift>(Add(MulAdd(tmp4, tmp7, kOut1a, kOut1b), z4p));
    d[5] = DescalePack<kShift>(Add(MulAdd(tmp5, tmp6, kOut5a, kOut5b), z4p));
    d[3] = DescalePack<kShift>(Add(MulAdd(tmp5, tmp6, kOut3a, kOut3b), z3p));
}

// Quantises eight coefficients (natural order) with the float reciprocals.
__m128i Quantise(__m128i x, const float* reciprocal, const uint16_t* half) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i sign = _mm_srai_epi16(x, 15);
    const __m128i magnitude = _mm_sub_epi16(_mm_xor_si128(x, sign), sign);
    const __m128i n =
        _mm_add_epi16(magnitude, _mm_load_si128(reinterpret_cast<const __m128i*>(half)));
    const __m128 lo =
        _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(n, zero)), _mm_load_ps(reciprocal));
    const __m128 hi =
        _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(n, zero)), _mm_load_ps(reciprocal + 4));
    const __m128i signLo = _mm_unpacklo_epi16(sign, sign);
    const __m128i signHi = _mm_unpackhi_epi16(sign, sign);
    const __m128i qLo = _mm_sub_epi32(_mm_xor_si128(_mm_cvttps_epi32(lo), signLo), signLo);
    const __m128i qHi = _mm_sub_epi32(_mm_xor_si128(_mm_cvttps_epi32(hi), signHi), signHi);
    return _mm_packs_epi32(qLo, qHi);
}

}  // namespace

void JpegForwardSse2(uint8_t* const* rows, int32_t left, int16_t* out,
                     const JpegQuantDivisors* divisors) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i centre = _mm_set1_epi16(128);
    __m128i v[8];
    for (int r = 0; r < 8; ++r) {
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows[r] + left));
        v[r] = _mm_sub_epi16(_mm_unpacklo_epi8(bytes, zero), centre);
    }
    Transpose(v);  // v[k]: column k, one row per lane
    Transform<1>(v);
    Transpose(v);  // v[r]: row r of the first pass
    Transform<2>(v);
    for (int u = 0; u < 8; ++u) {
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(out + 8 * u),
            Quantise(v[u], divisors->reciprocal + 8 * u, divisors->halfNatural + 8 * u));
    }
}

void JpegQuantiseSse2(const int16_t* workspace, int16_t* out, const JpegQuantDivisors* divisors) {
    for (int u = 0; u < 8; ++u) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(workspace + 8 * u));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * u),
                         Quantise(x, divisors->reciprocal + 8 * u, divisors->halfNatural + 8 * u));
    }
}

#endif
