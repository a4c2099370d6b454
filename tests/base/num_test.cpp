/*
 * Exercises the low-level helpers for numbers, characters, byte ranges and single bits against
 * literal results. Many tests run a table of cases through one function, and others carry a small
 * byte vector from one operation to the next, so the order of their steps matters. The edge cases
 * are the main point: empty ranges, zero divisors, results too large for their type, NaN, and
 * bytes above 127 that arrive as negative chars. The rotation test also uses the allocator's
 * failure countdown and live block count to reach its path without a temporary block.
 */
#include "base/num.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "base/ptr.h"
#include "tests/support/support.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(NumValues, SwapsAndLimits) {
    int16_t s1 = 1, s2 = -2;
    SwapShort(&s1, &s2);
    EXPECT_EQ(s1, -2);
    EXPECT_EQ(s2, 1);
    double d1 = 1.5, d2 = -0.25;
    SwapDouble(&d1, &d2);
    EXPECT_EQ(d1, -0.25);
    EXPECT_EQ(d2, 1.5);
    uint8_t byte = 0xF0;
    int16_t word = -2;  // 0xFFFE
    // The word's high byte is lost: 0xFFFE leaves 0xFE in the byte. The old byte 0xF0 arrives as
    // 240, not as -16.
    SwapByteShort(&byte, &word);
    EXPECT_EQ(byte, 0xFE);
    EXPECT_EQ(word, 0xF0);  // zero-extended

    uint8_t b = 10;
    // Raise makes the value at least the bound and Lower at most: 10 rises to 200, and the limit
    // 250 then changes nothing.
    RaiseByte(&b, 200);
    LowerByte(&b, 250);
    EXPECT_EQ(b, 200);
    int32_t l = 5;
    LowerLong(&l, -7);
    RaiseLong(&l, -9);
    EXPECT_EQ(l, -7);

    struct Case {
        int16_t value, want;
    };
    for (const Case& c : {Case{-3, 0}, Case{300, 255}, Case{77, 77}, Case{0, 0}, Case{255, 255}}) {
        int16_t v = c.value;
        ClampShort(&v, 0, 255);
        EXPECT_EQ(v, c.want) << c.value;
    }
    double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN has to end at the low bound. Both v < low and v > high are false for it, so a clamp
    // built on those two tests alone would let it through.
    ClampDouble(&nan, 1.0, 2.0);
    EXPECT_EQ(nan, 1.0);
    double big = 9.0;
    ClampDouble(&big, 1.0, 2.0);
    EXPECT_EQ(big, 2.0);
}

TEST(NumValues, Comparisons) {
    EXPECT_EQ(RangeCmpShort(5, 10, 0), -1);  // the low bound first, even above the high bound
    EXPECT_EQ(RangeCmpShort(5, 0, 4), 1);
    EXPECT_EQ(RangeCmpLong(4, 0, 4), 0);
    EXPECT_EQ(RangeCmpDouble(0.5, 0.0, 1.0), 0);
    EXPECT_EQ(CmpDouble(1.0, 2.0), -1);
    EXPECT_EQ(CmpFloat(2.0f, 1.0f), 1);
    // NaN is neither less nor greater, so the answer 0 does not prove that two values are equal.
    EXPECT_EQ(CmpDouble(std::nan(""), 1.0), 0);

    // These comparisons have a tolerance: a difference of 0.0000001 counts as none, while 0.00001
    // counts. DoubleNonZero applies it to the magnitude, so small negative values are treated like
    // positive ones.
    EXPECT_EQ(DoubleDiffer(1.0, 1.0000001), 0);
    EXPECT_EQ(DoubleDiffer(0.0, 0.00001), 1);
    EXPECT_EQ(DoubleEqual(1.0, 1.0000001), 1);
    EXPECT_EQ(DoubleEqual(0.0, 0.00001), 0);
    EXPECT_EQ(DoubleNonZero(-0.00001), 1);
    EXPECT_EQ(DoubleNonZero(0.0000001), 0);
}

