// The cells of a track file and the painting forms of the reader's grid pass. A form paints
// one piece of a row line into a row still black where the piece lies, and collects the
// markers among it with TrackMarkerAdd, left to right. The reference form, TrackPaintCells
// (track.cpp), goes cell by cell through ImagePixelSetRGB; the fast forms (track_paint.cpp,
// track_paint_ssse3.cpp, track_paint_avx2.cpp) give its pixels and markers exactly.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "app/track.h"
#include "base/cpu.h"
#include "image/image.h"

struct TrackRgb {
    uint8_t red, green, blue;
};

struct TrackCell {
    bool paints;
    TrackRgb rgb;
};

// The colour each character selects: b, g, r, w and '.', and A ... Z from yellow-green to
// orange (red 125 + 5k, green 255 - 5k for the k-th letter). Every other character paints
// nothing; '!' and '*' are markers, and a NUL ends what its line shows.
constexpr std::array<TrackCell, 256> TrackMakeCells() {
    std::array<TrackCell, 256> t{};
    t['b'] = {true, {0, 0, 255}};
    t['g'] = {true, {0, 255, 0}};
    t['r'] = {true, {255, 0, 0}};
    t['w'] = {true, {255, 255, 255}};
    t['.'] = {true, {80, 80, 80}};
    for (int k = 0; k < 26; ++k) {
        t[static_cast<size_t>('A' + k)] = {
            true, {static_cast<uint8_t>(125 + 5 * k), static_cast<uint8_t>(255 - 5 * k), 0}};
    }
    return t;
}
inline constexpr std::array<TrackCell, 256> TrackCells = TrackMakeCells();

// Paints text[0 ... count-1] into cells x ... x + count - 1 of row y (count keeps to the
// image's width); gives the column after them, or the image's width once a NUL ended the line.
using TrackPaintFn = int32_t (*)(Image* image, const uint8_t* text, int32_t count, int32_t x,
                                 int32_t y);

// The reference form: cell by cell, as the track file defines its cells.
int32_t TrackPaintCells(Image* image, const uint8_t* text, int32_t count, int32_t x, int32_t y);

// The form of a processor level: the reference form at the plain level; from SSE2 on, runs of
// one colour as pattern stores and 16 cells at a time; from SSSE3 on, 16 mixed cells with
// their colours computed in registers; from AVX2 on, 32 cells at a time; from AVX-512 on, 64.
TrackPaintFn TrackPaintFormFor(int16_t level);

#if RASTREX_X86
// 16 cells text[0 ... 15] of painting or colourless characters (markers included, black) as
// three 16-byte stores from p on (track_paint_ssse3.cpp).
void TrackPaintSixteenMixed(uint8_t* p, const uint8_t* text);

// Up to `pairs` pairs of 16-cell blocks from text on into cells x, x + 1, ... of row y, their
// bytes from p on, stopping before a pair with a NUL (track_paint_avx2.cpp); the number of
// cells painted. Markers and colourless cells are black, and the markers are collected; a
// pair of one character is stored from `patterns`, 48 bytes (16 pixels) per character.
int32_t TrackPaintPairs(uint8_t* p, const uint8_t* text, int32_t pairs, int32_t x, int32_t y,
                        const uint8_t* patterns);

// The same for up to `quads` blocks of 64 cells (track_paint_avx512.cpp): the number of cells
// painted, stopping before a block with a NUL.
int32_t TrackPaintQuads(uint8_t* p, const uint8_t* text, int32_t quads, int32_t x, int32_t y);

// The markers of the wide blocks first ... last - 1 of `Cells` cells each, from text on at
// cells x, x + 1, ... of row y, left to right: bit k of found[j - first] marks cell k of
// block j.
template <int32_t Cells, typename Mask>
void TrackAddBlockMarkers(const uint8_t* text, int32_t x, int32_t y, int32_t first, int32_t last,
                          const Mask* found) {
    for (int32_t j = first; j < last; ++j) {
        for (Mask m = found[j - first]; m != 0; m &= m - 1) {
            const int32_t k = Cells * j + std::countr_zero(m);
            TrackMarkerAdd(static_cast<int16_t>(x + k), static_cast<int16_t>(y),
                           static_cast<char>(text[k]));
        }
    }
}
#endif
