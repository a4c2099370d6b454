// The TIFF writer: the byte layout of its files, the photometric and colour-map choices by depth
// and palette, its messages, and that a failed write is never reported as success nor leaves a
// damaged file.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <signal.h>
#include <sys/resource.h>
#endif

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "base/buffer.h"
#include "base/msg.h"
#include "base/ptr.h"
#include "image/reader.h"
#include "tests/support/levels.h"
#include "tests/support/support.h"
#include "tests/tiff/tiff_testing.h"
#include "tiff/tiff.h"
#include "tiff/tiff_dir.h"

using namespace tifftest;

namespace {

struct ImageGuard {
    Image* image;
    explicit ImageGuard(Image* i) : image(i) {}
    ~ImageGuard() { ImageFree(&image); }
};

// The writer takes planarConfig and resolutionUnit from the last file read; start clean.
void ForgetLastRead() {
    TiffDir.resolutionUnit = 0;
    TiffDir.planarConfig = 0;
    TiffDir.blackIsZero = 0;
}

std::string WriteBytes(const Image* image) {
    TempDir dir;
    std::string path = dir.File("out.tif");
    EXPECT_EQ(ImageWriteFile_TIF(image, path.c_str()), 0);
    return ReadFileBytes(path);
}

TEST(TiffWrite, ConverterLayoutByteForByte) {
    ForgetLastRead();
    struct Case {
        int16_t width, height, resolution;
    };
    for (Case c : {Case{1, 1, 0}, Case{5, 3, 0}, Case{4, 2, 150}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        ImageGuard g(PatternImage(c.width, c.height, 24, ImageModelBGR));
        g.image->resolution = c.resolution;
        const uint32_t W = static_cast<uint32_t>(c.width), H = static_cast<uint32_t>(c.height);
        std::string b = WriteBytes(g.image);
        ASSERT_EQ(b.size(), 216 + 3 * W * H);
        EXPECT_EQ(b.substr(0, 8), std::string("II*\0\x08\0\0\0", 8));
        EXPECT_EQ(Le16(b, 8), 15u);
        const uint32_t data = 194, res = 194 + 3 * W * H;
        // clang-format off
        const std::vector<DirEntry> want = {
            {254, 4, 1, 0}, {256, 4, 1, W}, {257, 4, 1, H}, {258, 3, 3, res + 16},
            {259, 3, 1, 1}, {262, 3, 1, 2}, {273, 4, 1, data}, {277, 3, 1, 3},
            {278, 4, 1, H}, {279, 4, 1, 3 * W * H}, {282, 5, 1, res}, {283, 5, 1, res + 8},
            {284, 3, 1, 1}, {296, 3, 1, 2}, {317, 3, 1, 1},
        };
        // clang-format on
        auto have = Entries(b);
        ASSERT_EQ(have.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            SCOPED_TRACE("entry " + std::to_string(i));
            EXPECT_EQ(have[i].tag, want[i].tag);
            EXPECT_EQ(have[i].type, want[i].type);
            EXPECT_EQ(have[i].count, want[i].count);
            EXPECT_EQ(have[i].value, want[i].value);
        }
        EXPECT_EQ(Le32(b, 190), 0u);
        // Rows top to bottom as red, green, blue.
        for (uint32_t y = 0; y < H; ++y) {
            for (uint32_t i = 0; i < 3 * W; ++i) {
                uint32_t pixel = i / 3, k = i % 3;
                EXPECT_EQ(static_cast<uint8_t>(b[data + 3 * W * y + i]),
                          g.image->rows[y][3 * pixel + 2 - k]);
            }
        }
        const uint32_t dpi = c.resolution > 0 ? static_cast<uint32_t>(c.resolution) : 300;
        EXPECT_EQ(Le32(b, res), dpi);
        EXPECT_EQ(Le32(b, res + 4), 1u);
        EXPECT_EQ(Le32(b, res + 8), dpi);
        EXPECT_EQ(Le32(b, res + 12), 1u);
        for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(Le16(b, res + 16 + 2 * k), 8u);
    }
}

TEST(TiffWrite, OnePixelFile) {
    ForgetLastRead();
    ImageGuard g(ImageCreate(1, 1, 24));
    g.image->colorModel = ImageModelBGR;
    ImagePixelSet3(g.image, 0, 0, 1, 2, 3);
    std::string b = WriteBytes(g.image);
    ASSERT_EQ(b.size(), 219u);
    EXPECT_EQ(b.substr(194, 3), "\x03\x02\x01");

    // An RGB image keeps its byte order.
    g.image->colorModel = ImageModelRGB;
    EXPECT_EQ(WriteBytes(g.image).substr(194, 3), "\x01\x02\x03");
}

// Depth, palette and the in-memory convention decide photometric, inversion and colour map.
TEST(TiffWrite, PhotometricAndColorMapByDepth) {
    ForgetLastRead();
    struct Case {
        const char* name;
        int16_t bits;
        uint8_t model;
        int16_t paletteCount;
        int16_t entry0Red;  // -1: keep the pattern palette
        uint32_t photometric;
        bool inverted;
        uint32_t colorMapEntries;  // 0: no ColorMap entry
    };
    // clang-format off
    const Case cases[] = {
        {"1-bit without palette",       1, ImageModelGrey,    0,   -1, 0, false, 0},
        {"1-bit, entry 0 black",        1, ImageModelGrey,    2,    0, 0, true,  0},
        {"1-bit, entry 0 red 200",      1, ImageModelGrey,    2,  200, 0, false, 0},
        {"1-bit, entry 0 red 128",      1, ImageModelGrey,    2,  128, 0, true,  0},
        {"1-bit palette of colours",    1, ImageModelPalette, 2,  255, 3, false, 2},
        {"4-bit without palette",       4, ImageModelGrey,    0,   -1, 0, false, 0},
        {"4-bit palette of 16",         4, ImageModelPalette, 16,  -1, 3, false, 16},
        {"4-bit palette of 3, padded",  4, ImageModelPalette, 3,   -1, 3, false, 16},
        {"8-bit palette of 256",        8, ImageModelPalette, 256, -1, 3, false, 256},
        {"8-bit grey with grey ramp",   8, ImageModelGrey,    256, -1, 3, false, 256},
        {"8-bit palette of 40, padded", 8, ImageModelPalette, 40,  -1, 3, false, 256},
        {"8-bit without palette",       8, ImageModelGrey,    0,   -1, 0, false, 0},
        {"8-bit palette model, none",   8, ImageModelPalette, 0,   -1, 0, false, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageGuard g(PatternImage(13, 3, c.bits, c.model, c.paletteCount));
        if (c.entry0Red >= 0) g.image->palette[0] = static_cast<uint8_t>(c.entry0Red);
        std::string b = WriteBytes(g.image);
        auto entries = Entries(b);
        ASSERT_EQ(entries.size(), c.colorMapEntries > 0 ? 16u : 15u);
        EXPECT_EQ(Find(entries, 262)->value, c.photometric);
        EXPECT_EQ(Find(entries, 258)->value, static_cast<uint32_t>(c.bits));
        EXPECT_EQ(Find(entries, 277)->value, 1u);
        const uint32_t rowOut = c.bits == 1 ? 2 : c.bits == 4 ? 7 : 13;
        const uint32_t data = Find(entries, 273)->value;
        EXPECT_EQ(data, 14 + 12 * entries.size());
        EXPECT_EQ(Find(entries, 279)->value, 3 * rowOut);
        for (uint32_t y = 0; y < 3; ++y) {
            for (uint32_t i = 0; i < rowOut; ++i) {
                uint8_t want = g.image->rows[y][i];
                if (c.inverted) want = static_cast<uint8_t>(~want);
                ASSERT_EQ(static_cast<uint8_t>(b[data + rowOut * y + i]), want);
            }
        }
        const DirEntry* map = Find(entries, 320);
        if (c.colorMapEntries == 0) {
            EXPECT_EQ(map, nullptr);
            continue;
        }
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(map->type, 3u);
        EXPECT_EQ(map->count, 3 * c.colorMapEntries);
        // After the pixels and the resolution; the file ends with the map.
        EXPECT_EQ(map->value, data + 3 * rowOut + 16);
        EXPECT_EQ(b.size(), map->value + 6 * c.colorMapEntries);
        for (uint32_t k = 0; k < 3; ++k) {
            for (uint32_t i = 0; i < c.colorMapEntries; ++i) {
                // TIFF 6.0 gives ColorMap values 0 ... 65535: a palette byte v is v * 257.
                uint32_t want = i < static_cast<uint32_t>(c.paletteCount)
                                    ? static_cast<uint32_t>(g.image->palette[3 * i + k]) * 257
                                    : 0;
                ASSERT_EQ(Le16(b, map->value + 2 * (k * c.colorMapEntries + i)), want)
                    << "channel " << k << " entry " << i;
            }
        }
    }
}

TEST(TiffWrite, ConventionSettingChangesBilevelAndGreyPhotometric) {
    ForgetLastRead();
    ScopedValue<int16_t> zeroIsBlack(TiffMinIsWhite, 0);
    for (int16_t bits : {int16_t{1}, int16_t{8}}) {
        ImageGuard g(PatternImage(9, 2, bits, ImageModelGrey));
        std::string b = WriteBytes(g.image);
        EXPECT_EQ(Find(Entries(b), 262)->value, 1u);
        EXPECT_EQ(static_cast<uint8_t>(b[194]), g.image->rows[0][0]);
    }
}

TEST(TiffWrite, ResolutionUnitAndPlanarConfigurationFromTheLastRead) {
    ForgetLastRead();
    ImageGuard g(PatternImage(2, 2, 24, ImageModelRGB));
    TiffDir.resolutionUnit = 3;
    TiffDir.planarConfig = 2;  // left by a file of separate planes: our data is contiguous
    auto entries = Entries(WriteBytes(g.image));
    EXPECT_EQ(Find(entries, 296)->value, 3u);
    EXPECT_EQ(Find(entries, 284)->value, 1u);
    ForgetLastRead();
}

TEST(TiffWrite, CompressionRequestsWithoutEncoder) {
    ForgetLastRead();
    ImageGuard bilevel(PatternImage(16, 4, 1, ImageModelGrey));
    ImageGuard colour(PatternImage(3, 2, 24, ImageModelBGR));
    const std::string plainBilevel = WriteBytes(bilevel.image);
    const std::string plainColour = WriteBytes(colour.image);
    struct Case {
        int16_t compression;
        const Image* image;
        const std::string* plain;
        const char* message;  // empty: none
    };
    const Case cases[] = {
        {2, bilevel.image, &plainBilevel,
         "ImageWriteFile_Tiff: Compression=2 nicht unterst\xFCtzt"},
        {3, bilevel.image, &plainBilevel,
         "ImageWriteFile_Tiff: Compression=3 nicht unterst\xFCtzt"},
        {4, bilevel.image, &plainBilevel,
         "ImageWriteFile_Tiff: Compression=4 nicht unterst\xFCtzt"},
        {5, colour.image, &plainColour, "ImageWriteFile_TIFF Compression=5 nicht implementiert"},
        {5, bilevel.image, &plainBilevel, "ImageWriteFile_TIFF Compression=5 nicht implementiert"},
        {2, colour.image, &plainColour, ""},
        {6, colour.image, &plainColour, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.compression) + " " + c.message);
        ScopedValue<int16_t> request(TiffWriteCompression, c.compression);
        MsgCapture capture;
        EXPECT_EQ(WriteBytes(c.image), *c.plain);
        std::string want = c.message;
        EXPECT_EQ(capture.Text(), want.empty() ? "" : want + "\n");
    }
}

// An installed encoder gets every prepared row and owns the strip; the resolution moves before
// the data and the uncompressed-only entries go.
std::vector<int> encodedRows;
int16_t EncodeOneBytePerRow(uint8_t* row, int16_t rowIndex, int16_t rowCount) {
    encodedRows.push_back(rowIndex);
    EXPECT_EQ(rowCount, 3);
    FileWriteBufferPutByte(row[0]);
    return 0;
}

TEST(TiffWrite, EncoderHookTakesOverTheStrip) {
    ForgetLastRead();
    ImageGuard g(PatternImage(2, 3, 24, ImageModelBGR));
    ScopedValue<int16_t> request(TiffWriteCompression, 5);
    ScopedValue<TiffEncodeFn> hook(TiffEncodeHook5, EncodeOneBytePerRow);
    encodedRows.clear();
    std::string b = WriteBytes(g.image);
    EXPECT_EQ(encodedRows, (std::vector<int>{0, 1, 2}));
    auto entries = Entries(b);
    ASSERT_EQ(entries.size(), 13u);
    EXPECT_EQ(Find(entries, 259)->value, 5u);
    EXPECT_EQ(Find(entries, 284), nullptr);
    EXPECT_EQ(Find(entries, 317), nullptr);
    const uint32_t resolution = 14 + 12 * 13;
    EXPECT_EQ(Find(entries, 282)->value, resolution);
    EXPECT_EQ(Find(entries, 273)->value, resolution + 16);
    EXPECT_EQ(Find(entries, 279)->value, 3u);
    // Red of the first pixel of each row: the hook sees the rows already in RGB order.
    EXPECT_EQ(static_cast<uint8_t>(b[resolution + 16]), g.image->rows[0][2]);
    EXPECT_EQ(b.size(), resolution + 16 + 3 + 6);
}

std::vector<std::pair<int, int>> progress;
int16_t RecordProgress(const Image*, uint16_t row, uint16_t rowCount) {
    progress.emplace_back(row, rowCount);
    return 0;
}

TEST(TiffWrite, ProgressEveryEighthRowAndAtTheEnd) {
    ForgetLastRead();
    ImageGuard g(PatternImage(3, 20, 8, ImageModelGrey));
    progress.clear();
    WriteBytes(g.image);
    EXPECT_TRUE(progress.empty());  // no hook: nothing to call
    ScopedValue<ImageProgressFn> hook(ImageProgressHook, RecordProgress);
    WriteBytes(g.image);
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{0, 20}, {8, 20}, {16, 20}, {20, 20}}));
}

