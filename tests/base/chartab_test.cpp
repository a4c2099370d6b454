/*
 * Checks the character tables and the string functions for case, comparison, search and character
 * set conversion. The tables are tested entry by entry and by how many entries differ from their
 * index, then the functions are run on short texts with known results. Conversions and case
 * changes work in place, so their inputs are writable arrays, while the UTF-8 functions write to a
 * separate buffer of limited size and return the length written.
 */
#include "base/chartab.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CharTab, TablesMapTheListedRowsOnly) {
    struct Case {
        const char* name;
        const std::array<uint8_t, 256>& table;
        uint8_t from;
        uint8_t want;
    };
    // Besides mapped letters, the rows pick bytes that must stay. 0xF7 and 0xD7 lie 0x20 apart
    // like a lower and upper case pair, but they are the division and multiplication signs, so
    // each maps to itself.
    const Case cases[] = {
        {"upper a", StrTabUpperWin, 'a', 'A'},      {"upper e4", StrTabUpperWin, 0xE4, 0xC4},
        {"upper f7", StrTabUpperWin, 0xF7, 0xF7},   {"upper df", StrTabUpperWin, 0xDF, 0xDF},
        {"upper ff", StrTabUpperWin, 0xFF, 0xFF},   {"upper fd", StrTabUpperWin, 0xFD, 0xDD},
        {"lower Z", StrTabLowerWin, 'Z', 'z'},      {"lower d7", StrTabLowerWin, 0xD7, 0xD7},
        {"lower c0", StrTabLowerWin, 0xC0, 0xE0},   {"lower 9a", StrTabLowerWin, 0x9A, 0x9A},
        {"foldoem 81", StrTabFoldOem, 0x81, 'U'},   {"foldoem e1", StrTabFoldOem, 0xE1, 'S'},
        {"foldoem 82", StrTabFoldOem, 0x82, 0x82},  {"foldwin c5", StrTabFoldWin, 0xC5, 'A'},
        {"foldwin e7", StrTabFoldWin, 0xE7, 'C'},   {"foldwin d8", StrTabFoldWin, 0xD8, 'O'},
        {"foldwin d7", StrTabFoldWin, 0xD7, 0xD7},  {"foldwin f7", StrTabFoldWin, 0xF7, 0xF7},
        {"foldwin fd", StrTabFoldWin, 0xFD, 'Y'},   {"foldwin df", StrTabFoldWin, 0xDF, 'S'},
        {"oem2win 99", StrTabOemToWin, 0x99, 0xD6}, {"oem2win c4", StrTabOemToWin, 0xC4, '-'},
        {"oem2win b3", StrTabOemToWin, 0xB3, 0xA6}, {"oem2win db", StrTabOemToWin, 0xDB, '_'},
        {"oem2win 7f", StrTabOemToWin, 0x7F, 0x7F}, {"win2oem d6", StrTabWinToOem, 0xD6, 0x99},
        {"win2oem fc", StrTabWinToOem, 0xFC, 0x81}, {"win2oem 80", StrTabWinToOem, 0x80, 0x80},
        {"win2oem ff", StrTabWinToOem, 0xFF, 0x98}, {"win2oem a0", StrTabWinToOem, 0xA0, ' '},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.table[c.from], c.want);
    }
    // The cases above sample single entries. Counting all entries that differ from their index
    // also catches a stray change in one that no case names.
    int changed = 0;
    for (int i = 0; i < 256; ++i) changed += StrTabWinToOem[static_cast<size_t>(i)] != i;
    EXPECT_EQ(changed, 117);  // the listed non-identity entries, no more
    changed = 0;
    for (int i = 0; i < 256; ++i) changed += StrTabOemToWin[static_cast<size_t>(i)] != i;
    EXPECT_EQ(changed, 131);
}

