/// @file
/// Decimal numbers in text with German separators (1.234,5), hexadecimal text, and single bits
/// in byte arrays addressed by bit number, least or most significant bit first. Nothing here
/// reports a message.
#pragma once

#include <cstdint>

#include "../base/api.h"

RASTREX_API_BEGIN

/// @name Separator settings
/// Plain variables a host program may set; 0 as thousands character means none.
/// @{
extern char StrDecimalChar;    ///< ','
extern char StrThousandsChar;  ///< '.'
/// @}

/// @name Flags of StrToDouble and StrFromDouble
/// @{
inline constexpr int16_t StrNumSeparators = 1;    ///< both: use the separator settings
inline constexpr int16_t StrNumPrintZero = 2;     ///< StrFromDouble: 0.0 is printed, not blank
inline constexpr int16_t StrNumLeadingZeros = 4;  ///< StrFromDouble: leading blanks become '0'
inline constexpr int16_t StrNumThousandsPoint =
    16;  ///< StrToDouble: a lone thousands char is a point
/// @}

/// The widest field StrFromDouble formats; wider fields are filled with '#'.
inline constexpr int16_t StrFromDoubleMax = 511;

/// The number in @p text. With StrNumSeparators the thousands characters are dropped and the
/// decimal character read as the point (1.234,5 gives 1234.5); with StrNumThousandsPoint as
/// well, a text with thousands characters and no decimal character has its last thousands
/// character read as the point (3.5 gives 3.5). Without a number: 0.
double StrToDouble(const char* text, int16_t flags);
/// Writes @p value with @p decimals decimals right-aligned in exactly @p width characters and a
/// NUL to @p out (width + 1 bytes); 0.0 gives blanks unless StrNumPrintZero is set; with
/// StrNumSeparators the point becomes StrDecimalChar and thousands characters are put in where
/// leading blanks leave room.
/// @return 0; -1 with @p width '#' characters when the number does not fit.
int16_t StrFromDouble(char* out, double value, int16_t width, int16_t decimals, int16_t flags);
/// The value of the hexadecimal digits among the first @p n characters of @p text (other
/// characters are skipped).
int32_t StrHexToLong(const char* text, uint32_t n);
/// StrHexToLong over the whole text.
int32_t StrHexToLongAll(const char* text);

/// @name Bits, least significant first
/// Bit n is bit n % 8 of byte n / 8.
/// @{
void BitSet(uint8_t* array, uint32_t n);     ///< sets bit n
void BitClear(uint8_t* array, uint32_t n);   ///< clears bit n
void BitToggle(uint8_t* array, uint32_t n);  ///< inverts bit n
/// Sets bit n when @p flag is nonzero, else clears it.
void BitPut(uint8_t* array, uint32_t n, int16_t flag);
/// Bit n: 0 or 1.
int16_t BitGet(const uint8_t* array, uint32_t n);
/// Sets the bit of every character of @p text in a 32-byte array: the array becomes the set of
/// the text's characters.
void BitSetChars(uint8_t* array, const char* text);
/// The number of bits set in the first @p bytes bytes.
int32_t BitCount(const uint8_t* array, uint32_t bytes);
/// @}

/// @name Bits, most significant first
/// The order of 1-bit image rows: bit 7 - n % 8 of byte n / 8. The numeric helpers
/// (base/num.h) offer the same two; one implementation, there, serves both.
/// @{
int16_t BitGetMsb(const uint8_t* array, uint32_t n);       ///< bit n: 0 or 1
void BitPutMsb(uint8_t* array, uint32_t n, uint8_t flag);  ///< sets (flag nonzero) or clears bit n
/// @}

/// *word = *word | mask when @p flag is nonzero, else *word & ~mask.
void FlagPut(int16_t* word, int16_t mask, int16_t flag);

RASTREX_API_END
