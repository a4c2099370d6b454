// The track painter's fast form and the choice of form for a processor level. Takes a piece
// of a row line, gives the reference form's pixels and markers with a few wide stores instead
// of a call per cell: a run of one colour as repeated patterns, 16 cells at a time where none
// is a NUL (markers among them painted black and collected). Its hard thing is the overshoot: wide
// stores may spill past a run's end, which the next cell or the end of the piece writes over again.
#include "app/track_paint.h"

#if RASTREX_X86
#include <emmintrin.h>

#include <bit>
#include <cstring>

#include "app/track.h"
#endif

#if RASTREX_X86
namespace {

// What each character of a row line does, packed for the grid pass: blue, green, red in the low
// three bytes and the kind in the top byte.
constexpr uint32_t KindPaint = 0;
constexpr uint32_t KindSkip = 1;    // no colour, the column still counts
constexpr uint32_t KindMarker = 2;  // '!' or '*': collected, the column counts
constexpr uint32_t KindEnd = 3;     // NUL: nothing more of this line shows

constexpr std::array<uint32_t, 256> MakeCellCodes() {
    std::array<uint32_t, 256> t{};
    for (size_t c = 0; c < 256; ++c) {
        const TrackCell& cell = TrackCells[c];
        if (cell.paints) {
            t[c] = KindPaint << 24 | uint32_t{cell.rgb.red} << 16 | uint32_t{cell.rgb.green} << 8 |
                   cell.rgb.blue;
        } else if (c == '!' || c == '*') {
            t[c] = KindMarker << 24;
        } else if (c == 0) {
            t[c] = KindEnd << 24;
        } else {
            t[c] = KindSkip << 24;
        }
    }
    return t;
}
constexpr std::array<uint32_t, 256> CellCodes = MakeCellCodes();

// Each character's colour repeated as `Bytes` bytes of a row (blue, green, red, blue, ...), as
// 8-byte words in memory order; characters that paint nothing have black. 16 bytes: a run of
// one colour is stored 5 pixels at a time; 32 bytes: ten pixels and two bytes of the next per
// pair of 16-byte stores; 48 bytes: 16 pixels.
template <size_t Bytes>
struct ColourRepeat {
    uint64_t words[Bytes / 8];
};

template <size_t Bytes>
constexpr std::array<ColourRepeat<Bytes>, 256> MakeColourRepeats() {
    std::array<ColourRepeat<Bytes>, 256> t{};
    for (size_t c = 0; c < 256; ++c) {
        const TrackRgb rgb = TrackCells[c].rgb;
        const uint8_t colour[3] = {rgb.blue, rgb.green, rgb.red};
        std::array<uint8_t, Bytes> bytes{};
        for (size_t j = 0; j < Bytes; ++j) bytes[j] = colour[j % 3];
        t[c] = std::bit_cast<ColourRepeat<Bytes>>(bytes);
    }
    return t;
}
constexpr auto RunPatterns = MakeColourRepeats<16>();
constexpr auto WidePatterns = MakeColourRepeats<32>();
constexpr auto SixteenPixelPatterns = MakeColourRepeats<48>();

// Each character's colour as a 4-byte store (blue, green, red, 0).
constexpr std::array<uint32_t, 256> MakePixelCodes() {
    std::array<uint32_t, 256> t{};
    for (size_t c = 0; c < 256; ++c) t[c] = CellCodes[c] & 0xFFFFFF;
    return t;
}
constexpr std::array<uint32_t, 256> PixelCodes = MakePixelCodes();

// Paints 16 cells text[0 ... 15] from p on, cells x ... x + 15 of row y, and collects their
// markers, unless one of them is a NUL (false, nothing written or collected). Markers paint
// black, as every colourless cell does. A block of one character is three 16-byte stores, and
// so is any other with the SSSE3 block (Mixed); without, one 4-byte store per cell, the last
// spilling one byte.
template <bool Mixed>
[[gnu::always_inline]] inline bool PaintSixteen(uint8_t* p, const uint8_t* text, int32_t x,
                                                int32_t y) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
    const __m128i markers =
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('!')), _mm_cmpeq_epi8(v, _mm_set1_epi8('*')));
    const __m128i ends = _mm_cmpeq_epi8(v, _mm_setzero_si128());
    if (_mm_movemask_epi8(_mm_or_si128(markers, ends)) != 0) {
        if (_mm_movemask_epi8(ends) != 0) return false;
        for (auto m = static_cast<uint32_t>(_mm_movemask_epi8(markers)); m != 0; m &= m - 1) {
            const int k = std::countr_zero(m);
            TrackMarkerAdd(static_cast<int16_t>(x + k), static_cast<int16_t>(y),
                           static_cast<char>(text[k]));
        }
    }
    const __m128i first = _mm_set1_epi8(static_cast<char>(text[0]));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(v, first)) == 0xFFFF) {
        std::memcpy(p, &SixteenPixelPatterns[text[0]], 48);
        return true;
    }
    if constexpr (Mixed) {
        TrackPaintSixteenMixed(p, text);
    } else {
        for (int k = 0; k < 16; ++k) std::memcpy(p + 3 * k, &PixelCodes[text[k]], 4);
    }
    return true;
}

// How far past its last pixel a wide run store may write.
constexpr int32_t kOvershoot = 32;

