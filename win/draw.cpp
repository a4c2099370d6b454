// Lines, frames, fills, three-dimensional borders, text, metrics and bitmaps. Takes a context
// and plain values, gives pixels; every pen or brush made here is selected only for the one
// drawing and deleted after the previous object is back.
#include "win/draw.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "win/rect.h"

// Turns rectangles, colours and strings into calls on the platform's display layer. Outlines and
// bevels run through Path, while fills go through FillWith, which uses up the brush it is given.
// PenScope, or a matching pair of GdiSelect calls, puts the caller's pen back before a temporary
// one is deleted. The screen queries borrow the screen's context through OnScreen and hand it to
// the Dc functions. Sizes and metrics are narrowed by Clamp16, so large values stick at the 16-bit
// limits.
constinit GdiColour DcFrame3DFill = GdiRgb(204, 204, 204);
constinit int16_t MenuTrackFlags = 2;

namespace {

// Takes 64 bits so that callers can add or multiply 32-bit values first without overflow; 40000
// becomes 32767 instead of wrapping to a negative number.
int16_t Clamp16(int64_t v) {
    if (v > std::numeric_limits<int16_t>::max()) return std::numeric_limits<int16_t>::max();
    if (v < std::numeric_limits<int16_t>::min()) return std::numeric_limits<int16_t>::min();
    return static_cast<int16_t>(v);
}

// A pen selected for one drawing: the previous pen comes back and the pen is deleted.
class PenScope {
  public:
    // Borrows the pen: owned_ stays false, so the destructor only puts the previous pen back and
    // the caller still has to delete this one.
    PenScope(GdiDc* dc, GdiObject* pen) : dc_(dc), pen_(pen), previous_(GdiSelect(dc, pen)) {}
    PenScope(GdiDc* dc, int32_t width, GdiColour colour)
        : PenScope(dc, GdiPenCreate(width, colour)) {
        // Set after the delegated constructor has run, because that one initialises owned_ to
        // false.
        owned_ = true;
    }
    ~PenScope() {
        // The order matters: a pen must not be deleted while it is still selected into a context.
        // A null previous_ means the selection gave nothing to put back.
        if (previous_ != nullptr) GdiSelect(dc_, previous_);
        if (owned_) GdiDelete(pen_);
    }
    // A copy would restore and delete the same pen a second time.
    PenScope(const PenScope&) = delete;
    PenScope& operator=(const PenScope&) = delete;

