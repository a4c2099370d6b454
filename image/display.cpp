// Image display. Takes an Image and a device context, gives the picture: every drawing builds
// the bitmap description and a logical palette, selects and realises the palette, makes one
// transfer call (unscaled or stretched) and undoes the selection. The hard part is the
// coordinate bookkeeping of the bottom-up bitmap: sources are counted from its bottom row.
#include "image/display.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/msg.h"
#include "base/ptr.h"
#include "image/image.h"
#include "image/palette.h"

// Draws along two paths: ImageDraw shows a whole image, DrawPart starts from a source corner, and
// the other drawing functions end in one of them. Either path makes a DrawFrame for the length of
// one call, and that frame owns the bitmap description and palette. The globals below are read at
// each call; ImageDibRgb selects both the form of the colour table and the usage from DrawUsage,
// so those two agree. ImageDraw records its scaled target in ImageDrawnRect, which ImageDrawWindow
// reads straight afterwards to fill what is left over.
constinit int16_t ImageDibRgb = 1;
// Read only by ImageDrawSection, and so by ImageTile. It sets how the transfer reads the colour
// table, while the table itself is still written as ImageDibRgb says, so the two settings must
// match: 0 here goes with 1 there, as in the defaults.
constinit int16_t ImageSectionPalColors = 0;
// Used for the gaps that DrawPart fills; ImageDrawWindow takes its colour as a parameter instead.
constinit GdiColour ImageGapColour = 0;
constinit int16_t ImageDrawModeDefault = ImageDrawStretch;
// Target of the last scaled ImageDraw, with right and bottom just past the picture. Clipped
// drawings and DrawPart leave it unchanged.
constinit GdiRect ImageDrawnRect = {0, 0, 0, 0};

namespace {

bool HasPalette(const Image* image) { return image->palette != nullptr && image->paletteCount > 0; }

// A logical palette from count (red, green, blue) triples, through a temporary block.
GdiObject* PaletteFromTriples(const uint8_t* triples, int32_t count) {
    if (count < 1) return nullptr;
    if (count > 256) count = 256;
    auto* entries = static_cast<GdiPaletteEntry*>(
        PtrAlloc(static_cast<uint32_t>(count) * sizeof(GdiPaletteEntry)));
    if (entries == nullptr) return nullptr;
    for (int32_t i = 0; i < count; ++i) {
        entries[i] = {triples[3 * i], triples[3 * i + 1], triples[3 * i + 2], 0};
    }
    GdiObject* palette = GdiPaletteCreate(GdiPaletteVersion, static_cast<uint16_t>(count), entries);
    PtrFree(&entries);
    return palette;
}

// Repeats each grey as red, green and blue so that PaletteFromTriples can do the rest; greys must
// hold count bytes.
GdiObject* PaletteFromGreys(const uint8_t* greys, int32_t count) {
    auto* triples = static_cast<uint8_t*>(PtrAlloc(static_cast<uint32_t>(3 * count)));
    if (triples == nullptr) return nullptr;
    for (int32_t i = 0; i < count; ++i) {
        triples[3 * i] = triples[3 * i + 1] = triples[3 * i + 2] = greys[i];
    }
    GdiObject* palette = PaletteFromTriples(triples, count);
    PtrFree(&triples);
    return palette;
}

// Limits instead of wrapping: 40000 becomes 32767, where a plain cast would give -25536 and move
// the drawing to the other side.
int16_t Clamp16(int64_t v) {
    if (v > INT16_MAX) return INT16_MAX;
    if (v < INT16_MIN) return INT16_MIN;
    return static_cast<int16_t>(v);
}

// The frame every drawing shares: description, palette selected and realised, undone at the
// end of the scope. `ready` is false when there is nothing to draw.
class DrawFrame {
  public:
    // An image without its own palette gets the standard one whatever displayPalette says; the
    // flag matters only for images that have one. A palette that cannot be made does not stop the
    // drawing, since ready() looks at the description alone.
    DrawFrame(GdiDc* dc, const Image* image, bool displayPalette) : dc_(dc) {
        if (image == nullptr) return;
        info_ = ImageDibHeaderDefault(image);
        if (info_ == nullptr) return;
        if (!HasPalette(image)) {
            palette_ = PaletteStandardHandle();
        } else {
            palette_ = displayPalette ? ImageDisplayPalette(image) : ImagePaletteHandle(image);
        }
        if (palette_ != nullptr) {
            previous_ = GdiPaletteSelect(dc_, palette_, 0);
            GdiPaletteRealise(dc_);
        }
    }
    // The old palette goes back first, because an object should not be deleted while it is still
    // selected into a device context.
    ~DrawFrame() {
        if (previous_ != nullptr) GdiPaletteSelect(dc_, previous_, 0);
        if (palette_ != nullptr) GdiDelete(palette_);
        PtrFree(&info_);
    }
    // A copy would delete the same palette and free the same description a second time.
    DrawFrame(const DrawFrame&) = delete;
    DrawFrame& operator=(const DrawFrame&) = delete;

