// Inverse DCT: 64 dequantised coefficients in natural order in, 64 samples minus 128 out, in
// place. The integer Loeffler-Ligtenberg-Moschytz factorisation that inverts the writer's
// forward DCT: rows first, then columns, with two extra bits kept between the passes.
#include <cstdint>

#include "jpeg/jpeg_read.h"

namespace {

// The twelve constants of the forward DCT, each c x 8192 rounded.
constexpr int64_t kC0298 = 2446;   // 0.298631336
constexpr int64_t kC0390 = 3196;   // 0.390180644
constexpr int64_t kC0541 = 4433;   // 0.541196100
constexpr int64_t kC0765 = 6270;   // 0.765366865
constexpr int64_t kC0899 = 7373;   // 0.899976223
constexpr int64_t kC1175 = 9633;   // 1.175875602
constexpr int64_t kC1501 = 12299;  // 1.501321110
constexpr int64_t kC1847 = 15137;  // 1.847759065
constexpr int64_t kC1961 = 16069;  // 1.961570560
constexpr int64_t kC2053 = 16819;  // 2.053119869
constexpr int64_t kC2562 = 20995;  // 2.562915447
constexpr int64_t kC3072 = 25172;  // 3.072711026

constexpr int kConstBits = 13;
constexpr int kPass1Bits = 2;

int64_t Descale(int64_t x, int n) { return (x + (int64_t{1} << (n - 1))) >> n; }

// Coefficients from a damaged file can drive the sums past 16 (and 32) bits; the arithmetic
// runs in 64 bits and the stored values saturate, so such results clamp instead of wrapping.
int16_t Saturate(int64_t x) {
    if (x > INT16_MAX) return INT16_MAX;
    if (x < INT16_MIN) return INT16_MIN;
    return static_cast<int16_t>(x);
}

// One 8-point transform of the values at p[0], p[step], ... p[7 * step], written back to the
// same places, each output descaled by `shift`.
void Idct8(int16_t* p, int step, int shift) {
    const int64_t d0 = p[0], d1 = p[step], d2 = p[2 * step], d3 = p[3 * step];
    const int64_t d4 = p[4 * step], d5 = p[5 * step], d6 = p[6 * step], d7 = p[7 * step];

    // Even part.
    int64_t z1 = (d2 + d6) * kC0541;
    const int64_t tmp2 = z1 - d6 * kC1847;
    const int64_t tmp3 = z1 + d2 * kC0765;
    const int64_t tmp0 = (d0 + d4) << kConstBits;
    const int64_t tmp1 = (d0 - d4) << kConstBits;
    const int64_t tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3;
    const int64_t tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;

    // Odd part.
    int64_t t0 = d7, t1 = d5, t2 = d3, t3 = d1;
    z1 = t0 + t3;
    int64_t z2 = t1 + t2, z3 = t0 + t2, z4 = t1 + t3;
    const int64_t z5 = (z3 + z4) * kC1175;
    t0 *= kC0298;
    t1 *= kC2053;
    t2 *= kC3072;
    t3 *= kC1501;
    z1 *= -kC0899;
    z2 *= -kC2562;
    z3 = z3 * -kC1961 + z5;
    z4 = z4 * -kC0390 + z5;
    t0 += z1 + z3;
    t1 += z2 + z4;
    t2 += z2 + z3;
    t3 += z1 + z4;

    p[0] = Saturate(Descale(tmp10 + t3, shift));
    p[7 * step] = Saturate(Descale(tmp10 - t3, shift));
    p[step] = Saturate(Descale(tmp11 + t2, shift));
    p[6 * step] = Saturate(Descale(tmp11 - t2, shift));
    p[2 * step] = Saturate(Descale(tmp12 + t1, shift));
    p[5 * step] = Saturate(Descale(tmp12 - t1, shift));
    p[3 * step] = Saturate(Descale(tmp13 + t0, shift));
    p[4 * step] = Saturate(Descale(tmp13 - t0, shift));
}

bool AcZero(const int16_t* p, int step) {
    for (int i = 1; i < 8; ++i) {
        if (p[i * step] != 0) return false;
    }
    return true;
}

}  // namespace

