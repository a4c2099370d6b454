// The reader's SIMD inverse DCT against its plain form: the same samples for every block it
// takes, and a refusal (leaving the plain path to run) for blocks whose values could overflow.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "base/ptr.h"
#include "jpeg/jpeg_read.h"
#include "jpeg/jpeg_state.h"

namespace {

struct RangeLimit {
    RangeLimit() { EXPECT_EQ(JpegRangeLimitInit(), 0); }
    ~RangeLimit() { PtrFree(&JpegRangeLimit); }
};

TEST(JpegReadSimd, InverseTransformMatchesThePlainForm) {
    RangeLimit limit;
    std::mt19937 random(11);
    int taken = 0;
    for (int n = 0; n < 20000; ++n) {
        int16_t block[64] = {};
        // Sparse blocks like real data, dense ones, and values around the SIMD limit.
        const int kind = n % 4;
        const uint32_t spread = kind == 0 ? 64 : kind == 1 ? 1024 : kind == 2 ? 8191 : 12000;
        const int count = kind == 0 ? 1 + static_cast<int>(random() % 6) : 64;
        for (int i = 0; i < count; ++i) {
            const auto at = kind == 0 ? random() % 64 : static_cast<uint32_t>(i);
            block[at] = static_cast<int16_t>(static_cast<int>(random() % (2 * spread + 1)) -
                                             static_cast<int>(spread));
        }
        if (n == 1) block[0] = 8191;
        uint8_t have[8][8];
        uint8_t want[8][8];
        std::memset(have, 0xA5, sizeof have);
        uint8_t* rows[8];
        for (int r = 0; r < 8; ++r) rows[r] = have[r];
        int16_t copy[64];
        std::memcpy(copy, block, sizeof copy);
        const bool fast = JpegIdctStoreFast(block, rows, 0);
        ASSERT_EQ(std::memcmp(copy, block, sizeof copy), 0) << "block changed, " << n;
        JpegIdct(copy);
        for (int r = 0; r < 8; ++r) {
            for (int c = 0; c < 8; ++c) want[r][c] = JpegClampSample(copy[8 * r + c]);
        }
        if (!fast) continue;
        ++taken;
        ASSERT_EQ(std::memcmp(have, want, sizeof have), 0) << "block " << n;
    }
#if defined(__SSE2__)
    EXPECT_GT(taken, 4000);  // the sparse blocks at least
#endif
}

}  // namespace
