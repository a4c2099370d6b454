// The entropy coder's parts for the bands form of the writer, built for the compiler's
// baseline so that they exist on every processor: the band coder (huff_enc_fast.h) for the
// levels without a build of their own, and the stitching of a band's bits into the stream. Also
// the table of zigzag bit masks that every build of the fast coder shares.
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

uint32_t LoadWord(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

}  // namespace

// Built at start-up from JpegZigzag, which is constant-initialised.
const JpegZigzagMasks JpegZigzagMask = MakeZigzagMasks();

int64_t JpegEncodeBand(int16_t* blocks, int32_t mcuCount, int16_t* lastDc, uint8_t* out) {
    return EncodeBand(blocks, mcuCount, lastDc, out);
}

void JpegAppendBits(const uint8_t* bits, int64_t bitCount) {
    // Through the coder's own bit sink, 32 bits at a time: it puts each byte where it belongs
    // after the bits before it and stuffs a 0x00 behind every 0xFF there.
    BitSink sink;
    const int64_t words = bitCount / 32;
    for (int64_t w = 0; w < words; ++w, bits += 4) sink.Put(LoadWord(bits), 32);
    const int rest = static_cast<int>(bitCount % 32);
    if (rest > 0) {
        uint32_t word = 0;
        for (int i = 0; 8 * i < rest; ++i) word |= static_cast<uint32_t>(bits[i]) << (24 - 8 * i);
        sink.Put(word >> (32 - rest), rest);
    }
    sink.Store();
}
