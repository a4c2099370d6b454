/// @file
/// The display services the library draws with: device contexts over bitmaps of 32-bit
/// colours, pens and brushes, text, logical palettes, output of device-independent bitmaps,
/// popup menus, cursors, top-level windows with message queues. Two backends: on Windows
/// platform/win32/ hands every call to the system's GDI and USER (a context is an HDC, an
/// object an HGDIOBJ); Linux has no such system, and platform/soft/ keeps all of it in memory
/// (the software context), with the same rules where Windows defines the pixels. On both a host
/// or a test can look at every pixel, answer every menu and stand in for the screen's metrics.
#pragma once

#include <cstdint>

#include "../base/api.h"

RASTREX_API_BEGIN

// ---- colours and records ----
using GdiColour = uint32_t;                            ///< 0x00BBGGRR
inline constexpr GdiColour GdiNoColour = 0xFFFFFFFFu;  ///< no colour: outside a bitmap

/// The colour of red, green and blue.
constexpr GdiColour GdiRgb(uint8_t red, uint8_t green, uint8_t blue) {
    return static_cast<GdiColour>(red) | static_cast<GdiColour>(green) << 8 |
           static_cast<GdiColour>(blue) << 16;
}
/// The red part of a colour.
constexpr uint8_t GdiRed(GdiColour c) { return static_cast<uint8_t>(c & 0xFF); }
/// The green part of a colour.
constexpr uint8_t GdiGreen(GdiColour c) { return static_cast<uint8_t>(c >> 8 & 0xFF); }
/// The blue part of a colour.
constexpr uint8_t GdiBlue(GdiColour c) { return static_cast<uint8_t>(c >> 16 & 0xFF); }

/// A rectangle; right and bottom are exclusive.
struct GdiRect {
    int32_t left;    ///< first column
    int32_t top;     ///< first row
    int32_t right;   ///< the column after the last
    int32_t bottom;  ///< the row after the last
};

/// A point.
struct GdiPoint {
    int32_t x;  ///< column
    int32_t y;  ///< row
};

struct GdiObject;  ///< pen, brush, bitmap or logical palette
struct GdiDc;      ///< device context
struct GdiMenu;
struct GdiWindow;
struct GdiCursor;
using GdiInstance = uintptr_t;  ///< the program instance a window belongs to

// ---- bookkeeping and test seam ----
/// When GdiRefuseCountdown is k > 0, the k-th creation of a context, object or menu from now
/// is refused (as a platform out of resources); 0 turns the seam off.
extern int32_t GdiRefuseCountdown;
/// Contexts and objects created and not yet deleted (stock objects do not count), and menus.
int32_t GdiLiveHandles();
/// Menus created and not yet destroyed.
int32_t GdiLiveMenus();

// ---- device contexts ----
/// What a device tells about itself.
struct GdiMetrics {
    int32_t pixelsX;       ///< width in pixels
    int32_t pixelsY;       ///< height in pixels
    int32_t millimetresX;  ///< width in millimetres
    int32_t millimetresY;  ///< height in millimetres
    int32_t dpiX;          ///< logical pixels per inch, horizontally
    int32_t dpiY;          ///< logical pixels per inch, vertically
    /// Bits per pixel; at most 8 makes a palette device (every colour drawn is mapped to the
    /// nearest colour of the realised palette).
    int32_t bitsPerPixel;
    int32_t planes;  ///< colour planes
};
/// The screen; tests may change it. Screen contexts taken afterwards follow it. On Windows a
/// field left 0 (as all are at start) is the device's own figure.
extern GdiMetrics GdiScreenMetrics;

/// The metrics GdiDeviceMetric tells, one per field of GdiMetrics.
enum GdiCap : int16_t {
    GdiCapPixelsX,       ///< GdiMetrics::pixelsX
    GdiCapPixelsY,       ///< GdiMetrics::pixelsY
    GdiCapMillimetresX,  ///< GdiMetrics::millimetresX
    GdiCapMillimetresY,  ///< GdiMetrics::millimetresY
    GdiCapDpiX,          ///< GdiMetrics::dpiX
    GdiCapDpiY,          ///< GdiMetrics::dpiY
    GdiCapBitsPerPixel,  ///< GdiMetrics::bitsPerPixel
    GdiCapPlanes,        ///< GdiMetrics::planes
};

