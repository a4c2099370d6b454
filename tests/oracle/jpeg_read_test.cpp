// The JPEG reader against libjpeg-turbo: files the peer encodes decode close to the peer's own
// decode (accurate integer IDCT, no fancy upsampling), and the measure is tight enough that a
// broken decode fails it. Files the reader does not take give their messages and no image.
#include "jpeg/jpeg_read.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/msg.h"
#include "image/image.h"
#include "jpeg/jpeg.h"
#include "tests/support/peer.h"
#include "tests/support/support.h"

namespace {

// ---- the peer ----

struct PeerEncode {
    const char* name;
    int width;
    int height;
    int components;      // 1 grey, 3 RGB input (YCbCr in the file), 4 CMYK
    int h0 = 1, v0 = 1;  // luminance sampling factors; chroma stays 1 x 1
    int quality = 85;
    bool baseline = true;
    int restartMcus = 0;
    int restartRows = 0;
    bool jfif = true;
    bool extraMarkers = false;
    bool optimize = false;
    bool progressive = false;
    bool arithmetic = false;
};

// A synthetic photograph: smooth shading, hard edges and fine texture in every channel.
uint8_t Sample(int x, int y, int c) {
    const double smooth = 128 + 70 * std::sin(x * 0.09 + c) * std::cos(y * 0.07 - c);
    const double edge = ((x / 13 + y / 11 + c) % 3 == 0) ? 40 : -25;
    const unsigned hash = (static_cast<unsigned>(x) * 73856093u) ^
                          (static_cast<unsigned>(y) * 19349663u) ^
                          (static_cast<unsigned>(c) * 83492791u);
    const double noise = static_cast<double>(hash % 23) - 11;
    const double v = smooth + edge + noise;
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

std::string Encode(const PeerEncode& p) {
    PeerJpegSettings s{.width = p.width,
                       .height = p.height,
                       .components = p.components,
                       .quality = p.quality,
                       .forceBaseline = p.baseline,
                       .restartMcus = p.restartMcus,
                       .restartRows = p.restartRows,
                       .jfif = p.jfif,
                       .optimize = p.optimize,
                       .progressive = p.progressive,
                       .arithmetic = p.arithmetic};
    if (p.components == 3) {
        s.lumaH = p.h0;
        s.lumaV = p.v0;
    }
    if (p.extraMarkers) {
        static const char exif[] = "Exif\0\0MM\0*\0\0\0\x08";
        s.markers = {{JPEG_COM, "made by the peer"},
                     {JPEG_APP0 + 1, std::string(exif, sizeof exif - 1)},
                     {JPEG_APP0 + 14, "xyz"}};
    }
    // The peer's warnings (tables too coarse for baseline at low quality) are expected here.
    std::string error;
    std::string bytes = PeerJpegEncode(s, PeerSampleRows(p.width, p.components, Sample), &error);
    EXPECT_EQ(error, "");
    return bytes;
}

PeerPicture PeerDecode(const std::string& bytes, J_DCT_METHOD method, bool fancy) {
    PeerPicture p = PeerJpegDecode(bytes, {.dct = method, .fancy = fancy});
    EXPECT_TRUE(p.ok) << p.error;
    return p;
}

PeerPicture FromImage(const Image* image) {
    PeerPicture p;
    p.width = image->width;
    p.height = image->height;
    p.components = image->bitsPerPixel / 8;
    for (int y = 0; y < p.height; ++y) {
        const uint8_t* row = image->rows[y];
        p.pixels.insert(p.pixels.end(), row, row + p.width * p.components);
    }
    return p;
}

// ---- ours ----

struct OurResult {
    Image* image = nullptr;
    std::string messages;
};

OurResult Ours(const std::string& bytes) {
    TempDir dir;
    const std::string path = dir.File("in.jpg");
    WriteFileBytes(path, bytes);
    MsgCapture capture;
    ScopedValue<int16_t> english(MsgLanguage, 1);
    OurResult r;
    r.image = JpegHeader(path.c_str());
    r.messages = capture.Text();
    return r;
}

// ---- the measure ----

struct Closeness {
    int maxDiff = 0;
    double overTwo = 0;   // share of pixels with a sample more than 2 apart
    double nonEqual = 0;  // share of pixels with any difference
    std::string worst;    // where the largest difference is
};

Closeness Compare(const PeerPicture& have, const PeerPicture& want) {
    Closeness c;
    int over = 0, unequal = 0;
    for (int y = 0; y < want.height; ++y) {
        for (int x = 0; x < want.width; ++x) {
            int pixelMax = 0;
            for (int ch = 0; ch < want.components; ++ch) {
                const int d = std::abs(have.at(x, y, ch) - want.at(x, y, ch));
                if (d > c.maxDiff) {
                    c.maxDiff = d;
                    c.worst = "x " + std::to_string(x) + " y " + std::to_string(y) + " channel " +
                              std::to_string(ch) + ": have " + std::to_string(have.at(x, y, ch)) +
                              " want " + std::to_string(want.at(x, y, ch));
                }
                pixelMax = std::max(pixelMax, d);
            }
            over += pixelMax > 2;
            unequal += pixelMax > 0;
        }
    }
    const double n = static_cast<double>(want.width) * want.height;
    c.overTwo = over / n;
    c.nonEqual = unequal / n;
    return c;
}

// Colour: samples at most 4 apart, more than 2 apart in at most 2 % of the pixels. Grey: at
// most 1 apart, and apart at all in at most 5 % of the pixels.
bool Close(const Closeness& c, int channels) {
    if (channels == 1) return c.maxDiff <= 1 && c.nonEqual <= 0.05;
    return c.maxDiff <= 4 && c.overTwo <= 0.02;
}

std::string Describe(const Closeness& c) {
    return "max " + std::to_string(c.maxDiff) + " (" + c.worst +
           "), over 2: " + std::to_string(100 * c.overTwo) +
           " %, unequal: " + std::to_string(100 * c.nonEqual) + " %";
}

bool HasMarker(const std::string& bytes, uint8_t code) {
    for (size_t i = 0; i + 1 < bytes.size(); ++i) {
        if (static_cast<uint8_t>(bytes[i]) == 0xFF && static_cast<uint8_t>(bytes[i + 1]) == code) {
            return true;
        }
    }
    return false;
}

// clang-format off
const PeerEncode kDecodable[] = {
    {.name = "444", .width = 96, .height = 80, .components = 3},
    {.name = "422", .width = 96, .height = 80, .components = 3, .h0 = 2},
    {.name = "420", .width = 96, .height = 80, .components = 3, .h0 = 2, .v0 = 2},
    {.name = "420 partial MCUs", .width = 37, .height = 29, .components = 3, .h0 = 2, .v0 = 2},
    {.name = "grey", .width = 96, .height = 80, .components = 1},
    {.name = "grey partial blocks", .width = 21, .height = 13, .components = 1},
    {.name = "restart every 3 MCUs", .width = 96, .height = 80, .components = 3, .restartMcus = 3},
    {.name = "restart every row 420", .width = 96, .height = 80, .components = 3, .h0 = 2, .v0 = 2,
     .restartRows = 1},
    {.name = "grey restarts", .width = 96, .height = 80, .components = 1, .restartMcus = 5},
    {.name = "comment and APPn", .width = 64, .height = 48, .components = 3, .h0 = 2,
     .extraMarkers = true},
    {.name = "SOF1 quality 10", .width = 96, .height = 80, .components = 3, .h0 = 2, .v0 = 2,
     .quality = 10, .baseline = false},
    {.name = "non-JFIF", .width = 64, .height = 48, .components = 3, .jfif = false},
    {.name = "optimised tables", .width = 96, .height = 80, .components = 3, .h0 = 2, .v0 = 2,
     .optimize = true},
    {.name = "quality 100", .width = 64, .height = 48, .components = 3, .quality = 100},
};
// clang-format on

TEST(JpegReadPeer, DecodesCloseToThePeer) {
    for (const PeerEncode& p : kDecodable) {
        SCOPED_TRACE(p.name);
        const std::string bytes = Encode(p);
        if (!p.baseline) {
            ASSERT_TRUE(HasMarker(bytes, 0xC1)) << "the peer wrote no extended sequential frame";
        }
        OurResult ours = Ours(bytes);
        ASSERT_NE(ours.image, nullptr) << ours.messages;
        EXPECT_EQ(ours.messages, "");
        EXPECT_EQ(ours.image->width, p.width);
        EXPECT_EQ(ours.image->height, p.height);
        if (p.components == 1) {
            EXPECT_EQ(ours.image->bitsPerPixel, 8);
            EXPECT_EQ(ours.image->colorModel, ImageModelGrey);
            EXPECT_EQ(ours.image->paletteCount, 256);
        } else {
            EXPECT_EQ(ours.image->bitsPerPixel, 24);
            EXPECT_EQ(ours.image->colorModel, ImageModelRGB);
        }
        const PeerPicture want = PeerDecode(bytes, JDCT_ISLOW, false);
        const Closeness c = Compare(FromImage(ours.image), want);
        EXPECT_TRUE(Close(c, want.components)) << Describe(c);
        ImageFree(&ours.image);
    }
}

// The measure must tell a broken decode from a sound one: the peer's own fast IDCT and its
// interpolated chroma, and ours with the chroma swapped or the coefficients transposed.
TEST(JpegReadPeer, MeasureRejectsBrokenDecodes) {
    const PeerEncode colour = {
        .name = "420", .width = 96, .height = 80, .components = 3, .h0 = 2, .v0 = 2, .quality = 90};
    const PeerEncode grey = {
        .name = "grey", .width = 96, .height = 80, .components = 1, .quality = 90};
    for (const PeerEncode* p : {&colour, &grey}) {
        SCOPED_TRACE(p->name);
        const std::string bytes = Encode(*p);
        const PeerPicture want = PeerDecode(bytes, JDCT_ISLOW, false);

        const Closeness fast = Compare(PeerDecode(bytes, JDCT_IFAST, false), want);
        EXPECT_FALSE(Close(fast, want.components)) << "fast IDCT: " << Describe(fast);
        if (p->components == 3) {
            const Closeness fancy = Compare(PeerDecode(bytes, JDCT_ISLOW, true), want);
            EXPECT_FALSE(Close(fancy, want.components))
                << "interpolated chroma: " << Describe(fancy);
        }
        for (int16_t fault : {JpegFaultSwapChroma, JpegFaultZigzag}) {
            if (fault == JpegFaultSwapChroma && p->components == 1) continue;
            ScopedValue<int16_t> broken(JpegReadFault, fault);
            OurResult ours = Ours(bytes);
            ASSERT_NE(ours.image, nullptr) << ours.messages;
            const Closeness c = Compare(FromImage(ours.image), want);
            EXPECT_FALSE(Close(c, want.components)) << "fault " << fault << ": " << Describe(c);
            ImageFree(&ours.image);
        }
    }
}

// Files outside baseline and extended sequential 8-bit with one or three components.
TEST(JpegReadPeer, RefusesWhatItDoesNotDecode) {
    const PeerEncode colour = {.name = "colour", .width = 32, .height = 16, .components = 3};
    PeerEncode progressive = colour;
    progressive.progressive = true;
    PeerEncode arithmetic = colour;
    arithmetic.arithmetic = true;
    PeerEncode cmyk = colour;
    cmyk.components = 4;
    // The peer here only writes 8-bit samples: a 12-bit frame is the same file with the
    // precision byte of an extended sequential frame header set to 12.
    std::string twelve = Encode(colour);
    const size_t sof = twelve.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    twelve[sof + 1] = '\xC1';
    twelve[sof + 4] = 12;

    const std::string unsupportedSof = "JpegReadFileHeader: Unsupported SOF marker\nJpegHeader\n";
    const struct {
        const char* name;
        std::string bytes;
        std::string want;
    } cases[] = {
        {"progressive", Encode(progressive), unsupportedSof},
        {"arithmetic", Encode(arithmetic), unsupportedSof},
        {"12-bit", twelve, "JpegRead_sof: Unsupported JPEG data precision\nJpegHeader\n"},
        {"four components", Encode(cmyk), "JPEG: ColorConversion\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OurResult ours = Ours(c.bytes);
        EXPECT_EQ(ours.image, nullptr);
        EXPECT_EQ(ours.messages, c.want);
        ImageFree(&ours.image);
    }
}

}  // namespace
