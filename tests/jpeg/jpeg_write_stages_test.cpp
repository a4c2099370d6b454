// The JPEG writer's stages one by one: colour conversion, edge extension, downsampling, the
// forward DCT, the quantiser and the entropy coder's bits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "base/ptr.h"
#include "jpeg/jpeg_state.h"
#include "tests/jpeg/jpeg_write_fixtures.h"
#include "tests/support/support.h"

namespace {

// Drives each stage by itself on small inputs and compares the output with values worked out by
// hand, computed exactly or taken from the T.81 tables. The stages exchange data through globals:
// slot 0 of JpegImages holds the source picture, the slots from 1 on hold the component buffers,
// and the coder keeps its bytes and pending bits in JpegOutBuffer and the state beside it.
// StripSetup and CodedBytes fill these globals in their constructors and free the memory in their
// destructors, so a test creates one before calling a stage and reads results while it still
// lives. Coded bits are compared after JpegFlushBits, which pads the last byte.
struct Ycc {
    int y, cb, cr;
};

// Converts a single pixel and returns its three components. The source passes to StripSetup, which
// frees it, so it must not be freed here; the return value is built before that destructor runs,
// while the component rows still exist.
Ycc ConvertPixel(uint8_t b0, uint8_t b1, uint8_t b2, int16_t rgbOrder) {
    Image* source = ImageCreatePlus(1, 1, 24, nullptr);
    source->rows[0][0] = b0;
    source->rows[0][1] = b1;
    source->rows[0][2] = b2;
    StripSetup setup(source, 8, 3);
    ScopedValue<int16_t> order(JpegRgbOrder, rgbOrder);
    // The init call allocates and must succeed before the conversion; StripSetup frees
    // JpegRgbYccTable at the end, so the next pixel starts afresh.
    EXPECT_EQ(rgb_ycc_init(), 0);
    JpegRgbToYcc(0, 1);
    return {JpegImages[1]->rows[0][0], JpegImages[2]->rows[0][0], JpegImages[3]->rows[0][0]};
}

// The expected chroma drops its fraction: red has Cb = 128 - 0.1687 * 255 = 84.97, stated as 84,
// and Cr = 128 + 127.5 = 255.5, stated as 255, which still fits a byte.
TEST(JpegColorConvert, StatedValues) {
    struct Case {
        const char* name;
        uint8_t b0, b1, b2;
        int16_t rgbOrder;
        Ycc want;
    };
    // With rgbOrder 1 the first byte is red, with 0 it is blue, so the same three bytes give red's
    // values in one order and blue's in the other.
    const Case cases[] = {
        {"red", 255, 0, 0, 1, {76, 84, 255}},
        {"blue", 0, 0, 255, 1, {29, 255, 107}},
        {"bytes 0 0 255 as blue, green, red", 0, 0, 255, 0, {76, 84, 255}},
        {"bytes 255 0 0 as blue, green, red", 255, 0, 0, 0, {29, 255, 107}},
        {"white", 255, 255, 255, 1, {255, 128, 128}},
        {"black", 0, 0, 0, 0, {0, 128, 128}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ycc got = ConvertPixel(c.b0, c.b1, c.b2, c.rgbOrder);
        EXPECT_EQ(got.y, c.want.y);
        EXPECT_EQ(got.cb, c.want.cb);
        EXPECT_EQ(got.cr, c.want.cr);
    }
}

// Equal red, green and blue must give Y equal to the level, since the luminance weights add up to
// 1, and chroma 128, since the chroma weights cancel. The byte order plays no part here, so
// JpegRgbOrder is left alone.
TEST(JpegColorConvert, GreyPixelsKeepTheirLevelAndNeutralChroma) {
    Image* source = ImageCreatePlus(256, 1, 24, nullptr);
    for (int v = 0; v < 256; ++v) std::memset(source->rows[0] + 3 * v, v, 3);
    StripSetup setup(source, 256, 3);
    ASSERT_EQ(rgb_ycc_init(), 0);
    JpegRgbToYcc(0, 1);
    for (int v = 0; v < 256; ++v) {
        SCOPED_TRACE(v);
        EXPECT_EQ(JpegImages[1]->rows[0][v], v);
        EXPECT_EQ(JpegImages[2]->rows[0][v], 128);
        EXPECT_EQ(JpegImages[3]->rows[0][v], 128);
    }
    // The grey converter gives the same luminance.
    JpegRgbToGray(0, 1);
    for (int v = 0; v < 256; ++v) EXPECT_EQ(JpegImages[1]->rows[0][v], v);
}

TEST(JpegColorConvert, RowsComeFromTheGivenImageRows) {
    Image* source = ImageCreatePlus(3, 4, 8, nullptr);
    for (int r = 0; r < 4; ++r) std::memset(source->rows[r], 10 * (r + 1), 3);
    StripSetup setup(source, 8, 1);
    // Takes two rows starting at image row 1; they land at the top of the strip buffer, so image
    // row 1 (value 20) becomes buffer row 0.
    JpegCopyRows(1, 2);
    EXPECT_EQ(JpegImages[1]->rows[0][2], 20);
    EXPECT_EQ(JpegImages[1]->rows[1][0], 30);
    EXPECT_EQ(JpegImages[1]->rows[2][0], 0);  // not touched
}

TEST(JpegSamples, EdgeExpandRepeatsLastColumnAndRow) {
    Image* buffer = ImageCreatePlus(16, 8, 8, nullptr);
    for (int r = 0; r < 3; ++r) {
        // Each filled sample has a value of its own, so a copy from a wrong row or column shows
        // up.
        for (int c = 0; c < 10; ++c) buffer->rows[r][c] = static_cast<uint8_t>(16 * r + c);
    }
    // Only 10 columns and 3 rows hold picture data. The corner beyond both edges must repeat the
    // last real sample, row 2 column 9: 16 * 2 + 9 = 41.
    JpegEdgeExpand(buffer, 10, 3);
    for (int r = 0; r < 8; ++r) {
        const int source = r < 3 ? r : 2;
        for (int c = 0; c < 16; ++c) {
            SCOPED_TRACE(testing::Message() << "row " << r << " column " << c);
            EXPECT_EQ(buffer->rows[r][c], 16 * source + (c < 10 ? c : 9));
        }
    }
    ImageFree(&buffer);
}

TEST(JpegSamples, Downsampling) {
    Image* buffer = ImageCreatePlus(16, 8, 8, nullptr);
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 16; ++c)
            buffer->rows[r][c] = static_cast<uint8_t>(c % 2 == 0 ? 10 : 11);
    }
    buffer->rows[1][2] = 13;  // 2 x 2 cell (rows 0-1, columns 2-3): 10, 11, 13, 11 -> 45 + 2 >> 2
    // Works in place: the 16 x 8 samples shrink to 8 x 4 at the top left of the same buffer, so
    // [3][7] is the last result, from rows 6-7 and columns 14-15.
    JpegDownsampleH2V2(buffer);
    EXPECT_EQ(buffer->rows[0][0], 11);  // (10 + 11 + 10 + 11 + 2) >> 2
    EXPECT_EQ(buffer->rows[0][1], 11);
    EXPECT_EQ(buffer->rows[3][7], 11);