  private:
    GdiDc* dc_;
    GdiObject* pen_;
    GdiObject* previous_;
    bool owned_ = false;
};

// Path through the points; the first is the start, the end point stays undrawn.
void Path(GdiDc* dc, std::initializer_list<GdiPoint> points) {
    bool first = true;
    for (GdiPoint p : points) {
        if (first) {
            GdiPenMove(dc, p.x, p.y);
            first = false;
        } else {
            GdiPenLine(dc, p.x, p.y);
        }
    }
}

// The right and bottom lines lie on the coordinates right and bottom themselves. For (0, 0, 10, 5)
// they are column 10 and row 5, one pixel beyond what DcFrameRectColour draws.
void FramePath(GdiDc* dc, const GdiRect* r) {
    Path(dc, {{r->left, r->top},
              {r->right, r->top},
              {r->right, r->bottom},
              {r->left, r->bottom},
              {r->left, r->top}});
}

// Takes over the brush and deletes it after the fill, so callers can pass a freshly made one and
// must not use it again.
void FillWith(GdiDc* dc, const GdiRect* rect, GdiObject* brush) {
    GdiBoxFill(dc, rect, brush);
    GdiDelete(brush);
}

GdiRect Shrunk(GdiRect r) {
    RectInflate(&r, -1);
    return r;
}

// The outer frame and the first bevels both button forms share; gives the rectangle left for
// the inside.
GdiRect ButtonEdges(GdiDc* dc, const GdiRect* rect, int16_t pressed, int16_t style,
                    bool deepVariant) {
    GdiColour faceColour = GdiSystemColour(GdiColourButtonFace);
    GdiObject* white = GdiPenCreate(1, GdiRgb(255, 255, 255));
    GdiObject* black = GdiPenCreate(1, 0);
    GdiObject* face = GdiPenCreate(1, faceColour);
    GdiObject* shadow = GdiPenCreate(1, GdiSystemColour(GdiColourButtonShadow));
    GdiRect r = *rect;
    // With value 1 set in style there is no outer frame, and the bevels start on the caller's
    // rectangle itself.
    if ((style & 1) == 0) {
        DcBevelOuter(dc, &r, black, faceColour);
        r = Shrunk(r);
    }
    // For the plain variant, the pressed and the raised path both shrink once here, so the inside
    // DcButton gets is the same in either state.
    if (pressed != 0) {
        DcBevel(dc, &r, shadow, face);
        if (!deepVariant) r = Shrunk(r);
    } else if (deepVariant && (style & 2) != 0) {
        DcBevel(dc, &r, white, black);
        // One white and black bevel, then four face and shadow bevels, each one step further in:
        // five nested outlines for the deep frame.
        for (int i = 0; i < 4; ++i) {
            r = Shrunk(r);
            DcBevel(dc, &r, face, shadow);
        }
    } else {
        DcBevel(dc, &r, white, shadow);
        r = Shrunk(r);
        DcBevel(dc, &r, face, shadow);
    }
    // DcBevel and DcBevelOuter have put the previous pen back by now, so none of the four is still
    // selected.
    for (GdiObject* pen : {white, black, face, shadow}) GdiDelete(pen);
    return r;
}

// Null, empty and spaces-only text count as blank; a tab or any other character does not.
bool Blank(const char* text) {
    if (text == nullptr) return true;
    for (; *text != '\0'; ++text) {
        if (*text != ' ') return false;
    }
    return true;
}

// Null counts as length 0, and a length beyond the 32-bit range is capped, so the result is never
// negative.
int32_t Length(const char* text) {
    if (text == nullptr) return 0;
    size_t n = std::strlen(text);
    return n > static_cast<size_t>(std::numeric_limits<int32_t>::max())
               ? std::numeric_limits<int32_t>::max()
               : static_cast<int32_t>(n);
}

int16_t Cap(GdiDc* dc, GdiCap cap) { return Clamp16(GdiDeviceMetric(dc, cap)); }

// Runs a query on the screen's context, taken and given back around it.
template <typename F>
void OnScreen(F query) {
    // The query runs to its end before the release, so it may write to the caller's locals by
    // reference but must not keep the context.
    GdiDc* dc = GdiScreenDcGet();
    query(dc);
    GdiScreenDcRelease(dc);
}

}  // namespace

// ---- lines, frames, fills ----

void DcFrameRect(GdiDc* dc, const GdiRect* rect) { FramePath(dc, rect); }

void DcFrameRectPen(GdiDc* dc, const GdiRect* rect, GdiColour colour) {
    PenScope pen(dc, 1, colour);
    FramePath(dc, rect);
}

void DcFrameRectColour(GdiDc* dc, const GdiRect* rect, GdiColour colour) {
    PenScope pen(dc, 1, colour);
    // Right and bottom are exclusive here, so the last column and row are one less: (0, 0, 10, 5)
    // is outlined through (9, 4).
    int32_t x2 = rect->right - 1, y2 = rect->bottom - 1;
    Path(dc, {{rect->left, rect->top},
              {x2, rect->top},
              {x2, y2},
              {rect->left, y2},
              {rect->left, rect->top}});
}

void DcLine(GdiDc* dc, int16_t x1, int16_t y1, int16_t x2, int16_t y2, GdiColour colour) {
    DcLineWidth(dc, x1, y1, x2, y2, 1, colour);
}

void DcLineWidth(GdiDc* dc, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t width,
                 GdiColour colour) {
    PenScope pen(dc, width, colour);
    Path(dc, {{x1, y1}, {x2, y2}});
}

void DcRectangle(GdiDc* dc, const GdiRect* rect) {
    GdiBoxOutlined(dc, rect->left, rect->top, rect->right, rect->bottom);
}

