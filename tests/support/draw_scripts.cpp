/*
 * Draws fixed scenes on a software canvas and turns the pixels into one line of text and back. The
 * table in DrawScripts pairs each drawing function with the canvas size its fixed coordinates were
 * laid out for. DrawScriptRun paints one entry on white and reads the pixels back row by row;
 * DrawScriptLine writes them as text, and DrawScriptParse undoes that. Some scripts and
 * DrawScriptRun change global drawing settings and put them back afterwards, so a run leaves
 * nothing behind for the next, but two runs must not overlap in time.
 */
#include "tests/support/draw_scripts.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "image/display.h"
#include "image/image.h"
#include "image/palette.h"
#include "win/draw.h"
#include "win/rect.h"

namespace {

// The canvas background in DrawScriptRun, so a pixel that no script touches reads back as white.
constexpr GdiColour kWhite = GdiRgb(255, 255, 255);
constexpr GdiColour kRed = GdiRgb(255, 0, 0);
constexpr GdiColour kGreen = GdiRgb(0, 160, 0);
constexpr GdiColour kBlue = GdiRgb(0, 0, 255);
constexpr GdiColour kGrey = GdiRgb(90, 90, 90);

// A made-up but fixed colour for cell (x, y) of a picture.
GdiColour Shade(int32_t x, int32_t y) {
    // The casts keep the low eight bits, so large cells wrap round instead of saturating: Shade(7,
    // 0) has red 37 * 7 + 5 = 264, stored as 8, with green 21 and blue 29.
    return GdiRgb(static_cast<uint8_t>(37 * x + 11 * y + 5), static_cast<uint8_t>(71 * y + 3 * x),
                  static_cast<uint8_t>(13 * x * y + 29));
}

// An image of w × h at the given depth: 24 and 32 bits take Shade, 1, 4 and 8 bits an index
// pattern over a palette of their own (or none, for the standard palette).
Image* Picture(int16_t w, int16_t h, int16_t bits, bool palette) {
    // Returns null if the image cannot be made; otherwise the caller owns it and frees it with
    // ImageFree. The palette flag matters only up to 8 bits, because deeper images have no entries
    // here.
    Image* image = ImageCreate(w, h, bits);
    if (image == nullptr) return nullptr;
    // 2, 16 or 256 colours for 1, 4 or 8 bits; 0 marks an image that stores colours directly, and
    // the rest of the function branches on that.
    const int32_t entries = bits <= 8 ? 1 << bits : 0;
    if (entries > 0 && palette) {
        image->palette = PaletteCreate(static_cast<int16_t>(entries));
        image->paletteCount = static_cast<int16_t>(entries);
        image->colorModel = ImageModelPalette;
        for (int32_t i = 0; i < entries; ++i) {
            // Using i / 3 as the row makes all three channels vary along the palette. Entry 7 is
            // Shade(7, 2), which is red 30, green 163, blue 211, stored in that order from byte
            // 21.
            const GdiColour c = Shade(i, i / 3);
            image->palette[3 * i] = GdiRed(c);
            image->palette[3 * i + 1] = GdiGreen(c);
            image->palette[3 * i + 2] = GdiBlue(c);
        }
    } else if (entries == 0) {
        image->colorModel = ImageModelBGR;
    }
    for (int16_t y = 0; y < h; ++y) {
        for (int16_t x = 0; x < w; ++x) {
            if (entries == 0) {
                const GdiColour c = Shade(x, y);
                ImagePixelSetRGB(image, x, y, GdiRed(c), GdiGreen(c), GdiBlue(c));
                continue;
            }
            // The x * y term makes each row step differently, so a swapped or shifted row changes
            // the picture. The remainder keeps the index inside the palette: at 4 bits, pixel (3,
            // 2) gives 27 % 16 = 11.
            const auto index = static_cast<uint8_t>((x * 5 + y * 3 + x * y) % entries);
            uint8_t* row = image->rows[y];
            if (bits == 8) {
                row[x] = index;
            } else if (bits == 4) {
                // Two pixels share a byte, the even x in the high half. The mask keeps the
                // neighbour's half, so pixel 3 changes only the low half of byte 1.
                row[x / 2] = static_cast<uint8_t>(x % 2 == 0 ? (row[x / 2] & 0x0F) | index << 4
                                                             : (row[x / 2] & 0xF0) | index);
            } else {
                // Eight pixels share a byte, the leftmost in the highest bit: x = 10 is bit 0x20
                // of byte 1. The bit is set or cleared on its own, so the other seven keep their
                // values.
                const auto bit = static_cast<uint8_t>(0x80 >> (x % 8));
                row[x / 8] =
                    static_cast<uint8_t>(index != 0 ? row[x / 8] | bit : row[x / 8] & ~bit);
            }
        }
    }
    return image;
}

// An image drawn by one script and freed after it.
template <typename F>
void WithPicture(int16_t w, int16_t h, int16_t bits, bool palette, F draw) {
    // If the image cannot be made, draw is not called and that part of the canvas stays as it was.
    // The callback must not keep the pointer, which is freed as soon as it returns.
    Image* image = Picture(w, h, bits, palette);
    if (image == nullptr) return;
    draw(image);
    ImageFree(&image);
}

// A bitmap of w × h and the given depth made from Shade-like bytes, copied to (x, y).
void Bitmap(GdiDc* dc, int16_t w, int16_t h, int16_t bits, int16_t x, int16_t y) {
    // Bitmap rows are padded to a multiple of four bytes: five pixels of 24 bits need 15 bytes and
    // take 16, nine pixels of 1 bit take 4.
    const int32_t stride = (w * bits + 31) / 32 * 4;
    std::vector<uint8_t> data(static_cast<size_t>(stride * h));
    // Only the low byte is kept, so byte 14 is 658 + 2 = 660, stored as 148. The padding bytes are
    // filled as well.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 47 + i / 7);
    GdiObject* bitmap = BitmapCreate(w, h, 1, bits, data.data());
    if (bitmap == nullptr) return;
    DcDrawBitmap(dc, bitmap, x, y);
    // The bitmap goes before the vector with its bytes, which lives until the function returns.
    GdiDelete(bitmap);
}

void Lines(GdiDc* dc) {
    // Every direction from the centre, short and long slopes, end points left out.
    const int16_t ends[][2] = {{20, 10}, {20, 14}, {20, 20}, {14, 20}, {10, 20}, {6, 20},
                               {0, 20},  {0, 14},  {0, 10},  {0, 6},   {0, 0},   {6, 0},
                               {10, 0},  {14, 0},  {20, 0},  {20, 6},  {17, 2},  {3, 19}};
    int i = 0;
    for (const auto& e : ends) {
        // Each line has its own colour, as 37 * i stays distinct in its low byte for i from 0 to
        // 17. All of them start at (10, 10), so the drawing order decides what the shared pixels
        // show.
        DcLine(dc, 10, 10, e[0], e[1], Shade(i, 1));
        ++i;
    }
    DcLine(dc, 22, 3, 22, 3, kRed);  // no length: nothing
    DcLine(dc, 24, 2, 31, 19, kBlue);
    DcLine(dc, 31, 2, 24, 19, kGreen);
}

void WideLines(GdiDc* dc) {
    for (int16_t w = 2; w <= 6; ++w) {
        // Each width gets a band nine rows high: y runs 4, 13, 22, 31, 40. The last slanted line
        // ends at row 47, which leaves room for its width in the 52 rows of the canvas.
        const auto y = static_cast<int16_t>(4 + (w - 2) * 9);
        DcLineWidth(dc, 3, y, 20, y, w, kRed);
        DcLineWidth(dc, static_cast<int16_t>(26 + 6 * (w - 2)), 3,
                    static_cast<int16_t>(26 + 6 * (w - 2)), 30, w, kBlue);
        DcLineWidth(dc, 5, static_cast<int16_t>(y + 3), 17, static_cast<int16_t>(y + 7), w, kGreen);
    }
}

void Frames(GdiDc* dc) {
    GdiRect a{2, 2, 12, 9};
    DcFrameRectPen(dc, &a, kRed);
    GdiRect b{14, 2, 24, 9};
    DcFrameRectColour(dc, &b, kBlue);
    GdiRect c{2, 12, 12, 22};
    DcBoxRect(dc, &c, kGreen, kGrey);
    // This call is given no colours, so it depends on the pen and brush the context holds after
    // the calls before it; moving it can change the picture.
    GdiRect d{14, 12, 24, 22};
    DcRectangle(dc, &d);  // the context's own pen and brush
    GdiRect e{26, 2, 27, 3};
    DcFrameRectPen(dc, &e, kRed);  // one pixel's path
}

void Fills(GdiDc* dc) {
    GdiRect a{1, 1, 9, 7};
    DcFillRect(dc, &a, kRed);
    DcFillBox(dc, 10, 1, 5, 9, kBlue);
    GdiRect outer{1, 11, 20, 24}, inner{5, 14, 12, 19};
    DcFillOutside(dc, &outer, &inner, kGreen);
    // Left equals right, so the rectangle has no width although it is eight rows high.
    GdiRect empty{22, 2, 22, 10};
    DcFillRect(dc, &empty, kRed);
    GdiRect reversed{30, 10, 24, 2};
    DcFillRect(dc, &reversed, kGrey);    // right and bottom before left and top
    // This call takes a position and a size, not edges. Eight columns from -3 leave columns 0 to 4
    // on the canvas.
    DcFillBox(dc, -3, 25, 8, 4, kBlue);  // partly outside
}

void Borders(GdiDc* dc) {
    int16_t x = 1;
    // Positive, negative and zero depths in one row, each box nine pixels wide with one free
    // column after it. The last ends at x = 50 on a canvas of 52.
    for (int16_t depth : {1, 2, 3, -2, 0}) {
        GdiRect r{x, 1, static_cast<int32_t>(x + 9), 10};
        DcFrame3D(dc, &r, depth, 1);
        x = static_cast<int16_t>(x + 10);
    }
    GdiRect b{1, 12, 9, 20};
    DcBorder3D(dc, &b, 3, kRed, kBlue);
    GdiRect c{11, 12, 19, 20};
    DcBorder3D(dc, &c, -2, kRed, kBlue);
    // The script owns both pens. The red one serves DcBevel and DcBevelOuter, so neither pen is
    // deleted until both calls are done.
    GdiObject* red = GdiPenCreate(1, kRed);
    GdiObject* blue = GdiPenCreate(1, kBlue);
    GdiRect d{21, 12, 29, 20};
    DcBevel(dc, &d, red, blue);
    GdiRect e{31, 12, 39, 20};
    DcBevelOuter(dc, &e, red, kGreen);
    GdiDelete(red);
    GdiDelete(blue);
}

void Buttons(GdiDc* dc) {
    int16_t x = 0;
    for (int16_t style : {0, 1, 2}) {
        // Three styles in two states make six columns, 13 pixels apart, with the bare frame above
        // and the whole button below it. The colours DrawScriptRun sets keep the result
        // independent of the system's theme.
        for (int16_t pressed : {0, 1}) {
            GdiRect r{x, 0, static_cast<int32_t>(x + 12), 12};
            DcButtonFrame(dc, &r, pressed, style);
            GdiRect s{x, 14, static_cast<int32_t>(x + 12), 26};
            DcButton(dc, &s, pressed, nullptr, 0, 0, nullptr, 0, 0, style);
            x = static_cast<int16_t>(x + 13);
        }
    }
}

void Hatches(GdiDc* dc) {
    DcTextColours(dc, kBlue, GdiRgb(255, 255, 200));
    for (int16_t h = GdiHatchHorizontal; h <= GdiHatchDiagonalCross; ++h) {
        // Three hatches to a row. The parity of h changes the size too: h = 4 fills 11 × 12 pixels
        // from (15, 15), h = 3 fills 12 × 11 from (1, 15).
        const int32_t x = 1 + (h % 3) * 14, y = 1 + (h / 3) * 14;
        GdiRect r{x, y, x + 11 + h % 2, y + 12 - h % 2};
        DcHatchRect(dc, &r, h, kRed);
    }
}

void Patterns(GdiDc* dc) {
    struct Pattern {
        int16_t w, h;
        GdiRect at;
    };
    // No rectangle is a whole multiple of its pattern in both directions, so tiles are cut at an
    // edge; 3 × 3 in 12 × 11 fits across but not down. The last one also starts left of the
    // canvas.
    const Pattern patterns[] = {{2, 1, {1, 1, 12, 9}},
                                {3, 3, {15, 2, 27, 13}},
                                {8, 8, {3, 15, 16, 30}},
                                {10, 6, {19, 16, 40, 31}},
                                {5, 2, {-3, 33, 14, 38}}};
    for (const Pattern& p : patterns) {
        // Rows are padded to four bytes here too: a pattern five pixels wide takes 16 bytes a row,
        // so 5 × 2 needs 32.
        std::vector<uint8_t> data(static_cast<size_t>((p.w * 3 + 3) / 4 * 4 * p.h));
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 83 + 17);
        GdiObject* bitmap = BitmapCreate(p.w, p.h, 1, 24, data.data());
        if (bitmap == nullptr) continue;
        DcPatternRect(dc, &p.at, bitmap);
        GdiDelete(bitmap);
    }
}