    bool ready() const { return info_ != nullptr; }
    const GdiDibHeader* info() const { return info_; }

  private:
    GdiDc* dc_;
    GdiDibHeader* info_ = nullptr;
    GdiObject* palette_ = nullptr;
    GdiObject* previous_ = nullptr;
};

// A part of the box the picture leaves: filled with a solid brush of the nearest colour, made
// and deleted here, on the platform's calls as the picture itself.
void FillGap(GdiDc* dc, int32_t left, int32_t top, int32_t right, int32_t bottom,
             GdiColour colour) {
    const GdiRect r{left, top, right, bottom};
    GdiObject* brush = GdiBrushSolid(GdiNearestColour(dc, colour));
    GdiBoxFill(dc, &r, brush);
    GdiDelete(brush);
}

// ImageDrawPart and ImageDrawSection: draw from (srcX, srcY) with the given colour usage.
void DrawPart(GdiDc* dc, Image* image, int32_t x, int32_t y, int32_t w, int32_t h, int32_t srcX,
              int32_t srcY, int16_t mode, bool fillGaps, int16_t usage) {
    DrawFrame frame(dc, image, true);
    if (!frame.ready()) return;
    int32_t width = image->width, height = image->height;
    int32_t drawW = w, drawH = h;
    if (mode == ImageDrawClip) {
        // A source corner beyond the image leaves nothing to show, not a negative size.
        if (srcX + w > width) drawW = width - srcX > 0 ? width - srcX : 0;
        if (srcY + h > height) drawH = height - srcY > 0 ? height - srcY : 0;
        // srcY counts from the top row, the transfer from the bottom one. With height 100, drawH
        // 30 and srcY 20 the source starts at 100 - 30 - 20 = 50: rows 50 to 79 from the bottom
        // are rows 20 to 49 from the top.
        GdiDibDraw(dc, x, y, drawW, drawH, srcX, height - drawH - srcY, 0, height, image->pixels,
                   frame.info(), usage);
        if (fillGaps) {
            // The right strip takes the full height of the box and the bottom strip ends at x +
            // drawW, so the corner is filled once.
            if (drawW != w) FillGap(dc, x + drawW, y, x + w, y + h, ImageGapColour);
            if (drawH != h) FillGap(dc, x, y + drawH, x + drawW, y + h, ImageGapColour);
        }
        return;
    }
    // The larger ratio limits the size and the other side shrinks to keep the proportions: 200 x
    // 100 into a 100 x 100 box gives ratios 2 and 1, so drawH becomes 50. Fractions are cut off
    // here, whereas ImageDraw rounds.
    if (mode == ImageDrawFit && w > 0 && h > 0) {
        double sx = static_cast<double>(width) / w, sy = static_cast<double>(height) / h;
        if (sx > sy) {
            drawH = static_cast<int32_t>(h * sy / sx);
        } else {
            drawW = static_cast<int32_t>(w * sx / sy);
        }
    }
    GdiDibDrawScaled(dc, x, y, drawW, drawH, srcX, srcY, width, height, image->pixels, frame.info(),
                     usage, GdiRopSourceCopy);
}

int16_t DrawUsage() { return ImageDibRgb != 0 ? GdiTableRgb : GdiTablePaletteIndices; }

// v − (v rem n), the remainder taking the sign of v.
int64_t Down(int64_t v, int64_t n) { return v - v % n; }

// The first of start, start + step, start + 2 step, ... above limit.
int64_t FirstAbove(int64_t start, int64_t step, int64_t limit) {
    if (start > limit) return start;
    return start + ((limit - start) / step + 1) * step;
}

}  // namespace

// A failure is reported and still returned as null. The caller needs the returned object to
// restore the context later.
GdiObject* DcSelectObject(GdiDc* dc, GdiObject* object) {
    GdiObject* previous = GdiSelect(dc, object);
    if (previous == nullptr) MsgErrorIn("DcSelectObject");
    return previous;
}

