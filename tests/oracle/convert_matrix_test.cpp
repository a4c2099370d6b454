// rastrex-convert against the peers: every kind of file the readers take, made by libjpeg-turbo
// or libtiff, converted to JPEG and to TIFF and decoded again by the peers, must show the
// picture the peer sees in the source. TIFF targets of lossless sources are pixel-exact; every
// other comparison must reach the PSNR floor below.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/peer.h"
#include "tests/support/support.h"

namespace {

// Measured on this matrix: JPEG targets from 26.2 dB (a 1-bit palette of saturated red and blue,
// hard colour edges at quality 80) and 31.8 dB (a 4:4:4 JPEG source) up to 48.4 dB (4-bit
// palette blocks); TIFF targets of JPEG sources (our decode against the peer's) 49.3 dB or more.
// Broken mends land far below: grey inverted 0.1 to 10 dB, red and blue exchanged 7 to 14 dB,
// palette indices taken as grey levels 7 to 10 dB, the Adobe transform ignored 9 dB.
constexpr double kPsnrFloor = 25.0;

constexpr int kWidth = 61;  // partial blocks and MCUs at the right and bottom edges
constexpr int kHeight = 43;

// Pictures as the peers show them: red, green, blue per pixel, rows top to bottom.
double Psnr(const PeerPicture& a, const PeerPicture& b) {
    if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) return 0;
    double sum = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        const double d = static_cast<double>(a.pixels[i]) - b.pixels[i];
        sum += d * d;
    }
    if (sum == 0) return std::numeric_limits<double>::infinity();
    return 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.pixels.size()) / sum);
}

// ---- the pictures the sources hold ----

