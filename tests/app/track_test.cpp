#include "app/track.h"

#include <gtest/gtest.h>

#include <string>

#include "base/ptr.h"
#include "tests/support/levels.h"
#include "tests/support/support.h"

namespace {

// One character per pixel: the track code of its colour, '#' for black, '1' for the '!'
// symbol colour, '2' for the '*' symbol colour, '?' for anything else.
char CodeOf(uint8_t r, uint8_t g, uint8_t b) {
    struct Named {
        uint8_t r, g, b;
        char code;
    };
    static const Named named[] = {{0, 0, 0, '#'},     {0, 0, 255, 'b'},     {0, 255, 0, 'g'},
                                  {255, 0, 0, 'r'},   {255, 255, 255, 'w'}, {80, 80, 80, '.'},
                                  {255, 200, 0, '1'}, {255, 0, 255, '2'}};
    for (const Named& n : named) {
        if (n.r == r && n.g == g && n.b == b) return n.code;
    }
    for (int k = 0; k < 26; ++k) {
        if (r == 125 + 5 * k && g == 255 - 5 * k && b == 0) return static_cast<char>('A' + k);
    }
    return '?';
}

std::string Grid(const Image* image) {
    std::string grid;
    for (int y = 0; y < image->height; ++y) {
        const uint8_t* p = image->rows[y];
        for (int x = 0; x < image->width; ++x, p += 3) grid += CodeOf(p[2], p[1], p[0]);
        grid += '\n';
    }
    return grid;
}

class TrackFile : public testing::Test {
  protected:
    Image* Read(const std::string& text) {
        WriteFileBytes(path_, text);
        image_ = TrackFileRead(path_.c_str());
        return image_;
    }
    void TearDown() override { ImageFree(&image_); }

    TempDir dir_;
    std::string path_ = dir_.File("t.trk");
    Image* image_ = nullptr;
};

TEST_F(TrackFile, ColoursAndBottomUpBgrLayout) {
    Image* image = Read("3\n2\nrgb\nw.A\n");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->colorModel, ImageModelBGR);
    EXPECT_EQ(image->bitsPerPixel, 24);
    EXPECT_EQ(Grid(image), "rgb\nw.A\n");
    // The bottom row comes first in the block, each pixel as blue, green, red.
    const uint8_t want[] = {255, 255, 255, 80, 80, 80, 0, 255, 125};
    EXPECT_EQ(std::string(reinterpret_cast<char*>(image->pixels), 9),
              std::string(reinterpret_cast<const char*>(want), 9));
}

