// The display services on the system's own GDI: a context is an HDC and an object an
// HGDIOBJ, handed through the interface as they are, so a previous object SelectObject gives
// back is the system's own. What the system does not tell is kept beside the handles: which
// contexts and objects this layer made (GdiLiveHandles, the refusal seam), the canvases (a
// memory context over a top-down 32-bit DIB section, or an 8-bit one with the palette's colours
// as its colour table when a test makes it a palette device) and their metrics.
#include "platform/gdi.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// Pointers to these types are cast to the system's types in InfoFor and GdiPaletteEntries, and
// their bytes are copied in GdiPaletteCreate and GdiBitmapFromDib, so the sizes have to match.
// Size alone is checked here; the order of the fields must agree as well.
static_assert(sizeof(GdiDibHeader) == sizeof(BITMAPINFOHEADER));
static_assert(sizeof(GdiDibColour) == sizeof(RGBQUAD));
static_assert(sizeof(GdiPaletteEntry) == sizeof(PALETTEENTRY));
// Colour usage, raster operation and hatch values go to the system with no more than a cast, so
// the interface's numbers have to be the system's own.
static_assert(GdiTableRgb == DIB_RGB_COLORS && GdiTablePaletteIndices == DIB_PAL_COLORS);
static_assert(GdiRopSourceCopy == SRCCOPY);
static_assert(GdiHatchHorizontal == HS_HORIZONTAL && GdiHatchVertical == HS_VERTICAL &&
              GdiHatchDown == HS_FDIAGONAL && GdiHatchUp == HS_BDIAGONAL &&
              GdiHatchCross == HS_CROSS && GdiHatchDiagonalCross == HS_DIAGCROSS);

// Zero or less refuses nothing. With 3, two calls of Refused pass, the third is refused and leaves
// 0 behind, so later calls pass again.
constinit int32_t GdiRefuseCountdown = 0;
// All zero: every figure is the device's own.
constinit GdiMetrics GdiScreenMetrics = {0, 0, 0, 0, 0, 0, 0, 0};

