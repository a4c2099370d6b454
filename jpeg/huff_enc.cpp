// JPEG Huffman entropy encoder: takes the quantised blocks of each MCU, gives the entropy-coded
// segment (T.81 F.1.2) in the 4096-byte output buffer and the DHT segments. The hard things are
// the bit buffer, the 0x00 stuffed after every coded 0xFF, the 1-bit padding and restarts.
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/msg.h"
#include "base/ptr.h"
#include "jpeg/jpeg_state.h"

namespace {

void LoadStandard(JpegHuffTable** slot, const JpegStdHuffData& data) {
    if (*slot == nullptr) {
        *slot = static_cast<JpegHuffTable*>(PtrAlloc(sizeof(JpegHuffTable)));
        if (*slot == nullptr) {
            MsgErrorMemory("JpegStdHuffTables");
            JpegWriteAbandon();
        }
    }
    JpegHuffTable* table = *slot;
    std::memcpy(table->counts, data.counts, sizeof table->counts);
    std::memcpy(table->symbols, data.symbols, static_cast<size_t>(data.symbolCount));
    table->written = 0;
}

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

    // Appends `size` (1 ... 27) bits; `value` has no bits above them.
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
            JpegWriteAbort("JpegWrite: Missing Huffman code table entry");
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

// Size category of a coefficient and its value bits (T.81 F.1.2.1): the low s bits of v, or
// of v - 1 when v is negative.
struct Magnitude {
    int size;
    uint32_t bits;
};

[[gnu::always_inline]] inline Magnitude Categorise(int32_t v) {
    const int32_t sign = v >> 31;
    const uint32_t a = static_cast<uint32_t>((v ^ sign) - sign);
    const int size = static_cast<int>(std::bit_width(a));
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
struct ZigzagMaskTable {
    uint64_t part[8][256];
};

ZigzagMaskTable MakeZigzagMaskTable() {
    int zigzagOf[64] = {};
    for (int k = 0; k < 64; ++k) zigzagOf[JpegZigzag[k]] = k;
    ZigzagMaskTable t{};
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

// Built at start-up from JpegZigzag, which is constant-initialised.
const ZigzagMaskTable kZigzagMask = MakeZigzagMaskTable();

[[gnu::always_inline]] inline uint64_t ToZigzag(uint64_t natural) {
    uint64_t m = 0;
    for (int byte = 0; byte < 8; ++byte) m |= kZigzagMask.part[byte][(natural >> (8 * byte)) & 255];
    return m;
}

// One block (T.81 F.1.2.1, F.1.2.2) whose entry 0 holds the DC difference; the coefficients
// in zigzag order, or in natural order when Natural is set.
template <bool Natural>
[[gnu::always_inline]] inline void CodeBlock(BitSink& sink, const int16_t* block,
                                             const JpegHuffTable* dc, const JpegHuffTable* ac) {
    const Magnitude d = Categorise(block[0]);
    sink.PutSymbol(dc, d.size, d.bits, d.size);

    // The nonzero AC coefficients in zigzag order, walked from the lowest position.
    const uint64_t stored = NonzeroMask(block);
    uint64_t nonzero = (Natural ? ToZigzag(stored) : stored) & ~uint64_t{1};
    int last = 0;
    while (nonzero != 0) {
        const int k = std::countr_zero(nonzero);
        nonzero &= nonzero - 1;
        int run = k - last - 1;
        while (run > 15) {
            sink.PutSymbol(ac, 0xF0, 0, 0);
            run -= 16;
        }
        const Magnitude a = Categorise(block[Natural ? JpegZigzag[k] : k]);
        sink.PutSymbol(ac, 16 * run + a.size, a.bits, a.size);
        last = k;
    }
    if (last < 63) sink.PutSymbol(ac, 0x00, 0, 0);
}

template <bool Natural>
[[gnu::always_inline]] inline void EncodeMcu(int16_t (*blocks)[64]) {
    JpegStateRecord& s = JpegState;
    if (s.restartInterval != 0) {
        if (s.restartsToGo == 0) JpegEmitRestart();
        --s.restartsToGo;
    }
    BitSink sink;
    for (int b = 0; b < s.blocksInMcu; ++b) {
        const int i = s.mcuMembership[b];
        const JpegComponent& c = s.components[i];
        const int16_t dc = blocks[b][0];
        blocks[b][0] = static_cast<int16_t>(dc - s.lastDc[i]);
        s.lastDc[i] = dc;
        CodeBlock<Natural>(sink, blocks[b], JpegDcHuffSlots[c.dcTableNo],
                           JpegAcHuffSlots[c.acTableNo]);
    }
    sink.Store();
}

void AppendUnstuffed(uint8_t b) {
    if (JpegOutFill >= JpegOutBufferSize) JpegFlushBuffer();
    JpegOutBuffer[JpegOutFill++] = b;
}

}  // namespace

void JpegStdHuffTables() {
    LoadStandard(&JpegDcHuffSlots[0], JpegStdDcLuminance);
    LoadStandard(&JpegAcHuffSlots[0], JpegStdAcLuminance);
    LoadStandard(&JpegDcHuffSlots[1], JpegStdDcChrominance);
    LoadStandard(&JpegAcHuffSlots[1], JpegStdAcChrominance);
}

void JpegHuffDerive(JpegHuffTable* table) {
    uint8_t sizes[256];
    uint16_t codes[256];
    const int16_t n = JpegHuffCodeList(table, sizes, codes);
    std::memset(table->lengths, 0, sizeof table->lengths);
    for (int p = 0; p < n; ++p) {
        table->codes[table->symbols[p]] = codes[p];
        table->lengths[table->symbols[p]] = sizes[p];
    }
}

void JpegHuffStart() {
    JpegStateRecord& s = JpegState;
    JpegBitBuffer = 0;
    JpegBitCount = 0;
    for (int i = 0; i < s.numComponents; ++i) {
        JpegHuffTable* dc = JpegDcHuffSlots[s.components[i].dcTableNo];
        JpegHuffTable* ac = JpegAcHuffSlots[s.components[i].acTableNo];
        if (dc == nullptr || ac == nullptr) {
            JpegWriteAbort("JpegWrite: Use of undefined Huffman table");
        }
        JpegHuffDerive(dc);
        JpegHuffDerive(ac);
        s.lastDc[i] = 0;
    }
    s.restartsToGo = s.restartInterval;
    s.nextRestartNumber = 0;
}

void JpegEncodeMcu(int16_t (*blocks)[64]) { EncodeMcu<false>(blocks); }

// Built twice, for processors with the bit-manipulation instructions of 2013 and for all:
// the same code, so the same bits (the stages above are inlined into each form). The choice is
// made by the loader (an ELF ifunc), which Windows programs do not have: there the one form
// for all processors is built.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && defined(__ELF__)
[[gnu::target_clones("arch=haswell", "default")]]
#endif
void JpegEncodeMcuNatural(int16_t (*blocks)[64]) {
    EncodeMcu<true>(blocks);
}

void JpegEncodeBlock(const int16_t* block, const JpegHuffTable* dcTable,
                     const JpegHuffTable* acTable) {
    BitSink sink;
    CodeBlock<false>(sink, block, dcTable, acTable);
    sink.Store();
}

void JpegPutBits(uint16_t value, int16_t size) {
    if (size <= 0) JpegWriteAbort("JpegWrite: Missing Huffman code table entry");
    BitSink sink;
    sink.Put(static_cast<uint32_t>(value) & ((1u << size) - 1), size);
    sink.Store();
}

void JpegFlushBits() {
    JpegPutBits(0x7F, 7);
    JpegBitBuffer = 0;
    JpegBitCount = 0;
}

void JpegFlushBuffer() {
    if (JpegOutFill > 0) {
        if (JpegStreamWrite(JpegOutBuffer, JpegOutFill) < JpegOutFill) {
            JpegOutFill = 0;
            JpegWriteAbort("JpegWrite: Output file write error");
        }
    }
    JpegOutFill = 0;
}

void JpegEmitRestart() {
    JpegStateRecord& s = JpegState;
    JpegFlushBits();
    AppendUnstuffed(0xFF);
    AppendUnstuffed(static_cast<uint8_t>(0xD0 + s.nextRestartNumber));
    for (int i = 0; i < s.numComponents; ++i) s.lastDc[i] = 0;
    s.restartsToGo = s.restartInterval;
    s.nextRestartNumber = static_cast<int16_t>((s.nextRestartNumber + 1) & 7);
}

void JpegWriteDht(int16_t slot, int16_t isAc) {
    JpegHuffTable* table = isAc != 0 ? JpegAcHuffSlots[slot] : JpegDcHuffSlots[slot];
    if (table == nullptr) JpegWriteAbort("JpegWrite: Huffman table not defined");
    if (table->written != 0) return;
    int32_t m = 0;
    for (int length = 1; length <= 16; ++length) m += table->counts[length];
    JpegWriteMarker(0xC4);
    JpegWriteWord(19 + m);
    JpegWriteByte(isAc != 0 ? slot + 16 : slot);
    JpegStreamWrite(table->counts + 1, 16);
    JpegStreamWrite(table->symbols, m > 256 ? 256 : m);
    table->written = 1;
}
