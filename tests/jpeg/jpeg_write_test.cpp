// ImageWriteFile_JPG as a whole: the file layout, the quality settings, the colour models, the
// failures and their messages, and the replacing write.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/file.h"
#include "base/msg.h"
#include "base/ptr.h"
#include "image/reader.h"
#include "jpeg/jpeg.h"
#include "jpeg/jpeg_state.h"
#include "tests/jpeg/jpeg_write_failures.h"
#include "tests/jpeg/jpeg_write_fixtures.h"
#include "tests/support/support.h"
#include "tiff/tiff.h"

namespace {

std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (!out.empty()) out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string Bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s += static_cast<char>(b);
    return s;
}

struct Segment {
    int marker;
    size_t offset;     // of the marker's 0xFF
    std::string body;  // after the length field
};

// The marker segments from SOI up to and including SOS.
std::vector<Segment> Segments(const std::string& file) {
    std::vector<Segment> list;
    size_t p = 2;
    while (p + 4 <= file.size() && static_cast<unsigned char>(file[p]) == 0xFF) {
        const int marker = static_cast<unsigned char>(file[p + 1]);
        const size_t length = static_cast<unsigned char>(file[p + 2]) * 256u +
                              static_cast<unsigned char>(file[p + 3]);
        list.push_back({marker, p, file.substr(p + 4, length - 2)});
        p += 2 + length;
        if (marker == 0xDA) break;
    }
    return list;
}

// Writes `image` (taken over) to a fresh file and returns the file's bytes.
struct WriteResult {
    int32_t result;
    std::string file;
    std::string messages;
};

// The file written for an image that stays with the caller.
std::string FileOf(Image* image) {
    TempDir dir;
    const std::string path = dir.File("out.jpg");
    MsgCapture capture;
    EXPECT_EQ(ImageWriteFile_JPG(image, path.c_str()), 0) << capture.Text();
    return ReadFileBytes(path);
}

WriteResult Write(Image* image) {
    TempDir dir;
    const std::string path = dir.File("out.jpg");
    MsgCapture capture;
    WriteResult r{ImageWriteFile_JPG(image, path.c_str()), ReadFileBytes(path), ""};
    r.messages = capture.Text();
    ImageFree(&image);
    return r;
}

TEST(JpegWrite, OnePixelFileHasTheFullHeaderSequence) {
    Image* image = ImageCreatePlus(1, 1, 24, nullptr);
    image->colorModel = ImageModelBGR;
    std::memcpy(image->rows[0], "\x20\x40\x60", 3);
    const WriteResult w = Write(image);
    ASSERT_EQ(w.result, 0);
    EXPECT_EQ(w.messages, "");
    const std::string& f = w.file;
    ASSERT_GT(f.size(), 625u);

    struct Piece {
        const char* name;
        size_t offset;
        std::string want;
    };
    const Piece pieces[] = {
        {"SOI", 0, Bytes({0xFF, 0xD8})},
        {"APP0", 2,
         Bytes({0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01,
                0x00, 0x01, 0x00, 0x00})},
        {"DQT 0", 20, Bytes({0xFF, 0xDB, 0x00, 0x43, 0x00, 6, 4, 5, 6, 5, 4, 6, 6})},
        {"DQT 1", 89, Bytes({0xFF, 0xDB, 0x00, 0x43, 0x01, 7, 7, 7, 10, 8, 10, 19, 10})},
        {"SOF0", 158,
         Bytes({0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x01, 0x00, 0x01, 0x03, 0x01, 0x11, 0x00, 0x02,
                0x11, 0x01, 0x03, 0x11, 0x01})},
        {"DHT DC 0", 177, Bytes({0xFF, 0xC4, 0x00, 0x1F, 0x00})},
        {"DHT AC 0", 210, Bytes({0xFF, 0xC4, 0x00, 0xB5, 0x10})},
        {"DHT DC 1", 393, Bytes({0xFF, 0xC4, 0x00, 0x1F, 0x01})},
        {"DHT AC 1", 426, Bytes({0xFF, 0xC4, 0x00, 0xB5, 0x11})},
        {"SOS", 609,
         Bytes(
             {0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3F, 0x00})},
        {"EOI", f.size() - 2, Bytes({0xFF, 0xD9})},
    };
    for (const Piece& p : pieces) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(Hex(f.substr(p.offset, p.want.size())), Hex(p.want));
    }
    // One MCU of three blocks: the single pixel repeated gives flat blocks, so each block is
    // a DC code and an EOB and no restart marker or further segment follows.
    const std::string coded = f.substr(623, f.size() - 625);
    EXPECT_LT(coded.size(), 8u);
    EXPECT_EQ(coded.find('\xFF'), std::string::npos);
}