// The answer -1 stands for a zero divisor or a result that does not fit. Rounding 32761 up to a
// multiple of 8 would need 32768, one more than int16_t holds, while 32760 is a multiple already
// and comes back unchanged.
TEST(NumValues, DivisionAndRounding) {
    struct Case {
        const char* name;
        int16_t (*op)(int16_t, int16_t);
        int16_t a, b, want;
    };
    // clang-format off
    const Case cases[] = {
        {"div up", DivUpShort, 7, 4, 2},
        {"div up exact", DivUpShort, 8, 4, 2},
        {"div up zero", DivUpShort, 0, 8, 0},
        {"div up near the top", DivUpShort, 32767, 8, 4096},  // a + b - 1 does not fit 16 bits
        {"div up by zero", DivUpShort, 5, 0, -1},
        {"round up", RoundUpShort, 9, 8, 16},
        {"round up exact", RoundUpShort, 16, 8, 16},
        {"round up near the top", RoundUpShort, 32760, 8, 32760},
        {"round up too big", RoundUpShort, 32761, 8, -1},
        {"round up by zero", RoundUpShort, 5, 0, -1},
        {"round down", RoundDownShort, 17, 4, 16},
        {"round down by zero", RoundDownShort, 17, 0, -1},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.op(c.a, c.b), c.want);
    }
    // The quotient fits although the sum 2147483647 + 2 - 1 would overflow. Rounding the same
    // value up to a multiple of 2 needs 2147483648, which does not fit, hence the -1 below.
    EXPECT_EQ(DivUpLong(2147483647, 2), 1073741824);
    EXPECT_EQ(RoundUpLong(2147483647, 2), -1);
    EXPECT_EQ(RoundUpLong(100001, 16), 100016);
    EXPECT_EQ(RoundDownLong(17, 4), 16);
    EXPECT_EQ(RoundDownLong(17, 0), -1);
    EXPECT_EQ(DivUpLong(1, 0), -1);
}

TEST(NumChars, TablesAndKeys) {
    EXPECT_EQ(CharUpper('a'), 'A');
    EXPECT_EQ(CharUpper(0xE4), 0xC4);
    EXPECT_EQ(CharUpper(static_cast<int16_t>('\xE4')), 0xC4);  // a signed char byte
    // Codes beyond the byte range come back unchanged.
    EXPECT_EQ(CharUpper(300), 300);
    EXPECT_EQ(CharLower(0xD6), 0xF6);
    // Folding takes a code of the OEM set, where 0x99 is the O umlaut, to its plain base letter.
    EXPECT_EQ(CharFold(0x99), 'O');
    EXPECT_EQ(CharWinToOem(0xD6), 0x99);
    EXPECT_EQ(CharOemToWin(0x99), 0xD6);
    EXPECT_EQ(CharCmpNoCase('a', 'A'), 0);
    EXPECT_EQ(CharCmpNoCase('b', 'a'), 1);
    // Where char is signed these arguments are negative, and the case rule must still find them
    // equal.
    EXPECT_EQ(CharCmpNoCase('\xE4', '\xC4'), 0);

    // All seven letters exist in both character sets, so converting there and back restores the
    // text.
    char text[] = "\xC4\xD6\xDC\xE4\xF6\xFC\xDF";
    StrWinToOem(text);
    EXPECT_STREQ(text, "\x8E\x99\x9A\x84\x94\x81\xE1");
    StrOemToWin(text);
    EXPECT_STREQ(text, "\xC4\xD6\xDC\xE4\xF6\xFC\xDF");

    // Umlauts are answered in OEM codes: 0x99 is what CharWinToOem gives for 0xD6. A code without
    // a letter gives 0, whether it lies between letter codes, as 283 does, or outside them, as 271
    // and 308 do.
    struct Case {
        int16_t code, want;
    };
    // clang-format off
    for (const Case& c : {Case{272, 'Q'}, Case{281, 'P'}, Case{282, 0x9A}, Case{283, 0},
                          Case{286, 'A'}, Case{294, 'L'}, Case{295, 0x99}, Case{296, 0x8E},
                          Case{300, 'Z'}, Case{306, 'M'}, Case{307, 0}, Case{271, 0},
                          Case{308, 0}, Case{-1, 0}}) {
        EXPECT_EQ(KeyAltLetter(c.code), c.want) << c.code;
    }
    // clang-format on

    std::string digits = "09AFaf";
    std::vector<int16_t> values = {0, 9, 10, 15, 10, 15};
    for (size_t i = 0; i < digits.size(); ++i) {
        // The start value is neither a digit value nor zero, so the checks show that the variable
        // is written on success and on failure.
        int16_t v = -7;
        EXPECT_EQ(HexDigitValue(digits[i], &v), 0);
        EXPECT_EQ(v, values[i]);
    }
    // The characters next to the valid ranges, such as '/' before '0' and ':' after '9', catch a
    // bound that is off by one.
    for (int16_t c : {int16_t{'g'}, int16_t{'G'}, int16_t{'/'}, int16_t{':'}, int16_t{-1}}) {
        int16_t v = -7;
        EXPECT_EQ(HexDigitValue(c, &v), -1);
        EXPECT_EQ(v, 0);
    }
}