uint8_t Clamp(double v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Smooth shading with a few hard edges, different in each channel.
uint8_t Smooth(int x, int y, int c) {
    const double v = 128 + 80 * std::sin(x * 0.08 + 1.7 * c) * std::cos(y * 0.06 - c);
    return Clamp(v + (((x / 17 + y / 13 + c) % 3 == 0) ? 35 : -20));
}

// Colourful palettes: two colours, 16 flat colours, and 256 along a loop through the colour
// space so that neighbouring indices are neighbouring colours.
void PaletteEntry(int bits, int i, uint8_t rgb[3]) {
    if (bits == 1) {
        static constexpr uint8_t kTwo[2][3] = {{200, 30, 40}, {20, 60, 220}};
        for (int c = 0; c < 3; ++c) rgb[c] = kTwo[i][c];
        return;
    }
    if (bits == 4) {
        static constexpr uint8_t kSixteen[16][3] = {
            {230, 25, 75},  {60, 180, 75},   {255, 225, 25}, {0, 130, 200},
            {245, 130, 48}, {145, 30, 180},  {70, 240, 240}, {240, 50, 230},
            {210, 245, 60}, {250, 190, 212}, {0, 128, 128},  {220, 190, 255},
            {170, 110, 40}, {255, 250, 200}, {128, 0, 0},    {0, 0, 128}};
        for (int c = 0; c < 3; ++c) rgb[c] = kSixteen[i][c];
        return;
    }
    const double t = 2 * 3.14159265358979 * i / 256;
    rgb[0] = Clamp(128 + 110 * std::sin(t));
    rgb[1] = Clamp(128 + 110 * std::sin(t + 2.1));
    rgb[2] = Clamp(128 + 110 * std::sin(2 * t + 4.2));
}

// Two shapes on a background: bars and a disc.
int Bilevel(int x, int y) {
    return (x / 5 + y / 7) % 3 == 0 || (x - 30) * (x - 30) + (y - 20) * (y - 20) < 90 ? 1 : 0;
}

int PaletteIndex(int bits, int x, int y) {
    if (bits == 1) return Bilevel(x, y);
    if (bits == 4) return (x / 8 + 3 * (y / 8)) % 16;
    return (3 * x + 2 * y) % 256;
}

// ---- sources made by libjpeg-turbo ----

enum class JpegKind { Jfif444, Jfif420, Grey, AdobeRgb, AdobeRgbNumberedIds, AdobeYcc };

std::string EncodeJpeg(JpegKind kind) {
    PeerJpegSettings s{.width = kWidth, .height = kHeight, .quality = 90};
    s.components = kind == JpegKind::Grey ? 1 : 3;
    // The peer's defaults sample chroma 2 x 2; every kind but 4:2:0 gets full chroma.
    if (kind == JpegKind::Jfif420) s.lumaH = s.lumaV = 2;
    switch (kind) {
        case JpegKind::Jfif444:
        case JpegKind::Jfif420:
        case JpegKind::Grey: break;
        case JpegKind::AdobeRgb:  // what cjpeg -rgb writes: Adobe transform 0, ids R, G, B
            s.file = JCS_RGB;
            s.jfif = false;
            break;
        case JpegKind::AdobeRgbNumberedIds:  // the transform flag alone says RGB
            s.file = JCS_RGB;
            s.jfif = false;
            s.numberedIds = true;
            break;
        case JpegKind::AdobeYcc:
            s.jfif = false;
            s.adobe = true;
            break;
    }
    std::string error;
    std::string bytes = PeerJpegEncode(s, PeerSampleRows(kWidth, s.components, Smooth), &error);
    EXPECT_EQ(error, "");
    return bytes;
}

// What the peer finds in a file's headers: that the sources are the kinds their names say.
struct JpegFacts {
    bool jfif;
    int adobeTransform;  // -1: no Adobe segment
    int lumaSampling;    // horizontal factor of the first component
    int firstId;
};

JpegFacts ReadJpegFacts(const std::string& bytes) {
    PeerJpegHeader h;
    PeerJpegDecode(bytes, {}, &h);
    return {h.jfif, h.adobeTransform, h.lumaH, h.firstId};
}

// The peer's decode (accurate DCT, plain upsampling) as RGB; components gets the frame's count.
PeerPicture DecodeJpeg(const std::string& bytes, int* components) {
    PeerJpegHeader header;
    PeerPicture p = PeerJpegDecode(bytes, {.output = JCS_RGB}, &header);
    *components = header.components;
    return p;
}

// ---- sources made by libtiff ----

enum class TiffKind {
    Rgb,
    GreyMinIsBlack,
    GreyMinIsWhite,
    Bilevel,
    BilevelMinIsBlack,
    Palette1,
    Palette4,
    Palette8,
    Grey4
};

// Packs the samples of one row, the left one in the high bits.
std::vector<uint8_t> PackRow(const std::vector<int>& samples, int bits) {
    std::vector<uint8_t> row((samples.size() * static_cast<size_t>(bits) + 7) / 8);
    for (size_t x = 0; x < samples.size(); ++x) {
        const size_t bit = x * static_cast<size_t>(bits);
        const int shift = 8 - bits - static_cast<int>(bit % 8);
        row[bit / 8] = static_cast<uint8_t>(row[bit / 8] | samples[x] << shift);
    }
    return row;
}

void WriteTiff(const std::string& path, TiffKind kind, bool bigEndian) {
    // Several strips.
    PeerTiffSettings s{
        .bigEndian = bigEndian, .width = kWidth, .height = kHeight, .rowsPerStrip = 8};
    switch (kind) {
        case TiffKind::Rgb: s.samples = 3, s.photometric = PHOTOMETRIC_RGB; break;
        case TiffKind::GreyMinIsBlack: break;
        case TiffKind::GreyMinIsWhite: s.photometric = PHOTOMETRIC_MINISWHITE; break;
        case TiffKind::Bilevel: s.bits = 1, s.photometric = PHOTOMETRIC_MINISWHITE; break;
        case TiffKind::BilevelMinIsBlack: s.bits = 1; break;
        case TiffKind::Palette1: s.bits = 1, s.photometric = PHOTOMETRIC_PALETTE; break;
        case TiffKind::Palette4: s.bits = 4, s.photometric = PHOTOMETRIC_PALETTE; break;
        case TiffKind::Palette8: s.photometric = PHOTOMETRIC_PALETTE; break;
        case TiffKind::Grey4: s.bits = 4, s.photometric = PHOTOMETRIC_MINISWHITE; break;
    }
    const int bits = s.bits;
    if (s.photometric == PHOTOMETRIC_PALETTE) {
        const size_t entries = size_t{1} << bits;
        s.colorMap.resize(3 * entries);
        for (size_t i = 0; i < entries; ++i) {
            uint8_t rgb[3];
            PaletteEntry(bits, static_cast<int>(i), rgb);
            for (size_t c = 0; c < 3; ++c)
                s.colorMap[c * entries + i] = static_cast<uint16_t>(rgb[c] * 257);
        }
    }
    std::vector<uint8_t> row;
    const auto rows = [&](int y) {
        std::vector<int> samples;
        for (int x = 0; x < kWidth; ++x) {
            switch (kind) {
                case TiffKind::Rgb:
                    for (int c = 0; c < 3; ++c) samples.push_back(Smooth(x, y, c));
                    break;
                case TiffKind::GreyMinIsBlack:
                case TiffKind::GreyMinIsWhite: samples.push_back(Smooth(x, y, 0)); break;
                case TiffKind::Bilevel:
                case TiffKind::BilevelMinIsBlack: samples.push_back(Bilevel(x, y)); break;
                case TiffKind::Palette1:
                case TiffKind::Palette4:
                case TiffKind::Palette8: samples.push_back(PaletteIndex(bits, x, y)); break;
                case TiffKind::Grey4: samples.push_back((x / 4 + y / 6) % 16); break;
            }
        }
        row = bits == 8 ? std::vector<uint8_t>(samples.begin(), samples.end())
                        : PackRow(samples, bits);
        return row.data();
    };
    ASSERT_TRUE(PeerTiffWrite(path, s, rows));
}

// A palette file's colours as TIFF 6.0 defines the ColorMap range (0 ... 65535 is black ...
// full intensity), scaled to bytes; libtiff's RGBA interface takes only the high byte, which
// hides a map one level short of full range (0xFF00 for white). Empty without a ColorMap.
std::vector<int> ScaledColorMap(const std::string& path) {
    std::vector<int> colours;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr) return colours;
    uint16_t bits = 0;
    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    if (TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue) == 1) {
        for (size_t i = 0; i < size_t{1} << bits; ++i) {
            for (const uint16_t* map : {red, green, blue}) {
                colours.push_back(static_cast<int>(std::lround(map[i] * 255.0 / 65535.0)));
            }
        }
    }
    TIFFClose(tif);
    return colours;
}

