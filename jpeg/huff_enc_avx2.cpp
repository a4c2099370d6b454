// The fast entropy coder built for the AVX2 level (huff_enc_fast.h): the same code as the
// SSE2 build, so the same bits, with the bit counts and shifts of BMI1, BMI2 and LZCNT inlined.
#include "base/cpu.h"

#if RASTREX_X86
#include "jpeg/huff_enc_fast.h"

void JpegEncodeMcuAvx2(int16_t (*blocks)[64]) { EncodeMcu(blocks); }

int64_t JpegEncodeBandAvx2(int16_t* blocks, int32_t mcuCount, int16_t* lastDc, uint8_t* out) {
    return EncodeBand(blocks, mcuCount, lastDc, out);
}

#endif
