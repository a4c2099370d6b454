// The JPEG reader: its stages against hand-computed values and the T.81 definition of the
// inverse DCT, and whole files (small ones made by libjpeg-turbo, in tests/data/jpeg) with
// their header fields, sampling factors and restart markers edited to show each message.
#include "jpeg/jpeg_read.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "base/msg.h"
#include "base/ptr.h"
#include "image/image.h"
#include "image/reader.h"
#include "jpeg/jpeg.h"
#include "jpeg/jpeg_state.h"
#include "tests/jpeg/jpeg_write_fixtures.h"
#include "tests/support/levels.h"
#include "tests/support/support.h"

namespace {

std::string Fixture(const char* name) {
    return ReadFileBytes(std::string(RASTREX_SOURCE_DIR) + "/tests/data/jpeg/" + name);
}

struct Read {
    Image* image = nullptr;
    std::string messages;
    Read() = default;
    Read(const Read&) = delete;
    Read& operator=(const Read&) = delete;
    ~Read() { ImageFree(&image); }
};

// Reads `bytes` from a file, in English, capturing the reports.
void ReadBytes(const std::string& bytes, Read* r) {
    TempDir dir;
    const std::string path = dir.File("in.jpg");
    WriteFileBytes(path, bytes);
    MsgCapture capture;
    ScopedValue<int16_t> english(MsgLanguage, 1);
    r->image = JpegHeader(path.c_str());
    r->messages = capture.Text();
}

// The pixel rows of an image, without the row padding.
std::string Rows(const Image* image, int first = 0, int count = -1) {
    if (count < 0) count = image->height - first;
    std::string all;
    const size_t bytes = static_cast<size_t>(image->width) * image->bitsPerPixel / 8;
    for (int y = first; y < first + count; ++y) {
        all.append(reinterpret_cast<const char*>(image->rows[y]), bytes);
    }
    return all;
}

size_t MarkerAt(const std::string& bytes, uint8_t code, int nth = 0) {
    for (size_t i = 0; i + 1 < bytes.size(); ++i) {
        if (static_cast<uint8_t>(bytes[i]) == 0xFF && static_cast<uint8_t>(bytes[i + 1]) == code &&
            nth-- == 0) {
            return i;
        }
    }
    ADD_FAILURE() << "no marker " << std::hex << int{code};
    return 0;
}

// ---- stages ----

// T.81 A.3.3: s(y, x) = 1/4 sum_u sum_v C(u) C(v) S(v, u) cos((2x+1)u pi/16) cos((2y+1)v pi/16).
double ReferenceIdct(const int16_t* coef, int y, int x) {
    double sum = 0;
    for (int v = 0; v < 8; ++v) {
        for (int u = 0; u < 8; ++u) {
            const double cu = u == 0 ? std::numbers::sqrt2 / 2 : 1;
            const double cv = v == 0 ? std::numbers::sqrt2 / 2 : 1;
            sum += cu * cv * coef[8 * v + u] * std::cos((2 * x + 1) * u * std::numbers::pi / 16) *
                   std::cos((2 * y + 1) * v * std::numbers::pi / 16);
        }
    }
    return sum / 4;
}

TEST(JpegReadStages, IdctMatchesTheDefinition) {
    // Coefficient blocks of the size real files carry, from a fixed pseudo-random sequence.
    uint32_t seed = 12345;
    auto next = [&seed](int range) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 8) % static_cast<uint32_t>(2 * range + 1)) - range;
    };
    int worst = 0;
    for (int trial = 0; trial < 200; ++trial) {
        int16_t block[64] = {};
        block[0] = static_cast<int16_t>(next(1000));
        const int terms = trial % 20;
        for (int t = 0; t < terms; ++t)
            block[1 + (next(31) + 31)] = static_cast<int16_t>(next(300));
        int16_t in[64];
        std::memcpy(in, block, sizeof in);
        JpegIdct(block);
        for (int i = 0; i < 64; ++i) {
            const int want = static_cast<int>(std::lround(ReferenceIdct(in, i / 8, i % 8)));
            worst = std::max(worst, std::abs(block[i] - want));
        }
    }
    EXPECT_LE(worst, 1);
}

