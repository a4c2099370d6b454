// The encoder's bytes and the decoder's pixels held fixed while the coder gets faster: FNV-1a
// hashes of whole files and decoded images, taken from the plain coder before its fast paths
// were tuned. Every path (SIMD forms on and off) must give these same hashes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "image/image.h"
#include "jpeg/jpeg.h"
#include "jpeg/jpeg_state.h"
#include "tests/jpeg/jpeg_write_fixtures.h"
#include "tests/support/support.h"

namespace {

uint64_t Fnv1a(const uint8_t* data, size_t size, uint64_t h = 14695981039346656037ull) {
    for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 1099511628211ull;
    return h;
}

uint64_t HashOf(const std::string& bytes) {
    return Fnv1a(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

uint64_t HashOfPixels(const Image* image) {
    uint64_t h = Fnv1a(nullptr, 0);
    const auto rowBytes = static_cast<size_t>(image->width) * (image->bitsPerPixel / 8u);
    for (int32_t y = 0; y < image->height; ++y) h = Fnv1a(image->rows[y], rowBytes, h);
    return h;
}

struct PinCase {
    const char* name;
    Image* (*make)();
    uint64_t file;    // hash of the written file
    uint64_t pixels;  // hash of the image read back from it
};

const PinCase kCases[] = {
    {"natural 4:4:4 RGB", [] { return FixtureNatural(203, 117, ImageModelRGB); },
     0x3f3cb358ff150b74ull, 0x702e019c9949925dull},
    {"natural BGR, ragged edges", [] { return FixtureNatural(61, 45, ImageModelBGR); },
     0xa9a8d70c4534587dull, 0xee144ce6aa4a5550ull},
    {"track cells", [] { return FixtureTrack(256, 136, 7); }, 0x53eab59c3085ac91ull,
     0xaa2eab37c7f5e7e7ull},
    {"track one-pixel cells", [] { return FixtureTrack(77, 33, 1); }, 0x8c1e50ad9e153ecfull,
     0x6da0ab82ede071c8ull},
    {"grey", [] { return FixtureGrey(150, 99); }, 0xb7d99421224b9608ull, 0x56c91fafe162f1e9ull},
};

TEST(JpegPinnedOutput, EveryPathGivesTheSameBytesAndPixels) {
    TempDir dir;
    const std::string path = dir.File("pinned.jpg");
    for (const PinCase& c : kCases) {
        for (int16_t simd : {int16_t{1}, int16_t{0}}) {
            SCOPED_TRACE(std::string(c.name) + (simd != 0 ? ", SIMD" : ", plain"));
            ScopedValue<int16_t> use(JpegUseSimd, simd);
            Image* image = c.make();
            ASSERT_NE(image, nullptr);
            ASSERT_EQ(ImageWriteFile_JPG(image, path.c_str()), 0);
            ImageFree(&image);
            const uint64_t file = HashOf(ReadFileBytes(path));
            Image* back = JpegHeader(path.c_str());
            ASSERT_NE(back, nullptr);
            const uint64_t pixels = HashOfPixels(back);
            ImageFree(&back);
            EXPECT_EQ(file, c.file);
            EXPECT_EQ(pixels, c.pixels);
        }
    }
}

// Files made by another encoder: 4:4:4, 4:2:0, 4:2:2 with restarts, grey.
TEST(JpegPinnedOutput, PeerFilesDecodeToTheSamePixels) {
    const struct {
        const char* file;
        uint64_t pixels;
    } cases[] = {
        {"flat444.jpg", 0x2dbf72266fe6f025ull},        {"grey16.jpg", 0x1ded902ebcc003d1ull},
        {"restart444.jpg", 0x9302dd12c348a371ull},     {"ycc420.jpg", 0xf688f8bc96fb097cull},
        {"ycc422_restart.jpg", 0x9213c6a3dc7d1271ull},
    };
    for (const auto& c : cases) {
        for (int16_t simd : {int16_t{1}, int16_t{0}}) {
            SCOPED_TRACE(std::string(c.file) + (simd != 0 ? ", SIMD" : ", plain"));
            ScopedValue<int16_t> use(JpegUseSimd, simd);
            const std::string path = std::string(RASTREX_SOURCE_DIR) + "/tests/data/jpeg/" + c.file;
            Image* image = JpegHeader(path.c_str());
            ASSERT_NE(image, nullptr);
            EXPECT_EQ(HashOfPixels(image), c.pixels);
            ImageFree(&image);
        }
    }
}

}  // namespace
