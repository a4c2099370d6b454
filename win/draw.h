// Drawing primitives, three-dimensional borders, text, metrics, bitmaps, popup menus built
// from one text, cursors and window queries on the platform's display layer. Each primitive
// makes its own pen or brush and deletes it, and leaves the context as it found it, except
// for the brush origin (DcHatchRect, DcPatternRect, DcBrushOrigin) and the text colours
// (DcTextColours). Coordinates passed one by one are 16-bit.
#pragma once

#include <cstdint>

#include "../base/api.h"
#include "../platform/gdi.h"

RASTREX_API_BEGIN

// Settings.
extern GdiColour DcFrame3DFill;  // RGB 204, 204, 204: the fill of DcFrame3D
extern int16_t MenuTrackFlags;   // 2: track with the right button

// ---- lines, frames, fills ----
// With the selected pen: (left, top) → (right, top) → (right, bottom) → (left, bottom) → back.
void DcFrameRect(GdiDc* dc, const GdiRect* rect);
void DcFrameRectPen(GdiDc* dc, const GdiRect* rect, GdiColour colour);
// The outline just inside the rectangle.
void DcFrameRectColour(GdiDc* dc, const GdiRect* rect, GdiColour colour);
// End point left out.
void DcLine(GdiDc* dc, int16_t x1, int16_t y1, int16_t x2, int16_t y2, GdiColour colour);
void DcLineWidth(GdiDc* dc, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t width,
                 GdiColour colour);
void DcRectangle(GdiDc* dc, const GdiRect* rect);
GdiObject* DcSelect(GdiDc* dc, GdiObject* object);
void DcFillRect(GdiDc* dc, const GdiRect* rect, GdiColour colour);
void DcFillBox(GdiDc* dc, int16_t x, int16_t y, int16_t w, int16_t h, GdiColour colour);
void DcHatchRect(GdiDc* dc, const GdiRect* rect, int16_t hatch, GdiColour colour);
void DcBoxRect(GdiDc* dc, const GdiRect* rect, GdiColour line, GdiColour fill);
// The bands of outer that lie outside inner: above, below, left, right (full outer height).
void DcFillOutside(GdiDc* dc, const GdiRect* outer, const GdiRect* inner, GdiColour colour);
void DcPatternRect(GdiDc* dc, const GdiRect* rect, GdiObject* bitmap);
void DcBrushOrigin(GdiDc* dc, int16_t x, int16_t y);

// ---- three-dimensional borders in the system colours ----
// Raised for a positive depth, sunken otherwise, one to three lines per side.
void DcFrame3D(GdiDc* dc, const GdiRect* rect, int16_t depth, int16_t fill);
void DcBorder3D(GdiDc* dc, const GdiRect* rect, int16_t n, GdiColour colour1, GdiColour colour2);
void DcBevel(GdiDc* dc, const GdiRect* rect, GdiObject* pen1, GdiObject* pen2);
void DcBevelOuter(GdiDc* dc, const GdiRect* rect, GdiObject* pen, GdiColour corner);
// style bit 1 (value 1): no outer frame; bit 2 (value 2): the deep frame.
void DcButtonFrame(GdiDc* dc, const GdiRect* rect, int16_t pressed, int16_t style);
// The icon is a bitmap, copied as it is.
void DcButton(GdiDc* dc, const GdiRect* rect, int16_t pressed, GdiObject* icon, int16_t iconX,
              int16_t iconY, const char* text, int16_t textX, int16_t textY, int16_t style);

// ---- text ----
void DcTextColours(GdiDc* dc, GdiColour text, GdiColour back);
void DcText(GdiDc* dc, int16_t x, int16_t y, const char* text);
void DcTextOutN(GdiDc* dc, int16_t x, int16_t y, const char* text, int16_t count);
void DcTextChar(GdiDc* dc, int16_t x, int16_t y, char character);
// At most 255 characters are formatted; a longer result is cut.
[[gnu::format(printf, 4, 5)]] void DcTextPrintf(GdiDc* dc, int16_t x, int16_t y, const char* format,
                                                ...);
void DcTextRect(GdiDc* dc, const GdiRect* rect, const char* text);
void DcTextExtent(GdiDc* dc, const char* text, int16_t* w, int16_t* h);
int16_t DcTextWidth(GdiDc* dc, const char* text);

// ---- metrics ----
int16_t DcPixelsX(GdiDc* dc);
int16_t DcPixelsY(GdiDc* dc);
int16_t DcMillimetresX(GdiDc* dc);
int16_t DcMillimetresY(GdiDc* dc);
int16_t DcDpiX(GdiDc* dc);
int16_t DcDpiY(GdiDc* dc);
void DcPixelSize(GdiDc* dc, int16_t* w, int16_t* h);
int16_t DcColourBits(GdiDc* dc);   // bits per pixel × planes
int16_t DcColourDepth(GdiDc* dc);  // the same, with 32 given as 24
void ScreenPixelSize(int16_t* w, int16_t* h);
void ScreenDpi(int16_t* x, int16_t* y);
int16_t ScreenColourDepth();
// The screen's colour depth and its bytes per pixel (depth / 8, at least 1).
void ScreenColourBytes(uint8_t* depth, int16_t* bytesPerPixel);
void ScreenTextExtent(const char* text, int16_t* w, int16_t* h);
int16_t WinVersion();  // major × 100 + minor
void WinVersionParts(uint8_t* major, uint8_t* minor);
void WinVersionBuild(uint8_t* high, uint8_t* low);

// ---- bitmaps ----
GdiObject* BitmapCreate(int16_t w, int16_t h, int16_t planes, int16_t bits, const void* data);
void BitmapGetSize(GdiObject* bitmap, int16_t* w, int16_t* h);
int16_t DcDrawBitmap(GdiDc* dc, GdiObject* bitmap, int16_t x, int16_t y);  // 0, or -1

// ---- menus, windows, cursors ----
// Menu text: one line per entry, up to a line feed or 255 characters. An empty line ends the
// current submenu, "-" is a separator, "text{=n}" or "text{n}" with n other than 0 an item,
// any other text the title of a new submenu of the top-level menu.
GdiMenu* HmenuCreateStr(const char* text);
void MenuDestroy(GdiMenu** menu);
// The identifier of the command picked, or -1.
int16_t MenuPopupShow(GdiWindow* window, const char* text, int16_t x, int16_t y);
int16_t MenuPopupAtPointer(GdiWindow* window, const char* text);
void WindowClientToScreen(GdiWindow* window, int16_t x, int16_t y, int16_t* screenX,
                          int16_t* screenY);
GdiWindow* WindowFindInstance(GdiInstance instance);

GdiCursor* CursorArrow();
GdiCursor* CursorWait();
GdiCursor* CursorIBeam();
void CursorSetArrow();
void CursorSetWait();
void CursorSetIBeam();
void CursorRestore();

RASTREX_API_END