// ---- the matrix ----

struct Source {
    std::string name;
    std::string file;  // the name given to rastrex-convert
    bool lossless;
    int jpegComponents;  // the JPEG target carries colour (3) or grey (1)
};

ProcessResult Convert(const TempDir& dir, const std::string& in, const std::string& out) {
    return RunProcess(dir.path().string(), {RASTREX_CONVERT_EXE, in, out});
}

TEST(ConvertMatrix, EveryKindShowsTheSamePictureToThePeers) {
    TIFFSetWarningHandler(nullptr);
    TempDir dir;
    std::vector<Source> sources;
    const struct {
        const char* name;
        JpegKind kind;
        int components;
        JpegFacts facts;
    } jpegs[] = {
        {"JPEG 4:4:4", JpegKind::Jfif444, 3, {true, -1, 1, 1}},
        {"JPEG 4:2:0", JpegKind::Jfif420, 3, {true, -1, 2, 1}},
        {"JPEG grey", JpegKind::Grey, 1, {true, -1, 1, 1}},
        {"JPEG Adobe RGB", JpegKind::AdobeRgb, 3, {false, 0, 1, 'R'}},
        {"JPEG Adobe RGB, ids 1 2 3", JpegKind::AdobeRgbNumberedIds, 3, {false, 0, 1, 1}},
        {"JPEG Adobe YCbCr", JpegKind::AdobeYcc, 3, {false, 1, 1, 1}},
    };
    for (size_t i = 0; i < std::size(jpegs); ++i) {
        SCOPED_TRACE(jpegs[i].name);
        const std::string file = "src" + std::to_string(i) + ".jpg";
        const std::string bytes = EncodeJpeg(jpegs[i].kind);
        const JpegFacts facts = ReadJpegFacts(bytes), want = jpegs[i].facts;
        ASSERT_TRUE(facts.jfif == want.jfif && facts.adobeTransform == want.adobeTransform &&
                    facts.lumaSampling == want.lumaSampling && facts.firstId == want.firstId);
        WriteFileBytes(dir.File(file), bytes);
        sources.push_back({jpegs[i].name, file, false, jpegs[i].components});
    }
    const struct {
        const char* name;
        TiffKind kind;
        int components;
    } tiffs[] = {
        {"TIFF RGB", TiffKind::Rgb, 3},
        {"TIFF grey min-is-black", TiffKind::GreyMinIsBlack, 1},
        {"TIFF grey min-is-white", TiffKind::GreyMinIsWhite, 1},
        {"TIFF 1-bit min-is-white", TiffKind::Bilevel, 1},
        {"TIFF 1-bit min-is-black", TiffKind::BilevelMinIsBlack, 1},
        {"TIFF 1-bit palette", TiffKind::Palette1, 3},
        {"TIFF 4-bit palette", TiffKind::Palette4, 3},
        {"TIFF 8-bit palette", TiffKind::Palette8, 3},
        {"TIFF 4-bit grey", TiffKind::Grey4, 1},
    };
    for (bool big : {false, true}) {
        for (size_t i = 0; i < std::size(tiffs); ++i) {
            const std::string file = std::string(big ? "be" : "le") + std::to_string(i) + ".tif";
            WriteTiff(dir.File(file), tiffs[i].kind, big);
            sources.push_back({std::string(tiffs[i].name) + (big ? " BE" : " LE"), file, true,
                               tiffs[i].components});
        }
    }

    double lowest = std::numeric_limits<double>::infinity();
    std::string lowestName;
    for (const Source& s : sources) {
        SCOPED_TRACE(s.name);
        int components = 0;
        const PeerPicture want = s.lossless
                                     ? PeerTiffDecode(dir.File(s.file))
                                     : DecodeJpeg(ReadFileBytes(dir.File(s.file)), &components);
        ASSERT_EQ(want.width, kWidth) << "the peer cannot read its own source";

        const ProcessResult toTiff = Convert(dir, s.file, "out.tif");
        ASSERT_EQ(toTiff.exitCode, 0) << toTiff.out;
        EXPECT_EQ(toTiff.out, "");
        const PeerPicture tiff = PeerTiffDecode(dir.File("out.tif"));
        const double tiffPsnr = Psnr(tiff, want);
        if (s.lossless) {
            EXPECT_TRUE(tiff.pixels == want.pixels) << "TIFF target differs, PSNR " << tiffPsnr;
            EXPECT_TRUE(ScaledColorMap(dir.File("out.tif")) == ScaledColorMap(dir.File(s.file)))
                << "ColorMap";
        } else {
            EXPECT_GE(tiffPsnr, kPsnrFloor) << "TIFF target";
        }

        const ProcessResult toJpeg = Convert(dir, s.file, "out.jpg");
        ASSERT_EQ(toJpeg.exitCode, 0) << toJpeg.out;
        EXPECT_EQ(toJpeg.out, "");
        const PeerPicture jpeg = DecodeJpeg(ReadFileBytes(dir.File("out.jpg")), &components);
        EXPECT_EQ(components, s.jpegComponents);
        const double jpegPsnr = Psnr(jpeg, want);
        EXPECT_GE(jpegPsnr, kPsnrFloor) << "JPEG target";
        for (double v : {tiffPsnr, jpegPsnr}) {
            if (v < lowest) lowestName = s.name;
            if (v < lowest) lowest = v;
        }
    }
    std::printf("lowest PSNR %.2f dB (%s), floor %.1f dB\n", lowest, lowestName.c_str(),
                kPsnrFloor);
}