// ---- byte ranges ----

TEST(NumMem, CopyFillAndCount) {
    Bytes b = {1, 2, 3, 4, 5, 6};
    // The fifth byte is copied from the third, which already holds the 1 from the start. A copy
    // that allows for overlap would end in 3, 4 instead.
    MemCopy(b.data() + 2, b.data(), 4);  // forward over itself repeats the start
    EXPECT_EQ(b, (Bytes{1, 2, 1, 2, 1, 2}));

    char out[4] = "xyz";
    // The terminator comes on top of the count, so the target needs one byte more than is copied.
    MemCopyTerm(out, "ab", 2);
    EXPECT_STREQ(out, "ab");
    MemCopyTerm(out, "", 0);
    EXPECT_STREQ(out, "");

    Bytes zero(5, 0);
    EXPECT_EQ(MemIsZero(zero.data(), 5), 1);
    EXPECT_EQ(MemIsZero(b.data(), 0), 1);
    zero[4] = 1;
    EXPECT_EQ(MemIsZero(zero.data(), 5), 0);

    EXPECT_EQ(MemFindByte(b.data(), 2, 6), 1);
    // A byte that is not found gives the length of the range, here 6.
    EXPECT_EQ(MemFindByte(b.data(), 9, 6), 6);
    EXPECT_EQ(MemCountByte(b.data(), 6, 1), 3);
    Bytes large(40000, 7);
    // The length 40000 does not fit the int16_t answer, so it stops at 32767; counts are capped in
    // the same way.
    EXPECT_EQ(MemFindByte(large.data(), 8, 40000), INT16_MAX);
    EXPECT_EQ(MemCountByte(large.data(), 40000, 7), INT16_MAX);

    // Everything from the first zero on becomes padding, including the stale 'x' and 'y' behind
    // it. A field without a zero is full and stays as it is.
    char field[6] = {'a', 'b', 0, 'x', 0, 'y'};
    MemPadField(field, 6, ' ');
    EXPECT_EQ(std::string(field, 6), "ab    ");
    char full[3] = {'a', 'b', 'c'};
    MemPadField(full, 3, ' ');
    EXPECT_EQ(std::string(full, 3), "abc");
}

TEST(NumMem, ReverseAndRotate) {
    Bytes b = {1, 2, 3, 4, 5};
    MemReverse(b.data(), 5);
    EXPECT_EQ(b, (Bytes{5, 4, 3, 2, 1}));

    struct Case {
        uint32_t n;
        bool noBlock;
        Bytes want;
    };
    // The rotation is to the left and counts modulo the length: 7 places on five bytes are the
    // same as 2, and 5 or 10 change nothing.
    const Case cases[] = {
        {2, false, {3, 4, 5, 1, 2}}, {2, true, {3, 4, 5, 1, 2}},  {7, false, {3, 4, 5, 1, 2}},
        {7, true, {3, 4, 5, 1, 2}},  {0, false, {1, 2, 3, 4, 5}}, {5, false, {1, 2, 3, 4, 5}},
        {10, true, {1, 2, 3, 4, 5}}, {4, true, {5, 1, 2, 3, 4}},
    };
    int32_t live = PtrLiveBlocks;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + (c.noBlock ? " without a block" : ""));
        Bytes r = {1, 2, 3, 4, 5};
        // A countdown of 1 makes the next allocation fail, so the rotation has to reach the same
        // result without a temporary block; 0 leaves allocation alone.
        ScopedValue<int32_t> fail(PtrFailCountdown, c.noBlock ? 1 : 0);
        MemRotate(r.data(), 5, c.n);
        EXPECT_EQ(r, c.want);
    }
    EXPECT_EQ(PtrLiveBlocks, live);
    MemRotate(nullptr, 0, 3);  // an empty range is left alone
}

