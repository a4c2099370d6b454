// Decimal numbers in text with German separators (1.234,5), hexadecimal text, and single bits
// in byte arrays addressed by bit number, least or most significant bit first.
#pragma once

#include <cstdint>

#include "../base/api.h"

RASTREX_API_BEGIN

// Separator settings: plain variables a host program may set; 0 as thousands char means none.
extern char StrDecimalChar;    // ','
extern char StrThousandsChar;  // '.'

// Flags of StrToDouble and StrFromDouble.
inline constexpr int16_t StrNumSeparators = 1;    // both: use the separator settings
inline constexpr int16_t StrNumPrintZero = 2;     // StrFromDouble: 0.0 is printed, not blank
inline constexpr int16_t StrNumLeadingZeros = 4;  // StrFromDouble: leading blanks become '0'
inline constexpr int16_t StrNumThousandsPoint =
    16;  // StrToDouble: a lone thousands char is a point

// The widest field StrFromDouble formats; wider fields are filled with '#'.
inline constexpr int16_t StrFromDoubleMax = 511;

double StrToDouble(const char* text, int16_t flags);
// Writes exactly width characters and a NUL to out (width + 1 bytes); -1 and '#' characters
// when the number does not fit.
int16_t StrFromDouble(char* out, double value, int16_t width, int16_t decimals, int16_t flags);
int32_t StrHexToLong(const char* text, uint32_t n);
int32_t StrHexToLongAll(const char* text);

// Bits, least significant first: bit n is bit n % 8 of byte n / 8.
void BitSet(uint8_t* array, uint32_t n);
void BitClear(uint8_t* array, uint32_t n);
void BitToggle(uint8_t* array, uint32_t n);
void BitPut(uint8_t* array, uint32_t n, int16_t flag);
int16_t BitGet(const uint8_t* array, uint32_t n);
// Makes a 32-byte array the set of the characters of text.
void BitSetChars(uint8_t* array, const char* text);
int32_t BitCount(const uint8_t* array, uint32_t bytes);

// Bits, most significant first (the order of 1-bit image rows): bit 7 - n % 8 of byte n / 8.
// The numeric helpers (base/num.h) offer the same two; one implementation, there, serves both.
int16_t BitGetMsb(const uint8_t* array, uint32_t n);
void BitPutMsb(uint8_t* array, uint32_t n, uint8_t flag);

void FlagPut(int16_t* word, int16_t mask, int16_t flag);

RASTREX_API_END
