// The SSSE3 block of the track painter's fast form: takes 16 cells of painting or colourless
// characters, gives their 48 bytes of blue, green, red. The colours are computed in registers
// and the three channels interleaved by byte shuffles.
#include "app/track_paint.h"

#if RASTREX_X86
#include <tmmintrin.h>

#include "base/shuffle.h"

// A ... Z: red 125 + 5k, green 255 - 5k; the five lower-case codes by comparison; anything
// else black. Each channel is an OR of exclusive cases, 0 where none applies.
void TrackPaintSixteenMixed(uint8_t* p, const uint8_t* text) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
    const auto is = [&](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
    const __m128i k = _mm_sub_epi8(v, _mm_set1_epi8('A'));
    const __m128i upper = _mm_cmpeq_epi8(_mm_min_epu8(k, _mm_set1_epi8(25)), k);
    const __m128i k2 = _mm_add_epi8(k, k);
    const __m128i k5 = _mm_add_epi8(_mm_add_epi8(k2, k2), k);
    const __m128i white = is('w');
    const __m128i grey = _mm_and_si128(is('.'), _mm_set1_epi8(80));
    const __m128i common = _mm_or_si128(white, grey);
    const __m128i red = _mm_or_si128(_mm_or_si128(common, is('r')),
                                     _mm_and_si128(upper, _mm_add_epi8(k5, _mm_set1_epi8(125))));
    const __m128i green =
        _mm_or_si128(_mm_or_si128(common, is('g')),
                     _mm_and_si128(upper, _mm_sub_epi8(_mm_set1_epi8(static_cast<char>(255)), k5)));
    const __m128i blue = _mm_or_si128(common, is('b'));
    const __m128i channels[3] = {blue, green, red};
    for (int j = 0; j < 3; ++j) {
        __m128i out = _mm_setzero_si128();
        for (int c = 0; c < 3; ++c) {
            const __m128i from =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(ShuffleInterleave.mask[j][c]));
            out = _mm_or_si128(out, _mm_shuffle_epi8(channels[c], from));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16 * j), out);
    }
}
#endif
