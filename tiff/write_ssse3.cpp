// TIFF writer, SSSE3 form of the red and blue exchange: five groups of three bytes per 16-byte
// shuffle, four shuffles a round; the 16th byte stored is rewritten by the next step, and the
// last groups go through the reference form, so the bytes are those of TiffSwapCopy.
#include "base/cpu.h"

#if RASTREX_X86
#include <immintrin.h>

#include "tiff/tiff_forms.h"

void TiffSwapCopySsse3(uint8_t* out, const uint8_t* in, uint32_t length) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    const auto step = [&order](uint8_t* to, const uint8_t* from) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_shuffle_epi8(v, order));
    };
    const uint8_t* const end = in + length;
    // Four steps a round while the last one's 16 bytes fit, in order, since each step's 16th
    // byte is the next one's first.
    while (end - in >= 4 * 15 + 1) {
        step(out, in);
        step(out + 15, in + 15);
        step(out + 30, in + 30);
        step(out + 45, in + 45);
        in += 60;
        out += 60;
    }
    while (end - in >= 16) {
        step(out, in);
        in += 15;
        out += 15;
    }
    TiffSwapCopy(out, in, static_cast<uint32_t>(end - in));
}
#endif
