/*
 * Draws small computed images onto canvases and compares what appears, either as a grid of letters
 * or pixel by pixel. The drawing tests hold each image in an ImageHolder, draw it on a Canvas and
 * translate the pixels through a legend from colours to letters. Drawing also depends on global
 * settings such as the gap colour, the default mode and the colour table format, which ScopedValue
 * sets for one scope. A scaled drawing leaves its target in ImageDrawnRect, so that rectangle must
 * be read before the next scaled drawing replaces it. Other tests look directly at bitmap
 * descriptions, palettes and object selection.
 */
#include "image/display.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "base/ptr.h"
#include "image/image.h"
#include "image/palette.h"
#include "tests/support/canvas.h"
#include "tests/support/support.h"

namespace {

// White is what an untouched canvas pixel is expected to be, so a stray or lacking pixel shows up
// as a wrong letter in the grid.
constexpr GdiColour kWhite = GdiRgb(255, 255, 255);
constexpr GdiColour kRed = GdiRgb(255, 0, 0);
constexpr GdiColour kBlue = GdiRgb(0, 0, 255);
// The gap green occurs in none of the test images, so a filled gap cannot be mistaken for image or
// background.
constexpr GdiColour kGap = GdiRgb(0, 255, 0);

// Owns one image and frees it at the end of the scope, also when a failed ASSERT leaves the test
// early. Copying is deleted because two holders would free the same image.
struct ImageHolder {
    explicit ImageHolder(Image* i) : image(i) {}
    ~ImageHolder() { ImageFree(&image); }
    ImageHolder(const ImageHolder&) = delete;
    ImageHolder& operator=(const ImageHolder&) = delete;
    Image* image;
};

// A 24-bit image (blue, green, red) whose pixel (x, y) has the colour `colour(x, y)`.
template <typename F>
Image* Make24(int16_t w, int16_t h, F colour) {
    Image* image = ImageCreate(w, h, 24);
    // A new image has the model ImageModelNone. The name set here matches the storage, since
    // ImagePixelSetRGB puts blue first in a 24-bit pixel.
    image->colorModel = ImageModelBGR;
    for (int16_t y = 0; y < h; ++y) {
        for (int16_t x = 0; x < w; ++x) {
            GdiColour c = colour(x, y);
            ImagePixelSetRGB(image, x, y, GdiRed(c), GdiGreen(c), GdiBlue(c));
        }
    }
    return image;
}

// Pixel (x, y) of a 4 × 3 image is shown as the letter 'a' + 4y + x.
GdiColour Cell(int x, int y) {
    // The twelve colours differ from one another, and the green of 7 keeps them apart from white,
    // gap, red and blue. Pixel (2, 1) is (21, 7, 11) and appears as 'a' + 4 + 2 = 'g'.
    return GdiRgb(static_cast<uint8_t>(10 * x + 1), 7, static_cast<uint8_t>(10 * y + 1));
}
std::map<GdiColour, char> CellLegend() {
    std::map<GdiColour, char> legend = {{kWhite, '.'}, {kGap, '#'}, {kRed, 'r'}, {kBlue, 'b'}};
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) legend[Cell(x, y)] = static_cast<char>('a' + 4 * y + x);
    }
    return legend;
}