void Bitmaps(GdiDc* dc) {
    // Without a colour table the small depths are grey levels; every depth, copied unscaled.
    Bitmap(dc, 9, 5, 1, 1, 1);
    // Seven pixels of 4 bits end halfway through the fourth byte, so the row has an unused half
    // byte before its end.
    Bitmap(dc, 7, 5, 4, 12, 1);
    Bitmap(dc, 6, 5, 8, 21, 1);
    Bitmap(dc, 5, 6, 24, 1, 8);
    Bitmap(dc, 6, 4, 32, 8, 8);
    // Six columns from x = 26 on a canvas 30 wide: the last two fall outside.
    Bitmap(dc, 6, 4, 24, 26, 24);  // partly outside
}

void Unscaled(GdiDc* dc) {
    int16_t x = 1;
    for (int16_t bits : {1, 4, 8, 24, 32}) {
        WithPicture(7, 6, bits, true, [&](Image* image) {
            ImageDraw(dc, image, x, 1, 7, 6, ImageDrawClip);
            ImageDraw(dc, image, x, 9, 4, 3, ImageDrawClip);  // the lower-left part
            // From column 3 of a picture seven wide only four columns remain for a box of five,
            // which leaves a gap of one column. The next call leaves three columns and two rows.
            ImageDrawPart(dc, image, x, 14, 5, 4, 3, 1, ImageDrawClip, 1);
            ImageDrawPart(dc, image, x, 20, 6, 5, 4, 3, ImageDrawClip, 1);  // gaps filled
        });
        x = static_cast<int16_t>(x + 8);
    }
    // Without a palette: the standard palette; and through palette indices.
    WithPicture(6, 5, 8, false, [&](Image* image) { ImageDraw(dc, image, 1, 27, 6, 5, 0); });
    // The setting is global and other scripts draw palette images too, so it must be put back
    // before this one returns.
    int16_t saved = ImageDibRgb;
    ImageDibRgb = 0;
    WithPicture(6, 5, 8, true, [&](Image* image) { ImageDraw(dc, image, 9, 27, 6, 5, 0); });
    WithPicture(6, 5, 4, true, [&](Image* image) { ImageDraw(dc, image, 17, 27, 6, 5, 0); });
    ImageDibRgb = saved;
}

