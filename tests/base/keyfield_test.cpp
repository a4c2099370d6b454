/*
 * Checks the functions that read small marked-up texts: fields of the form {name:value}, whole
 * words, numbers in braces, blocks closed by a line "Ende", and the visible size of a text. Most
 * tests run a table of inputs through one function and compare both the return value and the
 * output arguments. Outputs are often filled with a marker first, so that a call that clears them
 * can be told from one that leaves them alone. Two global settings, StrKeySkipAt and
 * StrTextTitleMax, are changed through ScopedValue inside a test.
 */
#include "base/keyfield.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/support.h"

namespace {

// A field counts only if its closing brace comes before the end of the line. The first field with
// the name decides: in "{size:1\n{size:2}" it is incomplete, and the search does not go on to the
// second. The name must match whole, so "sizes" is passed over.
TEST(StrKeyGet, FieldsAndTheirEnds) {
    struct Case {
        const char* name;
        const char* text;
        const char* key;
        const char* want;  // null: absent
    };
    // clang-format off
    const Case cases[] = {
        {"plain",               "a {size:12} b",        "size",  "12"},
        {"no closing brace",    "a {size:12",           "size",  nullptr},
        {"line break inside",   "{size:1\n2}",          "size",  nullptr},
        {"empty value",         "{size:}",              "size",  ""},
        {"longer name differs", "{sizes:1}{size:2}",    "size",  "2"},
        {"first field wins",    "{size:1}{size:2}",     "size",  "1"},
        {"first one incomplete","{size:1\n{size:2}",    "size",  nullptr},
        {"at sign skipped",     "{mail:@x}",            "mail",  "x"},
        {"missing",             "{size:12}",            "width", nullptr},
        {"high characters",     "{n:\xE4\xF6}",         "n",     "\xE4\xF6"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        char out[256] = "junk";
        const char* found = StrKeyGet(c.text, c.key, out);
        if (c.want == nullptr) {
            EXPECT_EQ(found, nullptr);
            EXPECT_STREQ(out, "");
        } else {
            ASSERT_NE(found, nullptr);
            // The returned pointer marks the opening brace of the field in the text, not the
            // value.
            EXPECT_EQ(found[0], '{');
            EXPECT_STREQ(out, c.want);
        }
    }
    char out[256];
    // With the setting at 0 the '@' in front of a value is kept; the table above ran with it being
    // skipped.
    ScopedValue<int16_t> keepAt(StrKeySkipAt, 0);
    StrKeyGet("{mail:@x}", "mail", out);
    EXPECT_STREQ(out, "@x");
}

TEST(StrKeyGet, LimitsOfTheFixedBuffers) {
    char out[256];
    std::string value255(255, 'v');
    // 255 characters and the terminator fill the 256 bytes of out exactly.
    std::string text = "{k:" + value255 + "}";
    ASSERT_NE(StrKeyGet(text.c_str(), "k", out), nullptr);
    EXPECT_EQ(out, value255);
    text = "{k:" + value255 + "v}";  // 256 characters: no complete value
    EXPECT_EQ(StrKeyGet(text.c_str(), "k", out), nullptr);

    std::string name80(80, 'n');
    text = "{" + name80 + ":ok}";
    ASSERT_NE(StrKeyGet(text.c_str(), name80.c_str(), out), nullptr);
    EXPECT_STREQ(out, "ok");
    // A name may have 80 characters. With 81 the search is refused although the text holds a
    // well-formed field of that name, and out is emptied.
    std::string name81 = name80 + "n";
    text = "{" + name81 + ":ok}";
    strcpy(out, "junk");
    EXPECT_EQ(StrKeyGet(text.c_str(), name81.c_str(), out), nullptr);  // refused
    EXPECT_STREQ(out, "");
    // The index takes room in the key too.
    text = "{" + name80 + "[12345]:ok}";
    // "[12345]" adds 7 characters to the 80 of the name, which is over the same limit of 80.
    EXPECT_EQ(StrKeyGetIndexed(text.c_str(), name80.c_str(), 12345, out), nullptr);

    // A numeric value too long for the number buffer counts as absent.
    int32_t number = 5;
    text = "{n:" + std::string(83, '1') + "}";
    EXPECT_NE(StrKeyGetLong(text.c_str(), "n", &number), nullptr);
    text = "{n:" + std::string(84, '1') + "}";
    // The 83-digit value before was accepted and has overwritten number, so the marker is set
    // again. With 84 digits the variable must stay as it is.
    number = 5;
    EXPECT_EQ(StrKeyGetLong(text.c_str(), "n", &number), nullptr);
    EXPECT_EQ(number, 5);
}

TEST(StrKeyGet, IndexedAndNumeric) {
    char out[256];
    const char* text = "{col[20]:x} {col[2]:red} {n:-7} {big:70000} {huge:9999999999} {d:2.5}";
    // The index is compared as a whole: "[20]" stands first in the text but does not answer for 2.
    ASSERT_NE(StrKeyGetIndexed(text, "col", 2, out), nullptr);
    EXPECT_STREQ(out, "red");

    int16_t shortValue = 1;
    int32_t longValue = 1;
    double doubleValue = 1;
    EXPECT_NE(StrKeyGetShort(text, "n", &shortValue), nullptr);
    EXPECT_EQ(shortValue, -7);
    StrKeyGetShort(text, "big", &shortValue);
    // Only the low 16 bits are stored: 70000 - 65536 = 4464.
    EXPECT_EQ(shortValue, 70000 - 65536);  // cut to 16 bits
    StrKeyGetLong(text, "big", &longValue);
    EXPECT_EQ(longValue, 70000);
    StrKeyGetLong(text, "huge", &longValue);
    EXPECT_EQ(longValue, INT32_MAX);  // a 32-bit long stops at its range
    EXPECT_NE(StrKeyGetDouble(text, "d", &doubleValue), nullptr);
    EXPECT_DOUBLE_EQ(doubleValue, 2.5);

    shortValue = 1;
    EXPECT_EQ(StrKeyGetShort(text, "none", &shortValue), nullptr);
    EXPECT_EQ(shortValue, 1);
    // The Def variants also return null for a missing field, but store the default; the plain ones
    // leave the variable alone.
    EXPECT_EQ(StrKeyGetShortDef(text, "none", &shortValue, 9), nullptr);
    EXPECT_EQ(shortValue, 9);
    EXPECT_EQ(StrKeyGetLongDef(text, "none", &longValue, -9), nullptr);
    EXPECT_EQ(longValue, -9);
    EXPECT_NE(StrKeyGetLongDef(text, "n", &longValue, -9), nullptr);
    EXPECT_EQ(longValue, -7);
}

// A word ends where no further letter follows. In "Endergebnis Ende" the match at 0 is followed by
// 'r' and rejected, so the one at 11 + 1 = 12 is found. A brace or a colon ends a word as well.
TEST(StrFindWord, WordEnds) {
    struct Case {
        const char* text;
        const char* word;
        int32_t offset;  // -1: not found
    };
    // clang-format off
    const Case cases[] = {
        {"Endergebnis Ende",  "Ende", 12},
        {"EndeEnde:",         "Ende", 4},   // the search goes on after the whole occurrence
        {"xEnde",             "Ende", 1},   // the character before is not examined
        {"Ende{x}",           "Ende", 0},
        {"Ender",             "Ende", -1},
        {"abc",               "",     -1},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        int32_t offset = 99;
        EXPECT_EQ(StrFindWordPos(c.text, c.word, &offset), c.offset >= 0 ? 0 : -1);
        // When nothing is found the offset is set to 0, so only the return value tells this from a
        // match at the start.
        EXPECT_EQ(offset, c.offset >= 0 ? c.offset : 0);
    }
}

// Both "{=12}" and "{7}" give a number, a text without one gives 0, and a field such as "{x:1}" is
// passed over. The front text stops at the first brace of any kind and loses surrounding blanks
// and line ends.
TEST(StrGetBraceNumber, IdentifiersAndFrontText) {
    struct Case {
        const char* text;
        int16_t number;
        const char* front;
    };
    // clang-format off
    const Case cases[] = {
        {"Open{=12}",          12, "Open"},
        {"Item{7}",            7,  "Item"},
        {"plain",              0,  "plain"},
        {"  Save  {=3}",       3,  "Save"},
        {"Line\r\n{=-4}",      -4, "Line"},
        {"{x:1}{=5}",          5,  ""},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        int16_t number = 99;
        StrGetBraceNumber(c.text, &number);
        EXPECT_EQ(number, c.number);
        // Room for the 80 characters StrFrontText writes at most, and the terminator.
        char front[81];
        StrFrontText(c.text, front);
        EXPECT_STREQ(front, c.front);
    }
    std::string longText(100, 'x');
    char front[81];
    EXPECT_EQ(StrFrontText(longText.c_str(), front), 80);
    EXPECT_EQ(std::string(front), std::string(80, 'x'));
}

// The block is returned as a position and length inside the text, without a terminator of its own.
// The body runs from the line after the heading up to "Ende"; with StrBlockWhole the heading and
// "Ende" belong to it, but not the line feed after "Ende".
TEST(StrBlockFind, BodyAndWholeBlock) {
    const char* text = "head\na\nb\nEnde\ntail\n";
    const char* start = nullptr;
    int32_t length = 0;
    ASSERT_EQ(StrBlockFind(text, "head", &start, &length, 0), 0);
    EXPECT_EQ(std::string(start, static_cast<size_t>(length)), "a\nb\n");
    ASSERT_EQ(StrBlockFind(text, "head", &start, &length, StrBlockWhole), 0);
    EXPECT_EQ(std::string(start, static_cast<size_t>(length)), "head\na\nb\nEnde");

    // An empty body, a closing line at the end of the text, "Ender" that closes nothing.
    ASSERT_EQ(StrBlockFind("k\nEnde", "k", &start, &length, 0), 0);
    EXPECT_EQ(length, 0);
    ASSERT_EQ(StrBlockFind("k\nEnde", "k", &start, &length, StrBlockWhole), 0);
    EXPECT_EQ(std::string(start, static_cast<size_t>(length)), "k\nEnde");

    start = nullptr;
    length = 77;
    // "Ender" does not close the block, and the next text has no heading "k". Both failures leave
    // start and length untouched.
    EXPECT_EQ(StrBlockFind("k\nx\nEnder\n", "k", &start, &length, 0), -1);
    EXPECT_EQ(StrBlockFind("a\nEnde\n", "k", &start, &length, 0), -1);
    EXPECT_EQ(start, nullptr);
    EXPECT_EQ(length, 77);
}

// Lines are counted by their line feeds, so "1234567890" has 0. The width is that of the widest
// line without its braces, but at least the title's length up to its brace plus 6: "no brace" has
// 8 characters and gives 14. A limit of 0 means none; a maxCols of 8 cuts 10 to 8.
TEST(StrTextMeasure, VisibleCharactersOnly) {
    struct Case {
        const char* title;
        const char* text;
        int32_t maxLines;
        int32_t maxCols;
        int32_t lines;
        int32_t cols;
    };
    // clang-format off
    const Case cases[] = {
        {"",             "ab{hidden}c\nde",  0, 0, 1, 6},   // width 3, raised to 0 + 6
        {"Title{=1}",    "ab{hidden}c\nde",  0, 0, 1, 11},  // brace at 5: 5 + 6
        {"",             "1234567\r\n12{x\n123456789", 0, 0, 2, 9},  // a line feed ends a brace
        {"",             "1\n2\n3\n4\n",     2, 0, 2, 6},
        {"",             "1234567890",       0, 8, 0, 8},
        {"no brace",     "",                 0, 0, 0, 14},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        int32_t lines = -1;
        int32_t cols = -1;
        EXPECT_EQ(StrTextMeasure(c.title, c.text, c.maxLines, c.maxCols, &lines, &cols), 0);
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(cols, c.cols);
    }
    int32_t lines = 0;
    int32_t cols = 0;
    // The brace of "Title{=1}" is at 5, past the 3 characters searched, so 3 takes the place of
    // the title's length and the width is 9.
    ScopedValue<int16_t> titleMax(StrTextTitleMax, 3);
    StrTextMeasure("Title{=1}", "", 0, 0, &lines, &cols);
    EXPECT_EQ(cols, 3 + 6);  // the brace lies beyond the searched characters
}

}  // namespace
