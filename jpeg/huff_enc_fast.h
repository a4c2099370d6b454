// The fast entropy coder's body, for natural-order blocks: the bits of JpegEncodeMcu on the
// same blocks in zigzag order. The pending bits stay in a 64-bit register for an MCU and leave
// it 64 at a time where none of their bytes is 0xFF; the nonzero coefficients are found as a
// bit mask and walked from the lowest position, and each symbol takes one lookup of its code
// word and length (JpegHuffTable::codeWords). The same block coder fills a band's bit string
// (BandSink) for the bands form of the writer. Included once by each level's file
// (huff_enc_sse2.cpp, huff_enc_avx2.cpp, huff_enc_avx512.cpp) and by the portable
// huff_enc_band.cpp, each building it with its own instructions: every piece here has internal
// linkage, and the bit counts use the compiler's builtins rather than <bit>, whose out-of-line
// templates one level's file could lend to another's.
#pragma once

#include <cstring>

#include "base/cpu.h"

#if defined(__AVX512BW__) || defined(__LZCNT__) || defined(__BMI2__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "jpeg/jpeg_forms.h"
#include "jpeg/jpeg_messages.h"

namespace {

// The eight bytes of `word` from its top at `to`.
[[gnu::always_inline]] inline void StoreWord(uint8_t* to, uint64_t word) {
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(word >> (56 - 8 * i));
    std::memcpy(to, bytes, 8);
}

// Puts a symbol's entry of JpegHuffTable::codeWords, and behind its code the symbol's value
// bits `extra` (none above their number), behind the pending bits `bits`, whose number is in the
// low seven bits of `count`. The entry is added to the count whole: its length (at most 31) is
// in its low byte, and a sum of lengths below 128 carries nothing out of the count's low seven
// bits, which alone are read. With 64 bits and more pending, the first 64 go to `emit` and those
// of the code that did not fit stay at the low end (the code's bits before them are sent and
// lie above). An entry of 0 puts nothing.
template <class Emit>
[[gnu::always_inline]] inline void PackWord(uint64_t& bits, uint64_t& count, uint64_t word,
                                            uint64_t extra, Emit emit) {
    const uint64_t code = (word >> 8) | extra;
    count += word;
    if ((count & 64) != 0) {
        const uint64_t over = count & 63;
        const uint64_t room = (word & 63) - over;  // 1 ... 31: the pending count was 33 or more
        emit((bits << room) | (code >> over));
        bits = code;
        count -= 64;
        return;
    }
    bits = (bits << (word & 63)) | code;
}

// Pending bits of the running scan kept in registers: `bits` holds `count` bits at its low
// end (above them, bits already written out). Whole bytes leave it in order of production,
// each full buffer is written out before the next byte goes in, and a 0xFF byte is followed
// by a stuffed 0x00. Inside an MCU the bits leave 64 at a time, so that the branch that sends
// them is taken once per 64 bits; between calls the state lives in JpegBitBuffer/JpegBitCount
// (at most 7 bits, left-aligned below bit 24).
class BitSink {
  public:
    BitSink()
        : bits_(JpegBitBuffer >> (24 - JpegBitCount)),
          count_(static_cast<uint64_t>(JpegBitCount)),
          out_(JpegOutBuffer),
          fill_(JpegOutFill) {}

    void Store() {
        auto count = static_cast<int>(count_ & 63);
        if (count >= 8) {
            if (fill_ + 8 <= JpegOutBufferSize) {
                // The whole bytes as the top of one word, the bits after them zero, so that
                // only a whole byte can be 0xFF; the word is stored in full and the fill moves
                // by its whole bytes.
                const uint64_t word = bits_ << (63 - count) << 1;
                if (!HasFF(word)) {
                    StoreWord(out_ + fill_, word);
                    fill_ += count >> 3;
                    count &= 7;
                }
            }
            while (count >= 8) {
                count -= 8;
                const auto b = static_cast<uint8_t>(bits_ >> count);
                fill_ = AppendByte(b, fill_);
                if (b == 0xFF) fill_ = AppendByte(0, fill_);
            }
        }
        const uint32_t mask = (1u << count) - 1;
        JpegBitBuffer = (static_cast<uint32_t>(bits_) & mask) << (24 - count);
        JpegBitCount = static_cast<int16_t>(count);
        JpegOutFill = static_cast<int16_t>(fill_);
    }