    // Row 5 is filled again so that the next check doesn't depend on what the in-place pass left
    // there.
    for (int c = 0; c < 16; ++c) buffer->rows[5][c] = static_cast<uint8_t>(c % 2 == 0 ? 10 : 11);
    buffer->rows[5][14] = 12;
    // Halves the columns only, so the result of row 5 stays in row 5. Halves round up: 10.5 gives
    // 11 and 11.5 gives 12.
    JpegDownsampleH2V1(buffer);
    EXPECT_EQ(buffer->rows[5][0], 11);  // (10 + 11 + 1) >> 1
    EXPECT_EQ(buffer->rows[5][7], 12);  // (12 + 11 + 1) >> 1
    ImageFree(&buffer);
}

TEST(JpegSamples, DownsamplingChoice) {
    struct Case {
        int16_t h, v, maxH, maxV;
        JpegResampleFn want;  // null: refused
    };
    // The choice follows the ratio of the maximum to the component's own factor, not the factor
    // itself: 2x2 of 2x2 is full size, 1x2 of 2x2 halves the width only. Halving the height alone
    // or dividing by three is refused.
    const Case cases[] = {
        {1, 1, 1, 1, JpegDownsampleFull},
        {2, 2, 2, 2, JpegDownsampleFull},
        {1, 2, 2, 2, JpegDownsampleH2V1},
        {1, 1, 2, 1, JpegDownsampleH2V1},
        {1, 1, 2, 2, JpegDownsampleH2V2},
        {2, 1, 2, 2, nullptr},
        {1, 1, 3, 1, nullptr},
    };
    // With one component, the set-up has only component 0 to judge.
    ScopedValue<int16_t> n(JpegState.numComponents, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.h << "x" << c.v << " of " << c.maxH << "x" << c.maxV);
        JpegState.components[0].hSampling = c.h;
        JpegState.components[0].vSampling = c.v;
        JpegState.maxHSampling = c.maxH;
        JpegState.maxVSampling = c.maxV;
        MsgCapture capture;
        const int16_t result = JpegSetDownSample();
        if (c.want == nullptr) {
            EXPECT_EQ(result, -1);
            EXPECT_EQ(capture.Text(), "JpegSetDownSample: downsampling type\n");
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(JpegState.components[0].downsample, c.want);
        }
    }
}