namespace {

// The kind decides how a context ends: Screen through GdiScreenDcRelease, Canvas and Memory
// through GdiDcDelete, while Adopted is merely dropped from the table by GdiDcForget. It also
// decides where the size comes from and whether a bitmap may be selected.
enum class DcKind { Screen, Canvas, Memory, Adopted };

struct DcInfo {
    DcKind kind = DcKind::Memory;
    // A canvas: its DIB section, the bitmap the context came with, the size and the pixels.
    HBITMAP bitmap = nullptr;
    // Has to be selected back before the section is deleted, since the system does not delete a
    // bitmap that is still selected.
    HGDIOBJ original = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    // Needed for a canvas to count as a palette device: without it GdiPaletteRealise takes the
    // ordinary path, even on a screen of 8 bits.
    bool metricsSet = false;
    GdiMetrics metrics{};
};

// Built on first use, so there is no dependence on the order of static initialisation. References
// to entries survive a rehash, which is why InfoOf may hand out pointers; erasing the entry ends
// them.
std::unordered_map<HDC, DcInfo>& Dcs() {
    static std::unordered_map<HDC, DcInfo> dcs;
    return dcs;
}

// Objects made here and not yet deleted.
std::unordered_set<HGDIOBJ>& Objects() {
    static std::unordered_set<HGDIOBJ> objects;
    return objects;
}

// Counts down once per call, so callers check their arguments first: a call turned away for a bad
// argument does not use up a step of the countdown.
bool Refused() {
    if (GdiRefuseCountdown <= 0) return false;
    return --GdiRefuseCountdown == 0;
}

HDC Hdc(GdiDc* dc) { return reinterpret_cast<HDC>(dc); }
GdiDc* DcOf(HDC dc) { return reinterpret_cast<GdiDc*>(dc); }
HGDIOBJ Handle(GdiObject* o) { return reinterpret_cast<HGDIOBJ>(o); }
GdiObject* ObjectOf(HGDIOBJ o) { return reinterpret_cast<GdiObject*>(o); }

// Null for a null or unknown handle; most calls here use that to turn away contexts not in the
// table. The pointer is good until the entry is erased.
DcInfo* InfoOf(GdiDc* dc) {
    auto it = Dcs().find(Hdc(dc));
    return it != Dcs().end() ? &it->second : nullptr;
}

template <typename H>
GdiObject* Made(H handle) {
    // A failed creation passes through as null and is not counted as live.
    if (handle == nullptr) return nullptr;
    Objects().insert(handle);
    return ObjectOf(handle);
}

// Asks the system, not Objects(), so stock objects and those a host made pass too. It says nothing
// of the type, which callers check before they cast.
bool IsObject(GdiObject* o) { return o != nullptr && GetObjectType(Handle(o)) != 0; }

// The colour table of a palette device's canvas: the realised palette, or the system's
// default palette before one is realised.
std::vector<RGBQUAD> TableOf(HPALETTE palette) {
    PALETTEENTRY entries[256];
    const UINT count = GetPaletteEntries(palette, 0, 256, entries);
    std::vector<RGBQUAD> table;
    for (UINT i = 0; i < count; ++i) {
        // The two structures order their bytes differently: a palette entry starts with red, a
        // colour table entry with blue.
        table.push_back({entries[i].peBlue, entries[i].peGreen, entries[i].peRed, 0});
    }
    return table;
}

// A DIB section of w × h, top-down, 32 bits (or 8 with the table); null when refused.
HBITMAP Section(int32_t w, int32_t h, const std::vector<RGBQUAD>* table) {
    // BITMAPINFO declares a single colour, so this gives the header room for a full table of 256.
    // TableOf never returns more than that.
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colours[256];
    } info{};
    info.header.biSize = sizeof info.header;
    info.header.biWidth = w;
    // A negative height makes row 0 the top one.
    info.header.biHeight = -h;
    info.header.biPlanes = 1;
    info.header.biBitCount = table != nullptr ? 8 : 32;
    if (table != nullptr) {
        // The table may be shorter than 256; the system is told how many entries are meant.
        info.header.biClrUsed = static_cast<DWORD>(table->size());
        std::copy(table->begin(), table->end(), info.colours);
    }
    void* bits = nullptr;
    // No context is needed because the table holds RGB values, not indices into a selected
    // palette. The pixel address is dropped: drawing goes through the context the section is
    // selected into.
    return CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits,
                            nullptr, 0);
}

void Fill(HDC dc, int32_t w, int32_t h, GdiColour colour) {
    // The top byte of a COLORREF can turn it into a palette index or a palette-relative colour.
    // Masking it, here and wherever a colour comes in, keeps it plain RGB.
    HBRUSH brush = CreateSolidBrush(colour & 0x00FFFFFF);
    RECT all{0, 0, w, h};
    FillRect(dc, &all, brush);
    DeleteObject(brush);
}

int32_t SystemMetric(HDC dc, GdiCap cap) {
    // Subscripted by GdiCap, so the order must follow that enum, as must the list in MetricOf.
    // Neither checks the range; GdiDeviceMetric does so before calling them.
    static constexpr int kIndex[] = {HORZRES,    VERTRES,    HORZSIZE,  VERTSIZE,
                                     LOGPIXELSX, LOGPIXELSY, BITSPIXEL, PLANES};
    return GetDeviceCaps(dc, kIndex[cap]);
}

int32_t MetricOf(const GdiMetrics& m, GdiCap cap) {
    const int32_t figures[] = {m.pixelsX, m.pixelsY, m.millimetresX, m.millimetresY,
                               m.dpiX,    m.dpiY,    m.bitsPerPixel, m.planes};
    return figures[cap];
}

// Stops at the first zero byte or at count, whichever comes first: "AB", a zero and "D" with count
// 4 give 2, "ABCD" with count 3 gives 3. Nothing past count is read, so the text needs no
// terminator.
int32_t TextLength(const char* text, int32_t count) {
    if (text == nullptr || count <= 0) return 0;
    const void* nul = std::memchr(text, 0, static_cast<size_t>(count));
    return nul == nullptr ? count : static_cast<int32_t>(static_cast<const char*>(nul) - text);
}

// The description as the system takes it, with the colour table after the header.
const BITMAPINFO* InfoFor(const GdiDibHeader* info) {
    return reinterpret_cast<const BITMAPINFO*>(info);
}