void JpegIdct(int16_t* block) {
    // Pass 1: rows. A row without AC terms is its DC value, scaled up by the extra bits.
    for (int r = 0; r < 8; ++r) {
        int16_t* row = block + 8 * r;
        if (AcZero(row, 1)) {
            const int16_t dc = Saturate(int64_t{row[0]} * (1 << kPass1Bits));
            for (int c = 0; c < 8; ++c) row[c] = dc;
        } else {
            Idct8(row, 1, kConstBits - kPass1Bits);
        }
    }
    // Pass 2: columns, removing the extra bits and the factor 8 of the two passes.
    for (int c = 0; c < 8; ++c) {
        int16_t* column = block + c;
        if (AcZero(column, 8)) {
            const int16_t dc = Saturate(Descale(column[0], kPass1Bits + 3));
            for (int r = 0; r < 8; ++r) column[8 * r] = dc;
        } else {
            Idct8(column, 8, kConstBits + kPass1Bits + 3);
        }
    }
}

// ---- SSE2 form ----
// One row or column per 16-bit lane. The sums of the plain form regrouped into multiply-adds of
// lane pairs (z1 = (d2 + d6) c + d2 c' is d2 (c + c') + d6 c, and so on) give the same integers
// in 32 bits as long as no sum overflows: inputs of each pass below 2^13 keep every sum below
// 2^31, so blocks with larger values, which only damaged data has, go the plain way. The
// packing saturates exactly as Saturate does.
#if defined(__SSE2__)
#include <immintrin.h>

#include "jpeg/simd.h"

