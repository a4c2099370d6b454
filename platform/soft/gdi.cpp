// Software display: contexts draw into bitmaps of 0x00BBGGRR words held in memory.
// Takes drawing calls, gives pixels a test can read back. The hard part is keeping the
// selection rules (what is selected where, what may be deleted) so that a caller which forgets
// to restore or delete a handle shows it in GdiLiveHandles.
#include "platform/gdi.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <unordered_set>
#include <vector>

// Contexts and drawing objects live as heap items whose addresses serve as handles, and the shared
// set behind Live records which of them exist. The public functions check a handle there or by its
// stock flag, then change the context's state or turn the request into single pixels, which Plot
// writes into the context's target bitmap. Selecting raises an object's selection count and
// replacing it lowers the count, and GdiDelete refuses an object whose count is above zero. A
// palette takes effect in two steps: GdiPaletteSelect attaches it, and GdiPaletteRealise copies
// its colours to the device.
constinit int32_t GdiRefuseCountdown = 0;
// NewDc copies these values into the context, so a later change leaves the metrics of existing
// contexts alone. The shared screen bitmap does follow a change, the next time ScreenBitmap runs.
constinit GdiMetrics GdiScreenMetrics = {1024, 768, 270, 203, 96, 96, 32, 1};

// The kind decides which fields of GdiObject count. A pattern brush is the one mix: it stays a
// Brush but fills the bitmap fields with its cell.
enum class Kind { Pen, Brush, Bitmap, Palette };
enum class BrushKind { Solid, Hatch, Pattern };

struct GdiObject {
    Kind kind = Kind::Pen;
    bool stock = false;
    // How many context slots hold the object through Hold. It decides whether GdiDelete may free
    // an object and whether a bitmap may enter a second context. For stock objects the number has
    // no effect, as both checks let them pass first.
    int32_t selections = 0;
    // pen and brush
    int32_t width = 1;
    GdiColour colour = 0;
    BrushKind brush = BrushKind::Solid;
    int16_t hatch = 0;
    // bitmap
    int32_t bitmapWidth = 0;
    int32_t bitmapHeight = 0;
    std::vector<GdiColour> pixels;  // top row first
    // palette
    std::vector<GdiPaletteEntry> entries;
};

enum class DcKind { Screen, Canvas, Memory };

// The bitmap behind `target` depends on the kind: the shared screen bitmap, the canvas's own one,
// or whichever bitmap is selected into a memory context. Only a canvas sets `owned`, and FreeDc
// deletes that bitmap with the context.
struct GdiDc {
    DcKind kind = DcKind::Memory;
    GdiMetrics metrics{};
    GdiObject* target = nullptr;  // the bitmap drawn on
    GdiObject* owned = nullptr;   // a canvas's own bitmap
    GdiObject* pen = nullptr;
    GdiObject* brush = nullptr;
    GdiObject* palette = nullptr;
    // Empty until GdiPaletteRealise runs; until then Nearest falls back to the stock palette.
    std::vector<GdiPaletteEntry> realised;  // the device's colours on a palette device
    GdiPoint position{0, 0};
    // The point where hatch and pattern cells start. Moving it shifts the pattern inside a filled
    // area but not the area itself.
    GdiPoint brushOrigin{0, 0};
    GdiColour text = 0;
    GdiColour back = 0x00FFFFFF;
};