GdiObject* DcSelect(GdiDc* dc, GdiObject* object) { return GdiSelect(dc, object); }

void DcFillRect(GdiDc* dc, const GdiRect* rect, GdiColour colour) {
    // The nearest colour is one the device can show, which keeps the solid brush from being
    // dithered.
    FillWith(dc, rect, GdiBrushSolid(GdiNearestColour(dc, colour)));
}

void DcFillBox(GdiDc* dc, int16_t x, int16_t y, int16_t w, int16_t h, GdiColour colour) {
    GdiRect r{};
    RectSet(&r, x, y, w, h);
    DcFillRect(dc, &r, colour);
}

void DcHatchRect(GdiDc* dc, const GdiRect* rect, int16_t hatch, GdiColour colour) {
    // Starts the hatch at the rectangle's own corner, so the pattern moves with it. The new origin
    // stays set in the context afterwards.
    GdiBrushOriginSet(dc, rect->left, rect->top);
    FillWith(dc, rect, GdiBrushHatched(hatch, GdiNearestColour(dc, colour)));
}

void DcBoxRect(GdiDc* dc, const GdiRect* rect, GdiColour line, GdiColour fill) {
    // Filling first matters, since the fill would otherwise cover the top and left lines of the
    // frame.
    DcFillRect(dc, rect, fill);
    DcFrameRectPen(dc, rect, line);
}

void DcFillOutside(GdiDc* dc, const GdiRect* outer, const GdiRect* inner, GdiColour colour) {
    // Each band starts again from the whole outer rectangle and has one side pulled in to inner.
    // With outer (0, 0, 100, 100) and inner (10, 10, 90, 90), the band above is (0, 0, 100, 10)
    // and the left one (0, 0, 10, 100). The corners are painted twice in the same colour. Where
    // inner reaches or passes an edge, that band is skipped.
    GdiRect band = *outer;
    if (outer->top < inner->top) {
        band.bottom = inner->top;
        DcFillRect(dc, &band, colour);
    }
    band = *outer;
    if (inner->bottom < outer->bottom) {
        band.top = inner->bottom;
        DcFillRect(dc, &band, colour);
    }
    band = *outer;
    if (outer->left < inner->left) {
        band.right = inner->left;
        DcFillRect(dc, &band, colour);
    }
    band = *outer;
    if (inner->right < outer->right) {
        band.left = inner->right;
        DcFillRect(dc, &band, colour);
    }
}

void DcPatternRect(GdiDc* dc, const GdiRect* rect, GdiObject* bitmap) {
    // For a pattern that repeats every 8 pixels, the remainder gives the same alignment as the
    // full coordinate: left 19 gives 3, two tiles short of 19.
    GdiBrushOriginSet(dc, rect->left % 8, rect->top % 8);
    // Only the brush made here is deleted; the bitmap stays with the caller.
    FillWith(dc, rect, GdiBrushPattern(bitmap));
}

void DcBrushOrigin(GdiDc* dc, int16_t x, int16_t y) { GdiBrushOriginSet(dc, x, y); }

// ---- three-dimensional borders ----

void DcFrame3D(GdiDc* dc, const GdiRect* rect, int16_t depth, int16_t fill) {
    // The sign only chooses the colours and the size the number of lines, kept between 1 and 3:
    // depth -5 draws three sunken lines, depth 0 one sunken line.
    int32_t d = depth < 0 ? -depth : depth;
    if (fill != 0) DcFillRect(dc, rect, DcFrame3DFill);
    GdiColour light = GdiSystemColour(GdiColourButtonHighlight);
    GdiColour dark = GdiSystemColour(GdiColourButtonShadow);
    int32_t l = rect->left, t = rect->top, x2 = rect->right - 1, y2 = rect->bottom - 1;
    {
        PenScope pen(dc, 1, depth > 0 ? light : dark);
        for (int32_t k = 0; k < 3 && k < (d > 0 ? d : 1); ++k) {
            // Runs from the top right to the left and down. The undrawn end leaves the bottom left
            // pixel to the second pen.
            Path(dc, {{x2 - k, t + k}, {l + k, t + k}, {l + k, y2 - k}});
        }
    }
    PenScope pen(dc, 1, depth > 0 ? dark : light);
    for (int32_t k = 0; k < 3 && k < (d > 0 ? d : 1); ++k) {
        // Starts one row lower, so the top right pixel keeps the first colour, and aims one pixel
        // past the left edge, because the end point is not drawn.
        Path(dc, {{x2 - k, t + 1 + k}, {x2 - k, y2 - k}, {l - 1 + k, y2 - k}});
    }
}

