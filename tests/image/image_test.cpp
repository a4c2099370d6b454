/*
 * Checks how image records are laid out, limited, released and accessed. Images come from the
 * create functions, are read and written through the accessors or the row table, and end in
 * ImageFree, whose work is measured by the global count of live blocks. The row table runs from
 * top to bottom while the pixel block starts with the bottom row, and many of the expected offsets
 * follow from that.
 */
#include "image/image.h"

#include <gtest/gtest.h>

#include "base/ptr.h"
#include "tests/support/support.h"

namespace {

TEST(ImageCreate, GeometryAndRowTable) {
    struct Case {
        int16_t width, height, bits;
        int16_t rowBytes;
    };
    // A row is rounded up to a multiple of four bytes: 5 pixels of 24 bits are 15 bytes and take
    // 16, and 9 pixels of 4 bits take 8. The width 10921 needs 32763 bytes and takes 32764, the
    // largest multiple of four that fits in int16_t.
    const Case cases[] = {
        {0, 0, 24, 4},        {5, 1, 24, 16},   {9, 1, 1, 4},   {9, 1, 4, 8},
        {4, 1, 8, 4},         {3, 2, 16, 8},    {3, 3, 32, 12}, {10921, 1, 24, 32764},
        {32764, 1, 8, 32764}, {1, 32767, 1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.bits));
        Image* image = ImageCreatePlus(c.width, c.height, c.bits, nullptr);
        ASSERT_NE(image, nullptr);
        // A width or height of 0 is raised to 1 instead of being refused.
        int16_t height = c.height == 0 ? 1 : c.height;
        EXPECT_EQ(image->width, c.width == 0 ? 1 : c.width);
        EXPECT_EQ(image->height, height);
        EXPECT_EQ(image->rowBytes, c.rowBytes);
        EXPECT_EQ(image->flags, ImageFlagRowsInBlock);
        EXPECT_EQ(image->colorModel, ImageModelNone);
        EXPECT_EQ(image->rowCount, height);
        // The block has one spare row and 16 more bytes. For 5 × 1 at 24 bits that is 16 × 2 + 16
        // = 48.
        EXPECT_EQ(image->pixelBlockSize, c.rowBytes * (height + 1) + 16);
        EXPECT_EQ(image->rows[height - 1], image->pixels);  // bottom row first in the block
        EXPECT_EQ(image->rows[0], image->pixels + (height - 1) * c.rowBytes);
        // Four null entries follow the last row, so the table must be longer than the height.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(image->rows[height + i], nullptr);
        ImageFree(&image);
        EXPECT_EQ(image, nullptr);
    }
}

TEST(ImageCreate, RefusesWhatTheRecordCannotHold) {
    MsgCapture capture;
    // 10922 × 3 = 32766 is rounded up to 32768, one more than int16_t holds.
    EXPECT_EQ(ImageCreatePlus(10922, 1, 24, nullptr), nullptr);  // rowBytes 32768
    EXPECT_EQ(ImageCreatePlus(8193, 1, 32, nullptr), nullptr);
    EXPECT_EQ(ImageCreatePlus(-1, 1, 8, nullptr), nullptr);
    EXPECT_EQ(ImageCreatePlus(1, -5, 8, nullptr), nullptr);
    // Sizes are refused silently, an unknown depth with a message. The text is checked before the
    // depth call because the capture collects across calls.
    EXPECT_EQ(capture.Text(), "");
    EXPECT_EQ(ImageCreatePlus(4, 4, 2, nullptr), nullptr);
    EXPECT_EQ(capture.Text(), "ImageCreatePlus: 2 Bit\n");
}

TEST(ImageCreate, EveryFailedAllocationLeavesNothing) {
    // Fails the first, second and third allocation in turn; the blocks obtained before the failure
    // must be given back each time.
    for (int32_t k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        int32_t live = PtrLiveBlocks;
        PtrFailCountdown = k;
        EXPECT_EQ(ImageCreate(8, 8, 24), nullptr);
        EXPECT_EQ(PtrLiveBlocks, live);
        // Disarms the countdown so that it cannot hit an allocation in a later test.
        PtrFailCountdown = 0;
    }
}

