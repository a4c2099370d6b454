// Palettes and palette conversion. Tests that read or write "PALETTE.FIL" and "PALCVT.TAB"
// work in a temporary current folder, never in the source tree.
#include "image/palette.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/ptr.h"
#include "image/image.h"
#include "tests/support/support.h"

namespace {

// A temporary folder as the current folder for the test's lifetime, with the standard palette
// and the conversion cache restored and dropped afterwards.
class PaletteFolder : public ::testing::Test {
  protected:
    // The palette and the current folder are saved before anything changes them. The cached
    // conversion table is dropped last, so a table built by an earlier test cannot be used in
    // place of the file in this folder.
    void SetUp() override {
        std::memcpy(saved_, PaletteStandard, sizeof saved_);
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path());
        PaletteCvtFree();
    }
    void TearDown() override {
        PaletteCvtFree();
        // Leaves the temporary folder while dir_ still exists. Members are destroyed after
        // TearDown, and Windows does not remove a folder that is a process's current one.
        std::filesystem::current_path(previous_);
        std::memcpy(PaletteStandard, saved_, sizeof saved_);
    }

    TempDir dir_;
    std::filesystem::path previous_;
    // Takes its size from the array itself, so save and restore cover the whole palette.
    uint8_t saved_[sizeof PaletteStandard];
};

// A 24-bit image whose pixels are grey values, one vector per row.
Image* GreyRows(const std::vector<std::vector<uint8_t>>& rows) {
    // The width comes from the first row, so there must be at least one row and none may be longer
    // than the first.
    auto width = static_cast<int16_t>(rows[0].size());
    Image* image = ImageCreate(width, static_cast<int16_t>(rows.size()), 24);
    for (size_t y = 0; y < rows.size(); ++y) {
        for (size_t x = 0; x < rows[y].size(); ++x) {
            uint8_t v = rows[y][x];
            // All three bytes are equal, so the order of the channels has no influence on these
            // images.
            std::memset(image->rows[y] + 3 * x, v, 3);
        }
    }
    image->colorModel = ImageModelBGR;
    return image;
}

// Takes the width from the caller because a stored row is padded: 5 pixels at 8 bits lie in 8
// bytes.
std::vector<int> RowIndices(const Image* image, int y, int width) {
    return std::vector<int>(image->rows[y], image->rows[y] + width);
}

TEST(PaletteStandard, CubeAndGreys) {
    struct Case {
        int index;
        uint8_t red, green, blue;
    };
    // The first 216 entries form a 6 × 6 × 6 cube in steps of 51, followed by 40 greys. Entry 86 =
    // 36 × 2 + 6 × 2 + 2 is (102, 102, 102), so the cube has greys of its own beside the ramp.
    const Case cases[] = {{0, 0, 0, 0},         {5, 0, 0, 255},       {30, 0, 255, 0},
                          {180, 255, 0, 0},     {215, 255, 255, 255}, {86, 102, 102, 102},
                          {216, 0, 0, 0},       {217, 6, 6, 6},       {231, 95, 95, 95},
                          {236, 127, 127, 127}, {255, 248, 248, 248}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        const uint8_t* entry = PaletteStandard + 3 * c.index;
        EXPECT_EQ(entry[0], c.red);
        EXPECT_EQ(entry[1], c.green);
        EXPECT_EQ(entry[2], c.blue);
    }
    for (int r = 0; r < 6; ++r) {
        for (int g = 0; g < 6; ++g) {
            for (int b = 0; b < 6; ++b) {
                int i = 36 * r + 6 * g + b;
                const uint8_t* entry = PaletteStandard + 3 * i;
                ASSERT_EQ(entry[0], 51 * r) << i;
                ASSERT_EQ(entry[1], 51 * g) << i;
                ASSERT_EQ(entry[2], 51 * b) << i;
                // Cube greys are left out because PaletteIndexRGB sends equal channels to the
                // ramp: white is entry 215 here but comes back as 255.
                if (r != g || g != b) {
                    EXPECT_EQ(PaletteIndexRGB(entry[0], entry[1], entry[2]), i);
                }
            }
        }
    }
}