void DcBorder3D(GdiDc* dc, const GdiRect* rect, int16_t n, GdiColour colour1, GdiColour colour2) {
    // Widened to 32 bits before negating, so -32768 gives 32768. A count of 0 draws nothing.
    int32_t count = n < 0 ? -n : n;
    GdiObject* first = GdiPenCreate(1, n >= 0 ? colour1 : colour2);
    GdiObject* second = GdiPenCreate(1, n >= 0 ? colour2 : colour1);
    // Kept from the first selection only, as the later ones in the loop would return this
    // function's own pens.
    GdiObject* previous = GdiSelect(dc, first);
    for (int32_t k = 0; k < count; ++k) {
        int32_t x = rect->left + k, y = rect->top + k;
        int32_t x2 = rect->right - 1 - k, y2 = rect->bottom - 1 - k;
        GdiSelect(dc, first);
        // Starts on the bottom left pixel, which the second path then draws over, so that corner
        // and the top right one end in the second colour.
        Path(dc, {{x, y2}, {x, y}, {x2, y}});
        GdiSelect(dc, second);
        Path(dc, {{x2, y}, {x2, y2}, {x - 1, y2}});
    }
    if (previous != nullptr) GdiSelect(dc, previous);
    GdiDelete(first);
    GdiDelete(second);
}

// Draws one continuous path and changes pens halfway. Both pens stay the caller's to delete.
void DcBevel(GdiDc* dc, const GdiRect* rect, GdiObject* pen1, GdiObject* pen2) {
    int32_t l = rect->left, t = rect->top, r = rect->right, b = rect->bottom;
    GdiObject* previous = GdiSelect(dc, pen1);
    // Starts at r - 2 to leave the top right pixel to pen2, and ends with the pen position at the
    // bottom left, where the next lines go on. No move may come between them.
    Path(dc, {{r - 2, t}, {l, t}, {l, b - 1}});
    GdiSelect(dc, pen2);
    GdiPenLine(dc, r - 1, b - 1);
    // Aims at t - 1 because the end point is not drawn; the last pixel set is (r - 1, t).
    GdiPenLine(dc, r - 1, t - 1);
    if (previous != nullptr) GdiSelect(dc, previous);
}

void DcBevelOuter(GdiDc* dc, const GdiRect* rect, GdiObject* pen, GdiColour corner) {
    int32_t l = rect->left, t = rect->top, x2 = rect->right - 1, y2 = rect->bottom - 1;
    {
        PenScope scope(dc, pen);
        // The four edges stop short of the corners: for a rectangle 10 wide at left 0, this line
        // covers columns 1 to 8. The corner pixels are set separately below.
        Path(dc, {{l + 1, t}, {x2, t}});
        Path(dc, {{l + 1, y2}, {x2, y2}});
        Path(dc, {{l, t + 1}, {l, y2}});
        Path(dc, {{x2, t + 1}, {x2, y2}});
    }
    GdiPixelSet(dc, l, t, corner);
    GdiPixelSet(dc, x2, t, corner);
    GdiPixelSet(dc, l, y2, corner);
    GdiPixelSet(dc, x2, y2, corner);
}

void DcButtonFrame(GdiDc* dc, const GdiRect* rect, int16_t pressed, int16_t style) {
    ButtonEdges(dc, rect, pressed, style, true);
}

