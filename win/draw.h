/// @file
/// Drawing primitives, three-dimensional borders, text, metrics, bitmaps, popup menus built
/// from one text, cursors and window queries on the platform's display layer. Each primitive
/// makes its own pen or brush and deletes it, and leaves the context as it found it, except
/// for the brush origin (DcHatchRect, DcPatternRect, DcBrushOrigin) and the text colours
/// (DcTextColours). Coordinates passed one by one are 16-bit.
#pragma once

#include <cstdint>

#include "../base/api.h"
#include "../platform/gdi.h"

RASTREX_API_BEGIN

/// @name Settings
/// @{
extern GdiColour DcFrame3DFill;  ///< RGB 204, 204, 204: the fill of DcFrame3D
extern int16_t MenuTrackFlags;   ///< 2: track with the right button
/// @}

// ---- lines, frames, fills ----
/// With the selected pen: (left, top) → (right, top) → (right, bottom) → (left, bottom) → back.
void DcFrameRect(GdiDc* dc, const GdiRect* rect);
/// DcFrameRect's path with a pen of the colour.
void DcFrameRectPen(GdiDc* dc, const GdiRect* rect, GdiColour colour);
/// The outline just inside the rectangle.
void DcFrameRectColour(GdiDc* dc, const GdiRect* rect, GdiColour colour);
/// A line from (x1, y1) to (x2, y2) in the colour, its end point left out.
void DcLine(GdiDc* dc, int16_t x1, int16_t y1, int16_t x2, int16_t y2, GdiColour colour);
/// DcLine with a pen of the given width.
void DcLineWidth(GdiDc* dc, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t width,
                 GdiColour colour);
/// The platform's rectangle with the current pen and brush.
void DcRectangle(GdiDc* dc, const GdiRect* rect);
/// Selects the object and gives the one it replaced (nothing reported; DcSelectObject is the
/// reporting form).
GdiObject* DcSelect(GdiDc* dc, GdiObject* object);
/// Fills with a solid brush of the nearest colour.
void DcFillRect(GdiDc* dc, const GdiRect* rect, GdiColour colour);
/// DcFillRect of (x, y, x + w, y + h).
void DcFillBox(GdiDc* dc, int16_t x, int16_t y, int16_t w, int16_t h, GdiColour colour);
/// Fills with a hatch brush, the brush origin set to (left, top) first.
void DcHatchRect(GdiDc* dc, const GdiRect* rect, int16_t hatch, GdiColour colour);
/// Fills with the fill colour, then DcFrameRect's path in the line colour.
void DcBoxRect(GdiDc* dc, const GdiRect* rect, GdiColour line, GdiColour fill);
/// The bands of outer that lie outside inner: above, below, left, right (full outer height).
void DcFillOutside(GdiDc* dc, const GdiRect* outer, const GdiRect* inner, GdiColour colour);
/// Fills with a pattern brush made from the bitmap, aligned on the rectangle.
void DcPatternRect(GdiDc* dc, const GdiRect* rect, GdiObject* bitmap);
void DcBrushOrigin(GdiDc* dc, int16_t x, int16_t y);  ///< sets the brush origin

// ---- three-dimensional borders in the system colours ----
/// Raised for a positive depth, sunken otherwise, one to three lines per side.
void DcFrame3D(GdiDc* dc, const GdiRect* rect, int16_t depth, int16_t fill);
/// |n| nested outlines, left and top in colour1 and right and bottom in colour2 (the other way
/// round for a negative n).
void DcBorder3D(GdiDc* dc, const GdiRect* rect, int16_t n, GdiColour colour1, GdiColour colour2);
/// Top and left edges with pen1, bottom and right edges with pen2.
void DcBevel(GdiDc* dc, const GdiRect* rect, GdiObject* pen1, GdiObject* pen2);
/// The four edges with the pen, the corner pixels in the corner colour.
void DcBevelOuter(GdiDc* dc, const GdiRect* rect, GdiObject* pen, GdiColour corner);
/// style bit 1 (value 1): no outer frame; bit 2 (value 2): the deep frame.
void DcButtonFrame(GdiDc* dc, const GdiRect* rect, int16_t pressed, int16_t style);
/// The icon is a bitmap, copied as it is.
void DcButton(GdiDc* dc, const GdiRect* rect, int16_t pressed, GdiObject* icon, int16_t iconX,
              int16_t iconY, const char* text, int16_t textX, int16_t textY, int16_t style);

// ---- text ----
/// Sets the text and background colours.
void DcTextColours(GdiDc* dc, GdiColour text, GdiColour back);
void DcText(GdiDc* dc, int16_t x, int16_t y, const char* text);  ///< draws the text at (x, y)
/// Draws count characters of the text.
void DcTextOutN(GdiDc* dc, int16_t x, int16_t y, const char* text, int16_t count);
void DcTextChar(GdiDc* dc, int16_t x, int16_t y, char character);  ///< draws one character
/// At most 255 characters are formatted; a longer result is cut.
[[gnu::format(printf, 4, 5)]] void DcTextPrintf(GdiDc* dc, int16_t x, int16_t y, const char* format,
                                                ...);
