/// @file
/// Palettes: runs of red, green, blue entries. The library's standard palette, its replacement
/// from "PALETTE.FIL", small palette operations, and the conversion of a 24-bit image into an
/// 8-bit palette image through a 32 x 32 x 32 table cached in memory and in "PALCVT.TAB".
#pragma once

#include <cstdint>

#include "../base/api.h"

RASTREX_API_BEGIN

struct Image;

inline constexpr int16_t PaletteStandardCount = 256;  ///< entries of PaletteStandard
inline constexpr int32_t PaletteCvtSize = 32768;      ///< bytes of the conversion table

/// 256 entries: a 6 x 6 x 6 colour cube (entry 36r + 6g + b is 51r, 51g, 51b) and 40 greys.
/// Replaced only by PaletteRead.
extern uint8_t PaletteStandard[3 * PaletteStandardCount];

/// The conversion table, null until the first ImageCpyPalette; byte R5 * 1024 + G5 * 32 + B5
/// is the entry nearest to (8 R5, 8 G5, 8 B5).
extern uint8_t* PaletteCvtTable;

/// A new zero-filled palette of @p count entries (3 × count bytes), freed with PaletteFree;
/// null when count < 1 or without memory (nothing reported).
uint8_t* PaletteCreate(int16_t count);
/// Frees a palette and sets *palette to null; nothing for null.
void PaletteFree(uint8_t** palette);
/// Replaces PaletteStandard from "PALETTE.FIL" in the current folder (256 lines "r g b (i)").
/// @return 0; -1 when the file cannot be opened (nothing reported). A line that does not give
/// the entry's values and its index is reported, "PaletteRead: line=%hd", and skipped.
int16_t PaletteRead();
/// Not implemented: reports the warning "PaletteSet nicht implementiert" ("PaletteSet not
/// implemented") and returns what the report returned.
int32_t PaletteSet();
/// 1 when the palette has 256 entries and entry i is the grey (i, i, i), else 0.
int16_t PaletteIsGrey(const uint8_t* palette, int16_t count);
/// 1 when the palette has 256 entries and entry i is the grey 255 - i, else 0.
int16_t PaletteIsGreyInverse(const uint8_t* palette, int16_t count);
/// The entry at the smallest squared distance; ties keep the lower index; 0 when empty.
void PaletteNearest(const uint8_t* palette, int16_t count, int16_t red, int16_t green, int16_t blue,
                    int16_t* index);
/// Converts a 24-bit source (blue, green, red) into the 8-bit destination with the palette of
/// count entries (1 ... 256), carrying each pixel's error to the next one of its row. The
/// destination gets a copy of the palette and the colour model ImageModelPalette.
/// @return 0; -1 after reporting: "ImageCpyPalette" for images or a palette that do not fit
/// (depths, a destination smaller than the source, a count outside 1 ... 256),
/// "ImageCpyPalette: Speichermangel" ("... out of memory") when the conversion table cannot be
/// had, "ImageCpyPalette PaletteCreate" when the palette copy cannot.
int16_t ImageCpyPalette(Image* destination, const Image* source, const uint8_t* palette,
                        int16_t count);
/// Drops the cached conversion table; the next ImageCpyPalette loads or builds one again
/// (for a host that converts with several palettes in one run).
void PaletteCvtFree();

RASTREX_API_END