TEST(JpegReadStages, IdctOfDcOnlyAndOversizedBlocksClamps) {
    ASSERT_EQ(JpegRangeLimitInit(), 0);
    // clang-format off
    const struct { const char* name; int16_t dc; int16_t ac; int want; } cases[] = {
        {"DC 8 x 5", 40, 0, 133},        // 8d gives d + 128 everywhere
        {"DC 8 x -128", -1024, 0, 0},
        {"DC 8 x 127", 1016, 0, 255},
        {"DC far above", 32767, 0, 255},
        {"DC far below", -32768, 0, 0},
        {"AC at the limits", 32767, 32767, -1},  // -1: any value, but clamped
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int16_t block[64] = {};
        block[0] = c.dc;
        for (int i = 1; i < 64 && c.ac != 0; ++i) block[i] = (i % 3 == 0) ? INT16_MIN : c.ac;
        JpegIdct(block);
        for (int i = 0; i < 64; ++i) {
            const int sample = JpegClampSample(block[i]);
            if (c.want >= 0) {
                EXPECT_EQ(sample, c.want) << "at " << i;
            }
        }
    }
    EXPECT_EQ(JpegClampSample(1000), 255);
    EXPECT_EQ(JpegClampSample(-1000), 0);
    EXPECT_EQ(JpegClampSample(-128), 0);
    EXPECT_EQ(JpegClampSample(127), 255);
    PtrFree(&JpegRangeLimit);
}

// One row of three 1 x 1 component buffers through the YCbCr converter.
TEST(JpegReadStages, YccToRgb) {
    // clang-format off
    const struct { const char* name; uint8_t y, cb, cr; uint8_t r, g, b; } cases[] = {
        {"neutral 128", 100, 128, 128, 101, 99, 101},
        {"neutral 127", 100, 127, 127, 99, 101, 99},
        {"neutral 128 at white", 255, 128, 128, 255, 254, 255},
        {"neutral 127 at black", 0, 127, 127, 0, 1, 0},
        // 200, 60, 120 as Y 109, Cb 134, Cr 193 (JFIF), back with the halved coefficients.
        {"colour", 109, 134, 193, 201, 60, 121},
        {"the writer's pure red", 76, 84, 255, 255, 0, 0},
    };
    // clang-format on
    ASSERT_EQ(JpegRangeLimitInit(), 0);
    ASSERT_EQ(JpegYccTablesInit(), 0);
    JpegImages[0] = ImageCreatePlus(1, 1, 24, nullptr);
    for (int i = 1; i <= 3; ++i) JpegImages[i] = ImageCreatePlus(8, 8, 8, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JpegImages[1]->rows[0][0] = c.y;
        JpegImages[2]->rows[0][0] = c.cb;
        JpegImages[3]->rows[0][0] = c.cr;
        JpegYccToRgb(0, 1);
        const uint8_t* px = JpegImages[0]->rows[0];
        EXPECT_EQ(px[0], c.r);
        EXPECT_EQ(px[1], c.g);
        EXPECT_EQ(px[2], c.b);
    }
    for (Image*& image : JpegImages) ImageFree(&image);
    JpegYccTablesFree();
    PtrFree(&JpegRangeLimit);
}

// Buffers as small grids, one character per sample.
std::string Grid(const Image* buffer) {
    std::string s;
    for (int y = 0; y < buffer->height; ++y) {
        for (int x = 0; x < buffer->width; ++x) s += static_cast<char>(buffer->rows[y][x]);
        s += '\n';
    }
    return s;
}

TEST(JpegReadStages, UpsamplingReplicates) {
    Image* buffer = ImageCreatePlus(8, 4, 8, nullptr);
    const char* start[] = {"abcd....", "efgh....", "........", "........"};
    auto fill = [&] {
        for (int y = 0; y < 4; ++y) std::memcpy(buffer->rows[y], start[y], 8);
    };
    fill();
    JpegUpsampleH2V1(buffer);
    EXPECT_EQ(Grid(buffer), "aabbccdd\neeffgghh\n........\n........\n");
    fill();
    JpegUpsampleH2V2(buffer);
    EXPECT_EQ(Grid(buffer), "aabbccdd\naabbccdd\neeffgghh\neeffgghh\n");
    fill();
    JpegUpsampleFull(buffer);
    EXPECT_EQ(Grid(buffer), "abcd....\nefgh....\n........\n........\n");
    ImageFree(&buffer);
}

// ---- whole files ----