void Enlarged(GdiDc* dc) {
    // Whole multiples: every source pixel becomes a block of the same size.
    WithPicture(5, 4, 24, true,
                [&](Image* image) { ImageDraw(dc, image, 1, 1, 15, 8, ImageDrawStretch); });
    // Four times in both directions, where the picture before it grows by 3 across and 2 down.
    // Keep the factors whole: the table compares this script exactly, while uneven scaling is only
    // measured.
    WithPicture(4, 3, 8, true,
                [&](Image* image) { ImageDraw(dc, image, 18, 1, 16, 12, ImageDrawStretch); });
    WithPicture(6, 5, 4, true, [&](Image* image) {
        ImageDrawPart(dc, image, 1, 14, 12, 10, 0, 0, ImageDrawStretch, 0);
    });
}

void Stretched(GdiDc* dc) {
    // No size here is a whole multiple of its source. The first and third pictures grow and the
    // second shrinks from 17 × 11 to 11 × 7, the case in which the two systems combine pixels
    // differently.
    WithPicture(13, 9, 24, true,
                [&](Image* image) { ImageDraw(dc, image, 1, 1, 20, 14, ImageDrawStretch); });
    WithPicture(17, 11, 24, true,
                [&](Image* image) { ImageDraw(dc, image, 23, 1, 11, 7, ImageDrawStretch); });
    WithPicture(9, 7, 8, true,
                [&](Image* image) { ImageDraw(dc, image, 1, 17, 23, 11, ImageDrawStretch); });
}