// Guards the drawing calls and GdiBitmapFromDib: uncompressed pictures of 1, 4, 8, 24 or 32 bits.
// A negative height is allowed and means top-down, but INT32_MIN is not, as it has no positive
// counterpart.
bool Showable(const GdiDibHeader* info) {
    if (info == nullptr || info->headerSize < 40 || info->planes != 1 || info->compression != 0 ||
        info->width <= 0 || info->height == 0 || info->height == INT32_MIN) {
        return false;
    }
    const int32_t b = info->bitsPerPixel;
    return b == 1 || b == 4 || b == 8 || b == 24 || b == 32;
}

}  // namespace

// A canvas counts twice, once for its context and once for its section. An adopted context counts
// until it is forgotten.
int32_t GdiLiveHandles() { return static_cast<int32_t>(Dcs().size() + Objects().size()); }

// ---- contexts ----

GdiDc* GdiScreenDcGet() {
    if (Refused()) return nullptr;
    HDC dc = GetDC(nullptr);
    if (dc == nullptr) return nullptr;
    // Assignment replaces whatever was recorded under the same handle value, so the kind is Screen
    // from here on.
    Dcs()[dc] = DcInfo{DcKind::Screen};
    return DcOf(dc);
}

void GdiScreenDcRelease(GdiDc* dc) {
    const DcInfo* info = InfoOf(dc);
    if (info == nullptr || info->kind != DcKind::Screen) return;
    Dcs().erase(Hdc(dc));
    ReleaseDC(nullptr, Hdc(dc));
}

GdiDc* GdiCanvasCreate(int32_t width, int32_t height, GdiColour fill) {
    // At most 2^24 pixels, 64 MiB at 4 bytes each: 4096 × 4096 passes, 4096 × 4097 does not. The
    // product is taken in 64 bits so that it cannot overflow.
    if (width < 1 || height < 1 || int64_t{width} * height > (int64_t{1} << 24)) return nullptr;
    if (Refused()) return nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    if (dc == nullptr) return nullptr;
    HBITMAP bitmap = Section(width, height, nullptr);
    if (bitmap == nullptr) {
        // Nothing has been recorded yet, so deleting the context leaves the live count as it was.
        DeleteDC(dc);
        return nullptr;
    }
    DcInfo info{DcKind::Canvas};
    info.bitmap = bitmap;
    info.original = SelectObject(dc, bitmap);
    info.width = width;
    info.height = height;
    Dcs()[dc] = info;
    Objects().insert(bitmap);
    Fill(dc, width, height, fill);
    return DcOf(dc);
}

// A palette device (8 bits or fewer) is a canvas over an 8-bit section whose colour table is
// the device's colours: the system then maps every colour drawn to the nearest of them.
void GdiCanvasSetMetrics(GdiDc* dc, const GdiMetrics* metrics) {
    DcInfo* info = InfoOf(dc);
    if (info == nullptr || metrics == nullptr || info->kind != DcKind::Canvas) return;
    // Stored before the test below, because GdiDeviceMetric reads these figures. A figure left at
    // 0 falls through to the screen's.
    info->metricsSet = true;
    info->metrics = *metrics;
    // Depth is bits times planes: 8 × 1 goes on to get an 8-bit section, 32 × 1 keeps the 32-bit
    // one.
    if (GdiDeviceMetric(dc, GdiCapBitsPerPixel) * GdiDeviceMetric(dc, GdiCapPlanes) > 8) return;
    const std::vector<RGBQUAD> table =
        TableOf(static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)));
    HBITMAP section = Section(info->width, info->height, &table);
    if (section == nullptr) return;
    // The picture so far comes along, mapped to the new colours.
    HDC copy = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(copy, section);
    BitBlt(copy, 0, 0, info->width, info->height, Hdc(dc), 0, 0, SRCCOPY);
    // A bitmap can be selected into one context at a time, so the section has to leave the copy
    // before the canvas can take it.
    SelectObject(copy, old);
    DeleteDC(copy);
    // Pushes the old section out of the canvas, which must happen before it can be deleted. The
    // bitmap in info->original stays the one the context came with.
    SelectObject(Hdc(dc), section);
    Objects().erase(info->bitmap);
    DeleteObject(info->bitmap);
    info->bitmap = section;
    Objects().insert(section);
}

