// Small images of any size, depth, model and pixels through both writers and back through both
// readers: the TIFF file gives the same pixels, the JPEG file the same size and the picture the
// image shows (its palette's colours, or its grey levels in the library's convention; at quality
// 100 nearly the same pixels); every processor level's forms write the same bytes, and so does
// the writer on three threads.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "base/cpu.h"
#include "base/msg.h"
#include "fuzz/fuzz.h"
#include "image/image.h"
#include "image/palette.h"
#include "jpeg/jpeg.h"
#include "jpeg/jpeg_state.h"
#include "tiff/tiff.h"

namespace {

struct Kind {
    int16_t bits;
    uint8_t model;
    bool palette;
    uint8_t tiffModel;  // what the TIFF reader gives back
};

// clang-format off
constexpr Kind Kinds[] = {
    {24, ImageModelBGR,     false, ImageModelRGB},
    {24, ImageModelRGB,     false, ImageModelRGB},
    { 8, ImageModelGrey,    false, ImageModelGrey},
    { 8, ImageModelPalette, true,  ImageModelPalette},
    { 1, ImageModelGrey,    false, ImageModelGrey},
    { 4, ImageModelGrey,    false, ImageModelGrey},
    { 4, ImageModelPalette, true,  ImageModelPalette},
};
// clang-format on

uint8_t Sample(const Image* image, int16_t x, int16_t y, int channel) {
    const uint8_t* row = image->rows[y];
    switch (image->bitsPerPixel) {
        case 1: return ImagePixelGet1(image, x, y);
        case 4: return static_cast<uint8_t>(x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 15);
        case 8: return row[x];
        default: return row[3 * x + channel];
    }
}

// The colour pixel (x, y) shows: 24-bit bytes in their model's order; smaller depths through
// the palette (black beyond it) or, without one, as grey in the TiffMinIsWhite convention.
void Shown(const Image* image, int16_t x, int16_t y, int rgb[3]) {
    if (image->bitsPerPixel == 24) {
        const bool swap = image->colorModel == ImageModelBGR;
        for (int c = 0; c < 3; ++c) rgb[c] = Sample(image, x, y, swap ? 2 - c : c);
        return;
    }
    const int v = Sample(image, x, y, 0);
    if (image->palette != nullptr && image->paletteCount > 0) {
        for (int c = 0; c < 3; ++c)
            rgb[c] = v < image->paletteCount ? image->palette[3 * v + c] : 0;
        return;
    }
    int level = v * 255 / ((1 << image->bitsPerPixel) - 1);
    if (TiffMinIsWhite != 0) level = 255 - level;
    rgb[0] = rgb[1] = rgb[2] = level;
}

// A JPEG copy is colour when the picture has a colour the samples can reach, else grey.
bool ShowsColour(const Image* image) {
    if (image->bitsPerPixel == 24) return true;
    if (image->palette == nullptr) return false;
    const int reach = std::min(1 << image->bitsPerPixel, static_cast<int>(image->paletteCount));
    for (int i = 0; i < reach; ++i) {
        const uint8_t* e = image->palette + 3 * i;
        if (e[0] != e[1] || e[1] != e[2]) return true;
    }
    return false;
}

void CheckTiff(const Image* in, const Image* out, const Kind& kind) {
    if (out == nullptr || out->width != in->width || out->height != in->height ||
        out->bitsPerPixel != in->bitsPerPixel || out->colorModel != kind.tiffModel) {
        std::abort();
    }
    if (kind.palette &&
        (out->paletteCount != in->paletteCount ||
         std::memcmp(out->palette, in->palette, 3u * static_cast<size_t>(in->paletteCount)) != 0)) {
        std::abort();
    }
    bool swap = in->colorModel == ImageModelBGR;
    for (int16_t y = 0; y < in->height; ++y) {
        for (int16_t x = 0; x < in->width; ++x) {
            for (int c = 0; c < (in->bitsPerPixel == 24 ? 3 : 1); ++c) {
                int from = swap ? 2 - c : c;
                if (Sample(in, x, y, from) != Sample(out, x, y, c)) std::abort();
            }
        }
    }
}

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The largest difference of a colour sample between the picture an image shows and its JPEG
// copy.
int MaxDifference(const Image* in, const Image* out) {
    int most = 0;
    for (int16_t y = 0; y < in->height; ++y) {
        for (int16_t x = 0; x < in->width; ++x) {
            int a[3], b[3];
            Shown(in, x, y, a);
            Shown(out, x, y, b);
            for (int c = 0; c < 3; ++c) most = std::max(most, std::abs(a[c] - b[c]));
        }
    }
    return most;
}

// Runs `body` at every processor level this machine has below the one in use (the first
// write ran there), down to the plain level with the reference forms.
template <typename Body>
void ForEachLevel(Body body) {
    const int16_t cap = CpuLevelCap;
    for (int16_t level = CpuLevel(); level-- > CpuPlain;) {
        CpuLevelCap = level;
        body();
    }
    CpuLevelCap = cap;
}

// Measured at most 1 for grey and 5 for colour (the colour conversion rounds twice); a
// fault in a transform, table or clamp gives far more.
constexpr int GreyTolerance = 3;
constexpr int ColourTolerance = 8;

}  // namespace