void Fitted(GdiDc* dc) {
    WithPicture(8, 4, 24, true, [&](Image* image) {
        ImageDraw(dc, image, 0, 0, 16, 16, ImageDrawFitCentre);  // 16 × 8, moved down by 4
        ImageDraw(dc, image, 18, 0, 16, 16, ImageDrawFit);
    });
    WithPicture(4, 8, 24, true, [&](Image* image) {
        // ImageDrawWindow has no mode argument, so the mode is set through the global default
        // around the call and restored after it.
        int16_t saved = ImageDrawModeDefault;
        ImageDrawModeDefault = ImageDrawFit;
        // The window form: the part right of the picture gets the colour.
        ImageDrawWindow(dc, image, 16, 32, kGrey);
        ImageDrawModeDefault = saved;
    });
}

void Tiled(GdiDc* dc) {
    WithPicture(5, 4, 24, true, [&](Image* image) {
        // The area is 22 × 14 and the tile 5 × 4, which fits a whole number of times in neither
        // direction, so some tiles are cut.
        GdiRect r{1, 1, 23, 15};
        ImageTile(dc, &r, 0, 0, image);
        GdiRect s{2, 17, 27, 31};
        ImageTile(dc, &s, 3, -2, image);
    });
}

// The box of DcTextRect is the platform's: filled in the background colour, the text clipped
// to it. Drawn in the background colour, the glyphs (whatever the font) leave the box alone.
void TextBox(GdiDc* dc) {
    // Text that escaped the box would show as green on the white canvas to its right, so clipping
    // can be compared exactly without depending on the font.
    DcTextColours(dc, kGreen, kGreen);
    GdiRect r{3, 2, 30, 11};
    DcTextRect(dc, &r, "A text far longer than its box");
}

