// The AVX-512 block of the track painter's fast form: 64 cells at a time without a branch on
// what they hold. Each channel's bytes are chosen under the masks of the cells' characters,
// each 128-bit lane interleaves its 16 cells into blue, green, red as the AVX2 block does, and
// three permutations put the lanes' parts in the row's order, so that three 64-byte stores
// write the 192 bytes. (The AVX2 block stores a block of one character from a pattern; about
// half of a track picture's blocks are, and choosing between the two took as long as the
// painting.)
#include "app/track_paint.h"

#if RASTREX_X86
#include <immintrin.h>

#include "base/shuffle.h"

namespace {

// The interleaving masks of base/shuffle.h for all four lanes.
constexpr ShuffleMasksWide<64> QuadInterleave = ShuffleMakeWideInterleave<64>();

// A byte repeated over a register, kept from constant folding as in the AVX2 block: made once,
// then kept in a register.
[[gnu::always_inline]] inline __m512i Repeated(uint8_t byte) {
    __m512i v = _mm512_set1_epi8(static_cast<char>(byte));
    __asm__("" : "+v"(v));
    return v;
}

}  // namespace

// The colours as in TrackPaintPairs: A ... Z red 125 + 5k, green 255 - 5k; w white, '.' grey
// 80, r, g and b full red, green and blue; anything else black.
int32_t TrackPaintQuads(uint8_t* p, const uint8_t* text, int32_t quads, int32_t x, int32_t y) {
    // Up to eight blocks a round, their markers collected after them, so that no call in the
    // painting loop sends its constants out of the registers.
    constexpr int32_t kRound = 8;
    const __m512i bang = Repeated('!');
    const __m512i star = Repeated('*');
    const __m512i letterA = Repeated('A');
    const __m512i letters = Repeated(25);
    const __m512i grey = Repeated('.');
    const __m512i greyLevel = Repeated(80);
    const __m512i white = Repeated('w');
    const __m512i red = Repeated('r');
    const __m512i green = Repeated('g');
    const __m512i blue = Repeated('b');
    const __m512i base = Repeated(125);
    const __m512i full = Repeated(255);
    // Lane L of part j holds bytes 16j ... 16j + 15 of the 48 of cells 16L ... 16L + 15. The
    // row takes, 16 bytes at a time: parts 0 1 2 of lane 0, then of lane 1, 2 and 3.
    const __m512i pick0 = _mm512_setr_epi64(0, 1, 8, 9, 0, 0, 2, 3);    // 0.0 1.0 _ 0.1
    const __m512i put0 = _mm512_setr_epi64(0, 0, 0, 0, 0, 1, 0, 0);     // _ _ 2.0 _
    const __m512i pick1 = _mm512_setr_epi64(2, 3, 10, 11, 0, 0, 4, 5);  // 1.1 2.1 _ 1.2
    const __m512i pick2 = _mm512_setr_epi64(0, 0, 6, 7, 14, 15, 0, 0);  // _ 0.3 1.3 _
    const __m512i put2 = _mm512_setr_epi64(4, 5, 0, 0, 0, 0, 6, 7);     // 2.2 _ _ 2.3
    int32_t n = 0;
    bool ended = false;
    while (n < quads && !ended) {
        const int32_t first = n;
        const int32_t last = quads - n < kRound ? quads : n + kRound;
        uint64_t markers[kRound];
        uint64_t any = 0;
        for (; n < last; ++n) {
            const __m512i v = _mm512_loadu_si512(text + 64 * n);
            if (_mm512_testn_epi8_mask(v, v) != 0) {  // a NUL among them
                ended = true;
                break;
            }
            const auto is = [&](__m512i c) { return _mm512_cmpeq_epi8_mask(v, c); };
            const uint64_t found = is(bang) | is(star);
            markers[n - first] = found;
            any |= found;
            const __m512i k = _mm512_sub_epi8(v, letterA);
            const __mmask64 upper = _mm512_cmple_epu8_mask(k, letters);
            const __m512i k2 = _mm512_add_epi8(k, k);
            const __m512i k5 = _mm512_add_epi8(_mm512_add_epi8(k2, k2), k);
            const __mmask64 isWhite = is(white);
            const __mmask64 isGrey = is(grey);
            __m512i r = _mm512_maskz_add_epi8(upper, k5, base);
            __m512i g = _mm512_maskz_sub_epi8(upper, full, k5);
            __m512i b = _mm512_maskz_mov_epi8(isWhite | is(blue), full);
            r = _mm512_mask_mov_epi8(r, isWhite | is(red), full);
            g = _mm512_mask_mov_epi8(g, isWhite | is(green), full);
            r = _mm512_mask_mov_epi8(r, isGrey, greyLevel);
            g = _mm512_mask_mov_epi8(g, isGrey, greyLevel);
            b = _mm512_mask_mov_epi8(b, isGrey, greyLevel);
            __m512i part[3];
            for (int j = 0; j < 3; ++j) {
                const auto mask = [&](int c) {
                    return _mm512_load_si512(QuadInterleave.mask[j][c]);
                };
                // The three shuffles OR-ed together (0xFE: a | b | c).
                part[j] = _mm512_ternarylogic_epi32(_mm512_shuffle_epi8(b, mask(0)),
                                                    _mm512_shuffle_epi8(g, mask(1)),
                                                    _mm512_shuffle_epi8(r, mask(2)), 0xFE);
            }
            uint8_t* out = p + 192 * n;
            const __m512i out0 = _mm512_mask_permutexvar_epi64(
                _mm512_permutex2var_epi64(part[0], pick0, part[1]), 0x30, put0, part[2]);
            const __m512i out1 = _mm512_mask_blend_epi64(
                0x30, _mm512_permutex2var_epi64(part[1], pick1, part[2]), part[0]);
            const __m512i out2 = _mm512_mask_permutexvar_epi64(
                _mm512_permutex2var_epi64(part[0], pick2, part[1]), 0xC3, put2, part[2]);
            _mm512_storeu_si512(out, out0);
            _mm512_storeu_si512(out + 64, out1);
            _mm512_storeu_si512(out + 128, out2);
        }
        if (any != 0) TrackAddBlockMarkers<64>(text, x, y, first, n, markers);
    }
    return 64 * n;
}
#endif