TEST(TiffWrite, RefusedImagesLeaveNoFile) {
    ForgetLastRead();
    TempDir dir;
    const std::string path = dir.File("x.tif");
    struct Case {
        const char* name;
        int16_t bits;
        const char* message;
    };
    const Case cases[] = {
        {"null", 0, "ImageWriteFile_TIF"},
        {"16 bits", 16, "ImageWriteFile_TIF: bits=16 nicht unterst\xFCtzt"},
        {"32 bits", 32, "ImageWriteFile_TIF: bits=32 nicht unterst\xFCtzt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageGuard g(c.bits == 0 ? nullptr : ImageCreate(4, 4, c.bits));
        MsgCapture capture;
        EXPECT_EQ(ImageWriteFile_TIF(g.image, path.c_str()), -1);
        EXPECT_EQ(capture.Text(), std::string(c.message) + "\n");
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

TEST(TiffWrite, MissingFolderReportsOnOpening) {
    ScopedValue<int16_t> english(MsgLanguage, 1);
    TempDir dir;
    const std::string path = dir.File("no/such/folder.tif");
    ImageGuard g(PatternImage(2, 2, 24, ImageModelBGR));
    MsgCapture capture;
    EXPECT_EQ(ImageWriteFile_TIF(g.image, path.c_str()), -1);
    EXPECT_EQ(capture.Text(),
              "ImageWriteFile: file=" + path + " on opening (No such file or directory)\n");
    // The console shows the English prefix.
    char line[300];
    std::snprintf(line, sizeof line, "ImageWriteFile: file=%s on opening", path.c_str());
    ::testing::internal::CaptureStdout();
    MsgPrintConsole(MsgKindError, line);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Error in ImageWriteFile: file=" + path + " on opening\n");
}

TEST(TiffWrite, FullDeviceReportsTheFlushAndFails) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    ImageGuard g(PatternImage(40, 20, 24, ImageModelBGR));
    MsgCapture capture;
    EXPECT_EQ(ImageWriteFile_TIF(g.image, "/dev/full"), -1);
    EXPECT_EQ(capture.Text(),
              "FileWriteBufferFlush: file=/dev/full beim Schreiben (Kein Platz mehr auf dem "
              "Datentr\xE4ger)\n");
    // The next file is written as usual.
    capture.Clear();
    EXPECT_EQ(WriteBytes(g.image).size(), 216u + 3 * 40 * 20);
    EXPECT_EQ(capture.Text(), "");
}

// A pipe takes the bytes in order but cannot seek back for the rewritten entries: the file on
// the other end is wrong, and the writer must say so.
TEST(TiffWrite, PipeCannotTakeTheRewrites) {
    TempDir dir;
    PipeReader pipe(dir);
    ASSERT_FALSE(pipe.path().empty());
    ImageGuard g(PatternImage(4, 3, 24, ImageModelBGR));
    MsgCapture capture;
    const int16_t result = ImageWriteFile_TIF(g.image, pipe.path().c_str());
    const std::string received = pipe.Received();
    EXPECT_EQ(result, -1);
    EXPECT_EQ(capture.Text(), "FileWriteBufferSeek: file=" + pipe.path() +
                                  " beim Schreiben (Unzul\xE4ssiges Positionieren)\n");
    EXPECT_EQ(received.size(), 216u + 3 * 4 * 3);  // the forward pass, nothing after it
}

// Linux only: Windows has no limit on the size of the files a process writes.
#if !defined(_WIN32)

// A file size limit makes the second flush of a large image short: the result is -1, the one
// report names the file and the reason, the writer goes no further than the row that met the
// failure, the old file of that name is kept and no temporary file stays behind.
TEST(TiffWrite, ShortWriteKeepsTheExistingFile) {
    TempDir dir;
    const std::string path = dir.File("keep.tif");
    WriteFileBytes(path, "old contents");
    ImageGuard g(PatternImage(200, 200, 24, ImageModelBGR));  // 120000 bytes of rows
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto* previous = signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = 40000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    int16_t result = 0;
    progress.clear();
    {
        ScopedValue<ImageProgressFn> hook(ImageProgressHook, RecordProgress);
        MsgCapture capture;
        result = ImageWriteFile_TIF(g.image, path.c_str());
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, previous);
        EXPECT_EQ(capture.Text(),
                  "FileWriteBufferFlush: file=" + path + " beim Schreiben (Datei zu gro\xDF)\n");
    }
    EXPECT_EQ(result, -1);
    // Rows of 600 bytes: the second flush of 32768 bytes passes the limit in row 109, so the
    // last row started is row 112 at the latest; then only the end of the pass is announced.
    ASSERT_GE(progress.size(), 2u);
    EXPECT_EQ(progress.back(), std::make_pair(200, 200));
    EXPECT_LE(progress[progress.size() - 2].first, 112);
    EXPECT_EQ(ReadFileBytes(path), "old contents");
    EXPECT_EQ(EntriesIn(dir.path()), 1);
}
#endif

// The last step of the replacing write fails: a folder takes the target's name while the rows
// are written, so the finished file cannot be renamed. That is said as what it is, with the
// reason, not as a write error, and no temporary file is left.
TEST(TiffWrite, FailedFinalRenameIsSaidAsSuch) {
    TempDir dir;
    const std::string target = dir.File("late.tif");
    ImageGuard g(PatternImage(4, 4, 24, ImageModelBGR));
    BlockTargetAtEnd block(target);
    MsgCapture capture;
    EXPECT_EQ(ImageWriteFile_TIF(g.image, target.c_str()), -1);
    EXPECT_EQ(capture.Text(),
              "ImageWriteFile: file=" + target + " beim Umbenennen (Ist ein Ordner)\n");
    EXPECT_EQ(EntriesIn(dir.path()), 1);
}

TEST(TiffWrite, ReplacesAnExistingFileWhenWritten) {
    ForgetLastRead();
    TempDir dir;
    const std::string path = dir.File("again.tif");
    WriteFileBytes(path, std::string(5000, 'x'));
    ImageGuard g(PatternImage(1, 1, 24, ImageModelBGR));
    EXPECT_EQ(ImageWriteFile_TIF(g.image, path.c_str()), 0);
    EXPECT_EQ(ReadFileBytes(path).size(), 219u);
}

// Each allocation failing in turn: reported once as out of memory, -1, no file, nothing leaked.
TEST(TiffWrite, AllocationFailures) {
    TempDir dir;
    const std::string path = dir.File("mem.tif");
    ImageGuard g(PatternImage(5, 5, 8, ImageModelPalette, 256));
    for (int32_t k = 1; k <= 2; ++k) {
        SCOPED_TRACE(k);
        PtrFree(&FileWriteBuffer.data);  // so that setting the capacity allocates
        FileWriteBuffer.capacity = 0;
        FileWriteBuffer.count = 0;
        int32_t live = PtrLiveBlocks;
        MsgCapture capture;
        {
            ScopedValue<int32_t> fail(PtrFailCountdown, k);
            EXPECT_EQ(ImageWriteFile_TIF(g.image, path.c_str()), -1);
        }
        EXPECT_EQ(capture.Text(), "ImageWriteFile_TIF: Speichermangel\n");
        EXPECT_FALSE(std::filesystem::exists(path));
        EXPECT_EQ(PtrLiveBlocks, live);
    }
    EXPECT_EQ(ImageWriteFile_TIF(g.image, path.c_str()), 0);
}

TEST(TiffWrite, SwapRBTouchesWholeTriplesOnly) {
    uint8_t row[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    TiffSwapRB(row, 8);
    const uint8_t want[8] = {3, 2, 1, 6, 5, 4, 7, 8};
    EXPECT_EQ(std::memcmp(row, want, 8), 0);
}

// Blue, green, red pixels leave as red, green, blue at every processor level: widths with and
// without a tail after the 16-byte steps, rows longer than the write buffer's room.
class TiffWriteAtLevel : public AtCpuLevel {};

TEST_P(TiffWriteAtLevel, BgrRowsLeaveAsRgb) {
    ForgetLastRead();
    for (int16_t width : {int16_t{1}, int16_t{5}, int16_t{6}, int16_t{16}, int16_t{17},
                          int16_t{101}, int16_t{3000}}) {
        SCOPED_TRACE("width " + std::to_string(width));
        const int16_t height = width > 100 ? int16_t{9} : int16_t{3};
        ImageGuard g(PatternImage(width, height, 24, ImageModelBGR));
        const std::string b = WriteBytes(g.image);
        const uint32_t row = 3 * static_cast<uint32_t>(width);
        ASSERT_EQ(b.size(), 216 + row * static_cast<uint32_t>(height));
        for (int16_t y = 0; y < height; ++y) {
            for (uint32_t i = 0; i < row; ++i) {
                ASSERT_EQ(static_cast<uint8_t>(b[194 + row * static_cast<uint32_t>(y) + i]),
                          g.image->rows[y][i - i % 3 + 2 - i % 3])
                    << "row " << y << " byte " << i;
            }
        }
    }
}

RASTREX_AT_CPU_LEVELS(TiffWriteAtLevel);

}  // namespace