    // A symbol's entry of JpegHuffTable::codeWords and its value bits `extra` (PackWord).
    // Unchecked, for symbols known to have a code.
    template <bool Checked = true>
    [[gnu::always_inline]] void PutCode(const uint64_t* words, uint64_t symbol, uint64_t extra) {
        PutWord<Checked>(words[symbol], extra);
    }

    // The same for the entry itself; an entry of 0 puts nothing.
    template <bool Checked = true>
    [[gnu::always_inline]] void PutWord(uint64_t word, uint64_t extra) {
        if constexpr (Checked) missing_ |= word;
        PackWord(
            bits_, count_, word,
            extra, [this](uint64_t full) __attribute__((always_inline)) { EmitWord(full); });
    }

    // Ends the write when a symbol since the last call had no code.
    void CheckCodes() {
        if ((missing_ & JpegNoCodeWord) != 0) {
            Store();
            JpegWriteAbort(JpegTextMissingCode);
        }
    }

  private:
    static bool HasFF(uint64_t word) {
        const uint64_t inverted = ~word;
        return ((inverted - 0x0101010101010101u) & ~inverted & 0x8080808080808080u) != 0;
    }

    // 64 bits: stored as one word when none of its bytes is 0xFF and the buffer has room, else
    // byte by byte with stuffing, the buffer's end handled out of line, so that the coder's
    // registers are not spent on the rare path.
    [[gnu::always_inline]] void EmitWord(uint64_t word) {
        if (!HasFF(word) && fill_ + 8 <= JpegOutBufferSize) {
            StoreWord(out_ + fill_, word);
            fill_ += 8;
            return;
        }
        if (fill_ + 16 <= JpegOutBufferSize) {
            // Each byte with a 0x00 behind it, which the next byte overwrites unless the
            // byte was 0xFF.
            for (int shift = 56; shift >= 0; shift -= 8) {
                const auto b = static_cast<uint8_t>(word >> shift);
                out_[fill_] = b;
                out_[fill_ + 1] = 0;
                fill_ += 1 + (b == 0xFF);
            }
            return;
        }
        fill_ = AppendStuffed(word, fill_);
    }

    // The eight bytes of `word` behind the first `fill` bytes of the output buffer, each 0xFF
    // followed by a stuffed 0x00 and a full buffer written out first; the new fill.
    [[gnu::noinline, gnu::cold]] static int32_t AppendStuffed(uint64_t word, int32_t fill) {
        for (int shift = 56; shift >= 0; shift -= 8) {
            const auto b = static_cast<uint8_t>(word >> shift);
            fill = AppendByte(b, fill);
            if (b == 0xFF) fill = AppendByte(0, fill);
        }
        return fill;
    }

    static int32_t AppendByte(uint8_t b, int32_t fill) {
        if (fill >= JpegOutBufferSize) {
            JpegOutFill = static_cast<int16_t>(fill);
            JpegFlushBuffer();
            fill = 0;
        }
        JpegOutBuffer[fill] = b;
        return fill + 1;
    }