TEST(NumMem, BitwiseCompareAndSwap) {
    Bytes a = {0xF0, 0x0F, 0xAA};
    const Bytes mask = {0xFF, 0x00, 0x0F};
    Bytes x = a;
    MemAnd(x.data(), mask.data(), 3);
    EXPECT_EQ(x, (Bytes{0xF0, 0x00, 0x0A}));
    x = a;
    MemOr(x.data(), mask.data(), 3);
    EXPECT_EQ(x, (Bytes{0xFF, 0x0F, 0xAF}));
    x = a;
    MemXor(x.data(), mask.data(), 3);
    EXPECT_EQ(x, (Bytes{0x0F, 0x0F, 0xA5}));
    // Inverts the result of the XOR above, and the swap at the end uses these bytes again.
    MemNot(x.data(), 3);
    EXPECT_EQ(x, (Bytes{0xF0, 0xF0, 0x5A}));

    EXPECT_EQ(MemCompare(a.data(), a.data(), 3), 0);
    // The result is the difference of the first two bytes that differ, here -15, and not just a
    // sign.
    EXPECT_EQ(MemCompare(a.data(), mask.data(), 3), 0xF0 - 0xFF);  // unsigned bytes
    EXPECT_EQ(MemCompare(mask.data(), a.data(), 3), 0xFF - 0xF0);
    EXPECT_EQ(MemCompare(a.data(), mask.data(), 0), 0);

    Bytes y = mask;
    MemSwap(x.data(), y.data(), 3);
    EXPECT_EQ(x, mask);
    EXPECT_EQ(y, (Bytes{0xF0, 0xF0, 0x5A}));
}

TEST(NumMem, FindPatterns) {
    const char text[] = "xxabcABCab";
    // The terminator is left out of the range. "ab" occurs at 2 and again at 8, and the searches
    // return the first match.
    const uint32_t n = 10;
    EXPECT_EQ(MemFind(text, n, "abc", 3), text + 2);
    EXPECT_EQ(MemFind(text, n, "ab", 2), text + 2);
    EXPECT_EQ(MemFind(text + 8, 2, "abc", 3), nullptr);  // pattern longer than the range
    EXPECT_EQ(MemFind(text, n, "", 0), text);
    EXPECT_EQ(MemFind(text, n, "abd", 3), nullptr);
    EXPECT_EQ(MemFind(text, 4, "abc", 3), nullptr);  // runs past the range
    EXPECT_EQ(MemFindStr(text, n, "Cab"), text + 7);
    // Only the searched text is raised to upper case, which makes "abc" at 2 match before the
    // "ABC" at 5.
    EXPECT_EQ(MemFindUpper(text, n, "ABC", 3), text + 2);
    EXPECT_EQ(MemFindUpper(text, n, "abc", 3), nullptr);  // the pattern must be upper case
    EXPECT_EQ(MemFindStrUpper(text, n, "CA"), text + 4);
    // Split so that the 'e' is not read as another hex digit. In the search 0xF6 is raised to
    // 0xD6, while 0xDF has to stay as it is.
    const char umlaut[] =
        "gr\xF6\xDF"
        "e";
    EXPECT_EQ(MemFindStrUpper(umlaut, 5, "\xD6\xDF"), umlaut + 2);
}

TEST(NumMem, ScrambleIsItsOwnInverse) {
    Bytes original(1000);
    for (size_t i = 0; i < original.size(); ++i) original[i] = static_cast<uint8_t>(i * 7);
    Bytes b = original;
    MemScramble(b.data(), 1000);
    EXPECT_NE(b, original);
    // Some bytes may come out unchanged by chance, about 4 of 1000 at one in 256, so the limit of
    // 50 leaves room.
    size_t unchanged = 0;
    for (size_t i = 0; i < b.size(); ++i) unchanged += b[i] == original[i] ? 1U : 0U;
    EXPECT_LT(unchanged, 50U);  // the key changes from byte to byte
    MemScramble(b.data(), 1000);
    EXPECT_EQ(b, original);
}

TEST(NumBits, MostSignificantFirst) {
    uint8_t bits[3] = {};
    // Bit 9 is the second from the top of byte 1, hence 0x40.
    BitPutMsb(bits, 9, 1);
    EXPECT_EQ(bits[1], 0x40);
    // Any nonzero value sets just the one bit: 7 gives 0x80, with no neighbouring bits touched.
    BitPutMsb(bits, 0, 7);
    BitPutMsb(bits, 23, 1);
    EXPECT_EQ(bits[0], 0x80);
    EXPECT_EQ(bits[2], 0x01);
    EXPECT_EQ(BitGetMsb(bits, 9), 1);
    EXPECT_EQ(BitGetMsb(bits, 8), 0);
    BitPutMsb(bits, 9, 0);
    EXPECT_EQ(bits[1], 0x00);
    EXPECT_EQ(BitGetMsb(bits, 23), 1);
}

}  // namespace
