// Numeric helpers: small free functions on values, characters, byte ranges and bits. Integer
// arithmetic is done in a wider type and narrowed once, so no result ever wraps.
#include "base/num.h"

#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#include "base/chartab.h"
#include "base/ptr.h"

namespace {

uint8_t* Bytes(void* p) { return static_cast<uint8_t*>(p); }
const uint8_t* Bytes(const void* p) { return static_cast<const uint8_t*>(p); }

// A count or position above 32767 comes back as 32767, so that result means "32767 or more" to
// callers of MemFindByte and MemCountByte.
int16_t SaturatedIndex(uint32_t n) { return n > INT16_MAX ? INT16_MAX : static_cast<int16_t>(n); }

// A result of a 16-bit operation, or -1 when it does not fit.
int16_t Result16(int64_t v) {
    // The value arrives in 64 bits, so the range test sees the true result. RoundUpShort(32767,
    // 10) computes 32770, which does not fit and becomes -1. A genuine -1 looks the same to the
    // caller.
    return v < INT16_MIN || v > INT16_MAX ? int16_t{-1} : static_cast<int16_t>(v);
}
int32_t Result32(int64_t v) {
    return v < INT32_MIN || v > INT32_MAX ? int32_t{-1} : static_cast<int32_t>(v);
}

// With 32-bit operands the 64-bit sum cannot overflow. Adding b - 1 before the truncating division
// lifts any remainder to the next whole number: 7 by 3 gives 9 / 3 = 3, and 6 by 3 gives 8 / 3 =
// 2. The callers must rule out b = 0 first.
int64_t DivUp(int64_t a, int64_t b) { return (a + b - 1) / b; }
int64_t RoundUp(int64_t a, int64_t b) {
    // For 13 and 5, x is 17 and dropping its remainder 2 leaves 15. A multiple stays as it is: 15
    // gives 19 - 4 = 15.
    int64_t x = a + b - 1;
    return x - x % b;
}
int64_t RoundDown(int64_t a, int64_t b) { return a - a % b; }

// Accepts a character as an unsigned code or as a sign-extended char: -28 reads entry 228. Values
// outside -128 ... 255, such as extended key codes, pass through unchanged, which also keeps the
// index inside the 256 entries.
int16_t Lookup(const uint8_t* table, int16_t c) {
    if (c >= 0 && c <= 255) return table[c];
    if (c >= -128 && c < 0) return table[c + 256];
    return c;
}

// Alt+letter key codes 272..307 in scan-code order of the keyboard rows (OEM character set).
// clang-format off
constexpr std::array<uint8_t, 36> AltLetters = {
    'Q', 'W', 'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P', 0x9A, 0, 0, 0,
    'A', 'S', 'D', 'F', 'G', 'H', 'J', 'K', 'L', 0x99, 0x8E, 0, 0, 0,
    'Z', 'X', 'C', 'V', 'B', 'N', 'M', 0,
};
// clang-format on

// Scrambling key: start, step and modulus (all positive 16-bit values).
constexpr int32_t ScrambleStart = 0x2F1B;
constexpr int32_t ScrambleStep = 0x1D3F;
constexpr int32_t ScrambleModulus = 0x7FED;

void Reverse(uint8_t* p, uint32_t length) {
    // Besides saving work, this guard keeps length - 1 from wrapping to the largest uint32_t for
    // an empty range.
    if (length < 2) return;
    for (uint32_t i = 0, j = length - 1; i < j; ++i, --j) std::swap(p[i], p[j]);
}

// Shared search behind MemFind and MemFindUpper. The map is applied to the bytes of the range
// only; the pattern is compared as given, so a caller with a folding map must pass a pattern that
// is already folded.
template <typename Map>
void* Find(const void* range, uint32_t length, const void* pattern, uint32_t patternLength,
           Map map) {
    // Must come before the loop, whose limit length - patternLength would wrap below zero. An
    // empty pattern passes and matches at the start of the range.
    if (patternLength > length) return nullptr;
    const uint8_t* r = Bytes(range);
    const uint8_t* p = Bytes(pattern);
    for (uint32_t at = 0; at <= length - patternLength; ++at) {
        uint32_t k = 0;
        while (k < patternLength && map(r[at + k]) == p[k]) ++k;
        if (k == patternLength) return const_cast<uint8_t*>(r + at);
    }
    return nullptr;
}

uint32_t Length32(const char* text) {
    size_t n = std::strlen(text);
    // Saturates instead of truncating, so that an oversized pattern cannot turn into a short one
    // that matches by its first bytes.
    return n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n);
}

}  // namespace

