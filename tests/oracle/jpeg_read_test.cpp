// The JPEG reader against libjpeg-turbo: files the peer encodes decode close to the peer's own
// decode (accurate integer IDCT, no fancy upsampling), and the measure is tight enough that a
// broken decode fails it. Files the reader does not take give their messages and no image.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// clang-format off
#include <jpeglib.h>
// clang-format on

#include "base/msg.h"
#include "image/image.h"
#include "jpeg/jpeg.h"
#include "jpeg/jpeg_read.h"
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

// The peer's warnings (tables too coarse for baseline at low quality) are expected here.
void Quiet(j_common_ptr) {}

std::string Encode(const PeerEncode& p) {
    jpeg_compress_struct ci{};
    jpeg_error_mgr err{};
    ci.err = jpeg_std_error(&err);
    err.output_message = Quiet;
    jpeg_create_compress(&ci);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&ci, &out, &size);
    ci.image_width = static_cast<JDIMENSION>(p.width);
    ci.image_height = static_cast<JDIMENSION>(p.height);
    ci.input_components = p.components;
    ci.in_color_space = p.components == 1 ? JCS_GRAYSCALE : p.components == 3 ? JCS_RGB : JCS_CMYK;
    jpeg_set_defaults(&ci);
    jpeg_set_quality(&ci, p.quality, p.baseline ? TRUE : FALSE);
    ci.write_JFIF_header = p.jfif ? TRUE : FALSE;
    if (p.components == 3) {
        ci.comp_info[0].h_samp_factor = p.h0;
        ci.comp_info[0].v_samp_factor = p.v0;
    }
    ci.restart_interval = static_cast<unsigned>(p.restartMcus);
    ci.restart_in_rows = p.restartRows;
    ci.optimize_coding = p.optimize ? TRUE : FALSE;
    ci.arith_code = p.arithmetic ? TRUE : FALSE;
    if (p.progressive) jpeg_simple_progression(&ci);
    jpeg_start_compress(&ci, TRUE);
    if (p.extraMarkers) {
        static const char comment[] = "made by the peer";
        static const char exif[] = "Exif\0\0MM\0*\0\0\0\x08";
        jpeg_write_marker(&ci, JPEG_COM, reinterpret_cast<const JOCTET*>(comment),
                          sizeof comment - 1);
        jpeg_write_marker(&ci, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(exif),
                          sizeof exif - 1);
        jpeg_write_marker(&ci, JPEG_APP0 + 14, reinterpret_cast<const JOCTET*>("xyz"), 3);
    }
    std::vector<JSAMPLE> row(static_cast<size_t>(p.width * p.components));
    while (ci.next_scanline < ci.image_height) {
        const int y = static_cast<int>(ci.next_scanline);
        for (int x = 0; x < p.width; ++x) {
            for (int c = 0; c < p.components; ++c) {
                row[static_cast<size_t>(x * p.components + c)] = Sample(x, y, c);
            }
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&ci, rows, 1);
    }
    jpeg_finish_compress(&ci);
    std::string bytes(reinterpret_cast<const char*>(out), size);
    jpeg_destroy_compress(&ci);
    std::free(out);
    return bytes;
}

struct Pixels {
    int width = 0, height = 0, channels = 0;
    std::vector<uint8_t> data;  // row-major, red green blue or grey
    uint8_t at(int x, int y, int c) const {
        return data[static_cast<size_t>((y * width + x) * channels + c)];
    }
};

Pixels PeerDecode(const std::string& bytes, J_DCT_METHOD method, bool fancy) {
    jpeg_decompress_struct di{};
    jpeg_error_mgr err{};
    di.err = jpeg_std_error(&err);
    jpeg_create_decompress(&di);
    jpeg_mem_src(&di, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&di, TRUE);
    di.dct_method = method;
    di.do_fancy_upsampling = fancy ? TRUE : FALSE;
    di.out_color_space = di.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&di);
    Pixels p;
    p.width = static_cast<int>(di.output_width);
    p.height = static_cast<int>(di.output_height);
    p.channels = di.output_components;
    p.data.resize(static_cast<size_t>(p.width * p.height * p.channels));
    while (di.output_scanline < di.output_height) {
        JSAMPROW rows[1] = {p.data.data() + static_cast<size_t>(di.output_scanline) *
                                                static_cast<size_t>(p.width * p.channels)};
        jpeg_read_scanlines(&di, rows, 1);
    }
    jpeg_finish_decompress(&di);
    jpeg_destroy_decompress(&di);
    return p;
}

Pixels FromImage(const Image* image) {
    Pixels p;
    p.width = image->width;
    p.height = image->height;
    p.channels = image->bitsPerPixel / 8;
    for (int y = 0; y < p.height; ++y) {
        const uint8_t* row = image->rows[y];
        p.data.insert(p.data.end(), row, row + p.width * p.channels);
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

Closeness Compare(const Pixels& have, const Pixels& want) {
    Closeness c;
    int over = 0, unequal = 0;
    for (int y = 0; y < want.height; ++y) {
        for (int x = 0; x < want.width; ++x) {
            int pixelMax = 0;
            for (int ch = 0; ch < want.channels; ++ch) {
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
        const Pixels want = PeerDecode(bytes, JDCT_ISLOW, false);
        const Closeness c = Compare(FromImage(ours.image), want);
        EXPECT_TRUE(Close(c, want.channels)) << Describe(c);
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
        const Pixels want = PeerDecode(bytes, JDCT_ISLOW, false);

        const Closeness fast = Compare(PeerDecode(bytes, JDCT_IFAST, false), want);
        EXPECT_FALSE(Close(fast, want.channels)) << "fast IDCT: " << Describe(fast);
        if (p->components == 3) {
            const Closeness fancy = Compare(PeerDecode(bytes, JDCT_ISLOW, true), want);
            EXPECT_FALSE(Close(fancy, want.channels)) << "interpolated chroma: " << Describe(fancy);
        }
        for (int16_t fault : {JpegFaultSwapChroma, JpegFaultZigzag}) {
            if (fault == JpegFaultSwapChroma && p->components == 1) continue;
            ScopedValue<int16_t> broken(JpegReadFault, fault);
            OurResult ours = Ours(bytes);
            ASSERT_NE(ours.image, nullptr) << ours.messages;
            const Closeness c = Compare(FromImage(ours.image), want);
            EXPECT_FALSE(Close(c, want.channels)) << "fault " << fault << ": " << Describe(c);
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