GdiDc* GdiMemoryDcCreate(GdiDc* like) {
    if (Refused()) return nullptr;
    // An unknown or null model gives a context compatible with the screen.
    HDC dc = CreateCompatibleDC(InfoOf(like) != nullptr ? Hdc(like) : nullptr);
    if (dc == nullptr) return nullptr;
    Dcs()[dc] = DcInfo{DcKind::Memory};
    return DcOf(dc);
}

GdiDc* GdiDcAdopt(void* handle) {
    auto dc = static_cast<HDC>(handle);
    if (dc == nullptr || GetObjectType(dc) == 0) return nullptr;
    // A context already in the table keeps its record: adopting a canvas leaves it a canvas, and
    // GdiDcForget will then not drop it.
    Dcs().try_emplace(dc, DcInfo{DcKind::Adopted});
    return DcOf(dc);
}

void GdiDcForget(GdiDc* dc) {
    const DcInfo* info = InfoOf(dc);
    if (info != nullptr && info->kind == DcKind::Adopted) Dcs().erase(Hdc(dc));
}

int16_t GdiDcDelete(GdiDc* dc) {
    const DcInfo* info = InfoOf(dc);
    if (info == nullptr || info->kind == DcKind::Screen || info->kind == DcKind::Adopted) return 0;
    HDC h = Hdc(dc);
    // Whatever is still selected is let go with the context; the canvas's section goes too.
    SelectObject(h, GetStockObject(BLACK_PEN));
    SelectObject(h, GetStockObject(WHITE_BRUSH));
    SelectPalette(h, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), FALSE);
    // Taken out, like the use of original on the next line, before the erase, which ends what info
    // points to.
    HBITMAP bitmap = info->bitmap;
    if (info->kind == DcKind::Canvas) SelectObject(h, info->original);
    Dcs().erase(h);
    DeleteDC(h);
    // Null for a Memory context: a bitmap a caller selected there remains the caller's to delete.
    if (bitmap != nullptr) {
        Objects().erase(bitmap);
        DeleteObject(bitmap);
    }
    return 1;
}

int32_t GdiDeviceMetric(GdiDc* dc, GdiCap cap) {
    const DcInfo* info = InfoOf(dc);
    if (info == nullptr || cap < GdiCapPixelsX || cap > GdiCapPlanes) return 0;
    if (info->kind == DcKind::Canvas) {
        // The canvas's real size wins over any pixel figures set for it.
        if (cap == GdiCapPixelsX) return info->width;
        if (cap == GdiCapPixelsY) return info->height;
    }
    // A figure set for the canvas, else one set for the screen, else the device's own.
    const int32_t canvas = info->metricsSet ? MetricOf(info->metrics, cap) : 0;
    const int32_t screen = MetricOf(GdiScreenMetrics, cap);
    return canvas != 0 ? canvas : screen != 0 ? screen : SystemMetric(Hdc(dc), cap);
}

void GdiDcSize(GdiDc* dc, int32_t* width, int32_t* height) {
    *width = 0;
    *height = 0;
    const DcInfo* info = InfoOf(dc);
    if (info == nullptr) return;
    if (info->kind == DcKind::Screen || info->kind == DcKind::Adopted) {
        *width = GetDeviceCaps(Hdc(dc), HORZRES);
        *height = GetDeviceCaps(Hdc(dc), VERTRES);
        return;
    }
    // Canvas and Memory contexts are as large as their selected bitmap. A new memory context holds
    // the system's 1 × 1 bitmap and so reports 1 × 1 until another is selected.
    BITMAP bm{};
    if (GetObjectA(GetCurrentObject(Hdc(dc), OBJ_BITMAP), sizeof bm, &bm) != 0) {
        *width = bm.bmWidth;
        *height = bm.bmHeight;
    }
}

