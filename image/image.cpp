// Image record: creation with its bottom-up pixel block and row table, release, the
// single-pixel accessors and the standard-palette index of a colour.
#include "image/image.h"

#include <cstddef>

#include "base/msg.h"
#include "base/ptr.h"

constinit int32_t ImageMaxPixels = 0;
constinit int16_t ImageThreads = 0;

// The product is taken in 64 bits because two 32-bit sides can overflow 32 bits: 100000 x 100000
// is already 10000000000. A picture of exactly ImageMaxPixels still passes, and a limit of zero or
// less switches the check off.
int16_t ImagePixelLimit(const char* name, const char* path, int32_t width, int32_t height) {
    const int64_t pixels = int64_t{width == 0 ? 1 : width} * int64_t{height == 0 ? 1 : height};
    if (ImageMaxPixels <= 0 || pixels <= ImageMaxPixels) return 0;
    if (path != nullptr) {
        MsgError("%s: file=%s pixels=%ldx%ld %s (max %ld)", name, path, static_cast<long>(width),
                 static_cast<long>(height), MsgPhrase(MsgPhraseOutOfRange),
                 static_cast<long>(ImageMaxPixels));
    } else {
        MsgError("%s: pixels=%ldx%ld %s (max %ld)", name, static_cast<long>(width),
                 static_cast<long>(height), MsgPhrase(MsgPhraseOutOfRange),
                 static_cast<long>(ImageMaxPixels));
    }
    return -1;
}

// The width is checked before it is multiplied, so no payload can overflow, and the closing test
// keeps the result within the int16_t field rowBytes. At 32 bits the widest row is therefore 8191
// pixels, 32764 bytes; 8192 pixels give -1.
int32_t ImageRowBytes(int32_t width, int32_t bits) {
    if (width == 0) width = 1;
    if (width < 0 || width > ImageMaxSide) return -1;
    int32_t payload = 0;
    switch (bits) {
        case 1: payload = (width + 7) / 8; break;
        case 4: payload = (width + 1) / 2; break;
        case 8: payload = width; break;
        case 16: payload = 2 * width; break;
        case 24: payload = 3 * width; break;
        case 32: payload = 4 * width; break;
        default: return -1;
    }
    // Rounds up to the next multiple of 4: 5 pixels of 24 bits need 15 bytes and take 16, while 16
    // stay 16.
    int32_t rowBytes = (payload + 3) & ~3;
    return rowBytes <= ImageMaxRowBytes ? rowBytes : -1;
}

// Builds the record in an order that lets ImageFree clean up after any failure: parts not yet made
// are null. A caller's block is taken over only once the row table exists, so whenever null is
// returned the block still belongs to the caller.
Image* ImageCreatePlus(int16_t width, int16_t height, int16_t bits, void* block) {
    // Sizes outside the record's range are refused before anything is allocated.
    if (width < 0 || height < 0) return nullptr;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        MsgError("ImageCreatePlus: %hd Bit", bits);
        return nullptr;
    }
    int32_t rowBytes = ImageRowBytes(width, bits);
    if (rowBytes < 0) return nullptr;

    auto* image = static_cast<Image*>(PtrAlloc(sizeof(Image)));
    if (image == nullptr) return nullptr;
    if (width == 0) width = 1;
    if (height == 0) height = 1;
    // Set before the first call of ImageFree below, which would otherwise treat the row pointers
    // as separate blocks.
    image->flags = ImageFlagRowsInBlock;
    image->rowCount = 0;
    image->height = height;
    image->width = width;

    image->rows = static_cast<uint8_t**>(
        PtrAlloc(static_cast<uint32_t>(height + 4) * static_cast<uint32_t>(sizeof(uint8_t*))));
    if (image->rows == nullptr) {
        ImageFree(&image);
        return nullptr;
    }
    image->bitsPerPixel = static_cast<uint8_t>(bits);
    image->rowBytes = static_cast<int16_t>(rowBytes);

    // One spare row and 16 bytes follow the picture. The largest case, 32764 * 32768 + 16, still
    // fits in 32 bits.
    int32_t blockSize = rowBytes * (height + 1) + 16;
    image->pixels = static_cast<uint8_t*>(
        block != nullptr ? block : PtrAlloc(static_cast<uint32_t>(blockSize)));
    if (image->pixels == nullptr) {
        ImageFree(&image);
        return nullptr;
    }
    for (int32_t r = 0; r < height; ++r) {
        // Row 0 is the top but lies last in the block: with 3 rows of 8 bytes, rows 0, 1 and 2
        // start at offsets 16, 8 and 0.
        image->rows[r] = image->pixels + static_cast<ptrdiff_t>(height - 1 - r) * rowBytes;
    }
    image->rowCount = height;
    image->pixelBlockSize = blockSize;
    return image;
}

