/// @file
/// Strings: NUL-terminated byte strings in code page 1252, worked on in the caller's buffers.
/// Text cursors, copying and padding, trimming and editing in place, searching and fields,
/// ordering, and formatted text into buffers and memory blocks. Case mapping and case-blind
/// comparison live in base/chartab.h.
///
/// Characters are compared as unsigned bytes; a blank is the space (32) only. Operations without
/// a size assume the destination is large enough; each ...N form takes the caller's buffer size
/// in bytes (NUL included), never writes past it and otherwise gives the same result; a size of 0
/// writes nothing.
/// 16-bit counts and positions that would not fit are given as INT16_MAX (UINT16_MAX for the
/// unsigned StrIndexN), never wrapped.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "../base/api.h"

RASTREX_API_BEGIN

/// 1 when the last StrGetToken read a quoted token, else 0.
extern int16_t StrTokenQuoted;

// ---- text cursor: each operation reads at *cursor and advances it past what it consumed ----

/// Skips every character from 1 to 32 and every comma; returns the count skipped.
int32_t StrSkipSep(const char** cursor);
/// StrSkipSep, an optional '-', decimal digits (no overflow check). *out = the value; returns the
/// number of digits. Without digits *out = 0 and the cursor stays after a '-' it consumed.
int32_t StrGetLong(const char** cursor, int32_t* out);
/// StrGetLong with the value cut to 16 bits.
int32_t StrGetShort(const char** cursor, int16_t* out);
/// Advances to the first character below 32 (the NUL included), stop1 or stop2; returns the
/// length passed.
int32_t StrScanTo(const char** cursor, char stop1, char stop2);
/// Copies up to and including a line feed, to the NUL, or 255 characters, whichever comes first,
/// into buffer (256 bytes) and terminates it; returns the count copied.
int32_t StrGetLine(const char** cursor, char* buffer);
/// StrGetLine into a buffer of size bytes.
int32_t StrGetLineN(const char** cursor, char* buffer, uint32_t size);
/// StrGetLine, then StrTrimLineEnd on the buffer; returns the count StrGetLine copied.
int32_t StrGetLineTrim(const char** cursor, char* buffer);
/// StrGetLineTrim into a buffer of size bytes.
int32_t StrGetLineTrimN(const char** cursor, char* buffer, uint32_t size);
/// The next token: after StrSkipSep, either a text in double or single quotes (up to the same
/// quote, which is consumed, or a control character) or a run up to a blank, comma or control
/// character. *out = its start (not terminated, it ends at *out + length); sets StrTokenQuoted;
/// returns its length.
int32_t StrGetToken(const char** cursor, const char** out);
/// StrGetToken, then the token copied into buffer and terminated; returns the token's length.
int32_t StrGetTokenCopy(const char** cursor, char* buffer);
/// As above; copies at most size - 1 characters, but still returns the whole token's length.
int32_t StrGetTokenCopyN(const char** cursor, char* buffer, uint32_t size);

// ---- copy, fill and pad (destination first) ----

/// n copies of c, then a NUL at n.
void StrFill(char* buffer, char c, uint32_t n);
/// Copies until n characters are copied or src ends; terminates; returns where copying stopped
/// in src.
const char* StrCopyN(char* dst, const char* src, uint32_t n);
/// Copies src up to (not including) the first c or its end; terminates.
void StrCopyTo(char* dst, const char* src, char c);
/// As StrCopyTo, at most n characters; returns where copying stopped in src.
const char* StrCopyNTo(char* dst, const char* src, uint32_t n, char c);
/// As StrCopyNTo, stopping at any character of set.
const char* StrCopyNToAny(char* dst, const char* src, uint32_t n, const char* set);
/// out = at most n characters of src from position. -2 (out empty) when position is beyond the
/// length, -1 when fewer than n were available, else 0.
int16_t StrSub(const char* src, uint32_t position, uint32_t n, char* out);
/// out = at most n characters of src from position (none when position is beyond the length),
/// padded with blanks to n. -1 when src is shorter than position + n, else 0.
int16_t StrSubPad(char* out, const char* src, uint32_t position, uint32_t n);
/// Appends blanks (or c) up to n characters and puts a NUL at n, which also cuts longer texts.
void StrPadRight(char* buffer, uint32_t n);
/// StrPadRight with c instead of blanks.
void StrPadRightChar(char* buffer, uint32_t n, char c);
/// Inserts blanks at the front until the length is at least n, then puts a NUL at n.
/// A negative n is taken as 0.
void StrPadLeft(char* buffer, int16_t n);
/// The one-character string c.
void StrSetChar(char* buffer, char c);
/// Makes the string empty; nothing for null.
void StrClear(char* buffer);

