// JPEG reader, the split form of the MCU-row loop: the entropy decoding itself on all threads,
// with the same pixels and reports as the one-thread loop. The scan's coded bytes are read
// ahead into memory and cut into segments at byte offsets. Each worker decodes its segment
// from a guessed start (bit 0 of its first byte, taken as the start of an MCU), noting where
// the MCUs of its chain start; then each worker carries its chain on past the segment's end
// until it stands at an MCU start that the next segment's chain noted too. From there the two
// chains decode the same bits the same way, so the next segment's chain is right from that
// point on (Huffman codes fall back into step within a few dozen bits). The chains add up
// their DC differences as they go, so that two chains that met differ in their predictions by
// the same amount from there on. Walking the segments from the first, whose start is known,
// gives the start of every 32nd MCU with its number and true DC predictions; a second pass then
// decodes the picture on all threads, each task a few MCU rows from the start at or before them,
// each row's blocks put in place (inverse transform, upsampling and colour, as the pipeline
// form does) while they are still in the worker's cache.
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
constexpr int32_t kCountBits = 11;
constexpr auto kLookTaken = static_cast<uint32_t>(kLookBits);  // the most bits a fused entry takes
constexpr uint32_t kMaxSegments = 4096;
constexpr uint32_t kMeetBits = 8 * 512;  // the least a chain covers for meeting
constexpr uint32_t kMaxParts = 4096;     // parts of the unstuffing

// An MCU start the second pass decodes from: its number in the scan, its bit position and
// the DC predictions there (in a chain's records, relative to the chain's own).
struct Start {
    uint32_t mcu;
    uint32_t bit;
    int16_t dc[JpegMaxComponents];
};

// An MCU start kept for meeting, with the chain's DC predictions there.
struct SyncPoint {
    uint32_t bit;
    int16_t dc[JpegMaxComponents];
};

// One segment's chain (first pass, on its worker).
struct Chain {
    uint32_t begin, end;  // the segment's bits
    uint32_t limit;       // the bits the carrying-on may reach (a segment or 4 KiB on)
    int32_t syncCount;
    SyncPoint* sync;  // the chain's first kSyncStarts MCU starts
    int32_t checkCount, checkRoom;
    Start* checks;  // every kCheckEvery-th MCU of the chain, numbered within it
    uint32_t at;    // where the chain stands (an MCU start), its number and DC predictions there
    uint32_t index;
    int16_t dc[JpegMaxComponents];
    bool broken;  // the chain itself cannot go on (a bad code, no room, no data)
    bool tail;    // carried on to the end of the data, past the last segment's starts
    // Where it met the next chain: that segment, its chain's number there and ours (`at` and
    // `dc` stay at that start).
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
    const uint32_t* acCount;
    const int16_t* quant;
    int32_t component;
};