    uint64_t bits_;
    uint64_t count_;  // the number of pending bits in bits 0 ... 6 (see PackWord)
    uint8_t* out_;
    int32_t fill_;
    uint64_t missing_ = 0;  // the entries put, or-ed
};

// The low `size` (0 ... 16) bits of v.
[[gnu::always_inline]] inline uint64_t LowBits(uint64_t v, uint32_t size) {
#if defined(__BMI2__) && defined(__x86_64__)
    return _bzhi_u64(v, size);
#else
    return v & ((uint64_t{1} << size) - 1);
#endif
}

// The zigzag sequence (T.81 Figure A.6, JpegZigzag) as a constant: the diagonals of the block
// from the top left, walked upwards on the even ones and downwards on the odd ones.
struct ZigzagOrder {
    uint16_t at[64];  // row-major position of zigzag entry k
};

constexpr ZigzagOrder MakeZigzagOrder() {
    ZigzagOrder z{};
    int k = 0;
    for (int d = 0; d < 15; ++d) {
        const int first = d < 8 ? 0 : d - 7;
        const int last = d < 8 ? d : 7;
        for (int i = first; i <= last; ++i) {
            const int row = d % 2 == 0 ? first + last - i : i;
            z.at[k++] = static_cast<uint16_t>(8 * row + d - row);
        }
    }
    return z;
}

// A block prepared for coding: for each coefficient the word from which its value bits are
// taken (T.81 F.1.2.1: v, or v - 1 when v is negative), which gives its size through
// JpegBitWidth too, in zigzag order where kZigzagged, else in natural order; and the nonzero
// coefficients as a mask in zigzag order (the DC's entries unused: it is coded from its
// difference). Prepare also tells whether no AC coefficient's magnitude has a bit of `limit`
// (JpegHuffTable::acFastLimit).
struct Prepared {
    uint16_t bits[64];
    uint64_t nonzero;
};

#if defined(__AVX512BW__)
inline constexpr bool kZigzagged = true;

// The zigzag sequence as word indices into the block's two halves of 32 words.
alignas(64) inline constexpr ZigzagOrder kZigzagWords = MakeZigzagOrder();

[[gnu::always_inline]] inline bool Prepare(const int16_t* block, Prepared& p, uint16_t limit) {
    const __m512i low = _mm512_loadu_si512(block);
    const __m512i high = _mm512_loadu_si512(block + 32);
    const __m512i magnitudes =
        _mm512_or_si512(_mm512_maskz_abs_epi16(0xFFFFFFFEu, low), _mm512_abs_epi16(high));
    const bool fits =
        _mm512_test_epi16_mask(magnitudes, _mm512_set1_epi16(static_cast<short>(limit))) == 0;
    uint64_t nonzero = 0;
    for (int half = 0; half < 2; ++half) {
        const __m512i order = _mm512_load_si512(kZigzagWords.at + 32 * half);
        const __m512i v = _mm512_permutex2var_epi16(low, order, high);
        nonzero |= static_cast<uint64_t>(_cvtmask32_u32(_mm512_test_epi16_mask(v, v)))
                   << (32 * half);
        _mm512_storeu_si512(p.bits + 32 * half, _mm512_add_epi16(v, _mm512_srai_epi16(v, 15)));
    }
    p.nonzero = nonzero;
    return fits;
}
#else
inline constexpr bool kZigzagged = false;

// A natural-order mask turned into zigzag order, a byte at a time.
[[gnu::always_inline]] inline uint64_t ToZigzag(uint64_t natural) {
    uint64_t m = 0;
    for (int byte = 0; byte < 8; ++byte)
        m |= JpegZigzagMask.part[byte][(natural >> (8 * byte)) & 255];
    return m;
}

#if defined(__AVX2__)
// Byte shuffles from the zero tests of a block's entries, packed from 16-bit to 8-bit tests a
// register of 32 entries at a time (each lane: 8 entries of the first 16, 8 of the second),
// into zigzag order: from[half][part] picks, for each of the 32 zigzag positions of the half,
// its test from 16-byte part `part` of the packed tests (repeated in both lanes), 0x80 where
// the test lies in another part.
struct ZeroTestShuffles {
    alignas(32) uint8_t from[2][4][32];
};

constexpr ZeroTestShuffles MakeZeroTestShuffles() {
    constexpr ZigzagOrder zigzag = MakeZigzagOrder();
    ZeroTestShuffles t{};
    for (int k = 0; k < 64; ++k) {
        const int natural = zigzag.at[k];
        const int within = natural % 32;  // entry of its register of 32
        const int lane = within < 16 ? within / 8 : (within - 16) / 8;
        const int byte = within < 16 ? within % 8 : 8 + (within - 16) % 8;
        const int part = 2 * (natural / 32) + lane;
        for (int q = 0; q < 4; ++q) {
            t.from[k / 32][q][k % 32] = static_cast<uint8_t>(q == part ? byte : 0x80);
        }
    }
    return t;
}
alignas(32) inline constexpr ZeroTestShuffles kZeroTestsToZigzag = MakeZeroTestShuffles();
#endif

[[gnu::always_inline]] inline bool Prepare(const int16_t* block, Prepared& p, uint16_t limit) {
    uint64_t natural = 0;  // bit i for a nonzero entry i
    bool fits;
#if defined(__AVX2__)
    const __m256i zero = _mm256_setzero_si256();
    __m256i magnitudes = zero;  // of the AC coefficients, or-ed
    __m256i zeros[2];
    for (int i = 0; i < 64; i += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + i + 16));
        magnitudes =
            _mm256_or_si256(magnitudes, _mm256_or_si256(_mm256_abs_epi16(a), _mm256_abs_epi16(b)));
        if (i == 0) {
            magnitudes = _mm256_and_si256(
                magnitudes,
                _mm256_setr_epi16(0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p.bits + i),
                            _mm256_add_epi16(a, _mm256_srai_epi16(a, 15)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p.bits + i + 16),
                            _mm256_add_epi16(b, _mm256_srai_epi16(b, 15)));
        // The zero tests of both packed to bytes (in the order kZeroTestsToZigzag expects).
        zeros[i / 32] =
            _mm256_packs_epi16(_mm256_cmpeq_epi16(a, zero), _mm256_cmpeq_epi16(b, zero));
    }
    // Each 16-byte part of the tests in both lanes, then each half of the zigzag sequence
    // gathered from the four parts by byte shuffles.
    const __m256i parts[4] = {
        _mm256_permute4x64_epi64(zeros[0], 0x44), _mm256_permute4x64_epi64(zeros[0], 0xEE),
        _mm256_permute4x64_epi64(zeros[1], 0x44), _mm256_permute4x64_epi64(zeros[1], 0xEE)};
    uint64_t nonzero = 0;
    for (int half = 0; half < 2; ++half) {
        __m256i tests = _mm256_setzero_si256();
        for (int part = 0; part < 4; ++part) {
            const __m256i from = _mm256_load_si256(
                reinterpret_cast<const __m256i*>(kZeroTestsToZigzag.from[half][part]));
            tests = _mm256_or_si256(tests, _mm256_shuffle_epi8(parts[part], from));
        }
        nonzero |= static_cast<uint64_t>(~static_cast<uint32_t>(_mm256_movemask_epi8(tests)))
                   << (32 * half);
    }
    p.nonzero = nonzero;
    return _mm256_testz_si256(magnitudes, _mm256_set1_epi16(static_cast<short>(limit))) != 0;
#elif defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    __m128i magnitudes = zero;  // of the AC coefficients, or-ed (-32768 as 0x8000)
    for (int i = 0; i < 64; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i + 8));
        magnitudes =
            _mm_or_si128(magnitudes, _mm_or_si128(_mm_max_epi16(a, _mm_sub_epi16(zero, a)),
                                                  _mm_max_epi16(b, _mm_sub_epi16(zero, b))));
        if (i == 0) {
            magnitudes = _mm_and_si128(magnitudes, _mm_setr_epi16(0, -1, -1, -1, -1, -1, -1, -1));
        }
        const __m128i signA = _mm_srai_epi16(a, 15);
        const __m128i signB = _mm_srai_epi16(b, 15);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p.bits + i), _mm_add_epi16(a, signA));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p.bits + i + 8), _mm_add_epi16(b, signB));
        const __m128i zeros = _mm_packs_epi16(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero));
        const auto bits = static_cast<uint32_t>(_mm_movemask_epi8(zeros));
        natural |= static_cast<uint64_t>(~bits & 0xFFFFu) << i;
    }
    const __m128i outside = _mm_and_si128(magnitudes, _mm_set1_epi16(static_cast<short>(limit)));
    fits = _mm_movemask_epi8(_mm_cmpeq_epi16(outside, zero)) == 0xFFFF;