TEST(PaletteNearest, TiesKeepTheLowerIndex) {
    struct Case {
        int16_t red, green, blue;
        int16_t want;
    };
    // Black is at 0 and 216 and the lower index wins. For (24, 0, 0) the squared distance to (6,
    // 6, 6) is 324 + 36 + 36 = 396, less than the 576 to black, so a dark red ends up as the grey
    // 217.
    const Case cases[] = {{0, 0, 0, 0},     {248, 248, 248, 255}, {128, 128, 128, 236},
                          {24, 0, 0, 217},  {102, 102, 102, 86},  {255, 0, 0, 180},
                          {96, 96, 96, 231}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.red << "," << c.green << "," << c.blue);
        // Starts with a value that is no index, so a call that stores nothing is noticed.
        int16_t index = -1;
        PaletteNearest(PaletteStandard, PaletteStandardCount, c.red, c.green, c.blue, &index);
        EXPECT_EQ(index, c.want);
    }
    int16_t index = -1;
    // An empty palette still stores 0, so the result alone does not tell a caller that an entry
    // exists.
    PaletteNearest(PaletteStandard, 0, 10, 10, 10, &index);
    EXPECT_EQ(index, 0);
    const uint8_t two[] = {10, 10, 10, 30, 30, 30};
    PaletteNearest(two, 2, 20, 20, 20, &index);  // equally far from both
    EXPECT_EQ(index, 0);
    // One step of red breaks the tie: the squared distances are 121 + 100 + 100 = 321 to the first
    // entry and 81 + 100 + 100 = 281 to the second.
    PaletteNearest(two, 2, 21, 20, 20, &index);
    EXPECT_EQ(index, 1);
}

TEST(PaletteIsGrey, RampsOnly) {
    uint8_t ramp[768];
    uint8_t inverse[768];
    for (int i = 0; i < 256; ++i) {
        std::memset(ramp + 3 * i, i, 3);
        std::memset(inverse + 3 * i, 255 - i, 3);
    }
    EXPECT_EQ(PaletteIsGrey(ramp, 256), 1);
    // The same ramp is refused with 255 entries, since it then lacks its last grey.
    EXPECT_EQ(PaletteIsGrey(ramp, 255), 0);
    EXPECT_EQ(PaletteIsGrey(nullptr, 256), 0);
    EXPECT_EQ(PaletteIsGrey(inverse, 256), 0);
    EXPECT_EQ(PaletteIsGreyInverse(inverse, 256), 1);
    EXPECT_EQ(PaletteIsGreyInverse(ramp, 256), 0);
    // One changed byte, the green of entry 200, is enough to make the palette no longer grey.
    ramp[3 * 200 + 1] = 0;
    EXPECT_EQ(PaletteIsGrey(ramp, 256), 0);

    uint8_t* palette = PaletteCreate(4);
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(PtrSize(palette), 12u);
    PaletteFree(&palette);
    EXPECT_EQ(palette, nullptr);
    EXPECT_EQ(PaletteCreate(0), nullptr);

    MsgCapture capture;
    PaletteSet();
    EXPECT_EQ(capture.Text(), "PaletteSet nicht implementiert\n");
    EXPECT_EQ(capture.messages()[0].kind, MsgKindWarning);
}

std::string PaletteLines(int badLine, const char* badText) {
    std::string text;
    for (int i = 0; i < 256; ++i) {
        if (i == badLine) {
            text += badText;
        } else {
            int v = 255 - i;
            text += std::to_string(v) + " " + std::to_string(i) + " " + std::to_string(v) + " (" +
                    std::to_string(i) + ")\r\n";
        }
    }
    return text;
}

