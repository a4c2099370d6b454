// Inverse DCT and store, AVX2 form: the SSE2 form for two blocks at once, one per 128-bit lane
// (every step works within lanes); both blocks stored, or neither when either holds values
// past the SSE2 form's limit.
#include "base/cpu.h"

#if RASTREX_X86
#include <immintrin.h>

#include "jpeg/dct_constants.h"
#include "jpeg/jpeg_forms.h"
#include "jpeg/simd_avx2.h"

namespace {

using JpegSimd::Add2;
using JpegSimd::Sub2;
using JpegSimd::Transpose2;
using JpegSimd::Wide2;

// Largest magnitude either pass accepts; two such inputs still add up within a 16-bit lane (8191 +
// 8191 = 16382).
constexpr int kFastLimit = 8191;

// Gives a * ca + b * cb in 32 bits for each 16-bit lane: interleaving puts each a beside its b, so
// one madd forms both products and their sum. ca and cb must fit int16_t, as the casts would
// silently cut them.
inline Wide2 MulAdd2(__m256i a, __m256i b, int32_t ca, int32_t cb) {
    const auto a16 = static_cast<int16_t>(ca);
    const auto b16 = static_cast<int16_t>(cb);
    const __m256i c = _mm256_set_epi16(b16, a16, b16, a16, b16, a16, b16, a16, b16, a16, b16, a16,
                                       b16, a16, b16, a16);
    return {_mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), c),
            _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), c)};
}

// Adds half a unit, then shifts arithmetically, so halves round up: with shift 3, 12 gives 2 and
// -12 gives -1. The pack works per 128-bit lane and so restores the order that MulAdd2's unpacks
// split.
inline __m256i DescalePack2(Wide2 v, int shift) {
    const __m256i round = _mm256_set1_epi32(1 << (shift - 1));
    const __m128i count = _mm_cvtsi32_si128(shift);
    return _mm256_packs_epi32(_mm256_sra_epi32(_mm256_add_epi32(v.lo, round), count),
                              _mm256_sra_epi32(_mm256_add_epi32(v.hi, round), count));
}

// The mask may have its top bit set and be negative, so callers compare with zero.
inline int OutOfRange2(const __m256i* v) {
    const __m256i high = _mm256_set1_epi16(kFastLimit);
    const __m256i low = _mm256_set1_epi16(-kFastLimit);
    __m256i any = _mm256_setzero_si256();
    for (int i = 0; i < 8; ++i) {
        any = _mm256_or_si256(
            any, _mm256_or_si256(_mm256_cmpgt_epi16(v[i], high), _mm256_cmpgt_epi16(low, v[i])));
    }
    return _mm256_movemask_epi8(any);
}

// Works in place: d[k] holds input k of sixteen independent transforms, and every input is read
// before the first output is written.
inline void Idct8Avx2(__m256i* d, int shift) {
    const Wide2 tmp0 = MulAdd2(d[0], d[4], 1 << kDctConstBits, 1 << kDctConstBits);
    const Wide2 tmp1 = MulAdd2(d[0], d[4], 1 << kDctConstBits, -(1 << kDctConstBits));
    const Wide2 tmp2 = MulAdd2(d[2], d[6], kC0_541196100, kC0_541196100 - kC1_847759065);
    const Wide2 tmp3 = MulAdd2(d[2], d[6], kC0_541196100 + kC0_765366865, kC0_541196100);
    const Wide2 tmp10 = Add2(tmp0, tmp3), tmp13 = Sub2(tmp0, tmp3);
    const Wide2 tmp11 = Add2(tmp1, tmp2), tmp12 = Sub2(tmp1, tmp2);

    // These sums stay 16 bits wide and would wrap without the caller's range check.
    const __m256i z3 = _mm256_add_epi16(d[7], d[3]);
    const __m256i z4 = _mm256_add_epi16(d[5], d[1]);
    const Wide2 z3p = MulAdd2(z3, z4, kC1_175875602 - kC1_961570560, kC1_175875602);
    const Wide2 z4p = MulAdd2(z3, z4, kC1_175875602, kC1_175875602 - kC0_390180644);
    const Wide2 t0 = Add2(MulAdd2(d[7], d[1], kC0_298631336 - kC0_899976223, -kC0_899976223), z3p);
    const Wide2 t3 = Add2(MulAdd2(d[7], d[1], -kC0_899976223, kC1_501321110 - kC0_899976223), z4p);
    const Wide2 t1 = Add2(MulAdd2(d[5], d[3], kC2_053119869 - kC2_562915447, -kC2_562915447), z4p);
    const Wide2 t2 = Add2(MulAdd2(d[5], d[3], -kC2_562915447, kC3_072711026 - kC2_562915447), z3p);

    // Outputs k and 7 - k are the sum and difference of the same even and odd parts.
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
}  // namespace

bool JpegIdctStorePairAvx2(const int16_t* a, uint8_t* const* rowsA, int32_t leftA, const int16_t* b,
                           uint8_t* const* rowsB, int32_t leftB) {
    __m256i v[8];
    for (int r = 0; r < 8; ++r) {
        v[r] = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 8 * r))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 8 * r)), 1);
    }
    if (OutOfRange2(v) != 0) return false;
    Transpose2(v);
    Idct8Avx2(v, kDctConstBits - kDctPass1Bits);
    // The first pass can grow values past the limit even from accepted input. Its pack saturates
    // at 32767 or -32768, which this check still catches, and nothing has been stored yet.
    if (OutOfRange2(v) != 0) return false;
    Transpose2(v);
    // Takes out the extra bits kept by the first pass, and the factor 8 of the two-dimensional
    // transform.
    Idct8Avx2(v, kDctConstBits + kDctPass1Bits + 3);
    const __m256i centre = _mm256_set1_epi16(128);
    for (int r = 0; r < 8; ++r) {
        // Saturating, since 32767 + 128 would otherwise wrap negative and be stored as 0 instead
        // of 255.
        const __m256i shifted = _mm256_adds_epi16(v[r], centre);
        const __m128i lo = _mm256_castsi256_si128(shifted);
        const __m128i hi = _mm256_extracti128_si256(shifted, 1);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(rowsA[r] + leftA), _mm_packus_epi16(lo, lo));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(rowsB[r] + leftB), _mm_packus_epi16(hi, hi));
    }
    return true;
}

#endif
