// The placing of a band's bits behind the carry with the stuffing (JpegStuffBits), 32 bytes a
// step for processors with AVX-512 VBMI2 beside the AVX-512 level, in 64-bit builds. A step
// shifts 32 bytes of the band into their place in the scan, finds their 0xFF bytes, and spreads
// the 32 bytes over 32 + (their number) with a byte expand, leaving a 0x00 behind each 0xFF.
// The reference takes 32 bits a step and goes byte by byte wherever one of them is 0xFF, which
// in coded data is about one 32-bit word in five.
#include "base/cpu.h"

#if RASTREX_X86 && defined(__x86_64__)
#include <immintrin.h>

#include "jpeg/jpeg_forms.h"

__attribute__((target("avx512vbmi2"))) int64_t JpegStuffBitsVbmi2(const uint8_t* bits,
                                                                  int64_t bitCount, JpegBitCarry in,
                                                                  uint8_t* out) {
    const int c = in.count;
    // Whole bytes of the scan from the carry on; the bits after them are JpegCarryAfter's.
    const int64_t n = (c + bitCount) / 8;
    uint8_t* const start = out;
    // Byte k of the scan: the low c bits of the band's byte k - 1 (for k = 0 the carry) above
    // the high 8 - c bits of its byte k, which the band holds for every k below n.
    const auto scanByte = [&](int64_t k) {
        const uint32_t before = k == 0 ? in.bits : bits[k - 1];
        return static_cast<uint8_t>(before << (8 - c) | static_cast<uint32_t>(bits[k]) >> c);
    };
    const auto put = [&](uint8_t byte) {
        *out++ = byte;
        if (byte == 0xFF) *out++ = 0;
    };
    if (n == 0) return 0;
    put(scanByte(0));
    int64_t k = 1;
    const __m128i up = _mm_cvtsi32_si128(8 - c);
    const __m128i down = _mm_cvtsi32_si128(c);
    const __m256i highBits = _mm256_set1_epi8(static_cast<char>(0xFF << (8 - c)));
    const __m256i lowBits = _mm256_set1_epi8(static_cast<char>(0xFF >> c));
    const __m256i allOnes = _mm256_set1_epi8(-1);
    constexpr uint64_t kEven = 0x5555555555555555;
    // A step reads the band's bytes k - 1 ... k + 31 and stores 64 bytes from its first output
    // byte, of which 32 + (its 0xFF bytes) are kept: so it stays within the 2 * n bytes that
    // the scan bytes 0 ... k + 31 may take.
    for (; k + 32 <= n; k += 32) {
        const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bits + k - 1));
        const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bits + k));
        const __m256i scan =
            _mm256_or_si256(_mm256_and_si256(_mm256_sll_epi16(before, up), highBits),
                            _mm256_and_si256(_mm256_srl_epi16(here, down), lowBits));
        const uint32_t ff = _mm256_cmpeq_epi8_mask(scan, allOnes);
        // Two places per byte, the second kept only behind a 0xFF; of the kept places those
        // that take a byte of `scan` (the rest stay 0x00).
        const uint64_t kept = kEven | _pdep_u64(ff, kEven) << 1;
        const uint64_t taken = _pext_u64(kEven, kept);
        _mm512_storeu_si512(out, _mm512_maskz_expand_epi8(taken, _mm512_castsi256_si512(scan)));
        out += 32 + _mm_popcnt_u32(ff);
    }
    for (; k < n; ++k) put(scanByte(k));
    return out - start;
}

#endif