TEST_F(PaletteFolder, ReadReplacesTheStandardPalette) {
    MsgCapture capture;
    EXPECT_EQ(PaletteRead(), -1);  // no file: nothing reported, nothing changed
    EXPECT_EQ(capture.Text(), "");
    EXPECT_EQ(std::memcmp(PaletteStandard, saved_, sizeof saved_), 0);

    // Line 7 carries the index 8: only entry 7 fails and keeps its old colour.
    WriteFileBytes("PALETTE.FIL", PaletteLines(7, "1 2 3 (8)\r\n"));
    // The read still returns 0 when a line fails; the bad entry is known just from the message.
    EXPECT_EQ(PaletteRead(), 0);
    EXPECT_EQ(capture.Text(), "PaletteRead: line=7\n");
    for (int i = 0; i < 256; ++i) {
        const uint8_t* entry = PaletteStandard + 3 * i;
        const uint8_t* old = saved_ + 3 * i;
        if (i == 7) {
            EXPECT_EQ(std::memcmp(entry, old, 3), 0);
        } else {
            ASSERT_EQ(entry[0], 255 - i) << i;
            ASSERT_EQ(entry[1], i) << i;
            ASSERT_EQ(entry[2], 255 - i) << i;
        }
    }

    // Values keep their low 8 bits; a line that is not numbers stops every later entry.
    capture.Clear();
    std::string text = PaletteLines(250, "x5 250 5 (250)\n");
    // Replaces the first line together with its line end. The low 8 bits of 256, −1 and 511 are 0,
    // 255 and 255.
    text.replace(0, text.find('\n') + 1, "256 -1 511 (0)\n");
    WriteFileBytes("PALETTE.FIL", text);
    EXPECT_EQ(PaletteRead(), 0);
    EXPECT_EQ(PaletteStandard[0], 0);
    EXPECT_EQ(PaletteStandard[1], 255);
    EXPECT_EQ(PaletteStandard[2], 255);
    EXPECT_EQ(PaletteStandard[3 * 249 + 1], 249);
    // The "x5" cannot be read as a number, so reading gets no further. Entry 250 and the five
    // after it each report their own line, which makes six messages.
    ASSERT_EQ(capture.messages().size(), 6u);  // entries 250 ... 255
    EXPECT_EQ(capture.messages()[0].text, "PaletteRead: line=250");
    EXPECT_EQ(capture.messages()[5].text, "PaletteRead: line=255");
}

TEST_F(PaletteFolder, ConvertsWithTheCarriedError) {
    // In the last row the 3 arrives as 10 and is shown as grey 6, leaving an error of 4. The final
    // 0 therefore becomes 4, which is still cell 0 and gives index 0.
    Image* source = GreyRows({{100, 100, 100, 100}, {100, 100, 100, 100}, {255, 255, 3, 0}});
    // The destination is one column and one row larger than the source. That is accepted, and the
    // checks stay within the source's size.
    Image* destination = ImageCreate(5, 4, 8);
    ASSERT_NE(source, nullptr);
    ASSERT_NE(destination, nullptr);
    EXPECT_EQ(ImageCpyPalette(destination, source, PaletteStandard, 256), 0);
    // 100 -> cell 12 -> grey 95 (231), error 5; 105 -> cell 13 -> the cube's 102 (86) ties the
    // grey 102 (232) and wins as the lower index, error 3; 103 -> 231 again, error 8; 108 -> 86.
    const std::vector<int> want = {231, 86, 231, 86};
    EXPECT_EQ(RowIndices(destination, 0, 4), want);
    EXPECT_EQ(RowIndices(destination, 1, 4), want);  // every row starts without an error
    // 255 -> grey 248 (255), error 7; 262 is clamped to 255 again; 3 + 7 -> cell 1 -> grey 6.
    EXPECT_EQ(RowIndices(destination, 2, 4), (std::vector<int>{255, 255, 217, 0}));
    EXPECT_EQ(destination->colorModel, ImageModelPalette);
    EXPECT_EQ(destination->paletteCount, 256);
    ASSERT_NE(destination->palette, nullptr);
    // The destination gets a copy of the palette. Sharing the global array would make ImageFree
    // release memory that was never allocated.
    EXPECT_NE(destination->palette, PaletteStandard);
    EXPECT_EQ(std::memcmp(destination->palette, PaletteStandard, 768), 0);

    // The table was written for later runs.
    EXPECT_EQ(std::filesystem::file_size("PALCVT.TAB"), 32768u);
    std::string table = ReadFileBytes("PALCVT.TAB");
    // The table has one byte for each cell of 32 × 32 × 32, at red × 1024 + green × 32 + blue,
    // where a channel's cell is its value divided by 8. Cell 12 holds 231 because its lowest
    // value, 96, is nearest to 95; the value 100 itself would be nearer to 102.
    EXPECT_EQ(static_cast<uint8_t>(table[12 * 1024 + 12 * 32 + 12]), 231);
    EXPECT_EQ(static_cast<uint8_t>(table[13 * 1024 + 13 * 32 + 13]), 86);
    ImageFree(&source);
    ImageFree(&destination);
}

