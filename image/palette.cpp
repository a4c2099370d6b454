// Palettes and palette conversion. Takes a 24-bit image and a palette, gives an 8-bit palette
// image; the hard part is the nearest-colour search, done once per cell of a 32 x 32 x 32
// table (kept in memory and in "PALCVT.TAB") instead of once per pixel.
#include "image/palette.h"

#include <cstdio>
#include <cstring>

#include "base/file.h"
#include "base/msg.h"
#include "base/ptr.h"
#include "image/image.h"

// clang-format off
constinit uint8_t PaletteStandard[3 * PaletteStandardCount] = {
      0,   0,   0,   0,   0,  51,   0,   0, 102,   0,   0, 153,   0,   0, 204,   0,   0, 255,
      0,  51,   0,   0,  51,  51,   0,  51, 102,   0,  51, 153,   0,  51, 204,   0,  51, 255,
      0, 102,   0,   0, 102,  51,   0, 102, 102,   0, 102, 153,   0, 102, 204,   0, 102, 255,
      0, 153,   0,   0, 153,  51,   0, 153, 102,   0, 153, 153,   0, 153, 204,   0, 153, 255,
      0, 204,   0,   0, 204,  51,   0, 204, 102,   0, 204, 153,   0, 204, 204,   0, 204, 255,
      0, 255,   0,   0, 255,  51,   0, 255, 102,   0, 255, 153,   0, 255, 204,   0, 255, 255,
     51,   0,   0,  51,   0,  51,  51,   0, 102,  51,   0, 153,  51,   0, 204,  51,   0, 255,
     51,  51,   0,  51,  51,  51,  51,  51, 102,  51,  51, 153,  51,  51, 204,  51,  51, 255,
     51, 102,   0,  51, 102,  51,  51, 102, 102,  51, 102, 153,  51, 102, 204,  51, 102, 255,
     51, 153,   0,  51, 153,  51,  51, 153, 102,  51, 153, 153,  51, 153, 204,  51, 153, 255,
     51, 204,   0,  51, 204,  51,  51, 204, 102,  51, 204, 153,  51, 204, 204,  51, 204, 255,
     51, 255,   0,  51, 255,  51,  51, 255, 102,  51, 255, 153,  51, 255, 204,  51, 255, 255,
    102,   0,   0, 102,   0,  51, 102,   0, 102, 102,   0, 153, 102,   0, 204, 102,   0, 255,
    102,  51,   0, 102,  51,  51, 102,  51, 102, 102,  51, 153, 102,  51, 204, 102,  51, 255,
    102, 102,   0, 102, 102,  51, 102, 102, 102, 102, 102, 153, 102, 102, 204, 102, 102, 255,
    102, 153,   0, 102, 153,  51, 102, 153, 102, 102, 153, 153, 102, 153, 204, 102, 153, 255,
    102, 204,   0, 102, 204,  51, 102, 204, 102, 102, 204, 153, 102, 204, 204, 102, 204, 255,
    102, 255,   0, 102, 255,  51, 102, 255, 102, 102, 255, 153, 102, 255, 204, 102, 255, 255,
    153,   0,   0, 153,   0,  51, 153,   0, 102, 153,   0, 153, 153,   0, 204, 153,   0, 255,
    153,  51,   0, 153,  51,  51, 153,  51, 102, 153,  51, 153, 153,  51, 204, 153,  51, 255,
    153, 102,   0, 153, 102,  51, 153, 102, 102, 153, 102, 153, 153, 102, 204, 153, 102, 255,
    153, 153,   0, 153, 153,  51, 153, 153, 102, 153, 153, 153, 153, 153, 204, 153, 153, 255,
    153, 204,   0, 153, 204,  51, 153, 204, 102, 153, 204, 153, 153, 204, 204, 153, 204, 255,
    153, 255,   0, 153, 255,  51, 153, 255, 102, 153, 255, 153, 153, 255, 204, 153, 255, 255,
    204,   0,   0, 204,   0,  51, 204,   0, 102, 204,   0, 153, 204,   0, 204, 204,   0, 255,
    204,  51,   0, 204,  51,  51, 204,  51, 102, 204,  51, 153, 204,  51, 204, 204,  51, 255,
    204, 102,   0, 204, 102,  51, 204, 102, 102, 204, 102, 153, 204, 102, 204, 204, 102, 255,
    204, 153,   0, 204, 153,  51, 204, 153, 102, 204, 153, 153, 204, 153, 204, 204, 153, 255,
    204, 204,   0, 204, 204,  51, 204, 204, 102, 204, 204, 153, 204, 204, 204, 204, 204, 255,
    204, 255,   0, 204, 255,  51, 204, 255, 102, 204, 255, 153, 204, 255, 204, 204, 255, 255,
    255,   0,   0, 255,   0,  51, 255,   0, 102, 255,   0, 153, 255,   0, 204, 255,   0, 255,
    255,  51,   0, 255,  51,  51, 255,  51, 102, 255,  51, 153, 255,  51, 204, 255,  51, 255,
    255, 102,   0, 255, 102,  51, 255, 102, 102, 255, 102, 153, 255, 102, 204, 255, 102, 255,
    255, 153,   0, 255, 153,  51, 255, 153, 102, 255, 153, 153, 255, 153, 204, 255, 153, 255,
    255, 204,   0, 255, 204,  51, 255, 204, 102, 255, 204, 153, 255, 204, 204, 255, 204, 255,
    255, 255,   0, 255, 255,  51, 255, 255, 102, 255, 255, 153, 255, 255, 204, 255, 255, 255,
      0,   0,   0,   6,   6,   6,  12,  12,  12,  19,  19,  19,  25,  25,  25,  31,  31,  31,
     38,  38,  38,  44,  44,  44,  51,  51,  51,  57,  57,  57,  63,  63,  63,  70,  70,  70,
     76,  76,  76,  82,  82,  82,  89,  89,  89,  95,  95,  95, 102, 102, 102, 108, 108, 108,
    114, 114, 114, 121, 121, 121, 127, 127, 127, 133, 133, 133, 140, 140, 140, 146, 146, 146,
    153, 153, 153, 159, 159, 159, 165, 165, 165, 172, 172, 172, 178, 178, 178, 185, 185, 185,
    191, 191, 191, 197, 197, 197, 204, 204, 204, 210, 210, 210, 216, 216, 216, 223, 223, 223,
    229, 229, 229, 236, 236, 236, 242, 242, 242, 248, 248, 248,
};
// clang-format on

