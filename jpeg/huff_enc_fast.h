// The fast entropy coder's body, for natural-order blocks: the bits of JpegEncodeMcu on the
// same blocks in zigzag order. The pending bits stay in a 64-bit register for an MCU and leave
// it 32 at a time where none of their bytes is 0xFF; the nonzero coefficients are found as a
// bit mask and walked from the lowest position. The same block coder fills a band's bit string
// (BandSink) for the bands form of the writer. Included once by each level's file
// (huff_enc_sse2.cpp, huff_enc_avx2.cpp) and by the portable huff_enc_band.cpp, each building
// it with its own instructions: every
// piece here has internal linkage, and the bit counts use the compiler's builtins rather than
// <bit>, whose out-of-line templates one level's file could lend to another's.
#pragma once

#include <cstring>

#include "base/cpu.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "jpeg/jpeg_forms.h"
#include "jpeg/jpeg_messages.h"

namespace {

// Pending bits of the running scan kept in registers: `bits` holds `count` bits at its low
// end. Whole bytes leave it in order of production, each full buffer is written out before
// the next byte goes in, and a 0xFF byte is followed by a stuffed 0x00. Between calls the
// state lives in JpegBitBuffer/JpegBitCount (at most 7 bits, left-aligned below bit 24).
class BitSink {
  public:
    BitSink()
        : bits_(JpegBitBuffer >> (24 - JpegBitCount)),
          count_(JpegBitCount),
          out_(JpegOutBuffer),
          fill_(JpegOutFill) {}

    void Store() {
        while (count_ >= 8) EmitTopByte();
        const uint32_t mask = (1u << count_) - 1;
        JpegBitBuffer = (static_cast<uint32_t>(bits_) & mask) << (24 - count_);
        JpegBitCount = static_cast<int16_t>(count_);
        JpegOutFill = static_cast<int16_t>(fill_);
    }

    // Appends `size` (1 ... 32) bits; `value` has no bits above them.
    [[gnu::always_inline]] void Put(uint32_t value, int size) {
        bits_ = (bits_ << size) | value;
        count_ += size;
        if (count_ >= 32) EmitTop32();
    }

    // A symbol's code, and behind it `extraSize` bits of `extra`.
    [[gnu::always_inline]] void PutSymbol(const JpegHuffTable* table, int symbol, uint32_t extra,
                                          int extraSize) {
        const int length = table->lengths[symbol];
        if (length == 0) {
            Store();
            JpegWriteAbort(JpegTextMissingCode);
        }
        Put((static_cast<uint32_t>(table->codes[symbol]) << extraSize) | extra, length + extraSize);
    }

  private:
    // The top 32 of the pending bits: stored as one word when none of its bytes is 0xFF and
    // the buffer has room, else byte by byte with stuffing.
    [[gnu::always_inline]] void EmitTop32() {
        const auto word = static_cast<uint32_t>(bits_ >> (count_ - 32));
        const uint32_t inverted = ~word;
        const bool hasFF = ((inverted - 0x01010101u) & ~inverted & 0x80808080u) != 0;
        if (!hasFF && fill_ + 4 <= JpegOutBufferSize) {
            const uint8_t bytes[4] = {static_cast<uint8_t>(word >> 24),
                                      static_cast<uint8_t>(word >> 16),
                                      static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
            std::memcpy(out_ + fill_, bytes, 4);
            fill_ += 4;
            count_ -= 32;
            return;
        }
        EmitTopByte();
        EmitTopByte();
        EmitTopByte();
        EmitTopByte();
    }

    void EmitTopByte() {
        count_ -= 8;
        const uint8_t b = static_cast<uint8_t>(bits_ >> count_);
        Append(b);
        if (b == 0xFF) Append(0);
    }

    void Append(uint8_t b) {
        if (fill_ >= JpegOutBufferSize) {
            JpegOutFill = static_cast<int16_t>(fill_);
            JpegFlushBuffer();
            fill_ = 0;
        }
        out_[fill_++] = b;
    }

    uint64_t bits_;
    int count_;
    uint8_t* out_;
    int32_t fill_;
};

// Significant bits of a (0 for 0).
[[gnu::always_inline]] inline int BitWidth(uint32_t a) {
    return a == 0 ? 0 : 32 - __builtin_clz(a);
}

// Size category of a coefficient and its value bits (T.81 F.1.2.1): the low s bits of v, or
// of v - 1 when v is negative.
struct Magnitude {
    int size;
    uint32_t bits;
};

[[gnu::always_inline]] inline Magnitude Categorise(int32_t v) {
    const int32_t sign = v >> 31;
    const uint32_t a = static_cast<uint32_t>((v ^ sign) - sign);
    const int size = BitWidth(a);
    const uint32_t bits = static_cast<uint32_t>(v + sign) & ((1u << size) - 1);
    return {size, bits};
}

// Nonzero entries of a block as a bit mask in storage order (bit i for entry i).
[[gnu::always_inline]] inline uint64_t NonzeroMask(const int16_t* block) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    uint64_t mask = 0;
    for (int i = 0; i < 4; ++i) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i + 8));
        const __m128i zeros = _mm_packs_epi16(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero));
        const auto bits = static_cast<uint32_t>(_mm_movemask_epi8(zeros));
        mask |= static_cast<uint64_t>(~bits & 0xFFFFu) << (16 * i);
    }
    return mask;
