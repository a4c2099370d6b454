/// @file
/// Showing an Image on a device context: the image is described to the platform as a bottom-up
/// device-independent bitmap over its own pixel block (never copied), a logical palette made
/// from its palette or the standard palette is selected and realised, and the image is drawn
/// unscaled and clipped, stretched, fitted into a box, or tiled over a rectangle. A null
/// context or image draws nothing.
#pragma once

#include <cstdint>

#include "../base/api.h"
#include "../platform/gdi.h"

RASTREX_API_BEGIN

struct Image;

/// @name Draw modes
/// Any value other than 0, 2 and 3 stretches.
/// @{
inline constexpr int16_t ImageDrawClip = 0;       ///< unscaled, cut to the box
inline constexpr int16_t ImageDrawStretch = 1;    ///< scaled to fill the box
inline constexpr int16_t ImageDrawFit = 2;        ///< aspect kept, at the box's top-left corner
inline constexpr int16_t ImageDrawFitCentre = 3;  ///< as 2, centred in the box (ImageDraw only)
/// @}

/// @name Settings
/// @{
extern int16_t ImageDibRgb;            ///< 1: RGB colour table; 0: indices into the palette
extern int16_t ImageSectionPalColors;  ///< 0; nonzero: ImageDrawSection passes palette indices
extern GdiColour ImageGapColour;       ///< black: ImageDrawPart's fill beside the image
extern int16_t ImageDrawModeDefault;   ///< ImageDrawStretch
extern GdiRect ImageDrawnRect;         ///< what the last scaled ImageDraw covered
/// @}

/// The platform's selection, reported as "DcSelectObject" when nothing was selected.
GdiObject* DcSelectObject(GdiDc* dc, GdiObject* object);

/// One memory block: the 40-byte header, then a colour table of 16 entries for 4-bit images and
/// 256 otherwise (RGB values, or with rgb 0 the 16-bit indices 0, 1, 2, ...). Freed with
/// PtrFree; null for a null image or without memory.
GdiDibHeader* ImageDibHeader(const Image* image, int16_t rgb);
/// ImageDibHeader with ImageDibRgb.
GdiDibHeader* ImageDibHeaderDefault(const Image* image);

// Logical palettes; the caller deletes them (GdiDelete). Null without memory.
GdiObject* ImagePaletteHandle(const Image* image);   ///< the image's palette, at most 256
GdiObject* ImageDisplayPalette(const Image* image);  ///< grey images: the 236 greys
GdiObject* PaletteGreyHandle();                      ///< 256 greys
GdiObject* PaletteStandardHandle();                  ///< PaletteStandard
GdiObject* PaletteGrey236Handle();                   ///< 0 ... 255 without 6, 15, ..., 177

/// The whole image into the box (x, y, w, h).
void ImageDraw(GdiDc* dc, Image* image, int16_t x, int16_t y, int16_t w, int16_t h, int16_t mode);
/// ImageDraw with ImageDrawModeDefault.
void ImageDrawDefault(GdiDc* dc, Image* image, int16_t x, int16_t y, int16_t w, int16_t h);
/// ImageDrawDefault into (0, 0, w, h); when fitting, the rest of the box is filled with colour.
void ImageDrawWindow(GdiDc* dc, Image* image, int16_t w, int16_t h, GdiColour colour);
/// From (srcX, srcY), counted from the image's top-left corner, into the box (x, y, w, h).
void ImageDrawPart(GdiDc* dc, Image* image, int16_t x, int16_t y, int16_t w, int16_t h,
                   int16_t srcX, int16_t srcY, int16_t mode, int16_t fillGaps);
/// ImageDrawPart without gap filling, the colour table as ImageSectionPalColors says.
void ImageDrawSection(GdiDc* dc, Image* image, int16_t x, int16_t y, int16_t w, int16_t h,
                      int16_t srcX, int16_t srcY, int16_t mode);
/// Copies of the image on a grid whose lines lie where coordinate + offset is a multiple of the
/// image size, cut to the rectangle.
void ImageTile(GdiDc* dc, const GdiRect* rect, int16_t offsetX, int16_t offsetY, Image* image);

RASTREX_API_END