#else
    uint32_t magnitudes = 0;  // of the AC coefficients, or-ed
    for (int i = 0; i < 64; ++i) {
        const int32_t v = block[i];
        p.bits[i] = static_cast<uint16_t>(v < 0 ? v - 1 : v);
        natural |= static_cast<uint64_t>(v != 0) << i;
        if (i > 0) magnitudes |= static_cast<uint32_t>(v < 0 ? -v : v);
    }
    fits = (magnitudes & limit) == 0;
#endif
    p.nonzero = ToZigzag(natural);
    return fits;
}
#endif

// The AC coefficients of a prepared block in zigzag order, their symbols checked for a code
// or not: the mask's lowest set bit is the next one's position and is cleared after it. The
// position after the last one coded.
template <bool Checked, class Sink>
[[gnu::always_inline]] inline uint64_t CodeAc(Sink& sink, const Prepared& p, const uint64_t* ac) {
    // The widths' address held in a register through the loop rather than formed again for
    // every symbol.
    const uint8_t* widths = JpegBitWidth.of;
    __asm__("" : "+r"(widths));
    uint64_t nonzero = p.nonzero & ~uint64_t{1};
    uint64_t next = 1;  // zigzag position after the last coefficient coded
    while (nonzero != 0) {
        const auto at = static_cast<uint64_t>(__builtin_ctzll(nonzero));
        uint64_t run = at - next;
        next = at + 1;
        while (__builtin_expect(run > 15, 0)) {
            sink.PutCode(ac, 0xF0, 0);
            run -= 16;
        }
        const uint16_t bits = p.bits[kZigzagged ? at : static_cast<uint64_t>(JpegZigzag[at])];
        const uint32_t size = widths[bits];
        sink.template PutCode<Checked>(ac, 16 * run + size, LowBits(bits, size));
        nonzero &= nonzero - 1;  // its flags end the loop
    }
    return next;
}

