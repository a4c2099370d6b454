// Test pictures for the JPEG writer, shared by its unit tests, the peer comparisons and the
// benchmark: deterministic, so every run writes the same bytes. Then the set-ups the stage
// tests share: strip buffers for the colour stage, an output buffer for the entropy coder.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "base/ptr.h"
#include "image/image.h"
#include "jpeg/jpeg_state.h"

// A photograph-like picture: smooth shading, a few soft shapes and fine grain.
inline Image* FixtureNatural(int16_t width, int16_t height, uint8_t colorModel = ImageModelRGB) {
    Image* image = ImageCreatePlus(width, height, 24, nullptr);
    if (image == nullptr) return nullptr;
    image->colorModel = colorModel;
    uint32_t seed = 12345;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* p = image->rows[y];
        for (int32_t x = 0; x < width; ++x, p += 3) {
            seed = seed * 1103515245u + 12345u;
            const double grain = static_cast<double>((seed >> 16) & 15) - 7.5;
            const double u = 6.0 * x / width;
            const double v = 6.0 * y / height;
            const double r = 128 + 90 * std::sin(u + 0.5 * v) + grain;
            const double g = 120 + 70 * std::cos(1.3 * v - 0.4 * u) + grain;
            const double b = 110 + 80 * std::sin(0.7 * u * v) + grain;
            p[0] = static_cast<uint8_t>(std::fmin(255.0, std::fmax(0.0, r)));
            p[1] = static_cast<uint8_t>(std::fmin(255.0, std::fmax(0.0, g)));
            p[2] = static_cast<uint8_t>(std::fmin(255.0, std::fmax(0.0, b)));
        }
    }
    return image;
}

// A track-like picture: cells of flat colour with sharp edges, the converter's usual input.
inline Image* FixtureTrack(int16_t width, int16_t height, int32_t cell = 10) {
    static constexpr uint8_t kColours[6][3] = {{255, 255, 255}, {0, 0, 0},   {255, 0, 0},
                                               {0, 160, 0},     {0, 0, 255}, {255, 255, 0}};
    Image* image = ImageCreatePlus(width, height, 24, nullptr);
    if (image == nullptr) return nullptr;
    image->colorModel = ImageModelBGR;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* p = image->rows[y];
        for (int32_t x = 0; x < width; ++x, p += 3) {
            const int32_t cx = x / cell;
            const int32_t cy = y / cell;
            const uint32_t k = static_cast<uint32_t>(cx * 7 + cy * 13 + (cx * cy) % 5) % 6;
            p[0] = kColours[k][2];  // stored blue, green, red
            p[1] = kColours[k][1];
            p[2] = kColours[k][0];
        }
    }
    return image;
}

// An 8-bit grey picture. It carries the ramp palette the JPEG reader gives grey images (entry i
// is grey i), so its bytes are luminance whatever the library's grey convention says.
inline Image* FixtureGrey(int16_t width, int16_t height) {
    Image* image = ImageCreatePlus(width, height, 8, nullptr);
    if (image == nullptr) return nullptr;
    image->colorModel = ImageModelGrey;
    image->palette = static_cast<uint8_t*>(PtrAlloc(768));
    if (image->palette == nullptr) {
        ImageFree(&image);
        return nullptr;
    }
    image->paletteCount = 256;
    for (int32_t i = 0; i < 768; ++i) image->palette[i] = static_cast<uint8_t>(i / 3);
    uint32_t seed = 777;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* p = image->rows[y];
        for (int32_t x = 0; x < width; ++x) {
            seed = seed * 1103515245u + 12345u;
            const double level = 128 + 100 * std::sin(0.05 * x) * std::cos(0.037 * y) +
                                 static_cast<double>((seed >> 16) & 7);
            p[x] = static_cast<uint8_t>(std::fmin(255.0, std::fmax(0.0, level)));
        }
    }
    return image;
}

// Component buffers and a source image placed in JpegImages for one test.
class StripSetup {
  public:
    StripSetup(Image* source, int16_t bufferWidth, int16_t buffers) {
        JpegImages[0] = source;
        JpegState.imageWidth = source->width;
        for (int i = 1; i <= buffers; ++i)
            JpegImages[i] = ImageCreatePlus(bufferWidth, 8, 8, nullptr);
    }
    ~StripSetup() {
        for (int i = 1; i <= JpegMaxComponents; ++i) ImageFree(&JpegImages[i]);
        ImageFree(&JpegImages[0]);
        PtrFree(&JpegRgbYccTable);
    }
    StripSetup(const StripSetup&) = delete;
    StripSetup& operator=(const StripSetup&) = delete;
};

// The output buffer and bit state for coding tests; the coded bytes stay in memory.
class CodedBytes {
  public:
    CodedBytes() {
        JpegOutBuffer = static_cast<uint8_t*>(PtrAlloc(JpegOutBufferSize));
        JpegOutFill = 0;
        JpegBitBuffer = 0;
        JpegBitCount = 0;
        JpegStdHuffTables();
        for (JpegHuffTable* t :
             {JpegDcHuffSlots[0], JpegAcHuffSlots[0], JpegDcHuffSlots[1], JpegAcHuffSlots[1]}) {
            JpegHuffDerive(t);
        }
    }
    ~CodedBytes() { PtrFree(&JpegOutBuffer); }
    CodedBytes(const CodedBytes&) = delete;
    CodedBytes& operator=(const CodedBytes&) = delete;

    std::vector<uint8_t> Bytes() const { return {JpegOutBuffer, JpegOutBuffer + JpegOutFill}; }
};