// The T.81 A.3.3 forward DCT, computed directly.
double ExactDct(const int16_t* samples, int v, int u) {
    const double pi = std::numbers::pi;
    double sum = 0;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            sum += samples[8 * y + x] * std::cos((2 * x + 1) * u * pi / 16) *
                   std::cos((2 * y + 1) * v * pi / 16);
        }
    }
    // The zero frequencies are scaled by 1/sqrt(2). For a flat block of value s the DC term is
    // therefore 0.25 * 0.5 * 64 * s = 8 * s, the scale the flat-block test expects too.
    const double cu = u == 0 ? std::numbers::sqrt2 / 2 : 1.0;
    const double cv = v == 0 ? std::numbers::sqrt2 / 2 : 1.0;
    return 0.25 * cu * cv * sum;
}

TEST(JpegFdct, FollowsTheExactTransformWithinOne) {
    std::mt19937 random(5);
    for (int trial = 0; trial < 300; ++trial) {
        int16_t samples[64];
        const int spread = trial % 3 == 0 ? 256 : 40;  // full range and gentle blocks
        // Keeps base + spread - 1 within 127. A spread of 256 leaves only random() % 1 = 0, so
        // base is -128; a spread of 40 gives bases from -128 to 88, and 88 + 39 = 127.
        const int base = static_cast<int>(random() % static_cast<uint32_t>(257 - spread)) - 128;
        for (int16_t& s : samples) {
            s = static_cast<int16_t>(base +
                                     static_cast<int>(random() % static_cast<uint32_t>(spread)));
        }
        int16_t workspace[64];
        // JpegFdct overwrites its input, so the samples are kept apart for the exact transform.
        std::memcpy(workspace, samples, sizeof samples);
        JpegFdct(workspace);
        for (int k = 0; k < 64; ++k) {
            SCOPED_TRACE(testing::Message() << "trial " << trial << " entry " << k);
            EXPECT_NEAR(workspace[k], ExactDct(samples, k / 8, k % 8), 1.0);
        }
    }
}

TEST(JpegFdct, FlatBlockHasOnlyDc) {
    // Dividing by 1 leaves the coefficients unscaled, so the transform's own output is visible.
    int16_t ones[64];
    for (int16_t& q : ones) q = 1;
    Image* buffer = ImageCreatePlus(8, 8, 8, nullptr);
    for (int v = 0; v < 256; ++v) {
        SCOPED_TRACE(v);
        for (int r = 0; r < 8; ++r) std::memset(buffer->rows[r], v, 8);
        int16_t coefficients[64];
        JpegForwardBlock(buffer, 0, 0, coefficients, ones);
        // Samples are shifted down by 128 before the transform, so level 0 gives -1024, level 128
        // gives 0 and level 255 gives 1016.
        EXPECT_EQ(coefficients[0], 8 * (v - 128));
        for (int k = 1; k < 64; ++k) EXPECT_EQ(coefficients[k], 0);
    }
    ImageFree(&buffer);
}

TEST(JpegQuant, QuantiserRoundsHalvesAwayFromZero) {
    struct Case {
        int16_t x, q, want;
    };
    // 15 / 6 = 2.5 becomes 3 and -15 / 6 becomes -3, while 13 / 6 = 2.17 becomes 2 and -1024 / 255
    // = -4.02 becomes -4.
    const Case cases[] = {{13, 6, 2}, {-13, 6, -2}, {15, 6, 3}, {-15, 6, -3},    {2, 6, 0},
                          {3, 6, 1},  {-3, 6, -1},  {7, 1, 7},  {-1024, 255, -4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " / " << c.q);
        int16_t workspace[64] = {};
        int16_t table[64];
        for (int16_t& q : table) q = c.q;
        // The workspace is in row order and the output in zigzag order; entry 5 of the zigzag is
        // row 0, column 2. The divisor table is uniform, so its order has no influence.
        workspace[JpegZigzag[5]] = c.x;  // lands at zigzag position 5
        int16_t out[64];
        JpegQuantise(workspace, out, table);
        EXPECT_EQ(out[5], c.want);
    }
}