namespace {

// Contexts and objects share one set of plain addresses, so a lookup need not read the memory
// behind the pointer. The set is built at the first call, so it is ready whenever something
// registers.
std::unordered_set<const void*>& Live() {
    static std::unordered_set<const void*> live;
    return live;
}

// Counts down to one failure: with 3 in GdiRefuseCountdown the next two creations succeed, the
// third is refused, and the counter then rests at 0, which refuses nothing. Creators check their
// arguments before they call this, so an invalid request uses up no count.
bool Refused() {
    if (GdiRefuseCountdown <= 0) return false;
    return --GdiRefuseCountdown == 0;
}

// Returns the object by value and does not register it. Besides the permanent stock objects, this
// also serves for a short-lived brush on the stack, as in GdiTextDrawClipped.
GdiObject MakeStock(Kind kind, GdiColour colour) {
    GdiObject o;
    o.kind = kind;
    o.stock = true;
    o.colour = colour;
    return o;
}

// The default palette: the 16 colours of black, the dark and light primaries, greys, white.
std::vector<GdiPaletteEntry> DefaultEntries() {
    static const uint8_t values[16][3] = {
        {0, 0, 0},     {128, 0, 0},     {0, 128, 0},     {128, 128, 0},  {0, 0, 128}, {128, 0, 128},
        {0, 128, 128}, {192, 192, 192}, {128, 128, 128}, {255, 0, 0},    {0, 255, 0}, {255, 255, 0},
        {0, 0, 255},   {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
    std::vector<GdiPaletteEntry> out;
    // The fourth value, the entry's flags, stays 0. The order matters, because Nearest keeps the
    // first of equally near colours.
    for (const auto& v : values) out.push_back({v[0], v[1], v[2], 0});
    return out;
}

// The objects are static, so their addresses hold for the whole process and can be compared, as
// GdiSelect does with the stock bitmap. They are built once and do not appear in the live count.
GdiObject& StockObject(int16_t which) {
    static GdiObject blackPen = MakeStock(Kind::Pen, 0);
    static GdiObject whitePen = MakeStock(Kind::Pen, 0x00FFFFFF);
    static GdiObject whiteBrush = MakeStock(Kind::Brush, 0x00FFFFFF);
    static GdiObject blackBrush = MakeStock(Kind::Brush, 0);
    static GdiObject palette = [] {
        GdiObject o = MakeStock(Kind::Palette, 0);
        o.entries = DefaultEntries();
        return o;
    }();
    static GdiObject bitmap = [] {
        GdiObject o = MakeStock(Kind::Bitmap, 0);
        o.bitmapWidth = 1;
        o.bitmapHeight = 1;
        o.pixels.assign(1, 0);
        return o;
    }();
    switch (which) {
        case GdiStockBlackPen: return blackPen;
        case GdiStockWhitePen: return whitePen;
        case GdiStockWhiteBrush: return whiteBrush;
        case GdiStockBlackBrush: return blackBrush;
        case GdiStockPalette: return palette;
        // Reached by StockBitmap, which passes -1. GdiStock checks its range first, so a caller
        // cannot ask for the bitmap by such a number.
        default: return bitmap;
    }
}

GdiObject* StockBitmap() { return &StockObject(-1); }

// Stock objects are accepted by their flag because they are not entered in Live; otherwise they
// would count as handles somebody forgot to delete.
bool IsObject(const GdiObject* o) {
    if (o == nullptr) return false;
    if (o->stock) return true;
    return Live().count(o) != 0;
}

// Looks the address up without reading through it, which lets GdiDcAdopt test a pointer that came
// from outside.
bool IsDc(const GdiDc* dc) { return dc != nullptr && Live().count(dc) != 0; }

template <typename T>
T* Register(T* item) {
    Live().insert(item);
    return item;
}

void Unregister(const void* item) { Live().erase(item); }

void Hold(GdiObject* o) {
    if (o != nullptr) ++o->selections;
}
// Stops at zero, because NewDc puts its stock pen, brush and palette into the slots without Hold,
// while FreeDc and GdiSelect let go of whatever they find there.
void LetGo(GdiObject* o) {
    if (o != nullptr && o->selections > 0) --o->selections;
}

// The screen: one bitmap that follows GdiScreenMetrics (capped so a test can set huge
// metrics without the platform allocating gigabytes).
GdiObject& ScreenBitmap() {
    static GdiObject screen = MakeStock(Kind::Bitmap, 0);
    int32_t w = std::clamp(GdiScreenMetrics.pixelsX, 1, 4096);
    int32_t h = std::clamp(GdiScreenMetrics.pixelsY, 1, 4096);
    // A new size refills the screen with white and loses what was drawn. The object keeps its
    // address, so screen contexts already open go on with the resized bitmap.
    if (screen.bitmapWidth != w || screen.bitmapHeight != h) {
        screen.bitmapWidth = w;
        screen.bitmapHeight = h;
        screen.pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0x00FFFFFF);
    }
    return screen;
}

// Leaves `target` null; the caller must set it before handing the context out, since some drawing
// functions read it unchecked.
GdiDc* NewDc(DcKind kind, const GdiMetrics& metrics) {
    auto* dc = new GdiDc;
    dc->kind = kind;
    dc->metrics = metrics;
    dc->pen = &StockObject(GdiStockBlackPen);
    dc->brush = &StockObject(GdiStockWhiteBrush);
    dc->palette = &StockObject(GdiStockPalette);
    return Register(dc);
}

// Selected objects are only let go, not deleted: they stay live until their owner calls GdiDelete.
// The target is let go for memory contexts alone, because the screen and canvas contexts set
// theirs without Hold.
void FreeDc(GdiDc* dc) {
    LetGo(dc->pen);
    LetGo(dc->brush);
    LetGo(dc->palette);
    if (dc->kind == DcKind::Memory) LetGo(dc->target);
    if (dc->owned != nullptr) {
        Unregister(dc->owned);
        delete dc->owned;
    }
    Unregister(dc);
    delete dc;
}

// The squared distance, which orders colours as the root would. Its greatest value is 3 × 255² =
// 195075, well inside 32 bits.
int32_t Distance(const GdiPaletteEntry& e, GdiColour c) {
    int32_t dr = e.red - GdiRed(c), dg = e.green - GdiGreen(c), db = e.blue - GdiBlue(c);
    return dr * dr + dg * dg + db * db;
}

GdiColour Nearest(const GdiDc* dc, GdiColour colour) {
    colour &= 0x00FFFFFF;
    // Devices with more than 8 bits per pixel over all planes show the colour as given. With 8 × 1
    // or 1 × 4 the search below replaces it by an entry of the realised palette.
    if (dc->metrics.bitsPerPixel * dc->metrics.planes > 8) return colour;
    const std::vector<GdiPaletteEntry>& set =
        dc->realised.empty() ? StockObject(GdiStockPalette).entries : dc->realised;
    size_t best = 0;
    int32_t bestDistance = std::numeric_limits<int32_t>::max();
    for (size_t i = 0; i < set.size(); ++i) {
        int32_t d = Distance(set[i], colour);
        // Strictly less, so among equally near entries the lowest index wins and the result does
        // not vary.
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return GdiRgb(set[best].red, set[best].green, set[best].blue);
}

// Every pixel reaches the bitmap here: outside pixels are dropped, a palette device shows the
// nearest colour it has.
void Plot(GdiDc* dc, int32_t x, int32_t y, GdiColour colour) {
    GdiObject* t = dc->target;
    // Callers may pass coordinates far outside the bitmap; this test is what keeps the index below
    // in range.
    if (t == nullptr || x < 0 || y < 0 || x >= t->bitmapWidth || y >= t->bitmapHeight) return;
    t->pixels[static_cast<size_t>(y) * static_cast<size_t>(t->bitmapWidth) +
              static_cast<size_t>(x)] = Nearest(dc, colour);
}

void PlotPen(GdiDc* dc, int32_t x, int32_t y) {
    int32_t w = std::max(dc->pen->width, 1);
    // Centres a square of w × w pixels on the point; for an even width the extra pixel goes right
    // and down. Width 3 covers -1 to 1, width 4 covers -1 to 2, and width 2 covers 0 to 1.
    int32_t from = -(w - 1) / 2;
    for (int32_t dy = from; dy < from + w; ++dy) {
        for (int32_t dx = from; dx < from + w; ++dx) Plot(dc, x + dx, y + dy, dc->pen->colour);
    }
}

// The remainder in C++ takes the sign of v, so it is shifted to 0 ... 7: -1 gives 7. Without this
// a hatch would break at the left of and above the brush origin.
int32_t Mod8(int32_t v) { return ((v % 8) + 8) % 8; }

// The system's 8 × 8 hatch cells: the horizontal line lies on row 3 and the vertical one on
// column 4 of the cell (counted from the brush origin), the diagonals run through its corners.
bool HatchSet(int16_t hatch, int32_t px, int32_t py) {
    // px and py must already be reduced to 0 ... 7. The default branch draws both diagonals, the
    // last style GdiBrushHatched admits.
    switch (hatch) {
        case GdiHatchHorizontal: return py == 3;
        case GdiHatchVertical: return px == 4;
        case GdiHatchDown: return px == py;
        case GdiHatchUp: return px + py == 7;
        case GdiHatchCross: return px == 4 || py == 3;
        default: return px == py || px + py == 7;
    }
}

int32_t Mod(int32_t v, int32_t n) { return ((v % n) + n) % n; }

GdiColour BrushColourAt(const GdiDc* dc, const GdiObject* brush, int32_t x, int32_t y) {
    int32_t px = Mod8(x - dc->brushOrigin.x), py = Mod8(y - dc->brushOrigin.y);
    switch (brush->brush) {
        case BrushKind::Solid: return brush->colour;
        // The gaps of a hatch take the context's background colour at the time of drawing, so
        // GdiBackColourSet changes how an existing hatched brush looks.
        case BrushKind::Hatch: return HatchSet(brush->hatch, px, py) ? brush->colour : dc->back;
        case BrushKind::Pattern: {
            const int32_t w = brush->bitmapWidth, h = brush->bitmapHeight;
            // A pattern repeats with its own width and height rather than every 8 pixels. With
            // width 3 and origin 0, x = -1 reads column 2.
            const int32_t bx = Mod(x - dc->brushOrigin.x, w), by = Mod(y - dc->brushOrigin.y, h);
            return brush->pixels[static_cast<size_t>(by * w + bx)];
        }
    }
    return brush->colour;
}

// Fills left ... right - 1 and top ... bottom - 1. The box is cut to the bitmap before the loops,
// so a huge rectangle costs no more than the bitmap's own pixels, and one with no extent does
// nothing.
void FillBox(GdiDc* dc, int32_t left, int32_t top, int32_t right, int32_t bottom,
             const GdiObject* brush) {
    GdiObject* t = dc->target;
    if (t == nullptr) return;
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, t->bitmapWidth);
    bottom = std::min(bottom, t->bitmapHeight);
    for (int32_t y = top; y < bottom; ++y) {
        for (int32_t x = left; x < right; ++x) Plot(dc, x, y, BrushColourAt(dc, brush, x, y));
    }
}

// ---- built-in font: 3 × 5 glyphs for 0x20 … 0x5F in a 4 × 6 cell ----
// clang-format off
const char* const kGlyphs[64][5] = {
    {"...", "...", "...", "...", "..."}, {".#.", ".#.", ".#.", "...", ".#."},  //   !
    {"#.#", "#.#", "...", "...", "..."}, {"#.#", "###", "#.#", "###", "#.#"},  // " #
    {".##", "#..", ".#.", "..#", "##."}, {"#..", "..#", ".#.", "#..", "..#"},  // $ %
    {".#.", "#.#", ".#.", "#.#", ".##"}, {".#.", ".#.", "...", "...", "..."},  // & '
    {"..#", ".#.", ".#.", ".#.", "..#"}, {"#..", ".#.", ".#.", ".#.", "#.."},  // ( )
    {"...", "#.#", ".#.", "#.#", "..."}, {"...", ".#.", "###", ".#.", "..."},  // * +
    {"...", "...", "...", ".#.", "#.."}, {"...", "...", "###", "...", "..."},  // , -
    {"...", "...", "...", "...", ".#."}, {"..#", "..#", ".#.", "#..", "#.."},  // . /
    {"###", "#.#", "#.#", "#.#", "###"}, {".#.", "##.", ".#.", ".#.", "###"},  // 0 1
    {"###", "..#", "###", "#..", "###"}, {"###", "..#", "###", "..#", "###"},  // 2 3
    {"#.#", "#.#", "###", "..#", "..#"}, {"###", "#..", "###", "..#", "###"},  // 4 5
    {"###", "#..", "###", "#.#", "###"}, {"###", "..#", "..#", ".#.", ".#."},  // 6 7
    {"###", "#.#", "###", "#.#", "###"}, {"###", "#.#", "###", "..#", "###"},  // 8 9
    {"...", ".#.", "...", ".#.", "..."}, {"...", ".#.", "...", ".#.", "#.."},  // : ;
    {"..#", ".#.", "#..", ".#.", "..#"}, {"...", "###", "...", "###", "..."},  // < =
    {"#..", ".#.", "..#", ".#.", "#.."}, {"###", "..#", ".#.", "...", ".#."},  // > ?
    {".##", "#.#", "#.#", "#..", ".##"}, {".#.", "#.#", "###", "#.#", "#.#"},  // @ A
    {"##.", "#.#", "##.", "#.#", "##."}, {".##", "#..", "#..", "#..", ".##"},  // B C
    {"##.", "#.#", "#.#", "#.#", "##."}, {"###", "#..", "##.", "#..", "###"},  // D E
    {"###", "#..", "##.", "#..", "#.."}, {".##", "#..", "#.#", "#.#", ".##"},  // F G
    {"#.#", "#.#", "###", "#.#", "#.#"}, {"###", ".#.", ".#.", ".#.", "###"},  // H I
    {"..#", "..#", "..#", "#.#", ".#."}, {"#.#", "#.#", "##.", "#.#", "#.#"},  // J K
    {"#..", "#..", "#..", "#..", "###"}, {"#.#", "###", "###", "#.#", "#.#"},  // L M
    {"##.", "#.#", "#.#", "#.#", "#.#"}, {".#.", "#.#", "#.#", "#.#", ".#."},  // N O
    {"##.", "#.#", "##.", "#..", "#.."}, {".#.", "#.#", "#.#", "##.", ".##"},  // P Q
    {"##.", "#.#", "##.", "#.#", "#.#"}, {".##", "#..", ".#.", "..#", "##."},  // R S
    {"###", ".#.", ".#.", ".#.", ".#."}, {"#.#", "#.#", "#.#", "#.#", "###"},  // T U
    {"#.#", "#.#", "#.#", "#.#", ".#."}, {"#.#", "#.#", "###", "###", "#.#"},  // V W
    {"#.#", "#.#", ".#.", "#.#", "#.#"}, {"#.#", "#.#", ".#.", ".#.", ".#."},  // X Y
    {"###", "..#", ".#.", "#..", "###"}, {"##.", "#..", "#..", "#..", "##."},  // Z [
    {"#..", "#..", ".#.", "..#", "..#"}, {".##", "..#", "..#", "..#", ".##"},  // \ ]
    {".#.", "#.#", "...", "...", "..."}, {"...", "...", "...", "...", "###"},  // ^ _
};
// Stands in for characters without a glyph, so that they still take up a cell and can be seen.
const char* const kBoxGlyph[5] = {"###", "#.#", "#.#", "#.#", "###"};
// clang-format on

const char* const* Glyph(char c) {
    // Plain char may be signed, so the code is made unsigned before it is compared and used as an
    // index; otherwise bytes from 0x80 up could become negative.
    auto code = static_cast<unsigned char>(c);
    // Small letters share the glyphs of the capitals: 'a' (0x61) becomes 0x41, entry 33 of the
    // table. The signs in the same range move too, so '{' is drawn as '['.
    if (code >= 0x60 && code <= 0x7E) code = static_cast<unsigned char>(code - 0x20);
    if (code < 0x20 || code > 0x5F) return kBoxGlyph;
    return kGlyphs[code - 0x20];
}

void DrawText(GdiDc* dc, int32_t x, int32_t y, const GdiRect* clip, const char* text,
              int32_t count) {
    for (int32_t i = 0; i < count && text[i] != '\0'; ++i) {
        const char* const* glyph = Glyph(text[i]);
        int32_t cx = x + i * GdiFontCellWidth;
        for (int32_t gy = 0; gy < GdiFontCellHeight; ++gy) {
            for (int32_t gx = 0; gx < GdiFontCellWidth; ++gx) {
                int32_t px = cx + gx, py = y + gy;
                if (clip != nullptr && (px < clip->left || px >= clip->right || py < clip->top ||
                                        py >= clip->bottom)) {
                    continue;
                }
                // The last column and row of the cell lie outside the 3 × 5 glyph and form the gap
                // between letters and lines. The range tests must come before the glyph is read.
                bool ink = gx < 3 && gy < 5 && glyph[gy][gx] == '#';
                // Text is opaque: the pixels of the cell without ink are painted in the background
                // colour.
                Plot(dc, px, py, ink ? dc->text : dc->back);
            }
        }
    }
}

// `count` is an upper limit and a zero byte ends the text sooner: "abc" with a count of 10 gives
// 3. A null text or a count below 1 gives 0, so DrawText then reads nothing.
int32_t TextLength(const char* text, int32_t count) {
    if (text == nullptr || count <= 0) return 0;
    const void* nul = std::memchr(text, 0, static_cast<size_t>(count));
    return nul == nullptr ? count : static_cast<int32_t>(static_cast<const char*>(nul) - text);
}

// ---- device-independent bitmaps ----

struct DibView {
    int32_t width = 0;
    int32_t height = 0;  // rows
    // Whether the first row in memory is the lowest of the picture. DibSample hides the difference
    // by counting rows from the bottom in both cases.
    bool bottomUp = true;
    int32_t bits = 0;
    size_t stride = 0;
    const uint8_t* pixels = nullptr;
    // Null for 24 and 32 bits, where pixels hold their colour, or when the caller gave no table;
    // DibSample then shows indices as greys.
    const uint8_t* table = nullptr;
    int32_t tableCount = 0;
    int16_t usage = GdiTableRgb;
};

// Accepts uncompressed bitmaps of 1, 4, 8, 24 or 32 bits and fills the view without copying, so
// the caller's memory must outlive it. The lengths of that memory are not known here; the caller
// answers for them.
bool OpenDib(const GdiDibHeader* info, const void* bits, const void* table, int16_t usage,
             DibView* view) {
    if (info == nullptr || bits == nullptr || info->headerSize < 40 || info->planes != 1 ||
        info->compression != 0 || info->width <= 0 || info->height == 0 ||
        info->height == std::numeric_limits<int32_t>::min()) {
        return false;
    }
    int32_t b = info->bitsPerPixel;
    if (b != 1 && b != 4 && b != 8 && b != 24 && b != 32) return false;
    if (usage != GdiTableRgb && usage != GdiTablePaletteIndices) return false;
    view->width = info->width;
    view->height = info->height > 0 ? info->height : -info->height;
    view->bottomUp = info->height > 0;
    view->bits = b;
    // Rows are padded to whole groups of 4 bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) /
    // 32 = 4 groups, so 16 bytes.
    view->stride = (static_cast<size_t>(info->width) * static_cast<size_t>(b) + 31) / 32 * 4;
    view->pixels = static_cast<const uint8_t*>(bits);
    view->usage = usage;
    if (b <= 8) {
        int32_t full = 1 << b;
        // The unsigned count is capped before the cast so that a huge value cannot turn negative.
        // Zero, or a count not below the full table, means the full table: 8 bits with 16 colours
        // used give 16, with 0 used 256.
        int32_t used = static_cast<int32_t>(std::min<uint32_t>(info->coloursUsed, 256));
        view->tableCount = used > 0 && used < full ? used : full;
        view->table = static_cast<const uint8_t*>(table);
    }
    return true;
}

// The colour of column `col`, row `row` counted from the bottom, with `base` the first row
// `view.pixels` holds (counted the same way).
GdiColour DibSample(const GdiDc* dc, const DibView& v, int32_t col, int32_t row, int32_t base) {
    // `base` matters for bottom-up bitmaps only, where the memory may start at a later row: with
    // base 90, row 92 is the third row held. Top-down memory is taken to hold all rows.
    size_t memoryRow =
        v.bottomUp ? static_cast<size_t>(row - base) : static_cast<size_t>(v.height - 1 - row);
    const uint8_t* p = v.pixels + memoryRow * v.stride;
    auto c = static_cast<size_t>(col);
    int32_t index = 0;
    switch (v.bits) {
        // The leftmost pixel sits in the highest bit, so column 0 is shifted by 7 and column 7 by
        // 0. With 4 bits the even column is the upper half of the byte.
        case 1: index = p[c / 8] >> (7 - c % 8) & 1; break;
        case 4: index = c % 2 == 0 ? p[c / 2] >> 4 : p[c / 2] & 0x0F; break;
        case 8: index = p[c]; break;
        // The bytes lie in the order blue, green, red; with 32 bits the fourth byte is ignored.
        case 24: return GdiRgb(p[3 * c + 2], p[3 * c + 1], p[3 * c]);
        default: return GdiRgb(p[4 * c + 2], p[4 * c + 1], p[4 * c]);
    }
    if (v.table == nullptr) {
        // Spreads the indices evenly from black to white: with 4 bits, index 7 gives 7 × 255 / 15
        // = 119 and index 15 gives 255.
        auto grey = static_cast<uint8_t>(index * 255 / ((1 << v.bits) - 1));
        return GdiRgb(grey, grey, grey);
    }
    // An index beyond the table gives black instead of reading past its end.
    if (index >= v.tableCount) return 0;
    if (v.usage == GdiTableRgb) {
        const uint8_t* q = v.table + 4 * index;
        return GdiRgb(q[2], q[1], q[0]);
    }
    uint16_t entry = 0;
    // The table holds 16-bit numbers into the palette selected in the context. They are copied out
    // bytewise because the table's address need not be aligned for them.
    std::memcpy(&entry, v.table + 2 * index, sizeof entry);
    // The selected palette is used here, realised or not, while Nearest goes by the realised copy.
    const std::vector<GdiPaletteEntry>& e = dc->palette->entries;
    if (entry >= e.size()) return 0;
    return GdiRgb(e[entry].red, e[entry].green, e[entry].blue);
}

const void* TableAfter(const GdiDibHeader* info) {
    // The callers evaluate this before OpenDib has checked the header, so null has to be handled
    // here as well.
    if (info == nullptr) return nullptr;
    return reinterpret_cast<const uint8_t*>(info) + info->headerSize;
}

// Picks the source position under the middle of target pixel i, with `to` the source length and
// `from` the target length. Shrinking 4 to 2 reads positions 1 and 3; enlarging 2 to 4 reads 0, 0,
// 1, 1.
int64_t Scaled(int64_t i, int64_t to, int64_t from) { return (2 * i + 1) * to / (2 * from); }

// The part [first, end) of 0 … count − 1 whose pixels at origin + i lie on a bitmap side of
// `size` pixels.
void Visible(int64_t origin, int64_t count, int32_t size, int64_t* first, int64_t* end) {
    *first = std::max<int64_t>(0, -origin);
    *end = std::min<int64_t>(count, size - origin);
}

}  // namespace

// A canvas counts as two, the context and its own bitmap. Stock objects and the screen bitmap are
// not counted, so the number returns to its starting value once a caller has given everything
// back.
int32_t GdiLiveHandles() { return static_cast<int32_t>(Live().size()); }

// ---- contexts ----

GdiDc* GdiScreenDcGet() {
    if (Refused()) return nullptr;
    GdiDc* dc = NewDc(DcKind::Screen, GdiScreenMetrics);
    // Screen contexts all draw on this one bitmap, so what one draws another can read. It is not
    // held, and FreeDc does not let it go.
    dc->target = &ScreenBitmap();
    return dc;
}

void GdiScreenDcRelease(GdiDc* dc) {
    if (IsDc(dc) && dc->kind == DcKind::Screen) FreeDc(dc);
}

GdiDc* GdiCanvasCreate(int32_t width, int32_t height, GdiColour fill) {
    // At most 2²⁴ pixels, such as 4096 × 4096. The product is formed in 64 bits, as two valid
    // 32-bit sides could overflow it.
    if (width < 1 || height < 1 || int64_t{width} * height > (int64_t{1} << 24)) return nullptr;
    if (Refused()) return nullptr;
    // Resolution, millimetres and colour depth come from the screen; only the size in pixels is
    // the canvas's own.
    GdiMetrics m = GdiScreenMetrics;
    m.pixelsX = width;
    m.pixelsY = height;
    GdiDc* dc = NewDc(DcKind::Canvas, m);
    auto* bitmap = new GdiObject;
    bitmap->kind = Kind::Bitmap;
    bitmap->bitmapWidth = width;
    bitmap->bitmapHeight = height;
    bitmap->pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height),
                          fill & 0x00FFFFFF);
    // Registered for the live count, but its address is not handed out; FreeDc removes it together
    // with the context.
    dc->owned = Register(bitmap);
    dc->target = bitmap;
    return dc;
}

