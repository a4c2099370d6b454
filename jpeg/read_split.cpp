// JPEG reader, the split form of the MCU-row loop: the entropy decoding itself on all threads,
// with the same pixels and reports as the one-thread loop. The scan's coded bytes are read
// ahead into memory and cut into segments at byte offsets. Each worker decodes its segment
// from a guessed start (bit 0 of its first byte, taken as the start of an MCU), noting where
// the MCUs of its chain start; then each worker carries its chain on past the segment's end
// until it stands at an MCU start that the next segment's chain noted too. From there the two
// chains decode the same bits the same way, so the next segment's chain is right from that
// point on (Huffman codes fall back into step within a few dozen bits). Walking the segments
// from the first, whose start is known, gives the start of every 32nd MCU with its number; a
// second pass decodes the picture in chunks of MCU rows from those starts on all threads, with
// DC predictions relative to each start, fixed up and dequantised when the rows are put in
// place (inverse transform, upsampling and colour, as the pipeline form does).
// Anything unusual (a chain that does not meet its neighbour's, a bad code anywhere in the
// walked chains, running out of data, more or fewer MCUs than the frame needs, bytes between
// the last MCU and the marker that the one-thread read would report) makes the form give up
// before the first progress call: the read-ahead bytes are then delivered to the one-thread
// loop as the file's, so it runs from the scan's start with its own reports.
#include <algorithm>
#include <cstring>

#include "base/cpu.h"
#include "base/file.h"
#include "base/ptr.h"
#include "image/reader.h"
#include "jpeg/jpeg_forms.h"
#include "jpeg/jpeg_messages.h"
#include "platform/pool.h"

#if RASTREX_X86
#include <emmintrin.h>
#endif

constinit int32_t JpegSplitSegmentBytes = 0;
constinit int32_t JpegSplitScans = 0;

namespace {

constexpr int32_t kSyncStarts = 1024;     // MCU starts a chain keeps for its predecessor to meet
constexpr int32_t kCheckEvery = 32;       // MCUs between the starts kept for the second pass
constexpr uint32_t kMaxCoded = 1u << 28;  // coded bytes held: bit positions fit 32 bits
constexpr uint32_t kPad = 512;            // zero bytes behind the coded bits (one block's reads)
constexpr int32_t kLookBits = 10;
constexpr auto kLookTaken = static_cast<uint32_t>(kLookBits);  // the most bits a fused entry takes
constexpr uint32_t kMaxSegments = 4096;
constexpr uint32_t kMeetBits = 8 * 512;  // the least a chain covers for meeting
constexpr uint32_t kMaxParts = 4096;     // parts of the unstuffing

// An MCU start the second pass decodes from: its number in the scan and its bit position.
struct Start {
    uint32_t mcu;
    uint32_t bit;
};

// One segment's chain (first pass, on its worker).
struct Chain {
    uint32_t begin, end;  // the segment's bits
    uint32_t limit;       // the bits the carrying-on may reach (a segment or 4 KiB on)
    int32_t syncCount;
    uint32_t* sync;  // the chain's first kSyncStarts MCU starts
    int32_t checkCount, checkRoom;
    Start* checks;  // every kCheckEvery-th MCU of the chain, numbered within it
    uint32_t at;    // where the chain stands (an MCU start) and its number there
    uint32_t index;
    bool broken;  // the chain itself cannot go on (a bad code, no room, no data)
    bool tail;    // carried on to the end of the data, past the last segment's starts
    // Where it met the next chain: that segment, its chain's number there, ours, the bit.
    bool met;
    int32_t metSegment;
    uint32_t metTheirs, metOurs;
};

// The decoding tables of one block of the MCU.
struct BlockCode {
    const JpegHuffTable* dc;
    const JpegHuffTable* ac;
    const uint32_t* dcLook;
    const uint32_t* acLook;
    const int16_t* quant;
    int32_t component;
};

// What a second-pass task decodes: MCUs [first, stop) from start `from`, keeping those from
// `keep` on; its DC predictions at `keep` and at `stop`, relative to `from`.
struct Piece {
    Start from;
    uint32_t keep, stop;
    int16_t relKeep[JpegMaxComponents];
    int16_t relStop[JpegMaxComponents];
    int16_t offset[JpegMaxComponents];  // true prediction = relative + offset
    bool failed;                        // never, with the first pass done
};

// A chunk of MCU rows in the second pass.
struct Chunk {
    Piece* pieces;
    int32_t pieceCount;
    int16_t* coefficients;  // its blocks, MCU by MCU
    uint32_t first;         // its first MCU
    int32_t row;            // and MCU row
    int32_t rows;
};

struct Split {
    int32_t threads;
    uint8_t* coded;  // the unstuffed coded bytes, kPad zeros behind
    uint32_t codedBits;
    uint32_t endBit;  // where the scan's last MCU ends
    int32_t segments;
    Chain* chains;
    uint32_t* look;  // kLookBits lookups: one per table slot, DC ones first
    BlockCode code[JpegMaxBlocksInMcu];
    uint32_t blocks;  // blocks per MCU
    uint32_t perRow;  // MCUs per MCU row
    const int16_t* natural;
    // Second pass.
    Start* starts;
    int32_t startCount;
    Chunk chunks[2];            // one decoded while the one before is put in place
    int32_t placing, decoding;  // the running job's chunks, -1 for none
    Image* image;
    Image* strips[SysMaxThreads][JpegMaxComponents];
};

// ---- decoding from memory ----

// The coded bits from a bit position on, MSB first: the top `count` bits of `word` are the
// next ones. Every symbol's lookup is followed by a refill without a branch: it loads the eight
// bytes at `next` and ORs them in below the held bits, then steps `next` over the whole bytes that
// fit, so that at least 56 bits are held. The bits it ORs in behind those it counts are the
// true next ones too (the next refill ORs the same bits at the same places), and a symbol with
// its value bits takes at most 31. Reads stay inside the kPad zeros behind the coded bits
// while a block starts at or before their end.
struct Bits {
    const uint8_t* coded;
    const uint8_t* next;
    uint64_t word = 0;
    uint32_t count = 0;

