// Text cursors: numbers, runs, lines and tokens read from a text through a pointer that each
// operation advances past what it consumed. The one hard thing is the token: quoted or plain,
// never terminated in the text, and an unterminated quote ends at a control character.
#include <cstring>

#include "base/num.h"
#include "base/str.h"

// Reads a text piece by piece: the cursor moves past what was consumed, so calls can follow one
// another on the same text. Numbers and tokens first pass over separators with StrSkipSep. Every
// token comes from StrGetToken, which yields a pointer into the text and a length; the copying
// forms add the NUL in their own buffer. StrTokenQuoted is shared by all token reads and
// overwritten by the next one, so it must be read straight after the call.
constinit int16_t StrTokenQuoted = 0;

namespace {

uint8_t Byte(char c) { return static_cast<uint8_t>(c); }

int32_t Count32(size_t n) { return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n); }

// Unsized buffers need 256 bytes: 255 characters and the NUL.
constexpr uint32_t LineMax = 255;

// Size 0 must be ruled out by the caller, since size - 1 would wrap; size 10 gives 9.
uint32_t CopyLimit(uint32_t size, uint32_t max) { return size - 1 < max ? size - 1 : max; }

int32_t GetLine(const char** cursor, char* buffer, uint32_t limit) {
    const char* p = *cursor;
    uint32_t n = 0;
    while (n < limit && p[n] != '\0') {
        buffer[n] = p[n];
        // The line feed is copied and counted. A longer line comes out in pieces over several
        // calls.
        if (p[n++] == '\n') break;
    }
    buffer[n] = '\0';
    *cursor = p + n;
    return Count32(n);
}

}  // namespace

int32_t StrSkipSep(const char** cursor) {
    const char* p = *cursor;
    while ((Byte(*p) >= 1 && Byte(*p) <= 32) || *p == ',') ++p;
    int32_t count = Count32(static_cast<size_t>(p - *cursor));
    *cursor = p;
    return count;
}

int32_t StrGetLong(const char** cursor, int32_t* out) {
    StrSkipSep(cursor);
    const char* p = *cursor;
    bool negative = *p == '-';
    if (negative) ++p;
    uint32_t value = 0;  // unsigned: the accumulation is meant to wrap modulo 2^32
    // A count of 0 tells the caller that no number stood here, though separators and a lone minus
    // sign are consumed all the same.
    int32_t digits = 0;
    for (; *p >= '0' && *p <= '9'; ++p, ++digits) {
        value = value * 10U + static_cast<uint32_t>(*p - '0');
    }
    if (negative) value = 0U - value;
    *out = static_cast<int32_t>(value);
    *cursor = p;
    return digits;
}

int32_t StrGetShort(const char** cursor, int16_t* out) {
    int32_t value = 0;
    int32_t digits = StrGetLong(cursor, &value);
    *out = static_cast<int16_t>(value);
    return digits;
}

// Byte keeps characters above 127 in the run where char is signed, and the NUL, being below 32,
// needs no test of its own.
int32_t StrScanTo(const char** cursor, char stop1, char stop2) {
    const char* p = *cursor;
    while (Byte(*p) >= 32 && *p != stop1 && *p != stop2) ++p;
    int32_t count = Count32(static_cast<size_t>(p - *cursor));
    *cursor = p;
    return count;
}

int32_t StrGetLine(const char** cursor, char* buffer) { return GetLine(cursor, buffer, LineMax); }

int32_t StrGetLineN(const char** cursor, char* buffer, uint32_t size) {
    if (size == 0) return 0;
    return GetLine(cursor, buffer, CopyLimit(size, LineMax));
}

int32_t StrGetLineTrim(const char** cursor, char* buffer) {
    int32_t count = StrGetLine(cursor, buffer);
    StrTrimLineEnd(buffer);
    // The count still includes the trimmed line end: "ab\r\n" leaves "ab" and returns 4.
    return count;
}

int32_t StrGetLineTrimN(const char** cursor, char* buffer, uint32_t size) {
    if (size == 0) return 0;
    int32_t count = StrGetLineN(cursor, buffer, size);
    StrTrimLineEnd(buffer);
    return count;
}

int32_t StrGetToken(const char** cursor, const char** out) {
    StrSkipSep(cursor);
    char quote = **cursor;
    if (quote == '"' || quote == '\'') {
        ++*cursor;
        *out = *cursor;
        int32_t length = StrScanTo(cursor, quote, '\n');
        // The closing quote is consumed but not counted; a control character that ended the scan
        // stays for the next read.
        if (**cursor == quote) ++*cursor;
        StrTokenQuoted = 1;
        return length;
    }
    *out = *cursor;
    StrTokenQuoted = 0;
    return StrScanTo(cursor, ' ', ',');
}

int32_t StrGetTokenCopy(const char** cursor, char* buffer) {
    const char* token = nullptr;
    int32_t length = StrGetToken(cursor, &token);
    MemCopyTerm(buffer, token, static_cast<uint32_t>(length));
    return length;
}

int32_t StrGetTokenCopyN(const char** cursor, char* buffer, uint32_t size) {
    const char* token = nullptr;
    int32_t length = StrGetToken(cursor, &token);
    // The full length is returned even when the copy is cut: 12 characters with size 8 copy 7 and
    // return 12.
    if (size > 0) MemCopyTerm(buffer, token, CopyLimit(size, static_cast<uint32_t>(length)));
    return length;
}