void GdiCanvasSetMetrics(GdiDc* dc, const GdiMetrics* metrics) {
    // Changes what the context reports and how Plot maps colours, not the bitmap: its size and the
    // pixels already drawn stay as they are.
    if (IsDc(dc) && metrics != nullptr) dc->metrics = *metrics;
}

GdiDc* GdiMemoryDcCreate(GdiDc* like) {
    if (Refused()) return nullptr;
    GdiDc* dc = NewDc(DcKind::Memory, IsDc(like) ? like->metrics : GdiScreenMetrics);
    // Starts on the stock bitmap of 1 × 1 pixel, so drawing shows almost nothing until GdiSelect
    // puts a larger bitmap in its place.
    dc->target = StockBitmap();
    Hold(dc->target);
    return dc;
}

GdiDc* GdiDcAdopt(void* handle) {
    auto* dc = static_cast<GdiDc*>(handle);
    return IsDc(dc) ? dc : nullptr;
}

// GdiDcAdopt registers and holds nothing, so there is nothing to undo.
void GdiDcForget(GdiDc* dc) { (void)dc; }

int16_t GdiDcDelete(GdiDc* dc) {
    // A screen context is given back through GdiScreenDcRelease instead, which in turn refuses the
    // other kinds.
    if (!IsDc(dc) || dc->kind == DcKind::Screen) return 0;
    FreeDc(dc);
    return 1;
}