    Bits(const uint8_t* c, uint32_t at) : coded(c), next(c + at / 8) {
        Refill();
        Take(at & 7);
    }
    void Refill() {
        uint64_t w;
        std::memcpy(&w, next, 8);
        word |= __builtin_bswap64(w) >> count;
        next += (63 - count) >> 3;
        count |= 56;
    }
    uint32_t Peek() const { return static_cast<uint32_t>(word >> (64 - kLookBits)); }
    void Take(uint32_t n) {
        word <<= n;
        count -= n;
    }
    // The next n (0 ... 31) bits as a number, not taken.
    uint32_t Top(uint32_t n) const { return static_cast<uint32_t>((word >> 1) >> (63 - n)); }
    uint32_t Bit() const { return static_cast<uint32_t>(8 * (next - coded)) - count; }
};

// A symbol with its value bits, as a lookup entry: the bits taken by both in bits 0 ... 7, the
// step of the zigzag position in bits 8 ... 15 (run + 1 for a coefficient, 16 for sixteen
// zeros, 64 for the end of the block), the count of value bits in bits 16 ... 19 and, where
// code and value bits lie within the kLookBits bits looked at (bits taken <= kLookBits), the
// value with EXTEND applied in bits 20 ... 31 (signed). kLong where the code is longer than
// those bits (the search goes on from them), kBad for a bad code (in a damaged table; for DC
// also a symbol above 15, which the one-thread decoder refuses).
constexpr uint32_t kLong = 0;
constexpr uint32_t kBad = 0xFF00;

uint32_t MakeEntry(int32_t used, int32_t symbol, bool dc, uint32_t bitsAfterCode) {
    if (dc && symbol > 15) return kBad;
    const int32_t size = dc ? symbol : symbol & 15;
    const int32_t run = symbol >> 4;
    const uint32_t step = dc          ? 0u
                          : size != 0 ? static_cast<uint32_t>(run + 1)
                          : run == 15 ? 16u
                                      : 64u;
    const int32_t taken = used + size;
    uint32_t entry = static_cast<uint32_t>(taken) | step << 8 | static_cast<uint32_t>(size) << 16;
    if (taken <= kLookBits && size > 0) {
        const auto raw =
            static_cast<int32_t>((bitsAfterCode >> (kLookBits - taken)) & JpegBitMask(size));
        entry |= static_cast<uint32_t>(JpegExtend(raw, size)) << 20;
    }
    return entry;
}

void LookInit(const JpegHuffTable* table, bool dc, uint32_t* look) {
    for (uint32_t bits = 0; bits < (1u << kLookBits); ++bits) {
        int used = 0;
        const int32_t index = JpegHuffSearch(table, [&] {
            ++used;
            return used > kLookBits ? 0 : static_cast<int32_t>((bits >> (kLookBits - used)) & 1);
        });
        look[bits] = used > kLookBits ? kLong
                     : index < 0      ? kBad
                                      : MakeEntry(used, table->symbols[index], dc, bits);
    }
}

// The entry of a code longer than kLookBits bits, from the search on the held bits (at least
// 56, so that the longest code and its value bits are held); kBad for a bad code.
[[gnu::noinline]] uint32_t LongEntry(uint64_t word, const JpegHuffTable* table, bool dc) {
    int32_t used = kLookBits;
    const int32_t index =
        JpegHuffSearchFrom(table, static_cast<int32_t>(word >> (64 - kLookBits)), kLookBits,
                           [&] { return static_cast<int32_t>((word >> (63 - used++)) & 1); });
    return index < 0 ? kBad : MakeEntry(used, table->symbols[index], dc, 0);
}

// The next symbol's entry, false for a bad code. Its lookup needs no refill (the one before the
// last symbol left at least 25 bits), so the refill runs beside it; the value bits and a long
// code's search come after the refill.
[[gnu::always_inline]] inline bool Next(Bits& r, const uint32_t* look, const JpegHuffTable* table,
                                        bool dc, uint32_t* entry) {
    uint32_t e = look[r.Peek()];  // the refill before the last symbol left enough bits
    r.Refill();
    if ((e & 255) == 0) [[unlikely]] {
        if (e == kBad) return false;
        e = LongEntry(r.word, table, dc);
        if (e == kBad) return false;
    }
    *entry = e;
    return true;
}

// The symbol's value, its code and value bits taken.
[[gnu::always_inline]] inline int32_t Value(Bits& r, uint32_t e) {
    const uint32_t taken = e & 255;
    if (taken <= kLookTaken) [[likely]] {
        r.Take(taken);
        return static_cast<int32_t>(e) >> 20;
    }
    const auto size = static_cast<int32_t>((e >> 16) & 15);
    r.Take(taken - static_cast<uint32_t>(size));
    const int32_t v = JpegExtend(static_cast<int32_t>(r.Top(static_cast<uint32_t>(size))), size);
    r.Take(static_cast<uint32_t>(size));
    return v;
}

// One MCU at *bit as the one-thread decoder decodes it: into `out` (blocksInMcu blocks,
// dequantised, block[0] the DC prediction relative to `rel`, which it updates) or, counting
// only, nowhere (the first pass needs only where each block ends). False where it meets a bad
// code or needs bits behind the coded ones.
template <bool Keep>
bool DecodeMcu(const Split& s, uint32_t* bit, int16_t* out, int16_t* rel) {
    Bits r(s.coded, *bit);
    const int16_t* natural = s.natural;  // in registers: the stores below are int16_t
    for (uint32_t b = 0; b < s.blocks; ++b) {
        const BlockCode& c = s.code[b];
        const uint32_t* acLook = c.acLook;
        uint32_t e = 0;
        if (!Next(r, c.dcLook, c.dc, true, &e)) return false;
        if constexpr (Keep) {
            const int16_t* quant = c.quant;
            rel[c.component] = static_cast<int16_t>(rel[c.component] + Value(r, e));
            int16_t* block = out + 64 * b;
#if RASTREX_X86
            // Eight plain stores; the compiler's own clearing of 128 bytes starts slowly.
#pragma GCC unroll 8
            for (int i = 0; i < 64; i += 8) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(block + i), _mm_setzero_si128());
            }
#else
            std::memset(block, 0, 64 * sizeof(int16_t));
#endif
            block[0] = rel[c.component];
            // A coefficient after a run lands at position k - 1 once the step is added; past
            // 64 the block ended (the end code or a run past the last position). Sixteen
            // zeros store a zero on a zero.
            for (uint32_t k = 1; k < 64;) {
                if (!Next(r, acLook, c.ac, false, &e)) return false;
                const int32_t v = Value(r, e);
                k += (e >> 8) & 255;
                if (k > 64) break;
                block[natural[k - 1]] = static_cast<int16_t>(v * quant[k - 1]);
            }
        } else {
            r.Take(e & 255);
            for (uint32_t k = 1; k < 64;) {
                if (!Next(r, acLook, c.ac, false, &e)) return false;
                r.Take(e & 255);
                k += (e >> 8) & 255;
            }
        }
        if (r.Bit() > s.codedBits) return false;
    }
    *bit = r.Bit();
    return true;
}

