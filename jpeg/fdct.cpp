// JPEG forward DCT: takes 64 level-shifted samples, gives the T.81 A.3.3 coefficients rounded
// to integers, in place. The Loeffler-Ligtenberg-Moschytz factorisation with 13-bit constants;
// the hard thing is the exact shifts: two extra bits kept between the row and column passes.
#include "jpeg/jpeg_state.h"

namespace {

// Constants c * 8192, rounded.
constexpr int32_t kC0_298631336 = 2446;
constexpr int32_t kC0_390180644 = 3196;
constexpr int32_t kC0_541196100 = 4433;
constexpr int32_t kC0_765366865 = 6270;
constexpr int32_t kC0_899976223 = 7373;
constexpr int32_t kC1_175875602 = 9633;
constexpr int32_t kC1_501321110 = 12299;
constexpr int32_t kC1_847759065 = 15137;
constexpr int32_t kC1_961570560 = 16069;
constexpr int32_t kC2_053119869 = 16819;
constexpr int32_t kC2_562915447 = 20995;
constexpr int32_t kC3_072711026 = 25172;

constexpr int32_t Descale(int32_t x, int n) { return (x + (1 << (n - 1))) >> n; }

// One 8-point transform over data[0], data[stride], ... data[7 * stride]. Pass 1 (rows)
// keeps the results scaled up by 4; pass 2 (columns) removes that and the factor 8 of the
// two passes.
template <int Pass>
void Transform(int16_t* data, int stride) {
    constexpr int kShift = Pass == 1 ? 11 : 18;
    auto at = [&](int k) -> int16_t& { return data[k * stride]; };
    const int32_t tmp0 = at(0) + at(7);
    const int32_t tmp7 = at(0) - at(7);
    const int32_t tmp1 = at(1) + at(6);
    const int32_t tmp6 = at(1) - at(6);
    const int32_t tmp2 = at(2) + at(5);
    const int32_t tmp5 = at(2) - at(5);
    const int32_t tmp3 = at(3) + at(4);
    const int32_t tmp4 = at(3) - at(4);

    // Even part.
    const int32_t tmp10 = tmp0 + tmp3;
    const int32_t tmp13 = tmp0 - tmp3;
    const int32_t tmp11 = tmp1 + tmp2;
    const int32_t tmp12 = tmp1 - tmp2;
    if constexpr (Pass == 1) {
        at(0) = static_cast<int16_t>((tmp10 + tmp11) * 4);
        at(4) = static_cast<int16_t>((tmp10 - tmp11) * 4);
    } else {
        at(0) = static_cast<int16_t>(Descale(tmp10 + tmp11, 5));
        at(4) = static_cast<int16_t>(Descale(tmp10 - tmp11, 5));
    }
    const int32_t e1 = (tmp12 + tmp13) * kC0_541196100;
    at(2) = static_cast<int16_t>(Descale(e1 + tmp13 * kC0_765366865, kShift));
    at(6) = static_cast<int16_t>(Descale(e1 - tmp12 * kC1_847759065, kShift));

    // Odd part.
    int32_t z1 = tmp4 + tmp7;
    int32_t z2 = tmp5 + tmp6;
    int32_t z3 = tmp4 + tmp6;
    int32_t z4 = tmp5 + tmp7;
    const int32_t z5 = (z3 + z4) * kC1_175875602;
    const int32_t o4 = tmp4 * kC0_298631336;
    const int32_t o5 = tmp5 * kC2_053119869;
    const int32_t o6 = tmp6 * kC3_072711026;
    const int32_t o7 = tmp7 * kC1_501321110;
    z1 *= -kC0_899976223;
    z2 *= -kC2_562915447;
    z3 = z3 * -kC1_961570560 + z5;
    z4 = z4 * -kC0_390180644 + z5;
    at(7) = static_cast<int16_t>(Descale(o4 + z1 + z3, kShift));
    at(5) = static_cast<int16_t>(Descale(o5 + z2 + z4, kShift));
    at(3) = static_cast<int16_t>(Descale(o6 + z2 + z3, kShift));
    at(1) = static_cast<int16_t>(Descale(o7 + z1 + z4, kShift));
}

}  // namespace

void JpegFdct(int16_t* workspace) {
    for (int r = 0; r < 8; ++r) Transform<1>(workspace + 8 * r, 1);
    for (int c = 0; c < 8; ++c) Transform<2>(workspace + c, 8);
}