int32_t GdiDeviceMetric(GdiDc* dc, GdiCap cap) {
    if (!IsDc(dc)) return 0;
    const GdiMetrics& m = dc->metrics;
    switch (cap) {
        case GdiCapPixelsX: return m.pixelsX;
        case GdiCapPixelsY: return m.pixelsY;
        case GdiCapMillimetresX: return m.millimetresX;
        case GdiCapMillimetresY: return m.millimetresY;
        case GdiCapDpiX: return m.dpiX;
        case GdiCapDpiY: return m.dpiY;
        case GdiCapBitsPerPixel: return m.bitsPerPixel;
        case GdiCapPlanes: return m.planes;
    }
    return 0;
}

void GdiDcSize(GdiDc* dc, int32_t* width, int32_t* height) {
    bool known = IsDc(dc) && dc->target != nullptr;
    *width = known ? dc->target->bitmapWidth : 0;
    *height = known ? dc->target->bitmapHeight : 0;
}

GdiColour GdiPixelGet(GdiDc* dc, int32_t x, int32_t y) {
    // A bad context and a point outside the bitmap give the same answer, GdiNoColour; GdiCopyBits
    // uses it to tell which source pixels exist.
    if (!IsDc(dc) || dc->target == nullptr) return GdiNoColour;
    const GdiObject* t = dc->target;
    if (x < 0 || y < 0 || x >= t->bitmapWidth || y >= t->bitmapHeight) return GdiNoColour;
    return t->pixels[static_cast<size_t>(y) * static_cast<size_t>(t->bitmapWidth) +
                     static_cast<size_t>(x)];
}