Image* ImageCreate(int16_t width, int16_t height, int16_t bits) {
    return ImageCreatePlus(width, height, bits, nullptr);
}

Image* ImageCreate8(int16_t width, int16_t height) { return ImageCreate(width, height, 8); }

// Works on half-built images too, since the row loop is bounded by rowCount and needs a table.
// Separate rows must go before the table that holds their addresses.
void ImageFree(Image** image) {
    if (image == nullptr || *image == nullptr) return;
    Image* im = *image;
    if ((im->flags & ImageFlagRowsInBlock) == 0 && im->rows != nullptr) {
        for (int32_t r = 0; r < im->rowCount; ++r) PtrFree(&im->rows[r]);
    }
    PtrFree(&im->rows);
    if ((im->flags & ImageFlagPixelsNotOwned) == 0) {
        // Here pixels points into the larger block, so only the base may be freed; pixels is
        // merely cleared.
        if (im->pixelBase != nullptr) {
            PtrFree(&im->pixelBase);
            im->pixels = nullptr;
        } else {
            PtrFree(&im->pixels);
        }
    }
    if ((im->flags & ImageFlagPaletteNotOwned) == 0) PtrFree(&im->palette);
    PtrFree(image);
}

void ImagePixelSetRGB(Image* image, int16_t x, int16_t y, uint8_t red, uint8_t green,
                      uint8_t blue) {
    uint8_t* row = image->rows[y];
    if (image->bitsPerPixel == 24) {
        uint8_t* p = row + 3 * x;
        p[0] = blue;
        p[1] = green;
        p[2] = red;
    } else {
        row[x] = PaletteIndexRGB(red, green, blue);
    }
}

void ImagePixelGet3(const Image* image, int16_t x, int16_t y, uint8_t* b0, uint8_t* b1,
                    uint8_t* b2) {
    const uint8_t* p = image->rows[y] + 3 * x;
    *b0 = p[0];
    *b1 = p[1];
    *b2 = p[2];
}

void ImagePixelSet3(Image* image, int16_t x, int16_t y, uint8_t b0, uint8_t b1, uint8_t b2) {
    uint8_t* p = image->rows[y] + 3 * x;
    p[0] = b0;
    p[1] = b1;
    p[2] = b2;
}

uint8_t ImagePixelGet8(const Image* image, int16_t x, int16_t y) { return image->rows[y][x]; }

void ImagePixelSet8(Image* image, int16_t x, int16_t y, uint8_t value) {
    image->rows[y][x] = value;
}

uint8_t ImagePixelGet1(const Image* image, int16_t x, int16_t y) {
    // Pixel 10 is in byte 1 and is shifted down by 5, as x % 8 counts from the top bit.
    return static_cast<uint8_t>((image->rows[y][x / 8] >> (7 - x % 8)) & 1);
}

void ImagePixelSet1(Image* image, int16_t x, int16_t y, uint8_t value) {
    uint8_t mask = static_cast<uint8_t>(0x80 >> (x % 8));
    uint8_t& byte = image->rows[y][x / 8];
    byte = static_cast<uint8_t>(value != 0 ? byte | mask : byte & ~mask);
}

// Only the colour model is tested, not the depth, so the model must be set correctly beforehand.
// Row padding is left alone, and a second call restores the first state.
void ImageSwapRB(Image* image) {
    if (image->colorModel != ImageModelRGB && image->colorModel != ImageModelBGR) return;
    for (int32_t y = 0; y < image->height; ++y) {
        uint8_t* p = image->rows[y];
        for (int32_t x = 0; x < image->width; ++x, p += 3) {
            uint8_t first = p[0];
            p[0] = p[2];
            p[2] = first;
        }
    }
    image->colorModel = image->colorModel == ImageModelRGB ? ImageModelBGR : ImageModelRGB;
}

uint8_t PaletteIndexRGB(uint8_t red, uint8_t green, uint8_t blue) {
    // Spreads 0 ... 255 over the 40 greys: 0 gives 216, 128 gives 236 and 255 gives 255.
    if (red == green && green == blue) return static_cast<uint8_t>(216 + red * 5 / 32);
    // Dividing by 43 gives steps 0 ... 5, as 255 / 43 is 5. The colour (200, 100, 0) has steps 4,
    // 2, 0 and index 156, which is (204, 102, 0) in PaletteStandard.
    return static_cast<uint8_t>(36 * (red / 43) + 6 * (green / 43) + blue / 43);
}