void DcButton(GdiDc* dc, const GdiRect* rect, int16_t pressed, GdiObject* icon, int16_t iconX,
              int16_t iconY, const char* text, int16_t textX, int16_t textY, int16_t style) {
    // One step further in than the bevels, so the face fill does not paint over them.
    GdiRect r = Shrunk(ButtonEdges(dc, rect, pressed, style, false));
    // A pressed button shifts its icon and text by one pixel to the right and down.
    int32_t push = pressed != 0 ? 1 : 0;
    DcFillRect(dc, &r, GdiSystemColour(GdiColourButtonFace));
    if (icon != nullptr) {
        // Added in 64 bits and clamped afterwards, so an extreme offset cannot wrap round.
        DcDrawBitmap(dc, icon, Clamp16(int64_t{r.left} + iconX + push),
                     Clamp16(int64_t{r.top} + iconY + push));
    }
    if (!Blank(text)) {
        DcText(dc, Clamp16(int64_t{r.left} + textX + push), Clamp16(int64_t{r.top} + textY + push),
               text);
    }
}

// ---- text ----

void DcTextColours(GdiDc* dc, GdiColour text, GdiColour back) {
    GdiTextColourSet(dc, text);
    GdiBackColourSet(dc, back);
}

void DcText(GdiDc* dc, int16_t x, int16_t y, const char* text) {
    GdiTextDraw(dc, x, y, text, Length(text));
}

void DcTextOutN(GdiDc* dc, int16_t x, int16_t y, const char* text, int16_t count) {
    GdiTextDraw(dc, x, y, text, count);
}

void DcTextChar(GdiDc* dc, int16_t x, int16_t y, char character) {
    GdiTextDraw(dc, x, y, &character, 1);
}

void DcTextPrintf(GdiDc* dc, int16_t x, int16_t y, const char* format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    DcText(dc, x, y, buffer);
}

void DcTextRect(GdiDc* dc, const GdiRect* rect, const char* text) {
    GdiTextDrawClipped(dc, rect->left + 1, rect->top, rect, text, Length(text));
}

void DcTextExtent(GdiDc* dc, const char* text, int16_t* w, int16_t* h) {
    // Start at 0, so the outputs have a defined value even if the query writes nothing.
    int32_t width = 0, height = 0;
    GdiTextSize(dc, text, Length(text), &width, &height);
    *w = Clamp16(width);
    *h = Clamp16(height);
}

int16_t DcTextWidth(GdiDc* dc, const char* text) {
    int16_t w = 0, h = 0;
    DcTextExtent(dc, text, &w, &h);
    return w;
}

// ---- metrics ----

int16_t DcPixelsX(GdiDc* dc) { return Cap(dc, GdiCapPixelsX); }
int16_t DcPixelsY(GdiDc* dc) { return Cap(dc, GdiCapPixelsY); }
int16_t DcMillimetresX(GdiDc* dc) { return Cap(dc, GdiCapMillimetresX); }
int16_t DcMillimetresY(GdiDc* dc) { return Cap(dc, GdiCapMillimetresY); }
int16_t DcDpiX(GdiDc* dc) { return Cap(dc, GdiCapDpiX); }
int16_t DcDpiY(GdiDc* dc) { return Cap(dc, GdiCapDpiY); }

void DcPixelSize(GdiDc* dc, int16_t* w, int16_t* h) {
    *w = DcPixelsX(dc);
    *h = DcPixelsY(dc);
}

int16_t DcColourBits(GdiDc* dc) {
    // Planes count too: 1 bit per pixel on 4 planes gives 4. The product is formed in 64 bits
    // before clamping.
    return Clamp16(int64_t{GdiDeviceMetric(dc, GdiCapBitsPerPixel)} *
                   GdiDeviceMetric(dc, GdiCapPlanes));
}

int16_t DcColourDepth(GdiDc* dc) {
    int16_t bits = DcColourBits(dc);
    // Of 32 bits only 24 carry colour, so ScreenColourBytes reports depth 24 and 3 bytes for such
    // a screen.
    return bits == 32 ? 24 : bits;
}

void ScreenPixelSize(int16_t* w, int16_t* h) {
    OnScreen([&](GdiDc* dc) { DcPixelSize(dc, w, h); });
}