void Texts(GdiDc* dc) {
    DcTextColours(dc, kBlue, GdiRgb(255, 255, 200));
    DcText(dc, 1, 1, "Rastrex 0.10");
    GdiRect r{2, 18, 40, 30};
    DcTextRect(dc, &r, "Fit, tile");
}

}  // namespace

// The list is built at the first call and lives until the program ends, so references to its
// entries stay valid. Exact entries carry a limit of 0 and no reason; measured ones carry both. A
// name must not contain an underscore, because DrawScriptParse would turn it into a space.
const std::vector<DrawScript>& DrawScripts() {
    static const std::vector<DrawScript> scripts = {
        {"lines", 34, 22, Lines, DrawRule::Exact, 0, ""},
        {"wide lines", 56, 52, WideLines, DrawRule::Measured, 0.2,
         "a pen wider than one pixel is a geometric pen with round ends there, laid out by the "
         "system's own polygon rule, where the software context repeats a square along the line"},
        {"frames", 30, 24, Frames, DrawRule::Exact, 0, ""},
        {"fills", 32, 30, Fills, DrawRule::Exact, 0, ""},
        {"borders", 52, 22, Borders, DrawRule::Exact, 0, ""},
        {"buttons", 80, 28, Buttons, DrawRule::Exact, 0, ""},
        {"hatches", 44, 30, Hatches, DrawRule::Exact, 0, ""},
        {"patterns", 42, 40, Patterns, DrawRule::Exact, 0, ""},
        {"bitmaps", 30, 28, Bitmaps, DrawRule::Exact, 0, ""},
        {"unscaled images", 42, 34, Unscaled, DrawRule::Exact, 0, ""},
        {"enlarged by whole factors", 36, 26, Enlarged, DrawRule::Exact, 0, ""},
        {"stretched images", 36, 30, Stretched, DrawRule::Measured, 0.1,
         "enlarging takes the same samples; shrinking combines the pixels it drops with the ones "
         "it keeps on the system (AND, its default stretch mode), where the software context "
         "takes the nearest sample"},
        {"fitted images", 36, 34, Fitted, DrawRule::Exact, 0, ""},
        {"tiled images", 30, 32, Tiled, DrawRule::Exact, 0, ""},
        {"clipped text box", 40, 16, TextBox, DrawRule::Exact, 0, ""},
        {"text", 64, 32, Texts, DrawRule::Measured, 0.6,
         "the system's font (smoothed) is not the software context's 4 x 6 cells"},
    };
    return scripts;
}

