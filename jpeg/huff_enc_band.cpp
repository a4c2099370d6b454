// The entropy coder's parts for the bands form of the writer, built for the compiler's
// baseline so that they exist on every processor: the band coder (huff_enc_fast.h) for the
// levels without a build of their own, and the placing of a band's bits at their bit position
// in the scan with the stuffing, which each band's worker does for its own band. Also
// the table of zigzag bit masks that every build of the fast coder shares.
#include "jpeg/huff_enc_fast.h"

namespace {

constexpr JpegZigzagMasks MakeZigzagMasks() {
    const ZigzagOrder order = MakeZigzagOrder();
    int zigzagOf[64] = {};
    for (int k = 0; k < 64; ++k) zigzagOf[order.at[k]] = k;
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

constexpr JpegBitWidths MakeBitWidths() {
    JpegBitWidths t{};
    for (int32_t a = 1, width = 1; a <= 32767; ++a) {
        if (a == 1 << width) ++width;
        t.of[a] = static_cast<uint8_t>(width);          // v = a
        t.of[65535 - a] = static_cast<uint8_t>(width);  // v = -a: the word of -a - 1
    }
    return t;
}

uint32_t LoadWord(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

}  // namespace

constinit const JpegZigzagMasks JpegZigzagMask = MakeZigzagMasks();
constinit const JpegBitWidths JpegBitWidth = MakeBitWidths();

int64_t JpegEncodeBand(int16_t* blocks, int32_t mcuCount, int16_t* lastDc, uint8_t* out) {
    return EncodeBand(blocks, mcuCount, lastDc, out);
}

JpegBitCarry JpegCarryAfter(const uint8_t* bits, int64_t bitCount, JpegBitCarry in) {
    const int n = static_cast<int>((in.count + bitCount) % 8);
    if (bitCount < n) {
        // A band too short to fill the byte it starts: all of it joins the carry.
        const uint32_t head = bitCount > 0 ? bits[0] >> (8 - bitCount) : 0u;
        return {((in.bits << bitCount) | head) & ((1u << n) - 1), n};
    }
    const int64_t from = bitCount - n;
    const int64_t i = from / 8;
    const uint32_t next = 8 * (i + 1) < bitCount ? bits[i + 1] : 0u;
    const uint32_t pair = static_cast<uint32_t>(bits[i]) << 8 | next;
    const int shift = 16 - static_cast<int>(from % 8) - n;
    return {(pair >> shift) & ((1u << n) - 1), n};
}

int64_t JpegStuffBits(const uint8_t* bits, int64_t bitCount, JpegBitCarry in, uint8_t* out) {
    // The carry's bits at the low end of a 64-bit register, then the band's 32 at a time; each
    // top 32 go out as one word where none of its bytes is 0xFF, else byte by byte.
    uint64_t pending = in.bits;
    int count = in.count;
    uint8_t* const start = out;
    auto emitByte = [&] {
        count -= 8;
        const auto b = static_cast<uint8_t>(pending >> count);
        *out++ = b;
        if (b == 0xFF) *out++ = 0;
    };
    const int64_t words = bitCount / 32;
    for (int64_t w = 0; w < words; ++w, bits += 4) {
        pending = (pending << 32) | LoadWord(bits);
        count += 32;
        const auto word = static_cast<uint32_t>(pending >> (count - 32));
        const uint32_t inverted = ~word;
        if (((inverted - 0x01010101u) & ~inverted & 0x80808080u) == 0) {
            const uint8_t bytes[4] = {static_cast<uint8_t>(word >> 24),
                                      static_cast<uint8_t>(word >> 16),
                                      static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
            std::memcpy(out, bytes, 4);
            out += 4;
            count -= 32;
        } else {
            for (int k = 0; k < 4; ++k) emitByte();
        }
    }
    const int rest = static_cast<int>(bitCount % 32);
    if (rest > 0) {
        uint32_t word = 0;
        for (int i = 0; 8 * i < rest; ++i) word |= static_cast<uint32_t>(bits[i]) << (24 - 8 * i);
        pending = (pending << rest) | (word >> (32 - rest));
        count += rest;
    }
    while (count >= 8) emitByte();
    return out - start;
}
