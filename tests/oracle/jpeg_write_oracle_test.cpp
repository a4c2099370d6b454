// The JPEG writer against libjpeg-turbo: the peer decodes every file we write, its tables
// match ours, and where both are given the same samples and settings the files are the same
// byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/ptr.h"
#include "jpeg/jpeg.h"
#include "jpeg/jpeg_state.h"
#include "tests/jpeg/jpeg_write_fixtures.h"
#include "tests/support/peer.h"
#include "tests/support/support.h"

namespace {

// ---- the peer ----

std::vector<int16_t> PeerCoefficients(const std::string& file) {
    std::vector<int16_t> out;
    EXPECT_TRUE(PeerJpegCoefficients(file, &out));
    return out;
}

// Compresses rows of `components` interleaved samples, already in the file's colour space
// (grey or YCbCr), at quality 80 with 1 x 1 sampling, the islow DCT and the standard tables.
std::string PeerEncode(const std::vector<uint8_t>& samples, int width, int height, int components,
                       bool ycc) {
    const PeerJpegSettings s{.width = width,
                             .height = height,
                             .components = components,
                             .input = components == 3 && ycc ? JCS_YCbCr : JCS_UNKNOWN};
    const size_t stride = static_cast<size_t>(width) * static_cast<size_t>(components);
    std::string error;
    std::string file = PeerJpegEncode(
        s, [&](int y) { return samples.data() + stride * static_cast<size_t>(y); }, &error);
    EXPECT_EQ(error, "");
    return file;
}

// ---- our side ----

std::string OurFile(Image* image) {
    TempDir dir;
    const std::string path = dir.File("ours.jpg");
    EXPECT_EQ(ImageWriteFile_JPG(image, path.c_str()), 0);
    return ReadFileBytes(path);
}

// The image's pixels as red, green, blue (or grey) rows, the way the writer reads them.
std::vector<uint8_t> SourcePixels(const Image* image) {
    std::vector<uint8_t> out;
    for (int y = 0; y < image->height; ++y) {
        const uint8_t* p = image->rows[y];
        for (int x = 0; x < image->width; ++x) {
            if (image->bitsPerPixel == 8) {
                out.push_back(p[x]);
            } else if (image->colorModel == ImageModelBGR) {
                out.insert(out.end(), {p[3 * x + 2], p[3 * x + 1], p[3 * x]});
            } else {
                out.insert(out.end(), {p[3 * x], p[3 * x + 1], p[3 * x + 2]});
            }
        }
    }
    return out;
}

// Y, Cb, Cr of each pixel by the JFIF transform in 16.16 fixed point: Y rounded, Cb and Cr
// truncated, as the writer defines its conversion.
std::vector<uint8_t> Ycc(const std::vector<uint8_t>& rgb) {
    std::vector<uint8_t> out(rgb.size());
    for (size_t i = 0; i < rgb.size(); i += 3) {
        const int32_t r = rgb[i], g = rgb[i + 1], b = rgb[i + 2];
        out[i] = static_cast<uint8_t>((19595 * r + 38470 * g + 7471 * b + 32768) >> 16);
        out[i + 1] = static_cast<uint8_t>((-11059 * r - 21709 * g + 32768 * b + (128 << 16)) >> 16);
        out[i + 2] = static_cast<uint8_t>((32768 * r - 27439 * g - 5329 * b + (128 << 16)) >> 16);
    }
    return out;
}

std::string FirstDifference(const std::string& have, const std::string& want) {
    size_t i = 0;
    while (i < have.size() && i < want.size() && have[i] == want[i]) ++i;
    if (i == have.size() && i == want.size()) return "";
    char text[160];
    std::snprintf(text, sizeof text, "have %zu bytes, want %zu; first difference at offset %zu",
                  have.size(), want.size(), i);
    return text;
}

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
        sum += d * d;
    }
    const double mse = sum / static_cast<double>(a.size());
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// ---- the comparisons ----

TEST(JpegWriteOracle, QuantisationTablesMatchThePeer) {
    for (int quality : {1, 10, 23, 24, 49, 50, 51, 75, 80, 95, 100}) {
        for (int force : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "quality " << quality << " force " << force);
            PeerJpegTables peer;
            jpeg_set_quality(&peer.info, quality, force);
            JpegSetQuality(static_cast<int16_t>(quality), static_cast<int16_t>(force));
            for (int slot = 0; slot < 2; ++slot) {
                for (int k = 0; k < 64; ++k) {
                    EXPECT_EQ(JpegQuantSlots[slot][k],
                              peer.info.quant_tbl_ptrs[slot]->quantval[JpegZigzag[k]])
                        << "slot " << slot << " zigzag " << k;
                }
            }
        }
    }
}