// ---- SSE2 form ----
// The same transform on eight rows or columns at once, one sample per 16-bit lane. Each sum
// of two products becomes one multiply-add of interleaved lanes (the scalar sums regrouped:
// z1 = (tmp12 + tmp13) * c + tmp13 * c' is tmp12 * c + tmp13 * (c + c'), and so on), whose
// 32-bit results are the scalar form's exactly; then the quantiser, in natural order.
#if defined(__SSE2__)
#include <immintrin.h>

#include "jpeg/simd.h"

namespace {

using JpegSimd::Add;
using JpegSimd::Add2;
using JpegSimd::Transpose;
using JpegSimd::Transpose2;
using JpegSimd::Wide;
using JpegSimd::Wide2;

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

// Regrouped constants (see the scalar form).
constexpr int16_t kEven2a = kC0_541196100;                  // tmp12 in out2
constexpr int16_t kEven2b = kC0_541196100 + kC0_765366865;  // tmp13 in out2
constexpr int16_t kEven6a = kC0_541196100 - kC1_847759065;  // tmp12 in out6
constexpr int16_t kEven6b = kC0_541196100;                  // tmp13 in out6
constexpr int16_t kZ3a = kC1_175875602 - kC1_961570560;     // z3 in z3'
constexpr int16_t kZ3b = kC1_175875602;                     // z4 in z3'
constexpr int16_t kZ4a = kC1_175875602;                     // z3 in z4'
constexpr int16_t kZ4b = kC1_175875602 - kC0_390180644;     // z4 in z4'
constexpr int16_t kOut7a = kC0_298631336 - kC0_899976223;   // tmp4 in out7
constexpr int16_t kOut7b = -kC0_899976223;                  // tmp7 in out7
constexpr int16_t kOut1a = -kC0_899976223;                  // tmp4 in out1
constexpr int16_t kOut1b = kC1_501321110 - kC0_899976223;   // tmp7 in out1
constexpr int16_t kOut5a = kC2_053119869 - kC2_562915447;   // tmp5 in out5
constexpr int16_t kOut5b = -kC2_562915447;                  // tmp6 in out5
constexpr int16_t kOut3a = -kC2_562915447;                  // tmp5 in out3
constexpr int16_t kOut3b = kC3_072711026 - kC2_562915447;   // tmp6 in out3

// One pass over the eight vectors d[0 ... 7], results back into d[k] for out k.
template <int Pass>
void TransformSse2(__m128i* d) {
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
__m128i QuantiseSse2(__m128i x, const float* reciprocal, const uint16_t* half) {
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

void ForwardSse2(uint8_t* const* rows, int32_t left, int16_t* out,
                 const JpegQuantDivisors* divisors) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i centre = _mm_set1_epi16(128);
    __m128i v[8];
    for (int r = 0; r < 8; ++r) {
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows[r] + left));
        v[r] = _mm_sub_epi16(_mm_unpacklo_epi8(bytes, zero), centre);
    }
    Transpose(v);  // v[k]: column k, one row per lane
    TransformSse2<1>(v);
    Transpose(v);  // v[r]: row r of the first pass
    TransformSse2<2>(v);
    for (int u = 0; u < 8; ++u) {
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(out + 8 * u),
            QuantiseSse2(v[u], divisors->reciprocal + 8 * u, divisors->halfNatural + 8 * u));
    }
}

// ---- AVX2 form: two horizontally adjacent blocks at once, one per 128-bit lane ----
// Every operation below works within lanes, so each lane computes exactly the SSE2 form.

RASTREX_AVX2 Wide2 MulAdd2(__m256i a, __m256i b, int16_t ca, int16_t cb) {
    const __m256i c =
        _mm256_set_epi16(cb, ca, cb, ca, cb, ca, cb, ca, cb, ca, cb, ca, cb, ca, cb, ca);
    return {_mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), c),
            _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), c)};
}

template <int N>
RASTREX_AVX2 __m256i DescalePack2(Wide2 v) {
    const __m256i round = _mm256_set1_epi32(1 << (N - 1));
    return _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(v.lo, round), N),
                              _mm256_srai_epi32(_mm256_add_epi32(v.hi, round), N));
}