TEST_F(TrackFile, CellsRowsAndLines) {
    struct Case {
        const char* name;
        const char* file;
        const char* grid;
    };
    const Case cases[] = {
        {"letters", "3\n1\nAMZ\n", "AMZ\n"},
        {"other characters stay black", "5\n1\nxyz 9\n", "#####\n"},
        {"long line: only the width counts, never a second row", "2\n2\nrg!!*bbbb\nww\n",
         "rg\nww\n"},
        {"short line and missing rows stay black", "4\n3\nr\n", "r###\n####\n####\n"},
        {"CR before the line feed selects nothing", "3\n1\nrg\r\n", "rg#\n"},
        {"header with blanks and trailing text", "  2 px\n+1\nbb\n", "bb\n"},
        {"number followed by letters", "2abc\n1x\nbb\n", "bb\n"},
        {"zero width and height give one black pixel", "0\n0\nr\n", "#\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageFree(&image_);
        Image* image = Read(c.file);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(Grid(image), c.grid);
    }
}

TEST_F(TrackFile, NulEndsWhatALineShows) {
    Image* image = Read(std::string("3\n1\nr\0g\n", 9));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(Grid(image), "r##\n");
}

// The painting forms of every processor level this machine has.
class TrackFileAtLevel : public TrackFile, public testing::WithParamInterface<int16_t> {
  protected:
    ScopedValue<int16_t> cap_{CpuLevelCap, GetParam()};
};

// Runs of every length, cells without colour, NULs, lines shorter and longer than the width
// and missing rows, against a plain cell-by-cell model of what each line shows.
TEST_P(TrackFileAtLevel, RandomLinesMatchACellByCellModel) {
    static const char kCells[] = "rgbw.AMZx ";
    uint32_t seed = 7;
    const auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for (int round = 0; round < 40; ++round) {
        const auto width = static_cast<int32_t>(1 + next(round < 20 ? 40 : 300));
        const auto height = static_cast<int32_t>(1 + next(6));
        std::string file = std::to_string(width) + "\n" + std::to_string(height) + "\n";
        std::string want;
        const int32_t lines = height - (next(4) == 0 ? static_cast<int32_t>(next(3)) : 0);
        for (int32_t y = 0; y < height; ++y) {
            std::string line;
            const auto length = static_cast<int32_t>(next(static_cast<uint32_t>(width) + 40));
            while (static_cast<int32_t>(line.size()) < length) {
                const char c = next(60) == 0 ? '\0' : kCells[next(sizeof kCells - 1)];
                line.append(1 + next(next(2) == 0 ? 4 : 50), c);
            }
            line.resize(static_cast<size_t>(length));
            std::string shown;
            for (int32_t x = 0; x < width; ++x) {
                const char c = y < lines && x < length ? line[static_cast<size_t>(x)] : '\0';
                if (c == '\0') {
                    shown.append(static_cast<size_t>(width - x), '#');
                    break;
                }
                shown += std::string("rgbw.AMZ").find(c) != std::string::npos ? c : '#';
            }
            if (y < lines) file += line + "\n";
            want += shown + "\n";
        }
        SCOPED_TRACE("round " + std::to_string(round));
        ImageFree(&image_);
        Image* image = Read(file);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(Grid(image), want);
    }
}

// Every byte value that is neither a line end, a NUL nor a marker, mixed in lines long enough
// for the 16-cell painting, in three orders. (On Windows the file is read in text mode, where
// 0x1A ends it: that byte has a test of its own.)
TEST_P(TrackFileAtLevel, EveryCharacterInMixedLines) {
    std::string cells;
    for (int c = 1; c < 256; ++c) {
#if defined(_WIN32)
        if (c == 0x1A) continue;
#endif
        if (c != '\n' && c != '!' && c != '*') cells += static_cast<char>(c);
    }
    const auto width = static_cast<int32_t>(cells.size());
    std::string file = std::to_string(width) + "\n3\n";
    std::string want;
    for (size_t step : {size_t{1}, size_t{5}, size_t{101}}) {
        std::string line;
        for (size_t i = 0; i < cells.size(); ++i)
            line += cells[(i * step + step / 2) % cells.size()];
        file += line + "\n";
        for (char c : line) {
            const bool colour =
                std::string("rgbw.").find(c) != std::string::npos || (c >= 'A' && c <= 'Z');
            want += colour ? c : '#';
        }
        want += '\n';
    }
    Image* image = Read(file);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(Grid(image), want);
}

RASTREX_AT_CPU_LEVELS(TrackFileAtLevel);

// The track file is read in text mode: on Windows CR LF line ends are plain line ends there
// and 0x1A ends the file (the rows after it stay black); on Linux nothing is translated, so a
// CR is one more cell without a colour and 0x1A is one too.
TEST_F(TrackFile, TextModeOfThePlatform) {
    Image* image = Read("3\r\n3\r\nrgb\r\nw\x1Aw\r\nwww\r\n");
    ASSERT_NE(image, nullptr);
#if defined(_WIN32)
    EXPECT_EQ(Grid(image), "rgb\nw##\n###\n");
#else
    EXPECT_EQ(Grid(image), "rgb\nw#w\nwww\n");
#endif
}

TEST_F(TrackFile, MarkersAreDrawnOnTopAndKeepToTheImage) {
    Image* image = Read(
        "9\n7\n"
        "rrrrrrrrr\n"
        "r!rrrrrr!\n"
        "rrrrrrrrr\n"
        "rrrr*!rrr\n"
        "rrrrrrrrr\n"
        "rrrrrrrrr\n"
        "*rrrrrrrr\n");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(Grid(image),
              "rrrr2rrrr\n"
              "111r2rr11\n"
              "rrrr2rrrr\n"
              "22222222r\n"
              "2rrr2rrrr\n"
              "2rrr2rrrr\n"
              "22222rrrr\n");
    EXPECT_EQ(TrackMarkerCount, 5);
}

TEST_F(TrackFile, CrossPaintsThirteenPixels) {
    Image* image = Read("21\n21\n\n\n\n\n\n\n\n\n\n\n          *\n");
    ASSERT_NE(image, nullptr);
    int painted = 0;
    for (int y = 0; y < 21; ++y) {
        for (int x = 0; x < 21; ++x) {
            const uint8_t* p = image->rows[y] + 3 * x;
            if (CodeOf(p[2], p[1], p[0]) == '2') {
                ++painted;
                EXPECT_TRUE((y == 10 && x >= 7 && x <= 13) || (x == 10 && y >= 7 && y <= 13));
            }
        }
    }
    EXPECT_EQ(painted, 13);
}

TEST_F(TrackFile, MarkerListHoldsAThousandAndIsEmptiedPerRead) {
    // 1001 '!' cells three apart on one row: the last one gets no symbol.
    std::string row;
    for (int i = 0; i < 1001; ++i) row += "!..";
    Image* image = Read(std::to_string(row.size()) + "\n1\n" + row + "\n");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(TrackMarkerCount, 1000);
    const uint8_t* last = image->rows[0] + 3 * 3000;
    EXPECT_EQ(CodeOf(last[2], last[1], last[0]), '#');
    const uint8_t* kept = image->rows[0] + 3 * 2997;
    EXPECT_EQ(CodeOf(kept[2], kept[1], kept[0]), '1');

    ImageFree(&image_);
    ASSERT_NE(Read("1\n1\n!\n"), nullptr);
    EXPECT_EQ(TrackMarkerCount, 1);
}

TEST_F(TrackFile, BadHeadersAreReportedAndGiveNull) {
    struct Case {
        const char* name;
        std::string file;
        const char* message;  // after "TrackFileRead: file=<path> "
    };
    const Case cases[] = {
        {"empty file", "", "width fehlt"},
        {"missing height", "3\n", "height fehlt"},
        // A line without a number at its start holds no size: counting it as 0 (one pixel)
        // would let any file of another kind pass for a track file.
        {"empty first line", "\n2\n", "width fehlt"},
        {"words", "width\n2\n", "width fehlt"},
        {"a sign alone", "-\n2\n", "width fehlt"},
        {"height in words", "3\nzwei\n", "height fehlt"},
        {"the start of a JPEG file", std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0\1\n\1\n", 15),
         "width fehlt"},
        // No number needs a line longer than a row line may be; a stream without line ends
        // (zeros) is not read on.
        {"first line of 10239 characters", std::string(10238, ' ') + "5\n1\n",
         "width ausserhalb des Bereichs"},
        {"a megabyte of zeros", std::string(1 << 20, '\0'), "width ausserhalb des Bereichs"},
        {"negative width", "-3\n2\n", "width=-3 ausserhalb des Bereichs"},
        {"height above 32767", "3\n32768\n", "height=32768 ausserhalb des Bereichs"},
        // The runtime's long: 32 bits on Windows, 64 on Linux.
        {"huge value", "99999999999999999999\n1\n",
#if defined(_WIN32)
         "width=2147483647 ausserhalb des Bereichs"},
#else
         "width=9223372036854775807 ausserhalb des Bereichs"},
#endif
        {"width the record refuses", "10922\n1\n", "width=10922 ausserhalb des Bereichs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MsgCapture capture;
        EXPECT_EQ(Read(c.file), nullptr);
        EXPECT_EQ(capture.Text(), "TrackFileRead: file=" + path_ + " " + c.message + "\n");
    }
}

TEST_F(TrackFile, LongestHeaderLineIsStillRead) {
    // 10238 characters and the line feed: one read of the 10240-byte line buffer.
    Image* image = Read(std::string(10237, ' ') + "2\n1\nbb\n");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(Grid(image), "bb\n");
}

TEST_F(TrackFile, PixelLimitRefusesBeforeTheImageIsMade) {
    ScopedValue<int32_t> limit(ImageMaxPixels, 6);
    struct Case {
        const char* file;
        const char* message;  // empty: read
    };
    const Case cases[] = {
        {"3\n2\n", ""},
        {"2\n3\n", ""},
        {"3\n3\n", "pixels=3x3 ausserhalb des Bereichs (max 6)"},
        {"0\n7\n", "pixels=0x7 ausserhalb des Bereichs (max 6)"},  // 0 counts as 1
        {"7\n0\n", "pixels=7x0 ausserhalb des Bereichs (max 6)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ImageFree(&image_);
        MsgCapture capture;
        const int32_t live = PtrLiveBlocks;
        Image* image = Read(c.file);
        if (c.message[0] == '\0') {
            EXPECT_NE(image, nullptr);
            EXPECT_EQ(capture.Text(), "");
            continue;
        }
        EXPECT_EQ(image, nullptr);
        EXPECT_EQ(PtrLiveBlocks, live);  // nothing was allocated for it
        EXPECT_EQ(capture.Text(), "TrackFileRead: file=" + path_ + " " + c.message + "\n");
    }
}

TEST_F(TrackFile, MissingFileIsSilentAndMemoryIsReported) {
    MsgCapture capture;
    EXPECT_EQ(TrackFileRead(dir_.File("none.trk").c_str()), nullptr);
    EXPECT_EQ(capture.Text(), "");
    PtrFailCountdown = 1;
    EXPECT_EQ(Read("2\n2\n"), nullptr);
    PtrFailCountdown = 0;
    EXPECT_EQ(capture.Text(), "TrackFileRead: Speichermangel\n");
}

}  // namespace