// Returns the pixels from the top row down, each row from left to right, so (x, y) is element y *
// width + x. The result is empty if the canvas cannot be made.
std::vector<GdiColour> DrawScriptRun(const DrawScript& script) {
    GdiDc* dc = GdiCanvasCreate(script.width, script.height, kWhite);
    if (dc == nullptr) return {};
    // The same button colours on both (the system's follow its theme).
    GdiColour saved[GdiSystemColourCount];
    // The whole table is saved, not just the three entries changed below, so colours a script
    // might alter are put back as well.
    std::memcpy(saved, GdiSystemColours, sizeof saved);
    GdiSystemColours[GdiColourButtonFace] = GdiRgb(192, 192, 192);
    GdiSystemColours[GdiColourButtonHighlight] = GdiRgb(255, 255, 255);
    GdiSystemColours[GdiColourButtonShadow] = GdiRgb(128, 128, 128);
    script.draw(dc);
    std::memcpy(GdiSystemColours, saved, sizeof saved);
    std::vector<GdiColour> pixels;
    for (int32_t y = 0; y < script.height; ++y) {
        for (int32_t x = 0; x < script.width; ++x) pixels.push_back(GdiPixelGet(dc, x, y));
    }
    GdiDcDelete(dc);
    return pixels;
}

std::string DrawScriptLine(const DrawScript& script, const std::vector<GdiColour>& pixels) {
    std::string line = script.name;
    // Spaces separate the fields of the line, so the name may not hold one: "wide lines" begins
    // its line as "wide_lines 56 52".
    for (char& c : line) {
        if (c == ' ') c = '_';
    }
    line += " " + std::to_string(script.width) + " " + std::to_string(script.height);
    // A space, six hexadecimal digits and the closing zero take 8 bytes. The mask below holds the
    // value to six digits.
    char word[12];
    for (GdiColour p : pixels) {
        std::snprintf(word, sizeof word, " %06X", static_cast<unsigned>(p & 0xFFFFFF));
        line += word;
    }
    return line;
}

// Returns false for a line that does not fit the format. The outputs may already be partly filled
// by then, so use them only after true.
bool DrawScriptParse(const std::string& line, std::string* name, int32_t* width, int32_t* height,
                     std::vector<GdiColour>* pixels) {
    const char* at = line.c_str();
    const char* space = std::strchr(at, ' ');
    if (space == nullptr) return false;
    name->assign(at, space);
    for (char& c : *name) {
        if (c == '_') c = ' ';
    }
    // Each number is read from where the previous one stopped. A missing number reads as 0, which
    // the check at the end rejects.
    char* end = nullptr;
    *width = static_cast<int32_t>(std::strtol(space, &end, 10));
    *height = static_cast<int32_t>(std::strtol(end, &end, 10));
    pixels->clear();
    for (;;) {
        char* next = nullptr;
        const unsigned long value = std::strtoul(end, &next, 16);
        // No digits were read: the end of the line or a word that is not a number. What follows is
        // ignored, and the count below shows whether pixels are missing.
        if (next == end) break;
        pixels->push_back(static_cast<GdiColour>(value));
        end = next;
    }
    // Both sizes are tested for being positive before the casts, since a negative one would become
    // a huge unsigned number. A 34 × 22 picture must bring exactly 748 pixels.
    return *width > 0 && *height > 0 &&
           pixels->size() == static_cast<size_t>(*width) * static_cast<size_t>(*height);
}