// The two entry points anchor a clipped image differently. With a 2 × 2 box, ImageDraw keeps the
// lower-left corner and shows "ef" over "ij", while ImageDrawPart counts its source position from
// the top left and shows "ab" over "ef" from (0, 0).
TEST(ImageDisplay, UnscaledShowsTheRightCorner) {
    ImageHolder im(Make24(4, 3, Cell));
    ScopedValue<GdiColour> gap(ImageGapColour, kGap);
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; whatever a case
        // needs must come in through the two parameters or a global.
        void (*draw)(GdiDc*, Image*);
        std::string want;
    };
    // The last argument of ImageDrawPart decides whether box pixels without a source pixel are
    // filled. A box 3 wide from source column 2 finds just columns 2 and 3, so its third column
    // becomes '#' with 1 and stays '.' with 0.
    const Case cases[] = {
        {"draw, box smaller than the image: lower-left part",
         [](GdiDc* dc, Image* i) { ImageDraw(dc, i, 1, 1, 2, 2, ImageDrawClip); },
         Rows({".....", ".ef..", ".ij..", "....."})},
        {"draw, box larger than the image: the whole image",
         [](GdiDc* dc, Image* i) { ImageDraw(dc, i, 0, 0, 5, 4, ImageDrawClip); },
         Rows({"abcd.", "efgh.", "ijkl.", "....."})},
        {"part from (0, 0): upper-left part",
         [](GdiDc* dc, Image* i) { ImageDrawPart(dc, i, 1, 1, 2, 2, 0, 0, ImageDrawClip, 1); },
         Rows({".....", ".ab..", ".ef..", "....."})},
        {"part from (1, 1)",
         [](GdiDc* dc, Image* i) { ImageDrawPart(dc, i, 0, 0, 2, 2, 1, 1, ImageDrawClip, 0); },
         Rows({"fg...", "jk...", ".....", "....."})},
        {"part past the right edge, gaps filled",
         [](GdiDc* dc, Image* i) { ImageDrawPart(dc, i, 0, 0, 3, 2, 2, 0, ImageDrawClip, 1); },
         Rows({"cd#..", "gh#..", ".....", "....."})},
        {"part past the bottom edge, gaps filled",
         [](GdiDc* dc, Image* i) { ImageDrawPart(dc, i, 0, 0, 2, 3, 0, 1, ImageDrawClip, 1); },
         Rows({"ef...", "ij...", "##...", "....."})},
        {"part past both edges, gaps not filled",
         [](GdiDc* dc, Image* i) { ImageDrawPart(dc, i, 0, 0, 3, 3, 2, 1, ImageDrawClip, 0); },
         Rows({"gh...", "kl...", ".....", "....."})},
        {"source beyond the image: only the gap",
         [](GdiDc* dc, Image* i) { ImageDrawPart(dc, i, 1, 1, 2, 2, 9, 0, ImageDrawClip, 1); },
         Rows({".....", ".##..", ".##..", "....."})},
        {"section never fills gaps",
         [](GdiDc* dc, Image* i) { ImageDrawSection(dc, i, 0, 0, 3, 2, 2, 0, ImageDrawClip); },
         Rows({"cd...", "gh...", ".....", "....."})},
        {"null image draws nothing",
         [](GdiDc* dc, Image*) { ImageDrawPart(dc, nullptr, 0, 0, 3, 2, 0, 0, ImageDrawClip, 1); },
         Rows({".....", ".....", ".....", "....."})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The canvas is one column and one row larger than the image, so drawing past the image or
        // the box becomes visible. A new one for each case keeps earlier drawings out of the grid.
        Canvas canvas(5, 4);
        c.draw(canvas.dc, im.image);
        EXPECT_EQ(canvas.Grid(CellLegend()), c.want);
    }
}