GdiColour GdiPixelGet(GdiDc* dc, int32_t x, int32_t y) {
    if (InfoOf(dc) == nullptr) return GdiNoColour;
    int32_t w = 0, h = 0;
    GdiDcSize(dc, &w, &h);
    // Width and height are exclusive: on a canvas 10 wide, x = 9 is read and x = 10 gives
    // GdiNoColour.
    if (x < 0 || y < 0 || x >= w || y >= h) return GdiNoColour;
    const COLORREF c = GetPixel(Hdc(dc), x, y);
    return c == CLR_INVALID ? GdiNoColour : c & 0x00FFFFFF;
}

void GdiPixelSet(GdiDc* dc, int32_t x, int32_t y, GdiColour colour) {
    if (InfoOf(dc) != nullptr) SetPixelV(Hdc(dc), x, y, colour & 0x00FFFFFF);
}

// When the context is unknown or the system gives no answer, the colour asked for comes back, so
// the result can be used without a check.
GdiColour GdiNearestColour(GdiDc* dc, GdiColour colour) {
    if (InfoOf(dc) == nullptr) return colour & 0x00FFFFFF;
    const COLORREF c = GetNearestColor(Hdc(dc), colour & 0x00FFFFFF);
    return c == CLR_INVALID ? colour & 0x00FFFFFF : c;
}

// ---- objects ----

GdiObject* GdiPenCreate(int32_t width, GdiColour colour) {
    if (Refused()) return nullptr;
    // Widths are brought into 1 to 64: 0 becomes 1, 100 becomes 64.
    return Made(CreatePen(PS_SOLID, std::clamp(width, 1, 64), colour & 0x00FFFFFF));
}

GdiObject* GdiBrushSolid(GdiColour colour) {
    if (Refused()) return nullptr;
    return Made(CreateSolidBrush(colour & 0x00FFFFFF));
}

GdiObject* GdiBrushHatched(int16_t hatch, GdiColour colour) {
    if (hatch < GdiHatchHorizontal || hatch > GdiHatchDiagonalCross) return nullptr;
    if (Refused()) return nullptr;
    return Made(CreateHatchBrush(hatch, colour & 0x00FFFFFF));
}

GdiObject* GdiBrushPattern(GdiObject* bitmap) {
    if (!IsObject(bitmap) || GetObjectType(Handle(bitmap)) != OBJ_BITMAP) return nullptr;
    if (Refused()) return nullptr;
    return Made(CreatePatternBrush(static_cast<HBITMAP>(Handle(bitmap))));
}

GdiObject* GdiStock(int16_t which) {
    // Subscripted by the interface's stock numbers, so the order must follow them. These objects
    // never enter Objects(), so they are not counted as live and GdiDelete leaves them alone.
    static constexpr int kStock[] = {BLACK_PEN, WHITE_PEN, WHITE_BRUSH, BLACK_BRUSH,
                                     DEFAULT_PALETTE};
    if (which < GdiStockBlackPen || which > GdiStockPalette) return nullptr;
    return ObjectOf(GetStockObject(kStock[which]));
}

GdiObject* GdiSelect(GdiDc* dc, GdiObject* object) {
    const DcInfo* info = InfoOf(dc);
    if (info == nullptr || !IsObject(object)) return nullptr;
    switch (GetObjectType(Handle(object))) {
        case OBJ_PEN:
        case OBJ_EXTPEN:
        case OBJ_BRUSH: break;
        case OBJ_BITMAP:
            // Only into a memory context: a canvas keeps its own picture.
            if (info->kind != DcKind::Memory) return nullptr;
            break;
        // Regions end here too; for them SelectObject returns a code, not a previous object.
        default: return nullptr;  // palettes have their own call
    }
    return ObjectOf(SelectObject(Hdc(dc), Handle(object)));
}

// Returns 0 for a dead handle, an object still selected or a failed deletion. Returns 1 when the
// object is gone or was not this layer's to delete.
int16_t GdiDelete(GdiObject* object) {
    HGDIOBJ h = Handle(object);
    if (!IsObject(object)) return 0;
    if (Objects().count(h) == 0) return 1;  // a stock object, or one this layer did not make
    // An object selected into one of our contexts stays.
    const UINT type = GetObjectType(h);
    for (const auto& [dc, info] : Dcs()) {
        // The system reports the current pen under OBJ_PEN, whichever of the two kinds it is.
        const UINT kind = type == OBJ_EXTPEN ? OBJ_PEN : type;
        if (GetCurrentObject(dc, kind) == h) return 0;
    }
    if (DeleteObject(h) == 0) return 0;
    // Dropped after the system has agreed, so an object that could not be deleted still counts as
    // live.
    Objects().erase(h);
    return 1;
}

