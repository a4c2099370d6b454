/// @file
/// The image record: header, row table (row 0 = top) and one bottom-up pixel block whose rows
/// are padded to multiples of 4 bytes, the layout of a bottom-up device-independent bitmap.
/// The caller owns what a creator returns and frees it with ImageFree.
#pragma once

#include <cstdint>

#include "../base/api.h"

RASTREX_API_BEGIN

/// @name Ownership flags of Image::flags
/// @{

/// The palette belongs to someone else; ImageFree leaves it.
inline constexpr int16_t ImageFlagPaletteNotOwned = 1;
/// The row pointers point into the pixel block; when clear, every row is a memory block of its
/// own, freed one by one.
inline constexpr int16_t ImageFlagRowsInBlock = 2;
/// The pixel block (and pixelBase) belong to someone else; ImageFree leaves them.
inline constexpr int16_t ImageFlagPixelsNotOwned = 4;
/// @}

/// @name Colour models of Image::colorModel
/// @{

/// No model set (a new image); the writers read 24-bit pixels as red, green, blue.
inline constexpr uint8_t ImageModelNone = 0;
inline constexpr uint8_t ImageModelRGB = 1;  ///< 24 bits: red, green, blue
/// 24 bits: blue, green, red (the order ImagePixelSetRGB stores).
inline constexpr uint8_t ImageModelBGR = 2;
inline constexpr uint8_t ImageModelPalette = 4;  ///< 8 bits: indices into the palette
inline constexpr uint8_t ImageModelGrey = 5;     ///< 8 bits grey levels, or 1 bit bilevel
/// @}

inline constexpr int32_t ImageMaxSide = 32767;      ///< the largest width and height
inline constexpr int32_t ImageMaxRowBytes = 32764;  ///< the longest row, padding included

/// An image: its header, the table of row pointers and the pixel block.
struct Image {
    int16_t width;         ///< pixels per row, 1 ... 32767
    int16_t height;        ///< rows, 1 ... 32767
    int16_t flags;         ///< ownership flags (ImageFlag...)
    uint8_t bitsPerPixel;  ///< 1, 4, 8, 16, 24 or 32
    uint8_t colorModel;    ///< how pixel values are read (ImageModel...); 0 in a new image
    int16_t rowBytes;      ///< bytes per row, padded to a multiple of 4
    int16_t rowCount;      ///< valid entries in rows: 0 until the table is filled, then height
    /// Entry r points to the first byte of row r (row 0 = top); room for height + 4 entries,
    /// the spare ones null.
    uint8_t** rows;
    uint8_t* pixels;  ///< the pixel block, bottom row first
    /// Null, or the larger block inside which the pixel block lies (ImageFree frees that one).
    void* pixelBase;
    int32_t pixelBlockSize;  ///< bytes of the pixel block as ImageCreatePlus computed them
    uint8_t* palette;        ///< null, or paletteCount entries of red, green, blue
    int16_t paletteCount;    ///< palette entries, 0 without a palette
    int16_t resolution;      ///< dots per inch, 0 when not given
};

/// A new image of @p width × @p height pixels (0 counts as 1) and @p bits per pixel, its row
/// table filled, every other field 0. The pixel block is @p block when given (the caller's
/// block of at least rowBytes × (height + 1) + 16 bytes, which the image then owns), otherwise
/// a new zero-filled block.
/// @return the image, freed with ImageFree; null for a negative size, a row longer than
/// ImageMaxRowBytes or a lack of memory (nothing reported: the caller reports with
/// MsgErrorMemory), and for a depth other than 1, 4, 8, 16, 24 and 32, reported as
/// "ImageCreatePlus: %hd Bit".
Image* ImageCreatePlus(int16_t width, int16_t height, int16_t bits, void* block);
/// ImageCreatePlus with a new pixel block.
Image* ImageCreate(int16_t width, int16_t height, int16_t bits);
/// ImageCreate with 8 bits per pixel.
Image* ImageCreate8(int16_t width, int16_t height);
/// Frees the image with the parts it owns (see the flags) and sets *image to null; nothing for
/// null.
void ImageFree(Image** image);

/// Largest picture, in pixels (width × height), that a reader takes: the track, JPEG and TIFF
/// readers refuse a larger one before they allocate anything for it. 0 (the start): no limit.
extern int32_t ImageMaxPixels;
/// Threads a reader or a writer may use for one picture: 0 (the start) as many as there are
/// processors online that the process may run on (its affinity mask), 1 the calling thread
/// alone. The results are the same with any number;
/// small pictures keep to the calling thread, where more would cost more than they bring.
extern int16_t ImageThreads;
/// Checks a picture of @p width × @p height pixels (0 counts as 1) against ImageMaxPixels.
/// @return 0 when within the limit; otherwise -1 after reporting
/// "%s: file=%s pixels=%ldx%ld %s (max %ld)" under @p name with "ausserhalb des Bereichs"
/// ("out of range"), without the file when @p path is null.
int16_t ImagePixelLimit(const char* name, const char* path, int32_t width, int32_t height);

/// Padded bytes per row for a width and depth, or -1 when the depth is not one the record
/// knows or the row would exceed ImageMaxRowBytes (a width of 0 counts as 1).
int32_t ImageRowBytes(int32_t width, int32_t bits);

/// @name Single-pixel accessors
/// They check nothing: x and y must lie inside the image and the depth must be the one named.
/// @{

/// Stores a colour at (x, y): as blue, green, red in a 24-bit image, otherwise as the
/// standard-palette index PaletteIndexRGB in an 8-bit image.
void ImagePixelSetRGB(Image* image, int16_t x, int16_t y, uint8_t red, uint8_t green, uint8_t blue);
/// The three bytes of the 24-bit pixel (x, y), in stored order.
void ImagePixelGet3(const Image* image, int16_t x, int16_t y, uint8_t* b0, uint8_t* b1,
                    uint8_t* b2);
/// Stores the three bytes of the 24-bit pixel (x, y), in stored order.
void ImagePixelSet3(Image* image, int16_t x, int16_t y, uint8_t b0, uint8_t b1, uint8_t b2);
/// The 8-bit pixel (x, y).
uint8_t ImagePixelGet8(const Image* image, int16_t x, int16_t y);
/// Stores the 8-bit pixel (x, y).
void ImagePixelSet8(Image* image, int16_t x, int16_t y, uint8_t value);
/// The 1-bit pixel (x, y): 0 or 1 (the most significant bit is the leftmost pixel).
uint8_t ImagePixelGet1(const Image* image, int16_t x, int16_t y);
/// Sets (value nonzero) or clears the 1-bit pixel (x, y).
void ImagePixelSet1(Image* image, int16_t x, int16_t y, uint8_t value);
/// @}

/// Exchanges the first and third byte of every pixel of a 24-bit image with the colour model
/// RGB or BGR and switches the model; nothing for any other model.
void ImageSwapRB(Image* image);
/// The index of a colour in PaletteStandard: a grey (red = green = blue) gives one of the
/// greys from 216 on, any other colour its cell of the 6 × 6 × 6 cube.
uint8_t PaletteIndexRGB(uint8_t red, uint8_t green, uint8_t blue);

RASTREX_API_END