TEST(ImageDisplay, FitCentreStretchAndWindow) {
    // 8 × 4: left half red, right half blue; the box is 4 × 4.
    ImageHolder im(Make24(8, 4, [](int x, int) { return x < 4 ? kRed : kBlue; }));
    const std::map<GdiColour, char> legend = {
        {kWhite, '.'}, {kRed, 'r'}, {kBlue, 'b'}, {kGap, '#'}};
    struct Case {
        const char* name;
        int16_t mode;
        // True sends the case through ImageDrawWindow, which has no mode parameter and takes the
        // mode from ImageDrawModeDefault.
        bool window;
        std::string want;
        // Right and bottom are exclusive: a drawing 4 wide and 2 high at the origin is {0, 0, 4,
        // 2}.
        GdiRect drawn;
    };
    // Fitting 8 × 4 into 4 × 4 halves both sides and gives 4 × 2. Centring splits the two free
    // rows, so the top moves to (4 − 2) / 2 = 1. Stretching ignores the proportions and fills the
    // whole box.
    const Case cases[] = {
        {"fit",
         ImageDrawFit,
         false,
         Rows({"rrbb.", "rrbb.", ".....", ".....", "....."}),
         {0, 0, 4, 2}},
        {"fit, centred",
         ImageDrawFitCentre,
         false,
         Rows({".....", "rrbb.", "rrbb.", ".....", "....."}),
         {0, 1, 4, 3}},
        {"stretch",
         ImageDrawStretch,
         false,
         Rows({"rrbb.", "rrbb.", "rrbb.", "rrbb.", "....."}),
         {0, 0, 4, 4}},
        {"other modes stretch",
         7,
         false,
         Rows({"rrbb.", "rrbb.", "rrbb.", "rrbb.", "....."}),
         {0, 0, 4, 4}},
        {"window, fitted: the rest filled",
         ImageDrawFit,
         true,
         Rows({"rrbb.", "rrbb.", "####.", "####.", "....."}),
         {0, 0, 4, 2}},
        {"window, stretched: nothing to fill",
         ImageDrawStretch,
         true,
         Rows({"rrbb.", "rrbb.", "rrbb.", "rrbb.", "....."}),
         {0, 0, 4, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(5, 5);
        if (c.window) {
            ScopedValue<int16_t> mode(ImageDrawModeDefault, c.mode);
            ImageDrawWindow(canvas.dc, im.image, 4, 4, kGap);
        } else {
            ImageDraw(canvas.dc, im.image, 0, 0, 4, 4, c.mode);
        }
        EXPECT_EQ(canvas.Grid(legend), c.want);
        // The rectangle is global and describes the latest scaled drawing, so it is compared right
        // after the draw of the same case.
        EXPECT_EQ(ImageDrawnRect.left, c.drawn.left);
        EXPECT_EQ(ImageDrawnRect.top, c.drawn.top);
        EXPECT_EQ(ImageDrawnRect.right, c.drawn.right);
        EXPECT_EQ(ImageDrawnRect.bottom, c.drawn.bottom);
    }

    // The described figures: 200 × 100 into 100 × 100.
    ImageHolder wide(Make24(200, 100, [](int, int) { return kRed; }));
    Canvas canvas(100, 100);
    // The width sets the scale of 1/2, so the height is 50. Centred, the free 50 rows are split
    // into 25 above and 25 below, which gives top 25 and bottom 75.
    ImageDraw(canvas.dc, wide.image, 0, 0, 100, 100, ImageDrawFit);
    EXPECT_EQ(ImageDrawnRect.bottom, 50);
    ImageDraw(canvas.dc, wide.image, 0, 0, 100, 100, ImageDrawFitCentre);
    EXPECT_EQ(ImageDrawnRect.top, 25);
    EXPECT_EQ(ImageDrawnRect.bottom, 75);
    // Unscaled drawing leaves the rectangle of the last scaled one.
    ImageDraw(canvas.dc, wide.image, 0, 0, 10, 10, ImageDrawClip);
    EXPECT_EQ(ImageDrawnRect.top, 25);
}

TEST(ImageDisplay, PartFitTruncatesWhereDrawRounds) {
    // 3 × 1 into 2 × 2: the fitted height is 2 × 0.5 / 1.5 = 0.67.
    ImageHolder im(Make24(3, 1, [](int, int) { return kRed; }));
    const std::map<GdiColour, char> legend = {{kWhite, '.'}, {kRed, 'r'}};
    // Two canvases keep the results apart. ImageDraw rounds 0.67 up to one row, which shows red;
    // ImageDrawPart cuts it to 0 rows, so nothing appears.
    Canvas a(2, 2), b(2, 2);
    ImageDraw(a.dc, im.image, 0, 0, 2, 2, ImageDrawFit);
    ImageDrawPart(b.dc, im.image, 0, 0, 2, 2, 0, 0, ImageDrawFit, 0);
    EXPECT_EQ(a.Grid(legend), Rows({"rr", ".."}));
    EXPECT_EQ(b.Grid(legend), Rows({"..", ".."}));
}

TEST(ImageDisplay, TilesFollowTheGrid) {
    // Pixel (x, y) of the 64 × 64 tile has red 2x, green 2y: every canvas pixel tells which
    // tile pixel it shows.
    ImageHolder tile(Make24(64, 64, [](int x, int y) {
        return GdiRgb(static_cast<uint8_t>(2 * x), static_cast<uint8_t>(2 * y), 9);
    }));
    // The offset shifts the pattern, not the rectangle: canvas pixel (x, y) shows tile pixel ((x +
    // offsetX) % 64, (y + offsetY) % 64). With offset (10, 20), pixel (60, 50) shows tile pixel
    // (6, 6), coloured (12, 12, 9).
    struct Case {
        int16_t offsetX, offsetY;
        GdiRect rect;
    };
    // The third rectangle starts inside a tile. The pattern is still counted from the canvas
    // origin, so its corner (5, 70) shows tile pixel (5, 6) and not (0, 0). The last rectangle
    // holds exactly two whole tiles.
    const Case cases[] = {{0, 0, {0, 0, 100, 100}},
                          {10, 20, {0, 0, 100, 100}},
                          {0, 0, {5, 70, 90, 101}},
                          {0, 0, {0, 0, 128, 64}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.offsetX << "," << c.offsetY << " " << c.rect.left << "," << c.rect.top);
        // The canvas reaches beyond each of the rectangles, so the loop also proves that pixels
        // outside stay white.
        Canvas canvas(130, 110);
        ImageTile(canvas.dc, &c.rect, c.offsetX, c.offsetY, tile.image);
        int wrong = 0;
        for (int y = 0; y < 110; ++y) {
            for (int x = 0; x < 130; ++x) {
                GdiColour want = kWhite;
                if (x >= c.rect.left && x < c.rect.right && y >= c.rect.top && y < c.rect.bottom) {
                    want = GdiRgb(static_cast<uint8_t>(2 * ((x + c.offsetX) % 64)),
                                  static_cast<uint8_t>(2 * ((y + c.offsetY) % 64)), 9);
                }
                // The counter rises for every wrong pixel but just the first three are named, so a
                // shifted pattern does not flood the output. The order of the && matters: a
                // correct pixel never reaches the increment.
                if (GdiPixelGet(canvas.dc, x, y) != want && wrong++ < 3) {
                    ADD_FAILURE() << "pixel " << x << "," << y;
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
    // A rectangle far larger than any surface finishes at once.
    Canvas small(4, 4);
    ImageHolder dot(Make24(1, 1, [](int, int) { return kRed; }));
    // The sides are 2^32 − 1 long, which does not fit in int32_t. The tiling has to be limited to
    // the 4 × 4 surface before it steps through 1 × 1 tiles.
    GdiRect huge{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
    ImageTile(small.dc, &huge, 0, 0, dot.image);
    EXPECT_EQ(GdiPixelGet(small.dc, 3, 3), kRed);
}

TEST(ImageDisplay, BitmapDescriptionAndColourTables) {
    struct Case {
        int16_t bits;
        // The number of entries does not simply follow from the depth: a 1-bit image also gets
        // room for 256.
        uint32_t tableEntries;
    };
    const Case cases[] = {{1, 256}, {4, 16}, {8, 256}, {24, 256}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        ImageHolder im(ImageCreate(5, 3, c.bits));
        GdiDibHeader* info = ImageDibHeader(im.image, 1);
        ASSERT_NE(info, nullptr);
        // The block is the 40-byte header plus four bytes per entry, so a 4-bit image needs 40 + 4
        // × 16 = 104 bytes and an 8-bit one 1064.
        EXPECT_EQ(PtrSize(info), 40 + 4 * c.tableEntries);
        EXPECT_EQ(info->headerSize, 40u);
        EXPECT_EQ(info->width, 5);
        EXPECT_EQ(info->height, 3);  // positive: bottom-up
        EXPECT_EQ(info->planes, 1);
        EXPECT_EQ(info->bitsPerPixel, c.bits);
        EXPECT_EQ(info->compression, 0u);
        // The size counts padded rows: a 24-bit row of 5 pixels has 15 bytes of colour but takes
        // 16, so three rows make 48.
        EXPECT_EQ(info->imageBytes, static_cast<uint32_t>(im.image->rowBytes) * 3);
        EXPECT_EQ(info->coloursUsed, 0u);
        // Without a palette of its own the table is PaletteStandard's: black, then (0, 0, 51).
        const auto* table = reinterpret_cast<const uint8_t*>(info + 1);
        // A table entry is stored as blue, green, red and a zero byte, which is why the 51 of the
        // second entry comes first in its four bytes.
        const uint8_t first[8] = {0, 0, 0, 0, 51, 0, 0, 0};
        EXPECT_EQ(std::memcmp(table, first, 8), 0);
        PtrFree(&info);

        // With 0 the header is followed by 16-bit palette indices instead of colours, and they
        // simply count up from 0. The first description had to be freed before its pointer is used
        // again.
        info = ImageDibHeader(im.image, 0);
        ASSERT_NE(info, nullptr);
        uint16_t indices[3] = {};
        std::memcpy(indices, info + 1, sizeof indices);
        EXPECT_EQ(indices[0], 0);
        EXPECT_EQ(indices[1], 1);
        EXPECT_EQ(indices[2], 2);
        PtrFree(&info);
    }
    EXPECT_EQ(ImageDibHeader(nullptr, 1), nullptr);
}

TEST(ImageDisplay, IndexedImagesShowTheirColours) {
    // 1-bit without a palette: 0 black, 1 the standard palette's (0, 0, 51).
    ImageHolder bw(ImageCreate(3, 1, 1));
    // Pixel 0 is never written, so the black expected of it also rests on the image starting with
    // zero pixels.
    ImagePixelSet1(bw.image, 1, 0, 1);
    // 4-bit with a 16-entry palette: index i is (16i, 0, 255 − 16i).
    ImageHolder nibbles(ImageCreate(3, 1, 4));
    nibbles.image->colorModel = ImageModelPalette;
    // The palette belongs to the image and goes with it in ImageFree. Green is left alone and is
    // expected to be 0 in the colours below.
    nibbles.image->palette = PaletteCreate(16);
    nibbles.image->paletteCount = 16;
    for (int i = 0; i < 16; ++i) {
        nibbles.image->palette[3 * i] = static_cast<uint8_t>(16 * i);
        nibbles.image->palette[3 * i + 2] = static_cast<uint8_t>(255 - 16 * i);
    }
    // The left pixel sits in the high four bits. Index 15 therefore gives (240, 0, 15), and the 3
    // in the second byte gives (48, 0, 207).
    nibbles.image->rows[0][0] = 0x0F;  // pixels 0 and 15
    nibbles.image->rows[0][1] = 0x30;  // pixel 3
    // Both table formats, colours and palette indices, must lead to the same pixels on the canvas.
    for (int16_t rgb : {int16_t{1}, int16_t{0}}) {
        SCOPED_TRACE(rgb);
        ScopedValue<int16_t> table(ImageDibRgb, rgb);
        Canvas canvas(3, 2);
        ImageDraw(canvas.dc, bw.image, 0, 0, 3, 1, ImageDrawClip);
        EXPECT_EQ(GdiPixelGet(canvas.dc, 0, 0), GdiRgb(0, 0, 0));
        EXPECT_EQ(GdiPixelGet(canvas.dc, 1, 0), GdiRgb(0, 0, 51));
        ImageDrawPart(canvas.dc, nibbles.image, 0, 1, 3, 1, 0, 0, ImageDrawClip, 0);
        EXPECT_EQ(GdiPixelGet(canvas.dc, 0, 1), GdiRgb(0, 0, 255));
        EXPECT_EQ(GdiPixelGet(canvas.dc, 1, 1), GdiRgb(240, 0, 15));
        EXPECT_EQ(GdiPixelGet(canvas.dc, 2, 1), GdiRgb(48, 0, 207));
    }
}

TEST(ImageDisplay, Grey236Palette) {
    GdiObject* palette = PaletteGrey236Handle();
    ASSERT_NE(palette, nullptr);
    GdiPaletteEntry entries[256] = {};
    ASSERT_EQ(GdiPaletteEntries(palette, 0, 256, entries), 236);
    std::string missing;
    int e = 0;
    // Walks the grey values and the entries together: an entry is consumed when it equals v,
    // otherwise v counts as missing. A duplicate or an entry out of order would block the walk,
    // and e would end below 236. The 20 missing values run from 6 to 177 in steps of 9, and 236 +
    // 20 = 256.
    for (int v = 0; v < 256; ++v) {
        if (e < 236 && entries[e].red == v) {
            EXPECT_EQ(entries[e].green, v);
            EXPECT_EQ(entries[e].flags, 0);
            ++e;
        } else {
            missing += std::to_string(v) + " ";
        }
    }
    EXPECT_EQ(e, 236);
    EXPECT_EQ(missing, "6 15 24 33 42 51 60 69 78 87 96 105 114 123 132 141 150 159 168 177 ");
    GdiDelete(palette);
}

TEST(ImageDisplay, GreyImagesUseThe236GreysExceptInImageDraw) {
    // An 8-bit grey image with its own 256-grey palette, on a palette device: the colour shown
    // is the nearest of the realised palette. Grey 6 is missing from the 236 greys; 5 and 7 tie
    // and the software context takes the lower entry.
    ImageHolder im(ImageCreate(1, 1, 8));
    im.image->colorModel = ImageModelGrey;
    im.image->palette = PaletteCreate(256);
    im.image->paletteCount = 256;
    for (int i = 0; i < 256; ++i) {
        for (int k = 0; k < 3; ++k) im.image->palette[3 * i + k] = static_cast<uint8_t>(i);
    }
    im.image->rows[0][0] = 6;
    // One palette device each: realising another palette on the same device recolours what is
    // already on it (as a palette screen does).
    Canvas first(1, 1), second(1, 1);
    GdiMetrics m = GdiScreenMetrics;
    // Eight bits per pixel turn the canvas into a palette device. The change is made on a copy, so
    // the global screen metrics stay as they are for other tests.
    m.bitsPerPixel = 8;
    GdiCanvasSetMetrics(first.dc, &m);
    GdiCanvasSetMetrics(second.dc, &m);
    // ImageDraw realises the image's own 256 greys and shows 6 exactly; ImageDrawPart goes through
    // the 236 greys and has to take a neighbour.
    ImageDraw(first.dc, im.image, 0, 0, 1, 1, ImageDrawClip);
    ImageDrawPart(second.dc, im.image, 0, 0, 1, 1, 0, 0, ImageDrawClip, 0);
    EXPECT_EQ(GdiPixelGet(first.dc, 0, 0), GdiRgb(6, 6, 6));
#if defined(_WIN32)
    // The system breaks the tie its own way: either neighbour is the nearest.
    const GdiColour tied = GdiPixelGet(second.dc, 0, 0);
    EXPECT_TRUE(tied == GdiRgb(5, 5, 5) || tied == GdiRgb(7, 7, 7)) << tied;
#else
    EXPECT_EQ(GdiPixelGet(second.dc, 0, 0), GdiRgb(5, 5, 5));
#endif
}

TEST(ImageDisplay, MemoryFailuresAndCleanUp) {
    ImageHolder im(Make24(2, 1, [](int, int) { return kRed; }));
    const std::map<GdiColour, char> legend = {{kWhite, '.'}, {kRed, 'r'}};
    // The counts are taken once the image exists, so at the end they must match exactly: whatever
    // the failed drawings allocated has to be gone again.
    int32_t blocks = PtrLiveBlocks, handles = GdiLiveHandles();
    {
        Canvas canvas(2, 1);
        // The countdown is armed after the canvas is built, so that 1 means the first allocation
        // inside ImageDraw. Without a description nothing can be drawn and the canvas stays white.
        ScopedValue<int32_t> fail(PtrFailCountdown, 1);  // the bitmap description
        ImageDraw(canvas.dc, im.image, 0, 0, 2, 1, ImageDrawStretch);
        EXPECT_EQ(canvas.Grid(legend), "..\n");
    }
    {
        Canvas canvas(2, 1);
        // The first allocation succeeds and the second fails. A 24-bit image carries its colours
        // in the pixels, so it is still drawn without a palette.
        ScopedValue<int32_t> fail(PtrFailCountdown, 2);  // the palette's block
        ImageDraw(canvas.dc, im.image, 0, 0, 2, 1, ImageDrawStretch);
        EXPECT_EQ(canvas.Grid(legend), "rr\n");
    }
    {
        Canvas canvas(2, 1);
        ScopedValue<int32_t> refuse(GdiRefuseCountdown, 1);  // the logical palette
        ImageDrawPart(canvas.dc, im.image, 0, 0, 2, 1, 0, 0, ImageDrawClip, 0);
        EXPECT_EQ(canvas.Grid(legend), "rr\n");
    }
    EXPECT_EQ(PtrLiveBlocks, blocks);
    EXPECT_EQ(GdiLiveHandles(), handles);
}

TEST(ImageDisplay, SelectObjectReportsAnEmptyResult) {
    Canvas canvas(1, 1);
    GdiObject* pen = GdiPenCreate(1, kRed);
    {
        MsgCapture capture;
        // Selecting returns the object that was selected before, which on a new canvas is the
        // stock black pen. Success reports nothing.
        EXPECT_EQ(DcSelectObject(canvas.dc, pen), GdiStock(GdiStockBlackPen));
        EXPECT_TRUE(capture.messages().empty());
        GdiObject* palette = PaletteStandardHandle();
        EXPECT_EQ(DcSelectObject(canvas.dc, palette), nullptr);  // palettes are not selectable
        ASSERT_EQ(capture.messages().size(), 1u);
        EXPECT_NE(capture.messages()[0].text.find("DcSelectObject"), std::string::npos);
        GdiDelete(palette);
    }
    // The pen is still selected after the failed palette call. It is replaced by the stock pen
    // first, because GDI objects must not be deleted while a device context holds them.
    DcSelectObject(canvas.dc, GdiStock(GdiStockBlackPen));
    EXPECT_EQ(GdiDelete(pen), 1);
}

}  // namespace