GdiPoint GdiBrushOriginSet(GdiDc* dc, int32_t x, int32_t y) {
    POINT previous{0, 0};
    if (InfoOf(dc) != nullptr) SetBrushOrgEx(Hdc(dc), x, y, &previous);
    return {previous.x, previous.y};
}

GdiColour GdiTextColourSet(GdiDc* dc, GdiColour colour) {
    if (InfoOf(dc) == nullptr) return GdiNoColour;
    return SetTextColor(Hdc(dc), colour & 0x00FFFFFF);
}

GdiColour GdiBackColourSet(GdiDc* dc, GdiColour colour) {
    if (InfoOf(dc) == nullptr) return GdiNoColour;
    return SetBkColor(Hdc(dc), colour & 0x00FFFFFF);
}

void GdiPenMove(GdiDc* dc, int32_t x, int32_t y) {
    if (InfoOf(dc) != nullptr) MoveToEx(Hdc(dc), x, y, nullptr);
}

void GdiPenLine(GdiDc* dc, int32_t x, int32_t y) {
    // Starts at the position GdiPenMove or the previous line left, and moves it to the end point
    // without drawing that pixel: (0,0) to (5,0) paints x = 0 to 4.
    if (InfoOf(dc) != nullptr) LineTo(Hdc(dc), x, y);
}

void GdiBoxOutlined(GdiDc* dc, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (InfoOf(dc) != nullptr && right > left && bottom > top) {
        // Outlined with the selected pen and filled with the selected brush.
        Rectangle(Hdc(dc), left, top, right, bottom);
    }
}

void GdiBoxFill(GdiDc* dc, const GdiRect* rect, GdiObject* brush) {
    if (InfoOf(dc) == nullptr || rect == nullptr || !IsObject(brush) ||
        GetObjectType(Handle(brush)) != OBJ_BRUSH) {
        return;
    }
    const RECT r{rect->left, rect->top, rect->right, rect->bottom};
    FillRect(Hdc(dc), &r, static_cast<HBRUSH>(Handle(brush)));
}

// ---- text: the context's font (the system font unless a host selected another) ----

void GdiTextDraw(GdiDc* dc, int32_t x, int32_t y, const char* text, int32_t count) {
    const int32_t n = TextLength(text, count);
    if (InfoOf(dc) != nullptr && n > 0) TextOutA(Hdc(dc), x, y, text, n);
}

void GdiTextDrawClipped(GdiDc* dc, int32_t x, int32_t y, const GdiRect* clip, const char* text,
                        int32_t count) {
    if (InfoOf(dc) == nullptr || clip == nullptr) return;
    const RECT r{clip->left, clip->top, clip->right, clip->bottom};
    const int32_t n = TextLength(text, count);
    // Drawn even with no text, because ETO_OPAQUE still fills the rectangle with the background
    // colour. The empty string stands in for a text that may be null.
    ExtTextOutA(Hdc(dc), x, y, ETO_CLIPPED | ETO_OPAQUE, &r, n > 0 ? text : "",
                static_cast<UINT>(n), nullptr);
}

void GdiTextSize(GdiDc* dc, const char* text, int32_t count, int32_t* width, int32_t* height) {
    *width = 0;
    *height = 0;
    if (InfoOf(dc) == nullptr) return;
    const int32_t n = TextLength(text, count);
    SIZE size{0, 0};
    if (n > 0) {
        GetTextExtentPoint32A(Hdc(dc), text, n, &size);
    } else {
        // Empty text has width 0 but still the height of a line in the current font.
        TEXTMETRICA metrics{};
        GetTextMetricsA(Hdc(dc), &metrics);
        size.cy = metrics.tmHeight;
    }
    *width = size.cx;
    *height = size.cy;
}

// ---- palettes ----