/// A context for the whole screen, taken and given back around each use.
GdiDc* GdiScreenDcGet();
/// Gives back a context of GdiScreenDcGet.
void GdiScreenDcRelease(GdiDc* dc);
/// A context over a bitmap of its own (a canvas filled with `fill`), with the screen's metrics
/// except for the pixel counts, which are the canvas size.
GdiDc* GdiCanvasCreate(int32_t width, int32_t height, GdiColour fill);
/// Gives a canvas other metrics (the pixel counts stay the canvas size).
void GdiCanvasSetMetrics(GdiDc* dc, const GdiMetrics* metrics);
/// A memory context like `like` (the screen when null) with a 1 × 1 stock bitmap selected.
GdiDc* GdiMemoryDcCreate(GdiDc* like);
/// Deletes a canvas or memory context; objects still selected into it are let go.
int16_t GdiDcDelete(GdiDc* dc);

/// A context the host program got from the system itself (on Windows an HDC from BeginPaint
/// or GetDC), taken into this layer: every call here then works on it, until GdiDcForget (the
/// host gives the context back to the system as it got it). The software context knows no other
/// contexts than its own and gives null for anything else.
GdiDc* GdiDcAdopt(void* handle);
/// Lets go of a context of GdiDcAdopt; the system's context itself stays the host's.
void GdiDcForget(GdiDc* dc);

/// One metric of the context's device; 0 for an unknown context.
int32_t GdiDeviceMetric(GdiDc* dc, GdiCap cap);
/// Size of the bitmap the context draws on (0 × 0 for an unknown context).
void GdiDcSize(GdiDc* dc, int32_t* width, int32_t* height);
GdiColour GdiPixelGet(GdiDc* dc, int32_t x, int32_t y);  ///< GdiNoColour outside
/// Sets one pixel (nothing outside the bitmap).
void GdiPixelSet(GdiDc* dc, int32_t x, int32_t y, GdiColour colour);
/// The colour the device shows for `colour`.
GdiColour GdiNearestColour(GdiDc* dc, GdiColour colour);

// ---- drawing objects ----
/// Hatch styles of GdiBrushHatched.
enum GdiHatch : int16_t {
    GdiHatchHorizontal,     ///< horizontal lines
    GdiHatchVertical,       ///< vertical lines
    GdiHatchDown,           ///< diagonal, falling from left to right
    GdiHatchUp,             ///< diagonal, rising from left to right
    GdiHatchCross,          ///< horizontal and vertical lines
    GdiHatchDiagonalCross,  ///< both diagonals
};

/// A width below 1 draws 1 pixel wide.
GdiObject* GdiPenCreate(int32_t width, GdiColour colour);
/// A brush of one colour.
GdiObject* GdiBrushSolid(GdiColour colour);
/// Hatch lines in the colour over the context's background colour, in 8 × 8 cells from the
/// brush origin: a horizontal line on row 3, a vertical one on column 4, diagonals through the
/// corners.
GdiObject* GdiBrushHatched(int16_t hatch, GdiColour colour);
/// The whole bitmap as the pattern, repeated, its top-left corner at the brush origin (as
/// 32-bit Windows does; 8 × 8 was the limit of older systems).
GdiObject* GdiBrushPattern(GdiObject* bitmap);

/// The shared objects of GdiStock.
enum GdiStockObject : int16_t {
    GdiStockBlackPen,    ///< a black pen, 1 pixel wide
    GdiStockWhitePen,    ///< a white pen, 1 pixel wide
    GdiStockWhiteBrush,  ///< a white brush
    GdiStockBlackBrush,  ///< a black brush
    GdiStockPalette,     ///< the default palette: 16 basic colours
};
/// A shared object (GdiStockObject), never deleted; null for an unknown one.
GdiObject* GdiStock(int16_t which);

/// Selects a pen, brush or bitmap (bitmaps only into memory contexts, one context at a time)
/// and gives the object of that kind it replaced; null when nothing was selected.
GdiObject* GdiSelect(GdiDc* dc, GdiObject* object);
/// Deletes an object; 0 when it is unknown or still selected somewhere. Stock objects stay.
int16_t GdiDelete(GdiObject* object);

/// Sets the brush origin (the pattern's 0, 0 on the device); gives the previous one.
GdiPoint GdiBrushOriginSet(GdiDc* dc, int32_t x, int32_t y);
/// Sets the text colour; gives the previous one.
GdiColour GdiTextColourSet(GdiDc* dc, GdiColour colour);
/// Sets the background colour; gives the previous one.
GdiColour GdiBackColourSet(GdiDc* dc, GdiColour colour);

