// Decimal numbers and bit arrays. Takes texts with German separators and gives doubles, and
// formats doubles into fixed-width fields; the hard part is putting thousands separators into
// a field of fixed width without growing it (each one uses up a leading blank).
#include "base/decimal.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/num.h"
#include "base/str.h"

constinit char StrDecimalChar = ',';
constinit char StrThousandsChar = '.';

namespace {

constexpr int CopyMax = 80;  // StrToDouble reads at most this many characters with separators

// StrFromDouble formats here; overwritten by every call.
constinit char workBuffer[StrFromDoubleMax + 1] = {};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

double StrToDouble(const char* text, int16_t flags) {
    if ((flags & StrNumSeparators) == 0) return std::strtod(text, nullptr);

    char copy[CopyMax + 2];  // the copy, a point that may be inserted, the NUL
    int length = 0;
    int lastThousands = -1;
    bool decimalSeen = false;
    for (const char* p = text; length < CopyMax; ++p) {
        auto c = static_cast<unsigned char>(*p);
        if (c < 32) break;
        if (StrThousandsChar != 0 && *p == StrThousandsChar) {
            lastThousands = length;
        } else if (*p == StrDecimalChar) {
            copy[length++] = '.';
            decimalSeen = true;
        } else {
            copy[length++] = *p;
        }
    }
    copy[length] = 0;
    // "3.5" with the point as thousands char: without a decimal char the one thousands char
    // read is taken as the decimal point, so the text does not read as 35.
    if ((flags & StrNumThousandsPoint) != 0 && !decimalSeen && lastThousands >= 0) {
        std::memmove(copy + lastThousands + 1, copy + lastThousands,
                     static_cast<size_t>(length - lastThousands + 1));
        copy[lastThousands] = '.';
    }
    return std::strtod(copy, nullptr);
}

int16_t StrFromDouble(char* out, double value, int16_t width, int16_t decimals, int16_t flags) {
    if (width < 0) width = 0;
    if (decimals < 0) decimals = 0;
    if (value == 0.0 && (flags & StrNumPrintZero) == 0) {
        StrFill(out, ' ', static_cast<uint32_t>(width));
        return 0;
    }
    // A field wider than the work buffer cannot be formatted: it counts as not fitting.
    int written = -1;
    if (width <= StrFromDoubleMax) {
        written = std::snprintf(workBuffer, sizeof workBuffer, "%*.*f", width, decimals, value);
    }
    if (written < 0 || written > width) {
        StrFill(out, '#', static_cast<uint32_t>(width));
        return -1;
    }

    if ((flags & StrNumSeparators) != 0) {
        int i = StrIndexN(workBuffer, '.', static_cast<uint32_t>(width));
        if (i < width) workBuffer[i] = StrDecimalChar;
        if (StrThousandsChar != 0) {
            for (int k = i - 4; k > 0; k -= 4) {
                if (workBuffer[0] != ' ' || !IsDigit(workBuffer[k])) continue;
                // Drop the first blank (the field moves one place left), then open a gap at k.
                std::memmove(workBuffer, workBuffer + 1, static_cast<size_t>(k));
                workBuffer[k] = StrThousandsChar;
            }
        }
    }

    std::memcpy(out, workBuffer, static_cast<size_t>(width) + 1);
    if ((flags & StrNumLeadingZeros) != 0) {
        for (char* p = out; *p == ' '; ++p) *p = '0';
    }
    return 0;
}

int32_t StrHexToLong(const char* text, uint32_t n) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < n && text[i] != 0; ++i) {
        int16_t digit = 0;
        if (HexDigitValue(static_cast<unsigned char>(text[i]), &digit) == 0)
            value = value * 16 + static_cast<uint32_t>(digit);
    }
    return static_cast<int32_t>(value);
}

int32_t StrHexToLongAll(const char* text) {
    return StrHexToLong(text, static_cast<uint32_t>(std::strlen(text)));
}

void BitSet(uint8_t* array, uint32_t n) { array[n / 8] |= static_cast<uint8_t>(1u << (n % 8)); }

void BitClear(uint8_t* array, uint32_t n) {
    array[n / 8] &= static_cast<uint8_t>(~(1u << (n % 8)));
}

void BitToggle(uint8_t* array, uint32_t n) { array[n / 8] ^= static_cast<uint8_t>(1u << (n % 8)); }

void BitPut(uint8_t* array, uint32_t n, int16_t flag) {
    if (flag != 0) {
        BitSet(array, n);
    } else {
        BitClear(array, n);
    }
}

int16_t BitGet(const uint8_t* array, uint32_t n) {
    return static_cast<int16_t>((array[n / 8] >> (n % 8)) & 1);
}

void BitSetChars(uint8_t* array, const char* text) {
    for (const char* p = text; *p != 0; ++p) BitSet(array, static_cast<unsigned char>(*p));
}

int32_t BitCount(const uint8_t* array, uint32_t bytes) {
    int32_t count = 0;
    for (uint32_t i = 0; i < bytes; ++i) count += std::popcount(array[i]);
    return count;
}

void FlagPut(int16_t* word, int16_t mask, int16_t flag) {
    *word = static_cast<int16_t>(flag != 0 ? (*word | mask) : (*word & ~mask));
}
