#include "base/decimal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/support.h"

namespace {

struct FromDoubleCase {
    const char* name;
    double value;
    int16_t width;
    int16_t decimals;
    int16_t flags;
    const char* want;
    int16_t result;
};

TEST(StrFromDouble, FixedWidthFields) {
    // clang-format off
    const FromDoubleCase cases[] = {
        {"groups use up leading blanks", 1234567.89, 14, 2, 1, "  1.234.567,89", 0},
        {"one blank, one separator",     1234567.89, 11, 2, 1, "1234.567,89",    0},
        {"no blank, no separator",       1234567.89, 10, 2, 1, "1234567,89",     0},
        {"negative",                     -1234.5,    10, 1, 1, "  -1.234,5",     0},
        {"a sign is no digit",           -234.5,     10, 1, 1, "    -234,5",     0},
        {"three digits only",            234.5,      10, 1, 1, "     234,5",     0},
        {"no decimals",                  1234567.0,  10, 0, 1, " 1.234.567",     0},
        {"without separators",           1234.5,      8, 2, 0, " 1234.50",       0},
        {"zero is blank",                0.0,         5, 2, 0, "     ",          0},
        {"zero printed",                 0.0,         5, 2, 2, " 0.00",          0},
        {"leading zeros",                42.0,        6, 1, 4, "0042.0",         0},
        {"too wide",                     123456.0,    5, 2, 0, "#####",         -1},
        {"fits exactly",                 -12345.0,    6, 0, 1, "-12345",         0},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        char out[32];
        std::memset(out, 'x', sizeof out);
        EXPECT_EQ(StrFromDouble(out, c.value, c.width, c.decimals, c.flags), c.result);
        EXPECT_STREQ(out, c.want);
    }
}

TEST(StrFromDouble, SettingsAndHugeFields) {
    char out[700];
    {
        ScopedValue<char> none(StrThousandsChar, 0);
        StrFromDouble(out, 1234567.89, 14, 2, 1);
        EXPECT_STREQ(out, "    1234567,89");
    }
    // A field wider than the work buffer is refused, and still exactly width characters long.
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(StrFromDouble(out, 1.5, 600, 2, 0), -1);
    EXPECT_EQ(std::string(out), std::string(600, '#'));
    // Numbers the formatter cannot shorten (1e300 has 301 digits) do not fit a small field.
    EXPECT_EQ(StrFromDouble(out, 1e300, 20, 2, 1), -1);
    EXPECT_EQ(std::string(out), std::string(20, '#'));
}

TEST(StrToDouble, SeparatorFlags) {
    struct Case {
        const char* text;
        int16_t flags;
        double want;
    };
    // clang-format off
    const Case cases[] = {
        {"1.234,5",   1,  1234.5},
        {"1.234,5",   0,  1.234},     // the runtime reads up to the comma
        {"3.5",       1,  35.0},      // the point is a thousands char
        {"3.5",       17, 3.5},       // ... unless no decimal char was met
        {"1.234.567", 17, 1234.567},  // the point goes where the last one stood
        {"1.234,5",   17, 1234.5},
        {"12,5\n99",  1,  12.5},      // the copy stops at a control character
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " flags " + std::to_string(c.flags));
        EXPECT_DOUBLE_EQ(StrToDouble(c.text, c.flags), c.want);
    }
    // A text longer than the 80-character copy is cut there, not overrun.
    std::string longText = "1" + std::string(200, '0');
    EXPECT_DOUBLE_EQ(StrToDouble(longText.c_str(), 1), 1e79);
}

TEST(StrHexToLong, DigitsAmongOtherCharacters) {
    EXPECT_EQ(StrHexToLongAll("1aF"), 0x1AF);
    EXPECT_EQ(StrHexToLong("1aF", 2), 0x1A);
    EXPECT_EQ(StrHexToLongAll("x-1 g F"), 0x1F);
    EXPECT_EQ(StrHexToLong("12", 10), 0x12);  // n beyond the text stops at its end
    EXPECT_EQ(StrHexToLongAll("FFFFFFFF"), -1);
}

TEST(Bits, BothOrders) {
    uint8_t bits[4] = {};
    BitSet(bits, 9);
    EXPECT_EQ(bits[1], 0x02);
    BitPutMsb(bits, 9, 1);
    EXPECT_EQ(bits[1], 0x42);
    EXPECT_EQ(BitGetMsb(bits, 9), 1);
    EXPECT_EQ(BitGet(bits, 9), 1);
    EXPECT_EQ(BitGet(bits, 14), 1);  // the same bit 0x40 seen from the other end
    BitPutMsb(bits, 9, 0);
    BitPut(bits, 31, 1);
    EXPECT_EQ(bits[1], 0x02);
    EXPECT_EQ(bits[3], 0x80);
    BitToggle(bits, 0);
    BitToggle(bits, 9);
    BitClear(bits, 31);
    BitPut(bits, 30, 0);
    EXPECT_EQ(bits[0], 0x01);
    EXPECT_EQ(bits[1], 0x00);
    EXPECT_EQ(bits[3], 0x00);

    uint8_t set[32] = {};
    BitSetChars(set, "AB\xFF");
    EXPECT_EQ(set[8], 0x06);
    EXPECT_EQ(set[31], 0x80);
    EXPECT_EQ(BitCount(set, 32), 3);
    EXPECT_EQ(BitCount(set, 8), 0);

    int16_t word = 0x0F0F;
    FlagPut(&word, 0x00F0, 1);
    EXPECT_EQ(word, 0x0FFF);
    FlagPut(&word, 0x0F00, 0);
    EXPECT_EQ(word, 0x00FF);
}

}  // namespace