// ---- first pass ----

// The chain's MCU start at c.at: kept for meeting (only while the chain is decoded from its
// guessed start: the chain before reads those while carrying on) and every kCheckEvery-th.
void Note(Chain& c, bool forMeeting) {
    if (forMeeting && c.syncCount < kSyncStarts) c.sync[c.syncCount++] = c.at;
    if (c.index % kCheckEvery != 0) return;
    if (c.checkCount == c.checkRoom) {
        c.broken = true;
        return;
    }
    c.checks[c.checkCount++] = {c.index, c.at};
}

// Segment `index` from its guessed start up to its end. A bad code starts the chain anew at
// the next byte: the chain was out of step (else the carrying-on of the chain before meets
// the same code and the read gives up). A short segment's chain goes on past its end, keeping
// only starts for meeting, up to kMeetBits from its start (a chain needs some bits to fall
// into step); the carrying-on then goes on from the segment's end.
void Decode(void* context, int32_t index, int32_t) {
    const Split& s = *static_cast<const Split*>(context);
    Chain& c = s.chains[index];
    const bool last = index == s.segments - 1;
    const uint32_t meetEnd = c.begin + kMeetBits;
    int16_t rel[JpegMaxComponents] = {};
    c.at = c.begin;
    uint32_t endAt = 0, endIndex = 0;
    int32_t endChecks = 0;
    bool past = false;
    for (;;) {
        if (!last && c.at >= c.end && !past) {
            past = true;
            endAt = c.at;
            endIndex = c.index;
            endChecks = c.checkCount;
        }
        if (past && (c.at >= meetEnd || c.syncCount == kSyncStarts)) break;
        if (past) {
            c.sync[c.syncCount++] = c.at;
        } else {
            Note(c, true);
            if (c.broken) return;
        }
        uint32_t bit = c.at;
        if (DecodeMcu<false>(s, &bit, nullptr, rel)) {
            c.at = bit;
            ++c.index;
            continue;
        }
        if (past) break;
        const uint32_t next = (c.at / 8 + 1) * 8;
        if (index == 0 || next >= (last ? s.codedBits : c.end)) {
            c.broken = true;  // the first chain is never out of step; the last ends here
            return;
        }
        c.at = next;
        c.index = 0;
        c.syncCount = 0;
        c.checkCount = 0;
    }
    c.at = endAt;
    c.index = endIndex;
    c.checkCount = endChecks;
}