void GdiPixelSet(GdiDc* dc, int32_t x, int32_t y, GdiColour colour) {
    if (IsDc(dc)) Plot(dc, x, y, colour);
}

GdiColour GdiNearestColour(GdiDc* dc, GdiColour colour) {
    return IsDc(dc) ? Nearest(dc, colour) : colour & 0x00FFFFFF;
}

// ---- objects ----

GdiObject* GdiPenCreate(int32_t width, GdiColour colour) {
    if (Refused()) return nullptr;
    auto* o = new GdiObject;
    o->kind = Kind::Pen;
    // A width of 0 or less draws as 1, and 64 is the limit, since PlotPen paints width × width
    // pixels for each point of a line.
    o->width = std::clamp(width, 1, 64);
    o->colour = colour & 0x00FFFFFF;
    return Register(o);
}

GdiObject* GdiBrushSolid(GdiColour colour) {
    if (Refused()) return nullptr;
    auto* o = new GdiObject;
    o->kind = Kind::Brush;
    o->colour = colour & 0x00FFFFFF;
    return Register(o);
}

GdiObject* GdiBrushHatched(int16_t hatch, GdiColour colour) {
    if (hatch < GdiHatchHorizontal || hatch > GdiHatchDiagonalCross) return nullptr;
    // GdiBrushSolid does the counting for a refusal and the registering, so neither may be
    // repeated here.
    GdiObject* o = GdiBrushSolid(colour);
    if (o == nullptr) return nullptr;
    o->brush = BrushKind::Hatch;
    o->hatch = hatch;
    return o;
}

