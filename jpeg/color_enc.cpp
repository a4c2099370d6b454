// JPEG writer colour conversion: takes image rows through the image's row table (24-bit pixels,
// or 1-, 4- and 8-bit samples through a per-value map), gives 8-bit Y, Cb, Cr (or grey) rows in
// the component buffers. The hard thing is the fixed point: the coefficients of T.81/JFIF in
// 16.16 with a rounding half for Y only, Cb and Cr truncated.
#include <algorithm>
#include <cstring>

#include "base/msg.h"
#include "base/ptr.h"
#include "jpeg/jpeg_forms.h"
#include "jpeg/jpeg_messages.h"

namespace {

// Sub-tables of the conversion table, 256 entries each.
constexpr int kRedY = 0 * 256;
constexpr int kGreenY = 1 * 256;
constexpr int kBlueY = 2 * 256;
constexpr int kRedCb = 3 * 256;
constexpr int kGreenCb = 4 * 256;
constexpr int kBlueCbRedCr = 5 * 256;  // 0.5 serves Cb from blue and Cr from red
constexpr int kGreenCr = 6 * 256;
constexpr int kBlueCr = 7 * 256;

// Byte offsets of red and blue within a pixel for the current order.
JpegPixelOrder Order() { return JpegRgbOrder != 0 ? JpegPixelOrder{0, 2} : JpegPixelOrder{2, 0}; }

// Pixels from..width-1 of one row through the conversion table.
void RowToYcc(const uint8_t* in, uint8_t* y, uint8_t* cb, uint8_t* cr, int32_t from, int32_t width,
              JpegPixelOrder o) {
    const int32_t* t = JpegRgbYccTable;
    in += 3 * from;
    for (int32_t x = from; x < width; ++x, in += 3) {
        const int r = in[o.red];
        const int g = in[1];
        const int b = in[o.blue];
        y[x] = static_cast<uint8_t>((t[kRedY + r] + t[kGreenY + g] + t[kBlueY + b]) >> 16);
        cb[x] = static_cast<uint8_t>((t[kRedCb + r] + t[kGreenCb + g] + t[kBlueCbRedCr + b]) >> 16);
        cr[x] =
            static_cast<uint8_t>((t[kBlueCbRedCr + r] + t[kGreenCr + g] + t[kBlueCr + b]) >> 16);
    }
}

}  // namespace

int16_t rgb_ycc_init() {
    JpegRgbYccTable = static_cast<int32_t*>(PtrAlloc(8 * 256 * sizeof(int32_t)));
    if (JpegRgbYccTable == nullptr) {
        MsgErrorMemory(JpegNameColourTable);
        return -1;
    }
    int32_t* t = JpegRgbYccTable;
    for (int32_t i = 0; i < 256; ++i) {
        t[kRedY + i] = 19595 * i;
        t[kGreenY + i] = 38470 * i;
        t[kBlueY + i] = 7471 * i + 32768;
        t[kRedCb + i] = -11059 * i;
        t[kGreenCb + i] = -21709 * i;
        t[kBlueCbRedCr + i] = 32768 * i + 8388608;
        t[kGreenCr + i] = -27439 * i;
        t[kBlueCr + i] = -5329 * i;
    }
    return 0;
}

void JpegRgbToYcc(int16_t firstRow, int16_t rowCount) {
    JpegRgbToYccRows(firstRow, rowCount, nullptr);
}

void JpegRgbToYccRows(int16_t firstRow, int16_t rowCount, JpegYccRowFn rowForm) {
    const JpegPixelOrder o = Order();
    const int32_t width = JpegState.imageWidth;
    for (int32_t i = 0; i < rowCount; ++i) {
        const uint8_t* in = JpegImages[0]->rows[firstRow + i];
        uint8_t* y = JpegImages[1]->rows[i];
        uint8_t* cb = JpegImages[2]->rows[i];
        uint8_t* cr = JpegImages[3]->rows[i];
        const int32_t done = rowForm != nullptr ? rowForm(in, y, cb, cr, width, o) : 0;
        RowToYcc(in, y, cb, cr, done, width, o);
    }
}