// Segment `index`'s chain on past its end until it meets a later segment's: the next one's,
// or, where it passes every start that one kept (a short segment may hold no start of the
// right chain), the one after. Past the last segment's starts it decodes on to the end of the
// data, as the chain that ends the scan. It gives up at its limit.
void CarryOn(void* context, int32_t index, int32_t) {
    const Split& s = *static_cast<const Split*>(context);
    Chain& c = s.chains[index];
    if (index == s.segments - 1 || c.broken) return;
    int16_t rel[JpegMaxComponents] = {};
    int32_t t = index + 1, j = 0;
    for (;;) {
        const Chain& next = s.chains[t];
        if (!c.tail) {
            while (j < next.syncCount && next.sync[j] < c.at) ++j;
            if (j < next.syncCount && next.sync[j] == c.at) {
                c.met = true;
                c.metSegment = t;
                c.metTheirs = static_cast<uint32_t>(j);
                c.metOurs = c.index;
                return;
            }
            if (j == next.syncCount) {
                if (next.syncCount == kSyncStarts) return;  // it may hold more starts: no meeting
                if (t < s.segments - 1) {
                    ++t;
                    j = 0;
                    continue;
                }
                c.tail = true;
            }
            if (c.at >= c.limit) return;
        }
        Note(c, false);
        if (c.broken) return;
        uint32_t bit = c.at;
        if (!DecodeMcu<false>(s, &bit, nullptr, rel)) {
            c.broken = c.tail;  // the tail's end; else a fault in the chain
            return;
        }
        c.at = bit;
        ++c.index;
    }
}

// The starts of every kCheckEvery-th MCU from the first segment on, through the meeting
// points, into s.starts; false where the chains do not give the frame's MCUs exactly, or the
// one-thread read would report bytes before the marker.
bool Walk(Split& s, uint32_t mcus) {
    uint32_t base = 0, from = 0;  // the scan's number of chain number `from` of segment c
    int32_t c = 0;
    s.starts[s.startCount++] = {0, s.chains[0].begin};
    for (;;) {
        const Chain& chain = s.chains[c];
        const bool last = chain.tail || c == s.segments - 1;
        const uint32_t stop = last ? chain.index + 1 : chain.metOurs;
        for (int32_t k = 0; k < chain.checkCount; ++k) {
            const Start& t = chain.checks[k];
            if (t.mcu > from && t.mcu < stop)
                s.starts[s.startCount++] = {base + t.mcu - from, t.bit};
        }
        if (last) {
            // The chain ended at the start of MCU number `mcus` (it could not decode another),
            // in the coded data's last byte, which the one-thread read also takes whole.
            s.endBit = chain.at;
            return chain.broken && chain.index >= from && base + chain.index - from == mcus &&
                   (chain.at + 7) / 8 == s.codedBits / 8;
        }
        if (!chain.met) return false;
        if (chain.metOurs > from) {
            base += chain.metOurs - from;
            from = chain.metTheirs;
            s.starts[s.startCount++] = {base, s.chains[chain.metSegment].sync[from]};
        } else {
            // It met the next chain at or before the start where it is known right (a chain
            // that went on past its segment's end was met there): the next chain holds that
            // start too, as far on, and the starts stay one per MCU.
            from = chain.metTheirs + (from - chain.metOurs);
        }
        c = chain.metSegment;
    }
}

// ---- second pass ----

void DecodePiece(const Split& s, Chunk& chunk, int32_t index) {
    Piece& p = chunk.pieces[index];
    int16_t rel[JpegMaxComponents] = {};
    int16_t scratch[JpegMaxBlocksInMcu * 64];
    uint32_t bit = p.from.bit;
    for (uint32_t m = p.from.mcu; m < p.stop; ++m) {
        if (m == p.keep) std::memcpy(p.relKeep, rel, sizeof rel);
        int16_t* out =
            m >= p.keep ? chunk.coefficients + static_cast<int64_t>(m - chunk.first) * s.blocks * 64
                        : scratch;
        if (!DecodeMcu<true>(s, &bit, out, rel)) {
            p.failed = true;  // the first pass decoded these bits without fault
            return;
        }
    }
    std::memcpy(p.relStop, rel, sizeof rel);
}