TEST(ImagePixelLimit, AllowsUpToTheLimitAndReportsAbove) {
    struct Case {
        int32_t limit, width, height;
        const char* path;
        const char* message;  // empty: allowed
    };
    // clang-format off
    const Case cases[] = {
        {0,         32767, 32767, nullptr, ""},  // no limit
        {12,        4,     3,     nullptr, ""},  // exactly the limit
        {12,        4,     4,     nullptr, "Test: pixels=4x4 ausserhalb des Bereichs (max 12)"},
        {12,        13,    1,     "a.jpg", "Test: file=a.jpg pixels=13x1 ausserhalb des Bereichs (max 12)"},
        {1,         0,     0,     nullptr, ""},  // 0 counts as 1
        {1,         2,     0,     nullptr, "Test: pixels=2x0 ausserhalb des Bereichs (max 1)"},
        {357848407, 10921, 32767, nullptr, ""},  // the largest colour picture of the record
        {357848407, 32767, 10922, nullptr,
         "Test: pixels=32767x10922 ausserhalb des Bereichs (max 357848407)"},
        {INT32_MAX, 32767, 32767, nullptr, ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        ScopedValue<int32_t> limit(ImageMaxPixels, c.limit);
        MsgCapture capture;
        const bool allowed = c.message[0] == '\0';
        // Reaching the limit is allowed and exceeding it is not: with 12, a 4 × 3 picture returns
        // 0 and 4 × 4 returns −1 with one message.
        EXPECT_EQ(ImagePixelLimit("Test", c.path, c.width, c.height), allowed ? 0 : -1);
        EXPECT_EQ(capture.Text(), allowed ? "" : std::string(c.message) + "\n");
    }
}

TEST(ImageFree, ReleasesBorrowedAndSeparateParts) {
    const int32_t live = PtrLiveBlocks;
    Image* none = nullptr;
    ImageFree(&none);
    EXPECT_EQ(none, nullptr);

    // Pixels from a larger base block, palette owned.
    void* base = PtrAlloc(1024);
    Image* image = ImageCreatePlus(4, 4, 8, static_cast<uint8_t*>(base) + 64);
    // The pixels start 64 bytes inside the block, so their own address cannot be freed. The base
    // pointer tells ImageFree which block to release.
    image->pixelBase = base;
    image->palette = static_cast<uint8_t*>(PtrAlloc(3 * 4));
    ImageFree(&image);
    EXPECT_EQ(PtrLiveBlocks, live);

    // Rows as blocks of their own; borrowed palette and pixels are left alone.
    uint8_t palette[6] = {};
    uint8_t pixels[256] = {};
    image = ImageCreatePlus(4, 2, 8, pixels);
    // The assignment replaces the flags and so also removes ImageFlagRowsInBlock. That makes
    // ImageFree release each row, while the two stack arrays, marked as not owned, must not reach
    // the allocator.
    image->flags = ImageFlagPaletteNotOwned | ImageFlagPixelsNotOwned;
    image->palette = palette;
    for (int r = 0; r < 2; ++r) image->rows[r] = static_cast<uint8_t*>(PtrAlloc(4));
    ImageFree(&image);
    EXPECT_EQ(PtrLiveBlocks, live);
}

TEST(ImagePixels, AccessorsUseTheDescribedBytesAndBits) {
    Image* image = ImageCreate(3, 3, 24);
    ImagePixelSetRGB(image, 0, 0, 1, 2, 3);
    const uint8_t* top = image->pixels + 2 * image->rowBytes;  // row 0 is last in the block
    EXPECT_EQ(top[0], 3);
    EXPECT_EQ(top[1], 2);
    EXPECT_EQ(top[2], 1);
    ImagePixelSet3(image, 2, 1, 7, 8, 9);
    uint8_t a = 0, b = 0, c = 0;
    ImagePixelGet3(image, 2, 1, &a, &b, &c);
    // Folds the three bytes into one number, so a swapped channel order would show as another
    // value than 789.
    EXPECT_EQ(a * 100 + b * 10 + c, 789);
    ImageFree(&image);

    image = ImageCreate(16, 2, 1);
    // Each value other than 0 sets the bit, so 5 reads back as 1. Pixel 9 is the second bit from
    // the left in byte 1: 0x80 >> 1 = 0x40.
    ImagePixelSet1(image, 9, 1, 5);
    EXPECT_EQ(image->rows[1][1], 0x40);
    EXPECT_EQ(ImagePixelGet1(image, 9, 1), 1);
    ImagePixelSet1(image, 9, 1, 0);
    EXPECT_EQ(image->rows[1][1], 0);
    ImageFree(&image);

    image = ImageCreate8(4, 1);
    ImagePixelSetRGB(image, 1, 0, 255, 200, 0);  // not 24-bit: the standard palette index
    // Red is level 5, green 200 is level 4 and blue is 0, so the index is 36 × 5 + 6 × 4 = 204.
    EXPECT_EQ(ImagePixelGet8(image, 1, 0), 204);
    ImagePixelSet8(image, 3, 0, 17);
    EXPECT_EQ(image->rows[0][3], 17);
    ImageFree(&image);
}

TEST(ImagePixels, SwapRBTwiceRestoresAndIgnoresPalettes) {
    Image* image = ImageCreate(2, 2, 24);
    image->colorModel = ImageModelRGB;
    ImagePixelSet3(image, 1, 1, 10, 20, 30);
    ImageSwapRB(image);
    EXPECT_EQ(image->colorModel, ImageModelBGR);
    // Byte 3 of the row is the first byte of pixel 1, because a 24-bit pixel takes three bytes.
    EXPECT_EQ(image->rows[1][3], 30);
    EXPECT_EQ(image->rows[1][5], 10);
    ImageSwapRB(image);
    EXPECT_EQ(image->colorModel, ImageModelRGB);
    EXPECT_EQ(image->rows[1][3], 10);
    image->colorModel = ImageModelPalette;
    ImageSwapRB(image);
    EXPECT_EQ(image->rows[1][3], 10);
    EXPECT_EQ(image->colorModel, ImageModelPalette);
    ImageFree(&image);
}

TEST(PaletteIndex, GreysAndCube) {
    struct Case {
        uint8_t r, g, b, want;
    };
    // Equal channels go to the grey entries from 216 on, even white, which the cube also has at
    // 215. Other colours become 36r + 6g + b with levels 0 to 5. A level changes between 42 and 43
    // and between 214 and 215: (42, 43, 44) gives 6 + 1 = 7, and (215, 214, 0) gives 180 + 24 =
    // 204.
    const Case cases[] = {{255, 255, 255, 255}, {0, 0, 0, 216},     {80, 80, 80, 228},
                          {255, 0, 0, 180},     {255, 200, 0, 204}, {42, 43, 44, 7},
                          {0, 0, 255, 5},       {215, 214, 0, 204}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b));
        EXPECT_EQ(PaletteIndexRGB(c.r, c.g, c.b), c.want);
    }
}

}  // namespace