TEST(JpegReadFiles, DecodesPeerFiles) {
    // clang-format off
    const struct { const char* file; int width, height, bits; uint8_t model; } cases[] = {
        {"grey16.jpg", 16, 16, 8, ImageModelGrey},
        {"flat444.jpg", 8, 8, 24, ImageModelRGB},
        {"restart444.jpg", 80, 16, 24, ImageModelRGB},
        {"ycc420.jpg", 24, 20, 24, ImageModelRGB},
        {"ycc422_restart.jpg", 40, 16, 24, ImageModelRGB},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        Read r;
        ReadBytes(Fixture(c.file), &r);
        ASSERT_NE(r.image, nullptr) << r.messages;
        EXPECT_EQ(r.messages, "");
        EXPECT_EQ(r.image->width, c.width);
        EXPECT_EQ(r.image->height, c.height);
        EXPECT_EQ(r.image->bitsPerPixel, c.bits);
        EXPECT_EQ(r.image->colorModel, c.model);
        if (c.bits == 8) {
            ASSERT_EQ(r.image->paletteCount, 256);
            EXPECT_EQ(r.image->palette[3 * 200], 200);
            EXPECT_EQ(r.image->palette[3 * 200 + 2], 200);
        }
    }
    // The flat file (quality 100: every divisor 1) of the colour 200, 60, 120: the JFIF
    // transform gives Y 109, Cb 134, Cr 193, which come back as 201, 60, 121.
    Read flat;
    ReadBytes(Fixture("flat444.jpg"), &flat);
    ASSERT_NE(flat.image, nullptr);
    for (int i = 0; i < 64; ++i) {
        const uint8_t* px = flat.image->rows[i / 8] + 3 * (i % 8);
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(px), 3), "\xC9\x3C\x79") << i;
    }
}

TEST(JpegReadFiles, ReportsProgressPerStrip) {
    static std::vector<std::pair<int, int>> calls;
    calls.clear();
    ScopedValue<ImageProgressFn> hook(ImageProgressHook,
                                      [](const Image*, uint16_t row, uint16_t count) -> int16_t {
                                          calls.emplace_back(row, count);
                                          return 0;
                                      });
    Read r;
    ReadBytes(Fixture("ycc420.jpg"), &r);  // 4:2:0, strips of 16 rows
    ASSERT_NE(r.image, nullptr);
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{0, 20}, {16, 20}, {20, 20}}));
}

enum class Want { Null, Partial, Same };

struct EditCase {
    const char* name;
    const char* file;
    std::function<void(std::string&)> edit;
    std::string messages;
    Want want;
};

void Insert(std::string& b, size_t at, const std::string& bytes) { b.insert(at, bytes); }
void Put(std::string& b, size_t at, uint8_t value) { b[at] = static_cast<char>(value); }