void PlaceRow(const Split& s, const Chunk& chunk, int32_t index, int32_t worker) {
    const JpegStateRecord& st = JpegState;
    JpegWorkerRow place(s.image, s.strips[worker]);
    // The pieces in the chunk are in MCU order: the first one holding this row's first MCU.
    const uint32_t first = chunk.first + static_cast<uint32_t>(index) * s.perRow;
    int32_t p = 0;
    while (chunk.pieces[p].stop <= first) ++p;
    for (int16_t m = 0; m < st.mcusPerRow; ++m) {
        const uint32_t mcu = first + static_cast<uint32_t>(m);
        while (mcu >= chunk.pieces[p].stop) ++p;
        int16_t* blocks =
            chunk.coefficients + static_cast<int64_t>(mcu - chunk.first) * s.blocks * 64;
        for (uint32_t b = 0; b < s.blocks; ++b) {
            const BlockCode& c = s.code[b];
            int16_t* block = blocks + 64 * b;
            const auto dc = static_cast<int16_t>(block[0] + chunk.pieces[p].offset[c.component]);
            block[0] = static_cast<int16_t>(dc * c.quant[0]);
        }
        JpegStoreBlocks(reinterpret_cast<int16_t(*)[64]>(blocks), m);
    }
    place.Finish(chunk.row + index);
}

// A job's task: the rows of the chunk being placed first, then the pieces of the next one.
void Task(void* context, int32_t index, int32_t worker) {
    Split& s = *static_cast<Split*>(context);
    if (s.placing >= 0) {
        const Chunk& chunk = s.chunks[s.placing];
        if (index < chunk.rows) {
            PlaceRow(s, chunk, index, worker);
            return;
        }
        index -= chunk.rows;
    }
    DecodePiece(s, s.chunks[s.decoding], index);
}

// ---- set-up on this thread ----

void* Alloc(uint64_t size) {
    return size <= UINT32_MAX ? PtrAllocRaw(static_cast<uint32_t>(size)) : nullptr;
}

// Frees what a Split record holds, also when the read is abandoned.
class SplitOwner {
  public:
    explicit SplitOwner(Split* s) : s_(s) {}
    SplitOwner(const SplitOwner&) = delete;
    SplitOwner& operator=(const SplitOwner&) = delete;
    ~SplitOwner() {
        if (s_->chains != nullptr) {
            for (int32_t i = 0; i < s_->segments; ++i) {
                PtrFree(&s_->chains[i].sync);
                PtrFree(&s_->chains[i].checks);
            }
        }
        PtrFree(&s_->chains);
        PtrFree(&s_->coded);
        PtrFree(&s_->look);
        PtrFree(&s_->starts);
        for (Chunk& chunk : s_->chunks) {
            PtrFree(&chunk.pieces);
            PtrFree(&chunk.coefficients);
        }
        for (auto& strips : s_->strips) {
            for (Image*& strip : strips) ImageFree(&strip);
        }
        PtrFree(&s_);
    }

  private:
    Split* s_;
};

// The first marker from *looked on in the `size` bytes at `p`: an 0xFF followed by a byte
// other than its stuffed zero (a stuffed zero is never 0xFF, so every position may be asked).
// Sixteen positions are looked at in one step, without a branch per 0xFF: the coded bytes of
// flat pictures hold one every few bytes. Without a marker *looked is left at the last byte,
// whose next byte decides once it is read. *marks counts the steps that passed an 0xFF (a
// guide to how dense they are).
int64_t FindMarker(const uint8_t* p, uint32_t* looked, uint32_t size, uint32_t* marks) {
    uint32_t i = *looked;
#if RASTREX_X86
    const __m128i ones = _mm_set1_epi8(-1);
    const __m128i zero = _mm_setzero_si128();
    for (; i + 17 <= size; i += 16) {
        const __m128i at = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
        const __m128i ff = _mm_cmpeq_epi8(at, ones);
        const int mask = _mm_movemask_epi8(_mm_andnot_si128(_mm_cmpeq_epi8(next, zero), ff));
        *marks += _mm_movemask_epi8(ff) != 0 ? 1u : 0u;
        if (mask != 0) {
            i += static_cast<uint32_t>(__builtin_ctz(static_cast<unsigned>(mask)));
            *looked = i;
            return i;
        }
    }
#endif
    for (; i + 1 < size; ++i) {
        if (p[i] == 0xFF && p[i + 1] != 0) {
            *looked = i;
            return i;
        }
    }
    *looked = i;
    return -1;
}

// Reads the scan's coded bytes ahead: those left in the input block, then the file's, until
// the first 0xFF that is not a stuffed byte. Every byte read goes to the read-ahead store, from
// which JpegRetChr delivers it before the file's next ones. The end found (the marker's
// offset in the store), or -1; *marks the 16-byte steps before it that held an 0xFF.
int64_t ReadAhead(uint32_t* marks) {
    if (JpegInEnded != 0 || JpegInAhead != nullptr) return -1;
    // Room for the whole file where its length is known, so that it is read in one go.
    const int32_t length = FileLength(JpegInHandle);
    uint32_t room =
        std::clamp(length > 0 ? static_cast<uint32_t>(length) + 1 : 0u, 1u << 20, kMaxCoded);
    auto* store = static_cast<uint8_t*>(PtrAllocRaw(room));
    if (store == nullptr) return -1;
    uint32_t size = 0;
    if (JpegInFill > 0) {
        std::memcpy(store, JpegInCursor, static_cast<size_t>(JpegInFill));
        size = static_cast<uint32_t>(JpegInFill);
    }
    JpegInFill = 0;
    int64_t end = -1;
    uint32_t looked = 0;
    for (;;) {
        end = FindMarker(store, &looked, size, marks);
        if (end >= 0) break;
        if (size == room) {
            if (room >= kMaxCoded) break;
            auto* bigger = static_cast<uint8_t*>(PtrAllocRaw(2 * room));
            if (bigger == nullptr) break;
            std::memcpy(bigger, store, size);
            PtrFree(&store);
            store = bigger;
            room *= 2;
        }
        const int32_t got =
            FileReadBytes(JpegInHandle, store + size, static_cast<int32_t>(room - size));
        if (got <= 0) break;
        size += static_cast<uint32_t>(got);
    }
    JpegInAhead = store;
    JpegInAheadSize = size;
    JpegInAheadAt = 0;
    return end;
}

