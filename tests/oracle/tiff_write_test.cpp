// Our TIFF files as an independent reader sees them: libtiff decodes every file the writer makes
// to RGBA, and each pixel must show the colour the image means in memory. libtiff's warnings
// count as failures, so a field that does not describe the data shows up here.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/peer.h"
#include "tests/support/support.h"
#include "tests/tiff/tiff_testing.h"
#include "tiff/tiff.h"
#include "tiff/tiff_dir.h"

using namespace tifftest;

namespace {

std::string libtiffMessages;

void Collect(const char* module, const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    // Predictor belongs to the layout; libtiff knows the tag only with a compression codec.
    if (std::string(text).find("tag 317 ") != std::string::npos) return;
    libtiffMessages += std::string(module != nullptr ? module : "") + ": " + text + "\n";
}

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

// The colour pixel (x, y) stands for in memory: palette entry, grey level with 0 as white (the
// library's convention), or the bytes in the image's own order.
Rgb Meaning(const Image* image, int32_t x, int32_t y) {
    uint32_t s = Sample(image, x, y);
    if (image->bitsPerPixel == 24) {
        const uint8_t* p = image->rows[y] + 3 * x;
        return image->colorModel == ImageModelBGR ? Rgb{p[2], p[1], p[0]} : Rgb{p[0], p[1], p[2]};
    }
    if (image->palette != nullptr && image->paletteCount > 0) {
        const uint8_t* e = image->palette + 3 * s;
        return {e[0], e[1], e[2]};
    }
    const uint32_t top = (1u << image->bitsPerPixel) - 1;
    auto level = static_cast<uint8_t>((top - s) * 255 / top);
    return {level, level, level};
}

TEST(TiffWriteOracle, EveryPixelAsLibtiffSeesIt) {
    TiffDir.resolutionUnit = 0;
    TiffDir.planarConfig = 0;
    struct Case {
        const char* name;
        int16_t bits;
        uint8_t model;
        int16_t paletteCount;
        int16_t entry0Red;  // -1: pattern palette
    };
    // clang-format off
    const Case cases[] = {
        {"24-bit BGR",                24, ImageModelBGR,     0,   -1},
        {"24-bit RGB",                24, ImageModelRGB,     0,   -1},
        {"1-bit without palette",      1, ImageModelGrey,    0,   -1},
        {"1-bit black, white palette", 1, ImageModelGrey,    2,    0},
        {"1-bit white, black palette", 1, ImageModelGrey,    2,  255},
        {"4-bit palette",              4, ImageModelPalette, 16,  -1},
        {"4-bit without palette",      4, ImageModelGrey,    0,   -1},
        {"8-bit palette",              8, ImageModelPalette, 256, -1},
        {"8-bit short palette",        8, ImageModelPalette, 70,  -1},
        {"8-bit grey with ramp",       8, ImageModelGrey,    256, -1},
        {"8-bit without palette",      8, ImageModelGrey,    0,   -1},
    };
    // clang-format on
    TIFFSetWarningHandler(Collect);
    TIFFSetErrorHandler(Collect);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image* image = PatternImage(29, 11, c.bits, c.model, c.paletteCount);
        if (c.paletteCount == 2) {
            // A two-entry palette: entry 0 as the case says, entry 1 its opposite.
            uint8_t first = static_cast<uint8_t>(c.entry0Red);
            for (int k = 0; k < 3; ++k) {
                image->palette[k] = first;
                image->palette[3 + k] = static_cast<uint8_t>(255 - first);
            }
        }
        if (c.paletteCount > 0 && c.paletteCount < (1 << c.bits)) {
            // Pixels only use entries the palette has.
            for (int32_t y = 0; y < image->height; ++y) {
                for (int32_t x = 0; x < image->width; ++x) {
                    image->rows[y][x] = static_cast<uint8_t>(image->rows[y][x] % c.paletteCount);
                }
            }
        }
        TempDir dir;
        std::string path = dir.File("o.tif");
        ASSERT_EQ(ImageWriteFile_TIF(image, path.c_str()), 0);

        libtiffMessages.clear();
        float xres = 0;
        const PeerPicture peer = PeerTiffDecode(path, &xres);
        ASSERT_TRUE(peer.ok) << peer.error << "\n" << libtiffMessages;
        ASSERT_EQ(peer.width, 29);
        ASSERT_EQ(peer.height, 11);
        EXPECT_EQ(xres, 300.0f);
        EXPECT_EQ(libtiffMessages, "");
        int mismatches = 0;
        for (int y = 0; y < peer.height && mismatches < 5; ++y) {
            for (int x = 0; x < peer.width && mismatches < 5; ++x) {
                Rgb have{peer.at(x, y, 0), peer.at(x, y, 1), peer.at(x, y, 2)};
                Rgb want = Meaning(image, x, y);
                if (!(have == want)) {
                    ++mismatches;
                    ADD_FAILURE() << "pixel " << x << "," << y << ": have " << int(have.r) << " "
                                  << int(have.g) << " " << int(have.b) << " want " << int(want.r)
                                  << " " << int(want.g) << " " << int(want.b);
                }
            }
        }
        ImageFree(&image);
    }
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandler(nullptr);
}

}  // namespace