// Input: kind (high bit: JPEG quality 100 instead of 80), width, height, then palette (for palette
// images) and pixel bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MsgOutputHook = FuzzMessages;
    FuzzMessageCount = 0;
    FuzzInput in(data, size);
    uint8_t first = in.Byte();
    const Kind& kind = Kinds[first % std::size(Kinds)];
    auto quality = static_cast<int16_t>((first & 0x80) != 0 ? 100 : 80);
    auto width = static_cast<int16_t>(in.Range(1, 64));
    auto height = static_cast<int16_t>(in.Range(1, 64));

    Image* image = ImageCreatePlus(width, height, kind.bits, nullptr);
    if (image == nullptr) std::abort();
    image->colorModel = kind.model;
    if (kind.palette) {
        const int16_t entries = kind.bits == 4 ? 16 : 256;
        image->palette = PaletteCreate(entries);
        image->paletteCount = entries;
        for (int i = 0; i < 3 * entries; ++i) image->palette[i] = in.Byte();
    }
    for (int16_t y = 0; y < height; ++y) {
        for (int32_t i = 0; i < image->rowBytes; ++i) image->rows[y][i] = in.Byte();
    }

    std::string tif = (FuzzScratchDir() / "round.tif").string();
    if (ImageWriteFile_TIF(image, tif.c_str()) != 0) std::abort();
    // Every processor level's forms write the reference forms' bytes.
    std::string tifAtLevel = (FuzzScratchDir() / "level.tif").string();
    ForEachLevel([&] {
        if (ImageWriteFile_TIF(image, tifAtLevel.c_str()) != 0) std::abort();
        if (FileBytes(tifAtLevel) != FileBytes(tif)) std::abort();
    });
    Image* back = ImageReadFile_TIF(tif.c_str());
    CheckTiff(image, back, kind);
    ImageFree(&back);

    {
        // At quality 100 every quantiser is 1: what comes back differs from what went in by
        // the rounding of the transforms and the colour conversion alone.
        JpegQuality = quality;
        std::string jpg = (FuzzScratchDir() / "round.jpg").string();
        if (ImageWriteFile_JPG(image, jpg.c_str()) != 0) std::abort();
        // The forms of every processor level write the reference forms' bytes.
        std::string jpgAtLevel = (FuzzScratchDir() / "level.jpg").string();
        ForEachLevel([&] {
            if (ImageWriteFile_JPG(image, jpgAtLevel.c_str()) != 0) std::abort();
            if (FileBytes(jpgAtLevel) != FileBytes(jpg)) std::abort();
        });
        // So do the writer's bands on three threads, in bands of one MCU row and up.
        {
            const int16_t threads = ImageThreads;
            const int32_t minPixels = JpegBandsMinPixels;
            const int32_t bandBlocks = JpegBandBlocks;
            ImageThreads = 3;
            JpegBandsMinPixels = 0;
            JpegBandBlocks = 1 + ((first & 0x40) != 0 ? 64 : 0) + height % 7;
            const bool written = ImageWriteFile_JPG(image, jpgAtLevel.c_str()) == 0;
            ImageThreads = threads;
            JpegBandsMinPixels = minPixels;
            JpegBandBlocks = bandBlocks;
            if (!written || FileBytes(jpgAtLevel) != FileBytes(jpg)) std::abort();
        }
        JpegQuality = 80;
        back = JpegHeader(jpg.c_str());
        const bool colour = ShowsColour(image);
        if (back == nullptr || back->width != width || back->height != height ||
            back->bitsPerPixel != (colour ? 24 : 8) ||
            back->colorModel != (colour ? ImageModelRGB : ImageModelGrey)) {
            std::abort();
        }
        const int tolerance = colour ? ColourTolerance : GreyTolerance;
        if (quality == 100 && MaxDifference(image, back) > tolerance) {
            std::fprintf(stderr, "JPEG copy differs by %d\n", MaxDifference(image, back));
            std::abort();
        }
        ImageFree(&back);
    }
    ImageFree(&image);
    if (FuzzMessageCount != 0) std::abort();  // our own files read back without a report
    return 0;
}