// Unstuffing on all threads: each part of the stuffed bytes counts its stuffed zeros, then
// copies its bytes without them to where the parts before it end.
struct Unstuffing {
    const uint8_t* in;
    uint8_t* out;
    uint32_t begin[kMaxParts + 1];
    uint32_t at[kMaxParts + 1];  // each part's output offset; at[parts] the total
    uint32_t stuffed[kMaxParts];
    int32_t parts;
    uint32_t last;  // where the last part's output ends
};

void CountStuffed(void* context, int32_t index, int32_t) {
    auto& u = *static_cast<Unstuffing*>(context);
    uint32_t n = 0;
    for (uint32_t i = u.begin[index]; i < u.begin[index + 1]; ++i) n += u.in[i] == 0xFF ? 1 : 0;
    u.stuffed[index] = n;
}

void CopyUnstuffed(void* context, int32_t index, int32_t) {
    auto& u = *static_cast<Unstuffing*>(context);
    const uint32_t end = u.begin[index + 1];
    uint32_t n = u.at[index];
    for (uint32_t i = u.begin[index]; i < end;) {
        // Up to and with the next 0xFF, whose stuffed zero is left out.
        const auto* mark = static_cast<const uint8_t*>(std::memchr(u.in + i, 0xFF, end - i));
        const uint32_t stop = mark != nullptr ? static_cast<uint32_t>(mark - u.in) + 1 : end;
        std::memcpy(u.out + n, u.in + i, stop - i);
        n += stop - i;
        i = stop + (mark != nullptr ? 1 : 0);
    }
    if (index == u.parts - 1) u.last = n;
}

// The unstuffed bytes before `end`, with kPad zeros behind. Every 0xFF before `end` is
// followed by its stuffed zero there (ReadAhead stopped at the first that is not), so a part
// that would begin on a stuffed zero begins one byte later. Where 0xFF bytes are few (`marks`
// of the search's 16-byte steps held one) one thread copies the runs between them faster
// than a round of the pool takes.
bool Unstuff(Split& s, uint32_t end, uint32_t marks) {
    s.coded = static_cast<uint8_t*>(Alloc(uint64_t{end} + kPad));
    if (s.coded == nullptr) return false;
    auto* u = static_cast<Unstuffing*>(Alloc(sizeof(Unstuffing)));
    if (u == nullptr) return false;
    u->in = JpegInAhead;
    u->out = s.coded;
    // One part a thread, of 32 KiB at least; where a segment's bytes are set, parts of those
    // (so that part ends fall everywhere, on stuffed zeros too).
    const bool set = JpegSplitSegmentBytes > 0;
    const uint32_t least = set ? static_cast<uint32_t>(JpegSplitSegmentBytes) : 32768u;
    const bool dense = uint64_t{marks} * 64 > end;  // a quarter of the steps
    const auto parts = static_cast<int32_t>(std::clamp(end / least, 1u,
                                                       set     ? kMaxParts
                                                       : dense ? static_cast<uint32_t>(s.threads)
                                                               : 1u));
    u->parts = parts;
    for (int32_t k = 0; k <= parts; ++k) {
        uint32_t b = static_cast<uint32_t>(uint64_t{end} * static_cast<uint32_t>(k) /
                                           static_cast<uint32_t>(parts));
        if (b > 0 && b < end && JpegInAhead[b - 1] == 0xFF) ++b;
        u->begin[k] = k > 0 ? std::max(b, u->begin[k - 1]) : b;
    }
    if (parts > 1) SysTasksRun(parts, s.threads, CountStuffed, u);
    u->at[0] = 0;
    for (int32_t k = 0; k < parts; ++k) {
        u->at[k + 1] = u->at[k] + (u->begin[k + 1] - u->begin[k]) - u->stuffed[k];
    }
    SysTasksRun(parts, s.threads, CopyUnstuffed, u);
    const uint32_t n = u->last;
    PtrFree(&u);
    std::memset(s.coded + n, 0, kPad);
    s.codedBits = 8 * n;
    return true;
}