namespace {

using JpegSimd::Add;
using JpegSimd::Add2;
using JpegSimd::Sub;
using JpegSimd::Sub2;
using JpegSimd::Transpose;
using JpegSimd::Transpose2;
using JpegSimd::Wide;
using JpegSimd::Wide2;

constexpr int kFastLimit = 8191;

Wide MulAdd(__m128i a, __m128i b, int64_t ca, int64_t cb) {
    const auto a16 = static_cast<int16_t>(ca);
    const auto b16 = static_cast<int16_t>(cb);
    const __m128i c = _mm_set_epi16(b16, a16, b16, a16, b16, a16, b16, a16);
    return {_mm_madd_epi16(_mm_unpacklo_epi16(a, b), c),
            _mm_madd_epi16(_mm_unpackhi_epi16(a, b), c)};
}

__m128i DescalePack(Wide v, int shift) {
    const __m128i round = _mm_set1_epi32(1 << (shift - 1));
    const __m128i count = _mm_cvtsi32_si128(shift);
    return _mm_packs_epi32(_mm_sra_epi32(_mm_add_epi32(v.lo, round), count),
                           _mm_sra_epi32(_mm_add_epi32(v.hi, round), count));
}

// Nonzero when some lane of the eight vectors lies outside +-kFastLimit.
int OutOfRange(const __m128i* v) {
    const __m128i high = _mm_set1_epi16(kFastLimit);
    const __m128i low = _mm_set1_epi16(-kFastLimit);
    __m128i any = _mm_setzero_si128();
    for (int i = 0; i < 8; ++i) {
        any = _mm_or_si128(any,
                           _mm_or_si128(_mm_cmpgt_epi16(v[i], high), _mm_cmplt_epi16(v[i], low)));
    }
    return _mm_movemask_epi8(any);
}

// Idct8 on eight lanes at once: d[k] holds input k, the outputs go back into d.
void Idct8Sse2(__m128i* d, int shift) {
    const Wide tmp0 = MulAdd(d[0], d[4], 1 << kConstBits, 1 << kConstBits);
    const Wide tmp1 = MulAdd(d[0], d[4], 1 << kConstBits, -(1 << kConstBits));
    const Wide tmp2 = MulAdd(d[2], d[6], kC0541, kC0541 - kC1847);
    const Wide tmp3 = MulAdd(d[2], d[6], kC0541 + kC0765, kC0541);
    const Wide tmp10 = Add(tmp0, tmp3), tmp13 = Sub(tmp0, tmp3);
    const Wide tmp11 = Add(tmp1, tmp2), tmp12 = Sub(tmp1, tmp2);

    const __m128i z3 = _mm_add_epi16(d[7], d[3]);
    const __m128i z4 = _mm_add_epi16(d[5], d[1]);
    const Wide z3p = MulAdd(z3, z4, kC1175 - kC1961, kC1175);
    const Wide z4p = MulAdd(z3, z4, kC1175, kC1175 - kC0390);
    const Wide t0 = Add(MulAdd(d[7], d[1], kC0298 - kC0899, -kC0899), z3p);
    const Wide t3 = Add(MulAdd(d[7], d[1], -kC0899, kC1501 - kC0899), z4p);
    const Wide t1 = Add(MulAdd(d[5], d[3], kC2053 - kC2562, -kC2562), z4p);
    const Wide t2 = Add(MulAdd(d[5], d[3], -kC2562, kC3072 - kC2562), z3p);

    d[0] = DescalePack(Add(tmp10, t3), shift);
    d[7] = DescalePack(Sub(tmp10, t3), shift);
    d[1] = DescalePack(Add(tmp11, t2), shift);
    d[6] = DescalePack(Sub(tmp11, t2), shift);
    d[2] = DescalePack(Add(tmp12, t1), shift);
    d[5] = DescalePack(Sub(tmp12, t1), shift);
    d[3] = DescalePack(Add(tmp13, t0), shift);
    d[4] = DescalePack(Sub(tmp13, t0), shift);
}

// ---- AVX2 form: two blocks at once, one per 128-bit lane (every step works within lanes) ----
[[gnu::target("avx2"), gnu::always_inline]] inline Wide2 MulAdd2(__m256i a, __m256i b, int64_t ca,
                                                                 int64_t cb) {
    const auto a16 = static_cast<int16_t>(ca);
    const auto b16 = static_cast<int16_t>(cb);
    const __m256i c = _mm256_set_epi16(b16, a16, b16, a16, b16, a16, b16, a16, b16, a16, b16, a16,
                                       b16, a16, b16, a16);
    return {_mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), c),
            _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), c)};
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i DescalePack2(Wide2 v, int shift) {
    const __m256i round = _mm256_set1_epi32(1 << (shift - 1));
    const __m128i count = _mm_cvtsi32_si128(shift);
    return _mm256_packs_epi32(_mm256_sra_epi32(_mm256_add_epi32(v.lo, round), count),
                              _mm256_sra_epi32(_mm256_add_epi32(v.hi, round), count));
}

[[gnu::target("avx2"), gnu::always_inline]] inline int OutOfRange2(const __m256i* v) {
    const __m256i high = _mm256_set1_epi16(kFastLimit);
    const __m256i low = _mm256_set1_epi16(-kFastLimit);
    __m256i any = _mm256_setzero_si256();
    for (int i = 0; i < 8; ++i) {
        any = _mm256_or_si256(
            any, _mm256_or_si256(_mm256_cmpgt_epi16(v[i], high), _mm256_cmpgt_epi16(low, v[i])));
    }
    return _mm256_movemask_epi8(any);
}

