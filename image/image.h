// The image record: header, row table (row 0 = top) and one bottom-up pixel block whose rows
// are padded to multiples of 4 bytes, the layout of a bottom-up device-independent bitmap.
#pragma once

#include <cstdint>

#include "../base/api.h"

RASTREX_API_BEGIN

inline constexpr int16_t ImageFlagPaletteNotOwned = 1;
inline constexpr int16_t ImageFlagRowsInBlock = 2;
inline constexpr int16_t ImageFlagPixelsNotOwned = 4;

inline constexpr uint8_t ImageModelNone = 0;
inline constexpr uint8_t ImageModelRGB = 1;
inline constexpr uint8_t ImageModelBGR = 2;
inline constexpr uint8_t ImageModelPalette = 4;
inline constexpr uint8_t ImageModelGrey = 5;

inline constexpr int32_t ImageMaxSide = 32767;
inline constexpr int32_t ImageMaxRowBytes = 32764;

struct Image {
    int16_t width;
    int16_t height;
    int16_t flags;
    uint8_t bitsPerPixel;
    uint8_t colorModel;
    int16_t rowBytes;
    int16_t rowCount;
    uint8_t** rows;
    uint8_t* pixels;
    void* pixelBase;
    int32_t pixelBlockSize;
    uint8_t* palette;  // paletteCount entries of red, green, blue
    int16_t paletteCount;
    int16_t resolution;
};

Image* ImageCreatePlus(int16_t width, int16_t height, int16_t bits, void* block);
Image* ImageCreate(int16_t width, int16_t height, int16_t bits);
Image* ImageCreate8(int16_t width, int16_t height);
void ImageFree(Image** image);

// Padded bytes per row for a width and depth, or -1 when the depth is not one the record
// knows or the row would exceed ImageMaxRowBytes (a width of 0 counts as 1).
int32_t ImageRowBytes(int32_t width, int32_t bits);

// Single-pixel accessors; they check nothing (x, y inside, the right depth).
void ImagePixelSetRGB(Image* image, int16_t x, int16_t y, uint8_t red, uint8_t green, uint8_t blue);
void ImagePixelGet3(const Image* image, int16_t x, int16_t y, uint8_t* b0, uint8_t* b1,
                    uint8_t* b2);
void ImagePixelSet3(Image* image, int16_t x, int16_t y, uint8_t b0, uint8_t b1, uint8_t b2);
uint8_t ImagePixelGet8(const Image* image, int16_t x, int16_t y);
void ImagePixelSet8(Image* image, int16_t x, int16_t y, uint8_t value);
uint8_t ImagePixelGet1(const Image* image, int16_t x, int16_t y);
void ImagePixelSet1(Image* image, int16_t x, int16_t y, uint8_t value);

void ImageSwapRB(Image* image);
uint8_t PaletteIndexRGB(uint8_t red, uint8_t green, uint8_t blue);

RASTREX_API_END