bool SetUpCodes(Split& s) {
    const JpegStateRecord& st = JpegState;
    constexpr uint32_t kLookSize = 1u << kLookBits;
    s.look = static_cast<uint32_t*>(Alloc(2 * JpegTableSlots * kLookSize * sizeof(uint32_t)));
    if (s.look == nullptr) return false;
    bool made[2 * JpegTableSlots] = {};
    int16_t unused[64];
    s.natural = JpegBlockStart(unused, 0, JpegQuantSlots[st.components[0].quantTableNo]);
    s.blocks = static_cast<uint32_t>(st.blocksInMcu);
    s.perRow = static_cast<uint32_t>(st.mcusPerRow);
    const auto lookup = [&](int32_t slot, bool dc) {
        const auto n = static_cast<uint32_t>(dc ? slot : JpegTableSlots + slot);
        uint32_t* look = s.look + n * kLookSize;
        if (!made[n]) {
            LookInit(dc ? JpegDcHuffSlots[slot] : JpegAcHuffSlots[slot], dc, look);
            made[n] = true;
        }
        return look;
    };
    for (uint32_t b = 0; b < s.blocks; ++b) {
        const int32_t j = st.mcuMembership[b];
        const JpegComponent& comp = st.components[j];
        s.code[b] = {JpegDcHuffSlots[comp.dcTableNo],   JpegAcHuffSlots[comp.acTableNo],
                     lookup(comp.dcTableNo, true),      lookup(comp.acTableNo, false),
                     JpegQuantSlots[comp.quantTableNo], j};
    }
    return true;
}

bool SetUpChains(Split& s, uint32_t mcus) {
    const uint32_t bytes = s.codedBits / 8;
    // Four segments a thread, so that the threads stay busy where some segments decode slower.
    const uint32_t parts = 4u * static_cast<uint32_t>(s.threads);
    uint32_t segment = JpegSplitSegmentBytes > 0 ? static_cast<uint32_t>(JpegSplitSegmentBytes)
                                                 : (bytes + parts - 1) / parts;
    segment = std::max({segment, (bytes + kMaxSegments - 1) / kMaxSegments, 1u});
    s.segments = static_cast<int32_t>((bytes + segment - 1) / segment);
    if (s.segments < 1) return false;
    s.chains = static_cast<Chain*>(Alloc(sizeof(Chain) * static_cast<uint64_t>(s.segments)));
    if (s.chains == nullptr) return false;
    std::memset(s.chains, 0, sizeof(Chain) * static_cast<size_t>(s.segments));
    uint64_t checks = 0;
    for (int32_t i = 0; i < s.segments; ++i) {
        Chain& c = s.chains[i];
        c.begin = 8 * std::min(bytes, segment * static_cast<uint32_t>(i));
        c.end = 8 * std::min(bytes, segment * static_cast<uint32_t>(i + 1));
        // Far enough to pass a short segment or two that hold no start of the right chain.
        c.limit = 8 * static_cast<uint32_t>(std::min<uint64_t>(
                          bytes, uint64_t{segment} * static_cast<uint32_t>(i + 1) +
                                     std::max<uint32_t>(segment, 4096)));
        // An MCU takes at least two bits a block; no chain holds more than the frame's MCUs
        // once out of step is left behind, so the room is the smaller bound.
        const uint64_t bits =
            i == s.segments - 1 ? uint64_t{s.codedBits} - c.begin : uint64_t{c.limit} - c.begin;
        const uint64_t most = std::min<uint64_t>(bits / (2 * s.blocks) + 2, uint64_t{mcus} + 2);
        c.checkRoom = static_cast<int32_t>(most / kCheckEvery + 2);
        checks += static_cast<uint64_t>(c.checkRoom);
        c.sync = static_cast<uint32_t*>(Alloc(sizeof(uint32_t) * kSyncStarts));
        c.checks = static_cast<Start*>(Alloc(sizeof(Start) * static_cast<uint64_t>(c.checkRoom)));
        if (c.sync == nullptr || c.checks == nullptr) return false;
    }
    s.starts = static_cast<Start*>(
        Alloc(sizeof(Start) * (checks + 2 * static_cast<uint64_t>(s.segments) + 2)));
    return s.starts != nullptr;
}

// Strip buffers for every thread, the chunk's blocks and its pieces.
bool SetUpRows(Split& s, int32_t chunkRows) {
    const JpegStateRecord& st = JpegState;
    const Image* strip = JpegImages[1];
    for (int32_t t = 0; t < s.threads; ++t) {
        for (int j = 0; j < st.numComponents; ++j) {
            s.strips[t][j] = ImageCreatePlus(strip->width, strip->height, 8, nullptr);
            if (s.strips[t][j] == nullptr) return false;
        }
    }
    const uint64_t mcus = static_cast<uint64_t>(chunkRows) * s.perRow;
    for (Chunk& chunk : s.chunks) {
        chunk.coefficients = static_cast<int16_t*>(Alloc(mcus * s.blocks * 64 * sizeof(int16_t)));
        chunk.pieces =
            static_cast<Piece*>(Alloc(sizeof(Piece) * static_cast<uint64_t>(s.startCount)));
        if (chunk.coefficients == nullptr || chunk.pieces == nullptr) return false;
    }
    return true;
}