// ---- exchange ----

void SwapShort(int16_t* a, int16_t* b) { std::swap(*a, *b); }
void SwapLong(int32_t* a, int32_t* b) { std::swap(*a, *b); }
void SwapDouble(double* a, double* b) { std::swap(*a, *b); }

void SwapByteShort(uint8_t* b, int16_t* s) {
    // The old byte is saved before it is overwritten. Only the low byte of the short survives: b =
    // 0xAB and s = 0x1234 become b = 0x34 and s = 0x00AB.
    uint8_t old = *b;
    *b = static_cast<uint8_t>(static_cast<uint16_t>(*s) & 0xFF);
    *s = old;
}

void MemSwap(void* a, void* b, uint32_t length) {
    uint8_t* pa = Bytes(a);
    uint8_t* pb = Bytes(b);
    for (uint32_t i = 0; i < length; ++i) std::swap(pa[i], pb[i]);
}

// ---- in-place limits ----

void RaiseByte(uint8_t* variable, uint8_t v) {
    if (*variable < v) *variable = v;
}
void RaiseShort(int16_t* variable, int16_t v) {
    if (*variable < v) *variable = v;
}
void RaiseLong(int32_t* variable, int32_t v) {
    if (*variable < v) *variable = v;
}
void RaiseDouble(double* variable, double v) {
    // A NaN on either side makes the comparison false and leaves the variable unchanged;
    // LowerDouble behaves the same way.
    if (*variable < v) *variable = v;
}
void LowerByte(uint8_t* variable, uint8_t v) {
    if (v < *variable) *variable = v;
}
void LowerShort(int16_t* variable, int16_t v) {
    if (v < *variable) *variable = v;
}
void LowerLong(int32_t* variable, int32_t v) {
    if (v < *variable) *variable = v;
}
void LowerDouble(double* variable, double v) {
    if (v < *variable) *variable = v;
}

void ClampShort(int16_t* variable, int16_t lo, int16_t hi) {
    if (*variable < lo) {
        *variable = lo;
    } else if (*variable > hi) {
        *variable = hi;
    }
}
void ClampLong(int32_t* variable, int32_t lo, int32_t hi) {
    if (*variable < lo) {
        *variable = lo;
    } else if (*variable > hi) {
        *variable = hi;
    }
}
void ClampDouble(double* variable, double lo, double hi) {
    // Written as a negated >= so that a NaN, which fails every ordered comparison, is replaced by
    // lo. A plain < would let it through.
    if (!(*variable >= lo)) {
        *variable = lo;
    } else if (*variable > hi) {
        *variable = hi;
    }
}

// ---- comparisons ----

int16_t RangeCmpShort(int16_t value, int16_t lo, int16_t hi) {
    if (value < lo) return -1;
    return value > hi ? 1 : 0;
}
int16_t RangeCmpLong(int32_t value, int32_t lo, int32_t hi) {
    if (value < lo) return -1;
    return value > hi ? 1 : 0;
}
int16_t RangeCmpDouble(double value, double lo, double hi) {
    if (value < lo) return -1;
    return value > hi ? 1 : 0;
}
int16_t CmpDouble(double a, double b) {
    if (a < b) return -1;
    return a > b ? 1 : 0;
}
int16_t CmpFloat(float a, float b) {
    if (a < b) return -1;
    return a > b ? 1 : 0;
}
int16_t DoubleNonZero(double a) { return std::fabs(a) > DoubleTolerance ? 1 : 0; }
// The tolerance is absolute, not scaled to the operands. Both this test and DoubleDiffer are
// strict, so a difference of exactly DoubleTolerance returns 0 from both; neither is a full
// negation of the other.
int16_t DoubleEqual(double a, double b) { return std::fabs(a - b) < DoubleTolerance ? 1 : 0; }
int16_t DoubleDiffer(double a, double b) { return std::fabs(a - b) > DoubleTolerance ? 1 : 0; }

// ---- division and rounding ----

