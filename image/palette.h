// Palettes: runs of red, green, blue entries. The library's standard palette, its replacement
// from "PALETTE.FIL", small palette operations, and the conversion of a 24-bit image into an
// 8-bit palette image through a 32 x 32 x 32 table cached in memory and in "PALCVT.TAB".
#pragma once

#include <cstdint>

#include "../base/api.h"

RASTREX_API_BEGIN

struct Image;

inline constexpr int16_t PaletteStandardCount = 256;
inline constexpr int32_t PaletteCvtSize = 32768;  // bytes of the conversion table

// 256 entries: a 6 x 6 x 6 colour cube (entry 36r + 6g + b is 51r, 51g, 51b) and 40 greys.
// Replaced only by PaletteRead.
extern uint8_t PaletteStandard[3 * PaletteStandardCount];

// The conversion table, null until the first ImageCpyPalette; byte R5 * 1024 + G5 * 32 + B5
// is the entry nearest to (8 R5, 8 G5, 8 B5).
extern uint8_t* PaletteCvtTable;

uint8_t* PaletteCreate(int16_t count);  // zero-filled, 3 * count bytes; null when count < 1
void PaletteFree(uint8_t** palette);
// Replaces PaletteStandard from "PALETTE.FIL" in the current folder; -1 when it cannot be
// opened. A line that does not give the entry's values and its index is reported and skipped.
int16_t PaletteRead();
int32_t PaletteSet();  // not implemented: reports a warning
int16_t PaletteIsGrey(const uint8_t* palette, int16_t count);
int16_t PaletteIsGreyInverse(const uint8_t* palette, int16_t count);
// The entry at the smallest squared distance; ties keep the lower index; 0 when empty.
void PaletteNearest(const uint8_t* palette, int16_t count, int16_t red, int16_t green, int16_t blue,
                    int16_t* index);
// Converts a 24-bit source (blue, green, red) into the 8-bit destination with the palette of
// count entries (1 ... 256), carrying each pixel's error to the next one of its row.
int16_t ImageCpyPalette(Image* destination, const Image* source, const uint8_t* palette,
                        int16_t count);
// Drops the cached conversion table; the next ImageCpyPalette loads or builds one again
// (for a host that converts with several palettes in one run).
void PaletteCvtFree();

RASTREX_API_END