GdiObject* GdiPaletteCreate(uint16_t version, uint16_t count, const GdiPaletteEntry* entries) {
    if (version != GdiPaletteVersion || count < 1 || count > 256 || entries == nullptr) {
        return nullptr;
    }
    if (Refused()) return nullptr;
    // LOGPALETTE declares a single entry; this has the same layout with room for 256, the limit
    // checked above.
    struct {
        WORD version;
        WORD count;
        PALETTEENTRY entries[256];
    } logical{};
    logical.version = version;
    logical.count = count;
    std::memcpy(logical.entries, entries, count * sizeof(PALETTEENTRY));
    return Made(CreatePalette(reinterpret_cast<const LOGPALETTE*>(&logical)));
}

int32_t GdiPaletteEntries(GdiObject* palette, int32_t first, int32_t count, GdiPaletteEntry* out) {
    // Negative values are refused because the casts below would turn them into huge unsigned ones.
    if (!IsObject(palette) || GetObjectType(Handle(palette)) != OBJ_PAL || first < 0 || count < 0) {
        return 0;
    }
    return static_cast<int32_t>(
        GetPaletteEntries(static_cast<HPALETTE>(Handle(palette)), static_cast<UINT>(first),
                          static_cast<UINT>(count), reinterpret_cast<PALETTEENTRY*>(out)));
}

GdiObject* GdiPaletteSelect(GdiDc* dc, GdiObject* palette, int16_t background) {
    if (InfoOf(dc) == nullptr || !IsObject(palette) || GetObjectType(Handle(palette)) != OBJ_PAL) {
        return nullptr;
    }
    return ObjectOf(SelectPalette(Hdc(dc), static_cast<HPALETTE>(Handle(palette)),
                                  background != 0 ? TRUE : FALSE));
}

// On a palette device's canvas the selected palette's colours become the section's colour
// table, as realising them on a palette screen makes them the device's colours.
int32_t GdiPaletteRealise(GdiDc* dc) {
    const DcInfo* info = InfoOf(dc);
    if (info == nullptr) return 0;
    HDC h = Hdc(dc);
    const auto palette = static_cast<HPALETTE>(GetCurrentObject(h, OBJ_PAL));
    const bool paletteDevice =
        info->kind == DcKind::Canvas && info->metricsSet &&
        GdiDeviceMetric(dc, GdiCapBitsPerPixel) * GdiDeviceMetric(dc, GdiCapPlanes) <= 8;
    if (paletteDevice) {
        const std::vector<RGBQUAD> table = TableOf(palette);
        // Changes the table of the section selected into the canvas. The pixel values stay, so
        // what is already drawn takes on the new colours.
        SetDIBColorTable(h, 0, static_cast<UINT>(table.size()), table.data());
        return static_cast<int32_t>(table.size());
    }
    RealizePalette(h);
    // With no buffer the system returns the size of the palette, so both paths report how many
    // colours it has, not how many changed.
    return static_cast<int32_t>(GetPaletteEntries(palette, 0, 0, nullptr));
}

// ---- device-independent bitmaps ----

int32_t GdiDibDraw(GdiDc* dc, int32_t x, int32_t y, int32_t w, int32_t h, int32_t srcX,
                   int32_t srcY, int32_t firstScan, int32_t scanCount, const void* bits,
                   const GdiDibHeader* info, int16_t usage) {
    // Zero sizes and scan counts pass; negative ones would become huge in the unsigned casts.
    if (InfoOf(dc) == nullptr || bits == nullptr || !Showable(info) || firstScan < 0 ||
        scanCount < 0 || w < 0 || h < 0) {
        return 0;
    }
    return SetDIBitsToDevice(Hdc(dc), x, y, static_cast<DWORD>(w), static_cast<DWORD>(h), srcX,
                             srcY, static_cast<UINT>(firstScan), static_cast<UINT>(scanCount), bits,
                             InfoFor(info), static_cast<UINT>(usage));
}

int32_t GdiDibDrawScaled(GdiDc* dc, int32_t x, int32_t y, int32_t w, int32_t h, int32_t srcX,
                         int32_t srcY, int32_t srcW, int32_t srcH, const void* bits,
                         const GdiDibHeader* info, int16_t usage, uint32_t rop) {
    // Sizes must be positive here, since StretchDIBits takes differing signs as a request to
    // mirror.
    if (InfoOf(dc) == nullptr || bits == nullptr || !Showable(info) || w < 1 || h < 1 || srcW < 1 ||
        srcH < 1) {
        return 0;
    }
    return StretchDIBits(Hdc(dc), x, y, w, h, srcX, srcY, srcW, srcH, bits, InfoFor(info),
                         static_cast<UINT>(usage), rop);
}

