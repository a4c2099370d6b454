/// @file
/// Numeric helpers shared by the modules: exchanging, limiting and comparing values, division
/// rounded up and rounding to multiples, real comparison with a tolerance, single characters
/// through the tables of base/chartab.h, and operations on byte ranges and bit arrays.
///
/// Short = 16-bit, Long = 32-bit, Double = 64-bit real, Byte = unsigned 8-bit. Integer results
/// are computed without wrapping: a divisor of 0, or a result that does not fit the width, gives
/// -1. 16-bit indexes and counts over ranges longer than 32767 bytes are given as INT16_MAX.
#pragma once

#include <cstdint>

#include "../base/api.h"

RASTREX_API_BEGIN

/// Tolerance of the real comparisons.
inline constexpr double DoubleTolerance = 0.000001;

// ---- exchange ----

void SwapShort(int16_t* a, int16_t* b);  ///< exchanges *a and *b
void SwapLong(int32_t* a, int32_t* b);   ///< exchanges *a and *b
void SwapDouble(double* a, double* b);   ///< exchanges *a and *b
/// *b receives the low byte of *s, *s the old *b zero-extended.
void SwapByteShort(uint8_t* b, int16_t* s);
/// Exchanges the bytes of two equally long ranges.
void MemSwap(void* a, void* b, uint32_t length);

// ---- in-place limits ----

void RaiseByte(uint8_t* variable, uint8_t v);   ///< variable < v: set it to v
void RaiseShort(int16_t* variable, int16_t v);  ///< variable < v: set it to v
void RaiseLong(int32_t* variable, int32_t v);   ///< variable < v: set it to v
void RaiseDouble(double* variable, double v);   ///< variable < v: set it to v
void LowerByte(uint8_t* variable, uint8_t v);   ///< v < variable: set it to v
void LowerShort(int16_t* variable, int16_t v);  ///< v < variable: set it to v
void LowerLong(int32_t* variable, int32_t v);   ///< v < variable: set it to v
void LowerDouble(double* variable, double v);   ///< v < variable: set it to v
/// Below lo: lo; otherwise above hi: hi.
void ClampShort(int16_t* variable, int16_t lo, int16_t hi);
void ClampLong(int32_t* variable, int32_t lo, int32_t hi);  ///< as ClampShort
/// Not >= lo (a NaN included): lo; otherwise above hi: hi.
void ClampDouble(double* variable, double lo, double hi);

// ---- comparisons ----

/// -1 when value < lo (tested first), 1 when value > hi, else 0.
int16_t RangeCmpShort(int16_t value, int16_t lo, int16_t hi);
int16_t RangeCmpLong(int32_t value, int32_t lo, int32_t hi);  ///< as RangeCmpShort
int16_t RangeCmpDouble(double value, double lo, double hi);   ///< as RangeCmpShort
/// -1 when a < b, 1 when a > b, else 0.
int16_t CmpDouble(double a, double b);
int16_t CmpFloat(float a, float b);        ///< as CmpDouble
int16_t DoubleNonZero(double a);           ///< |a| > tolerance
int16_t DoubleEqual(double a, double b);   ///< |a - b| < tolerance
int16_t DoubleDiffer(double a, double b);  ///< |a - b| > tolerance

// ---- division and rounding (truncating division; meant for non-negative operands) ----

int16_t DivUpShort(int16_t a, int16_t b);      ///< (a + b - 1) / b
int32_t DivUpLong(int32_t a, int32_t b);       ///< as DivUpShort
int16_t RoundUpShort(int16_t a, int16_t b);    ///< a rounded up to a multiple of b
int32_t RoundUpLong(int32_t a, int32_t b);     ///< as RoundUpShort
int16_t RoundDownShort(int16_t a, int16_t b);  ///< a - a mod b
int32_t RoundDownLong(int32_t a, int32_t b);   ///< as RoundDownShort

// ---- characters ----
// Codes 0..255 go through the tables; -128..-1 are taken as the bytes 128..255 of a signed
// char; every other code passes through unchanged.

int16_t CharUpper(int16_t c);     ///< StrUpperTable
int16_t CharLower(int16_t c);     ///< StrLowerTable
int16_t CharFold(int16_t c);      ///< StrFoldTable
int16_t CharOemToWin(int16_t c);  ///< code page 437 to 1252
int16_t CharWinToOem(int16_t c);  ///< code page 1252 to 437
void StrOemToWin(char* text);     ///< every character in place
void StrWinToOem(char* text);     ///< every character in place
/// Difference of the StrUpperTable entries of the bytes a and b.
int16_t CharCmpNoCase(char a, char b);
/// The letter of an Alt+letter key code (272..307, keyboard rows in scan-code order, OEM
/// character set); 0 for any other code.
int16_t KeyAltLetter(int16_t code);
/// '0'-'9', 'A'-'F', 'a'-'f': *out = 0..15, result 0; anything else: *out = 0, result -1.
int16_t HexDigitValue(int16_t c, int16_t* out);

// ---- byte ranges ----

/// Copies byte by byte from the first byte on (an overlapping destination further on repeats
/// the source's start).
void MemCopy(void* dst, const void* src, uint32_t length);
/// MemCopy, then a zero byte after the copied bytes.
void MemCopyTerm(void* dst, const void* src, uint32_t length);
int16_t MemIsZero(const void* range, uint32_t length);  ///< 1 also for length 0
/// Index of the first byte equal to b; length when there is none.
int16_t MemFindByte(const void* range, uint8_t b, uint32_t length);
int16_t MemCountByte(const void* range, uint32_t length, uint8_t b);  ///< how many bytes equal b
/// Fills from the first zero byte (nothing when there is none) to the end with c.
void MemPadField(void* range, uint32_t length, char c);
void MemReverse(void* range, uint32_t length);  ///< reverses the byte order
/// Rotates left by n (n larger than length wraps); uses a temporary block, or three reversals
/// when none can be had.
void MemRotate(void* range, uint32_t length, uint32_t n);
void MemAnd(void* dst, const void* src, uint32_t length);  ///< dst &= src, byte by byte
void MemOr(void* dst, const void* src, uint32_t length);   ///< dst |= src, byte by byte
void MemXor(void* dst, const void* src, uint32_t length);  ///< dst ^= src, byte by byte
void MemNot(void* range, uint32_t length);                 ///< inverts every bit
/// a - b of the first differing pair (unsigned bytes); 0 when all are equal.
int16_t MemCompare(const void* a, const void* b, uint32_t length);
/// The first occurrence of pattern; null when none or when the pattern is longer than the
/// range; an empty pattern is found at the start.
void* MemFind(const void* range, uint32_t length, const void* pattern, uint32_t patternLength);
/// As MemFind with each range byte mapped through StrUpperTable (the pattern is upper case).
void* MemFindUpper(const void* range, uint32_t length, const void* pattern, uint32_t patternLength);
/// MemFind with the text's characters as the pattern.
void* MemFindStr(const void* range, uint32_t length, const char* pattern);
/// MemFindUpper with the text's characters as the pattern.
void* MemFindStrUpper(const void* range, uint32_t length, const char* pattern);
/// Symmetric scrambling: applied twice it restores the range.
void MemScramble(void* range, uint32_t length);

// ---- bit arrays, most significant bit first: bit n is bit 7 - n % 8 of byte n / 8 ----

int16_t BitGetMsb(const uint8_t* array, uint32_t n);       ///< bit n: 0 or 1
void BitPutMsb(uint8_t* array, uint32_t n, uint8_t flag);  ///< sets (flag nonzero) or clears bit n

RASTREX_API_END
