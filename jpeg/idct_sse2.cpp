// Inverse DCT and store, SSE2 form: one row or column per 16-bit lane, then the clamp to
// samples. The sums of the reference form regrouped into multiply-adds of lane pairs
// (z1 = (d2 + d6) c + d2 c' is d2 (c + c') + d6 c, and so on) give the same integers in 32 bits
// as long as no sum overflows: inputs of each pass below 2^13 keep every sum below 2^31, so
// blocks with larger values, which only damaged data has, go the reference way. The packing
// saturates exactly as Saturate does.
#include "base/cpu.h"

#if RASTREX_X86
#include <immintrin.h>

#include "jpeg/dct_constants.h"
#include "jpeg/jpeg_forms.h"
#include "jpeg/simd_sse2.h"

namespace {

using JpegSimd::Add;
using JpegSimd::Sub;
using JpegSimd::Transpose;
using JpegSimd::Wide;

constexpr int kFastLimit = 8191;

Wide MulAdd(__m128i a, __m128i b, int32_t ca, int32_t cb) {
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
    const Wide tmp0 = MulAdd(d[0], d[4], 1 << kDctConstBits, 1 << kDctConstBits);
    const Wide tmp1 = MulAdd(d[0], d[4], 1 << kDctConstBits, -(1 << kDctConstBits));
    const Wide tmp2 = MulAdd(d[2], d[6], kC0_541196100, kC0_541196100 - kC1_847759065);
    const Wide tmp3 = MulAdd(d[2], d[6], kC0_541196100 + kC0_765366865, kC0_541196100);
    const Wide tmp10 = Add(tmp0, tmp3), tmp13 = Sub(tmp0, tmp3);
    const Wide tmp11 = Add(tmp1, tmp2), tmp12 = Sub(tmp1, tmp2);

    const __m128i z3 = _mm_add_epi16(d[7], d[3]);
    const __m128i z4 = _mm_add_epi16(d[5], d[1]);
    const Wide z3p = MulAdd(z3, z4, kC1_175875602 - kC1_961570560, kC1_175875602);
    const Wide z4p = MulAdd(z3, z4, kC1_175875602, kC1_175875602 - kC0_390180644);
    const Wide t0 = Add(MulAdd(d[7], d[1], kC0_298631336 - kC0_899976223, -kC0_899976223), z3p);
    const Wide t3 = Add(MulAdd(d[7], d[1], -kC0_899976223, kC1_501321110 - kC0_899976223), z4p);
    const Wide t1 = Add(MulAdd(d[5], d[3], kC2_053119869 - kC2_562915447, -kC2_562915447), z4p);
    const Wide t2 = Add(MulAdd(d[5], d[3], -kC2_562915447, kC3_072711026 - kC2_562915447), z3p);

    d[0] = DescalePack(Add(tmp10, t3), shift);
    d[7] = DescalePack(Sub(tmp10, t3), shift);
    d[1] = DescalePack(Add(tmp11, t2), shift);
    d[6] = DescalePack(Sub(tmp11, t2), shift);
    d[2] = DescalePack(Add(tmp12, t1), shift);
    d[5] = DescalePack(Sub(tmp12, t1), shift);
    d[3] = DescalePack(Add(tmp13, t0), shift);
    d[4] = DescalePack(Sub(tmp13, t0), shift);
}

}  // namespace

bool JpegIdctStoreSse2(const int16_t* block, uint8_t* const* rows, int32_t left) {
    __m128i v[8];
    for (int r = 0; r < 8; ++r)
        v[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * r));
    if (OutOfRange(v) != 0) return false;
    Transpose(v);  // v[k]: entry k of every row
    Idct8Sse2(v, kDctConstBits - kDctPass1Bits);
    if (OutOfRange(v) != 0) return false;
    Transpose(v);  // v[r]: row r of the first pass
    Idct8Sse2(v, kDctConstBits + kDctPass1Bits + 3);
    const __m128i centre = _mm_set1_epi16(128);
    for (int r = 0; r < 8; ++r) {
        const __m128i samples = _mm_packus_epi16(_mm_adds_epi16(v[r], centre), v[r]);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(rows[r] + left), samples);
    }
    return true;
}

#endif