template <int Pass>
RASTREX_AVX2 void TransformAvx2(__m256i* d) {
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
        d[0] = _mm256_slli_epi16(_mm256_add_epi16(tmp10, tmp11), 2);
        d[4] = _mm256_slli_epi16(_mm256_sub_epi16(tmp10, tmp11), 2);
    } else {
        d[0] = DescalePack2<5>(MulAdd2(tmp10, tmp11, 1, 1));
        d[4] = DescalePack2<5>(MulAdd2(tmp10, tmp11, 1, -1));
    }
    d[2] = DescalePack2<kShift>(MulAdd2(tmp12, tmp13, kEven2a, kEven2b));
    d[6] = DescalePack2<kShift>(MulAdd2(tmp12, tmp13, kEven6a, kEven6b));

    const __m256i z3 = _mm256_add_epi16(tmp4, tmp6);
    const __m256i z4 = _mm256_add_epi16(tmp5, tmp7);
    const Wide2 z3p = MulAdd2(z3, z4, kZ3a, kZ3b);
    const Wide2 z4p = MulAdd2(z3, z4, kZ4a, kZ4b);
    d[7] = DescalePack2<kShift>(Add2(MulAdd2(tmp4, tmp7, kOut7a, kOut7b), z3p));
    d[1] = DescalePack2<kShift>(Add2(MulAdd2(tmp4, tmp7, kOut1a, kOut1b), z4p));
    d[5] = DescalePack2<kShift>(Add2(MulAdd2(tmp5, tmp6, kOut5a, kOut5b), z4p));
    d[3] = DescalePack2<kShift>(Add2(MulAdd2(tmp5, tmp6, kOut3a, kOut3b), z3p));
}

RASTREX_AVX2 __m256i QuantiseAvx2(__m256i x, const float* reciprocal, const uint16_t* half) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i sign = _mm256_srai_epi16(x, 15);
    const __m256i magnitude = _mm256_sub_epi16(_mm256_xor_si256(x, sign), sign);
    const __m256i halves =
        _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(half)));
    const __m256i n = _mm256_add_epi16(magnitude, halves);
    const __m256 rLo = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(reciprocal));
    const __m256 rHi = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(reciprocal + 4));
    const __m256 lo = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_unpacklo_epi16(n, zero)), rLo);
    const __m256 hi = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_unpackhi_epi16(n, zero)), rHi);
    const __m256i signLo = _mm256_unpacklo_epi16(sign, sign);
    const __m256i signHi = _mm256_unpackhi_epi16(sign, sign);
    const __m256i qLo = _mm256_sub_epi32(_mm256_xor_si256(_mm256_cvttps_epi32(lo), signLo), signLo);
    const __m256i qHi = _mm256_sub_epi32(_mm256_xor_si256(_mm256_cvttps_epi32(hi), signHi), signHi);
    return _mm256_packs_epi32(qLo, qHi);
}

[[gnu::target("avx2")]] void ForwardPairAvx2(uint8_t* const* rows, int32_t left, int16_t* out,
                                             int16_t* outNext, const JpegQuantDivisors* divisors) {
    const __m256i centre = _mm256_set1_epi16(128);
    __m256i v[8];
    for (int r = 0; r < 8; ++r) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[r] + left));
        v[r] = _mm256_sub_epi16(_mm256_cvtepu8_epi16(bytes), centre);
    }
    Transpose2(v);
    TransformAvx2<1>(v);
    Transpose2(v);
    TransformAvx2<2>(v);
    for (int u = 0; u < 8; ++u) {
        const __m256i q =
            QuantiseAvx2(v[u], divisors->reciprocal + 8 * u, divisors->halfNatural + 8 * u);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * u), _mm256_castsi256_si128(q));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(outNext + 8 * u),
                         _mm256_extracti128_si256(q, 1));
    }
}

#undef RASTREX_AVX2

}  // namespace

JpegForwardFn JpegForwardSimd() { return ForwardSse2; }

JpegForwardPairFn JpegForwardPairSimd() {
    static const bool have = __builtin_cpu_supports("avx2") != 0;
    return have ? ForwardPairAvx2 : nullptr;
}

#else

JpegForwardFn JpegForwardSimd() { return nullptr; }

JpegForwardPairFn JpegForwardPairSimd() { return nullptr; }

#endif
