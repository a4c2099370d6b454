// Upsampling, SSE2 form: a row doubled in place eight samples at a time, from the right (each
// step loads before it stores, and its stores lie at or right of what it loaded), after the
// samples past the last multiple of eight one by one.
#include "base/cpu.h"

#if RASTREX_X86
#include <emmintrin.h>

#include "jpeg/jpeg_forms.h"

void JpegDoubleRowSse2(uint8_t* row, int32_t w) {
    int32_t x = w;
    for (; x % 8 != 0; --x) {
        row[2 * x - 1] = row[x - 1];
        row[2 * x - 2] = row[x - 1];
    }
    for (; x >= 8; x -= 8) {
        const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + x - 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 2 * (x - 8)), _mm_unpacklo_epi8(v, v));
    }
}

#endif