// Layouts the readers do not decode, made by the peers: each gives one line saying why, exit
// code 1, no output and nothing else left in the folder.
TEST(ConvertMatrix, WhatTheReadersCannotDecodeIsRefused) {
    TIFFSetWarningHandler(nullptr);
    TempDir dir;
    struct TiffLayout {
        const char* name;
        const char* mode;
        uint16_t bits, samples, photometric, compression, planar, sampleFormat;
        bool tiled;
        std::string message;
    };
    const std::string unsupported = " nicht unterst\xC3\xBCtzt\n";
    const TiffLayout layouts[] = {
        {"tiles", "w", 8, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE, PLANARCONFIG_CONTIG, 1, true,
         "Fehler in ImageReadFile_TIF: tiles" + unsupported},
        {"LZW", "w", 8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW, PLANARCONFIG_CONTIG, 1, false,
         "Fehler in ImageCreateTiff: compression=5\n"},
        {"PackBits", "w", 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_PACKBITS, PLANARCONFIG_CONTIG,
         1, false, "Fehler in ImageCreateTiff: compression=32773\n"},
        {"planes", "w", 8, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE, PLANARCONFIG_SEPARATE, 1, false,
         "Fehler in ImageReadFile_TIF: planar=2" + unsupported},
        {"BigTIFF", "w8", 8, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE, PLANARCONFIG_CONTIG, 1, false,
         "Fehler in ImageReadFile_TIF: file=in.tif BigTIFF" + unsupported},
        {"16-bit grey", "w", 16, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, PLANARCONFIG_CONTIG,
         1, false, "Fehler in ImageReadFile_TIF: bits=16\n"},
        {"signed samples", "w", 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, PLANARCONFIG_CONTIG,
         SAMPLEFORMAT_INT, false, "Fehler in ImageReadFile_TIF: sampleformat=2" + unsupported},
        {"alpha", "w", 8, 4, PHOTOMETRIC_RGB, COMPRESSION_NONE, PLANARCONFIG_CONTIG, 1, false,
         "Fehler in ImageReadFile_TIF: samples=4" + unsupported},
    };
    for (const TiffLayout& l : layouts) {
        SCOPED_TRACE(l.name);
        const std::string path = dir.File("in.tif");
        TIFF* tif = TIFFOpen(path.c_str(), l.mode);
        ASSERT_NE(tif, nullptr);
        PeerTiffFields(tif, {.width = 32,
                             .height = 32,
                             .bits = l.bits,
                             .samples = l.samples,
                             .photometric = l.photometric,
                             .compression = l.compression,
                             .planar = l.planar,
                             .rowsPerStrip = l.tiled ? 0u : 32u,
                             .tileSide = l.tiled ? 16u : 0u,
                             .sampleFormat = l.sampleFormat,
                             .alpha = l.samples == 4});
        std::vector<uint8_t> bytes(32 * 32 * 4 * 2, 0x5A);
        if (l.tiled) {
            for (uint32_t t = 0; t < TIFFNumberOfTiles(tif); ++t) {
                ASSERT_GT(TIFFWriteEncodedTile(tif, t, bytes.data(), TIFFTileSize(tif)), 0);
            }
        } else {
            const int planes = l.planar == PLANARCONFIG_SEPARATE ? l.samples : 1;
            for (int p = 0; p < planes; ++p) {
                ASSERT_GT(TIFFWriteEncodedStrip(tif, static_cast<uint32_t>(p), bytes.data(),
                                                TIFFStripSize(tif)),
                          0);
            }
        }
        TIFFClose(tif);
        for (const char* out : {"out.jpg", "out.tif"}) {
            const ProcessResult r = Convert(dir, "in.tif", out);
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(r.out, l.message);
            EXPECT_EQ(EntriesIn(dir.path()), 1);
        }
    }

    // JPEG files outside what the reader decodes, made by the peer.
    const struct {
        const char* name;
        PeerJpegSettings peer;
        std::string message;
    } jpegs[] = {
        {"progressive",
         {.width = 16, .height = 16, .progressive = true},
         "Fehler in JpegReadFileHeader: Unsupported SOF marker\nFehler in JpegHeader\n"},
        {"CMYK",
         {.width = 16, .height = 16, .components = 4, .jfif = false},
         "Fehler in JPEG: ColorConversion\n"},
    };
    std::filesystem::remove(dir.File("in.tif"));
    for (const auto& j : jpegs) {
        SCOPED_TRACE(j.name);
        const auto flat = [](int, int, int) -> uint8_t { return 90; };
        const std::string bytes =
            PeerJpegEncode(j.peer, PeerSampleRows(16, j.peer.components, flat));
        ASSERT_NE(bytes, "");
        WriteFileBytes(dir.File("in.jpg"), bytes);
        for (const char* target : {"out.jpg", "out.tif"}) {
            const ProcessResult r = Convert(dir, "in.jpg", target);
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(r.out, j.message);
            EXPECT_EQ(EntriesIn(dir.path()), 1);
        }
    }
}

}  // namespace