// Header and colour table share one block, which the caller frees with PtrFree; null means no
// image or no memory. The size allows 4 bytes per entry, so the 2-byte indices of the other form
// fill only the first half of the table.
GdiDibHeader* ImageDibHeader(const Image* image, int16_t rgb) {
    if (image == nullptr) return nullptr;
    const int32_t tableSize = image->bitsPerPixel == 4 ? 16 : 256;
    const uint32_t bytes = sizeof(GdiDibHeader) + 4u * static_cast<uint32_t>(tableSize);
    auto* block = static_cast<uint8_t*>(PtrAlloc(bytes));
    if (block == nullptr) return nullptr;
    GdiDibHeader header{};
    header.headerSize = sizeof(GdiDibHeader);
    header.width = image->width;
    header.height = image->height;
    header.planes = 1;
    header.bitsPerPixel = image->bitsPerPixel;
    header.imageBytes =
        static_cast<uint32_t>(image->rowBytes) * static_cast<uint32_t>(image->height);
    std::memcpy(block, &header, sizeof header);
    uint8_t* table = block + sizeof header;
    if (rgb != 0) {
        const uint8_t* palette = image->palette != nullptr ? image->palette : PaletteStandard;
        int32_t count = image->palette != nullptr ? image->paletteCount : PaletteStandardCount;
        for (int32_t i = 0; i < tableSize && i < count; ++i) {
            // The palette holds red, green, blue, but the table wants blue first.
            table[4 * i] = palette[3 * i + 2];
            table[4 * i + 1] = palette[3 * i + 1];
            table[4 * i + 2] = palette[3 * i];
        }
    } else {
        for (int32_t i = 0; i < tableSize; ++i) {
            auto index = static_cast<uint16_t>(i);
            std::memcpy(table + 2 * i, &index, sizeof index);
        }
    }
    return reinterpret_cast<GdiDibHeader*>(block);
}

GdiDibHeader* ImageDibHeaderDefault(const Image* image) {
    return ImageDibHeader(image, ImageDibRgb);
}

GdiObject* ImagePaletteHandle(const Image* image) {
    if (image == nullptr || !HasPalette(image)) return nullptr;
    return PaletteFromTriples(image->palette, image->paletteCount);
}

// A grey image gets the 236-grey palette even if it carries its own; others get their own, or null
// without one.
GdiObject* ImageDisplayPalette(const Image* image) {
    if (image != nullptr && image->colorModel == ImageModelGrey) return PaletteGrey236Handle();
    return ImagePaletteHandle(image);
}

GdiObject* PaletteGreyHandle() {
    uint8_t greys[256];
    for (int32_t i = 0; i < 256; ++i) greys[i] = static_cast<uint8_t>(i);
    return PaletteFromGreys(greys, 256);
}

GdiObject* PaletteStandardHandle() {
    return PaletteFromTriples(PaletteStandard, PaletteStandardCount);
}

GdiObject* PaletteGrey236Handle() {
    // 236 greys: after entry i, v grows by 1, and by one more for the first 20 i with
    // i mod 8 = 5, leaving out 6, 15, 24, ..., 177.
    uint8_t greys[236];
    int32_t v = 0, skipped = 0;
    for (int32_t i = 0; i < 236; ++i) {
        greys[i] = static_cast<uint8_t>(v);
        ++v;
        // The 20 extra steps stretch the 236 entries over the full range: the last is 235 + 20 =
        // 255.
        if (i % 8 == 5 && skipped < 20) {
            ++v;
            ++skipped;
        }
    }
    return PaletteFromGreys(greys, 236);
}

void ImageDraw(GdiDc* dc, Image* image, int16_t x, int16_t y, int16_t w, int16_t h, int16_t mode) {
    DrawFrame frame(dc, image, false);
    if (!frame.ready()) return;
    int32_t width = image->width, height = image->height;
    if (mode == ImageDrawClip) {
        GdiDibDraw(dc, x, y, w < width ? w : width, h < height ? h : height, 0, 0, 0, height,
                   image->pixels, frame.info(), DrawUsage());
        return;
    }
    int32_t left = x, top = y, drawW = w, drawH = h;
    if ((mode == ImageDrawFit || mode == ImageDrawFitCentre) && w > 0 && h > 0) {
        double sx = static_cast<double>(width) / w, sy = static_cast<double>(height) / h;
        if (sx >= sy) {
            // Rounds to the nearest pixel: 300 x 200 into 100 x 100 gives 66.67, so drawH is 67,
            // and centring moves top down by 33 / 2 = 16.
            drawH = static_cast<int32_t>(std::floor(h * sy / sx + 0.5));
            if (mode == ImageDrawFitCentre) top += (h - drawH) / 2;
        } else {
            drawW = static_cast<int32_t>(std::floor(w * sx / sy + 0.5));
            if (mode == ImageDrawFitCentre) left += (w - drawW) / 2;
        }
    }
    ImageDrawnRect = {left, top, left + drawW, top + drawH};
    GdiDibDrawScaled(dc, left, top, drawW, drawH, 0, 0, width, height, image->pixels, frame.info(),
                     DrawUsage(), GdiRopSourceCopy);
}

