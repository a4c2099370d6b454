// Files made by libtiff, read by our reader: both byte orders, one strip and several (whose
// offsets then stand out of line), bilevel, grey, palette and RGB samples, resolution units and
// a second directory. Every pixel must come out in the library's in-memory convention.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/peer.h"
#include "tests/support/support.h"
#include "tiff/tiff.h"

namespace {

// Drives our TIFF reader with files libtiff writes from known samples and checks what comes back.
// A Case gives one file's layout; Fields turns it into directory tags and Rows supplies the
// samples. One test reads whole files and compares size, resolution, colour model, rows and
// palette with values computed again from SampleByte and ColorMap. The other cuts one file at each
// length from 8 bytes up and expects a refusal. wantResolution is spelled out per case because it
// can differ from xResolution.
struct Case {
    const char* name;
    bool bigEndian;
    uint32_t width, height;
    uint16_t bits, samples, photometric;
    uint32_t rowsPerStrip;
    uint16_t resolutionUnit;
    float xResolution;
    bool secondDirectory;  // a reduced-resolution image follows
    int16_t wantResolution;
};

// Rows are packed and rounded up to whole bytes: 45 one-bit pixels give (45 + 7) / 8 = 6 bytes, 33
// RGB pixels give 99.
uint32_t RowBytes(const Case& c) { return (c.width * c.bits * c.samples + 7) / 8; }

// Steps of 17 along a row and 31 between rows, modulo 256, make a shifted byte or a swapped strip
// show up as a mismatch. Row 2, byte 1 is 62 + 17 + 3 = 82.
uint8_t SampleByte(uint32_t y, uint32_t i) { return static_cast<uint8_t>(y * 31 + i * 17 + 3); }

std::vector<uint16_t> ColorMap(int channel) {
    std::vector<uint16_t> map(256);
    for (size_t i = 0; i < 256; ++i) {
        // Multiplying by 257 puts the same 8-bit value in both halves of the 16-bit entry, so its
        // high byte gives the value back. Channel 0, entry 100: 300 % 256 = 44, stored as 11308,
        // and 11308 >> 8 = 44. The factors 3, 4 and 5 keep the channels distinct.
        map[i] = static_cast<uint16_t>(((i * static_cast<size_t>(channel + 3)) % 256) * 257);
    }
    return map;
}

// A directory of the case's fields, `width` pixels wide.
PeerTiffSettings Fields(const Case& c, uint32_t width, uint32_t subfileType) {
    PeerTiffSettings s{.bigEndian = c.bigEndian,
                       .width = width,
                       .height = c.height,
                       .bits = c.bits,
                       .samples = c.samples,
                       .photometric = c.photometric,
                       .rowsPerStrip = c.rowsPerStrip,
                       .subfileType = subfileType,
                       .resolutionUnit = c.resolutionUnit,
                       .resolution = c.xResolution};
    if (c.photometric == PHOTOMETRIC_PALETTE) {
        // The map goes in one channel after the other, 3 x 256 entries, not as interleaved
        // triples.
        for (int k = 0; k < 3; ++k) {
            const std::vector<uint16_t> map = ColorMap(k);
            s.colorMap.insert(s.colorMap.end(), map.begin(), map.end());
        }
    }
    return s;
}

// Rows of SampleByte values, a few bytes longer than the case's rows.
PeerRows Rows(const Case& c) {
    // The returned function shares ownership of this buffer, so it outlives the call. Each call
    // overwrites the row before, so a returned pointer holds its row only until the next call.
    auto row = std::make_shared<std::vector<uint8_t>>(RowBytes(c) + 4);
    return [row](int y) {
        for (uint32_t i = 0; i < row->size(); ++i)
            (*row)[i] = SampleByte(static_cast<uint32_t>(y), i);
        return row->data();
    };
}

TEST(TiffReadOracle, LibtiffFilesPixelExact) {
    // clang-format off
    const Case cases[] = {
        {"LE RGB one strip",            false, 33, 9, 8, 3, PHOTOMETRIC_RGB,        9, RESUNIT_INCH, 300, false, 300},
        {"BE RGB four strips",          true,  33, 9, 8, 3, PHOTOMETRIC_RGB,        3, RESUNIT_INCH, 300, false, 300},
        {"LE grey BlackIsZero strips",  false, 17, 8, 8, 1, PHOTOMETRIC_MINISBLACK, 3, RESUNIT_INCH, 72,  false, 72},
        {"BE grey WhiteIsZero",         true,  17, 8, 8, 1, PHOTOMETRIC_MINISWHITE, 8, RESUNIT_INCH, 72,  false, 72},
        {"LE palette",                  false, 19, 6, 8, 1, PHOTOMETRIC_PALETTE,    6, RESUNIT_CENTIMETER, 118, false, 118},
        {"BE palette two strips",       true,  19, 6, 8, 1, PHOTOMETRIC_PALETTE,    3, RESUNIT_NONE, 100, false, 254},
        {"LE 1-bit WhiteIsZero",        false, 45, 7, 1, 1, PHOTOMETRIC_MINISWHITE, 7, RESUNIT_INCH, 200, false, 200},
        {"BE 1-bit BlackIsZero strips", true,  45, 7, 1, 1, PHOTOMETRIC_MINISBLACK, 2, RESUNIT_INCH, 200, false, 200},
        {"two directories",             false, 21, 5, 8, 3, PHOTOMETRIC_RGB,        5, RESUNIT_INCH, 300, true, 300},
        {"two directories BE",          true,  21, 5, 1, 1, PHOTOMETRIC_MINISWHITE, 2, RESUNIT_INCH, 300, true, 300},
    };
    // clang-format on
    TIFFSetWarningHandler(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.File("peer.tif");
        // The letter after "w" forces the file's byte order: "b" big-endian, "l" little-endian,
        // whatever the host uses.
        TIFF* tif = TIFFOpen(path.c_str(), c.bigEndian ? "wb" : "wl");
        ASSERT_NE(tif, nullptr);
        ASSERT_TRUE(PeerTiffWriteDirectory(tif, Fields(c, c.width, 0), Rows(c)));
        if (c.secondDirectory) {
            // Half the width, so a reader that took this directory instead of the first would fail
            // the width check: 10 instead of 21.
            ASSERT_TRUE(PeerTiffWriteDirectory(tif, Fields(c, c.width / 2, FILETYPE_REDUCEDIMAGE),
                                               Rows(c)));
        }
        // Closing completes the file on disk, so it has to come before our reader opens the path.
        TIFFClose(tif);

        MsgCapture capture;
        Image* image = ImageReadFile_TIF(path.c_str());
        ASSERT_NE(image, nullptr) << capture.Text();
        EXPECT_EQ(capture.Text(), "");
        EXPECT_EQ(image->width, static_cast<int16_t>(c.width));
        EXPECT_EQ(image->height, static_cast<int16_t>(c.height));
        EXPECT_EQ(image->resolution, c.wantResolution);
        // In memory 0 is white, so WhiteIsZero bytes are expected unchanged and BlackIsZero bytes
        // inverted: the first byte, 3, becomes 252. Palette indices and RGB samples stay as
        // written.
        const bool complemented = c.photometric == PHOTOMETRIC_MINISBLACK;
        const uint8_t wantModel = c.samples == 3                         ? ImageModelRGB
                                  : c.photometric == PHOTOMETRIC_PALETTE ? ImageModelPalette
                                                                         : ImageModelGrey;
        EXPECT_EQ(image->colorModel, wantModel);
        const uint32_t rowBytes = RowBytes(c);
        // The last byte of a 1-bit row holds padding bits libtiff leaves as written.
        for (uint32_t y = 0; y < c.height; ++y) {
            // Whole bytes are compared, padding included: with 45 one-bit pixels the sixth byte
            // holds 5 pixels and 3 spare bits, and those must match too.
            for (uint32_t i = 0; i < rowBytes; ++i) {
                uint8_t want = SampleByte(y, i);
                if (complemented) want = static_cast<uint8_t>(~want);
                ASSERT_EQ(image->rows[y][i], want) << "have " << int(image->rows[y][i]) << " want "
                                                   << int(want) << " at row " << y << " byte " << i;
            }
        }
        if (c.photometric == PHOTOMETRIC_PALETTE) {
            ASSERT_EQ(image->paletteCount, 256);
            for (int k = 0; k < 3; ++k) {
                auto map = ColorMap(k);
                for (size_t i = 0; i < 256; ++i) {
                    // The image's palette is interleaved, three bytes per entry, and keeps the
                    // high byte of each 16-bit value.
                    ASSERT_EQ(image->palette[3 * i + static_cast<size_t>(k)], map[i] >> 8)
                        << k << " " << i;
                }
            }
        }
        ImageFree(&image);
    }
}

// A libtiff file cut anywhere after its header is refused with a message, never read beyond.
TEST(TiffReadOracle, CutLibtiffFilesAreRefused) {
    // Six rows at two per strip make three strips, so the cuts also fall within a colour map and
    // lists of strip offsets and sizes.
    const Case c = {"BE palette strips", true, 19,           6,   8,     1,
                    PHOTOMETRIC_PALETTE, 2,    RESUNIT_INCH, 300, false, 300};
    TempDir dir;
    const std::string path = dir.File("whole.tif");
    ASSERT_TRUE(PeerTiffWrite(path, Fields(c, c.width, 0), Rows(c)));
    const std::string whole = ReadFileBytes(path);
    const std::string cutPath = dir.File("cut.tif");
    // A classic TIFF header is 8 bytes, so the first cut leaves only that; the last one lacks a
    // single byte.
    for (size_t cut = 8; cut < whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        WriteFileBytes(cutPath, whole.substr(0, cut));
        MsgCapture capture;
        Image* image = ImageReadFile_TIF(cutPath.c_str());
        EXPECT_EQ(image, nullptr);
        EXPECT_NE(capture.Text(), "");
        // The checks above do not end the loop when they fail, so an image returned by mistake
        // still has to be released here.
        ImageFree(&image);
    }
}

}  // namespace