int MaxEntry(const std::string& dqtBody) {
    const bool wide = (static_cast<unsigned char>(dqtBody[0]) >> 4) != 0;
    int most = 0;
    for (size_t k = 0; k < 64; ++k) {
        const int v = wide ? static_cast<unsigned char>(dqtBody[1 + 2 * k]) * 256 +
                                 static_cast<unsigned char>(dqtBody[2 + 2 * k])
                           : static_cast<unsigned char>(dqtBody[1 + k]);
        most = std::max(most, v);
    }
    return most;
}

TEST(JpegWrite, QualitySettings) {
    struct Case {
        const char* name;
        int16_t quality;
        int16_t forceBaseline;
        size_t lumaLength, chromaLength;  // DQT bodies: 65 or 129 bytes
        int lumaMax, chromaMax;
        int sof;
        bool warned;
    };
    const Case cases[] = {
        {"80", 80, 0, 65, 65, 48, 40, 0xC0, false},
        {"100", 100, 0, 65, 65, 1, 1, 0xC0, false},
        {"150 as 100", 150, 0, 65, 65, 1, 1, 0xC0, false},
        {"24", 24, 0, 65, 65, 252, 206, 0xC0, false},
        {"23", 23, 0, 129, 65, 263, 215, 0xC1, true},
        {"23 forced baseline", 23, 1, 65, 65, 255, 215, 0xC0, false},
        {"1", 1, 0, 129, 129, 6050, 4950, 0xC1, true},
        {"0 as 1", 0, 0, 129, 129, 6050, 4950, 0xC1, true},
        {"-5 as 1", -5, 0, 129, 129, 6050, 4950, 0xC1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedValue<int16_t> quality(JpegQuality, c.quality);
        ScopedValue<int16_t> force(JpegForceBaseline, c.forceBaseline);
        const WriteResult w = Write(FixtureNatural(24, 16));
        ASSERT_EQ(w.result, 0);
        EXPECT_EQ(w.messages, c.warned ? "QuantTables zu grob f\xFCr baseline JPEG\n" : "");
        const std::vector<Segment> s = Segments(w.file);
        ASSERT_EQ(s.size(), 9u);
        EXPECT_EQ(s[1].marker, 0xDB);
        EXPECT_EQ(s[1].body.size(), c.lumaLength);
        EXPECT_EQ(s[1].body[0], c.lumaLength == 129 ? 0x10 : 0x00);
        EXPECT_EQ(MaxEntry(s[1].body), c.lumaMax);
        EXPECT_EQ(s[2].body.size(), c.chromaLength);
        EXPECT_EQ(s[2].body[0], c.chromaLength == 129 ? 0x11 : 0x01);
        EXPECT_EQ(MaxEntry(s[2].body), c.chromaMax);
        EXPECT_EQ(s[3].marker, c.sof);
    }
    // At quality 100 every entry is 1; at 80 the chrominance table is 40 from position 16 on.
    ScopedValue<int16_t> quality(JpegQuality, 80);
    const std::vector<Segment> s = Segments(Write(FixtureNatural(8, 8)).file);
    EXPECT_EQ(s[2].body.substr(17), std::string(48, '\x28'));
}

TEST(JpegWrite, ColourModelsAndDepths) {
    // The same bytes read as red, green, blue or as blue, green, red: swapping the bytes and
    // the model gives the same file, swapping only the model does not.
    Image* rgb = FixtureNatural(19, 11, ImageModelRGB);
    Image* bgr = FixtureNatural(19, 11, ImageModelRGB);
    ImageSwapRB(bgr);  // swaps the bytes and makes the model BGR
    Image* same = FixtureNatural(19, 11, ImageModelBGR);
    const std::string a = Write(rgb).file;
    const std::string b = Write(bgr).file;
    const std::string c = Write(same).file;
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(a != c);

    // Samples of 8, 4 and 1 bits show colours: a grey palette gives a grey file of those grey
    // levels, a palette with colours the file of the 24-bit picture they show, and without a
    // palette they are grey levels in the library's convention (0 white unless TiffMinIsWhite
    // says otherwise). Each gives the same bytes as the picture written directly.
    Image* grey = FixtureGrey(21, 9);
    const WriteResult g = Write(grey);
    EXPECT_EQ(g.result, 0);
    for (int16_t bits : {int16_t{8}, int16_t{4}, int16_t{1}}) {
        SCOPED_TRACE(bits);
        const int32_t values = 1 << bits;
        Image* indexed = ImageCreatePlus(21, 9, bits, nullptr);
        Image* shown = ImageCreatePlus(21, 9, 24, nullptr);
        // The picture with 0 black and with 0 white, as grey bytes with the JPEG reader's ramp.
        Image* level = ImageCreatePlus(21, 9, 8, nullptr);
        Image* inverse = ImageCreatePlus(21, 9, 8, nullptr);
        indexed->colorModel = ImageModelPalette;
        shown->colorModel = ImageModelBGR;  // the order ImagePixelSetRGB stores
        for (Image* ramp : {level, inverse}) {
            ramp->palette = static_cast<uint8_t*>(PtrAlloc(768));
            ramp->paletteCount = 256;
            for (int i = 0; i < 768; ++i) ramp->palette[i] = static_cast<uint8_t>(i / 3);
        }
        for (int16_t y = 0; y < 9; ++y) {
            for (int16_t x = 0; x < 21; ++x) {
                const int v = (x * 3 + y * 5) % values;
                uint8_t* row = indexed->rows[y];
                if (bits == 8) row[x] = static_cast<uint8_t>(v);
                if (bits == 4) row[x / 2] = static_cast<uint8_t>(row[x / 2] | v << (x % 2 ? 0 : 4));
                if (bits == 1) row[x / 8] = static_cast<uint8_t>(row[x / 8] | v << (7 - x % 8));
                // Entry i of the colour palette below: (i * 9, 255 - i, 40).
                const int red = v * 9 % 256, green = 255 - v;
                ImagePixelSetRGB(shown, x, y, static_cast<uint8_t>(red),
                                 static_cast<uint8_t>(green), 40);
                const int lum = v * 255 / (values - 1);
                level->rows[y][x] = static_cast<uint8_t>(lum);
                inverse->rows[y][x] = static_cast<uint8_t>(255 - lum);
            }
        }
        const std::string colourFile = FileOf(shown);
        const std::string greyFile = FileOf(level);
        // Without a palette: grey, 0 white by default, 0 black with TiffMinIsWhite 0.
        EXPECT_TRUE(FileOf(indexed) == FileOf(inverse));
        {
            ScopedValue<int16_t> blackIsZero(TiffMinIsWhite, 0);
            EXPECT_TRUE(FileOf(indexed) == greyFile);
        }
        indexed->palette = static_cast<uint8_t*>(PtrAlloc(768));
        indexed->paletteCount = 256;
        for (int i = 0; i < 256; ++i) {
            const int v = i * 255 / (values - 1);
            std::memset(indexed->palette + 3 * i, v > 255 ? 0 : v, 3);
        }
        EXPECT_TRUE(FileOf(indexed) == greyFile);  // a grey palette
        for (int i = 0; i < 256; ++i) {
            indexed->palette[3 * i] = static_cast<uint8_t>(i * 9 % 256);
            indexed->palette[3 * i + 1] = static_cast<uint8_t>(255 - i);
            indexed->palette[3 * i + 2] = 40;
        }
        EXPECT_TRUE(FileOf(indexed) == colourFile);  // a colour palette
        // Entries beyond the palette are black.
        indexed->paletteCount = 1;
        Image* black = ImageCreatePlus(21, 9, 24, nullptr);
        black->colorModel = ImageModelBGR;
        for (int16_t y = 0; y < 9; ++y) {
            for (int16_t x = 0; x < 21; ++x) {
                if ((x * 3 + y * 5) % values == 0) ImagePixelSetRGB(black, x, y, 0, 255, 40);
            }
        }
        EXPECT_TRUE(FileOf(indexed) == FileOf(black));
        for (Image* image : {indexed, shown, level, inverse, black}) ImageFree(&image);
    }
    // One component: one DQT, SOF0 with one component, DC and AC table 0, SOS.
    const std::vector<Segment> s = Segments(g.file);
    ASSERT_EQ(s.size(), 6u);
    EXPECT_EQ(Hex(s[2].body), "08 00 09 00 15 01 01 11 00");
    EXPECT_EQ(s[3].marker, 0xC4);
    EXPECT_EQ(s[3].body[0], 0x00);
    EXPECT_EQ(s[4].body[0], 0x10);
    EXPECT_EQ(Hex(s[5].body), "01 01 00 00 3F 00");

    // Two writes of the same image give the same file, with or without the SIMD forms.
    EXPECT_TRUE(Write(FixtureNatural(19, 11, ImageModelRGB)).file == a);
    for (auto make : {+[] { return FixtureNatural(203, 45); }, +[] { return FixtureTrack(97, 33); },
                      +[] { return FixtureGrey(50, 17); }}) {
        const std::string simd = Write(make()).file;
        ScopedValue<int16_t> scalar(JpegUseSimd, 0);
        EXPECT_TRUE(Write(make()).file == simd);
    }
}

std::vector<std::pair<int, int>> progressCalls;

int16_t RecordProgress(const Image*, uint16_t row, uint16_t rowCount) {
    progressCalls.emplace_back(row, rowCount);
    return 0;
}

TEST(JpegWrite, ProgressPerStrip) {
    ScopedValue<ImageProgressFn> hook(ImageProgressHook, RecordProgress);
    progressCalls.clear();
    EXPECT_EQ(Write(FixtureTrack(12, 20)).result, 0);
    const std::vector<std::pair<int, int>> want = {{0, 20}, {8, 20}, {16, 20}, {20, 20}};
    EXPECT_EQ(progressCalls, want);
}

TEST(JpegWrite, RefusedImagesLeaveNoFile) {
    struct Case {
        const char* name;
        int16_t width, height, bits;
        const char* message;
    };
    const Case cases[] = {
        {"32 bits", 4, 4, 32, "JpegWrite: bits\n"},
        {"16 bits", 4, 4, 16, "JpegWrite: bits\n"},
        {"16385 wide", 16385, 8, 8, "JpegWrite: image dimension overflow\n"},
        {"16385 high", 8, 16385, 8, "JpegWrite: image dimension overflow\n"},
        {"32761 wide", 32761, 1, 8, "JpegWrite: image dimension overflow\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string fresh = dir.File("new.jpg");
        const std::string existing = dir.File("old.jpg");
        WriteFileBytes(existing, "old contents");
        Image* image = ImageCreatePlus(c.width, c.height, c.bits, nullptr);
        ASSERT_NE(image, nullptr);
        MsgCapture capture;
        EXPECT_EQ(ImageWriteFile_JPG(image, fresh.c_str()), -1);
        EXPECT_EQ(ImageWriteFile_JPG(image, existing.c_str()), -1);
        EXPECT_EQ(capture.Text(), std::string(c.message) + c.message);
        EXPECT_FALSE(std::filesystem::exists(fresh));
        EXPECT_EQ(ReadFileBytes(existing), "old contents");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
        ImageFree(&image);
    }
}

TEST(JpegWrite, ReplacesAnExistingFile) {
    TempDir dir;
    const std::string path = dir.File("out.jpg");
    WriteFileBytes(path, std::string(100000, 'x'));
    Image* image = FixtureTrack(16, 16);
    EXPECT_EQ(ImageWriteFile_JPG(image, path.c_str()), 0);
    const std::string file = ReadFileBytes(path);
    EXPECT_EQ(file.substr(0, 2), "\xFF\xD8");
    EXPECT_EQ(file.substr(file.size() - 2), "\xFF\xD9");
    ImageFree(&image);
}

TEST(JpegWrite, UnopenablePathInEnglish) {
    ScopedValue<int16_t> language(MsgLanguage, 1);
    TempDir dir;
    const std::string path = dir.File("missing/out.jpg");
    Image* image = FixtureTrack(8, 8);
    testing::internal::CaptureStdout();
    const int32_t result = ImageWriteFile_JPG(image, path.c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, -1);
    EXPECT_EQ(out, "Error in ImageWriteFile_JPG: file=" + path +
                       " on opening (No such file or directory)\n");
    ImageFree(&image);
}

// A folder takes the target's name while the file is written: the finished file cannot be
// renamed, which is said as such (with the reason), not as a write error.
TEST(JpegWrite, FailedFinalRenameIsSaidAsSuch) {
    TempDir dir;
    const std::string target = dir.File("late.jpg");
    Image* image = FixtureTrack(8, 8);
    BlockTargetAtEnd block(target);
    MsgCapture capture;
    EXPECT_EQ(ImageWriteFile_JPG(image, target.c_str()), -1);
    EXPECT_EQ(capture.Text(),
              "ImageWriteFile_JPG: file=" + target + " beim Umbenennen (Ist ein Ordner)\n");
    EXPECT_EQ(EntriesIn(dir.path()), 1);
    ImageFree(&image);
}

TEST(JpegWrite, FullDeviceIsAWriteError) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // A small file fails when the stream is emptied at the end, a large one at its first
    // block of coded data.
    for (auto make :
         {+[] { return FixtureTrack(8, 8); }, +[] { return FixtureNatural(300, 200); }}) {
        Image* image = make();
        MsgCapture capture;
        EXPECT_EQ(ImageWriteFile_JPG(image, "/dev/full"), -1);
        EXPECT_EQ(capture.Text(),
                  "JpegWrite: file=/dev/full Output file write error (Kein Platz mehr auf dem "
                  "Datentr\xE4ger)\n");
        ImageFree(&image);
    }
}

TEST(JpegWrite, OutputInBlocksOf4096Bytes) {
    TempDir dir;
    FileReplace target{};
    JpegOutHandle = FileReplaceOpen(&target, dir.File("blocks.jpg").c_str());
    ASSERT_GE(JpegOutHandle, 0);
    JpegStreamReset();
    JpegOutBuffer = static_cast<uint8_t*>(PtrAlloc(JpegOutBufferSize));
    JpegOutFill = 0;
    JpegBitBuffer = 0;
    JpegBitCount = 0;
    auto fileSize = [&] { return std::filesystem::file_size(target.temp); };
    for (int i = 0; i < 4096; ++i) JpegPutBits(0x5A, 8);
    EXPECT_EQ(JpegOutFill, 4096);  // a full buffer waits for the next byte
    JpegPutBits(0xFF, 8);          // the 0xFF goes into a fresh buffer behind the first block
    EXPECT_EQ(JpegOutFill, 2);
    // The blocks gather in the stream's stage, which reaches the file in one call when it is
    // full (64 blocks) and a 65th block comes.
    for (int32_t produced = 4098; produced < 65 * 4096; ++produced) JpegPutBits(0x5A, 8);
    EXPECT_EQ(fileSize(), 0u);
    EXPECT_EQ(JpegOutFill, 4096);
    JpegPutBits(0x5A, 8);
    EXPECT_EQ(fileSize(), 64u * 4096u);
    EXPECT_EQ(JpegOutFill, 1);
    JpegFlushBuffer();
    JpegStreamFinish();
    EXPECT_EQ(fileSize(), 65u * 4096u + 1u);
    EXPECT_EQ(JpegOutFill, 0);
    FileReplaceClose(&target, 0);
    PtrFree(&JpegOutBuffer);
    JpegOutHandle = -1;
}

// Settings the program never makes, set up by hand: restart intervals, sampling factors and
// table slots outside the defaults.
class ScanSettings {
  public:
    ScanSettings() : saved_(JpegState) {
        JpegSetDefaultsColor();
        JpegState.imageWidth = 64;
        JpegState.imageHeight = 16;
        JpegSamplingInit();
        JpegOutHandle = FileReplaceOpen(&target_, dir_.File("scan.jpg").c_str());
        JpegStreamReset();
    }
    ~ScanSettings() {
        JpegStreamReset();
        FileReplaceClose(&target_, 0);
        JpegOutHandle = -1;
        JpegState = saved_;
    }
    ScanSettings(const ScanSettings&) = delete;
    ScanSettings& operator=(const ScanSettings&) = delete;

    // The bytes written so far.
    std::string Bytes() {
        JpegStreamFinish();
        return ReadFileBytes(target_.temp);
    }

  private:
    JpegStateRecord saved_;
    TempDir dir_;
    FileReplace target_{};
};

TEST(JpegWrite, RestartIntervalInRowsGivesDri) {
    ScanSettings settings;
    JpegState.numComponents = 1;
    JpegState.restartInRows = 3;
    JpegScanSetup();
    EXPECT_EQ(JpegState.restartInterval, 24);  // 3 rows of 8 MCUs
    JpegWriteScanHeaders();
    const std::string f = settings.Bytes();
    // DHT DC 0 (33 bytes), DHT AC 0 (183 bytes), DRI, SOS.
    ASSERT_EQ(f.size(), 33u + 183u + 6u + 10u);
    EXPECT_EQ(Hex(f.substr(216)), "FF DD 00 04 00 18 FF DA 00 08 01 01 00 00 3F 00");

    JpegState.restartInRows = 30000;  // more than 65535 MCUs
    JpegScanSetup();
    EXPECT_EQ(JpegState.restartInterval, 65535);
}

TEST(JpegWrite, AbortsOutsideTheDefaults) {
    struct Case {
        const char* name;
        void (*set)();
        void (*run)();
        const char* message;
    };
    const Case cases[] = {
        {"twelve blocks in an MCU",
         [] {
             JpegState.components[0].hSampling = 3;
             JpegState.components[0].vSampling = 3;
             JpegState.components[1].vSampling = 2;
         },
         JpegScanSetup, "JpegWrite: Sampling factors too large for interleaved scan\n"},
        {"scan with an empty table slot", [] { JpegState.components[2].acTableNo = 3; },
         JpegHuffStart, "JpegWrite: Use of undefined Huffman table\n"},
        {"DHT of an empty table slot", [] { JpegState.components[1].dcTableNo = 2; },
         JpegWriteScanHeaders, "JpegWrite: Huffman table not defined\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JpegFreeHuffTables();
        ScanSettings settings;
        c.set();
        MsgCapture capture;
        EXPECT_ANY_THROW(c.run());
        EXPECT_EQ(capture.Text(), c.message);
    }
}

TEST(JpegWrite, EveryAllocationFailureIsReportedOnce) {
    ScopedValue<int16_t> language(MsgLanguage, 1);
    const std::vector<std::string> expected = {
        "ImageWriteFile_JPG: out of memory\n",
        "j_add_quant_table: out of memory\nj_add_quant_table\n",
        "JpegStdHuffTables: out of memory\n",
        "rgb_ycc_init: out of memory\n",
    };
    std::vector<std::string> seen;
    Image* image = FixtureNatural(20, 12);
    for (int32_t k = 1; k < 100; ++k) {
        SCOPED_TRACE(k);
        const FailingWrite w = JpegWriteFailingAt(image, k);
        EXPECT_EQ(w.leaked, 0);
        if (w.result == 0 && !w.reached) {
            EXPECT_EQ(w.messages, "");
            EXPECT_GT(k, 5);
            break;
        }
        EXPECT_EQ(w.result, -1);
        EXPECT_NE(std::find(expected.begin(), expected.end(), w.messages), expected.end())
            << w.messages;
        seen.push_back(w.messages);
        EXPECT_FALSE(w.fileLeft);
    }
    for (const std::string& text : expected) {
        EXPECT_NE(std::find(seen.begin(), seen.end(), text), seen.end()) << text;
    }
    ImageFree(&image);
}

}  // namespace