void ImageDrawDefault(GdiDc* dc, Image* image, int16_t x, int16_t y, int16_t w, int16_t h) {
    ImageDraw(dc, image, x, y, w, h, ImageDrawModeDefault);
}

void ImageDrawWindow(GdiDc* dc, Image* image, int16_t w, int16_t h, GdiColour colour) {
    ImageDrawDefault(dc, image, 0, 0, w, h);
    // Only this mode leaves a strip with the picture at the top left corner. One side always keeps
    // its full size, so at most one of the two fills below runs.
    if (ImageDrawModeDefault != ImageDrawFit) return;
    if (w > ImageDrawnRect.right) FillGap(dc, ImageDrawnRect.right, 0, w, h, colour);
    if (h > ImageDrawnRect.bottom) FillGap(dc, 0, ImageDrawnRect.bottom, w, h, colour);
}

void ImageDrawPart(GdiDc* dc, Image* image, int16_t x, int16_t y, int16_t w, int16_t h,
                   int16_t srcX, int16_t srcY, int16_t mode, int16_t fillGaps) {
    DrawPart(dc, image, x, y, w, h, srcX, srcY, mode, fillGaps != 0, DrawUsage());
}

void ImageDrawSection(GdiDc* dc, Image* image, int16_t x, int16_t y, int16_t w, int16_t h,
                      int16_t srcX, int16_t srcY, int16_t mode) {
    DrawPart(dc, image, x, y, w, h, srcX, srcY, mode, false,
             ImageSectionPalColors != 0 ? GdiTablePaletteIndices : GdiTableRgb);
}

void ImageTile(GdiDc* dc, const GdiRect* rect, int16_t offsetX, int16_t offsetY, Image* image) {
    if (image == nullptr || rect == nullptr) return;
    const int64_t tileW = image->width, tileH = image->height;
    const int64_t left = rect->left, top = rect->top, right = rect->right, bottom = rect->bottom;
    // Works in image coordinates shifted by the offset, in 64 bits so the sums cannot overflow.
    // With tile width 100, offset 30 and a rectangle from 0 to 250, the columns start at 0, 100
    // and 200 and are drawn 70, 100 and 80 wide.
    const int64_t x0 = Down(left + offsetX, tileW), x1 = Down(right + offsetX, tileW);
    const int64_t y0 = Down(top + offsetY, tileH), y1 = Down(bottom + offsetY, tileH);
    // Grid cells entirely off the device's surface would draw nothing: they are not visited,
    // so a huge rectangle cannot keep the loop going for ages.
    int32_t surfaceW = 0, surfaceH = 0;
    GdiDcSize(dc, &surfaceW, &surfaceH);
    // A column reaches the surface only if tx - offsetX + tileW is above 0, and starts on it only
    // if tx - offsetX is below surfaceW; the rows follow the same rule.
    const int64_t txFirst = FirstAbove(x0, tileW, offsetX - tileW);
    const int64_t txLast = std::min<int64_t>(x1, surfaceW + int64_t{offsetX} - 1);
    const int64_t tyFirst = FirstAbove(y0, tileH, offsetY - tileH);
    const int64_t tyLast = std::min<int64_t>(y1, surfaceH + int64_t{offsetY} - 1);
    for (int64_t ty = tyFirst; ty <= tyLast; ty += tileH) {
        for (int64_t tx = txFirst; tx <= txLast; tx += tileW) {
            int64_t dx = tx - offsetX, dy = ty - offsetY, w = tileW, h = tileH;
            int64_t sx = 0, sy = 0;
            // When right + offsetX is a multiple of the tile width, the last column starts exactly
            // at right and its width becomes 0 here.
            if (dx + w > right) w -= dx + w - right;
            if (dx < left) {
                // What is cut off at the left must also be skipped in the source, or the pattern
                // would shift at the edge.
                sx += left - dx;
                w -= left - dx;
                dx = left;
            }
            if (dy + h > bottom) h -= dy + h - bottom;
            if (dy < top) {
                sy += top - dy;
                h -= top - dy;
                dy = top;
            }
            ImageDrawSection(dc, image, Clamp16(dx), Clamp16(dy), Clamp16(w), Clamp16(h),
                             Clamp16(sx), Clamp16(sy), ImageDrawClip);
        }
    }
}
