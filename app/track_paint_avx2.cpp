// The AVX2 block of the track painter's fast form: 32 cells at a time, their markers collected
// and their 96 bytes of blue, green, red computed in registers, each 128-bit lane doing the
// work of the SSSE3 block for its 16 cells.
#include "app/track_paint.h"

#if RASTREX_X86
#include <immintrin.h>

#include <cstring>

#include "base/shuffle.h"

namespace {

// The interleaving masks of base/shuffle.h for both lanes.
constexpr ShuffleMasksWide<32> WideInterleave = ShuffleMakeWideInterleave<32>();

// A byte repeated over a register, hidden from constant folding: the compiler would otherwise
// rebuild each constant from an immediate for every pair; this way they are made once, kept in
// registers or read back from the stack.
[[gnu::always_inline]] inline __m256i Repeated(uint8_t byte) {
    __m256i v = _mm256_set1_epi8(static_cast<char>(byte));
    __asm__("" : "+x"(v));
    return v;
}

}  // namespace

// The colours as in TrackPaintSixteenMixed: A ... Z red 125 + 5k, green 255 - 5k; the five
// lower-case codes by comparison; anything else black.
int32_t TrackPaintPairs(uint8_t* p, const uint8_t* text, int32_t pairs, int32_t x, int32_t y,
                        const uint8_t* patterns) {
    // Up to eight pairs a round, their markers collected after them, so that no call in the
    // painting loop sends its constants out of the registers.
    constexpr int32_t kRound = 8;
    const __m256i bang = Repeated('!');
    const __m256i star = Repeated('*');
    const __m256i letterA = Repeated('A');
    const __m256i letters = Repeated(25);
    const __m256i grey = Repeated('.');
    const __m256i greyLevel = Repeated(80);
    const __m256i white = Repeated('w');
    const __m256i red = Repeated('r');
    const __m256i green = Repeated('g');
    const __m256i blue = Repeated('b');
    const __m256i base = Repeated(125);
    const __m256i full = Repeated(255);
    int32_t n = 0;
    bool ended = false;
    while (n < pairs && !ended) {
        const int32_t first = n;
        const int32_t last = pairs - n < kRound ? pairs : n + kRound;
        uint32_t markers[kRound];
        uint32_t any = 0;
        for (; n < last; ++n) {
            const uint8_t* cells = text + 32 * n;
            uint8_t* out = p + 96 * n;
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cells));
            const auto is = [&](__m256i c) { return _mm256_cmpeq_epi8(v, c); };
            if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_setzero_si256())) != 0) {
                ended = true;
                break;
            }
            const auto found =
                static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(is(bang), is(star))));
            markers[n - first] = found;
            any |= found;
            const __m256i one = _mm256_set1_epi8(static_cast<char>(cells[0]));
            if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, one)) == -1) {
                std::memcpy(out, patterns + 48 * cells[0], 48);
                std::memcpy(out + 48, patterns + 48 * cells[0], 48);
                continue;
            }
            const __m256i k = _mm256_sub_epi8(v, letterA);
            const __m256i upper = _mm256_cmpeq_epi8(_mm256_min_epu8(k, letters), k);
            const __m256i k2 = _mm256_add_epi8(k, k);
            const __m256i k5 = _mm256_add_epi8(_mm256_add_epi8(k2, k2), k);
            const __m256i common =
                _mm256_or_si256(is(white), _mm256_and_si256(is(grey), greyLevel));
            const __m256i r = _mm256_or_si256(_mm256_or_si256(common, is(red)),
                                              _mm256_and_si256(upper, _mm256_add_epi8(k5, base)));
            const __m256i g = _mm256_or_si256(_mm256_or_si256(common, is(green)),
                                              _mm256_and_si256(upper, _mm256_sub_epi8(full, k5)));
            const __m256i b = _mm256_or_si256(common, is(blue));
            const __m256i channels[3] = {b, g, r};
            for (int j = 0; j < 3; ++j) {
                __m256i bytes = _mm256_setzero_si256();
                for (int c = 0; c < 3; ++c) {
                    const __m256i from = _mm256_load_si256(
                        reinterpret_cast<const __m256i*>(WideInterleave.mask[j][c]));
                    bytes = _mm256_or_si256(bytes, _mm256_shuffle_epi8(channels[c], from));
                }
                // The low lane holds part j of the first 16 cells, the high lane that of the
                // next 16.
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * j),
                                 _mm256_castsi256_si128(bytes));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 48 + 16 * j),
                                 _mm256_extracti128_si256(bytes, 1));
            }
        }
        if (any != 0) TrackAddBlockMarkers<32>(text, x, y, first, n, markers);
    }
    return 32 * n;
}
#endif