/// Moves the pen's position to (x, y) without drawing.
void GdiPenMove(GdiDc* dc, int32_t x, int32_t y);
/// A line with the selected pen from the position to (x, y), leaving out its end point, which
/// becomes the position.
void GdiPenLine(GdiDc* dc, int32_t x, int32_t y);
/// Outline of (left, top) … (right − 1, bottom − 1) with the pen, inside with the brush.
void GdiBoxOutlined(GdiDc* dc, int32_t left, int32_t top, int32_t right, int32_t bottom);
/// Fills (left, top) … (right − 1, bottom − 1) with the brush; a side given the other way
/// round (right before left) covers right + 1 … left.
void GdiBoxFill(GdiDc* dc, const GdiRect* rect, GdiObject* brush);

// Text in the text colour on the background colour. On Windows in the context's font (the
// system font unless the host selected another); in the software context in its built-in
// font, every character a cell of GdiFontCellWidth × GdiFontCellHeight: the glyphs cover
// 0x20 … 0x5F, codes 0x60 … 0x7E show the glyph 0x20 below them (small letters as capitals),
// all others a box.
inline constexpr int32_t GdiFontCellWidth = 4;   ///< pixels per character cell, across
inline constexpr int32_t GdiFontCellHeight = 6;  ///< pixels per character cell, down
/// Draws @p count characters of @p text with the cell's top-left corner at (x, y): in the
/// context's font on Windows, in the built-in font in the software context.
void GdiTextDraw(GdiDc* dc, int32_t x, int32_t y, const char* text, int32_t count);
/// The same, first filling `clip` with the background colour and drawing only inside it.
void GdiTextDrawClipped(GdiDc* dc, int32_t x, int32_t y, const GdiRect* clip, const char* text,
                        int32_t count);
/// The size @p count characters take in the font GdiTextDraw draws them in.
void GdiTextSize(GdiDc* dc, const char* text, int32_t count, int32_t* width, int32_t* height);

// ---- logical palettes ----
/// One entry of a logical palette.
struct GdiPaletteEntry {
    uint8_t red;    ///< red part
    uint8_t green;  ///< green part
    uint8_t blue;   ///< blue part
    uint8_t flags;  ///< 0
};
inline constexpr uint16_t GdiPaletteVersion = 0x300;  ///< the version GdiPaletteCreate takes

/// 1 … 256 entries; null for another version or count.
GdiObject* GdiPaletteCreate(uint16_t version, uint16_t count, const GdiPaletteEntry* entries);
/// Copies up to `count` entries from `first`; gives the number copied.
int32_t GdiPaletteEntries(GdiObject* palette, int32_t first, int32_t count, GdiPaletteEntry* out);
/// Selects a palette for the context (background 0: the foreground palette) and gives the one
/// it replaced; null when `palette` is not one.
GdiObject* GdiPaletteSelect(GdiDc* dc, GdiObject* palette, int16_t background);
/// Takes the selected palette's colours as the device's colours; gives their number.
int32_t GdiPaletteRealise(GdiDc* dc);

// ---- device-independent bitmaps ----
/// The 40-byte description in front of the colour table (little-endian fields).
struct GdiDibHeader {
    uint32_t headerSize;        ///< 40; the colour table follows after headerSize bytes
    int32_t width;              ///< pixels per row
    int32_t height;             ///< positive: rows stored bottom-up; negative: top-down
    uint16_t planes;            ///< 1
    uint16_t bitsPerPixel;      ///< 1, 4, 8, 24 or 32
    uint32_t compression;       ///< 0 only
    uint32_t imageBytes;        ///< bytes of the pixel data, or 0
    int32_t xPerMetre;          ///< horizontal resolution, pixels per metre, or 0
    int32_t yPerMetre;          ///< vertical resolution, pixels per metre, or 0
    uint32_t coloursUsed;       ///< 0: 2^bits for 1, 4, 8 bits
    uint32_t coloursImportant;  ///< 0: all
};
static_assert(sizeof(GdiDibHeader) == 40);

/// One entry of a bitmap's colour table.
struct GdiDibColour {
    uint8_t blue;      ///< blue part
    uint8_t green;     ///< green part
    uint8_t red;       ///< red part
    uint8_t reserved;  ///< 0
};