TEST_F(PaletteFolder, UsesOnlyATableThatFits) {
    Image* source = GreyRows({{200, 200}});
    Image* destination = ImageCreate(2, 1, 8);
    const uint8_t two[] = {0, 0, 0, 255, 255, 255};

    // A whole table from the file is used as it is, whatever palette it was made for.
    WriteFileBytes("PALCVT.TAB", std::string(32768, '\0'));
    ASSERT_EQ(ImageCpyPalette(destination, source, two, 2), 0);
    // With black and white to choose from, 200 is nearer to white. Getting 0 shows that the table
    // of zeros from the file was really used.
    EXPECT_EQ(RowIndices(destination, 0, 2), (std::vector<int>{0, 0}));
    // Drops the table in memory, otherwise the next conversion would not look at the file.
    PaletteCvtFree();

    // A short or long file, or one naming entries the palette lacks, is built afresh and
    // written again.
    for (const std::string& bad :
         {std::string(100, '\0'), std::string(32769, '\0'), std::string(32768, '\x05')}) {
        SCOPED_TRACE(bad.size());
        WriteFileBytes("PALCVT.TAB", bad);
        ASSERT_EQ(ImageCpyPalette(destination, source, two, 2), 0);
        // 200 becomes white, with an error of 200 − 255 = −55. The second pixel is then 145, which
        // is still nearer to white, so both are 1.
        EXPECT_EQ(RowIndices(destination, 0, 2), (std::vector<int>{1, 1}));
        std::string table = ReadFileBytes("PALCVT.TAB");
        ASSERT_EQ(table.size(), 32768u);
        // The rebuilt file maps the darkest cell to black and the brightest to white, which none
        // of the three bad files would give.
        EXPECT_EQ(table[0], 0);
        EXPECT_EQ(table[32767], 1);
        PaletteCvtFree();
    }

    // The table in memory is made for a palette that lacks entries it names, and otherwise
    // stays for later calls with another palette.
    std::filesystem::remove("PALCVT.TAB");
    const uint8_t three[] = {0, 0, 0, 255, 255, 255, 200, 200, 200};
    // The exact grey 200 is entry 2, so there is no error to carry and both pixels get 2. This
    // also leaves a table that names entry 2.
    ASSERT_EQ(ImageCpyPalette(destination, source, three, 3), 0);
    EXPECT_EQ(RowIndices(destination, 0, 2), (std::vector<int>{2, 2}));
    // Two entries are too few for a table that names entry 2, so it is built again and 200 goes to
    // white.
    ASSERT_EQ(ImageCpyPalette(destination, source, two, 2), 0);
    EXPECT_EQ(RowIndices(destination, 0, 2), (std::vector<int>{1, 1}));
    // The table for two entries names 0 and 1, which the larger palette also has. It is therefore
    // kept, and the exact match at entry 2 is not found.
    ASSERT_EQ(ImageCpyPalette(destination, source, three, 3), 0);
    EXPECT_EQ(RowIndices(destination, 0, 2), (std::vector<int>{1, 1}));  // the table for two
    ImageFree(&source);
    ImageFree(&destination);
}