// ---- trim, insert and delete (in place) ----

void StrTrimRight(char* text);                 ///< trailing blanks
int16_t StrTrimRightChar(char* text, char c);  ///< trailing c's; returns the new length
void StrTrimLeft(char* text);                  ///< leading blanks
void StrTrimLeftChar(char* text, char c);      ///< leading c's
void StrTrim(char* text);                      ///< StrTrimRight, then StrTrimLeft
/// Removes, in this order and each at most once, a trailing end-of-file mark (26), a trailing
/// line feed and a trailing carriage return.
void StrTrimLineEnd(char* text);
/// Removes trailing decimal digits; returns how many.
int16_t StrTrimDigits(char* text);
/// When the first character is open and the last is close, removes both (a one-character text
/// equal to both becomes empty).
void StrUnwrap(char* text, char open, char close);
/// Deletes the first n characters (all of them when n exceeds the length).
void StrDelete(char* text, uint32_t n);
/// Removes every c.
void StrRemoveChar(char* text, char c);
/// Replaces every from by to.
void StrReplaceChar(char* text, char from, char to);
/// Replaces every occurrence of from, left to right, by to; the search goes on after the
/// inserted text. An empty from changes nothing.
void StrReplaceAll(char* text, const char* from, const char* to);
/// As StrReplaceAll when the result fits in size bytes: 0; otherwise nothing changes: -1.
int16_t StrReplaceAllN(char* text, uint32_t size, const char* from, const char* to);
/// Inserts prefix at the front (prefix may lie inside text).
void StrPrepend(char* text, const char* prefix);
/// As StrPrepend when the result fits in size bytes: 0; otherwise nothing changes: -1.
int16_t StrPrependN(char* text, uint32_t size, const char* prefix);
/// Inserts c at the front.
void StrPrependChar(char* text, char c);
/// Inserts n copies of c at the front; n above 255 is taken as 255.
void StrPrependFill(char* text, char c, uint32_t n);
/// Appends c.
void StrAppendChar(char* text, char c);
/// Inserts c before the first character that is not below it (unsigned), or at the end.
void StrInsertCharSorted(char* text, char c);
/// Ends the text at its first '['.
void StrCutAtBracket(char* text);
/// Ends the text at the first c among its first 256 characters, or after 256 characters when c
/// is not among them; a shorter text without c stays whole. Returns the index of the end.
int16_t StrCutAtN(char* text, char c);

// ---- tests and positions ----

int16_t StrIsBlank(const char* text);               ///< 1 when empty or only blanks
int16_t StrIsBlankN(const char* text, uint32_t n);  ///< the same for the first n characters
int16_t StrHasText(const char* text);               ///< 0 for null or blank, else 1
char StrLastChar(const char* text);                 ///< 0 for an empty text
char* StrLastPtr(const char* text);                 ///< the last character; text itself when empty
char* StrFindLast(const char* text, char c);        ///< the last c, or null
/// Index of the first c within the first n characters; where the search stopped (the end of the
/// text or n) when there is none.
uint16_t StrIndexN(const char* text, char c, uint32_t n);
/// Index of the first c, or the length.
int32_t StrSpanTo(const char* text, char c);
/// 0 and *out = the index of the first c; -1 and *out = the length when there is none.
int16_t StrIndex(const char* text, char c, int32_t* out);
/// How many times c occurs.
int32_t StrCountChar(const char* text, char c);
/// Non-overlapping occurrences; 0 for an empty pattern.
int32_t StrCountStr(const char* text, const char* pattern);
int16_t StrContains(const char* text, const char* pattern);  ///< 1 when pattern occurs
/// 0 and *out = the offset of the first occurrence, or -1 (*out unchanged).
int16_t StrFindPos(const char* text, const char* pattern, int32_t* out);