// From 50 up the scale is 200 - 2 * quality, below that 5000 / quality without the fraction: 49
// gives 102. Qualities outside 1 to 100 count as the nearer limit, which also avoids a division by
// zero.
TEST(JpegQuant, QualityScale) {
    const int16_t cases[][2] = {{50, 100}, {80, 40},   {100, 0}, {25, 200}, {1, 5000},
                                {0, 5000}, {-5, 5000}, {150, 0}, {49, 102}};
    for (const auto& c : cases) EXPECT_EQ(JpegQualityScale(c[0]), c[1]) << "quality " << c[0];
}

TEST(JpegTables, ZigzagIsThePermutationOfT81FigureA6) {
    // Walking the anti-diagonals alternately up and down gives the sequence.
    int want[64];
    int k = 0;
    // On diagonal d, row + column = d. Even diagonals start at the bottom: d = 2 visits rows 2, 1,
    // 0 and gives 16, 9, 2. Beyond d = 7 some cells fall outside the block and are skipped; the 15
    // diagonals fill all 64 entries.
    for (int d = 0; d < 15; ++d) {
        for (int i = 0; i <= d; ++i) {
            const int row = d % 2 == 0 ? d - i : i;
            const int column = d - row;
            if (row < 8 && column < 8) want[k++] = 8 * row + column;
        }
    }
    for (int i = 0; i < 64; ++i) EXPECT_EQ(JpegZigzag[i], want[i]) << "entry " << i;
}

TEST(JpegHuffman, BlockBits) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int16_t>> coefficients;  // zigzag position, value
        std::vector<uint8_t> want;                          // after padding
    };
    // A negative value is sent as the low bits of value - 1: -3 has size 2, and -4 ends in 00. A
    // zero run longer than 15 is split into ZRL codes of 16 zeros each, so 20 zeros are one ZRL
    // and a run of 4.
    const Case cases[] = {
        // DC category 0 (00), EOB (1010), padding 11.
        {"empty block", {}, {0x2B}},
        // DC category 2 (011) with the bits 00, EOB, padding.
        {"DC difference -3", {{0, -3}}, {0x65, 0x7F}},
        // DC 00, ZRL (11111111001), run 4 size 1 (111011) and the bit 1, EOB.
        {"AC 1 after 20 zeros", {{21, 1}}, {0x3F, 0xCF, 0x7A}},
        // No EOB when the last coefficient is nonzero: DC 00, 62 zeros as three ZRL and
        // run 14 size 1 (1111111111101011) with the bit 1, padding 1111111.
        {"last coefficient", {{63, 1}}, {0x3F, 0xCF, 0xF9, 0xFF, 0x00, 0x3F, 0xFD, 0x7F}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CodedBytes coded;
        int16_t block[64] = {};
        // The block is already in zigzag order, and its entry 0 is coded as the DC difference,
        // with no predictor involved.
        for (auto [k, v] : c.coefficients) block[k] = v;
        JpegEncodeBlock(block, JpegDcHuffSlots[0], JpegAcHuffSlots[0]);
        JpegFlushBits();
        EXPECT_EQ(coded.Bytes(), c.want);
    }
}