// ---- bitmaps ----

// Without a colour table, 1-, 4- and 8-bit values are grey levels spread over 0 … 255.
GdiObject* GdiBitmapFromDib(GdiDc* dc, const GdiDibHeader* header, const void* bits,
                            const void* colours, int16_t usage) {
    if (InfoOf(dc) == nullptr || bits == nullptr || !Showable(header)) return nullptr;
    if (header->height < 0 && header->height < -(1 << 24)) return nullptr;
    // Widened before the sign is turned; a top-down picture of height -4096 has 4096 rows.
    const int64_t rows = header->height > 0 ? header->height : -int64_t{header->height};
    if (int64_t{header->width} * rows > (int64_t{1} << 24)) return nullptr;
    if (Refused()) return nullptr;
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colours[256];
    } info{};
    std::memcpy(&info.header, header, sizeof info.header);
    // A longer header is cut to its first 40 bytes, so the size has to say so for the colours to
    // be found right behind it.
    info.header.biSize = sizeof info.header;
    const int32_t b = header->bitsPerPixel;
    if (b <= 8) {
        const int32_t full = 1 << b;
        // Capped while still unsigned, so a huge count cannot turn negative in the cast.
        const auto used = static_cast<int32_t>(std::min<uint32_t>(header->coloursUsed, 256));
        // At 4 bits full is 16: a count of 10 stays 10, while 0, 16 or 300 gives 16.
        const int32_t count = used > 0 && used < full ? used : full;
        info.header.biClrUsed = static_cast<DWORD>(count);
        if (colours != nullptr) {
            // Palette indices are 16-bit words, RGB entries four bytes. At most 256 × 4 bytes are
            // copied, which is what info.colours holds.
            const size_t size = usage == GdiTablePaletteIndices ? 2 : 4;
            std::memcpy(info.colours, colours, static_cast<size_t>(count) * size);
        } else {
            // The greys made below are RGB values, whatever usage the caller named.
            usage = GdiTableRgb;
            for (int32_t i = 0; i < count; ++i) {
                // Spread by depth, not by count: 1 bit gives 0 and 255, 4 bits gives steps of 17,
                // so value 3 becomes 51.
                const auto v = static_cast<BYTE>(full > 1 ? i * 255 / (full - 1) : 0);
                info.colours[i] = {v, v, v, 0};
            }
        }
    }
    // CBM_INIT makes the system fill the new bitmap from bits. The result has the format of the
    // context's device, not that of the description.
    return Made(CreateDIBitmap(Hdc(dc), &info.header, CBM_INIT, bits,
                               reinterpret_cast<const BITMAPINFO*>(&info),
                               static_cast<UINT>(usage)));
}

int16_t GdiBitmapSize(GdiObject* bitmap, int32_t* width, int32_t* height) {
    if (!IsObject(bitmap) || GetObjectType(Handle(bitmap)) != OBJ_BITMAP) return 0;
    BITMAP bm{};
    // On failure the caller's width and height are left untouched, unlike GdiDcSize, which zeroes
    // them first.
    if (GetObjectA(Handle(bitmap), sizeof bm, &bm) == 0) return 0;
    *width = bm.bmWidth;
    *height = bm.bmHeight;
    return 1;
}

int16_t GdiCopyBits(GdiDc* dst, int32_t x, int32_t y, int32_t w, int32_t h, GdiDc* src,
                    int32_t srcX, int32_t srcY, uint32_t rop) {
    if (InfoOf(dst) == nullptr || InfoOf(src) == nullptr || rop != GdiRopSourceCopy) return 0;
    // The same 2^24 pixel limit as for a canvas, again multiplied in 64 bits.
    if (w < 1 || h < 1 || int64_t{w} * h > (int64_t{1} << 24)) return 0;
    return BitBlt(Hdc(dst), x, y, w, h, Hdc(src), srcX, srcY, rop) != 0 ? 1 : 0;
}