// Length of the run of `c` that text[0 ... count-1] starts with (text[0] is c).
int32_t RunLength(const uint8_t* text, int32_t count, uint8_t c) {
    int32_t n = 1;
    const __m128i all = _mm_set1_epi8(static_cast<char>(c));
    while (n + 16 <= count) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + n));
        const auto same = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, all)));
        if (same != 0xFFFF) return n + std::countr_zero(~same);
        n += 16;
    }
    if constexpr (std::endian::native == std::endian::little) {
        const uint64_t all8 = 0x0101010101010101ull * c;
        while (n + 8 <= count) {
            uint64_t word;
            std::memcpy(&word, text + n, 8);
            const uint64_t differ = word ^ all8;
            if (differ != 0) return n + std::countr_zero(differ) / 8;
            n += 8;
        }
    }
    while (n < count && text[n] == c) ++n;
    return n;
}

// Paints `run` pixels of one colour from p on, writing no byte past them.
void PaintRun(uint8_t* p, uint8_t c, int32_t run) {
    const ColourRepeat<16>& pattern = RunPatterns[c];
    const int32_t bytes = 3 * run;
    int32_t at = 0;
    for (; at + 16 <= bytes; at += 15) {
        std::memcpy(p + at, &pattern.words[0], 8);
        std::memcpy(p + at + 8, &pattern.words[1], 8);
    }
    const uint32_t code = CellCodes[c];
    for (; at < bytes; at += 3) {
        p[at] = static_cast<uint8_t>(code);
        p[at + 1] = static_cast<uint8_t>(code >> 8);
        p[at + 2] = static_cast<uint8_t>(code >> 16);
    }
}

// Sets up to kOvershoot bytes from p on back to black, keeping to the row.
void ClearOvershoot(uint8_t* p, const uint8_t* rowEnd) {
    const auto room = static_cast<size_t>(rowEnd - p);
    std::memset(p, 0, room < size_t{kOvershoot} ? room : size_t{kOvershoot});
}

// The fast form (a TrackPaintFn). A run is stored ten pixels at a time and may spill up to
// kOvershoot bytes past its end, where the next cell is written over it (cells without colour
// store black) and the piece's end clears it; near the row's end runs are stored exactly.
// Whole blocks go 16 cells a step, 32 (Wide 1) or 64 and then 32 (Wide 2).
template <bool Mixed, int Wide>
int32_t PaintSpan(Image* image, const uint8_t* text, int32_t count, int32_t x, int32_t y) {
    const int32_t width = image->width;
    uint8_t* const row = image->rows[y];
    const uint8_t* const rowEnd = row + 3 * width;
    int32_t i = 0;
    while (i < count) {
        uint8_t* p = row + 3 * (x + i);
        // Whole blocks of 16 cells while they fit in the piece and their stores in the row
        // (the form without SSSE3 spills one byte, which a later cell or the piece's end
        // writes over).
        int32_t blocks = (count - i) / 16;
        const auto roomBlocks = static_cast<int32_t>((rowEnd - p - (Mixed ? 0 : 1)) / 48);
        if (roomBlocks < blocks) blocks = roomBlocks;
        int32_t painted = 0;
        if constexpr (Wide >= 2) {
            const int32_t cells = TrackPaintQuads(p, text + i, blocks / 4, x + i, y);
            p += 3 * cells;
            i += cells;
            painted += cells / 16;
        }
        if constexpr (Wide >= 1) {
            // Two blocks a step while both fit; a NUL among them leaves them to the single
            // blocks, which paint the cells before it.
            const int32_t cells =
                TrackPaintPairs(p, text + i, (blocks - painted) / 2, x + i, y,
                                reinterpret_cast<const uint8_t*>(SixteenPixelPatterns.data()));
            p += 3 * cells;
            i += cells;
            painted += cells / 16;
        }
        while (painted < blocks && PaintSixteen<Mixed>(p, text + i, x + i, y)) {
            p += 48;
            i += 16;
            ++painted;
        }
        if (i >= count) break;
        const uint8_t c = text[i];
        const uint32_t kind = CellCodes[c] >> 24;
        if (kind == KindEnd) {
            ClearOvershoot(p, rowEnd);
            return width;
        }
        if (kind == KindMarker) {
            TrackMarkerAdd(static_cast<int16_t>(x + i), static_cast<int16_t>(y),
                           static_cast<char>(c));
            p[0] = p[1] = p[2] = 0;
            ++i;
            continue;
        }
        const int32_t run = RunLength(text + i, count - i, c);
        if (rowEnd - p >= 3 * run + kOvershoot) {
            const ColourRepeat<32>& pattern = WidePatterns[c];
            for (int32_t at = 0; at < 3 * run; at += 30) std::memcpy(p + at, &pattern, 32);
        } else {
            PaintRun(p, c, run);
        }
        i += run;
    }
    ClearOvershoot(row + 3 * (x + count), rowEnd);
    return x + count;
}

}  // namespace
#endif

TrackPaintFn TrackPaintFormFor(int16_t level) {
#if RASTREX_X86
    if (level >= CpuAvx512) return PaintSpan<true, 2>;
    if (level >= CpuAvx2) return PaintSpan<true, 1>;
    if (level >= CpuSsse3) return PaintSpan<true, 0>;
    if (level >= CpuSse2) return PaintSpan<false, 0>;
#endif
    (void)level;
    return TrackPaintCells;
}