// Offsets in the fixtures: a marker's position + 2 is its length, + 4 its first data byte.
std::vector<EditCase> EditCases() {
    using S = std::string;
    const size_t greySof = MarkerAt(Fixture("grey16.jpg"), 0xC0);
    const size_t greySos = MarkerAt(Fixture("grey16.jpg"), 0xDA);
    const size_t colourSof = MarkerAt(Fixture("ycc420.jpg"), 0xC0);
    const S sofFailed = "JpegHeader\n";
    return {
        {"SOI then EOI", "grey16.jpg", [](S& b) { b = S("\xFF\xD8\xFF\xD9", 4); },
         "JpegReadFileHeader: Unsupported SOF marker\n" + sofFailed, Want::Null},
        {"reserved frame marker 0xC8 before the scan", "grey16.jpg",
         [=](S& b) { Insert(b, greySos, S("\xFF\xC8\x00\x02", 4)); },
         "JpegRead: Unexpected marker 0xc8\n", Want::Null},
        {"not a JPEG file", "grey16.jpg", [](S& b) { b = "GIF89a"; },
         "JpegReadFileHeader: Not a JPEG file\n" + sofFailed, Want::Null},
        {"empty file", "grey16.jpg", [](S& b) { b.clear(); },
         "JpegRetChr: unexpected EOF\nJpegReadFileHeader: Not a JPEG file\n" + sofFailed,
         Want::Null},
        {"three stray bytes before DQT", "grey16.jpg", [](S& b) { Insert(b, 20, "abc"); },
         "JpegReadNextMarker: Corrupt JPEG data: 3 extraneous bytes before marker 0xdb\n",
         Want::Same},
        {"short APP0, long APP1, fill bytes", "grey16.jpg",
         [](S& b) {
             Insert(b, 20,
                    S("\xFF\xE0\x00\x08JFIF\x00\x01", 10) + "\xFF\xFF\xFF\xE1\x01\x2C" +
                        S(298, '\xFF'));
         },
         "", Want::Same},
        // The end is reported once, not once for every two bytes the segment still claims.
        {"cut inside a 64 KiB segment", "grey16.jpg",
         [](S& b) { b = b.substr(0, 2) + S("\xFF\xE1\xFF\xFF", 4) + "cut"; },
         "JpegRetChr: unexpected EOF\nJpegReadFileHeader: Unsupported SOF marker\n" + sofFailed,
         Want::Null},
        {"segment length below 2", "grey16.jpg",
         [](S& b) { Insert(b, 2, S("\xFF\xE1\x00\x01", 4)); }, "JPEG: Bogus marker length\n",
         Want::Null},
        {"DRI length 5", "grey16.jpg",
         [](S& b) { Insert(b, 2, S("\xFF\xDD\x00\x05\x00\x01\x00", 7)); },
         "JPEG: Bogus length in DRI\n", Want::Null},
        {"DAC marker", "grey16.jpg", [](S& b) { Insert(b, 2, S("\xFF\xCC\x00\x04\x00\x00", 6)); },
         "JpegProcessTables: Unexpected M_DAC marker\n", Want::Null},
        {"RST among the tables", "grey16.jpg", [](S& b) { Insert(b, 2, "\xFF\xD0"); },
         "JpegProcessTables: Unexpected marker\n", Want::Null},
        {"DHT slot 4", "grey16.jpg", [](S& b) { Put(b, MarkerAt(b, 0xC4) + 4, 0x04); },
         "JPEG: Bogus DHT index\n", Want::Null},
        {"DHT AC slot 4", "grey16.jpg", [](S& b) { Put(b, MarkerAt(b, 0xC4) + 4, 0x14); },
         "JPEG: Bogus DHT index\n", Want::Null},
        {"DHT counts above 256", "grey16.jpg",
         [](S& b) { b.replace(MarkerAt(b, 0xC4) + 5, 16, S(16, '\x11')); },
         "JPEG: Bogus DHT counts\n", Want::Null},
        {"DQT slot 4", "grey16.jpg", [](S& b) { Put(b, 24, 0x04); }, "JPEG: Bogus table number\n",
         Want::Null},
        {"empty height", "grey16.jpg",
         [=](S& b) {
             Put(b, greySof + 5, 0);
             Put(b, greySof + 6, 0);
         },
         "JpegRead_sof: Empty JPEG image (DNL not supported)\n" + sofFailed, Want::Null},
        {"height 32768", "grey16.jpg",
         [=](S& b) {
             Put(b, greySof + 5, 0x80);
             Put(b, greySof + 6, 0);
         },
         "JpegRead_sof: Empty JPEG image (DNL not supported)\n" + sofFailed, Want::Null},
        {"wrong SOF length", "grey16.jpg", [=](S& b) { Put(b, greySof + 3, 12); },
         "JpegRead_sof: Bogus SOF length\n" + sofFailed, Want::Null},
        {"five components", "grey16.jpg",
         [=](S& b) {
             Put(b, greySof + 3, 23);
             Put(b, greySof + 9, 5);
             Insert(b, greySof + 13, S("\x02\x11\x00\x03\x11\x00\x04\x11\x00\x05\x11\x00", 12));
         },
         "JpegRead_sof: ComponentCount > max\n" + sofFailed, Want::Null},
        {"quantisation slot 5", "grey16.jpg", [=](S& b) { Put(b, greySof + 12, 5); },
         "JpegRead_sof: Bogus table number\n" + sofFailed, Want::Null},
        {"quantisation slot without DQT", "grey16.jpg", [=](S& b) { Put(b, greySof + 12, 2); },
         "JpegRead: Use of undefined quantization table\n", Want::Null},
        {"grey buffers wider than the record", "grey16.jpg",
         [=](S& b) {
             Put(b, greySof + 7, 0x7F);
             Put(b, greySof + 8, 0xFF);
         },
         "JpegRead_sof: image dimension overflow\n" + sofFailed, Want::Null},
        {"colour rows longer than the record", "ycc420.jpg",
         [=](S& b) {
             Put(b, colourSof + 7, 0x2E);
             Put(b, colourSof + 8, 0xE0);
         },
         "JpegRead_sof: image dimension overflow\n" + sofFailed, Want::Null},
        {"second frame header", "grey16.jpg",
         [=](S& b) { Insert(b, greySof, b.substr(greySof, 13)); },
         "JpegRead: Unexpected marker 0xc0\n", Want::Null},
        {"EOI before the scan", "grey16.jpg", [=](S& b) { b = b.substr(0, greySos) + "\xFF\xD9"; },
         "ImageCreateFile_JPG: Empty JPEG file\n", Want::Null},
        {"SOS length", "grey16.jpg", [=](S& b) { Put(b, greySos + 3, 9); },
         "JPEG: Bogus SOS length\n", Want::Null},
        {"SOS names no frame component", "grey16.jpg", [=](S& b) { Put(b, greySos + 5, 9); },
         "JPEG: Invalid component number in SOS\n", Want::Null},
        {"SOS DC table 5", "grey16.jpg", [=](S& b) { Put(b, greySos + 6, 0x50); },
         "JpegRead: Use of undefined Huffman table\n", Want::Null},
        {"SOS AC table 4", "grey16.jpg", [=](S& b) { Put(b, greySos + 6, 0x04); },
         "JpegRead: Use of undefined Huffman table\n", Want::Null},
        // Nothing decoded: no image.
        {"cut after the scan header", "grey16.jpg", [=](S& b) { b.resize(greySos + 10); },
         "JpegRetChr: unexpected EOF\nJPEG: premature end of data segment\n", Want::Null},
        // Sixteen 1-bits are no code of the standard DC table.
        {"no such Huffman code", "grey16.jpg",
         [=](S& b) { b.replace(greySos + 10, 4, S("\xFF\x00\xFF\x00", 4)); },
         "JPEG: Corrupt data, bad Huffman code\n", Want::Null},
        {"grey with 2 x 2 factors", "grey16.jpg", [=](S& b) { Put(b, greySof + 11, 0x22); }, "",
         Want::Same},
        // The Adobe segment's colour transform: JFIF decides where both are there (as the peer
        // does), transform 1 is YCbCr, a transform that is no three-component space is refused.
        {"Adobe transform 0 beside JFIF", "ycc420.jpg",
         [](S& b) {
             Insert(b, 20,
                    S("\xFF\xEE\x00\x0E"
                      "Adobe\x00\x64\x00\x00\x00\x00\x00",
                      16));
         },
         "", Want::Same},
        {"Adobe transform 1 instead of JFIF", "ycc420.jpg",
         [](S& b) {
             b.replace(2, 18,
                       S("\xFF\xEE\x00\x0E"
                         "Adobe\x00\x64\x00\x00\x00\x00\x01",
                         16));
         },
         "", Want::Same},
        {"Adobe transform 2 instead of JFIF", "ycc420.jpg",
         [](S& b) {
             b.replace(2, 18,
                       S("\xFF\xEE\x00\x0E"
                         "Adobe\x00\x64\x00\x00\x00\x00\x02",
                         16));
         },
         "JPEG: ColorConversion\n", Want::Null},
        {"chroma subsampled vertically only", "ycc420.jpg",
         [=](S& b) { Put(b, colourSof + 14, 0x21); }, "JPEG: Upsampling\n", Want::Null},
        {"sixteen luminance blocks", "ycc420.jpg", [=](S& b) { Put(b, colourSof + 11, 0x44); },
         "JegRead: SamplingFactorCount > max\n", Want::Null},
        {"sampling factor 0", "ycc420.jpg", [=](S& b) { Put(b, colourSof + 14, 0x10); },
         "JPEG: Upsampling\n", Want::Null},
        {"second scan", "grey16.jpg",
         [=](S& b) {
             const size_t eoi = MarkerAt(b, 0xD9);
             Insert(b, eoi, b.substr(greySos, eoi - greySos));
         },
         "JpegReadController: Didn't expect more than one scan\n", Want::Null},
        {"RST1 numbered 5", "restart444.jpg", [](S& b) { Put(b, MarkerAt(b, 0xD1) + 1, 0xD5); },
         "Corrupt JPEG data: found 0xd5 marker instead of RST1\n", Want::Same},
        {"RST0 twice", "restart444.jpg", [](S& b) { Put(b, MarkerAt(b, 0xD1) + 1, 0xD0); },
         "Corrupt JPEG data: found 0xd0 marker instead of RST1\n"
         "JpegReadNextMarker: Corrupt JPEG data: 261 extraneous bytes before marker 0xd2\n"
         "JPEG: premature end of data segment\n",
         Want::Null},  // inside the first strip: no row decoded
        {"RST2 left out", "restart444.jpg", [](S& b) { b.erase(MarkerAt(b, 0xD2), 2); },
         "JPEG: Corrupt data: extraneous bytes before marker\n", Want::Partial},
    };
}

