// The fast entropy coder built for the SSE2 level (huff_enc_fast.h), and the table of zigzag
// bit masks it shares with the other levels' builds: SSE2 is the baseline wherever these
// forms exist, so the table's start-up code runs on every such processor.
#include "base/cpu.h"

#if RASTREX_X86
#include "jpeg/huff_enc_fast.h"

namespace {

JpegZigzagMasks MakeZigzagMasks() {
    int zigzagOf[64] = {};
    for (int k = 0; k < 64; ++k) zigzagOf[JpegZigzag[k]] = k;
    JpegZigzagMasks t{};
    for (int byte = 0; byte < 8; ++byte) {
        for (int v = 0; v < 256; ++v) {
            uint64_t m = 0;
            for (int bit = 0; bit < 8; ++bit) {
                if ((v >> bit) & 1) m |= uint64_t{1} << zigzagOf[8 * byte + bit];
            }
            t.part[byte][v] = m;
        }
    }
    return t;
}

}  // namespace

// Built at start-up from JpegZigzag, which is constant-initialised.
const JpegZigzagMasks JpegZigzagMask = MakeZigzagMasks();

void JpegEncodeMcuSse2(int16_t (*blocks)[64]) { EncodeMcu(blocks); }

#endif