GdiObject* GdiBrushPattern(GdiObject* bitmap) {
    if (!IsObject(bitmap) || bitmap->kind != Kind::Bitmap) return nullptr;
    GdiObject* o = GdiBrushSolid(0);
    if (o == nullptr) return nullptr;
    o->brush = BrushKind::Pattern;
    // The whole bitmap is the pattern (a copy: the brush does not follow later changes).
    o->bitmapWidth = bitmap->bitmapWidth;
    o->bitmapHeight = bitmap->bitmapHeight;
    // Because the pixels are copied, the caller may delete the bitmap while the brush is still in
    // use.
    o->pixels = bitmap->pixels;
    return o;
}

GdiObject* GdiStock(int16_t which) {
    if (which < GdiStockBlackPen || which > GdiStockPalette) return nullptr;
    return &StockObject(which);
}

// Returns the object that was in the slot, which the caller should select again before deleting
// its own. Null means the selection was refused and the context is unchanged.
GdiObject* GdiSelect(GdiDc* dc, GdiObject* object) {
    if (!IsDc(dc) || !IsObject(object)) return nullptr;
    GdiObject** slot = nullptr;
    switch (object->kind) {
        case Kind::Pen: slot = &dc->pen; break;
        case Kind::Brush: slot = &dc->brush; break;
        case Kind::Bitmap:
            if (dc->kind != DcKind::Memory) return nullptr;
            // A bitmap can be in one context at a time. Selecting it again where it already is
            // passes, and so does the stock bitmap, which fresh memory contexts share.
            if (object != dc->target && object->selections > 0 && object != StockBitmap()) {
                return nullptr;
            }
            slot = &dc->target;
            break;
        // Palettes go through GdiPaletteSelect.
        case Kind::Palette: return nullptr;
    }
    GdiObject* previous = *slot;
    // Letting go before holding leaves the count right when the object is already in the slot: 1
    // falls to 0 and rises to 1 again.
    LetGo(previous);
    Hold(object);
    *slot = object;
    return previous;
}

int16_t GdiDelete(GdiObject* object) {
    if (!IsObject(object)) return 0;
    // Deleting a stock object reports success and does nothing, so callers need not tell stock
    // objects from their own.
    if (object->stock) return 1;
    // A selected object stays alive and still counts as a live handle; freeing it would leave a
    // context pointing at lost memory.
    if (object->selections > 0) return 0;
    Unregister(object);
    delete object;
    return 1;
}

GdiPoint GdiBrushOriginSet(GdiDc* dc, int32_t x, int32_t y) {
    if (!IsDc(dc)) return {0, 0};
    GdiPoint previous = dc->brushOrigin;
    dc->brushOrigin = {x, y};
    return previous;
}

GdiColour GdiTextColourSet(GdiDc* dc, GdiColour colour) {
    if (!IsDc(dc)) return GdiNoColour;
    GdiColour previous = dc->text;
    dc->text = colour & 0x00FFFFFF;
    return previous;
}

GdiColour GdiBackColourSet(GdiDc* dc, GdiColour colour) {
    if (!IsDc(dc)) return GdiNoColour;
    GdiColour previous = dc->back;
    dc->back = colour & 0x00FFFFFF;
    return previous;
}

void GdiPenMove(GdiDc* dc, int32_t x, int32_t y) {
    if (IsDc(dc)) dc->position = {x, y};
}

void GdiPenLine(GdiDc* dc, int32_t x, int32_t y) {
    if (!IsDc(dc)) return;
    // Bresenham from the position to (x, y), the end point left out.
    int64_t x0 = dc->position.x, y0 = dc->position.y;
    // The differences are taken in 64 bits, as the distance between two 32-bit coordinates may not
    // fit in 32.
    int64_t dx = x > x0 ? x - x0 : x0 - x, dy = y > y0 ? y - y0 : y0 - y;
    int64_t sx = x0 < x ? 1 : -1, sy = y0 < y ? 1 : -1;
    int64_t err = dx - dy;
    // One step for each pixel of the longer side: from (0, 0) to (4, 2) it plots (0, 0), (1, 0),
    // (2, 1) and (3, 1). A line of more than 65536 steps is not drawn at all, though the position
    // still moves.
    for (int64_t steps = std::max(dx, dy); steps > 0 && steps <= 65536; --steps) {
        PlotPen(dc, static_cast<int32_t>(x0), static_cast<int32_t>(y0));
        int64_t e2 = 2 * err;
        if (e2 > -dy) {
            err -= dy;
            x0 += sx;
        }
        if (e2 < dx) {
            err += dx;
            y0 += sy;
        }
    }
    // The next line starts here and plots this point, so joined lines do not draw the joint twice.
    dc->position = {x, y};
}