constinit uint8_t* PaletteCvtTable = nullptr;

namespace {

constexpr const char* PaletteFile = "PALETTE.FIL";
constexpr const char* CvtFile = "PALCVT.TAB";
constexpr int32_t FarDistance = 262144;  // above 3 * 255 * 255

// The highest entry index the cached table holds; a palette with fewer entries cannot use it.
constinit int32_t cvtTableMax = 0;

// The result decides which palettes a table may serve: every index in it must be below the
// palette's entry count. All cells are read, so the table must have its full length.
int32_t TableMax(const uint8_t* table) {
    int32_t highest = 0;
    for (int32_t i = 0; i < PaletteCvtSize; ++i) {
        if (table[i] > highest) highest = table[i];
    }
    return highest;
}

// "PALCVT.TAB" when it exists, has the table's length and fits a palette of count entries.
uint8_t* LoadTable(int16_t count) {
    // A missing file is no error; null sends EnsureTable on to BuildTable.
    if (FileExists(CvtFile) == 0) return nullptr;
    int32_t length = 0;
    auto* table = static_cast<uint8_t*>(FileReadAlloc(CvtFile, 0, 0, &length));
    if (table == nullptr) return nullptr;
    // The length is tested first, so that TableMax never reads past the end of a short file.
    // PtrFree also sets table to null, which makes the return below report the rejection.
    if (length != PaletteCvtSize || TableMax(table) >= count) PtrFree(&table);
    return table;
}

// Runs one full palette search for each of the 32768 cells, which is why the result is kept. The
// loops run red, green, blue from outermost to innermost, so a cell lies at r * 1024 + g * 32 + b;
// ImageCpyPalette computes the same position and must change together with this order.
uint8_t* BuildTable(const uint8_t* palette, int16_t count) {
    auto* table = static_cast<uint8_t*>(PtrAllocRaw(PaletteCvtSize));
    if (table == nullptr) return nullptr;
    uint8_t* cell = table;
    for (int16_t r = 0; r < 32; ++r) {
        for (int16_t g = 0; g < 32; ++g) {
            for (int16_t b = 0; b < 32; ++b) {
                int16_t index = 0;
                // Each cell is represented by its lowest colour: step 31 stands for 248, and
                // levels 96 ... 103 all share the search done for 96.
                PaletteNearest(palette, count, static_cast<int16_t>(8 * r),
                               static_cast<int16_t>(8 * g), static_cast<int16_t>(8 * b), &index);
                *cell++ = static_cast<uint8_t>(index);
            }
        }
    }
    // A table that cannot be written is still used from memory; the next run builds it again.
    FileWrite(CvtFile, table, PaletteCvtSize);
    return table;
}

// Makes sure a conversion table usable with a palette of count entries is in memory.
bool EnsureTable(const uint8_t* palette, int16_t count) {
    // A table whose highest index is 251 serves a palette of 256 entries but not one of 16, for
    // which the lookup would run past the palette's end.
    if (PaletteCvtTable != nullptr && cvtTableMax < count) return true;
    uint8_t* table = LoadTable(count);
    if (table == nullptr) table = BuildTable(palette, count);
    if (table == nullptr) return false;
    // The old table goes only when its replacement is ready, so a failure above leaves the
    // previous table and its highest index valid together.
    PtrFree(&PaletteCvtTable);
    PaletteCvtTable = table;
    cvtTableMax = TableMax(table);
    return true;
}

// Needed because a pixel plus the error carried to it can leave the byte range: 250 + 20 becomes
// 255, and 3 - 10 becomes 0. A plain cast would wrap round instead.
uint8_t Clamp(int32_t value) {
    return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

}  // namespace

// Entries take three bytes each, in the order red, green, blue, and start out as zeros (black).
// The caller frees the block with PaletteFree.
uint8_t* PaletteCreate(int16_t count) {
    if (count < 1) return nullptr;
    return static_cast<uint8_t*>(PtrAlloc(3 * static_cast<uint32_t>(count)));
}

void PaletteFree(uint8_t** palette) { PtrFree(palette); }

// Overwrites PaletteStandard in place, entry by entry. The result is -1 only when the file cannot
// be opened; a line that does not fit is reported, its entry keeps the old value, and the result
// is still 0.
int16_t PaletteRead() {
    FILE* stream = FileOpenStream(PaletteFile, "r");
    if (stream == nullptr) return -1;
    for (int16_t i = 0; i < PaletteStandardCount; ++i) {
        int16_t red = 0;
        int16_t green = 0;
        int16_t blue = 0;
        int16_t index = -1;
        // The number in brackets must equal the entry's position, so "51 0 102 (38)" is taken only
        // as entry 38. Starting index at -1 keeps an unread number from matching.
        if (std::fscanf(stream, "%hd %hd %hd (%hd)\n", &red, &green, &blue, &index) == 4 &&
            index == i) {
            uint8_t* entry = PaletteStandard + 3 * i;
            entry[0] = static_cast<uint8_t>(red);
            entry[1] = static_cast<uint8_t>(green);
            entry[2] = static_cast<uint8_t>(blue);
        } else {
            MsgError("PaletteRead: line=%hd", i);
        }
    }
    std::fclose(stream);
    return 0;
}

int32_t PaletteSet() { return MsgWarning("PaletteSet %s", MsgPhrase(MsgPhraseNotImplemented)); }

// True only if each index is its own grey level, so that pixel values can be read directly as
// greys. Fewer than 256 entries never qualify, even if all of them are grey.
int16_t PaletteIsGrey(const uint8_t* palette, int16_t count) {
    if (palette == nullptr || count != 256) return 0;
    for (int i = 0; i < 256; ++i) {
        const uint8_t* entry = palette + 3 * i;
        if (entry[0] != i || entry[1] != i || entry[2] != i) return 0;
    }
    return 1;
}

// The mirrored case: entry 0 is white and entry 255 black, so a pixel value v means the grey 255 -
// v.
int16_t PaletteIsGreyInverse(const uint8_t* palette, int16_t count) {
    if (palette == nullptr || count != 256) return 0;
    for (int i = 0; i < 256; ++i) {
        const uint8_t* entry = palette + 3 * i;
        int v = 255 - i;
        if (entry[0] != v || entry[1] != v || entry[2] != v) return 0;
    }
    return 1;
}

// Compares squared distances over the whole palette, which needs no square root. An empty or null
// palette gives index 0, so the caller has to make sure that an entry 0 exists before using it.
void PaletteNearest(const uint8_t* palette, int16_t count, int16_t red, int16_t green, int16_t blue,
                    int16_t* index) {
    int32_t best = FarDistance;
    int16_t bestIndex = 0;
    if (palette == nullptr) count = 0;
    for (int16_t i = 0; i < count; ++i) {
        const uint8_t* entry = palette + 3 * i;
        int32_t dr = red - entry[0];
        int32_t dg = green - entry[1];
        int32_t db = blue - entry[2];
        int32_t d = dr * dr + dg * dg + db * db;
        // The strict comparison keeps the lowest index among equals: black is both entry 0 and
        // entry 216 of PaletteStandard, and 0 is returned.
        if (d < best) {
            best = d;
            bestIndex = i;
        }
    }
    *index = bestIndex;
}

// Converts row by row through the lookup table and carries each pixel's colour error to its
// right-hand neighbour, so that the average along a row stays close to the source. The source
// bytes are read as blue, green, red whatever its colour model says. Destination pixels beyond the
// source's size keep their values.
int16_t ImageCpyPalette(Image* destination, const Image* source, const uint8_t* palette,
                        int16_t count) {
    // Besides the depths, the sizes and the palette are checked: a smaller destination or a
    // palette outside 1 ... 256 entries would be written or read out of bounds.
    if (destination == nullptr || source == nullptr || source->bitsPerPixel != 24 ||
        destination->bitsPerPixel != 8 || destination->width < source->width ||
        destination->height < source->height || palette == nullptr || count < 1 || count > 256) {
        MsgErrorIn("ImageCpyPalette");
        return -1;
    }
    // Done before the destination is touched, so a failure here leaves its palette and pixels as
    // they were.
    if (!EnsureTable(palette, count)) {
        MsgErrorMemory("ImageCpyPalette");
        return -1;
    }

    // The copy is made before the old palette goes, so the palette may be the destination's.
    uint8_t* own = PaletteCreate(count);
    if (own != nullptr) std::memcpy(own, palette, 3 * static_cast<size_t>(count));
    // A borrowed palette belongs to someone else: it is let go, not freed.
    if ((destination->flags & ImageFlagPaletteNotOwned) == 0) PaletteFree(&destination->palette);
    // The new palette is the image's own, so the flag must be cleared or ImageFree would leave the
    // copy behind.
    destination->flags = static_cast<int16_t>(destination->flags & ~ImageFlagPaletteNotOwned);
    destination->palette = own;
    destination->paletteCount = own != nullptr ? count : int16_t{0};
    // Checked only after the fields are set: the old palette is already gone, and the destination
    // is left consistently without one, with a null pointer and a count of 0.
    if (own == nullptr) {
        MsgError("ImageCpyPalette PaletteCreate");
        return -1;
    }
    destination->colorModel = ImageModelPalette;

    for (int32_t y = 0; y < source->height; ++y) {
        const uint8_t* in = source->rows[y];
        uint8_t* out = destination->rows[y];
        // The errors start again at zero in each row, so rows do not influence one another.
        int32_t errorR = 0;
        int32_t errorG = 0;
        int32_t errorB = 0;
        for (int32_t x = 0; x < source->width; ++x, in += 3) {
            uint8_t blue = Clamp(in[0] + errorB);
            uint8_t green = Clamp(in[1] + errorG);
            uint8_t red = Clamp(in[2] + errorR);
            // The top five bits of each channel select the cell: red 200, green 100, blue 50 give
            // 25 * 1024 + 12 * 32 + 6 = 25990. EnsureTable has made sure that the index found is
            // below count, which keeps the access to own in bounds.
            uint8_t index = PaletteCvtTable[(red >> 3) * 1024 + (green >> 3) * 32 + (blue >> 3)];
            const uint8_t* entry = own + 3 * index;
            // The error is measured from the clamped colour, so it stays within -255 ... 255 and
            // cannot build up along a row. With a table built from PaletteStandard, a row of grey
            // 100 becomes 95 (error 5), then 105 becomes 102 (error 3), then 103 becomes 95 (error
            // 8).
            errorR = red - entry[0];
            errorG = green - entry[1];
            errorB = blue - entry[2];
            out[x] = index;
        }
    }
    return 0;
}

// Releases only the copy in memory; the file stays. The next conversion finds a null table and
// loads or builds one again, so this may be called at any time between conversions.
void PaletteCvtFree() {
    PtrFree(&PaletteCvtTable);
    cvtTableMax = 0;
}