/// Called with each occurrence in turn; a nonzero result stops the walk.
using StrEachFn = int16_t (*)(char* at);
/// Calls fn for each c (not NUL) until it returns nonzero and returns that value; 0 when the
/// occurrences run out. The walk ends where fn cut the text.
int16_t StrForEachChar(char* text, char c, StrEachFn fn);
/// The same for occurrences of pattern (non-empty); the search goes on after each occurrence.
int16_t StrForEachStr(char* text, const char* pattern, StrEachFn fn);

// ---- fields (out is emptied first) ----

/// Field n (from 0) between separators c: -1 (out empty) when there are fewer than n
/// separators, else 0. A NUL separator makes the whole text field 0.
int16_t StrFieldChar(const char* text, char c, int16_t n, char* out);
/// StrFieldChar into a buffer of size bytes.
int16_t StrFieldCharN(const char* text, char c, int16_t n, char* out, uint32_t size);
/// The same with a separator string (an empty one makes the whole text field 0).
int16_t StrFieldStr(const char* text, const char* sep, int16_t n, char* out);
/// StrFieldStr into a buffer of size bytes.
int16_t StrFieldStrN(const char* text, const char* sep, int16_t n, char* out, uint32_t size);
/// Field n read as a decimal number (as StrGetShort): 0; a missing field gives 0 (or def) and -1.
int16_t StrFieldShort(const char* text, const char* sep, int16_t n, int16_t* out);
/// StrFieldShort with *out = def for a missing field.
int16_t StrFieldShortDef(const char* text, const char* sep, int16_t n, int16_t* out, int16_t def);
/// Splits text at the first sep into front and end (81 bytes each, at most 80 characters; a cut
/// part is reported: "StrFindSepGetFrontEnd: pos=%u"). Returns front, or null (buffers
/// untouched) when sep does not occur.
char* StrFindSepGetFrontEnd(const char* text, const char* sep, char* front, char* end);
/// Copies the text between the first start mark and the next end mark, then StrTrim. A null
/// start mark means from the beginning; a null or absent end mark means to the end. Returns the
/// position after the start mark (text itself without one), or null (out empty) when the start
/// mark does not occur.
char* StrBetween(const char* text, const char* start, const char* end, char* out);
/// StrBetween into a buffer of size bytes.
char* StrBetweenN(const char* text, const char* start, const char* end, char* out, uint32_t size);

// ---- ordering ----

/// At the first difference: -2 / 2 when a's character is below / above b's (unsigned), -1 when a
/// ends there, 1 when b ends there; 0 when equal.
int16_t StrCmpOrder(const char* a, const char* b);
/// 1 unless StrCmpOrder(low, x) > 0 or StrCmpOrder(x, high) == 2.
int16_t StrInRange(const char* low, const char* x, const char* high);

// ---- formatted text and text blocks ----

/// printf into buffer; returns the length written.
[[gnu::format(printf, 2, 0)]] int32_t StrVFormat(char* buffer, const char* format, va_list args);
/// printf into size bytes; returns the length written, or -1 when the text was cut to fit.
[[gnu::format(printf, 3, 0)]] int32_t StrVFormatN(char* buffer, uint32_t size, const char* format,
                                                  va_list args);
/// Formats into 256 bytes (at most 255 characters) and appends.
[[gnu::format(printf, 2, 3)]] void StrAppendF(char* text, const char* format, ...);
/// Formats into 256 bytes (at most 255 characters) and inserts at the front.
[[gnu::format(printf, 2, 3)]] void StrPrependF(char* text, const char* format, ...);
/// Appends when strlen(text) + strlen(addition) + 1 <= size: 0; otherwise nothing changes: -1.
int16_t StrAppendBounded(char* text, uint32_t size, const char* addition);
/// StrAppendBounded with a formatted addition (at most 255 characters).
[[gnu::format(printf, 3, 4)]] int16_t StrAppendBoundedF(char* text, uint32_t size,
                                                        const char* format, ...);
/// A new memory block holding a copy of text; null for null text or when no block can be had.
char* StrDupBlock(const char* text);
/// Frees the block *variable holds and, for a non-null text, stores a copy of it there (text may
/// be that block). -1 when the copy could not be made (*variable is then null), else 0.
int16_t StrSetBlock(char** variable, const char* text);
/// StrSetBlock with a formatted text (at most 255 characters).
[[gnu::format(printf, 2, 3)]] int16_t StrSetBlockF(char** variable, const char* format, ...);

RASTREX_API_END