void GdiBoxOutlined(GdiDc* dc, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (!IsDc(dc) || right <= left || bottom <= top) return;
    // The inside goes first, because a pen wider than 1 reaches into it and must lie on top. For
    // left 0 and right 10 the fill covers columns 1 to 8, and the outline runs along 0 and 9.
    FillBox(dc, left + 1, top + 1, right - 1, bottom - 1, dc->brush);
    // Only the part of the outline that can reach the bitmap is walked.
    const int32_t margin = dc->pen->width;
    // One limit serves both loops, hence the longer side. A pen of width 3 on 100 × 50 pixels
    // walks from -3 to 102 at most, however large the box; the margin keeps strokes whose centre
    // lies just outside.
    const int32_t size = std::max(dc->target->bitmapWidth, dc->target->bitmapHeight) + margin;
    for (int32_t x = std::max(left, -margin); x < right && x < size; ++x) {
        PlotPen(dc, x, top);
        PlotPen(dc, x, bottom - 1);
    }
    for (int32_t y = std::max(top, -margin); y < bottom && y < size; ++y) {
        PlotPen(dc, left, y);
        PlotPen(dc, right - 1, y);
    }
}

// A rectangle given right before left (or bottom before top) covers the other side of the
// edge it names: from right + 1 through left, as the system's fill takes such an extent.
void GdiBoxFill(GdiDc* dc, const GdiRect* rect, GdiObject* brush) {
    if (!IsDc(dc) || rect == nullptr || !IsObject(brush) || brush->kind != Kind::Brush) return;
    int32_t left = rect->left, top = rect->top, right = rect->right, bottom = rect->bottom;
    // With left 10 and right 4 the fill runs from 5 up to, but not including, 11. `left` is
    // overwritten first, so the old value is read from the rectangle again. Equal edges fill
    // nothing.
    if (right < left) {
        left = right + 1;
        right = rect->left + 1;
    }
    if (bottom < top) {
        top = bottom + 1;
        bottom = rect->top + 1;
    }
    FillBox(dc, left, top, right, bottom, brush);
}

// ---- text ----

void GdiTextDraw(GdiDc* dc, int32_t x, int32_t y, const char* text, int32_t count) {
    if (IsDc(dc)) DrawText(dc, x, y, nullptr, text, TextLength(text, count));
}

void GdiTextDrawClipped(GdiDc* dc, int32_t x, int32_t y, const GdiRect* clip, const char* text,
                        int32_t count) {
    if (!IsDc(dc) || clip == nullptr) return;
    // A brush on the stack, handed straight to FillBox and so needing no registration. The whole
    // clip rectangle gets the background colour, also where no text falls.
    GdiObject back = MakeStock(Kind::Brush, dc->back);
    FillBox(dc, clip->left, clip->top, clip->right, clip->bottom, &back);
    DrawText(dc, x, y, clip, text, TextLength(text, count));
}

void GdiTextSize(GdiDc* dc, const char* text, int32_t count, int32_t* width, int32_t* height) {
    (void)dc;
    // Counts the gap after the last letter too, since it is part of the cell. The product is
    // formed in 64 bits and capped, so a very long text cannot give a negative width.
    int32_t n = TextLength(text, count);
    *width = static_cast<int32_t>(std::min<int64_t>(int64_t{n} * GdiFontCellWidth, INT32_MAX));
    *height = GdiFontCellHeight;
}

// ---- palettes ----

GdiObject* GdiPaletteCreate(uint16_t version, uint16_t count, const GdiPaletteEntry* entries) {
    if (version != GdiPaletteVersion || count < 1 || count > 256 || entries == nullptr) {
        return nullptr;
    }
    if (Refused()) return nullptr;
    auto* o = new GdiObject;
    o->kind = Kind::Palette;
    // The entries are copied, so the caller's array may go away afterwards.
    o->entries.assign(entries, entries + count);
    return Register(o);
}

int32_t GdiPaletteEntries(GdiObject* palette, int32_t first, int32_t count, GdiPaletteEntry* out) {
    if (!IsObject(palette) || palette->kind != Kind::Palette || first < 0 || count < 0) return 0;
    auto size = static_cast<int32_t>(palette->entries.size());
    // With 16 entries, first 14 and count 5, two are copied. A start beyond the end makes the
    // difference negative, which becomes 0.
    int32_t n = std::max(0, std::min(count, size - first));
    for (int32_t i = 0; i < n; ++i) out[i] = palette->entries[static_cast<size_t>(first + i)];
    return n;
}

// Unlike a bitmap, a palette may be selected in several contexts at once, and it must leave all of
// them before GdiDelete frees it. The colours Plot can show do not change until GdiPaletteRealise.
GdiObject* GdiPaletteSelect(GdiDc* dc, GdiObject* palette, int16_t background) {
    (void)background;
    if (!IsDc(dc) || !IsObject(palette) || palette->kind != Kind::Palette) return nullptr;
    GdiObject* previous = dc->palette;
    LetGo(previous);
    Hold(palette);
    dc->palette = palette;
    return previous;
}

int32_t GdiPaletteRealise(GdiDc* dc) {
    if (!IsDc(dc)) return 0;
    // A copy, so selecting or deleting palettes later does not alter the device's colours until
    // the next call. Pixels already in the bitmap keep their old colours.
    dc->realised = dc->palette->entries;
    return static_cast<int32_t>(dc->realised.size());
}

// ---- bitmap output ----