void ScreenDpi(int16_t* x, int16_t* y) {
    OnScreen([&](GdiDc* dc) {
        *x = DcDpiX(dc);
        *y = DcDpiY(dc);
    });
}

int16_t ScreenColourDepth() {
    int16_t depth = 0;
    OnScreen([&](GdiDc* dc) { depth = DcColourDepth(dc); });
    return depth;
}

void ScreenColourBytes(uint8_t* depth, int16_t* bytesPerPixel) {
    // The division rounds down and has a floor of 1: depth 24 gives 3 bytes, depth 4 gives 1
    // rather than 0.
    int16_t d = ScreenColourDepth();
    *depth = static_cast<uint8_t>(d);
    *bytesPerPixel = static_cast<int16_t>(d / 8 > 1 ? d / 8 : 1);
}

void ScreenTextExtent(const char* text, int16_t* w, int16_t* h) {
    OnScreen([&](GdiDc* dc) { DcTextExtent(dc, text, w, h); });
}

int16_t WinVersion() {
    uint8_t major = 0, minor = 0;
    WinVersionParts(&major, &minor);
    // Major 3 and minor 10 give 310. The largest possible result, 25755, still fits in 16 bits.
    return static_cast<int16_t>(major * 100 + minor);
}

// Major sits in the lowest byte and minor in the next: a low half of 0x0A03 gives 3 and 10.
// WinVersionBuild reads the upper two bytes.
void WinVersionParts(uint8_t* major, uint8_t* minor) {
    *major = static_cast<uint8_t>(GdiVersionWord & 0xFF);
    *minor = static_cast<uint8_t>(GdiVersionWord >> 8 & 0xFF);
}

void WinVersionBuild(uint8_t* high, uint8_t* low) {
    *high = static_cast<uint8_t>(GdiVersionWord >> 24 & 0xFF);
    *low = static_cast<uint8_t>(GdiVersionWord >> 16 & 0xFF);
}

// ---- bitmaps ----

GdiObject* BitmapCreate(int16_t w, int16_t h, int16_t planes, int16_t bits, const void* data) {
    // The fields not set below stay zero, which for a DIB header means uncompressed data and
    // default sizes.
    GdiDibHeader header{};
    header.headerSize = sizeof header;
    header.width = w;
    // By the DIB convention, a positive height means the pixel data starts with the bottom row.
    header.height = h;
    header.planes = static_cast<uint16_t>(planes);
    header.bitsPerPixel = static_cast<uint16_t>(bits);
    // The description is only the 40-byte header: no colour table is handed over.
    GdiObject* bitmap = nullptr;
    OnScreen(
        [&](GdiDc* dc) { bitmap = GdiBitmapFromDib(dc, &header, data, nullptr, GdiTableRgb); });
    return bitmap;
}

void BitmapGetSize(GdiObject* bitmap, int16_t* w, int16_t* h) {
    int32_t width = 0, height = 0;
    // Returns before either output is written, so callers should set their own defaults first.
    if (GdiBitmapSize(bitmap, &width, &height) == 0) return;
    *w = Clamp16(width);
    *h = Clamp16(height);
}

int16_t DcDrawBitmap(GdiDc* dc, GdiObject* bitmap, int16_t x, int16_t y) {
    // A bitmap can be copied only from a context it is selected into, hence the temporary memory
    // context. -1 means that this context could not be made.
    GdiDc* memory = GdiMemoryDcCreate(dc);
    if (memory == nullptr) return -1;
    GdiObject* previous = GdiSelect(memory, bitmap);
    int32_t w = 0, h = 0;
    // A null previous means the bitmap was not selected, so nothing is copied.
    if (previous != nullptr && GdiBitmapSize(bitmap, &w, &h) != 0) {
        GdiCopyBits(dc, x, y, w, h, memory, 0, 0, GdiRopSourceCopy);
    }
    // Frees the bitmap from the memory context before that is deleted, so the caller can select or
    // delete it again.
    if (previous != nullptr) GdiSelect(memory, previous);
    GdiDcDelete(memory);
    return 0;
}