#else
    uint64_t mask = 0;
    for (int i = 0; i < 64; ++i) mask |= static_cast<uint64_t>(block[i] != 0) << i;
    return mask;
#endif
}

// A natural-order mask turned into zigzag order, a byte at a time.
[[gnu::always_inline]] inline uint64_t ToZigzag(uint64_t natural) {
    uint64_t m = 0;
    for (int byte = 0; byte < 8; ++byte)
        m |= JpegZigzagMask.part[byte][(natural >> (8 * byte)) & 255];
    return m;
}

// One block (T.81 F.1.2.1, F.1.2.2) in natural order whose entry 0 holds the DC difference,
// into a BitSink or a BandSink.
template <class Sink>
[[gnu::always_inline]] inline void CodeBlock(Sink& sink, const int16_t* block,
                                             const JpegHuffTable* dc, const JpegHuffTable* ac) {
    const Magnitude d = Categorise(block[0]);
    sink.PutSymbol(dc, d.size, d.bits, d.size);

    // The nonzero AC coefficients in zigzag order, walked from the lowest position.
    const uint64_t stored = NonzeroMask(block);
    uint64_t nonzero = ToZigzag(stored) & ~uint64_t{1};
    int last = 0;
    while (nonzero != 0) {
        const int k = __builtin_ctzll(nonzero);
        nonzero &= nonzero - 1;
        int run = k - last - 1;
        while (run > 15) {
            sink.PutSymbol(ac, 0xF0, 0, 0);
            run -= 16;
        }
        const Magnitude a = Categorise(block[JpegZigzag[k]]);
        sink.PutSymbol(ac, 16 * run + a.size, a.bits, a.size);
        last = k;
    }
    if (last < 63) sink.PutSymbol(ac, 0x00, 0, 0);
}

// JpegEncodeMcu for natural-order blocks, the bit buffer in registers for the whole MCU.
[[gnu::always_inline]] inline void EncodeMcu(int16_t (*blocks)[64]) {
    JpegRestartStep();
    BitSink sink;
    for (int b = 0; b < JpegState.blocksInMcu; ++b) {
        const JpegComponent& c = JpegDcDifference(blocks[b], b);
        CodeBlock(sink, blocks[b], JpegDcHuffSlots[c.dcTableNo], JpegAcHuffSlots[c.acTableNo]);
    }
    sink.Store();
}

// A band's bits on their own: whole 32-bit words in order, the first bit at the top of the
// first byte, no stuffing (that is done where the band is put in its place in the file, see
// JpegAppendBits). A symbol without a code is remembered instead of ending the write, since a
// band is coded on a worker thread.
class BandSink {
  public:
    explicit BandSink(uint8_t* out) : out_(out) {}

    [[gnu::always_inline]] void Put(uint32_t value, int size) {
        bits_ = (bits_ << size) | value;
        count_ += size;
        if (count_ >= 32) {
            count_ -= 32;
            const auto word = static_cast<uint32_t>(bits_ >> count_);
            const uint8_t bytes[4] = {static_cast<uint8_t>(word >> 24),
                                      static_cast<uint8_t>(word >> 16),
                                      static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
            std::memcpy(out_ + fill_, bytes, 4);
            fill_ += 4;
        }
    }

    [[gnu::always_inline]] void PutSymbol(const JpegHuffTable* table, int symbol, uint32_t extra,
                                          int extraSize) {
        const int length = table->lengths[symbol];
        if (length == 0) missing_ = true;
        Put((static_cast<uint32_t>(table->codes[symbol]) << extraSize) | extra, length + extraSize);
    }

    // The pending bits as the last bytes, left-aligned; the band's length in bits, or -1 when a
    // symbol had no code.
    int64_t Finish() {
        const int64_t total = 8 * static_cast<int64_t>(fill_) + count_;
        for (int left = count_; left > 0; left -= 8) {
            out_[fill_++] =
                static_cast<uint8_t>(left >= 8 ? bits_ >> (left - 8) : bits_ << (8 - left));
        }
        return missing_ ? -1 : total;
    }

  private:
    uint64_t bits_ = 0;
    int count_ = 0;
    uint8_t* out_;
    int64_t fill_ = 0;
    bool missing_ = false;
};

// JpegEncodeBandFn (jpeg_forms.h) for this build.
[[gnu::always_inline]] inline int64_t EncodeBand(int16_t* blocks, int32_t mcuCount, int16_t* lastDc,
                                                 uint8_t* out) {
    const JpegStateRecord& s = JpegState;
    const JpegHuffTable* dcTables[JpegMaxBlocksInMcu];
    const JpegHuffTable* acTables[JpegMaxBlocksInMcu];
    for (int b = 0; b < s.blocksInMcu; ++b) {
        const JpegComponent& c = s.components[s.mcuMembership[b]];
        dcTables[b] = JpegDcHuffSlots[c.dcTableNo];
        acTables[b] = JpegAcHuffSlots[c.acTableNo];
    }
    BandSink sink(out);
    for (int32_t m = 0; m < mcuCount; ++m) {
        for (int b = 0; b < s.blocksInMcu; ++b, blocks += 64) {
            const int i = s.mcuMembership[b];
            const int16_t dc = blocks[0];
            blocks[0] = static_cast<int16_t>(dc - lastDc[i]);
            lastDc[i] = dc;
            CodeBlock(sink, blocks, dcTables[b], acTables[b]);
        }
    }
    return sink.Finish();
}

}  // namespace