// One block (T.81 F.1.2.1, F.1.2.2) in natural order, its entry 0 coded as the DC difference
// `dcDifference`, into a BitSink or a BandSink; the tables' codeWords and the AC table's
// acFastLimit. Where the AC magnitudes keep below the limit, every coefficient's symbol has a
// code and only the DC, the runs of sixteen zeros and the end of block are checked.
template <class Sink>
[[gnu::always_inline]] inline void CodeBlock(Sink& sink, const int16_t* block, int16_t dcDifference,
                                             const uint64_t* dc, const uint64_t* ac,
                                             uint16_t acLimit) {
    Prepared p;
    const bool fits = Prepare(block, p, acLimit);
    const auto dcBits = static_cast<uint16_t>(dcDifference + (dcDifference >> 15));
    const uint32_t dcSize = JpegBitWidth.of[dcBits];
    sink.PutCode(dc, dcSize, LowBits(dcBits, dcSize));
    const uint64_t k = fits ? CodeAc<false>(sink, p, ac) : CodeAc<true>(sink, p, ac);
    // The end of block where the last coefficient is zero, as an entry of 0 (nothing) where
    // it is not, without a branch.
    sink.PutWord(ac[0x00] & (uint64_t{0} - static_cast<uint64_t>(k <= 63)), 0);
}

// Block b of an MCU or a band: its DC coefficient's difference to the last one of its
// component `i`, which the block is coded with and then holds in its entry 0. The block is
// read before that entry is written, so that its loads do not wait for the narrow store.
template <class Sink>
[[gnu::always_inline]] inline void CodeBlockAndDifference(Sink& sink, int16_t* block,
                                                          int16_t* lastDc, const uint64_t* dc,
                                                          const uint64_t* ac, uint16_t acLimit) {
    const int16_t value = block[0];
    const auto difference = static_cast<int16_t>(value - *lastDc);
    *lastDc = value;
    CodeBlock(sink, block, difference, dc, ac, acLimit);
    block[0] = difference;
}