// The pieces of the chunk: one per kept start from the last one at or before its first MCU.
void SetUpPieces(const Split& s, Chunk& chunk) {
    const uint32_t first = chunk.first;
    const uint32_t stop = first + static_cast<uint32_t>(chunk.rows) * s.perRow;
    int32_t k = static_cast<int32_t>(
        std::upper_bound(s.starts, s.starts + s.startCount, first,
                         [](uint32_t m, const Start& t) { return m < t.mcu; }) -
        s.starts - 1);
    chunk.pieceCount = 0;
    for (; k < s.startCount && s.starts[k].mcu < stop; ++k) {
        Piece& p = chunk.pieces[chunk.pieceCount++];
        p.from = s.starts[k];
        p.keep = std::max(first, p.from.mcu);
        p.failed = false;
        p.stop = k + 1 < s.startCount ? std::min(stop, s.starts[k + 1].mcu) : stop;
    }
}

// The DC offsets of the decoded chunk's pieces, the true predictions carried in `dc` (those at
// its first MCU in, those after its last out); false where a piece failed.
bool FixPieces(Chunk& chunk, int16_t* dc) {
    bool failed = false;
    for (int32_t i = 0; i < chunk.pieceCount; ++i) {
        Piece& p = chunk.pieces[i];
        failed = failed || p.failed;
        for (int j = 0; j < JpegMaxComponents; ++j) {
            p.offset[j] = static_cast<int16_t>(dc[j] - p.relKeep[j]);
            dc[j] = static_cast<int16_t>(p.offset[j] + p.relStop[j]);
        }
    }
    return !failed;
}

}  // namespace

bool JpegDecodeRowsSplit(int32_t threads, int32_t* rowsDecoded) {
    const JpegStateRecord& st = JpegState;
    const uint32_t mcus = static_cast<uint32_t>(st.mcusPerRow) * static_cast<uint32_t>(st.mcuRows);
    uint32_t marks = 0;
    const int64_t end = ReadAhead(&marks);
    if (end < 0) return false;
    auto* s = static_cast<Split*>(Alloc(sizeof(Split)));
    if (s == nullptr) return false;
    std::memset(s, 0, sizeof *s);
    SplitOwner owner(s);
    s->threads = std::min(threads, SysMaxThreads);
    s->image = JpegImages[0];
    if (!Unstuff(*s, static_cast<uint32_t>(end), marks) || s->codedBits == 0 || !SetUpCodes(*s) ||
        !SetUpChains(*s, mcus)) {
        return false;
    }
    SysTasksRun(s->segments, s->threads, Decode, s);
    SysTasksRun(s->segments, s->threads, CarryOn, s);
    if (!Walk(*s, mcus)) return false;
    // Chunks of four rows a thread, at least one a thread, as far as 8 MiB of blocks allow.
    const uint64_t rowBytes = uint64_t{s->perRow} * s->blocks * 64 * sizeof(int16_t);
    const auto chunkRows = static_cast<int32_t>(std::max<uint64_t>(
        static_cast<uint64_t>(s->threads),
        std::min<uint64_t>(4u * static_cast<uint64_t>(s->threads), (8u << 20) / rowBytes)));
    if (!SetUpRows(*s, chunkRows)) return false;

    // From here on the rows are the one-thread loop's, the progress calls as it makes them.
    // Each job puts one chunk in place and decodes the next.
    const int32_t strip = 8 * st.maxVSampling;
    int16_t dc[JpegMaxComponents] = {};
    s->placing = -1;
    for (int32_t first = 0, half = 0;; first += chunkRows, half ^= 1) {
        const int32_t count = std::min(chunkRows, st.mcuRows - first);
        s->decoding = -1;
        int32_t tasks = s->placing >= 0 ? s->chunks[s->placing].rows : 0;
        if (count > 0) {
            for (int32_t r = 0; r < count; ++r) {
                ImageProgress(s->image, (first + r) * strip, st.imageHeight);
            }
            Chunk& chunk = s->chunks[half];
            chunk.first = static_cast<uint32_t>(first) * s->perRow;
            chunk.row = first;
            chunk.rows = count;
            SetUpPieces(*s, chunk);
            s->decoding = half;
            tasks += chunk.pieceCount;
        }
        if (tasks == 0) break;
        SysTasksRun(tasks, s->threads, Task, s);
        if (s->placing >= 0) {
            const Chunk& placed = s->chunks[s->placing];
            *rowsDecoded += std::min(placed.rows * strip, st.imageHeight - placed.row * strip);
        }
        if (s->decoding >= 0 && !FixPieces(s->chunks[s->decoding], dc)) {
            JpegReadAbort(JpegTextBadCode);
        }
        s->placing = s->decoding;
    }
    // The input stands where the one-thread read leaves it: at the marker, the last byte's
    // padding bits in the bit buffer.
    JpegInAheadAt = static_cast<uint32_t>(end);
    JpegInBitsLeft = static_cast<int16_t>(s->codedBits - s->endBit);
    ++JpegSplitScans;
    return true;
}