TEST(JpegReadFiles, EditedFilesReport) {
    for (const EditCase& c : EditCases()) {
        SCOPED_TRACE(c.name);
        const std::string original = Fixture(c.file);
        std::string bytes = original;
        c.edit(bytes);
        Read want;
        ReadBytes(original, &want);
        ASSERT_NE(want.image, nullptr);
        Read r;
        ReadBytes(bytes, &r);
        EXPECT_EQ(r.messages, c.messages);
        switch (c.want) {
            case Want::Null: EXPECT_EQ(r.image, nullptr); break;
            case Want::Partial:
                ASSERT_NE(r.image, nullptr);
                EXPECT_EQ(r.image->width, want.image->width);
                EXPECT_EQ(r.image->height, want.image->height);
                break;
            case Want::Same:
                ASSERT_NE(r.image, nullptr);
                EXPECT_EQ(Rows(r.image), Rows(want.image));
                break;
        }
    }
}

// A lost restart interval: the strip before it is decoded, the reader resynchronises at the
// marker after it, leaves it for the decoder, and the decoder stops there.
TEST(JpegReadFiles, MissingRestartMarkerKeepsTheStripsBefore) {
    const std::string original = Fixture("restart444.jpg");  // 80 x 16, RST every 4 MCUs
    std::string bytes = original;
    const size_t rst2 = MarkerAt(bytes, 0xD2);
    bytes.erase(rst2, MarkerAt(bytes, 0xD3) - rst2);  // RST2 and the interval after it
    Read want, r;
    ReadBytes(original, &want);
    ReadBytes(bytes, &r);
    EXPECT_EQ(r.messages,
              "Corrupt JPEG data: found 0xd3 marker instead of RST2\n"
              "JPEG: premature end of data segment\n");
    ASSERT_NE(r.image, nullptr);
    ASSERT_NE(want.image, nullptr);
    // RST2 follows MCU 12, in the second strip: the first strip is whole, the second blank.
    EXPECT_EQ(Rows(r.image, 0, 8), Rows(want.image, 0, 8));
    EXPECT_EQ(Rows(r.image, 8, 8), std::string(Rows(want.image, 8, 8).size(), '\0'));
}