// JpegEncodeMcu for natural-order blocks, the bit buffer in registers for the whole MCU.
[[gnu::always_inline]] inline void EncodeMcu(int16_t (*blocks)[64]) {
    JpegRestartStep();
    JpegStateRecord& s = JpegState;
    BitSink sink;
    for (int b = 0; b < s.blocksInMcu; ++b) {
        const int i = s.mcuMembership[b];
        const JpegComponent& c = s.components[i];
        const JpegHuffTable* ac = JpegAcHuffSlots[c.acTableNo];
        CodeBlockAndDifference(sink, blocks[b], &s.lastDc[i],
                               JpegDcHuffSlots[c.dcTableNo]->codeWords, ac->codeWords,
                               ac->acFastLimit);
    }
    sink.CheckCodes();
    sink.Store();
}

// A band's bits on their own: whole 64-bit words in order, the first bit at the top of the
// first byte, no stuffing (that is done where the band is put in its place in the file, see
// JpegStuffBits). A symbol without a code is remembered instead of ending the write, since a
// band is coded on a worker thread.
class BandSink {
  public:
    explicit BandSink(uint8_t* out) : out_(out) {}

    template <bool Checked = true>
    [[gnu::always_inline]] void PutCode(const uint64_t* words, uint64_t symbol, uint64_t extra) {
        PutWord<Checked>(words[symbol], extra);
    }

    // As BitSink::PutWord, each 64 bits stored as they are.
    template <bool Checked = true>
    [[gnu::always_inline]] void PutWord(uint64_t word, uint64_t extra) {
        if constexpr (Checked) missing_ |= word;
        PackWord(
            bits_, count_, word, extra, [this](uint64_t full) __attribute__((always_inline)) {
                StoreWord(out_ + fill_, full);
                fill_ += 8;
            });
    }

    // The pending bits as the last bytes, left-aligned; the band's length in bits, or -1 when a
    // symbol had no code.
    int64_t Finish() {
        const auto count = static_cast<int>(count_ & 63);
        const int64_t total = 8 * fill_ + count;
        for (int left = count; left > 0; left -= 8) {
            out_[fill_++] =
                static_cast<uint8_t>(left >= 8 ? bits_ >> (left - 8) : bits_ << (8 - left));
        }
        return (missing_ & JpegNoCodeWord) != 0 ? -1 : total;
    }

  private:
    uint64_t bits_ = 0;
    uint64_t count_ = 0;
    uint8_t* out_;
    int64_t fill_ = 0;
    uint64_t missing_ = 0;  // the entries put, or-ed
};

// JpegEncodeBandFn (jpeg_forms.h) for this build.
[[gnu::always_inline]] inline int64_t EncodeBand(int16_t* blocks, int32_t mcuCount, int16_t* lastDc,
                                                 uint8_t* out) {
    const JpegStateRecord& s = JpegState;
    const uint64_t* dcTables[JpegMaxBlocksInMcu];
    const uint64_t* acTables[JpegMaxBlocksInMcu];
    uint16_t acLimits[JpegMaxBlocksInMcu];
    for (int b = 0; b < s.blocksInMcu; ++b) {
        const JpegComponent& c = s.components[s.mcuMembership[b]];
        dcTables[b] = JpegDcHuffSlots[c.dcTableNo]->codeWords;
        acTables[b] = JpegAcHuffSlots[c.acTableNo]->codeWords;
        acLimits[b] = JpegAcHuffSlots[c.acTableNo]->acFastLimit;
    }
    BandSink sink(out);
    for (int32_t m = 0; m < mcuCount; ++m) {
        for (int b = 0; b < s.blocksInMcu; ++b, blocks += 64) {
            CodeBlockAndDifference(sink, blocks, &lastDc[s.mcuMembership[b]], dcTables[b],
                                   acTables[b], acLimits[b]);
        }
    }
    return sink.Finish();
}

}  // namespace