/// @name Colour usage
/// What a bitmap's colour table holds.
/// @{
inline constexpr int16_t GdiTableRgb = 0;             ///< GdiDibColour entries
inline constexpr int16_t GdiTablePaletteIndices = 1;  ///< 16-bit indices into the palette
/// @}
inline constexpr uint32_t GdiRopSourceCopy = 0x00CC0020;  ///< raster operation: copy the source

/// Unscaled: pixel (x + i, y + j) of the box w × h shows column srcX + i and the row
/// srcY + h − 1 − j counted from the bottom of the bitmap. `bits` holds the scan lines
/// firstScan … firstScan + scanCount − 1 (counted from the bottom); rows outside them, and
/// samples outside the bitmap, are not drawn. Gives the number of scan lines, 0 on failure.
int32_t GdiDibDraw(GdiDc* dc, int32_t x, int32_t y, int32_t w, int32_t h, int32_t srcX,
                   int32_t srcY, int32_t firstScan, int32_t scanCount, const void* bits,
                   const GdiDibHeader* info, int16_t usage);
/// Stretched by nearest sample: the source box srcW × srcH with its lower-left corner at
/// (srcX, srcY) from the bottom-left of the bitmap, onto the box (x, y, w, h). Samples outside
/// the bitmap are not drawn; boxes with a size below 1 draw nothing. Gives the rows drawn.
int32_t GdiDibDrawScaled(GdiDc* dc, int32_t x, int32_t y, int32_t w, int32_t h, int32_t srcX,
                         int32_t srcY, int32_t srcW, int32_t srcH, const void* bits,
                         const GdiDibHeader* info, int16_t usage, uint32_t rop);

// ---- bitmaps ----
/// A bitmap initialised from the pixel data described by `header`. `colours` is the colour
/// table to use for 1-, 4- and 8-bit data; without one, pixel values are grey levels spread
/// over 0 … 255. Null for a description this platform cannot show or a bitmap above 16 M pixels.
GdiObject* GdiBitmapFromDib(GdiDc* dc, const GdiDibHeader* header, const void* bits,
                            const void* colours, int16_t usage);
/// 1 and the size for a bitmap, 0 (outputs untouched) for anything else.
int16_t GdiBitmapSize(GdiObject* bitmap, int32_t* width, int32_t* height);
/// Copies w × h pixels from (srcX, srcY) of `src` to (x, y) of `dst`.
int16_t GdiCopyBits(GdiDc* dst, int32_t x, int32_t y, int32_t w, int32_t h, GdiDc* src,
                    int32_t srcX, int32_t srcY, uint32_t rop);

// ---- system colours, version ----
/// The system colours.
enum GdiSystemColourIndex : int16_t {
    GdiColourButtonFace,       ///< the face of buttons
    GdiColourButtonHighlight,  ///< the lit edges of buttons
    GdiColourButtonShadow,     ///< the shaded edges of buttons
    GdiSystemColourCount,      ///< how many there are
};
/// Settable by tests. On Windows an entry of GdiNoColour (as all are at start) is the system's
/// colour; the software context starts with a grey face, a white highlight, a grey shadow.
extern GdiColour GdiSystemColours[GdiSystemColourCount];
GdiColour GdiSystemColour(int16_t index);  ///< black for an unknown index

/// Low byte: major version, next byte: minor version; high word: build information. On
/// Windows the system's, read at start; the software context says 4.10.
extern uint32_t GdiVersionWord;

// ---- windows and messages ----
inline constexpr uint32_t GdiMessageCommand = 1;  ///< first parameter: the item's identifier

/// A message in a window's queue.
struct GdiMessage {
    uint32_t kind;   ///< GdiMessageCommand, ...
    uint32_t first;  ///< first parameter
    int32_t second;  ///< second parameter
};

/// A top-level window of `instance`, owned by `parent` (or none), whose client area starts at
/// (clientX, clientY) on the screen.
GdiWindow* GdiWindowCreate(GdiInstance instance, GdiWindow* parent, int32_t clientX,
                           int32_t clientY);