TEST_F(PaletteFolder, RefusesWhatItCannotConvert) {
    Image* source = GreyRows({{1, 2, 3}, {4, 5, 6}});
    Image* eight = ImageCreate(3, 2, 8);
    Image* narrow = ImageCreate(2, 2, 8);
    Image* shallow = ImageCreate(3, 1, 8);
    struct Case {
        const char* name;
        Image* destination;
        const Image* source;
        int16_t count;
    };
    // Each case breaks one requirement: a 24-bit source, an 8-bit destination at least as wide and
    // high, and 1 to 256 entries.
    const Case cases[] = {{"8-bit source", eight, eight, 256},
                          {"24-bit destination", source, source, 256},
                          {"narrower destination", narrow, source, 256},
                          {"fewer rows", shallow, source, 256},
                          {"no entries", eight, source, 0},
                          {"too many entries", eight, source, 257},
                          {"no image", nullptr, source, 256}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MsgCapture capture;
        EXPECT_EQ(ImageCpyPalette(c.destination, c.source, PaletteStandard, c.count), -1);
        ASSERT_EQ(capture.messages().size(), 1u);
        // Searching backwards from position 0 can match just at the start, so this tests that the
        // message begins with the function's name.
        EXPECT_EQ(capture.messages()[0].text.rfind("ImageCpyPalette", 0), 0u);
    }
    // The refusals come before any change: the destination has no palette entries, and no table
    // was built and written.
    EXPECT_EQ(eight->paletteCount, 0);
    EXPECT_FALSE(std::filesystem::exists("PALCVT.TAB"));

    // The palette may be the destination's own, and a borrowed one is let go, not freed.
    ASSERT_EQ(ImageCpyPalette(eight, source, PaletteStandard, 256), 0);
    // The given palette must be copied before the old one is freed, because here both are the same
    // block.
    ASSERT_EQ(ImageCpyPalette(eight, source, eight->palette, 256), 0);
    EXPECT_EQ(std::memcmp(eight->palette, PaletteStandard, 768), 0);
    uint8_t borrowed[6] = {};
    PaletteFree(&narrow->palette);
    narrow->palette = borrowed;
    // The cast is needed because the | works in int while the flags are int16_t.
    narrow->flags = static_cast<int16_t>(narrow->flags | ImageFlagPaletteNotOwned);
    Image* small = GreyRows({{9, 9}});
    ASSERT_EQ(ImageCpyPalette(narrow, small, PaletteStandard, 256), 0);
    EXPECT_NE(narrow->palette, borrowed);
    // The new palette is owned by the image, so the flag has to go; if it stayed, ImageFree would
    // leave the block behind.
    EXPECT_EQ(narrow->flags & ImageFlagPaletteNotOwned, 0);
    ImageFree(&small);
    ImageFree(&source);
    ImageFree(&eight);
    ImageFree(&narrow);
    ImageFree(&shallow);
}

TEST_F(PaletteFolder, OutOfMemory) {
    Image* source = GreyRows({{1, 2}});
    Image* destination = ImageCreate(2, 1, 8);
    // Counted with both images in place, so a failed conversion must return to exactly this
    // number.
    int32_t live = PtrLiveBlocks;
    {
        // The table is the first block asked for.
        MsgCapture capture;
        // SetUp dropped the cached table, so this conversion has to allocate one first.
        ScopedValue<int32_t> fail(PtrFailCountdown, 1);
        EXPECT_EQ(ImageCpyPalette(destination, source, PaletteStandard, 256), -1);
        EXPECT_EQ(capture.messages().size(), 1u);
        EXPECT_EQ(capture.messages()[0].text.rfind("ImageCpyPalette: ", 0), 0u);
        EXPECT_EQ(PaletteCvtTable, nullptr);
        EXPECT_EQ(PtrLiveBlocks, live);
    }
    {
        // The new palette: the destination has lost its old one and has none.
        ASSERT_EQ(ImageCpyPalette(destination, source, PaletteStandard, 256), 0);
        // Counted again because the successful call has left the table and a palette in memory.
        // With the table kept, the first block asked for by the next call is the palette.
        live = PtrLiveBlocks;
        MsgCapture capture;
        ScopedValue<int32_t> fail(PtrFailCountdown, 1);
        EXPECT_EQ(ImageCpyPalette(destination, source, PaletteStandard, 256), -1);
        EXPECT_EQ(capture.Text(), "ImageCpyPalette PaletteCreate\n");
        EXPECT_EQ(destination->palette, nullptr);
        EXPECT_EQ(destination->paletteCount, 0);
        // One block fewer: the old palette is released before the new one is requested, so a
        // failure here cannot restore it. The count is set to 0 as well, so it agrees with the
        // null palette.
        EXPECT_EQ(PtrLiveBlocks, live - 1);
    }
    ImageFree(&source);
    ImageFree(&destination);
}

}  // namespace