int16_t DivUpShort(int16_t a, int16_t b) { return b == 0 ? int16_t{-1} : Result16(DivUp(a, b)); }
int32_t DivUpLong(int32_t a, int32_t b) { return b == 0 ? -1 : Result32(DivUp(a, b)); }
int16_t RoundUpShort(int16_t a, int16_t b) {
    return b == 0 ? int16_t{-1} : Result16(RoundUp(a, b));
}
int32_t RoundUpLong(int32_t a, int32_t b) { return b == 0 ? -1 : Result32(RoundUp(a, b)); }
// The result lies between 0 and a, so it always fits 16 bits; only the zero divisor needs its own
// -1.
int16_t RoundDownShort(int16_t a, int16_t b) {
    return b == 0 ? int16_t{-1} : Result16(RoundDown(a, b));
}
int32_t RoundDownLong(int32_t a, int32_t b) { return b == 0 ? -1 : Result32(RoundDown(a, b)); }

// ---- characters ----

int16_t CharUpper(int16_t c) { return Lookup(StrUpperTable, c); }
int16_t CharLower(int16_t c) { return Lookup(StrLowerTable, c); }
int16_t CharFold(int16_t c) { return Lookup(StrFoldTable, c); }
int16_t CharOemToWin(int16_t c) { return Lookup(StrTabOemToWin.data(), c); }
int16_t CharWinToOem(int16_t c) { return Lookup(StrTabWinToOem.data(), c); }
void StrOemToWin(char* text) { StrMap(text, StrTabOemToWin.data()); }
void StrWinToOem(char* text) { StrMap(text, StrTabWinToOem.data()); }

int16_t CharCmpNoCase(char a, char b) {
    // The casts keep characters above 127 from giving a negative index where char is signed. The
    // result is the difference of the two upper-case codes, so callers should use its sign rather
    // than expect 1 or -1.
    return static_cast<int16_t>(StrUpperTable[static_cast<uint8_t>(a)] -
                                StrUpperTable[static_cast<uint8_t>(b)]);
}

int16_t KeyAltLetter(int16_t code) {
    // Code 272 gives index 0, 'Q', and 286 gives index 14, 'A'. Codes outside the table and the
    // gaps between the rows both return 0.
    int index = code - 272;
    return index >= 0 && index < 36 ? AltLetters[static_cast<size_t>(index)] : int16_t{0};
}

int16_t HexDigitValue(int16_t c, int16_t* out) {
    int v = -1;
    if (c >= '0' && c <= '9') {
        v = c - '0';
    } else if (c >= 'A' && c <= 'F') {
        v = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'f') {
        v = c - 'a' + 10;
    }
    *out = static_cast<int16_t>(v < 0 ? 0 : v);
    // An invalid character also stores 0 in *out, so only the return value tells it from the digit
    // '0'. For 'b' the value is 1 + 10 = 11.
    return v < 0 ? int16_t{-1} : int16_t{0};
}

// ---- byte ranges ----

void MemCopy(void* dst, const void* src, uint32_t length) {
    // Forward, one byte at a time: an overlapping copy onto a later address repeats the
    // leading bytes.
    uint8_t* d = Bytes(dst);
    const uint8_t* s = Bytes(src);
    for (uint32_t i = 0; i < length; ++i) d[i] = s[i];
}

void MemCopyTerm(void* dst, const void* src, uint32_t length) {
    if (length > 0) MemCopy(dst, src, length);
    // The terminator goes behind the copied bytes, so dst needs length + 1 bytes. With length 0 it
    // is still written and src is not read.
    Bytes(dst)[length] = 0;
}

int16_t MemIsZero(const void* range, uint32_t length) {
    const uint8_t* p = Bytes(range);
    for (uint32_t i = 0; i < length; ++i) {
        if (p[i] != 0) return 0;
    }
    // An empty range counts as zero.
    return 1;
}

int16_t MemFindByte(const void* range, uint8_t b, uint32_t length) {
    const uint8_t* p = Bytes(range);
    uint32_t i = 0;
    while (i < length && p[i] != b) ++i;
    // When the byte does not occur, i has reached length, so "not found" is reported as length,
    // itself limited to 32767.
    return SaturatedIndex(i);
}

int16_t MemCountByte(const void* range, uint32_t length, uint8_t b) {
    const uint8_t* p = Bytes(range);
    uint32_t count = 0;
    for (uint32_t i = 0; i < length; ++i) count += p[i] == b ? 1U : 0U;
    return SaturatedIndex(count);
}

void MemPadField(void* range, uint32_t length, char c) {
    uint8_t* p = Bytes(range);
    uint32_t i = 0;
    while (i < length && p[i] != 0) ++i;
    // Everything from the first NUL to the end of the field is overwritten, old bytes behind the
    // NUL included. Unless c is 0, no terminator remains; a field without a NUL stays unchanged.
    for (; i < length; ++i) p[i] = static_cast<uint8_t>(c);
}