TEST(JpegHuffman, PaddingAndStuffing) {
    struct Case {
        const char* name;
        std::vector<std::pair<uint16_t, int16_t>> puts;
        std::vector<uint8_t> want;
    };
    // A coded 0xFF needs a 0x00 behind it, or a decoder would take it for the start of a marker.
    // Padding uses 1 bits, 101 becoming 10111111, so it can itself produce 0xFF and need stuffing.
    const Case cases[] = {
        {"three pending bits 101", {{5, 3}}, {0xBF}},
        {"no pending bits", {{0xA5, 8}}, {0xA5}},
        {"coded 0xFF is stuffed", {{0xFF, 8}, {0, 8}}, {0xFF, 0x00, 0x00}},
        {"padding that makes 0xFF is stuffed", {{1, 1}}, {0xFF, 0x00}},
        {"sixteen bits at once", {{0x12FF, 16}, {0x3, 2}}, {0x12, 0xFF, 0x00, 0xFF, 0x00}},
        {"only the low bits count", {{0xFFF0, 4}}, {0x0F}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CodedBytes coded;
        for (auto [value, size] : c.puts) JpegPutBits(value, size);
        JpegFlushBits();
        EXPECT_EQ(coded.Bytes(), c.want);
    }
}

TEST(JpegHuffman, RestartMarkersAreNotStuffedAndResetPredictors) {
    CodedBytes coded;
    ScopedValue<int16_t> n(JpegState.numComponents, 1);
    ScopedValue<int16_t> blocks(JpegState.blocksInMcu, 1);
    JpegState.mcuMembership[0] = 0;
    JpegState.components[0].dcTableNo = 0;
    JpegState.components[0].acTableNo = 0;
    JpegState.lastDc[0] = 0;
    ScopedValue<uint16_t> interval(JpegState.restartInterval, 1);
    // The first MCU uses up the interval of 1, so the second call must write the marker before its
    // own data.
    JpegState.restartsToGo = 1;
    // Restart numbers run from 0 to 7, so starting at 7 tests the wrap as well.
    JpegState.nextRestartNumber = 7;
    int16_t mcu[1][64] = {};
    mcu[0][0] = 5;
    JpegEncodeMcu(mcu);  // DC difference 5: 100 101, EOB 1010
    mcu[0][0] = 5;
    // Without the predictor reset the difference would be 5 - 5 = 0 and the MCU would end as 0x2B
    // instead of 0x96 0xBF.
    JpegEncodeMcu(mcu);  // restart first: the difference is 5 again
    JpegFlushBits();
    // 1001 0110 10 + padding, FF D7, then the same MCU again; the next number wraps to 0.
    const std::vector<uint8_t> want = {0x96, 0xBF, 0xFF, 0xD7, 0x96, 0xBF};
    EXPECT_EQ(coded.Bytes(), want);
    EXPECT_EQ(JpegState.nextRestartNumber, 0);
}

TEST(JpegHuffman, MissingCodeAbandons) {
    CodedBytes coded;
    MsgCapture capture;
    // Category 12 has no code in the DC tables: it cannot come from 8-bit samples.
    int16_t block[64] = {};
    // 2048 needs 12 bits. DC values of 8-bit samples lie between -1024 and 1016, so their
    // differences reach at most 2040, which is category 11.
    block[0] = 2048;
    EXPECT_ANY_THROW(JpegEncodeBlock(block, JpegDcHuffSlots[0], JpegAcHuffSlots[0]));
    // A symbol without a code has length 0, so a put of size 0 reports the same error.
    EXPECT_ANY_THROW(JpegPutBits(1, 0));
    EXPECT_EQ(capture.Text(),
              "JpegWrite: Missing Huffman code table entry\n"
              "JpegWrite: Missing Huffman code table entry\n");
}

TEST(JpegHuffman, DerivedCodesOfTheLuminanceTables) {
    CodedBytes coded;
    struct Case {
        bool ac;
        int symbol;
        uint16_t code;
        uint8_t length;
    };
    // Codes as T.81 Tables K.3 and K.5 list them.
    const Case cases[] = {
        {false, 0, 0b00, 2},
        {false, 1, 0b010, 3},
        {false, 5, 0b110, 3},
        {false, 6, 0b1110, 4},
        {false, 11, 0b111111110, 9},
        {true, 0x00, 0b1010, 4},
        {true, 0x01, 0b00, 2},
        {true, 0x41, 0b111011, 6},
        {true, 0xF0, 0b11111111001, 11},
        {true, 0xFA, 0xFFFE, 16},
        {true, 0x82, 0b111111111000000, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.ac ? "AC " : "DC ") << c.symbol);
        const JpegHuffTable* t = c.ac ? JpegAcHuffSlots[0] : JpegDcHuffSlots[0];
        EXPECT_EQ(t->codes[c.symbol], c.code);
        EXPECT_EQ(t->lengths[c.symbol], c.length);
    }
    EXPECT_EQ(JpegAcHuffSlots[0]->lengths[0x0B], 0);  // size 11 is not a baseline symbol
}

}  // namespace