// Each letter is one byte in both sets, so the text keeps its length and can be converted in
// place. Going there and back must restore every byte.
TEST(CharTab, GermanLettersRoundTripBetweenCharacterSets) {
    const std::string win = "\xE4\xF6\xFC\xC4\xD6\xDC\xDF";
    std::string text = win;
    StrCharSetConvert(text.data(), 0, 1);
    EXPECT_EQ(text, "\x84\x94\x81\x8E\x99\x9A\xE1");
    StrCharSetConvert(text.data(), 1, 1);  // same set: unchanged
    EXPECT_EQ(text, "\x84\x94\x81\x8E\x99\x9A\xE1");
    StrCharSetConvert(text.data(), 1, 0);
    EXPECT_EQ(text, win);
}

TEST(CharTab, CaseOperations) {
    char name[] = "maze.jpg";
    StrUpper(name);
    EXPECT_STREQ(name, "MAZE.JPG");
    char umlaut[] = "\xE4";
    StrUpper(umlaut);
    EXPECT_STREQ(umlaut, "\xC4");
    StrLower(name);
    EXPECT_STREQ(name, "maze.jpg");
    // Folding removes the accents and also raises the case: the plain t becomes T.
    char folded[] = "\xC9t\xE9";
    StrFoldAscii(folded, 1);
    EXPECT_STREQ(folded, "ETE");
}

// The result is the difference of the first two upper-cased characters that do not match, so
// callers may use its sign for ordering.
TEST(CharTab, ComparisonWithoutCase) {
    EXPECT_EQ(StrCmpNoCase("abc", "ABC"), 0);
    EXPECT_EQ(StrCmpNoCase("abd", "ABC"), 'D' - 'C');
    EXPECT_EQ(StrCmpNoCase("abcx", "ABC"), 'x');  // b ends: a's unmapped character
    EXPECT_LT(StrCmpNoCase("ab", "ABC"), 0);
    EXPECT_EQ(StrNCmpNoCase("abcX", "ABCy", 3), 0);
    EXPECT_NE(StrNCmpNoCase("abcX", "ABCy", 4), 0);
    EXPECT_EQ(StrNCmpNoCase("ab", "AB", 10), 0);  // both end together
    EXPECT_NE(StrNCmpNoCase("ab", "ABC", 3), 0);  // the NUL compares like a character
}

// Only the text is raised to upper case, not the pattern. A pattern with lower case letters
// therefore finds nothing, even where the text has the same letters.
TEST(CharTab, FindUpperNeedsAnUpperCasePattern) {
    const char* text = "xxabcxx";
    EXPECT_EQ(StrFindUpper(text, "ABC"), text + 2);
    EXPECT_EQ(StrFindUpper(text, "abc"), nullptr);
    int16_t at = -5;
    EXPECT_EQ(StrFindUpperPos(text, "CX", &at), 0);
    EXPECT_EQ(at, 4);
    EXPECT_EQ(StrFindUpperPos(text, "Q", &at), -1);
}

TEST(CharTab, Utf8OfCodePage1252) {
    char out[32];
    // 2 + 3 + 1 bytes. The literal is split because the a would otherwise be read as another digit
    // of the hex escape.
    EXPECT_EQ(StrWinToUtf8("\xD6\x80"
                           "a",
                           out, sizeof out),
              6u);
    EXPECT_STREQ(out,
                 "\xC3\x96\xE2\x82\xAC"
                 "a");
    // Two letters of 2 bytes and the NUL need 5 bytes, and only 4 are there. The second letter is
    // left out whole.
    EXPECT_EQ(StrWinToUtf8("\xD6\xD6", out, 4), 2u);  // cut at a whole character
    EXPECT_STREQ(out, "\xC3\x96");
    // A console line keeps UTF-8 it already holds and converts lone 1252 bytes.
    EXPECT_EQ(StrConsoleToUtf8("m\xC3\xBCll \xD6"
                               "f \xE2\x82\xAC \xED\xA0\x80",
                               out, sizeof out),
              21u);
    // The last three input bytes have the form of UTF-8 but encode a surrogate, which UTF-8 does
    // not allow. Each is therefore converted as a 1252 character of its own, into 2 + 2 + 3 bytes.
    EXPECT_STREQ(out,
                 "m\xC3\xBCll \xC3\x96"
                 "f \xE2\x82\xAC \xC3\xAD\xC2\xA0\xE2\x82\xAC");
}

}  // namespace