void MemReverse(void* range, uint32_t length) { Reverse(Bytes(range), length); }

// Rotates to the left: the first n bytes move to the end and the rest move down.
void MemRotate(void* range, uint32_t length, uint32_t n) {
    if (length == 0) return;
    // Brings n into 1 ... length: for length 5, n = 12 becomes 11 % 5 + 1 = 2, and n = 10 becomes
    // 5, a full turn that the next line skips.
    if (n > length) n = (n - 1) % length + 1;  // as subtracting length while n exceeds it
    if (n == 0 || n == length) return;
    uint8_t* p = Bytes(range);
    void* copy = PtrDup(p, n);
    if (copy != nullptr) {
        // The first n bytes are already held in the copy, so the tail may overwrite them. Source
        // and destination can overlap, which needs memmove.
        std::memmove(p, p + n, length - n);
        std::memcpy(p + (length - n), copy, n);
        PtrFree(&copy);
        return;
    }
    // Without memory for the copy, three reversals do the same in place. ABCDE with n = 2 becomes
    // EDCBA, then CDEBA after the first three bytes, then CDEAB after the last two.
    Reverse(p, length);
    Reverse(p, length - n);
    Reverse(p + (length - n), n);
}

void MemAnd(void* dst, const void* src, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) Bytes(dst)[i] &= Bytes(src)[i];
}
void MemOr(void* dst, const void* src, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) Bytes(dst)[i] |= Bytes(src)[i];
}
void MemXor(void* dst, const void* src, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) Bytes(dst)[i] ^= Bytes(src)[i];
}
void MemNot(void* range, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) Bytes(range)[i] = static_cast<uint8_t>(~Bytes(range)[i]);
}

int16_t MemCompare(const void* a, const void* b, uint32_t length) {
    const uint8_t* pa = Bytes(a);
    const uint8_t* pb = Bytes(b);
    for (uint32_t i = 0; i < length; ++i) {
        // Bytes compare as unsigned, and the result is the difference of the first unequal pair,
        // from -255 to 255, not just a sign.
        if (pa[i] != pb[i]) return static_cast<int16_t>(pa[i] - pb[i]);
    }
    return 0;
}

void* MemFind(const void* range, uint32_t length, const void* pattern, uint32_t patternLength) {
    return Find(range, length, pattern, patternLength, [](uint8_t c) { return c; });
}

void* MemFindUpper(const void* range, uint32_t length, const void* pattern,
                   uint32_t patternLength) {
    // Only the range is converted to upper case, so a pattern holding lower-case letters does not
    // match them.
    return Find(range, length, pattern, patternLength, [](uint8_t c) { return StrUpperTable[c]; });
}

void* MemFindStr(const void* range, uint32_t length, const char* pattern) {
    return MemFind(range, length, pattern, Length32(pattern));
}

void* MemFindStrUpper(const void* range, uint32_t length, const char* pattern) {
    return MemFindUpper(range, length, pattern, Length32(pattern));
}

// The key bytes depend only on the position, and XOR undoes itself, so a second call over the same
// range restores the data. Scrambling in pieces gives another result, because each call restarts
// the key.
void MemScramble(void* range, uint32_t length) {
    uint8_t* p = Bytes(range);
    int32_t key = ScrambleStart;
    for (uint32_t i = 0; i < length; ++i) {
        p[i] ^= static_cast<uint8_t>(key & 0xFF);
        // The key stays below the modulus, so the sum cannot overflow: 12059, 19546, 27033, then
        // 34520 - 32749 = 1771.
        key = (key + ScrambleStep) % ScrambleModulus;
    }
}

// ---- bit arrays ----

int16_t BitGetMsb(const uint8_t* array, uint32_t n) {
    // Bit 0 is the highest bit of the first byte. For n = 10 this reads byte 1 shifted right by 5,
    // the bit 0x20, the same one BitPutMsb selects with 0x80 >> 2. Neither function checks n
    // against the array's size.
    return static_cast<int16_t>((array[n / 8] >> (7 - n % 8)) & 1);
}

void BitPutMsb(uint8_t* array, uint32_t n, uint8_t flag) {
    auto mask = static_cast<uint8_t>(0x80U >> (n % 8));
    if (flag != 0) {
        array[n / 8] |= mask;
    } else {
        array[n / 8] &= static_cast<uint8_t>(~mask);
    }
}