TEST(JpegReadFiles, MissingFileReportsThePath) {
    TempDir dir;
    const std::string path = dir.File("absent.jpg");
    MsgCapture capture;
    ScopedValue<int16_t> english(MsgLanguage, 1);
    EXPECT_EQ(JpegHeader(path.c_str()), nullptr);
    EXPECT_EQ(capture.Text(),
              "ImageCreateFile_JPG: file=" + path + " on opening (No such file or directory)\n");
}

// Blocks the reader keeps: table slots filled once and reused for the rest of the run.
int32_t SlotBlocks() {
    int32_t n = 0;
    for (int i = 0; i < JpegTableSlots; ++i) {
        n += JpegQuantSlots[i] != nullptr;
        n += JpegDcHuffSlots[i] != nullptr;
        n += JpegAcHuffSlots[i] != nullptr;
    }
    return n;
}

// Every truncation at and around each marker and inside the scan, and every byte inverted:
// a message, no image or one of the frame's size, nothing left allocated, and the next read
// of the intact file is exact.
TEST(JpegReadFiles, DamagedFilesNeverBreakTheReader) {
    for (const char* file : {"grey16.jpg", "restart444.jpg", "ycc420.jpg", "ycc422_restart.jpg"}) {
        SCOPED_TRACE(file);
        const std::string original = Fixture(file);
        Read want;
        ReadBytes(original, &want);
        ASSERT_NE(want.image, nullptr);

        std::vector<std::string> damaged;
        for (size_t i = 0; i + 1 < original.size(); ++i) {
            const auto b = static_cast<uint8_t>(original[i + 1]);
            if (static_cast<uint8_t>(original[i]) == 0xFF && b != 0 && b != 0xFF) {
                for (size_t cut = i; cut < i + 5 && cut < original.size(); ++cut) {
                    damaged.push_back(original.substr(0, cut));
                }
            }
        }
        for (size_t cut = 0; cut < original.size(); cut += 29) {
            damaged.push_back(original.substr(0, cut));
        }
        for (size_t i = 0; i < original.size(); ++i) {
            std::string flipped = original;
            flipped[i] = static_cast<char>(~flipped[i]);
            damaged.push_back(flipped);
        }

        for (size_t k = 0; k < damaged.size(); ++k) {
            SCOPED_TRACE("variant " + std::to_string(k));
            const int32_t before = PtrLiveBlocks - SlotBlocks();
            {
                Read r;
                ReadBytes(damaged[k], &r);
                if (r.image != nullptr) {
                    EXPECT_GT(r.image->width, 0);
                    EXPECT_GT(r.image->height, 0);
                }
                if (k < damaged.size() - original.size()) {
                    EXPECT_NE(r.messages, "");
                }
            }
            EXPECT_EQ(PtrLiveBlocks - SlotBlocks(), before);
            Read again;
            ReadBytes(original, &again);
            ASSERT_NE(again.image, nullptr) << again.messages;
            ASSERT_EQ(again.messages, "");
            ASSERT_EQ(Rows(again.image), Rows(want.image));
        }
    }
}

