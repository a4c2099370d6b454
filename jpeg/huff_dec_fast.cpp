// The fast entropy decoder: the blocks of JpegDecodeBlock, with the bit buffer in registers for
// a block and a short code (with its value bits, where they fit) taken in one lookup. The hard
// thing is to read exactly as the reference reads: the same bytes at the same moments, so that
// a damaged or cut-off file gives the same reports and pixels. The registers hold the
// reference's bit buffer at every step; bytes come in only where the reference's JpegGetBits
// would refill, four at a time in one word where it would take those four without a marker
// (the count it takes from `left` bits, ceil((25 - left) / 8), is (32 - left) / 8), and through
// JpegFillBits itself everywhere else.
#include <cstdint>
#include <cstring>

#include "base/cpu.h"

#if RASTREX_X86
#include <emmintrin.h>
#endif

#include "jpeg/jpeg_forms.h"
#include "jpeg/jpeg_messages.h"

namespace {

// The lookahead entries of JpegHuffTable, packed by Lookahead() below: 0 where the search goes
// on past JpegHuffLookBits bits; else the length at which it ends in bits 16 ... 19, and either
// kBadCode (it ends without a symbol, only in a damaged table) or the symbol in bits 8 ... 15
// with, where its value bits follow inside the same bits, JpegHuffWithValue and the value
// (EXTEND applied) in bits 20 ... 31; bits 0 ... 4 give the bits taken, code and value.
constexpr int32_t kTakenMask = 31;
constexpr int32_t kBadCode = 0x40;
int32_t CodeLength(int32_t entry) { return (entry >> 16) & 15; }
int32_t Symbol(int32_t entry) { return (entry >> 8) & 255; }
int32_t FusedValue(int32_t entry) { return entry >> 20; }

int32_t Lookahead(const JpegHuffTable* table, uint32_t bits) {
    // The search on the bits, and where it ends.
    int used = 0;
    const int32_t index = JpegHuffSearch(table, [&] {
        ++used;
        return used > JpegHuffLookBits
                   ? 0
                   : static_cast<int32_t>((bits >> (JpegHuffLookBits - used)) & 1);
    });
    if (used > JpegHuffLookBits) return 0;
    const auto length = static_cast<uint32_t>(used) << 16;
    if (index < 0) return static_cast<int32_t>(length) | kBadCode | used;
    const int32_t symbol = table->symbols[index];
    const int size = symbol & 15;
    const auto code = static_cast<int32_t>(length | static_cast<uint32_t>(symbol) << 8);
    if (used + size > JpegHuffLookBits) return code | used;
    // The value bits follow inside the same bits (a DC symbol above 15 is refused before its
    // value is used).
    const auto raw =
        static_cast<int32_t>((bits >> (JpegHuffLookBits - used - size)) & JpegBitMask(size));
    const int32_t value = size > 0 ? JpegExtend(raw, size) : 0;
    return static_cast<int32_t>(static_cast<uint32_t>(value) << 20) | code | JpegHuffWithValue |
           (used + size);
}

void LookaheadInit(JpegHuffTable* table) {
    for (uint32_t bits = 0; bits < (1u << JpegHuffLookBits); ++bits) {
        table->lookahead[bits] = Lookahead(table, bits);
    }
}

// The module's bit buffer in registers: the low `left` bits of `bits` are the valid ones, as
// in JpegInBits; a read-ahead may hold up to 32 more for a moment.
class BitReader {
  public:
    BitReader() : bits_(JpegInBits), left_(JpegInBitsLeft) {}

    // Back to the module's buffer (left_ is at most 32 wherever this is called).
    void Save() const {
        JpegInBits = static_cast<uint32_t>(bits_);
        JpegInBitsLeft = static_cast<int16_t>(left_);
    }
    void Load() {
        bits_ = JpegInBits;
        left_ = JpegInBitsLeft;
    }

    int Left() const { return left_; }
    // The next JpegHuffLookBits bits, with zeros behind the valid ones where there are fewer.
    uint32_t Peek() const {
        return static_cast<uint32_t>((bits_ << JpegHuffLookBits) >> left_) &
               JpegBitMask(JpegHuffLookBits);
    }
    void Skip(int n) { left_ -= n; }
    int32_t Take(int n) {
        left_ -= n;
        return static_cast<int32_t>(static_cast<uint32_t>(bits_ >> left_) & JpegBitMask(n));
    }

    // JpegFillBits(need), which the reference runs when it needs more than `left` bits.
    void Refill(int need) {
        const int n = (32 - left_) >> 3;
        if (!QuickBytes(n)) {
            Save();
            JpegFillBits(need);
            Load();
        }
    }

    // The four bytes the reference reads once the `left` bits are taken and it needs one more,
    // read before those bits are taken. False, reading nothing, where they are not at hand.
    bool ReadAhead() { return QuickBytes(4); }

