// The fast entropy coder built for the SSE2 level (huff_enc_fast.h).
#include "base/cpu.h"

#if RASTREX_X86
#include "jpeg/huff_enc_fast.h"

void JpegEncodeMcuSse2(int16_t (*blocks)[64]) { EncodeMcu(blocks); }

#endif