// The reader's forms at every processor level this machine has against its reference forms on
// damaged scans: the same reports, word for word, and the same pixels, as the fast entropy
// decoder reads the bytes the reference reads at the moments it reads them. Bits flipped,
// files cut short (also just after a flipped bit, where the end of the file meets damaged
// data), markers inserted. The written file spans several input blocks and has stuffed bytes;
// two peer files have restart markers.
TEST(JpegReadFiles, DamagedScansReadAtEveryLevelAsTheReferenceReadsThem) {
    TempDir dir;
    const std::string written = dir.File("natural.jpg");
    Image* natural = FixtureNatural(203, 117);
    ASSERT_EQ(ImageWriteFile_JPG(natural, written.c_str()), 0);
    ImageFree(&natural);
    const std::string originals[] = {Fixture("restart444.jpg"), Fixture("ycc422_restart.jpg"),
                                     Fixture("grey16.jpg"), ReadFileBytes(written)};
    for (const std::string& original : originals) {
        ASSERT_GT(original.size(), 0u);
        const size_t scan = MarkerAt(original, 0xDA);
        const size_t step = original.size() > 4096 ? 23 : 5;
        std::vector<std::string> damaged;
        for (size_t i = scan + 12; i < original.size(); i += step) {
            std::string v = original;
            v[i] = static_cast<char>(v[i] ^ (1 << (i % 8)));
            damaged.push_back(v);
            if (i % 2 == 0) damaged.push_back(v.substr(0, i + 1 + i % 9));
            if (i % 3 == 0) damaged.push_back(original.substr(0, i));
            if (i % 7 == 0)
                damaged.push_back(original.substr(0, i) + "\xFF\xD3" + original.substr(i));
        }
        const std::string path = dir.File("damaged.jpg");
        const auto read = [&](int16_t level, Read* r) {
            ScopedValue<int16_t> cap(CpuLevelCap, level);
            MsgCapture capture;
            ScopedValue<int16_t> english(MsgLanguage, 1);
            r->image = JpegHeader(path.c_str());
            r->messages = capture.Text();
        };
        for (size_t k = 0; k < damaged.size(); ++k) {
            WriteFileBytes(path, damaged[k]);
            Read reference;
            read(CpuPlain, &reference);
            for (int16_t level : CpuLevelsHere()) {
                if (level == CpuPlain) continue;
                Read form;
                read(level, &form);
                SCOPED_TRACE(std::string(CpuLevelName(level)) + ", variant " + std::to_string(k) +
                             " of " + std::to_string(original.size()) + " bytes");
                ASSERT_EQ(form.messages, reference.messages);
                ASSERT_EQ(form.image == nullptr, reference.image == nullptr);
                if (form.image != nullptr) {
                    ASSERT_EQ(Rows(form.image), Rows(reference.image));
                }
            }
        }
    }
}

