/*
 * Checks functions on NUL-terminated C strings: cursors that read a text piece by piece, edits in
 * place, bounded copies, searches, fields, ordering, formatting and allocated copies. Most tests
 * run a table of cases through one function and compare both the return value and the resulting
 * text. Output buffers often start with junk, so a function that forgets to write its result is
 * noticed. Where a size limit matters, the buffer is a Guarded object, whose guard zone is checked
 * after the calls. The walk tests share one global log, and the block tests compare a global count
 * of live blocks with its starting value.
 */
#include "base/str.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/ptr.h"
#include "tests/support/support.h"

namespace {

// A buffer with a guard zone: each test checks that nothing was written past `size` bytes.
struct Guarded {
    // Added to the 512 usable bytes, so that even a buffer declared with the full size of 512 has
    // a complete zone behind it for Intact to read.
    static constexpr size_t Guard = 16;
    char bytes[512 + Guard];
    size_t size;
    // The text is copied without a bound, so text and NUL must fit in bufferSize; otherwise the
    // guard zone is already overwritten before the tested call. bufferSize may be at most 512, or
    // Intact would read beyond the array.
    explicit Guarded(const char* text, size_t bufferSize = 512) : size(bufferSize) {
        // Filling comes before the copy. It also marks the bytes between the text and the guard
        // zone, so a function that forgets its NUL leaves '#' characters that the string
        // comparisons show.
        std::memset(bytes, '#', sizeof bytes);
        std::strcpy(bytes, text);
    }
    char* data() { return bytes; }
    // Sees only the 16 bytes directly after the declared size. A stray '#' written there, or a
    // write further out, goes unnoticed.
    bool Intact() const {
        for (size_t i = size; i < size + Guard; ++i) {
            if (bytes[i] != '#') return false;
        }
        return true;
    }
};

// ---- text cursor ----

TEST(StrCursor, GetLongReadsSignAndDigits) {
    // The field digits is the expected return value, which counts neither separators nor the sign:
    // " ,\t,-42x" gives 2. A minus is consumed even when no digit follows, while a plus stays at
    // the cursor. The wrapping case is 4294967297 = 2^32 + 1, which leaves 1 in 32 bits although
    // all 10 digits are counted.
    struct Case {
        const char* name;
        const char* text;
        int32_t digits;
        int32_t value;
        const char* rest;
    };
    // clang-format off
    const Case cases[] = {
        {"separators then negative", " ,\t,-42x", 2, -42, "x"},
        {"minus without digits", "-a", 0, 0, "a"},
        {"plus is not a sign", "+5", 0, 0, "+5"},
        {"empty text", "", 0, 0, ""},
        {"only separators", " , ", 0, 0, ""},
        {"stops at the first non-digit", "12 34", 2, 12, " 34"},
        {"wraps without overflow check", "4294967297", 10, 1, ""},
        {"control characters are separators", "\x01\x1F" "7", 1, 7, ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const char* cursor = c.text;
        // Starts at a value that no case expects, so the cases without digits prove that 0 is
        // really stored.
        int32_t value = 99;
        EXPECT_EQ(StrGetLong(&cursor, &value), c.digits);
        EXPECT_EQ(value, c.value);
        EXPECT_STREQ(cursor, c.rest);
    }
}

TEST(StrCursor, GetShortCutsTo16Bits) {
    const char* cursor = "70000 -1";
    int16_t value = 0;
    // All 5 digits are consumed although the number does not fit; the low 16 bits of 70000 are
    // 4464. The second call then has to pass the blank by itself, and its count of 1 leaves out
    // the minus.
    EXPECT_EQ(StrGetShort(&cursor, &value), 5);
    EXPECT_EQ(value, 70000 - 65536);
    EXPECT_EQ(StrGetShort(&cursor, &value), 1);
    EXPECT_EQ(value, -1);
}

TEST(StrCursor, SkipSepAndScanToCountWhatTheyPass) {
    const char* cursor = " ,\r\nab;c";
    // The four separators are blank, comma, CR and LF. The scan that follows passes "ab" and
    // leaves the cursor on the ';' itself, so a caller that wants to go on must step over it.
    EXPECT_EQ(StrSkipSep(&cursor), 4);
    EXPECT_EQ(StrScanTo(&cursor, ';', ':'), 2);
    EXPECT_STREQ(cursor, ";c");
    const char* line = "abc\tdef";
    EXPECT_EQ(StrScanTo(&line, 'x', 'y'), 3);  // tab is a control character
}

TEST(StrCursor, TokensQuotedAndPlain) {
    const char* cursor = ", \"a b\",c";
    const char* token = nullptr;
    // The token points into the source text and has no NUL of its own, so the returned length is
    // needed to build a string from it. The count leaves out the quotes.
    EXPECT_EQ(StrGetToken(&cursor, &token), 3);
    EXPECT_EQ(std::string(token, 3), "a b");
    // StrTokenQuoted is a global that describes the latest token, so it has to be read before the
    // next call: the plain token "c" sets it back to 0.
    EXPECT_EQ(StrTokenQuoted, 1);
    EXPECT_EQ(StrGetToken(&cursor, &token), 1);
    EXPECT_EQ(std::string(token, 1), "c");
    EXPECT_EQ(StrTokenQuoted, 0);
    EXPECT_EQ(StrGetToken(&cursor, &token), 0);

    // An unterminated quote ends at the line feed, which is left for the next read.
    const char* open = "'abc\ndef";
    // Stopping at the line feed keeps a forgotten quote from swallowing the following line.
    EXPECT_EQ(StrGetToken(&open, &token), 3);
    EXPECT_EQ(StrTokenQuoted, 1);
    EXPECT_STREQ(open, "\ndef");

    // The other quote character is part of a quoted token; a plain token ends at a blank.
    const char* mixed = "\"it's\" x y";
    char buffer[16];
    EXPECT_EQ(StrGetTokenCopy(&mixed, buffer), 4);
    EXPECT_STREQ(buffer, "it's");
    EXPECT_EQ(StrGetTokenCopy(&mixed, buffer), 1);
    EXPECT_STREQ(buffer, "x");
}

TEST(StrCursor, TokenCopyNCutsTheCopyOnly) {
    const char* cursor = "abcdefgh rest";
    Guarded out("", 4);
    // The return value 8 is the full token length, not the 3 characters stored. A result of at
    // least the buffer size therefore tells the caller that the copy was cut, and the cursor has
    // still passed the whole token.
    EXPECT_EQ(StrGetTokenCopyN(&cursor, out.data(), 4), 8);
    EXPECT_STREQ(out.data(), "abc");
    EXPECT_STREQ(cursor, " rest");
    EXPECT_TRUE(out.Intact());
}

TEST(StrCursor, GetLineStopsAtLineFeedNulOr255) {
    const char* cursor = "first\nsecond";
    char line[256];
    // The line feed is stored and counted, which makes 5 + 1 = 6. An empty line thus still returns
    // 1, and 0 is left to mean the end of the text.
    EXPECT_EQ(StrGetLine(&cursor, line), 6);
    EXPECT_STREQ(line, "first\n");
    EXPECT_EQ(StrGetLine(&cursor, line), 6);
    EXPECT_STREQ(line, "second");
    EXPECT_EQ(StrGetLine(&cursor, line), 0);
    EXPECT_STREQ(line, "");

    std::string longLine(300, 'x');
    // Index 255 is the first character that does not fit beside the NUL in 256 bytes. Marking it
    // shows that the cut neither loses nor repeats a character.
    longLine[255] = 'y';
    const char* p = longLine.c_str();
    Guarded buffer("", 256);
    EXPECT_EQ(StrGetLine(&p, buffer.data()), 255);
    EXPECT_EQ(std::strlen(buffer.data()), 255U);
    EXPECT_EQ(*p, 'y');  // the next call continues with character 256
    EXPECT_TRUE(buffer.Intact());
}

TEST(StrCursor, GetLineNAndTrim) {
    const char* cursor = "abcdef\r\nnext";
    Guarded small("", 4);
    // Size 4 leaves room for 3 characters. The rest of the line is not skipped, so the next read
    // returns "def\r\n" as though it were a line of its own.
    EXPECT_EQ(StrGetLineN(&cursor, small.data(), 4), 3);
    EXPECT_STREQ(small.data(), "abc");
    EXPECT_TRUE(small.Intact());
    char line[256];
    EXPECT_EQ(StrGetLineTrim(&cursor, line), 5);  // "def\r\n" counted, stored bare
    EXPECT_STREQ(line, "def");
    EXPECT_STREQ(cursor, "next");
}

// ---- in-place edits, as a table of operation, input, expected text ----

using Edit = void (*)(char*);

// Operations with extra arguments are wrapped in lambdas; these capture nothing and so convert to
// the plain function pointer Edit.
TEST(StrEdit, InPlaceOperations) {
    // Some expected texts fix a rule. Line ends are taken off in the order EOF, LF, CR, once each,
    // so "text\n\r" loses only its CR. Replacing runs from left to right and does not look at
    // inserted text again: "aba" with "a" to "aa" ends as "aabaa". Sorted insertion compares
    // characters as unsigned, which puts \xE4 after 'a'. Padding left to a smaller width keeps the
    // front, so "1234" at width 2 becomes "12".
    struct Case {
        const char* name;
        Edit edit;
        const char* text;
        const char* want;
    };
    // clang-format off
    const Case cases[] = {
        {"trim right", StrTrimRight, "  a b  ", "  a b"},
        {"trim right keeps tabs", StrTrimRight, "a\t ", "a\t"},
        {"trim left", StrTrimLeft, "  a b  ", "a b  "},
        {"trim both", StrTrim, "   ", ""},
        {"trim both", StrTrim, " x ", "x"},
        {"line end CR LF", StrTrimLineEnd, "text\r\n", "text"},
        {"line end LF CR", StrTrimLineEnd, "text\n\r", "text\n"},
        {"line end EOF LF", StrTrimLineEnd, "text\r\n\x1A", "text"},
        {"line end once each", StrTrimLineEnd, "text\n\n", "text\n"},
        {"cut at bracket", StrCutAtBracket, "name[3]", "name"},
        {"cut without bracket", StrCutAtBracket, "name", "name"},
        {"unwrap quotes", [](char* t) { StrUnwrap(t, '"', '"'); }, "\"ab\"", "ab"},
        {"unwrap one char", [](char* t) { StrUnwrap(t, '"', '"'); }, "\"", ""},
        {"unwrap needs both", [](char* t) { StrUnwrap(t, '(', ')'); }, "(ab", "(ab"},
        {"delete some", [](char* t) { StrDelete(t, 2); }, "abcd", "cd"},
        {"delete too many", [](char* t) { StrDelete(t, 9); }, "abcd", ""},
        {"remove char", [](char* t) { StrRemoveChar(t, 'a'); }, "banana", "bnn"},
        {"replace char", [](char* t) { StrReplaceChar(t, '\\', '/'); }, "a\\b\\c", "a/b/c"},
        {"trim left char", [](char* t) { StrTrimLeftChar(t, '0'); }, "0070", "70"},
        {"prepend", [](char* t) { StrPrepend(t, "ab"); }, "cd", "abcd"},
        {"prepend char", [](char* t) { StrPrependChar(t, '-'); }, "5", "-5"},
        {"prepend fill", [](char* t) { StrPrependFill(t, '0', 3); }, "7", "0007"},
        {"append char", [](char* t) { StrAppendChar(t, '\\'); }, "dir", "dir\\"},
        {"sorted insert middle", [](char* t) { StrInsertCharSorted(t, 'c'); }, "abde", "abcde"},
        {"sorted insert twice", [](char* t) { StrInsertCharSorted(t, 'b'); }, "abc", "abbc"},
        {"sorted insert end", [](char* t) { StrInsertCharSorted(t, 'z'); }, "ab", "abz"},
        {"sorted unsigned", [](char* t) { StrInsertCharSorted(t, '\xE4'); }, "a\xFC", "a\xE4\xFC"},
        {"fill", [](char* t) { StrFill(t, '-', 3); }, "abcdef", "---"},
        {"set char", [](char* t) { StrSetChar(t, 'x'); }, "abc", "x"},
        {"clear", StrClear, "abc", ""},
        {"pad right", [](char* t) { StrPadRight(t, 4); }, "ab", "ab  "},
        {"pad right cuts", [](char* t) { StrPadRight(t, 2); }, "abcd", "ab"},
        {"pad right char", [](char* t) { StrPadRightChar(t, 4, '.'); }, "a", "a..."},
        {"pad left", [](char* t) { StrPadLeft(t, 5); }, "12", "   12"},
        {"pad left cuts", [](char* t) { StrPadLeft(t, 2); }, "1234", "12"},
        {"pad left negative", [](char* t) { StrPadLeft(t, -3); }, "12", ""},
        {"replace all shrinks", [](char* t) { StrReplaceAll(t, "aa", "b"); }, "aaaaa", "bba"},
        {"replace all grows", [](char* t) { StrReplaceAll(t, "a", "aa"); }, "aba", "aabaa"},
        {"replace all removes", [](char* t) { StrReplaceAll(t, "ab", ""); }, "xabyab", "xy"},
        {"replace all same size", [](char* t) { StrReplaceAll(t, "%1", "ab"); }, "%1-%1", "ab-ab"},
        {"replace all empty from", [](char* t) { StrReplaceAll(t, "", "x"); }, "abc", "abc"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The declared 64 bytes lie well inside the real array, so an edit that writes slightly
        // too far hits the guard zone and not other stack data.
        Guarded buffer(c.text, 64);
        c.edit(buffer.data());
        EXPECT_STREQ(buffer.data(), c.want);
        EXPECT_TRUE(buffer.Intact());
    }
}

TEST(StrEdit, ResultsOfTrimAndCut) {
    char text[400] = "abc;;;";
    EXPECT_EQ(StrTrimRightChar(text, ';'), 3);
    EXPECT_STREQ(text, "abc");
    std::strcpy(text, "ab12");
    // The result is the number of digits removed, not the length that is left. Both are 2 here,
    // but the repeated call on "ab" returns 0.
    EXPECT_EQ(StrTrimDigits(text), 2);
    EXPECT_STREQ(text, "ab");
    EXPECT_EQ(StrTrimDigits(text), 0);

    std::strcpy(text, "a=b=c");
    // Returns the length that remains, with or without a cut: 1 for "a", and 5 for "short", which
    // has no '='.
    EXPECT_EQ(StrCutAtN(text, '='), 1);
    EXPECT_STREQ(text, "a");
    std::strcpy(text, "short");
    EXPECT_EQ(StrCutAtN(text, '='), 5);
    EXPECT_STREQ(text, "short");
    std::string longText(300, 'x');
    longText[280] = '=';  // beyond the reach of 256
    std::strcpy(text, longText.c_str());
    // With no mark within reach the text is cut all the same, from 300 characters to 256. A caller
    // cannot take an unchanged text for granted when the mark is missing.
    EXPECT_EQ(StrCutAtN(text, '='), 256);
    EXPECT_EQ(std::strlen(text), 256U);
}

TEST(StrEdit, PrependFromInsideTheText) {
    char text[300] = "abcdef";
    // The source overlaps the text being moved. Shifting the text first and then reading from the
    // old address would pick up the wrong characters.
    StrPrepend(text, text + 4);  // "ef"
    EXPECT_STREQ(text, "efabcdef");
    // The array needs 255 + 8 + 1 = 264 bytes here, because the function is not told the buffer
    // size.
    StrPrependFill(text, '*', 1000);
    EXPECT_EQ(std::strlen(text), 255U + 8U);  // the fill is at most 255 characters
}

TEST(StrEdit, SizedFormsRefuseWithoutChanging) {
    // The size of 6 includes the NUL. "ab-ab" takes exactly 6 bytes and is accepted; turning each
    // "a" into "aa" would need 7 + 1 = 8, so that call returns -1 and leaves the text whole, not
    // half replaced.
    Guarded text("x-x", 6);
    EXPECT_EQ(StrReplaceAllN(text.data(), 6, "x", "ab"), 0);  // 5 + NUL fits
    EXPECT_STREQ(text.data(), "ab-ab");
    EXPECT_EQ(StrReplaceAllN(text.data(), 6, "a", "aa"), -1);
    EXPECT_STREQ(text.data(), "ab-ab");
    EXPECT_EQ(StrReplaceAllN(text.data(), 6, "ab", "a"), 0);
    EXPECT_STREQ(text.data(), "a-a");
    EXPECT_EQ(StrPrependN(text.data(), 6, "12"), 0);
    EXPECT_STREQ(text.data(), "12a-a");
    // "12a-a" already fills the 6 bytes, so even one more character is refused.
    EXPECT_EQ(StrPrependN(text.data(), 6, "3"), -1);
    EXPECT_STREQ(text.data(), "12a-a");
    EXPECT_TRUE(text.Intact());
}

// ---- copies and parts ----

TEST(StrCopy, CopiesStopAndReportWhere) {
    char out[32];
    const char* src = "abc.def";
    // The returned pointer is the place in the source where copying stopped, so a caller can
    // continue from there. With a limit of 99 it points at the terminating NUL, src + 7.
    EXPECT_EQ(StrCopyN(out, src, 2), src + 2);
    EXPECT_STREQ(out, "ab");
    EXPECT_EQ(StrCopyN(out, src, 99), src + 7);
    EXPECT_STREQ(out, "abc.def");
    StrCopyTo(out, src, '.');
    EXPECT_STREQ(out, "abc");
    // Without the stop character the whole text is copied, and the output alone does not tell this
    // from a cut.
    StrCopyTo(out, src, '|');
    EXPECT_STREQ(out, "abc.def");
    EXPECT_EQ(StrCopyNTo(out, src, 2, '.'), src + 2);
    EXPECT_STREQ(out, "ab");
    EXPECT_EQ(StrCopyNTo(out, src, 9, '.'), src + 3);
    EXPECT_STREQ(out, "abc");
    // The set is unordered: 'e' at index 5 stops the copy before 'f' at index 6, although 'f' is
    // listed first.
    EXPECT_EQ(StrCopyNToAny(out, src, 9, "fe"), src + 5);
    EXPECT_STREQ(out, "abc.d");
}

TEST(StrCopy, SubAndSubPad) {
    // Both functions return 0 when n characters were there and -1 when the text ran out. Only
    // StrSub has -2 for a position beyond the end; a position equal to the length, as 3 in "abc",
    // still counts as the end. StrSubPad fills up to n with blanks, so "bc" becomes "bc  " for n =
    // 4.
    struct Case {
        const char* name;
        const char* src;
        uint32_t position;
        uint32_t n;
        int16_t sub;
        const char* subOut;
        int16_t pad;
        const char* padOut;
    };
    // clang-format off
    const Case cases[] = {
        {"inside", "abcdef", 1, 3, 0, "bcd", 0, "bcd"},
        {"runs out", "abc", 1, 4, -1, "bc", -1, "bc  "},
        {"at the end", "abc", 3, 2, -1, "", -1, "  "},
        {"at the end, n 0", "abc", 3, 0, 0, "", 0, ""},
        {"beyond the end", "abc", 4, 2, -2, "", -1, "  "},
        {"huge n", "abc", 0, 0xFFFFFFFFU, -1, "abc", -1, nullptr},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char out[16] = "junk";
        EXPECT_EQ(StrSub(c.src, c.position, c.n, out), c.sub);
        EXPECT_STREQ(out, c.subOut);
        // A null padOut leaves out the padded form: with n = 0xFFFFFFFF it would have to fill far
        // more than the 16 bytes of out.
        if (c.padOut == nullptr) continue;
        std::strcpy(out, "junk");
        EXPECT_EQ(StrSubPad(out, c.src, c.position, c.n), c.pad);
        EXPECT_STREQ(out, c.padOut);
    }
}

// ---- tests and positions ----

TEST(StrSearch, BlankAndLastCharacter) {
    EXPECT_EQ(StrIsBlank(""), 1);
    EXPECT_EQ(StrIsBlank("   "), 1);
    // Only the space character counts as blank here; a tab makes the text non-blank, unlike for
    // the cursor functions, which pass it as a separator.
    EXPECT_EQ(StrIsBlank(" \t"), 0);
    EXPECT_EQ(StrIsBlankN("  x", 2), 1);
    EXPECT_EQ(StrIsBlankN("  x", 3), 0);
    // The NUL ends the check before n is used up, so n may exceed the text length.
    EXPECT_EQ(StrIsBlankN(" ", 10), 1);
    EXPECT_EQ(StrHasText(nullptr), 0);
    EXPECT_EQ(StrHasText("  "), 0);
    EXPECT_EQ(StrHasText(" a"), 1);

    const char* text = "a\\b\\c";
    EXPECT_EQ(StrLastChar(text), 'c');
    EXPECT_EQ(StrLastChar(""), '\0');
    EXPECT_EQ(StrLastPtr(text), text + 4);
    const char* empty = "";
    // An empty text has no last character, so the result is its own start and not the address
    // before it.
    EXPECT_EQ(StrLastPtr(empty), empty);
    EXPECT_EQ(StrFindLast(text, '\\'), text + 3);
    EXPECT_EQ(StrFindLast(text, '/'), nullptr);
    // Differs from strrchr, which would return the address of the terminator when asked for NUL.
    EXPECT_EQ(StrFindLast(text, '\0'), nullptr);
}

TEST(StrSearch, IndexesAndCounts) {
    EXPECT_EQ(StrIndexN("abcabc", 'c', 6), 2);
    // Found and stopped at the limit look the same: both calls return 2. The caller has to look at
    // the character at that index, or use StrIndex, whose return value separates the two.
    EXPECT_EQ(StrIndexN("abcabc", 'c', 2), 2);  // stopped at n
    EXPECT_EQ(StrIndexN("ab", 'c', 9), 2);      // stopped at the end
    EXPECT_EQ(StrSpanTo("ab.c", '.'), 2);
    EXPECT_EQ(StrSpanTo("abc", '.'), 3);
    int32_t index = -5;
    EXPECT_EQ(StrIndex("ab.c", '.', &index), 0);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(StrIndex("abc", '.', &index), -1);
    // After a miss the index holds the text length, so it can still serve as the end of the part
    // searched.
    EXPECT_EQ(index, 3);
    EXPECT_EQ(StrCountChar("banana", 'a'), 3);
    EXPECT_EQ(StrCountChar("banana", '\0'), 0);
    EXPECT_EQ(StrCountStr("aaaa", "aa"), 2);  // without overlap
    // An empty search text counts as no occurrence; it would otherwise match at every position
    // without moving forward.
    EXPECT_EQ(StrCountStr("aaaa", ""), 0);
    EXPECT_EQ(StrContains("track.trk", ".trk"), 1);
    EXPECT_EQ(StrContains("track.trk", ".jpg"), 0);
    int32_t offset = -5;
    EXPECT_EQ(StrFindPos("track.trk", "k.", &offset), 0);
    EXPECT_EQ(offset, 4);
    EXPECT_EQ(StrFindPos("track.trk", "x", &offset), -1);
}

// Log of the callbacks below. They receive only the address of an occurrence, so the record has to
// be global, and it must be cleared before each walk that is checked.
std::string visited;

// Logs the digit behind the mark and ends the walk at '3' by returning nonzero. The character
// after each occurrence must exist, which holds for texts such as "%1 %2".
int16_t Visit(char* at) {
    visited += std::to_string(at[1] - '0');
    return at[1] == '3' ? int16_t{7} : int16_t{0};
}

// Shortens the text under the walker while returning 0, so the only thing that can end the walk is
// the new NUL.
int16_t CutHere(char* at) {
    visited += "x";
    *at = '\0';
    return 0;
}

TEST(StrSearch, ForEachWalksUntilNonzero) {
    char text[32] = "%1 %2 %3 %4";
    visited.clear();
    // The callback's nonzero value is passed on as the result, and "%4" is not visited any more.
    EXPECT_EQ(StrForEachChar(text, '%', Visit), 7);
    EXPECT_EQ(visited, "123");
    visited.clear();
    EXPECT_EQ(StrForEachStr(text, "%", Visit), 7);
    EXPECT_EQ(visited, "123");
    visited.clear();
    char none[8] = "1 2";
    EXPECT_EQ(StrForEachChar(none, '%', Visit), 0);
    EXPECT_EQ(StrForEachStr(none, "", Visit), 0);
    EXPECT_EQ(StrForEachChar(none, '\0', Visit), 0);
    EXPECT_EQ(visited, "");

    // A function that ends the text at an occurrence stops the walk there.
    char cut[16] = "ab;;cd";
    // The second ';' lies directly behind the new NUL. A walker that simply continued one
    // character further would find it and log "xx".
    EXPECT_EQ(StrForEachChar(cut, ';', CutHere), 0);
    EXPECT_EQ(visited, "x");
    std::strcpy(cut, "a<>b<>c");
    visited.clear();
    // The same trap with a two-character mark: skipping its length from the cut place would land
    // on "b<>c" and find a second occurrence.
    EXPECT_EQ(StrForEachStr(cut, "<>", CutHere), 0);
    EXPECT_EQ(visited, "x");
    EXPECT_STREQ(cut, "a");
}

// ---- fields ----

TEST(StrFields, CharAndStringSeparators) {
    // Fields count from 0. A missing field and an empty one both give "", so only the result, -1
    // or 0, tells them apart.
    struct Case {
        const char* name;
        const char* text;
        const char* sep;
        int16_t n;
        int16_t result;
        const char* want;
    };
    // clang-format off
    const Case cases[] = {
        {"first", "a;b;c", ";", 0, 0, "a"},
        {"last", "a;b;c", ";", 2, 0, "c"},
        {"missing", "a;b;c", ";", 3, -1, ""},
        {"empty field", "a;;c", ";", 1, 0, ""},
        {"negative", "a;b", ";", -1, -1, ""},
        {"no separator", "abc", ";", 0, 0, "abc"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char out[16] = "junk";
        EXPECT_EQ(StrFieldChar(c.text, c.sep[0], c.n, out), c.result);
        EXPECT_STREQ(out, c.want);
        std::strcpy(out, "junk");
        EXPECT_EQ(StrFieldStr(c.text, c.sep, c.n, out), c.result);
        EXPECT_STREQ(out, c.want);
    }
    char out[16];
    // A lone '<' does not end the field; only the complete separator does.
    EXPECT_EQ(StrFieldStr("a<>b<c<>d", "<>", 1, out), 0);
    EXPECT_STREQ(out, "b<c");
    // An empty separator splits nothing: the whole text is field 0, and field 1 does not exist.
    EXPECT_EQ(StrFieldStr("abc", "", 0, out), 0);
    EXPECT_STREQ(out, "abc");
    EXPECT_EQ(StrFieldStr("abc", "", 1, out), -1);

    Guarded small("", 3);
    // A cut field still returns 0, so the caller gets no sign that "long" was shortened to "lo".
    EXPECT_EQ(StrFieldCharN("x;long;y", ';', 1, small.data(), 3), 0);
    EXPECT_STREQ(small.data(), "lo");
    EXPECT_EQ(StrFieldStrN("x;long;y", ";", 1, small.data(), 3), 0);
    EXPECT_STREQ(small.data(), "lo");
    EXPECT_TRUE(small.Intact());
}

TEST(StrFields, NumbersWithDefaults) {
    int16_t value = 99;
    EXPECT_EQ(StrFieldShort("10, -20,x", ",", 1, &value), 0);
    EXPECT_EQ(value, -20);
    EXPECT_EQ(StrFieldShort("10;20", ";", 5, &value), -1);
    EXPECT_EQ(value, 0);
    // The default replaces a missing field only. A field that is present without digits, such as
    // "x", returns 0 and stores 0, not 42.
    EXPECT_EQ(StrFieldShortDef("10;20", ";", 5, &value, 42), -1);
    EXPECT_EQ(value, 42);
    EXPECT_EQ(StrFieldShortDef("10;x", ";", 1, &value, 42), 0);  // present, no digits
    EXPECT_EQ(value, 0);
    // The number ends with its field even when digits follow the separator.
    EXPECT_EQ(StrFieldShort("1|2|34", "|", 1, &value), 0);
    EXPECT_EQ(value, 2);
}

TEST(StrFields, FrontEndSplitReportsCutParts) {
    // Each part takes up to 80 characters plus the NUL. The preset text shows that both outputs
    // stay untouched when the separator is not found.
    char front[81] = "keep";
    char end[81] = "keep";
    MsgCapture capture;
    EXPECT_EQ(StrFindSepGetFrontEnd("name=value", "#", front, end), nullptr);
    EXPECT_STREQ(front, "keep");
    EXPECT_STREQ(end, "keep");
    EXPECT_EQ(StrFindSepGetFrontEnd("name=value", "=", front, end), front);
    EXPECT_STREQ(front, "name");
    EXPECT_STREQ(end, "value");
    EXPECT_TRUE(capture.messages().empty());

    // Both parts are too long, 90 and 85 against 80, so one message is expected for each. Both
    // name the position of the separator, 90, and the call still succeeds with the cut parts.
    std::string text = std::string(90, 'f') + "::" + std::string(85, 'e');
    Guarded front2("", 81);
    Guarded end2("", 81);
    EXPECT_EQ(StrFindSepGetFrontEnd(text.c_str(), "::", front2.data(), end2.data()), front2.data());
    EXPECT_EQ(std::string(front2.data()), std::string(80, 'f'));
    EXPECT_EQ(std::string(end2.data()), std::string(80, 'e'));
    EXPECT_TRUE(front2.Intact() && end2.Intact());
    EXPECT_EQ(capture.Text(), "StrFindSepGetFrontEnd: pos=90\nStrFindSepGetFrontEnd: pos=90\n");
    EXPECT_EQ(capture.messages()[0].kind, MsgKindError);

    capture.Clear();
    // Exactly 80 characters on each side is the largest split that fits, so no message may appear.
    std::string exact = std::string(80, 'f') + "=" + std::string(80, 'e');
    EXPECT_NE(StrFindSepGetFrontEnd(exact.c_str(), "=", front, end), nullptr);
    EXPECT_TRUE(capture.messages().empty());
}

// The result points directly behind the start mark, before blanks are trimmed, while the copy is
// trimmed: in "a [ x y ] b" the offset is 3 though 'x' stands at 4. A null mark means the start or
// end of the text. A missing end mark is tolerated, a missing start mark is not. The end mark is
// looked for only after the start mark.
TEST(StrFields, Between) {
    struct Case {
        const char* name;
        const char* text;
        const char* start;
        const char* end;
        int offset;  // of the result, -1 for null
        const char* want;
    };
    // clang-format off
    const Case cases[] = {
        {"both marks", "a [ x y ] b", "[", "]", 3, "x y"},
        {"no start mark", " x ] b", nullptr, "]", 0, "x"},
        {"no end mark", "a [ x ", "[", nullptr, 3, "x"},
        {"end mark absent", "a [ x ", "[", "]", 3, "x"},
        {"start mark absent", "a x ]", "[", "]", -1, ""},
        {"end before start", "] a [ b ] c", "[", "]", 5, "b"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char out[32] = "junk";
        const char* got = StrBetween(c.text, c.start, c.end, out);
        EXPECT_EQ(got, c.offset < 0 ? nullptr : c.text + c.offset);
        EXPECT_STREQ(out, c.want);
    }
    Guarded small("", 4);
    EXPECT_NE(StrBetweenN("<abcdef>", "<", ">", small.data(), 4), nullptr);
    EXPECT_STREQ(small.data(), "abc");
    EXPECT_TRUE(small.Intact());
}

// ---- ordering ----

TEST(StrOrder, CmpOrderAndRange) {
    // The size of the result tells the kind of difference: 2 when two characters differ, 1 when
    // one text is the beginning of the other, with the sign giving the order. Characters compare
    // as unsigned, so \xE4 comes after 'z'.
    struct Case {
        const char* a;
        const char* b;
        int16_t want;
    };
    // clang-format off
    const Case cases[] = {
        {"abc", "abd", -2}, {"abd", "abc", 2}, {"abc", "ab", 1}, {"ab", "abc", -1},
        {"abc", "abc", 0}, {"", "", 0}, {"", "a", -1}, {"\xE4", "z", 2},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(StrCmpOrder(c.a, c.b), c.want);
    }
    // The text stands between its two bounds in the argument list. The upper bound works as a
    // prefix: "bz" sorts after "b" and is still inside.
    EXPECT_EQ(StrInRange("a", "b", "b"), 1);
    EXPECT_EQ(StrInRange("a", "bz", "b"), 1);  // begins with high
    EXPECT_EQ(StrInRange("a", "am", "b"), 1);
    EXPECT_EQ(StrInRange("a", "c", "b"), 0);
    EXPECT_EQ(StrInRange("ab", "a", "b"), 0);  // proper prefix of low
    EXPECT_EQ(StrInRange("ab", "ab", "b"), 1);
}

// ---- formatted text and blocks ----

TEST(StrFormat, AppendPrependAndBounded) {
    char text[600] = "n=";
    StrAppendF(text, "%d/%s", 42, "x");
    EXPECT_STREQ(text, "n=42/x");
    StrPrependF(text, "[%c]", 'a');
    EXPECT_STREQ(text, "[a]n=42/x");
    // Emptied first, so that the length measured below belongs to the one formatted addition
    // alone.
    text[0] = '\0';
    StrAppendF(text, "%s", std::string(300, 'z').c_str());
    EXPECT_EQ(std::strlen(text), 255U);  // one formatted text is at most 255 characters

    // The size is that of the whole buffer with its NUL: "ab" + "b" needs 3 + 1 = 4 and fits,
    // while "bc" would need 5 and is refused without a partial copy.
    struct Case {
        const char* text;
        uint32_t size;
        const char* addition;
        int16_t result;
        const char* want;
    };
    // clang-format off
    const Case cases[] = {
        {"ab", 4, "b", 0, "abb"},
        {"ab", 4, "bc", -1, "ab"},
        {"", 1, "", 0, ""},
        {"", 1, "a", -1, ""},
        {"abcd", 4, "", -1, "abcd"},  // the text itself does not fit its size
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + "+" + c.addition);
        char buffer[16];
        std::strcpy(buffer, c.text);
        EXPECT_EQ(StrAppendBounded(buffer, c.size, c.addition), c.result);
        EXPECT_STREQ(buffer, c.want);
    }
    char bounded[8] = "v";
    // "v123456" and its NUL fill the 8 bytes exactly, so the next single digit has to be refused.
    EXPECT_EQ(StrAppendBoundedF(bounded, sizeof bounded, "%d", 123456), 0);
    EXPECT_STREQ(bounded, "v123456");
    EXPECT_EQ(StrAppendBoundedF(bounded, sizeof bounded, "%d", 7), -1);
    EXPECT_STREQ(bounded, "v123456");
}

// Turns variable arguments into the va_list that the tested functions take; a size of 0 selects
// the form without a limit. The attribute lets the compiler check the arguments from the fourth on
// against the format.
[[gnu::format(printf, 3, 4)]] int32_t FormatN(char* buffer, uint32_t size, const char* format,
                                              ...) {
    va_list args;
    va_start(args, format);
    int32_t n =
        size == 0 ? StrVFormat(buffer, format, args) : StrVFormatN(buffer, size, format, args);
    va_end(args);
    return n;
}

TEST(StrFormat, VFormatAndSizedForm) {
    char buffer[32];
    EXPECT_EQ(FormatN(buffer, 0, "%s-%03d", "a", 7), 5);
    EXPECT_STREQ(buffer, "a-007");
    Guarded small("", 4);
    EXPECT_EQ(FormatN(small.data(), 4, "%d", 123), 3);
    EXPECT_STREQ(small.data(), "123");
    // When the result does not fit, the earlier "123" stays in the buffer, whereas vsnprintf would
    // leave a cut text there.
    EXPECT_EQ(FormatN(small.data(), 4, "%d", 12345), -1);
    EXPECT_STREQ(small.data(), "123");
    EXPECT_TRUE(small.Intact());
}

TEST(StrBlock, DupAndSetOwnTheirBlocks) {
    // Counted against this baseline, so blocks that exist before the test do not disturb the
    // checks.
    int32_t live = PtrLiveBlocks;
    char* block = StrDupBlock("abc");
    ASSERT_NE(block, nullptr);
    EXPECT_STREQ(block, "abc");
    EXPECT_EQ(PtrSize(block), 4U);
    EXPECT_EQ(StrDupBlock(nullptr), nullptr);

    // The new text lies inside the block being replaced, so it must be copied before the old block
    // is released.
    EXPECT_EQ(StrSetBlock(&block, block + 1), 0);  // from its own block
    EXPECT_STREQ(block, "bc");
    EXPECT_EQ(StrSetBlockF(&block, "%d-%d", 1, 2), 0);
    EXPECT_STREQ(block, "1-2");
    // One block more than at the start, after a copy and two replacements: each replacement
    // released its predecessor.
    EXPECT_EQ(PtrLiveBlocks, live + 1);
    // A null text is the way to release the block; it counts as success and leaves the pointer
    // null.
    EXPECT_EQ(StrSetBlock(&block, nullptr), 0);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(PtrLiveBlocks, live);

    block = StrDupBlock("old");
    {
        // With the countdown at 1, the next allocation fails. It is set anew for the second block,
        // so each call meets its own failure.
        ScopedValue<int32_t> fail(PtrFailCountdown, 1);
        EXPECT_EQ(StrDupBlock("x"), nullptr);
    }
    {
        ScopedValue<int32_t> fail(PtrFailCountdown, 1);
        // A caller that must keep the old text when memory runs out needs its own copy beforehand,
        // because the pointer is null after this failure.
        EXPECT_EQ(StrSetBlock(&block, "new"), -1);
    }
    EXPECT_EQ(block, nullptr);  // the old block is freed all the same
    EXPECT_EQ(PtrLiveBlocks, live);
}

}  // namespace