struct Split {
    int32_t threads;
    uint8_t* coded;  // the unstuffed coded bytes, kPad zeros behind
    uint32_t codedBits;
    uint32_t endBit;  // where the scan's last MCU ends
    int32_t segments;
    Chain* chains;
    uint32_t* look;   // kLookBits lookups: one per table slot, DC ones first
    uint32_t* count;  // kCountBits lookups for counting: one per AC table slot
    BlockCode code[JpegMaxBlocksInMcu];
    uint32_t blocks;  // blocks per MCU
    uint32_t perRow;  // MCUs per MCU row
    const int16_t* natural;
    // Second pass: tasks of `groupRows` MCU rows from `firstRow` on, each worker decoding a
    // row's blocks into its own rowBlocks and putting them in place through its strips.
    Start* starts;
    int32_t startCount;
    int32_t firstRow, groupRows;
    Image* image;
    Image* strips[SysMaxThreads][JpegMaxComponents];
    int16_t* rowBlocks[SysMaxThreads];  // inside one block
    bool failed[SysMaxThreads];         // a worker met a fault (never, with the first pass done)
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

// AC lookup entries for counting, where the values are not needed: up to two symbols in one
// step. The first symbol's bits taken (code and value bits; 0 where its code is longer than
// kCountBits bits or bad: the fused lookup then takes it) in bits 0 ... 5 and its zigzag step in
// bits 6 ... 12; in bits 13 ... 18 and 19 ... 25 the same for it and the symbol behind it
// together, where that one's code and value bits lie within the kCountBits bits too and the
// first does not end the block by its kind (else the first's again). Both are taken where the
// block goes on after the first.
uint32_t CountEntry(const JpegHuffTable* table, uint32_t bits) {
    // The symbol at bit `at` of the bits: its bits taken and step, or 0 where it does not end
    // within them.
    const auto symbolAt = [&](int32_t at, uint32_t* step) -> int32_t {
        int used = 0;
        const int32_t index = JpegHuffSearch(table, [&] {
            ++used;
            return at + used > kCountBits
                       ? 0
                       : static_cast<int32_t>((bits >> (kCountBits - at - used)) & 1);
        });
        if (at + used > kCountBits || index < 0) return 0;
        const uint32_t entry = MakeEntry(used, table->symbols[index], false, 0);
        *step = (entry >> 8) & 255;
        return static_cast<int32_t>(entry & 255);
    };
    uint32_t step = 0, step2 = 0;
    const int32_t taken = symbolAt(0, &step);
    if (taken == 0) return 0;
    int32_t taken2 = 0;
    if (step < 64 && taken < kCountBits) {
        taken2 = symbolAt(taken, &step2);
        if (taken + taken2 > kCountBits) taken2 = 0;
    }
    const uint32_t both = taken2 > 0
                              ? static_cast<uint32_t>(taken + taken2) << 13 | (step + step2) << 19
                              : static_cast<uint32_t>(taken) << 13 | step << 19;
    return static_cast<uint32_t>(taken) | step << 6 | both;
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

// One MCU at *bit as the one-thread decoder decodes it, the DC predictions in `dc` updated:
// into `out` (blocksInMcu blocks, dequantised) or, counting only, nowhere (of the AC symbols
// only where each block ends is needed). False where it meets a bad code or needs bits behind
// the coded ones.
template <bool Keep>
bool DecodeMcu(const Split& s, uint32_t* bit, int16_t* out, int16_t* dc) {
    Bits r(s.coded, *bit);
    const int16_t* natural = s.natural;  // in registers: the stores below are int16_t
    for (uint32_t b = 0; b < s.blocks; ++b) {
        const BlockCode& c = s.code[b];
        const uint32_t* acLook = c.acLook;
        uint32_t e = 0;
        if (!Next(r, c.dcLook, c.dc, true, &e)) return false;
        dc[c.component] = static_cast<int16_t>(dc[c.component] + Value(r, e));
        if constexpr (Keep) {
            const int16_t* quant = c.quant;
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
            block[0] = static_cast<int16_t>(dc[c.component] * quant[0]);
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
            const uint32_t* acCount = c.acCount;
            for (uint32_t k = 1; k < 64;) {
                const uint32_t n = acCount[r.word >> (64 - kCountBits)];
                r.Refill();
                if ((n & 63) == 0) [[unlikely]] {
                    if (!Next(r, acLook, c.ac, false, &e)) return false;
                    r.Take(e & 255);
                    k += (e >> 8) & 255;
                    continue;
                }
                const bool both = k + ((n >> 6) & 127) < 64;
                r.Take(both ? (n >> 13) & 63 : n & 63);
                k += both ? (n >> 19) & 127 : (n >> 6) & 127;
            }
        }
        if (r.Bit() > s.codedBits) return false;
    }
    *bit = r.Bit();
    return true;
}

// ---- first pass ----

void Keep(SyncPoint& p, uint32_t bit, const int16_t* dc) {
    p.bit = bit;
    std::memcpy(p.dc, dc, sizeof p.dc);
}

// The chain's MCU start at c.at: kept for meeting (only while the chain is decoded from its
// guessed start: the chain before reads those while carrying on) and every kCheckEvery-th.
void Note(Chain& c, bool forMeeting, const int16_t* dc) {
    if (forMeeting && c.syncCount < kSyncStarts) Keep(c.sync[c.syncCount++], c.at, dc);
    if (c.index % kCheckEvery != 0) return;
    if (c.checkCount == c.checkRoom) {
        c.broken = true;
        return;
    }
    Start& t = c.checks[c.checkCount++];
    t.mcu = c.index;
    t.bit = c.at;
    std::memcpy(t.dc, dc, sizeof t.dc);
}

// Segment `index` from its guessed start up to its end. A bad code starts the chain anew at
// the next byte: the chain was out of step (else the carrying-on of the chain before meets
// the same code and the read gives up). A short segment's chain goes on past its end, keeping
// only starts for meeting, up to kMeetBits from its start (a chain needs some bits to fall
// into step); the carrying-on then goes on from the segment's end.
void DecodeChain(const Split& s, int32_t index, Chain& c) {
    const bool last = index == s.segments - 1;
    const uint32_t meetEnd = c.begin + kMeetBits;
    int16_t dc[JpegMaxComponents] = {};  // relative to the chain's start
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
            std::memcpy(c.dc, dc, sizeof dc);
        }
        if (past && (c.at >= meetEnd || c.syncCount == kSyncStarts)) break;
        if (past) {
            Keep(c.sync[c.syncCount++], c.at, dc);
        } else {
            Note(c, true, dc);
            if (c.broken) return;
        }
        uint32_t bit = c.at;
        if (DecodeMcu<false>(s, &bit, nullptr, dc)) {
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
void CarryOnChain(const Split& s, int32_t index, Chain& c) {
    int16_t dc[JpegMaxComponents];
    std::memcpy(dc, c.dc, sizeof dc);
    int32_t t = index + 1, j = 0;
    for (;;) {
        const Chain& next = s.chains[t];
        if (!c.tail) {
            while (j < next.syncCount && next.sync[j].bit < c.at) ++j;
            if (j < next.syncCount && next.sync[j].bit == c.at) {
                std::memcpy(c.dc, dc, sizeof dc);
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
        Note(c, false, dc);
        if (c.broken) return;
        uint32_t bit = c.at;
        if (!DecodeMcu<false>(s, &bit, nullptr, dc)) {
            c.broken = c.tail;  // the tail's end; else a fault in the chain
            return;
        }
        c.at = bit;
        ++c.index;
    }
}

// The tasks work on a copy of their chain: the records lie side by side, and a chain's
// fields change at every MCU, so that in place the threads would take turns with the cache
// lines between them. Carrying on, the chain before reads the fields kept for meeting, which
// are left as they are.
void Decode(void* context, int32_t index, int32_t) {
    const Split& s = *static_cast<const Split*>(context);
    Chain c = s.chains[index];
    DecodeChain(s, index, c);
    s.chains[index] = c;
}

void CarryOn(void* context, int32_t index, int32_t) {
    const Split& s = *static_cast<const Split*>(context);
    if (index == s.segments - 1 || s.chains[index].broken) return;
    Chain c = s.chains[index];
    CarryOnChain(s, index, c);
    Chain& out = s.chains[index];
    out.checkCount = c.checkCount;
    out.at = c.at;
    out.index = c.index;
    std::memcpy(out.dc, c.dc, sizeof c.dc);
    out.broken = c.broken;
    out.tail = c.tail;
    out.met = c.met;
    out.metSegment = c.metSegment;
    out.metTheirs = c.metTheirs;
    out.metOurs = c.metOurs;
}

// A start of the scan from a chain's record: its number, and DC predictions through the
// chain's offset (the scan's predictions less the chain's, the same for all its right MCUs).
void AddStart(Split& s, uint32_t mcu, uint32_t bit, const int16_t* dc, const int16_t* offset) {
    Start& t = s.starts[s.startCount++];
    t.mcu = mcu;
    t.bit = bit;
    for (int j = 0; j < JpegMaxComponents; ++j) t.dc[j] = static_cast<int16_t>(dc[j] + offset[j]);
}

// The starts of every kCheckEvery-th MCU from the first segment on, through the meeting
// points, into s.starts; false where the chains do not give the frame's MCUs exactly, or the
// one-thread read would report bytes before the marker. Where a chain meets the next one the
// two decode the same symbols on, so their DC predictions differ by the same amount from there
// on: the next chain's offset is this one's plus that difference.
bool Walk(Split& s, uint32_t mcus) {
    uint32_t base = 0, from = 0;  // the scan's number of chain number `from` of segment c
    int32_t c = 0;
    int16_t offset[JpegMaxComponents] = {};  // the first chain's predictions are the scan's
    AddStart(s, 0, s.chains[0].begin, offset, offset);
    for (;;) {
        const Chain& chain = s.chains[c];
        const bool last = chain.tail || c == s.segments - 1;
        const uint32_t stop = last ? chain.index + 1 : chain.metOurs;
        for (int32_t k = 0; k < chain.checkCount; ++k) {
            const Start& t = chain.checks[k];
            if (t.mcu > from && t.mcu < stop) AddStart(s, base + t.mcu - from, t.bit, t.dc, offset);
        }
        if (last) {
            // The chain ended at the start of MCU number `mcus` (it could not decode another),
            // in the coded data's last byte, which the one-thread read also takes whole.
            s.endBit = chain.at;
            return chain.broken && chain.index >= from && base + chain.index - from == mcus &&
                   (chain.at + 7) / 8 == s.codedBits / 8;
        }
        if (!chain.met) return false;
        const SyncPoint& meeting = s.chains[chain.metSegment].sync[chain.metTheirs];
        for (int j = 0; j < JpegMaxComponents; ++j) {
            offset[j] = static_cast<int16_t>(offset[j] + chain.dc[j] - meeting.dc[j]);
        }
        if (chain.metOurs > from) {
            base += chain.metOurs - from;
            from = chain.metTheirs;
            AddStart(s, base, meeting.bit, meeting.dc, offset);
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

// A task: MCU rows [row, row + groupRows) from the start at or before the first one, each row
// decoded into the worker's blocks and put in place (inverse transform, upsampling, colour).
void Task(void* context, int32_t index, int32_t worker) {
    Split& s = *static_cast<Split*>(context);
    const JpegStateRecord& st = JpegState;
    const int32_t row = s.firstRow + index * s.groupRows;
    const int32_t end = std::min(row + s.groupRows, static_cast<int32_t>(st.mcuRows));
    const uint32_t first = static_cast<uint32_t>(row) * s.perRow;
    const Start& from = *(std::upper_bound(s.starts, s.starts + s.startCount, first,
                                           [](uint32_t m, const Start& t) { return m < t.mcu; }) -
                          1);
    uint32_t bit = from.bit;
    int16_t dc[JpegMaxComponents];
    std::memcpy(dc, from.dc, sizeof dc);
    bool ok = true;
    for (uint32_t m = from.mcu; m < first && ok; ++m) ok = DecodeMcu<false>(s, &bit, nullptr, dc);
    int16_t* blocks = s.rowBlocks[worker];
    for (int32_t r = row; r < end && ok; ++r) {
        for (uint32_t m = 0; m < s.perRow && ok; ++m) {
            ok = DecodeMcu<true>(s, &bit, blocks + static_cast<size_t>(m) * s.blocks * 64, dc);
        }
        if (!ok) break;
        JpegWorkerRow place(s.image, s.strips[worker]);
        for (int16_t m = 0; m < st.mcusPerRow; ++m) {
            JpegStoreBlocks(
                reinterpret_cast<int16_t(*)[64]>(blocks + static_cast<size_t>(m) * s.blocks * 64),
                m);
        }
        place.Finish(r);
    }
    if (!ok) s.failed[worker] = true;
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
        PtrFree(&s_->count);
        PtrFree(&s_->starts);
        PtrFree(&s_->rowBlocks[0]);  // the others lie inside it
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
// than a round of the pool takes, where the bytes are not many.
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
    // Many bytes are copied on all threads too: their pages are fresh, and first touches are
    // slow on one thread.
    const bool dense = uint64_t{marks} * 64 > end || end >= (1u << 20);  // a quarter of the steps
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
    constexpr uint32_t kCountSize = 1u << kCountBits;
    s.look = static_cast<uint32_t*>(Alloc(2 * JpegTableSlots * kLookSize * sizeof(uint32_t)));
    s.count = static_cast<uint32_t*>(Alloc(JpegTableSlots * kCountSize * sizeof(uint32_t)));
    if (s.look == nullptr || s.count == nullptr) return false;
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
            if (!dc) {
                uint32_t* count = s.count + static_cast<uint32_t>(slot) * kCountSize;
                for (uint32_t bits = 0; bits < kCountSize; ++bits) {
                    count[bits] = CountEntry(JpegAcHuffSlots[slot], bits);
                }
            }
        }
        return look;
    };
    for (uint32_t b = 0; b < s.blocks; ++b) {
        const int32_t j = st.mcuMembership[b];
        const JpegComponent& comp = st.components[j];
        s.code[b] = {JpegDcHuffSlots[comp.dcTableNo],
                     JpegAcHuffSlots[comp.acTableNo],
                     lookup(comp.dcTableNo, true),
                     lookup(comp.acTableNo, false),
                     s.count + static_cast<uint32_t>(comp.acTableNo) * kCountSize,
                     JpegQuantSlots[comp.quantTableNo],
                     j};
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
        c.sync = static_cast<SyncPoint*>(Alloc(sizeof(SyncPoint) * kSyncStarts));
        c.checks = static_cast<Start*>(Alloc(sizeof(Start) * static_cast<uint64_t>(c.checkRoom)));
        if (c.sync == nullptr || c.checks == nullptr) return false;
    }
    s.starts = static_cast<Start*>(
        Alloc(sizeof(Start) * (checks + 2 * static_cast<uint64_t>(s.segments) + 2)));
    return s.starts != nullptr;
}

// Strip buffers and an MCU row's blocks for every thread, in blocks that are not cleared
// here: the worker clears a strip's rows before each MCU row (only the spare row behind them is
// cleared here), and its pages are first touched there, on all threads, not on this one.
bool SetUpRows(Split& s) {
    const JpegStateRecord& st = JpegState;
    const Image* strip = JpegImages[1];
    const auto rowBytes = static_cast<uint32_t>(ImageRowBytes(strip->width, 8));
    const uint32_t rows = rowBytes * static_cast<uint32_t>(strip->height);
    for (int32_t t = 0; t < s.threads; ++t) {
        for (int j = 0; j < st.numComponents; ++j) {
            auto* block = static_cast<uint8_t*>(PtrAllocRaw(rows + rowBytes + 16));
            if (block == nullptr) return false;
            std::memset(block + rows, 0, rowBytes + 16);
            s.strips[t][j] = ImageCreatePlus(strip->width, strip->height, 8, block);
            if (s.strips[t][j] == nullptr) {
                PtrFree(&block);  // not taken where the image is not made
                return false;
            }
            // A component of the frame that the scan leaves out is never filled, and the
            // colour conversion reads it as the one-thread loop's strip: zeros.
            if (j >= st.scanComponents) std::memset(block, 0, rows);
        }
    }
    const uint64_t blocks = uint64_t{s.perRow} * s.blocks * 64;
    s.rowBlocks[0] =
        static_cast<int16_t*>(Alloc(blocks * static_cast<uint32_t>(s.threads) * sizeof(int16_t)));
    if (s.rowBlocks[0] == nullptr) return false;
    for (int32_t t = 1; t < s.threads; ++t)
        s.rowBlocks[t] = s.rowBlocks[0] + blocks * static_cast<uint32_t>(t);
    return true;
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
    // The pool's threads decode the segments while this one sets up the rows' buffers (their
    // allocation and clearing take as long as a good part of the first pass).
    bool rows = false;
    if (s->threads > 1) {
        SysTasksStart(s->segments, s->threads - 1, Decode, s);
        rows = SetUpRows(*s);
        SysTasksWait();
    } else {
        SysTasksRun(s->segments, 1, Decode, s);
        rows = SetUpRows(*s);
    }
    if (!rows) return false;
    SysTasksRun(s->segments, s->threads, CarryOn, s);
    if (!Walk(*s, mcus)) return false;

    // From here on the rows are the one-thread loop's, the progress calls as it makes them.
    // A task takes enough rows that the MCUs decoded before its first one, from the start at
    // or before it, stay few beside its own (a start every kCheckEvery MCUs); a job takes
    // eight tasks a thread, its rows' progress calls made before it.
    const int32_t strip = 8 * st.maxVSampling;
    s->groupRows =
        static_cast<int32_t>(std::max<uint32_t>(1, (8 * kCheckEvery + s->perRow - 1) / s->perRow));
    const int32_t jobRows = 8 * s->threads * s->groupRows;
    for (int32_t first = 0; first < st.mcuRows; first += jobRows) {
        const int32_t count = std::min(jobRows, st.mcuRows - first);
        for (int32_t r = 0; r < count; ++r) {
            ImageProgress(s->image, (first + r) * strip, st.imageHeight);
        }
        s->firstRow = first;
        SysTasksRun((count + s->groupRows - 1) / s->groupRows, s->threads, Task, s);
        for (int32_t t = 0; t < s->threads; ++t) {
            if (s->failed[t]) JpegReadAbort(JpegTextBadCode);
        }
        *rowsDecoded += std::min(count * strip, st.imageHeight - first * strip);
    }
    // The input stands where the one-thread read leaves it: at the marker, the last byte's
    // padding bits in the bit buffer.
    JpegInAheadAt = static_cast<uint32_t>(end);
    JpegInBitsLeft = static_cast<int16_t>(s->codedBits - s->endBit);
    ++JpegSplitScans;
    return true;
}
