// TIFF writer, SSSE3 form of the red and blue exchange: five groups of three bytes per 16-byte
// shuffle; the 16th byte stored is rewritten by the next step, and the last groups go through
// the reference form, so the bytes are those of TiffSwapCopy.
#include "base/cpu.h"

#if RASTREX_X86
#include <immintrin.h>

#include "tiff/tiff_forms.h"

void TiffSwapCopySsse3(uint8_t* out, const uint8_t* in, uint32_t length) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    uint32_t i = 0;
    for (; i + 16 <= length; i += 15) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_shuffle_epi8(v, order));
    }
    TiffSwapCopy(out + i, in + i, length - i);
}
#endif