/// Destroys a window and its waiting messages; windows it owned lose their owner.
void GdiWindowDestroy(GdiWindow* window);
/// A window the host program made itself (on Windows an HWND), for the calls here; null for
/// anything that is no window. The host keeps it and destroys it.
GdiWindow* GdiWindowAdopt(void* handle);
/// The instance a window belongs to; 0 for an unknown window.
GdiInstance GdiWindowInstance(GdiWindow* window);
/// The window's owner, or null.
GdiWindow* GdiWindowParent(GdiWindow* window);
/// Visits one window with the caller's data; 0 stops the walk.
using GdiWindowVisitFn = int16_t (*)(GdiWindow* window, intptr_t data);
/// Calls `visit` for every top-level window from the top of the Z order down (a new window is
/// put on top), until it gives 0.
void GdiWindowsVisit(GdiWindowVisitFn visit, intptr_t data);
/// Client coordinates to screen coordinates; 0 for an unknown window.
int16_t GdiWindowPointToScreen(GdiWindow* window, GdiPoint* point);

/// Puts a message at the end of the window's queue; 0 for an unknown window, else 1.
int16_t GdiMessagePost(GdiWindow* window, uint32_t kind, uint32_t first, int32_t second);
/// Takes the oldest waiting message of that kind out of the window's queue; 0 when none.
int16_t GdiMessageTake(GdiWindow* window, uint32_t kind, GdiMessage* out);

// ---- popup menus ----
/// Kinds of menu items.
enum GdiMenuItemKind : int16_t {
    GdiMenuCommand,    ///< a command with an identifier
    GdiMenuSeparator,  ///< a line between items
    GdiMenuSubmenu,    ///< a submenu with a title
};

/// One item of a menu, as GdiMenuItemGet gives it.
struct GdiMenuItem {
    int16_t kind;      ///< GdiMenuItemKind
    uint16_t id;       ///< a command's identifier, else 0
    const char* text;  ///< owned by the menu; empty for a separator
    GdiMenu* submenu;  ///< a submenu item's menu, else null
};

/// A new empty menu, or null when the platform refuses it.
GdiMenu* GdiMenuCreate();
/// Appends a command item; 0 when it could not be added, else 1.
int16_t GdiMenuAppendItem(GdiMenu* menu, uint16_t id, const char* text);
/// Appends a separator; 0 when it could not be added, else 1.
int16_t GdiMenuAppendSeparator(GdiMenu* menu);
/// The submenu then belongs to `menu` and is destroyed with it.
int16_t GdiMenuAppendSubmenu(GdiMenu* menu, GdiMenu* submenu, const char* title);
/// Destroys a menu with its submenus; 0 for a submenu of another menu.
int16_t GdiMenuDestroy(GdiMenu* menu);
/// The number of items; -1 for an unknown menu.
int32_t GdiMenuCount(GdiMenu* menu);
/// Item @p index into @p out; 0 when there is none, else 1.
int16_t GdiMenuItemGet(GdiMenu* menu, int32_t index, GdiMenuItem* out);

/// Tracking asks the host: it is shown the menu, the position and the flags and gives the
/// identifier of the command item the user picked, or 0 when the menu was dismissed. Without a
/// host the software context dismisses every menu and Windows lets the user answer it. A pick
/// posts GdiMessageCommand with the identifier to `owner`. While the menu is up its message
/// loop dispatches the messages that wait in the queues, so only what the pick posts is left.
/// (On Windows the menu is shown by the system in every case; the host answers it once it waits
/// for input.)
using GdiMenuHostFn = uint16_t (*)(GdiMenu* menu, int32_t x, int32_t y, int32_t flags);
extern GdiMenuHostFn GdiMenuHost;  ///< none at start
/// Shows the menu at (x, y) on the screen and lets the host pick; 0 for an unknown menu or
/// window, else 1 (also when nothing was picked).
int16_t GdiMenuTrack(GdiMenu* menu, int32_t flags, int32_t x, int32_t y, GdiWindow* owner);

// ---- cursors ----
/// The shapes of the shared cursors.
enum GdiCursorShape : int16_t {
    GdiCursorShapeArrow,     ///< the arrow
    GdiCursorShapeWait,      ///< the hourglass
    GdiCursorShapeTextBeam,  ///< the text beam
};
/// The shared system cursor (never destroyed); null for an unknown shape.
GdiCursor* GdiCursorShared(int16_t shape);
/// Shows a cursor (null hides it) and gives the one it replaced. The arrow shows at start.
GdiCursor* GdiCursorSet(GdiCursor* cursor);
/// The cursor showing now, or null.
GdiCursor* GdiCursorCurrent();

RASTREX_API_END