// The k-th allocation of a read fails, for every k: one report of the memory shortage and no
// image (the palette alone may be missing), and nothing left allocated.
TEST(JpegReadFiles, EveryAllocationFailureIsReported) {
    for (int i = 0; i < JpegTableSlots; ++i) {
        PtrFree(&JpegDcHuffSlots[i]);
        PtrFree(&JpegAcHuffSlots[i]);
        PtrFree(&JpegQuantSlots[i]);
    }
    for (const char* file : {"grey16.jpg", "ycc420.jpg"}) {
        SCOPED_TRACE(file);
        const std::string bytes = Fixture(file);
        for (int32_t k = 1;; ++k) {
            SCOPED_TRACE("allocation " + std::to_string(k));
            const int32_t before = PtrLiveBlocks - SlotBlocks();
            Read r;
            {
                ScopedValue<int32_t> fail(PtrFailCountdown, k);
                ReadBytes(bytes, &r);
                if (PtrFailCountdown > 0) break;  // the read needed fewer allocations
            }
            EXPECT_EQ(r.messages, "JPEG: out of memory\n");
            if (r.image != nullptr) {
                EXPECT_EQ(r.image->palette, nullptr);
                EXPECT_EQ(r.image->bitsPerPixel, 8);
            }
            ImageFree(&r.image);
            EXPECT_EQ(PtrLiveBlocks - SlotBlocks(), before);
        }
    }
}

// Files of the writer read back: a 24-bit grey image gets the tint of the chroma centring
// (Cb = Cr = 128 gives y + 1, y - 1, y + 1), an 8-bit image without palette comes back grey in
// the JPEG's convention (its byte 100, grey in the library's 0-is-white convention, is 155),
// and the tables are in slots 0 and 1.
TEST(JpegReadFiles, ReadsWhatTheWriterWrites) {
    TempDir dir;
    const std::string path = dir.File("out.jpg");
    Image* colour = ImageCreatePlus(20, 12, 24, nullptr);
    Image* grey = ImageCreatePlus(20, 12, 8, nullptr);
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 20; ++x) {
            ImagePixelSetRGB(colour, static_cast<int16_t>(x), static_cast<int16_t>(y), 100, 100,
                             100);
            grey->rows[y][x] = 100;
        }
    }
    ASSERT_EQ(ImageWriteFile_JPG(colour, path.c_str()), 0);
    Read c;
    ReadBytes(ReadFileBytes(path), &c);
    ASSERT_NE(c.image, nullptr) << c.messages;
    EXPECT_EQ(c.messages, "");
    EXPECT_EQ(c.image->bitsPerPixel, 24);
    EXPECT_EQ(c.image->colorModel, ImageModelRGB);
    EXPECT_EQ(Rows(c.image), [] {
        std::string s;
        for (int i = 0; i < 20 * 12; ++i) s += "\x65\x63\x65";
        return s;
    }());
    for (int slot = 0; slot < 2; ++slot) {
        EXPECT_NE(JpegQuantSlots[slot], nullptr);
        EXPECT_NE(JpegDcHuffSlots[slot], nullptr);
        EXPECT_NE(JpegAcHuffSlots[slot], nullptr);
    }

    ASSERT_EQ(ImageWriteFile_JPG(grey, path.c_str()), 0);
    Read g;
    ReadBytes(ReadFileBytes(path), &g);
    ASSERT_NE(g.image, nullptr) << g.messages;
    EXPECT_EQ(g.image->bitsPerPixel, 8);
    EXPECT_EQ(g.image->colorModel, ImageModelGrey);
    EXPECT_EQ(Rows(g.image), std::string(20 * 12, '\x9B'));
    ImageFree(&colour);
    ImageFree(&grey);
}

// A read that fails part-way, after it filled the writer's table slots with other tables,
// changes nothing in the next file the writer makes.
TEST(JpegReadFiles, FailedReadLeavesTheWriterAlone) {
    TempDir dir;
    const std::string path = dir.File("out.jpg");
    Image* image = ImageCreatePlus(24, 16, 24, nullptr);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 24; ++x) {
            ImagePixelSetRGB(image, static_cast<int16_t>(x), static_cast<int16_t>(y),
                             static_cast<uint8_t>(10 * x), static_cast<uint8_t>(15 * y), 77);
        }
    }
    ASSERT_EQ(ImageWriteFile_JPG(image, path.c_str()), 0);
    const std::string before = ReadFileBytes(path);

    std::string damaged = Fixture("ycc422_restart.jpg");  // its own tables in slots 0 and 1
    damaged.resize((MarkerAt(damaged, 0xDA) + MarkerAt(damaged, 0xD0)) / 2);  // inside the scan
    Read r;
    ReadBytes(damaged, &r);
    EXPECT_NE(r.messages, "");

    ASSERT_EQ(ImageWriteFile_JPG(image, path.c_str()), 0);
    EXPECT_EQ(ReadFileBytes(path), before);
    ImageFree(&image);
}

}  // namespace
