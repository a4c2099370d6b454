// The reader's SIMD inverse DCT against its plain form: the same samples for every block it
// takes, and a refusal (leaving the plain path to run) for blocks whose values could overflow.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "base/ptr.h"
#include "jpeg/jpeg_read.h"
#include "jpeg/jpeg_state.h"
#include "tests/support/support.h"

namespace {

// The destructor frees the clamp table even when a failed ASSERT returns from the test early, so
// each test declares this guard before its first clamp or conversion.
struct RangeLimit {
    RangeLimit() { EXPECT_EQ(JpegRangeLimitInit(), 0); }
    ~RangeLimit() { PtrFree(&JpegRangeLimit); }
};

TEST(JpegReadSimd, InverseTransformMatchesThePlainForm) {
    RangeLimit limit;
    std::mt19937 random(11);
    int taken = 0;
    int pairs = 0;
    // The first pair needs a left neighbour. An all-zero block transforms to 0 everywhere, which
    // clamps to sample 128, so its expected output is known without running anything.
    int16_t previous[64] = {};
    uint8_t previousWant[8][8];
    std::memset(previousWant, 128, sizeof previousWant);
    bool previousFast = true;
    for (int n = 0; n < 20000; ++n) {
        int16_t block[64] = {};
        // Sparse blocks like real data, dense ones, and values around the SIMD limit.
        const int kind = n % 4;
        // Four kinds in rotation, each drawn evenly from -spread to +spread: with 64, random() %
        // 129 gives 0..128, less 64 gives -64..64. Even 12000 fits int16_t. A sparse block makes 1
        // to 6 draws, and positions may repeat.
        const uint32_t spread = kind == 0 ? 64 : kind == 1 ? 1024 : kind == 2 ? 8191 : 12000;
        const int count = kind == 0 ? 1 + static_cast<int>(random() % 6) : 64;
        for (int i = 0; i < count; ++i) {
            const auto at = kind == 0 ? random() % 64 : static_cast<uint32_t>(i);
            block[at] = static_cast<int16_t>(static_cast<int>(random() % (2 * spread + 1)) -
                                             static_cast<int>(spread));
        }
        // Block 1 otherwise stays within 1024 either way, so this puts a lone large DC among
        // moderate AC values.
        if (n == 1) block[0] = 8191;
        uint8_t have[8][8];
        uint8_t want[8][8];
        // A filler pattern, so that samples the fast form fails to write are likely to show as a
        // mismatch.
        std::memset(have, 0xA5, sizeof have);
        uint8_t* rows[8];
        for (int r = 0; r < 8; ++r) rows[r] = have[r];
        int16_t copy[64];
        std::memcpy(copy, block, sizeof copy);
        const bool fast = JpegIdctStoreFast(block, rows, 0);
        // Checked for refused blocks too: the plain path then has to start from the untouched
        // coefficients. The copy is also needed because JpegIdct works in place.
        ASSERT_EQ(std::memcmp(copy, block, sizeof copy), 0) << "block changed, " << n;
        JpegIdct(copy);
        for (int r = 0; r < 8; ++r) {
            for (int c = 0; c < 8; ++c) want[r][c] = JpegClampSample(copy[8 * r + c]);
        }
        // The pair form with the previous block beside this one: both or neither.
        uint8_t pairHave[2][8][8];
        uint8_t* pairRows[2][8];
        for (int r = 0; r < 8; ++r) {
            pairRows[0][r] = pairHave[0][r];
            pairRows[1][r] = pairHave[1][r];
        }
        // Checked in one direction only: a pair that is taken must have both halves acceptable to
        // the single form. A refusal is no failure here, since a machine may have no pair form.
        if (JpegIdctStorePairFast(previous, pairRows[0], 0, block, pairRows[1], 0)) {
            ASSERT_TRUE(fast && previousFast) << "pair taken past the limit, " << n;
            ASSERT_EQ(std::memcmp(pairHave[0], previousWant, sizeof have), 0) << "pair, " << n;
            ASSERT_EQ(std::memcmp(pairHave[1], want, sizeof have), 0) << "pair, next " << n;
            ++pairs;
        }
        // Done before the continue, so that a refused block still becomes the left half of the
        // next pair and the pair form must refuse it there.
        std::memcpy(previous, block, sizeof previous);
        std::memcpy(previousWant, want, sizeof want);
        previousFast = fast;
        if (!fast) continue;
        ++taken;
        ASSERT_EQ(std::memcmp(have, want, sizeof have), 0) << "block " << n;
    }
#if defined(__SSE2__)
    // A quarter of the 20000 blocks, 5000, are sparse. Without this floor, a form that refused
    // everything would pass the loop with nothing compared.
    EXPECT_GT(taken, 4000);  // the sparse blocks at least
#endif
    if (__builtin_cpu_supports("avx2") != 0) {
        EXPECT_GT(pairs, 0);
    }
}

TEST(JpegReadSimd, ColourConversionMatchesTheTables) {
    // Every chroma pair with a spread of luma levels, in rows whose width leaves a scalar tail.
    RangeLimit limit;
    ASSERT_EQ(JpegYccTablesInit(), 0);
    constexpr int16_t kWidth = 16 * 32 + 9;
    // JpegYccToRgb works on these globals: 0 is the output, 1 to 3 are Y, Cb and Cr. They are put
    // back at the end.
    Image* saved[4] = {JpegImages[0], JpegImages[1], JpegImages[2], JpegImages[3]};
    Image* out[2] = {ImageCreatePlus(kWidth, 8, 24, nullptr),
                     ImageCreatePlus(kWidth, 8, 24, nullptr)};
    for (int i = 1; i <= 3; ++i) JpegImages[i] = ImageCreatePlus(kWidth, 8, 8, nullptr);
    const uint8_t lumas[8] = {0, 1, 16, 100, 128, 200, 254, 255};
    // The swapped-chroma setting has to change both forms in the same way.
    for (int16_t fault : {int16_t{0}, JpegFaultSwapChroma}) {
        ScopedValue<int16_t> faultSet(JpegReadFault, fault);
        uint32_t pixel = 0;
        // One pass holds 521 * 8 = 4168 pixels, so 126 passes cover the 524288 combinations. The
        // last runs 880 past the end, where the mask on the luma index wraps to 0.
        while (pixel < 256u * 256u * 8u) {
            for (int r = 0; r < 8; ++r) {
                for (int x = 0; x < kWidth; ++x, ++pixel) {
                    // The counter's bits select the sample: 0x28040 gives luma index 2 (value 16),
                    // Cb 0x40 and Cr 0x80.
                    JpegImages[1]->rows[r][x] = lumas[(pixel >> 16) & 7];
                    JpegImages[2]->rows[r][x] = static_cast<uint8_t>(pixel & 255);
                    JpegImages[3]->rows[r][x] = static_cast<uint8_t>((pixel >> 8) & 255);
                }
            }
            for (int16_t simd : {int16_t{0}, int16_t{1}}) {
                ScopedValue<int16_t> use(JpegUseSimd, simd);
                JpegImages[0] = out[simd];
                JpegYccToRgb(0, 8);
            }
            // The counter has already moved past this batch, so a reported mismatch lies within
            // the 4168 pixels before it.
            for (int r = 0; r < 8; ++r) {
                ASSERT_EQ(std::memcmp(out[0]->rows[r], out[1]->rows[r], 3 * kWidth), 0)
                    << "near pixel " << pixel << ", fault " << fault;
            }
        }
    }
    // Starts at 1 because slot 0 still points at out[1], which is freed on its own below.
    for (int i = 1; i <= 3; ++i) ImageFree(&JpegImages[i]);
    ImageFree(&out[0]);
    ImageFree(&out[1]);
    for (int i = 0; i < 4; ++i) JpegImages[i] = saved[i];
    JpegYccTablesFree();
}

TEST(JpegReadSimd, UpsamplingMatchesThePlainForm) {
    std::mt19937 random(5);
    // Widths 18 and 70 are no multiple of 16, so they leave a remainder after 16-sample steps; 2
    // is shorter than one such step.
    for (int16_t width :
         {int16_t{2}, int16_t{16}, int16_t{18}, int16_t{32}, int16_t{70}, int16_t{4096}}) {
        for (auto upsample : {JpegUpsampleH2V1, JpegUpsampleH2V2}) {
            // Upsampling overwrites its own input, so each form gets its own buffer with identical
            // random contents.
            Image* buffers[2] = {ImageCreatePlus(width, 16, 8, nullptr),
                                 ImageCreatePlus(width, 16, 8, nullptr)};
            for (int y = 0; y < 16; ++y) {
                for (int x = 0; x < width; ++x) {
                    const auto v = static_cast<uint8_t>(random());
                    buffers[0]->rows[y][x] = v;
                    buffers[1]->rows[y][x] = v;
                }
            }
            for (int16_t simd : {int16_t{0}, int16_t{1}}) {
                ScopedValue<int16_t> use(JpegUseSimd, simd);
                upsample(buffers[simd]);
            }
            // The whole buffer is compared, so a stray write by just one form outside the expanded
            // samples shows as well.
            for (int y = 0; y < 16; ++y) {
                ASSERT_EQ(std::memcmp(buffers[0]->rows[y], buffers[1]->rows[y],
                                      static_cast<size_t>(width)),
                          0)
                    << "width " << width << " row " << y;
            }
            ImageFree(&buffers[0]);
            ImageFree(&buffers[1]);
        }
    }
}

}  // namespace