[[gnu::target("avx2"), gnu::always_inline]] inline void Idct8Avx2(__m256i* d, int shift) {
    const Wide2 tmp0 = MulAdd2(d[0], d[4], 1 << kConstBits, 1 << kConstBits);
    const Wide2 tmp1 = MulAdd2(d[0], d[4], 1 << kConstBits, -(1 << kConstBits));
    const Wide2 tmp2 = MulAdd2(d[2], d[6], kC0541, kC0541 - kC1847);
    const Wide2 tmp3 = MulAdd2(d[2], d[6], kC0541 + kC0765, kC0541);
    const Wide2 tmp10 = Add2(tmp0, tmp3), tmp13 = Sub2(tmp0, tmp3);
    const Wide2 tmp11 = Add2(tmp1, tmp2), tmp12 = Sub2(tmp1, tmp2);

    const __m256i z3 = _mm256_add_epi16(d[7], d[3]);
    const __m256i z4 = _mm256_add_epi16(d[5], d[1]);
    const Wide2 z3p = MulAdd2(z3, z4, kC1175 - kC1961, kC1175);
    const Wide2 z4p = MulAdd2(z3, z4, kC1175, kC1175 - kC0390);
    const Wide2 t0 = Add2(MulAdd2(d[7], d[1], kC0298 - kC0899, -kC0899), z3p);
    const Wide2 t3 = Add2(MulAdd2(d[7], d[1], -kC0899, kC1501 - kC0899), z4p);
    const Wide2 t1 = Add2(MulAdd2(d[5], d[3], kC2053 - kC2562, -kC2562), z4p);
    const Wide2 t2 = Add2(MulAdd2(d[5], d[3], -kC2562, kC3072 - kC2562), z3p);

    d[0] = DescalePack2(Add2(tmp10, t3), shift);
    d[7] = DescalePack2(Sub2(tmp10, t3), shift);
    d[1] = DescalePack2(Add2(tmp11, t2), shift);
    d[6] = DescalePack2(Sub2(tmp11, t2), shift);
    d[2] = DescalePack2(Add2(tmp12, t1), shift);
    d[5] = DescalePack2(Sub2(tmp12, t1), shift);
    d[3] = DescalePack2(Add2(tmp13, t0), shift);
    d[4] = DescalePack2(Sub2(tmp13, t0), shift);
}

// Both blocks, or neither: false when either holds values past the limit.
[[gnu::target("avx2")]] bool IdctStorePairAvx2(const int16_t* a, uint8_t* const* rowsA,
                                               int32_t leftA, const int16_t* b,
                                               uint8_t* const* rowsB, int32_t leftB) {
    __m256i v[8];
    for (int r = 0; r < 8; ++r) {
        v[r] = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 8 * r))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 8 * r)), 1);
    }
    if (OutOfRange2(v) != 0) return false;
    Transpose2(v);
    Idct8Avx2(v, kConstBits - kPass1Bits);
    if (OutOfRange2(v) != 0) return false;
    Transpose2(v);
    Idct8Avx2(v, kConstBits + kPass1Bits + 3);
    const __m256i centre = _mm256_set1_epi16(128);
    for (int r = 0; r < 8; ++r) {
        const __m256i shifted = _mm256_adds_epi16(v[r], centre);
        const __m128i lo = _mm256_castsi256_si128(shifted);
        const __m128i hi = _mm256_extracti128_si256(shifted, 1);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(rowsA[r] + leftA), _mm_packus_epi16(lo, lo));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(rowsB[r] + leftB), _mm_packus_epi16(hi, hi));
    }
    return true;
}

bool HaveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2") != 0;
    return have;
}

}  // namespace

bool JpegIdctStoreFast(const int16_t* block, uint8_t* const* rows, int32_t left) {
    __m128i v[8];
    for (int r = 0; r < 8; ++r)
        v[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * r));
    if (OutOfRange(v) != 0) return false;
    Transpose(v);  // v[k]: entry k of every row
    Idct8Sse2(v, kConstBits - kPass1Bits);
    if (OutOfRange(v) != 0) return false;
    Transpose(v);  // v[r]: row r of the first pass
    Idct8Sse2(v, kConstBits + kPass1Bits + 3);
    const __m128i centre = _mm_set1_epi16(128);
    for (int r = 0; r < 8; ++r) {
        const __m128i samples = _mm_packus_epi16(_mm_adds_epi16(v[r], centre), v[r]);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(rows[r] + left), samples);
    }
    return true;
}

bool JpegIdctStorePairFast(const int16_t* a, uint8_t* const* rowsA, int32_t leftA, const int16_t* b,
                           uint8_t* const* rowsB, int32_t leftB) {
    return HaveAvx2() && IdctStorePairAvx2(a, rowsA, leftA, b, rowsB, leftB);
}

#else

bool JpegIdctStoreFast(const int16_t*, uint8_t* const*, int32_t) { return false; }

bool JpegIdctStorePairFast(const int16_t*, uint8_t* const*, int32_t, const int16_t*,
                           uint8_t* const*, int32_t) {
    return false;
}

#endif
