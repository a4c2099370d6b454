// The fast and processor-specific forms of the JPEG stages against their reference forms, bit
// for bit, at every processor level this machine has: stage by stage on extreme and random
// inputs, then whole files, whose bytes (writer) and pixels and reports (reader) at each level
// are those of the reference forms, the first difference shown. Correctness itself is the peer
// comparisons' (tests/oracle): these tests only hold every level to the reference.
#include "jpeg/jpeg_forms.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/ptr.h"
#include "image/image.h"
#include "jpeg/jpeg.h"
#include "tests/jpeg/jpeg_write_fixtures.h"
#include "tests/support/levels.h"
#include "tests/support/support.h"

namespace {

// Empty when the two agree, else where and how they first differ.
std::string FirstDifference(const std::string& have, const std::string& want) {
    const size_t n = std::min(have.size(), want.size());
    for (size_t i = 0; i < n; ++i) {
        if (have[i] != want[i]) {
            // The casts print bytes from 128 up as 128 to 255, where a signed char would give
            // negative numbers.
            return "first difference at byte " + std::to_string(i) + " of " +
                   std::to_string(want.size()) + ": have " +
                   std::to_string(static_cast<uint8_t>(have[i])) + ", want " +
                   std::to_string(static_cast<uint8_t>(want[i]));
        }
    }
    // Reached only when the common part agrees. For "ab" against "abc", n is 2 and the text reads
    // "sizes differ from byte 2 on: have 2, want 3".
    if (have.size() != want.size()) {
        return "sizes differ from byte " + std::to_string(n) + " on: have " +
               std::to_string(have.size()) + ", want " + std::to_string(want.size());
    }
    return "";
}

// Takes the length explicitly, so zero bytes within the data are kept.
std::string Bytes(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Runs `body` with the library capped at the plain level: the reference forms.
template <typename Body>
void AtPlainLevel(Body body) {
    // The cap is lifted when this scope ends, also if body throws, so later calls run at the
    // test's own level again.
    ScopedValue<int16_t> cap(CpuLevelCap, CpuPlain);
    body();
}

class JpegFormsAtLevel : public AtCpuLevel {
  protected:
    // Chosen once for each test from its level parameter. A form that a level lacks is null, so
    // tests check the optional ones before calling them.
    const JpegWriteForms write_ = JpegWriteFormsFor(GetParam());
    const JpegReadForms read_ = JpegReadFormsFor(GetParam());
};

// JpegUseSimd = 0, the old switch, caps the JPEG coder at the plain level: the reference forms.
TEST(JpegForms, UseSimdZeroMeansTheReferenceForms) {
    // With the switch untouched the JPEG coder follows the library's level, which shows that the
    // drop below comes from the switch alone.
    EXPECT_EQ(JpegLevel(), CpuLevel());
    ScopedValue<int16_t> off(JpegUseSimd, 0);
    EXPECT_EQ(JpegLevel(), CpuPlain);
    const JpegWriteForms w = JpegWriteFormsFor(JpegLevel());
    // Compares function addresses: the plain level must hand out the reference functions
    // themselves, not equivalents.
    EXPECT_TRUE(w.rgbToYcc == JpegRgbToYcc && w.encodeMcuRow == JpegEncodeMcuRow);
    const JpegReadForms r = JpegReadFormsFor(JpegLevel());
    EXPECT_TRUE(r.startScan == JpegHuffStartRead && r.decodeBlock == JpegDecodeBlock &&
                r.idctStore == nullptr && r.idctStorePair == nullptr &&
                r.upsampleH2V1 == JpegUpsampleH2V1 && r.upsampleH2V2 == JpegUpsampleH2V2 &&
                r.yccToRgb == JpegYccToRgb);
}

// ---- writer stages ----

TEST_P(JpegFormsAtLevel, WriterColourConversionMatchesTheTables) {
    // Every red and green level with sixteen blue levels, extremes included, in rows whose
    // width leaves a 32-pixel step, a 16-pixel step and a table-form tail after the widest
    // steps (of 64 pixels), and a 16-pixel step and the tail after steps of 32.
    constexpr int16_t kWidth = 16 * 32 + 32 + 16 + 7;
    // The width is 567: eight steps of 64, then 32, 16 and 7. In steps of 32 it is seventeen, then
    // 16 and 7.
    Image* source = ImageCreatePlus(kWidth, 8, 24, nullptr);
    StripSetup setup(source, 520, 3);
    ASSERT_EQ(rgb_ycc_init(), 0);
    // Numbers the colours: the low byte is red, the next green, and the four bits above pick the
    // blue. That makes 1048576 colours, at 4536 per strip of eight rows, so 232 strips.
    uint32_t pixel = 0;
    const uint8_t blues[16] = {0,   1,   2,   63,  64,  100, 127, 128,
                               129, 170, 200, 230, 253, 254, 255, 42};
    while (pixel < 256u * 256u * 16u) {
        for (int r = 0; r < 8; ++r) {
            for (int x = 0; x < kWidth; ++x, ++pixel) {
                uint8_t* p = source->rows[r] + 3 * x;
                p[0] = static_cast<uint8_t>(pixel & 255);
                p[1] = static_cast<uint8_t>((pixel >> 8) & 255);
                // The last strip runs past the final colour; the mask wraps the index back to the
                // first blues instead of reading beyond the array.
                p[2] = blues[(pixel >> 16) & 15];
            }
        }
        for (int16_t order : {int16_t{1}, int16_t{0}}) {
            ScopedValue<int16_t> rgbOrder(JpegRgbOrder, order);
            std::string results[2];
            // Both forms write to the same component images, so each result is copied out before
            // the next form runs.
            for (int form = 0; form < 2; ++form) {
                (form == 0 ? JpegRgbToYcc : write_.rgbToYcc)(0, 8);
                for (int i = 1; i <= 3; ++i) {
                    for (int r = 0; r < 8; ++r)
                        results[form] += Bytes(JpegImages[i]->rows[r], kWidth);
                }
            }
            // The counter has already moved past this strip, so the number shown is the one just
            // after its last pixel.
            ASSERT_EQ(FirstDifference(results[1], results[0]), "")
                << "order " << order << " near pixel " << pixel;
        }
    }
}

TEST_P(JpegFormsAtLevel, ForwardBlockMatchesTheReference) {
    if (write_.forward == nullptr) GTEST_SKIP() << "the plain level has the reference form only";
    std::mt19937 random(3);
    std::vector<std::vector<uint8_t>> blocks;
    blocks.push_back(std::vector<uint8_t>(64, 0));
    blocks.push_back(std::vector<uint8_t>(64, 255));
    for (int pattern = 0; pattern < 4; ++pattern) {  // the largest AC coefficients
        std::vector<uint8_t> b(64);
        // The patterns are a checkerboard, a lit left half, a lit lower half, and one whose even
        // rows light columns 1, 2, 5 and 6 and odd rows the other four.
        for (int i = 0; i < 64; ++i) {
            const int r = i / 8, c = i % 8;
            const bool on = pattern == 0   ? (r + c) % 2 == 0
                            : pattern == 1 ? c < 4
                            : pattern == 2 ? r >= 4
                                           : (c % 4 == 0 || c % 4 == 3) != (r % 2 == 0);
            b[static_cast<size_t>(i)] = on ? 255 : 0;
        }
        blocks.push_back(b);
    }
    for (int n = 0; n < 2000; ++n) {
        std::vector<uint8_t> b(64);
        const int spread = n % 2 == 0 ? 256 : 24;
        // Keeps base plus noise within a byte. With spread 256 the base is 0; with spread 24 it is
        // 0 to 232, and 232 + 23 = 255.
        const int base = static_cast<int>(random() % static_cast<uint32_t>(257 - spread));
        for (uint8_t& v : b)
            v = static_cast<uint8_t>(base +
                                     static_cast<int>(random() % static_cast<uint32_t>(spread)));
        blocks.push_back(b);
    }
    int16_t tables[4][64];
    JpegSetQuality(80, 0);
    // The four tables are the two set for quality 80, one of all ones, which keeps coefficients at
    // full size, and one of random divisors. The last adds 1 to a remainder of 0 to 32766, so no
    // divisor is zero.
    std::memcpy(tables[0], JpegQuantSlots[0], sizeof tables[0]);
    std::memcpy(tables[1], JpegQuantSlots[1], sizeof tables[1]);
    for (int16_t& q : tables[2]) q = 1;
    for (int16_t& q : tables[3]) q = static_cast<int16_t>(1 + random() % 32767);
    // The block sits at column 8 of a 48-sample strip, the next three of the list beside it.
    Image* strip = ImageCreatePlus(48, 8, 8, nullptr);
    for (const auto& table : tables) {
        JpegQuantDivisors divisors;
        JpegQuantDivisorsSet(&divisors, table);
        for (size_t n = 0; n < blocks.size(); ++n) {
            for (int r = 0; r < 8; ++r) {
                // Columns 0 to 7 and 40 to 47 keep the value 77, so a form that reads beside the
                // blocks picks up samples the reference does not use.
                std::memset(strip->rows[r], 77, 48);
                for (size_t b = 0; b < 4; ++b) {
                    // The index wraps, so the last blocks of the list get the first ones as
                    // neighbours.
                    std::memcpy(strip->rows[r] + 8 + 8 * b,
                                blocks[(n + b) % blocks.size()].data() + 8 * r, 8);
                }
            }
            // The reference's zigzag order, and the forms' natural order.
            int16_t want[4][64], zigzag[64], have[4][64];
            for (int b = 0; b < 4; ++b) {
                JpegForwardBlock(strip, 0, static_cast<int16_t>(8 + 8 * b), zigzag, table);
                // JpegZigzag[k] is the natural position of zigzag entry k, so this brings the
                // reference's output into the order the forms use.
                for (int k = 0; k < 64; ++k) want[b][JpegZigzag[k]] = zigzag[k];
            }
            write_.forward(strip->rows, 8, have[0], &divisors);
            ASSERT_EQ(std::memcmp(want[0], have[0], sizeof want[0]), 0) << "block " << n;
            // The pair and quad forms exist only at some levels. They start at the same column 8
            // and take two or four adjoining blocks, matching the first rows of want.
            if (write_.forwardPair != nullptr) {
                write_.forwardPair(strip->rows, 8, have[0], have[1], &divisors);
                ASSERT_EQ(std::memcmp(want, have, 2 * sizeof want[0]), 0) << "pair, block " << n;
            }
            if (write_.forwardQuad != nullptr) {
                int16_t* const out[4] = {have[0], have[1], have[2], have[3]};
                write_.forwardQuad(strip->rows, 8, out, &divisors);
                ASSERT_EQ(std::memcmp(want, have, sizeof want), 0) << "quad, block " << n;
            }
        }
    }
    ImageFree(&strip);
}

// A coded MCU's bytes and the coder state after it, for comparing two coders.
struct Coded {
    std::string bytes;
    uint32_t bitBuffer;
    int16_t bitCount, lastDc[3];
    uint16_t restartsToGo;
    int16_t nextRestart;
    // Compares member by member, lastDc element by element, so a field added to the struct joins
    // the comparison without further change.
    bool operator==(const Coded&) const = default;
};

TEST_P(JpegFormsAtLevel, EntropyCoderMatchesTheReference) {
    if (write_.encodeMcu == nullptr) GTEST_SKIP() << "the plain level has the reference form only";
    CodedBytes coded;
    JpegStateRecord& s = JpegState;
    ScopedValue<int16_t> components(s.numComponents, 3);
    ScopedValue<int16_t> blocksInMcu(s.blocksInMcu, 3);
    // The MCU has one block of each component. The first uses tables 0 and the other two share
    // tables 1, so both sets are exercised.
    for (int i = 0; i < 3; ++i) {
        s.mcuMembership[i] = static_cast<int16_t>(i);
        s.components[i].dcTableNo = static_cast<int16_t>(i == 0 ? 0 : 1);
        s.components[i].acTableNo = static_cast<int16_t>(i == 0 ? 0 : 1);
    }
    std::mt19937 random(18);
    const auto draw = [&](uint32_t spread) {
        // Gives -spread to spread: for 300 the remainder is 0 to 600, and subtracting 300 leaves
        // -300 to 300.
        return static_cast<int16_t>(static_cast<int>(random() % (2 * spread + 1)) -
                                    static_cast<int>(spread));
    };
    // Covers no restarts, a restart interval of one MCU, and one of three, where the countdown has
    // to carry over between MCUs.
    for (uint16_t interval : {uint16_t{0}, uint16_t{1}, uint16_t{3}}) {
        ScopedValue<uint16_t> restarts(s.restartInterval, interval);
        s.restartsToGo = interval;
        s.nextRestartNumber = 0;
        JpegBitBuffer = 0;
        JpegBitCount = 0;
        for (int16_t& dc : s.lastDc) dc = 0;
        for (int n = 0; n < 3000; ++n) {
            // Natural-order blocks: empty, sparse (the last position and long runs included),
            // dense with small values, and the largest coefficients the tables code.
            int16_t natural[3][64] = {};
            for (auto& block : natural) {
                const int kind = static_cast<int>(random() % 5);
                // Two values within +-1023 differ by at most 2046, which is still category 11
                // (1024 to 2047).
                block[0] = draw(kind == 4 ? 1023 : 300);  // differences up to category 11
                const int count = kind == 0   ? 0
                                  : kind == 2 ? 64
                                              : 1 + static_cast<int>(random() % 5);
                for (int i = 0; i < count; ++i) {
                    const int at = kind == 2 ? i : static_cast<int>(random() % 64);
                    // Position 0 is left alone because the DC value is already set. The limit of
                    // 1023 keeps AC values in category 10, the largest with a code.
                    if (at != 0) block[at] = draw(kind == 2 ? 3 : kind == 4 ? 1023 : 40);
                }
                // Fills the last zigzag position, so the block ends on a coefficient and not in a
                // run of zeros. The draw is 0 once in eleven, and then the block may end as usual.
                if (kind == 3) block[JpegZigzag[63]] = draw(5);
            }
            int16_t zigzag[3][64];
            for (int b = 0; b < 3; ++b) {
                for (int k = 0; k < 64; ++k) zigzag[b][k] = natural[b][JpegZigzag[k]];
            }
            // Runs one coder from the current state, records what it did and puts the state back,
            // so the second coder starts from exactly the same point as the first.
            const auto code = [&](auto encode, int16_t(*blocks)[64]) {
                JpegStateRecord saved = s;
                const uint32_t bitBuffer = JpegBitBuffer;
                const int16_t bitCount = JpegBitCount;
                // Starts the buffer afresh, so the recorded bytes are those of this MCU alone.
                // Bits not yet written out stay in JpegBitBuffer, which is compared separately.
                JpegOutFill = 0;
                encode(blocks);
                Coded c{Bytes(JpegOutBuffer, static_cast<size_t>(JpegOutFill)),
                        JpegBitBuffer,
                        JpegBitCount,
                        {s.lastDc[0], s.lastDc[1], s.lastDc[2]},
                        s.restartsToGo,
                        s.nextRestartNumber};
                JpegStateRecord after = s;
                s = saved;
                JpegBitBuffer = bitBuffer;
                JpegBitCount = bitCount;
                return std::pair{c, after};
            };
            auto [want, afterReference] = code(JpegEncodeMcu, zigzag);
            auto [have, afterForm] = code(write_.encodeMcu, natural);
            ASSERT_EQ(FirstDifference(have.bytes, want.bytes), "") << "MCU " << n;
            ASSERT_TRUE(have == want) << "state after MCU " << n;
            // Goes on from the reference's state, not from zero, so the pending bits, DC
            // predictors and restart count left by one MCU are the input of the next.
            s = afterReference;
            JpegBitBuffer = want.bitBuffer;
            JpegBitCount = want.bitCount;
        }
    }
}

// A symbol without a code (a DC difference of category 12, which no 8-bit picture gives, or
// an AC coefficient of category 11, which the standard AC tables do not code) ends the write
// with the reference's message at every level, and the band coder reports its band as one it
// cannot code.
TEST_P(JpegFormsAtLevel, MissingCodeAbandonsAsTheReference) {
    if (write_.encodeMcu == nullptr) GTEST_SKIP() << "the plain level has the reference form only";
    CodedBytes coded;
    JpegStateRecord& s = JpegState;
    ScopedValue<int16_t> components(s.numComponents, 1);
    ScopedValue<int16_t> blocksInMcu(s.blocksInMcu, 1);
    ScopedValue<uint16_t> restarts(s.restartInterval, 0);
    s.mcuMembership[0] = 0;
    s.components[0].dcTableNo = 0;
    s.components[0].acTableNo = 0;
    struct Case {
        int at;  // natural-order position
        int16_t value;
    };
    // 2048 is the smallest DC difference of category 12, and 1024 the smallest AC size of category
    // 11. The value -32768 is the edge case whose magnitude does not fit in 16 signed bits.
    for (const Case& c : {Case{0, 2048}, Case{5, 1024}, Case{63, -1024}, Case{9, -32768}}) {
        SCOPED_TRACE("entry " + std::to_string(c.at) + " = " + std::to_string(c.value));
        // With the predictor at zero the DC entry is itself the difference: 2048 - 0 = 2048.
        s.lastDc[0] = 0;
        MsgCapture capture;
        int16_t blocks[1][64] = {};
        blocks[0][c.at] = c.value;
        EXPECT_ANY_THROW(write_.encodeMcu(blocks));
        EXPECT_EQ(capture.Text(), "JpegWrite: Missing Huffman code table entry\n");
        // The band coder gets its own predictors and output buffer, and reports the missing code
        // by its return value where encodeMcu throws.
        int16_t band[64] = {};
        band[c.at] = c.value;
        int16_t lastDc[1] = {0};
        std::vector<uint8_t> out(JpegBandBytesPerBlock);
        EXPECT_EQ(write_.encodeBand(band, 1, lastDc, out.data()), -1);
    }
}

// The quantisers of the forward forms on their own, on every value a transform gives (its
// coefficients of 8-bit samples stay within +-8192, and these go to +-16384) and divisors from
// 1 to 32767, powers of two among them: exactly the reference's division.
TEST(JpegForms, FastQuantisersMatchDivision) {
    // This test calls the SSE2 and AVX2 functions by name, not through a table of forms, so it has
    // to ask what the processor offers before using them.
    if (CpuLevelDetected() < CpuSse2) GTEST_SKIP() << "no processor forms here";
    const int16_t divisors[] = {1,   2,   3,   4,   5,    6,    7,     40,    99,
                                128, 255, 256, 263, 4096, 6050, 16383, 16384, 32767};
    for (int16_t q : divisors) {
        int16_t table[64];
        for (int16_t& e : table) e = q;
        JpegQuantDivisors prepared;
        JpegQuantDivisorsSet(&prepared, table);
        // With k from 0 to 63, steps of 64 visit each value from -16384 to 16383 once. The negated
        // block covers 16384 down to -16383, so between them both ends are reached.
        for (int base = -16384; base < 16384; base += 64) {
            int16_t workspace[64], next[64];
            for (int k = 0; k < 64; ++k) {
                workspace[k] = static_cast<int16_t>(base + k);
                next[k] = static_cast<int16_t>(-base - k);
            }
            int16_t want[2][64], have[2][64];
            JpegQuantise(workspace, want[0], table);
            JpegQuantise(next, want[1], table);
            JpegQuantiseSse2(workspace, have[0], &prepared);
            for (int k = 0; k < 64; ++k) {
                // The reference writes zigzag order and the fast form natural order, hence the
                // mapped index on one side only.
                ASSERT_EQ(want[0][k], have[0][JpegZigzag[k]])
                    << "SSE2, q " << q << " x " << base + k;
            }
            // Skips just the AVX2 part, so the SSE2 check still covers the remaining values.
            if (CpuLevelDetected() < CpuAvx2) continue;
            JpegQuantisePairAvx2(workspace, next, have[0], have[1], &prepared);
            for (int b = 0; b < 2; ++b) {
                for (int k = 0; k < 64; ++k) {
                    ASSERT_EQ(want[b][k], have[b][JpegZigzag[k]])
                        << "AVX2, q " << q << " x " << base;
                }
            }
        }
    }
}

// ---- reader stages ----

struct RangeLimit {
    // EXPECT is used because Google Test's ASSERT macros return from the function, which a
    // constructor does not allow.
    RangeLimit() { EXPECT_EQ(JpegRangeLimitInit(), 0); }
    // Freeing in the destructor covers a failed ASSERT too, since that leaves the test early.
    ~RangeLimit() { PtrFree(&JpegRangeLimit); }
};

TEST_P(JpegFormsAtLevel, InverseTransformMatchesTheReference) {
    if (read_.idctStore == nullptr) GTEST_SKIP() << "the plain level has the reference form only";
    RangeLimit limit;
    std::mt19937 random(11);
    int taken = 0;
    int pairs = 0;
    // The first pair needs a neighbour: a block of zeros, which transforms to 128 in each sample
    // and lies within the forms' limit.
    int16_t previous[64] = {};
    uint8_t previousWant[8][8];
    std::memset(previousWant, 128, sizeof previousWant);
    bool previousFast = true;
    for (int n = 0; n < 20000; ++n) {
        int16_t block[64] = {};
        // Sparse blocks like real data, dense ones, and values around the forms' limit.
        const int kind = n % 4;
        const uint32_t spread = kind == 0 ? 64 : kind == 1 ? 1024 : kind == 2 ? 8191 : 12000;
        const int count = kind == 0 ? 1 + static_cast<int>(random() % 6) : 64;
        // Sparse blocks draw their positions at random and may hit one twice, in which case the
        // later value stands. The other kinds fill all 64 entries.
        for (int i = 0; i < count; ++i) {
            const auto at = kind == 0 ? random() % 64 : static_cast<uint32_t>(i);
            block[at] = static_cast<int16_t>(static_cast<int>(random() % (2 * spread + 1)) -
                                             static_cast<int>(spread));
        }
        if (n == 1) block[0] = 8191;
        uint8_t have[8][8];
        uint8_t want[8][8];
        // A fill pattern, so samples that a form accepts but fails to write are likely to show up
        // as differences.
        std::memset(have, 0xA5, sizeof have);
        uint8_t* rows[8];
        for (int r = 0; r < 8; ++r) rows[r] = have[r];
        int16_t copy[64];
        std::memcpy(copy, block, sizeof copy);
        // The result tells whether the form took the block. If it refuses, its output is not used,
        // and the block must be unchanged so that the reference can still process it.
        const bool fast = read_.idctStore(block, rows, 0);
        ASSERT_EQ(std::memcmp(copy, block, sizeof copy), 0) << "block changed, " << n;
        // Transforms in place, so it works on the copy, and only after the copy has served to
        // check that block was not altered.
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
        if (read_.idctStorePair != nullptr &&
            read_.idctStorePair(previous, pairRows[0], 0, block, pairRows[1], 0)) {
            // Checked in one direction only: a pair that is taken needs both blocks to be
            // acceptable singly. A refused pair is no failure here.
            ASSERT_TRUE(fast && previousFast) << "pair taken past the limit, " << n;
            ASSERT_EQ(std::memcmp(pairHave[0], previousWant, sizeof have), 0) << "pair, " << n;
            ASSERT_EQ(std::memcmp(pairHave[1], want, sizeof have), 0) << "pair, next " << n;
            ++pairs;
        }
        // Done before the continue below, so a refused block also becomes a neighbour and the pair
        // form meets mixed pairs.
        std::memcpy(previous, block, sizeof previous);
        std::memcpy(previousWant, want, sizeof want);
        previousFast = fast;
        if (!fast) continue;
        ++taken;
        ASSERT_EQ(std::memcmp(have, want, sizeof have), 0) << "block " << n;
    }
    // One block in four is sparse, so 5000 of the 20000. Without this floor a form that refused
    // everything would pass with nothing compared.
    EXPECT_GT(taken, 4000);  // the sparse blocks at least
    if (read_.idctStorePair != nullptr) {
        EXPECT_GT(pairs, 0);
    }
}

TEST_P(JpegFormsAtLevel, ReaderColourConversionMatchesTheTables) {
    // Every chroma pair with a spread of luma levels, in rows whose width leaves a table-form
    // tail; with the chroma exchanged by the fault seam too.
    RangeLimit limit;
    ASSERT_EQ(JpegYccTablesInit(), 0);
    constexpr int16_t kWidth = 16 * 32 + 9;
    // The conversions find their images through these global pointers, so the test puts its own in
    // place and restores the originals at the end.
    Image* saved[4] = {JpegImages[0], JpegImages[1], JpegImages[2], JpegImages[3]};
    Image* out[2] = {ImageCreatePlus(kWidth, 8, 24, nullptr),
                     ImageCreatePlus(kWidth, 8, 24, nullptr)};
    for (int i = 1; i <= 3; ++i) JpegImages[i] = ImageCreatePlus(kWidth, 8, 8, nullptr);
    const uint8_t lumas[8] = {0, 1, 16, 100, 128, 200, 254, 255};
    for (int16_t fault : {int16_t{0}, JpegFaultSwapChroma}) {
        ScopedValue<int16_t> faultSet(JpegReadFault, fault);
        uint32_t pixel = 0;
        // The low byte is the second component, the next byte the third, and three bits above pick
        // the luma: 524288 combinations at 4168 per strip, so 126 strips.
        while (pixel < 256u * 256u * 8u) {
            for (int r = 0; r < 8; ++r) {
                for (int x = 0; x < kWidth; ++x, ++pixel) {
                    JpegImages[1]->rows[r][x] = lumas[(pixel >> 16) & 7];
                    JpegImages[2]->rows[r][x] = static_cast<uint8_t>(pixel & 255);
                    JpegImages[3]->rows[r][x] = static_cast<uint8_t>((pixel >> 8) & 255);
                }
            }
            for (int form = 0; form < 2; ++form) {
                // The output goes to JpegImages[0]. Pointing it at a different image for each form
                // keeps both results for the comparison.
                JpegImages[0] = out[form];
                (form == 0 ? JpegYccToRgb : read_.yccToRgb)(0, 8);
            }
            for (int r = 0; r < 8; ++r) {
                ASSERT_EQ(std::memcmp(out[0]->rows[r], out[1]->rows[r], 3 * kWidth), 0)
                    << "near pixel " << pixel << ", fault " << fault;
            }
        }
    }
    // These must be freed before the saved pointers return; the other way round, the images that
    // were there before the test would be freed instead.
    for (int i = 1; i <= 3; ++i) ImageFree(&JpegImages[i]);
    ImageFree(&out[0]);
    ImageFree(&out[1]);
    for (int i = 0; i < 4; ++i) JpegImages[i] = saved[i];
    JpegYccTablesFree();
}

TEST_P(JpegFormsAtLevel, UpsamplingMatchesTheReference) {
    std::mt19937 random(5);
    // The widths run from the smallest pair of samples to a long row. Some leave a remainder after
    // wide steps: 18 is 16 + 2, and 70 is two times 32 plus 6.
    for (int16_t width :
         {int16_t{2}, int16_t{16}, int16_t{18}, int16_t{32}, int16_t{70}, int16_t{4096}}) {
        const std::pair<JpegResampleFn, JpegResampleFn> forms[] = {
            {JpegUpsampleH2V1, read_.upsampleH2V1}, {JpegUpsampleH2V2, read_.upsampleH2V2}};
        for (const auto& [reference, form] : forms) {
            Image* buffers[2] = {ImageCreatePlus(width, 16, 8, nullptr),
                                 ImageCreatePlus(width, 16, 8, nullptr)};
            for (int y = 0; y < 16; ++y) {
                for (int x = 0; x < width; ++x) {
                    const auto v = static_cast<uint8_t>(random());
                    buffers[0]->rows[y][x] = v;
                    // Upsampling works within the buffer it is given, so each form needs its own
                    // copy of the same random samples.
                    buffers[1]->rows[y][x] = v;
                }
            }
            reference(buffers[0]);
            form(buffers[1]);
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

// ---- whole files ----

struct FileCase {
    const char* name;
    // Makes a new image at each call, which the caller has to free. The lambdas in the table
    // capture nothing, so they convert to this plain function pointer.
    Image* (*make)();
};

const FileCase kFiles[] = {
    {"natural 4:4:4 RGB", [] { return FixtureNatural(203, 117, ImageModelRGB); }},
    {"natural BGR, ragged edges", [] { return FixtureNatural(61, 45, ImageModelBGR); }},
    {"natural, many output blocks", [] { return FixtureNatural(701, 203, ImageModelBGR); }},
    {"track cells", [] { return FixtureTrack(256, 136, 7); }},
    {"track one-pixel cells", [] { return FixtureTrack(77, 33, 1); }},
    {"one pixel", [] { return FixtureNatural(1, 1); }},
    {"grey", [] { return FixtureGrey(150, 99); }},
};

std::string WriteFile(const FileCase& c, const std::string& path) {
    Image* image = c.make();
    // EXPECT and not ASSERT, as the function returns a value. After a failed write the bytes are
    // still read and compared.
    EXPECT_EQ(ImageWriteFile_JPG(image, path.c_str()), 0);
    ImageFree(&image);
    return ReadFileBytes(path);
}

TEST_P(JpegFormsAtLevel, WriterBytesAreTheReferenceBytes) {
    TempDir dir;
    const std::string path = dir.File("out.jpg");
    for (const FileCase& c : kFiles) {
        SCOPED_TRACE(c.name);
        std::string want;
        AtPlainLevel([&] { want = WriteFile(c, path); });
        // Both writes use the same path. The reference bytes are already held in want when this
        // second write replaces the file.
        EXPECT_EQ(FirstDifference(WriteFile(c, path), want), "");
    }
}

// A read's pixels (without row padding) and reports.
struct Decoded {
    std::string pixels, messages;
};

Decoded ReadFile(const std::string& path) {
    MsgCapture capture;
    Image* image = JpegHeader(path.c_str());
    Decoded d;
    if (image != nullptr) {
        // Counts only the bytes that hold pixels: a row 61 pixels wide at 24 bits has 61 * 24 / 8
        // = 183.
        const auto bytes = static_cast<size_t>(image->width) * image->bitsPerPixel / 8u;
        for (int y = 0; y < image->height; ++y) d.pixels += Bytes(image->rows[y], bytes);
    }
    ImageFree(&image);
    d.messages = capture.Text();
    return d;
}

TEST_P(JpegFormsAtLevel, ReaderPixelsAreTheReferencePixels) {
    TempDir dir;
    std::vector<std::string> paths;
    for (const FileCase& c : kFiles) {
        // The number is the count before the push, so the files are written0.jpg, written1.jpg and
        // so on. Each needs its own name because they are all read later.
        paths.push_back(dir.File("written" + std::to_string(paths.size()) + ".jpg"));
        // Written with the reference forms, so the input is the same whichever level is under
        // test, and a difference in the writer can't pass for one in the reader.
        AtPlainLevel([&] { WriteFile(c, paths.back()); });
    }
    // Files made by another encoder: 4:4:4, 4:2:0, 4:2:2 with restarts, grey.
    for (const char* peer :
         {"flat444.jpg", "grey16.jpg", "restart444.jpg", "ycc420.jpg", "ycc422_restart.jpg"}) {
        paths.push_back(std::string(RASTREX_SOURCE_DIR) + "/tests/data/jpeg/" + peer);
    }
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        Decoded want;
        AtPlainLevel([&] { want = ReadFile(path); });
        // Two failed reads would both give empty pixels and compare as equal, so the reference
        // read must have produced an image first.
        ASSERT_FALSE(want.pixels.empty()) << want.messages;
        const Decoded have = ReadFile(path);
        EXPECT_EQ(FirstDifference(have.pixels, want.pixels), "");
        EXPECT_EQ(have.messages, want.messages);
    }
}

// Google Test runs the TEST_P bodies above only through an instantiation such as this, which
// supplies the levels that GetParam returns.
RASTREX_AT_CPU_LEVELS(JpegFormsAtLevel);

}  // namespace
