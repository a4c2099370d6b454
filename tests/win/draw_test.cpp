/*
 * Checks the drawing primitives, bitmaps, button faces, text, screen metrics, menus, windows and
 * cursors of the window layer. Many drawing tests paint on a small Canvas, turn its pixels into
 * letters through a colour map and compare them with rows of text that picture the result. Menu
 * tests copy a parsed menu into plain data, or let a host function answer in place of a user.
 * Global settings are replaced through ScopedValue, and counts of live handles and menus show
 * whether a call left anything behind. Where the system's font or contexts differ from the
 * software context's, the two builds check different things.
 */
#include "win/draw.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#endif

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/support/canvas.h"
#include "tests/support/support.h"
#include "win/keybuf.h"
#include "win/rect.h"

namespace {

constexpr GdiColour kWhite = GdiRgb(255, 255, 255);
constexpr GdiColour kRed = GdiRgb(255, 0, 0);
constexpr GdiColour kBlue = GdiRgb(0, 0, 255);
constexpr GdiColour kBlack = 0;

// Letters for Canvas::Grid, which gives one string with a line end after each pixel row. Tests
// whose colours are not in this map bring their own.
const std::map<GdiColour, char> kInk = {{kWhite, '.'}, {kRed, 'r'}, {kBlue, 'b'}, {kBlack, 'k'}};

// Each case draws on a fresh 6 × 5 canvas that starts white, so a '.' is a pixel left alone or
// painted white.
TEST(Draw, PrimitivesAsPictures) {
    struct Case {
        const char* name;
        void (*draw)(GdiDc*);
        std::string want;
    };
    const Case cases[] = {
        {"frame path runs along right and bottom",
         [](GdiDc* dc) {
             // The pen's path includes the right and bottom coordinates: columns 1 to 4 and rows 1
             // to 3 are touched, one more each way than a fill of the same rectangle would cover.
             GdiRect r{1, 1, 4, 3};
             DcFrameRectPen(dc, &r, kRed);
         },
         Rows({"......", ".rrrr.", ".r..r.", ".rrrr.", "......"})},
        {"colour frame lies inside",
         [](GdiDc* dc) {
             // Same rectangle as above, but right and bottom are exclusive here: columns 1 to 3,
             // rows 1 to 2. At two rows high the frame has no interior left, so it looks like a
             // solid block.
             GdiRect r{1, 1, 4, 3};
             DcFrameRectColour(dc, &r, kRed);
         },
         Rows({"......", ".rrr..", ".rrr..", "......", "......"})},
        {"line leaves out its end point", [](GdiDc* dc) { DcLine(dc, 0, 2, 4, 2, kBlue); },
         Rows({"......", "......", "bbbb..", "......", "......"})},
        {"box: fill, then the outline",
         [](GdiDc* dc) {
             // The outline follows the path rule of the first case, so a rectangle of 3 × 3
             // becomes a picture of 4 × 4: red on columns and rows 0 and 3, with blue left visible
             // at 1 and 2. The outline has to come second, since the fill also covers row 0 and
             // column 0.
             GdiRect r{0, 0, 3, 3};
             DcBoxRect(dc, &r, kRed, kBlue);
         },
         Rows({"rrrr..", "rbbr..", "rbbr..", "rrrr..", "......"})},
        {"outside bands of the inner rectangle",
         [](GdiDc* dc) {
             // The hole is columns 2 to 4 and rows 1 to 2, the inner rectangle with its right and
             // bottom edges excluded. The four bands differ in thickness (2 left, 1 right, 1
             // above, 2 below), so a mix-up of sides changes the picture.
             GdiRect outer{0, 0, 6, 5}, inner{2, 1, 5, 3};
             DcFillOutside(dc, &outer, &inner, kBlue);
         },
         Rows({"bbbbbb", "bb...b", "bb...b", "bbbbbb", "bbbbbb"})},
#if !defined(_WIN32)
        // The software context's wide pen: a square along the line. (Windows draws round ends;
        // tests/windows measures the two against each other.)
        {"wide line", [](GdiDc* dc) { DcLineWidth(dc, 1, 2, 4, 2, 3, kRed); },
         Rows({"......", "rrrrr.", "rrrrr.", "rrrrr.", "......"})},
#endif
        {"hatch starts at the rectangle's corner",
         [](GdiDc* dc) {
             GdiRect r{1, 1, 5, 4};
             // White as the background colour makes the gaps between hatch lines read as '.', the
             // same as the bare canvas.
             DcTextColours(dc, kBlack, kWhite);
             DcHatchRect(dc, &r, GdiHatchDown, kRed);
         },
         Rows({"......", ".r....", "..r...", "...r..", "......"})},
        // The system's hatch cells: the horizontal line on row 3, the vertical on column 4.
        {"horizontal hatch",
         [](GdiDc* dc) {
             GdiRect r{0, 0, 6, 5};
             DcTextColours(dc, kBlack, kWhite);
             DcHatchRect(dc, &r, GdiHatchHorizontal, kRed);
         },
         Rows({"......", "......", "......", "rrrrrr", "......"})},
        {"vertical and crossed hatch",
         [](GdiDc* dc) {
             // The cell is counted from the corner of each rectangle. For s the vertical line
             // falls on column 1 + 4 = 5; the horizontal one would fall on row 2 + 3 = 5, which is
             // past the bottom edge, so the crossed hatch shows a vertical line alone.
             GdiRect r{0, 0, 6, 2}, s{1, 2, 6, 5};
             DcTextColours(dc, kBlack, kWhite);
             DcHatchRect(dc, &r, GdiHatchVertical, kRed);
             DcHatchRect(dc, &s, GdiHatchCross, kBlue);
         },
         Rows({"....r.", "....r.", ".....b", ".....b", ".....b"})},
        {"a rectangle given the other way round fills the other side of its edges",
         [](GdiDc* dc) {
             // With the edges in order, {1, 1, 5, 4} would fill columns 1 to 4 and rows 1 to 3.
             // Reversed, the fill covers columns 2 to 5 and rows 2 to 4: the same size, one pixel
             // further right and down.
             GdiRect r{5, 4, 1, 1};
             DcFillRect(dc, &r, kRed);
         },
         Rows({"......", "......", "..rrrr", "..rrrr", "..rrrr"})},
        {"bevel: first pen top and left, second bottom and right",
         [](GdiDc* dc) {
             // The pens belong to the case and must be deleted before it returns, because the loop
             // below counts live handles. Where the two pens meet, at the top right and bottom
             // left corners, the second one shows.
             GdiObject* red = GdiPenCreate(1, kRed);
             GdiObject* blue = GdiPenCreate(1, kBlue);
             GdiRect r{0, 0, 5, 4};
             DcBevel(dc, &r, red, blue);
             GdiDelete(red);
             GdiDelete(blue);
         },
         Rows({"rrrrb.", "r...b.", "r...b.", "bbbbb.", "......"})},
        {"outer bevel: edges with the pen, corners in the corner colour",
         [](GdiDc* dc) {
             GdiObject* red = GdiPenCreate(1, kRed);
             GdiRect r{0, 0, 5, 4};
             // Unlike DcBevel, one pen serves the four edges, and the corner pixels (0, 0), (4,
             // 0), (0, 3) and (4, 3) take the separate colour.
             DcBevelOuter(dc, &r, red, kBlue);
             GdiDelete(red);
         },
         Rows({"brrrb.", "r...r.", "r...r.", "brrrb.", "......"})},
        {"border: n outlines, colours swapped for negative n",
         [](GdiDc* dc) {
             GdiRect r{0, 0, 5, 5};
             // Two outlines are drawn, the second one pixel further in, which leaves just the
             // centre pixel (2, 2) untouched. As n is negative, the second colour, blue, goes to
             // the top and left and red to the bottom and right.
             DcBorder3D(dc, &r, -2, kRed, kBlue);
         },
         Rows({"bbbbr.", "bbbrr.", "bb.rr.", "brrrr.", "rrrrr."})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Read before the canvas exists, so the expected difference after drawing is the canvas's
        // own two handles; a pen or brush left over by the primitive would raise it further.
        int32_t live = GdiLiveHandles();
        Canvas canvas(6, 5);
        c.draw(canvas.dc);
        EXPECT_EQ(canvas.Grid(kInk), c.want);
        // Whatever the primitive made is gone and the context draws with its own pen again.
        EXPECT_EQ(GdiLiveHandles(), live + 2);  // the canvas and its bitmap
        // The rectangle has neither width nor height, so the drawing is confined to the last
        // pixel. Black there is the colour of the context's own pen; a pen left selected by one of
        // the cases would show in red or blue.
        GdiRect dot{5, 4, 5, 4};
        DcFrameRect(canvas.dc, &dot);
        GdiPenLine(canvas.dc, 6, 4);
        EXPECT_EQ(GdiPixelGet(canvas.dc, 5, 4), kBlack);
    }
}

TEST(Draw, Frame3DRaisedAndSunken) {
    // The highlight is white by default, like the canvas: shown in red here.
    ScopedValue<GdiColour> highlight(GdiSystemColours[GdiColourButtonHighlight], kRed);
    // std::map keeps the first of two equal keys. With a white highlight, the 'H' entry would be
    // dropped and the lit edges would print as '.', so the replacement above has to be in place
    // before this map is built.
    const std::map<GdiColour, char> shown = {{kWhite, '.'},
                                             {kRed, 'H'},
                                             {GdiSystemColour(GdiColourButtonShadow), 'S'},
                                             {DcFrame3DFill, 'F'}};
    struct Case {
        int16_t depth;
        std::string want;
    };
    // The size of the depth is the number of rings and its sign picks the lit side: 2 puts the
    // highlight at the top and left, -2 the shadow. The filled middle is what remains of 6 × 5, so
    // 6 - 4 = 2 by 5 - 4 = 1 pixels. Depth 0 still draws one sunken ring and leaves 4 × 3.
    const Case cases[] = {
        {2, Rows({"HHHHHH.", "HHHHHS.", "HHFFSS.", "HSSSSS.", "SSSSSS.", "......."})},
        {-2, Rows({"SSSSSS.", "SSSSSH.", "SSFFHH.", "SHHHHH.", "HHHHHH.", "......."})},
        {0, Rows({"SSSSSS.", "SFFFFH.", "SFFFFH.", "SFFFFH.", "HHHHHH.", "......."})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        Canvas canvas(7, 6);
        // One column and one row smaller than the canvas, so that drawing past the right or bottom
        // edge would be seen.
        GdiRect r{0, 0, 6, 5};
        DcFrame3D(canvas.dc, &r, c.depth, 1);
        EXPECT_EQ(canvas.Grid(shown), c.want);
    }
}

TEST(Draw, PatternBrushFollowsTheOrigin) {
    // A 2 × 1 pattern bitmap, red and blue (24-bit pixels are blue, green, red), repeated.
    const uint8_t row[8] = {0, 0, 255, 255, 0, 0, 0, 0};
    // Bitmap rows are padded to a multiple of four bytes: two pixels of 3 bytes take 6 and 2 bytes
    // of padding, the three pixels further down take 9 and 3.
    GdiObject* pattern = BitmapCreate(2, 1, 1, 24, row);
    ASSERT_NE(pattern, nullptr);
    int16_t w = 0, h = 0;
    BitmapGetSize(pattern, &w, &h);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 1);
    Canvas canvas(6, 1);
    // Starting at x = 1 tells the two possible origins apart. The pattern begins with red at the
    // rectangle's left edge; counted from the canvas's edge, x = 1 would be blue.
    GdiRect r{1, 0, 6, 1};
    DcPatternRect(canvas.dc, &r, pattern);
    EXPECT_EQ(canvas.Grid(kInk), ".rbrbr\n");
    GdiDelete(pattern);

    // The whole bitmap repeats, not an 8 × 8 cell of it: red, blue, black over ten pixels.
    const uint8_t three[12] = {0, 0, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0};
    pattern = BitmapCreate(3, 1, 1, 24, three);
    ASSERT_NE(pattern, nullptr);
    Canvas wide(10, 1);
    GdiRect all{0, 0, 10, 1};
    DcPatternRect(wide.dc, &all, pattern);
    // Pixel 8 decides: 8 mod 3 is 2, which is black, while a repeated cell of eight pixels would
    // start again with red there.
    EXPECT_EQ(wide.Grid(kInk), "rbkrbkrbkr\n");
    GdiDelete(pattern);
}

TEST(Draw, BitmapCopiedThroughAMemoryContext) {
    // 2 × 2, 24 bits, rows bottom-up: bottom row blue red, top row red blue.
    const uint8_t data[16] = {255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 255, 0, 0, 0, 0};
    GdiObject* bitmap = BitmapCreate(2, 2, 1, 24, data);
    ASSERT_NE(bitmap, nullptr);
    Canvas canvas(4, 3);
    // Taken after the bitmap and the canvas were made, so an equal count after the call means that
    // what DcDrawBitmap created for the copy is gone again.
    int32_t live = GdiLiveHandles();
    EXPECT_EQ(DcDrawBitmap(canvas.dc, bitmap, 1, 1), 0);
    EXPECT_EQ(canvas.Grid(kInk), Rows({"....", ".rb.", ".br."}));
    EXPECT_EQ(GdiLiveHandles(), live);
    {
        // With the countdown at 1 the copy fails and answers -1 instead of 0. The inner scope ends
        // before the next BitmapCreate, so that the null result there comes from its arguments and
        // not from a refusal.
        ScopedValue<int32_t> refuse(GdiRefuseCountdown, 1);
        EXPECT_EQ(DcDrawBitmap(canvas.dc, bitmap, 0, 0), -1);
    }
    // Sizes the platform cannot show give no bitmap; the size query then leaves its outputs.
    EXPECT_EQ(BitmapCreate(2, 2, 2, 24, data), nullptr);
    // Non-zero start values, different from each other, so that a query which clears or swaps its
    // outputs would be noticed.
    int16_t w = 7, h = 9;
    BitmapGetSize(nullptr, &w, &h);
    EXPECT_EQ(w, 7);
    EXPECT_EQ(h, 9);
    GdiDelete(bitmap);
}

TEST(Draw, ButtonFaceWithText) {
    Canvas canvas(16, 12);
    GdiRect r{0, 0, 16, 12};
    // The text's cell is painted in the background colour, so this has to be the face colour for
    // the cell to blend into the button.
    DcTextColours(canvas.dc, kBlack, GdiSystemColour(GdiColourButtonFace));
#if defined(_WIN32)
    // Windows: the system's font is not the 4 x 6 cells. The text starts at (3 + 1, 3 + 1):
    // nothing of it lies above or left of that; the rest is checked without text.
    DcButton(canvas.dc, &r, 0, nullptr, 0, 0, "I", 1, 1, 0);
    bool ink = false;
    // The range x 3 to 12, y 3 to 8 stays clear of the bevels: the shadow lines begin at column 13
    // and row 9. Whatever differs from the face in here must therefore come from the text.
    for (int32_t y = 3; y < 9; ++y) {
        for (int32_t x = 3; x < 13; ++x) {
            const bool face = GdiPixelGet(canvas.dc, x, y) == GdiSystemColour(GdiColourButtonFace);
            if (x < 4 || y < 4) {
                EXPECT_TRUE(face) << x << ", " << y;
            }
            ink = ink || !face;
        }
    }
    EXPECT_TRUE(ink);
    // Drawn again without text, which paints over the letter, so that the picture below does not
    // depend on the system's font.
    DcButton(canvas.dc, &r, 0, nullptr, 0, 0, "", 1, 1, 0);
#else
    DcButton(canvas.dc, &r, 0, nullptr, 0, 0, "I", 1, 1, 0);
#endif
    const std::map<GdiColour, char> legend = {{kWhite, 'W'},
                                              {kBlack, 'k'},
                                              {GdiSystemColour(GdiColourButtonFace), 'f'},
                                              {GdiSystemColour(GdiColourButtonShadow), 's'}};
    // Outer frame with face-coloured corners, white and face bevels top-left, two shadow lines
    // at the bottom-right, the face inside and "I" at (3 + 1, 3 + 1), its 4 × 6 cell in the
    // background colour.
#if defined(_WIN32)
    EXPECT_EQ(
        canvas.Grid(legend),
        Rows({"fkkkkkkkkkkkkkkf", "kWWWWWWWWWWWWWsk", "kWfffffffffffssk", "kWfffffffffffssk",
              "kWfffffffffffssk", "kWfffffffffffssk", "kWfffffffffffssk", "kWfffffffffffssk",
              "kWfffffffffffssk", "kWsssssssssssssk", "kssssssssssssssk", "fkkkkkkkkkkkkkkf"}));
#else
    // The cell at (4, 4) spans columns 4 to 7 and rows 4 to 9, so its last row reaches into the
    // first shadow line. That is why row 9 shows "ffff" between the shadow pixels: text is drawn
    // after the bevels.
    EXPECT_EQ(
        canvas.Grid(legend),
        Rows({"fkkkkkkkkkkkkkkf", "kWWWWWWWWWWWWWsk", "kWfffffffffffssk", "kWfffffffffffssk",
              "kWffkkkffffffssk", "kWfffkfffffffssk", "kWfffkfffffffssk", "kWfffkfffffffssk",
              "kWffkkkffffffssk", "kWssffffsssssssk", "kssssssssssssssk", "fkkkkkkkkkkkkkkf"}));
#endif
}

TEST(Draw, ButtonFrames) {
    // Green occurs in none of the bevels, so '.' marks exactly the pixels the frame leaves
    // untouched; on a white canvas they could not be told from the white bevel.
    const GdiColour back = GdiRgb(0, 255, 0);
    const std::map<GdiColour, char> legend = {{back, '.'},
                                              {kWhite, 'W'},
                                              {kBlack, 'k'},
                                              {GdiSystemColour(GdiColourButtonFace), 'f'},
                                              {GdiSystemColour(GdiColourButtonShadow), 's'}};
    struct Case {
        const char* name;
        int16_t pressed, style;
        std::string want;
    };
    // The untouched middle follows from the thickness of the frame. Raised: one outer line and two
    // bevels on each side leave 8 - 6 = 2 pixels. Pressed: one outer line and a single bevel leave
    // 8 - 4 = 4. Without the outer line, two bevels also leave 4. Deep: 1 + 1 + 4 lines on each
    // side use up the whole 12.
    const Case cases[] = {
        {"raised", 0, 0,
         Rows({"fkkkkkkf", "kWWWWWsk", "kWfffssk", "kWf..ssk", "kWf..ssk", "kWsssssk", "kssssssk",
               "fkkkkkkf"})},
        {"pressed", 1, 0,
         Rows({"fkkkkkkf", "ksssssfk", "ks....fk", "ks....fk", "ks....fk", "ks....fk", "kffffffk",
               "fkkkkkkf"})},
        {"no outer frame", 0, 1,
         Rows({"WWWWWWWs", "Wfffffss", "Wf....ss", "Wf....ss", "Wf....ss", "Wf....ss", "Wsssssss",
               "ssssssss"})},
        {"deep: white and black, then four face and shadow bevels", 0, 2,
         Rows({"fkkkkkkkkkkf", "kWWWWWWWWWkk", "kWfffffffskk", "kWffffffsskk", "kWfffffssskk",
               "kWffffsssskk", "kWfffssssskk", "kWffsssssskk", "kWfssssssskk", "kWsssssssskk",
               "kkkkkkkkkkkk", "fkkkkkkkkkkf"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first line of the picture gives the size of canvas and rectangle alike, so a new
        // case must be square, with as many rows as columns.
        auto side = static_cast<int32_t>(c.want.find('\n'));
        Canvas canvas(side, side, back);
        GdiRect r{0, 0, side, side};
        DcButtonFrame(canvas.dc, &r, c.pressed, c.style);
        EXPECT_EQ(canvas.Grid(legend), c.want);
    }
}

#if defined(_WIN32)
// Windows: the context's own font. Wider texts are wider, the clipped form fills its box in
// the background colour and draws nothing outside it, and a formatted text is drawn.
TEST(Draw, TextExtentAndClipping) {
    Canvas canvas(40, 30);
    int16_t w = 0, h = 0, w1 = 0, h1 = 0;
    DcTextExtent(canvas.dc, "AB", &w, &h);
    DcTextExtent(canvas.dc, "A", &w1, &h1);
    EXPECT_GT(w1, 0);
    EXPECT_GT(w, w1);
    EXPECT_EQ(h, h1);
    EXPECT_EQ(DcTextWidth(canvas.dc, ""), 0);
    DcTextColours(canvas.dc, kRed, kBlue);
    GdiRect r{2, 3, 12, 9};
    DcTextRect(canvas.dc, &r, "WWWW WWWW");
    bool ink = false;
    // Visits the whole canvas: outside the box a pixel must still be white, inside it at least one
    // must differ from the blue background. The text is far wider than the 10 pixel box, so
    // without clipping it would run out on the right.
    for (int32_t y = 0; y < 30; ++y) {
        for (int32_t x = 0; x < 40; ++x) {
            const GdiColour c = GdiPixelGet(canvas.dc, x, y);
            if (RectHasPoint(&r, static_cast<int16_t>(x), static_cast<int16_t>(y)) == 0) {
                EXPECT_EQ(c, kWhite) << x << ", " << y;
            } else {
                ink = ink || c != kBlue;
            }
        }
    }
    EXPECT_TRUE(ink);
    DcTextPrintf(canvas.dc, 4, 12, "%d", 7);
    bool drawn = false;
    // A pixel in the text or the background colour counts, so the check holds whatever shape the
    // font gives the digit.
    for (int32_t x = 4; x < 40; ++x) drawn = drawn || GdiPixelGet(canvas.dc, x, 12) != kWhite;
    EXPECT_TRUE(drawn);
}
#else
// The software context's built-in font: 4 × 6 cells.
TEST(Draw, TextCellsExtentAndClipping) {
    Canvas canvas(10, 6);
    int16_t w = 0, h = 0;
    DcTextExtent(canvas.dc, "AB", &w, &h);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 6);
    EXPECT_EQ(DcTextWidth(canvas.dc, ""), 0);
    DcTextColours(canvas.dc, kRed, kBlue);
    // Exactly one character cell. The picture then shows the whole cell painted, with blue behind
    // the glyph, and columns 4 to 9 still white.
    GdiRect r{0, 0, 4, 6};
    DcTextRect(canvas.dc, &r, "1");
    EXPECT_EQ(canvas.Grid(kInk), Rows({"bbrb......", "brrb......", "bbrb......", "bbrb......",
                                       "brrr......", "bbbb......"}));
    DcTextPrintf(canvas.dc, 4, 0, "%d", 7);
    EXPECT_EQ(GdiPixelGet(canvas.dc, 4, 0), kRed);
    EXPECT_EQ(GdiPixelGet(canvas.dc, 5, 4), kRed);  // the foot of the 7
    // x = 7 is the fourth column of the cell that starts at 4; the glyph leaves it free, so it has
    // the background colour.
    EXPECT_EQ(GdiPixelGet(canvas.dc, 7, 0), kBlue);
}

#endif

TEST(Draw, PaletteDeviceFillsWithTheNearestColour) {
    Canvas canvas(2, 1);
    // A changed copy is handed to this canvas, so GdiScreenMetrics keeps its value and needs no
    // restoring.
    GdiMetrics m = GdiScreenMetrics;
    m.bitsPerPixel = 8;
    GdiCanvasSetMetrics(canvas.dc, &m);
    DcFillBox(canvas.dc, 0, 0, 1, 1, GdiRgb(250, 10, 10));  // default colours: pure red nearest
    EXPECT_EQ(GdiPixelGet(canvas.dc, 0, 0), kRed);
    EXPECT_EQ(DcColourBits(canvas.dc), 8);
}

TEST(Metrics, ScreenAndVersion) {
    // Width and height differ, and so do the two resolutions, which makes swapped outputs visible.
    GdiMetrics m{1280, 1024, 340, 270, 120, 96, 32, 1};
    ScopedValue<GdiMetrics> screen(GdiScreenMetrics, m);
    int16_t w = 0, h = 0, dx = 0, dy = 0;
    ScreenPixelSize(&w, &h);
    ScreenDpi(&dx, &dy);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 1024);
    EXPECT_EQ(dx, 120);
    EXPECT_EQ(dy, 96);
    EXPECT_EQ(ScreenColourDepth(), 24);  // 32 is shown as 24
    uint8_t depth = 0;
    int16_t bytes = 0;
    ScreenColourBytes(&depth, &bytes);
    EXPECT_EQ(depth, 24);
    EXPECT_EQ(bytes, 3);
    // Written directly; the ScopedValue above still brings back the original metrics at the end.
    // Four bits are less than a byte, yet the size is reported as 1 and not 0.
    GdiScreenMetrics.bitsPerPixel = 4;
    ScreenColourBytes(&depth, &bytes);
    EXPECT_EQ(depth, 4);
    EXPECT_EQ(bytes, 1);

    ScopedValue<uint32_t> version(GdiVersionWord, 0x12345F03);  // 3.95, build bytes 12 34
    // The lowest byte is the major number 3 and the next, 0x5F = 95, the minor one: 3 × 100 + 95 =
    // 395.
    EXPECT_EQ(WinVersion(), 395);
    uint8_t a = 0, b = 0;
    WinVersionParts(&a, &b);
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 95);
    WinVersionBuild(&a, &b);
    EXPECT_EQ(a, 0x12);
    EXPECT_EQ(b, 0x34);
}

// ---- menus ----

struct Entry {
    int16_t kind;
    int id;
    std::string text;
    std::vector<Entry> sub;
    // Compares member by member and, through sub, level by level, so a single EXPECT_EQ covers a
    // whole menu.
    bool operator==(const Entry&) const = default;
};

// Copies a menu into entries, calling itself for an item that has a submenu. The result holds no
// menu handles; an item without a submenu gets an empty list, which is also what an empty submenu
// gives.
std::vector<Entry> Tree(GdiMenu* menu) {
    std::vector<Entry> out;
    for (int32_t i = 0; i < GdiMenuCount(menu); ++i) {
        GdiMenuItem item{};
        GdiMenuItemGet(menu, i, &item);
        out.push_back({item.kind, item.id, item.text,
                       item.submenu != nullptr ? Tree(item.submenu) : std::vector<Entry>{}});
    }
    return out;
}

// The cases fix how lines are read. A name with an identifier in braces is a command, a name
// without one opens a submenu that takes the following lines, and an empty line or the next title
// ends it. Blanks before a name are dropped, those between name and brace stay, as in "Item ". The
// equals sign or comma in the braces may be missing.
TEST(Menu, TextBecomesATree) {
    struct Case {
        const char* name;
        const char* text;
        std::vector<Entry> want;
    };
    const Entry separator{GdiMenuSeparator, 0, "", {}};
    // The first 255 characters fill one line, so the identifier lands in the continuation. The
    // letters thus become a title without a command, and the rest, which has no name, adds no
    // item.
    const std::string longLine = std::string(255, 'x') + "{=5}\n";
    // In the out-of-range case, 4294967397 is 2^32 + 101: cut to 32 bits it would pass for command
    // 101. It is treated as a title instead, like 70000, which does not fit 16 bits. Leading zeros
    // do not count against the length of a number, so Padded is still 101.
    const Case cases[] = {
        {"two submenus",
         "File\nOpen{=101}\nSave{102}\n-\nExit{=103}\n\nHelp\nAbout{=201}\n",
         {{GdiMenuSubmenu,
           0,
           "File",
           {{GdiMenuCommand, 101, "Open", {}},
            {GdiMenuCommand, 102, "Save", {}},
            separator,
            {GdiMenuCommand, 103, "Exit", {}}}},
          {GdiMenuSubmenu, 0, "Help", {{GdiMenuCommand, 201, "About", {}}}}}},
        {"identifier 0 is a title", "Print{=0}\n", {{GdiMenuSubmenu, 0, "Print", {}}}},
        {"line ends, blanks and the empty line",
         "  Top{ 7 }\r\nSub\r\n  Item {, 8}\r\n\r\nLast{=9}\x1a",
         {{GdiMenuCommand, 7, "Top", {}},
          {GdiMenuSubmenu, 0, "Sub", {{GdiMenuCommand, 8, "Item ", {}}}},
          {GdiMenuCommand, 9, "Last", {}}}},
        {"out-of-range identifiers",
         "Big{=70000}\nHuge{=4294967397}\nPadded{=000000000101}\n",
         {{GdiMenuSubmenu, 0, "Big", {}},
          {GdiMenuSubmenu, 0, "Huge", {{GdiMenuCommand, 101, "Padded", {}}}}}},
        {"a long line continues as the next one",
         longLine.c_str(),
         {{GdiMenuSubmenu, 0, std::string(255, 'x'), {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GdiMenu* menu = HmenuCreateStr(c.text);
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(Tree(menu), c.want);
        // Takes the address of the pointer in order to null it. No live menus afterwards means
        // that the submenus went together with their parent.
        MenuDestroy(&menu);
        EXPECT_EQ(menu, nullptr);
        EXPECT_EQ(GdiLiveMenus(), 0);
    }
}

// The host's answer to the next tracked menu and what it was shown.
uint16_t pick = 0;
int32_t shownX = 0, shownY = 0, shownFlags = 0;
// Installed as GdiMenuHost, it answers in place of a user: it records position and flags and
// returns pick, where 0 stands for a menu closed without a choice.
uint16_t Host(GdiMenu*, int32_t x, int32_t y, int32_t flags) {
    shownX = x;
    shownY = y;
    shownFlags = flags;
    return pick;
}

TEST(Menu, PopupGivesThePickedCommandOrMinusOne) {
    ScopedValue<GdiMenuHostFn> host(GdiMenuHost, Host);
    GdiWindow* window = GdiWindowCreate(1, nullptr, 100, 50);
    const char* text = "File\nOpen{=101}\nExit{=103}\n";
    pick = 103;
    EXPECT_EQ(MenuPopupShow(window, text, 10, 20), 103);
    EXPECT_EQ(shownX, 10);
    EXPECT_EQ(shownY, 20);
    EXPECT_EQ(shownFlags, 2);
    pick = 0;
    EXPECT_EQ(MenuPopupShow(window, text, 10, 20), -1);
    // Messages waiting when the menu comes up are dispatched by its message loop, commands and
    // others alike: only the pick is left.
    GdiMessagePost(window, GdiMessageCommand, 0x70000 | 5, 0);
    GdiMessagePost(window, 99, 1, 0);
    pick = 101;
    EXPECT_EQ(MenuPopupShow(window, text, 0, 0), 101);
    EXPECT_EQ(GdiMessageTake(window, 99, nullptr), 0);
    // The same waiting command without a pick: the result must be -1, and 5 would mean that the
    // queued message was mistaken for the choice.
    GdiMessagePost(window, GdiMessageCommand, 0x70000 | 5, 0);
    pick = 0;
    EXPECT_EQ(MenuPopupShow(window, text, 0, 0), -1);

    {
        // Pointer coordinates are relative to the window, whose origin is at (100, 50), so the
        // menu comes up at 100 + 3 and 50 + 4. MenuPopupShow above passes its position on
        // unchanged.
        ScopedValue<int16_t> px(InPointerX, 3), py(InPointerY, 4);
        pick = 101;
        EXPECT_EQ(MenuPopupAtPointer(window, text), 101);
        EXPECT_EQ(shownX, 103);
        EXPECT_EQ(shownY, 54);
    }
    {
        MsgCapture capture;
        ScopedValue<int32_t> refuse(GdiRefuseCountdown, 1);
        // A menu that cannot be created gives the same -1 as one closed without a choice; the
        // reported message is what tells the two apart.
        EXPECT_EQ(MenuPopupShow(window, text, 0, 0), -1);
        ASSERT_EQ(capture.messages().size(), 1u);
        EXPECT_NE(capture.messages()[0].text.find("HmenuCreateStr"), std::string::npos);
    }
    EXPECT_EQ(GdiLiveMenus(), 0);
    GdiWindowDestroy(window);
}

// The first in the system's order, from the top of the Z order, where a new window goes: of
// two windows of the instance the newer one.
TEST(Window, FindInstanceTakesTheFirstWithoutParent) {
    GdiWindow* other = GdiWindowCreate(7, nullptr, 0, 0);
    GdiWindow* main = GdiWindowCreate(8, nullptr, 0, 0);
    GdiWindow* later = GdiWindowCreate(8, nullptr, 0, 0);
    // Also of instance 8 and created last, hence first in the order, but it has a parent and must
    // be passed over in favour of later.
    GdiWindow* owned = GdiWindowCreate(8, other, 0, 0);
    EXPECT_EQ(WindowFindInstance(8), later);
    EXPECT_EQ(WindowFindInstance(9), nullptr);
    int16_t x = 0, y = 0;
    // 32000 + 1000 = 33000 exceeds the largest 16-bit value, while -5 + 2 = -3 shows that negative
    // positions pass through as they are.
    GdiWindow* placed = GdiWindowCreate(9, nullptr, 32000, -5);
    WindowClientToScreen(placed, 1000, 2, &x, &y);
    EXPECT_EQ(x, 32767);  // limited to 16 bits, not wrapped
    EXPECT_EQ(y, -3);
    // The window called owned is destroyed before its parent, because on Windows destroying a
    // parent takes its children with it.
    for (GdiWindow* w : {placed, later, main, owned, other}) GdiWindowDestroy(w);
}

// A host's own contexts and windows join the layer; anything else is refused. (The software
// context has no contexts but its own; on Windows a context from the system itself.)
TEST(Window, HostContextsAndWindowsAreAdopted) {
    EXPECT_EQ(GdiDcAdopt(nullptr), nullptr);
    EXPECT_EQ(GdiWindowAdopt(nullptr), nullptr);
    GdiWindow* window = GdiWindowCreate(3, nullptr, 0, 0);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(GdiWindowAdopt(window), window);
    GdiWindowDestroy(window);
    // The variable still holds the old address, but it no longer names a live window, so adoption
    // gives null.
    EXPECT_EQ(GdiWindowAdopt(window), nullptr);
#if defined(_WIN32)
    HDC screen = GetDC(nullptr);
    HDC hdc = CreateCompatibleDC(screen);
    // A new memory context starts with a monochrome bitmap, and one made compatible with it would
    // be monochrome too, so the screen's context is used here and may be released only afterwards.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 4, 2);  // in the screen's colours
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(hdc, bitmap);
    const int32_t live = GdiLiveHandles();
    GdiDc* dc = GdiDcAdopt(hdc);
    ASSERT_NE(dc, nullptr);
    DcFillBox(dc, 0, 0, 2, 2, kRed);
    EXPECT_EQ(GdiPixelGet(dc, 1, 1), kRed);
    EXPECT_EQ(GdiDcDelete(dc), 0);  // the host's to give back
    // Ends the adoption without destroying hdc: the handle count returns to its earlier value, and
    // GetPixel can still read the red pixel through the host's own handle.
    GdiDcForget(dc);
    EXPECT_EQ(GdiLiveHandles(), live);
    EXPECT_EQ(GetPixel(hdc, 1, 1), kRed);
    // A bitmap cannot be deleted properly while it is selected into a context, so the old one goes
    // back in first.
    SelectObject(hdc, old);
    DeleteObject(bitmap);
    DeleteDC(hdc);
#else
    Canvas canvas(2, 2);
    EXPECT_EQ(GdiDcAdopt(canvas.dc), canvas.dc);
    int dummy = 0;
    EXPECT_EQ(GdiDcAdopt(&dummy), nullptr);
    // Forgetting one of the layer's own contexts leaves it alive; the second adoption returns the
    // same pointer.
    GdiDcForget(canvas.dc);
    EXPECT_EQ(GdiDcAdopt(canvas.dc), canvas.dc);
#endif
}

// ---- cursors ----

TEST(Cursor, SetSavesAndRestoreBringsBack) {
    // Keeps the cursor that was set before the test, so that the last line can put it back.
    GdiCursor* start = GdiCursorSet(CursorArrow());
    struct Case {
        const char* name;
        void (*steps)();
        GdiCursor* (*want)();
    };
    // A set saves the cursor it replaces: after wait and then beam, one restore leads back to
    // wait, not to the arrow. With nothing saved, a restore leaves the current cursor as it is.
    const Case cases[] = {
        {"wait, restore", [] { CursorSetWait(), CursorRestore(); }, CursorArrow},
        {"wait, beam, restore", [] { CursorSetWait(), CursorSetIBeam(), CursorRestore(); },
         CursorWait},
        {"restore twice", [] { CursorSetIBeam(), CursorRestore(), CursorRestore(); }, CursorArrow},
        {"restore without a saved cursor", [] { CursorRestore(); }, CursorArrow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Needed before each case, since the second one ends with the wait cursor.
        GdiCursorSet(CursorArrow());
        c.steps();
        EXPECT_EQ(GdiCursorCurrent(), c.want());
    }
    EXPECT_EQ(CursorWait(), GdiCursorShared(GdiCursorShapeWait));
    EXPECT_NE(CursorWait(), CursorIBeam());
    GdiCursorSet(start);
}

}  // namespace
