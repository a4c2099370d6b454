// The fast entropy coder built for the AVX-512 level (huff_enc_fast.h): a block is put in
// zigzag order by two word permutations, its nonzero mask taken by one test per half, and the
// magnitudes and value bits computed on all 32 words of a half at once.
#include "base/cpu.h"

#if RASTREX_X86
#include "jpeg/huff_enc_fast.h"

void JpegEncodeMcuAvx512(int16_t (*blocks)[64]) { EncodeMcu(blocks); }

int64_t JpegEncodeBandAvx512(int16_t* blocks, int32_t mcuCount, int16_t* lastDc, uint8_t* out) {
    return EncodeBand(blocks, mcuCount, lastDc, out);
}

#endif