void JpegRgbToGray(int16_t firstRow, int16_t rowCount) {
    const int32_t* t = JpegRgbYccTable;
    const JpegPixelOrder o = Order();
    const int32_t width = JpegState.imageWidth;
    for (int32_t i = 0; i < rowCount; ++i) {
        const uint8_t* in = JpegImages[0]->rows[firstRow + i];
        uint8_t* y = JpegImages[1]->rows[i];
        for (int32_t x = 0; x < width; ++x, in += 3) {
            y[x] = static_cast<uint8_t>(
                (t[kRedY + in[o.red]] + t[kGreenY + in[1]] + t[kBlueY + in[o.blue]]) >> 16);
        }
    }
}

void JpegCopyRows(int16_t firstRow, int16_t rowCount) {
    const size_t width = static_cast<size_t>(JpegState.imageWidth);
    for (int32_t i = 0; i < rowCount; ++i) {
        std::memcpy(JpegImages[1]->rows[i], JpegImages[0]->rows[firstRow + i], width);
    }
}

namespace {

// Component values of each sample value of the image being written.
constinit uint8_t indexMap[256][3] = {};

// Number of sample values of a 1-, 4- or 8-bit image.
int32_t ValueCount(const Image* image) { return 1 << image->bitsPerPixel; }

bool HasPalette(const Image* image) { return image->palette != nullptr && image->paletteCount > 0; }

// Red, green, blue of sample value i: its palette entry (black beyond the palette), or without
// a palette the grey level of i in the image's convention.
void ValueColour(const Image* image, int32_t i, bool minIsWhite, uint8_t rgb[3]) {
    if (HasPalette(image)) {
        for (int c = 0; c < 3; ++c)
            rgb[c] = i < image->paletteCount ? image->palette[3 * i + c] : 0;
        return;
    }
    int32_t level = i * 255 / (ValueCount(image) - 1);
    if (minIsWhite) level = 255 - level;
    rgb[0] = rgb[1] = rgb[2] = static_cast<uint8_t>(level);
}

}  // namespace

int32_t JpegIndexColorSpace(const Image* image) {
    if (!HasPalette(image)) return JpegColorGrey;
    const int32_t count = std::min(ValueCount(image), static_cast<int32_t>(image->paletteCount));
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* entry = image->palette + 3 * i;
        if (entry[0] != entry[1] || entry[1] != entry[2]) return JpegColorRGB;
    }
    return JpegColorGrey;
}

JpegColorConvertFn JpegIndexMapInit(const Image* image, bool minIsWhite) {
    const int32_t* t = JpegRgbYccTable;
    const bool colour = JpegState.numComponents == 3;
    bool unchanged = image->bitsPerPixel == 8 && !colour;
    for (int32_t i = 0; i < ValueCount(image); ++i) {
        uint8_t rgb[3];
        ValueColour(image, i, minIsWhite, rgb);
        const int r = rgb[0], g = rgb[1], b = rgb[2];
        if (colour) {
            // The sums of JpegRgbToYcc, once per value instead of once per pixel.
            indexMap[i][0] =
                static_cast<uint8_t>((t[kRedY + r] + t[kGreenY + g] + t[kBlueY + b]) >> 16);
            indexMap[i][1] =
                static_cast<uint8_t>((t[kRedCb + r] + t[kGreenCb + g] + t[kBlueCbRedCr + b]) >> 16);
            indexMap[i][2] = static_cast<uint8_t>(
                (t[kBlueCbRedCr + r] + t[kGreenCr + g] + t[kBlueCr + b]) >> 16);
        } else {
            indexMap[i][0] = rgb[0];
            unchanged = unchanged && rgb[0] == i;
        }
    }
    return unchanged ? JpegCopyRows : JpegIndexRows;
}

void JpegIndexRows(int16_t firstRow, int16_t rowCount) {
    const int32_t width = JpegState.imageWidth;
    const int32_t bits = JpegImages[0]->bitsPerPixel;
    const int components = JpegState.numComponents;
    for (int32_t i = 0; i < rowCount; ++i) {
        const uint8_t* in = JpegImages[0]->rows[firstRow + i];
        for (int32_t x = 0; x < width; ++x) {
            // Samples are packed from the high bits of each byte, left pixel first.
            const int32_t value = bits == 8   ? in[x]
                                  : bits == 4 ? in[x / 2] >> (x % 2 == 0 ? 4 : 0) & 15
                                              : in[x / 8] >> (7 - x % 8) & 1;
            for (int c = 0; c < components; ++c) JpegImages[1 + c]->rows[i][x] = indexMap[value][c];
        }
    }
}