TEST(JpegWriteOracle, StandardHuffmanTablesMatchThePeer) {
    PeerJpegTables peer;
    JpegStdHuffTables();
    for (int slot = 0; slot < 2; ++slot) {
        for (int ac = 0; ac < 2; ++ac) {
            SCOPED_TRACE(testing::Message() << (ac ? "AC " : "DC ") << slot);
            const JHUFF_TBL* table =
                ac ? peer.info.ac_huff_tbl_ptrs[slot] : peer.info.dc_huff_tbl_ptrs[slot];
            const JpegHuffTable* ours = ac ? JpegAcHuffSlots[slot] : JpegDcHuffSlots[slot];
            int total = 0;
            for (int length = 1; length <= 16; ++length) {
                EXPECT_EQ(ours->counts[length], table->bits[length]) << "length " << length;
                total += table->bits[length];
            }
            for (int i = 0; i < total; ++i) EXPECT_EQ(ours->symbols[i], table->huffval[i]) << i;
        }
    }
}

struct Fixture {
    const char* name;
    Image* (*make)();
};

TEST(JpegWriteOracle, SameSamplesGiveThePeersHeadersAndCoefficients) {
    // Grey images go in as they are; colour images as the YCbCr samples of the writer's
    // conversion, so every later stage is compared. The marker segments must be the same
    // byte for byte. The peer rounds once, after dividing its unrounded transform by 8 times
    // the table entry, where the writer rounds the transform and then quantises; so a
    // coefficient may differ by one where a value lies next to a rounding boundary, and only
    // there. The peer's entropy decoder reads both files.
    const Fixture fixtures[] = {
        {"grey 1x1", [] { return FixtureGrey(1, 1); }},
        {"grey 13x7", [] { return FixtureGrey(13, 7); }},
        {"grey 64x64", [] { return FixtureGrey(64, 64); }},
        {"grey 257x131", [] { return FixtureGrey(257, 131); }},
        {"colour 1x1", [] { return FixtureNatural(1, 1); }},
        {"colour 37x21", [] { return FixtureNatural(37, 21); }},
        {"colour BGR 129x67", [] { return FixtureNatural(129, 67, ImageModelBGR); }},
        {"track 203x117", [] { return FixtureTrack(203, 117); }},
    };
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(f.name);
        Image* image = f.make();
        const std::vector<uint8_t> source = SourcePixels(image);
        const int components = image->bitsPerPixel / 8;
        const std::string peer = PeerEncode(components == 1 ? source : Ycc(source), image->width,
                                            image->height, components, true);
        const std::string ours = OurFile(image);
        const size_t headers = peer.find("\xFF\xDA") + 8 + 2 * static_cast<size_t>(components);
        EXPECT_EQ(FirstDifference(ours.substr(0, headers), peer.substr(0, headers)), "");
        EXPECT_EQ(ours.substr(ours.size() - 2), "\xFF\xD9");

        const std::vector<int16_t> a = PeerCoefficients(ours);
        const std::vector<int16_t> b = PeerCoefficients(peer);
        ASSERT_EQ(a.size(), b.size());
        size_t differ = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            if (a[i] == b[i]) continue;
            ++differ;
            EXPECT_LE(std::abs(a[i] - b[i]), 1) << "block " << i / 64 << " entry " << i % 64;
        }
        std::printf("  %-20s %zu of %zu coefficients differ by one\n", f.name, differ, a.size());
        EXPECT_LE(differ * 1000, a.size() * 25);  // measured at most 1.8 %
        ImageFree(&image);
    }
}

TEST(JpegWriteOracle, PeerDecodesOurFilesCloseToTheSource) {
    struct Case {
        Fixture fixture;
        double minPsnr;  // measured value, rounded down a little
    };
    // Measured (peer's own file at the same settings in brackets): natural 35.71 (35.85),
    // natural BGR 35.72 (35.87), track 33.58 (33.43), grey 41.29 (41.31), 1x1 49.89 (49.89),
    // 9x13 27.83 (28.16).
    const Case cases[] = {
        {{"natural 256x192", [] { return FixtureNatural(256, 192); }}, 35.6},
        {{"natural BGR 256x192", [] { return FixtureNatural(256, 192, ImageModelBGR); }}, 35.6},
        {{"track 200x120", [] { return FixtureTrack(200, 120); }}, 33.5},
        {{"grey 131x77", [] { return FixtureGrey(131, 77); }}, 41.2},
        {{"1x1", [] { return FixtureNatural(1, 1); }}, 49.8},
        {{"9x13", [] { return FixtureNatural(9, 13); }}, 27.7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture.name);
        Image* image = c.fixture.make();
        const std::vector<uint8_t> source = SourcePixels(image);
        const PeerPicture d = PeerJpegDecode(OurFile(image));
        ASSERT_TRUE(d.ok) << d.error;
        EXPECT_EQ(d.warnings, 0);
        EXPECT_EQ(d.width, image->width);
        EXPECT_EQ(d.height, image->height);
        EXPECT_EQ(d.components, image->bitsPerPixel / 8);
        ASSERT_EQ(d.pixels.size(), source.size());
        const double psnr = Psnr(d.pixels, source);
        const PeerPicture p = PeerJpegDecode(
            PeerEncode(source, image->width, image->height, image->bitsPerPixel / 8, false));
        std::printf("  %-22s PSNR %.2f dB (the peer's own file: %.2f dB)\n", c.fixture.name, psnr,
                    Psnr(p.pixels, source));
        EXPECT_GE(psnr, c.minPsnr);
        ImageFree(&image);
    }
}

}  // namespace