int32_t GdiDibDraw(GdiDc* dc, int32_t x, int32_t y, int32_t w, int32_t h, int32_t srcX,
                   int32_t srcY, int32_t firstScan, int32_t scanCount, const void* bits,
                   const GdiDibHeader* info, int16_t usage) {
    DibView v;
    if (!IsDc(dc) || !OpenDib(info, bits, TableAfter(info), usage, &v)) return 0;
    if (firstScan < 0 || scanCount < 0) return 0;
    // The place of a top-down row is worked out from the full height, so such a bitmap cannot come
    // in bands: all its rows must be present.
    if (!v.bottomUp && (firstScan != 0 || scanCount < v.height)) return 0;
    // Added in 64 bits so that a large count cannot wrap. With height 100, first scan 90 and count
    // 20 the band ends at 100.
    int64_t scanEnd = std::min<int64_t>(int64_t{firstScan} + scanCount, v.height);
    int64_t i0 = 0, i1 = 0, j0 = 0, j1 = 0;
    // Cuts the loops to the target: 1000 columns drawn at x = -900 on a bitmap 200 wide leave only
    // 900 ... 999.
    Visible(x, w, dc->target->bitmapWidth, &i0, &i1);
    Visible(y, h, dc->target->bitmapHeight, &j0, &j1);
    for (int64_t j = j0; j < j1; ++j) {
        // Source rows count from the bottom while the target runs from the top: with srcY 0 and h
        // 10, the first target row shows row 9 and the last row 0.
        int64_t row = int64_t{srcY} + h - 1 - j;
        if (row < 0 || row < firstScan || row >= scanEnd) continue;
        for (int64_t i = i0; i < i1; ++i) {
            int64_t col = int64_t{srcX} + i;
            if (col < 0 || col >= v.width) continue;
            Plot(dc, static_cast<int32_t>(x + i), static_cast<int32_t>(y + j),
                 DibSample(dc, v, static_cast<int32_t>(col), static_cast<int32_t>(row),
                           v.bottomUp ? firstScan : 0));
        }
    }
    // The number of scans handed over, not of rows drawn: a picture wholly outside the target
    // gives the same result, so 0 scans aside, 0 means refusal.
    return scanCount;
}

int32_t GdiDibDrawScaled(GdiDc* dc, int32_t x, int32_t y, int32_t w, int32_t h, int32_t srcX,
                         int32_t srcY, int32_t srcW, int32_t srcH, const void* bits,
                         const GdiDibHeader* info, int16_t usage, uint32_t rop) {
    DibView v;
    if (!IsDc(dc) || rop != GdiRopSourceCopy || !OpenDib(info, bits, TableAfter(info), usage, &v)) {
        return 0;
    }
    // Both extents must be positive; this function does not mirror, and it reports 0 for such a
    // request, where GdiDibDraw draws nothing and still returns its scan count.
    if (w < 1 || h < 1 || srcW < 1 || srcH < 1) return 0;
    int64_t i0 = 0, i1 = 0, j0 = 0, j1 = 0;
    Visible(x, w, dc->target->bitmapWidth, &i0, &i1);
    Visible(y, h, dc->target->bitmapHeight, &j0, &j1);
    for (int64_t j = j0; j < j1; ++j) {
        // Scales first and turns the row round afterwards: 4 source rows on 2 target rows, with
        // srcY 0, show rows 2 and 0.
        int64_t row = int64_t{srcY} + srcH - 1 - Scaled(j, srcH, h);
        if (row < 0 || row >= v.height) continue;
        for (int64_t i = i0; i < i1; ++i) {
            int64_t col = int64_t{srcX} + Scaled(i, srcW, w);
            if (col < 0 || col >= v.width) continue;
            Plot(dc, static_cast<int32_t>(x + i), static_cast<int32_t>(y + j),
                 DibSample(dc, v, static_cast<int32_t>(col), static_cast<int32_t>(row), 0));
        }
    }
    // The full height asked for, even if part of it was cut off at the edges.
    return h;
}

// The context lends only its selected palette, for tables of palette indices. The colours are
// stored in full; a palette device reduces them when GdiCopyBits plots them.
GdiObject* GdiBitmapFromDib(GdiDc* dc, const GdiDibHeader* header, const void* bits,
                            const void* colours, int16_t usage) {
    DibView v;
    if (!IsDc(dc) || !OpenDib(header, bits, colours, usage, &v)) return nullptr;
    if (int64_t{v.width} * v.height > (int64_t{1} << 24)) return nullptr;
    if (Refused()) return nullptr;
    auto* o = new GdiObject;
    o->kind = Kind::Bitmap;
    o->bitmapWidth = v.width;
    o->bitmapHeight = v.height;
    o->pixels.resize(static_cast<size_t>(v.width) * static_cast<size_t>(v.height));
    for (int32_t y = 0; y < v.height; ++y) {
        for (int32_t x = 0; x < v.width; ++x) {
            // The bitmap keeps its top row first and DibSample counts from the bottom, so the row
            // is turned round here for both memory orders.
            o->pixels[static_cast<size_t>(y) * static_cast<size_t>(v.width) +
                      static_cast<size_t>(x)] = DibSample(dc, v, x, v.height - 1 - y, 0);
        }
    }
    return Register(o);
}

int16_t GdiBitmapSize(GdiObject* bitmap, int32_t* width, int32_t* height) {
    // On failure the two outputs are left untouched, so the caller must look at the result before
    // using them.
    if (!IsObject(bitmap) || bitmap->kind != Kind::Bitmap) return 0;
    *width = bitmap->bitmapWidth;
    *height = bitmap->bitmapHeight;
    return 1;
}

int16_t GdiCopyBits(GdiDc* dst, int32_t x, int32_t y, int32_t w, int32_t h, GdiDc* src,
                    int32_t srcX, int32_t srcY, uint32_t rop) {
    if (!IsDc(dst) || !IsDc(src) || rop != GdiRopSourceCopy) return 0;
    // The limit bounds the copy made below, which holds w × h pixels even where they lie outside
    // both bitmaps.
    if (w < 1 || h < 1 || int64_t{w} * h > (int64_t{1} << 24)) return 0;
    // Through a copy, so that a context may copy onto itself.
    std::vector<GdiColour> block;
    for (int32_t j = 0; j < h; ++j) {
        for (int32_t i = 0; i < w; ++i) block.push_back(GdiPixelGet(src, srcX + i, srcY + j));
    }
    size_t k = 0;
    for (int32_t j = 0; j < h; ++j) {
        for (int32_t i = 0; i < w; ++i, ++k) {
            // A source pixel outside its bitmap leaves the target pixel as it was, so a copy
            // reaching over the edge transfers only the part that exists.
            if (block[k] != GdiNoColour) Plot(dst, x + i, y + j, block[k]);
        }
    }
    return 1;
}