    // A bad code: the reference's report.
    [[noreturn]] void BadCode() const {
        Save();
        JpegReadAbort(JpegTextBadCode);
    }

  private:
    // The next n (1 ... 4) bytes, where the input block holds four and none of them is 0xFF
    // (a stuffed byte or a marker, which JpegFillBits handles).
    bool QuickBytes(int n) {
        if (JpegInFill < 4) return false;
        uint32_t word;
        std::memcpy(&word, JpegInCursor, 4);
        // A byte of the word is 0xFF exactly when the same byte of its complement is 0.
        const uint32_t inverse = ~word;
        if (((inverse - 0x01010101u) & ~inverse & 0x80808080u) != 0) return false;
        word = __builtin_bswap32(word);
        bits_ = bits_ << (8 * n) | word >> (32 - 8 * n);
        left_ += 8 * n;
        JpegInCursor += n;
        JpegInFill = static_cast<int16_t>(JpegInFill - n);
        return true;
    }

    uint64_t bits_;
    int left_;
};

// One symbol of `table`, as JpegHuffDecode decodes it, and with `value` its value bits as the
// reference then takes them with EXTEND applied: the low four bits of the symbol give their
// count (for DC the symbol itself, refused above 15 before any value bit is read).
template <bool Dc>
[[gnu::always_inline]] inline int DecodeSymbol(BitReader& r, const JpegHuffTable* table,
                                               int32_t* value) {
    int32_t entry = table->lookahead[r.Peek()];
    // Fewer bits than the search takes: the reference takes them all and then reads four bytes
    // (a search that the bits and the zeros behind them do not end within them goes on past).
    if ((entry == 0 || CodeLength(entry) > r.Left()) && r.Left() < JpegHuffLookBits &&
        r.ReadAhead()) {
        entry = table->lookahead[r.Peek()];
    }
    int symbol;
    if (entry != 0 && CodeLength(entry) <= r.Left()) {
        if ((entry & kBadCode) != 0) r.BadCode();
        symbol = Symbol(entry);
        if (Dc && symbol > 15) r.BadCode();
        if ((entry & JpegHuffWithValue) != 0 && (entry & kTakenMask) <= r.Left()) {
            r.Skip(entry & kTakenMask);
            *value = FusedValue(entry);
            return symbol;
        }
        r.Skip(CodeLength(entry));
    } else {
        // Bit by bit as JpegHuffDecode takes them, refilling where the bits run dry: a longer
        // code from its first JpegHuffLookBits bits on, or, where fewer are held and the
        // read-ahead is not at hand, the whole search.
        const auto nextBit = [&] {
            if (r.Left() == 0) r.Refill(1);
            return r.Take(1);
        };
        const int32_t index =
            entry == 0 && r.Left() >= JpegHuffLookBits
                ? JpegHuffSearchFrom(table, r.Take(JpegHuffLookBits), JpegHuffLookBits, nextBit)
                : JpegHuffSearch(table, nextBit);
        if (index < 0) r.BadCode();
        symbol = table->symbols[index];
        if (Dc && symbol > 15) r.BadCode();
    }
    const int size = Dc ? symbol : symbol & 15;
    if (size == 0) {
        *value = 0;
        return symbol;
    }
    if (size > r.Left()) r.Refill(size);
    *value = JpegExtend(r.Take(size), size);
    return symbol;
}

}  // namespace

void JpegHuffStartReadFast() {
    JpegHuffStartRead();
    for (int j = 0; j < JpegState.scanComponents; ++j) {
        const JpegComponent& comp = JpegState.components[j];
        LookaheadInit(JpegDcHuffSlots[comp.dcTableNo]);
        LookaheadInit(JpegAcHuffSlots[comp.acTableNo]);
    }
}

void JpegDecodeBlockFast(int16_t* block, const JpegComponent& component, int16_t* lastDc) {
    const JpegHuffTable* dcTable = JpegDcHuffSlots[component.dcTableNo];
    const JpegHuffTable* acTable = JpegAcHuffSlots[component.acTableNo];
    const int16_t* q = JpegQuantSlots[component.quantTableNo];
    BitReader r;

    int32_t diff = 0;
    DecodeSymbol<true>(r, dcTable, &diff);
    *lastDc = static_cast<int16_t>(diff + *lastDc);
#if RASTREX_X86
    // Eight plain stores; the compiler's own clearing of 128 bytes starts slowly.
#pragma GCC unroll 8
    for (int i = 0; i < 64; i += 8) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(block + i), _mm_setzero_si128());
    }
#else
    std::memset(block, 0, 64 * sizeof(int16_t));
#endif
    const int16_t* natural = JpegBlockStart(block, *lastDc, q);

    for (int k = 1; k < 64; ++k) {
        int32_t v = 0;
        const int rs = DecodeSymbol<false>(r, acTable, &v);
        if (!JpegAcPlace(rs, v, k, block, natural, q)) break;
    }
    r.Save();
}