/// Draws the text at (left + 1, top), the rectangle filled in the background colour and the text
/// clipped to it.
void DcTextRect(GdiDc* dc, const GdiRect* rect, const char* text);
/// The size of the text in the current font.
void DcTextExtent(GdiDc* dc, const char* text, int16_t* w, int16_t* h);
int16_t DcTextWidth(GdiDc* dc, const char* text);  ///< the width of the text

// ---- metrics ----
int16_t DcPixelsX(GdiDc* dc);                         ///< horizontal resolution in pixels
int16_t DcPixelsY(GdiDc* dc);                         ///< vertical resolution in pixels
int16_t DcMillimetresX(GdiDc* dc);                    ///< physical width in millimetres
int16_t DcMillimetresY(GdiDc* dc);                    ///< physical height in millimetres
int16_t DcDpiX(GdiDc* dc);                            ///< logical pixels per inch, horizontally
int16_t DcDpiY(GdiDc* dc);                            ///< logical pixels per inch, vertically
void DcPixelSize(GdiDc* dc, int16_t* w, int16_t* h);  ///< both resolutions
int16_t DcColourBits(GdiDc* dc);                      ///< bits per pixel × planes
int16_t DcColourDepth(GdiDc* dc);                     ///< the same, with 32 given as 24
void ScreenPixelSize(int16_t* w, int16_t* h);         ///< the screen's DcPixelSize
void ScreenDpi(int16_t* x, int16_t* y);               ///< the screen's DcDpiX and DcDpiY
int16_t ScreenColourDepth();                          ///< the screen's DcColourDepth
/// The screen's colour depth and its bytes per pixel (depth / 8, at least 1).
void ScreenColourBytes(uint8_t* depth, int16_t* bytesPerPixel);
void ScreenTextExtent(const char* text, int16_t* w, int16_t* h);  ///< DcTextExtent on the screen
int16_t WinVersion();                                             ///< major × 100 + minor
void WinVersionParts(uint8_t* major, uint8_t* minor);  ///< the major and minor version bytes
/// The two bytes of the build information, highest first.
void WinVersionBuild(uint8_t* high, uint8_t* low);

// ---- bitmaps ----
/// A bitmap of the given size and format initialised from the pixel data, or null.
GdiObject* BitmapCreate(int16_t w, int16_t h, int16_t planes, int16_t bits, const void* data);
/// The bitmap's size; the outputs stay unchanged when it is no bitmap.
void BitmapGetSize(GdiObject* bitmap, int16_t* w, int16_t* h);
int16_t DcDrawBitmap(GdiDc* dc, GdiObject* bitmap, int16_t x, int16_t y);  ///< 0, or -1

// ---- menus, windows, cursors ----
/// Menu text: one line per entry, up to a line feed or 255 characters. An empty line ends the
/// current submenu, "-" is a separator, "text{=n}" or "text{n}" with n other than 0 an item,
/// any other text the title of a new submenu of the top-level menu.
/// @return the popup menu, destroyed with MenuDestroy; null after "HmenuCreateStr" when the
/// platform refuses a menu.
GdiMenu* HmenuCreateStr(const char* text);
void MenuDestroy(GdiMenu** menu);  ///< destroys the menu *menu holds, if any, and sets it to null
/// Builds the menu from @p text, shows it at (x, y) on the screen for @p window and destroys it.
/// @return the identifier of the command picked, or -1.
int16_t MenuPopupShow(GdiWindow* window, const char* text, int16_t x, int16_t y);
/// MenuPopupShow at the pointer position (InPointerX, InPointerY) on the screen.
int16_t MenuPopupAtPointer(GdiWindow* window, const char* text);
/// Client coordinates to screen coordinates.
void WindowClientToScreen(GdiWindow* window, int16_t x, int16_t y, int16_t* screenX,
                          int16_t* screenY);
/// The first top-level window of the instance without a parent, or null.
GdiWindow* WindowFindInstance(GdiInstance instance);

GdiCursor* CursorArrow();  ///< the arrow cursor
GdiCursor* CursorWait();   ///< the wait cursor
GdiCursor* CursorIBeam();  ///< the text-beam cursor
void CursorSetArrow();     ///< shows the arrow cursor and saves the one it replaced
void CursorSetWait();      ///< shows the wait cursor and saves the one it replaced
void CursorSetIBeam();     ///< shows the text-beam cursor and saves the one it replaced
void CursorRestore();      ///< shows the saved cursor again, if one is saved, and forgets it

RASTREX_API_END
