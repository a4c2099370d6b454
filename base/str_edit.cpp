// Copying, padding, trimming, inserting and deleting in the caller's buffers. Every write ends
// with a NUL; the sized forms check the whole result against the buffer before changing
// anything, so a refused edit leaves the text as it was.
#include <cstring>
#include <functional>

#include "base/str.h"

namespace {

// Edits NUL-terminated texts directly in the caller's memory. The bounded copies share CopyUntil
// and differ in the stop test they pass; the prepending forms open a gap with OpenFront and then
// fill it. Tails are shifted with memmove because source and target overlap. StrReplaceAllN and
// StrPrependN check the room and then hand over to their unsized forms, which rely on the caller
// for enough space, the NUL included.
uint8_t Byte(char c) { return static_cast<uint8_t>(c); }

// Lengths above 32767 are reported as 32767, so a long text never yields a negative result.
int16_t Count16(size_t n) { return n > INT16_MAX ? INT16_MAX : static_cast<int16_t>(n); }

// Copies src until n characters, its end or a character for which stop() holds; terminates;
// returns where it stopped in src.
template <typename Stop>
const char* CopyUntil(char* dst, const char* src, size_t n, Stop stop) {
    size_t k = 0;
    // The end is tested before stop(), because the strchr in StrCopyNToAny would find a NUL in
    // every set. The destination needs n + 1 bytes.
    while (k < n && src[k] != '\0' && !stop(src[k])) {
        dst[k] = src[k];
        ++k;
    }
    dst[k] = '\0';
    return src + k;
}

// Opens a gap of `count` bytes at the front of text (length `length`), NUL moved along.
void OpenFront(char* text, size_t length, size_t count) {
    std::memmove(text + count, text, length + 1);
}

void PadRight(char* buffer, size_t n, char c) {
    size_t length = std::strlen(buffer);
    for (size_t k = length; k < n; ++k) buffer[k] = c;
    // Written at n whatever the old length was, so a longer text is cut to n characters.
    buffer[n] = '\0';
}

// Occurrences of a non-empty pattern, left to right without overlap.
size_t CountOccurrences(const char* text, const char* pattern, size_t patternLength) {
    // "aaaa" holds "aa" twice, which matches the number of replacements StrReplaceAll makes.
    size_t count = 0;
    for (const char* at = std::strstr(text, pattern); at != nullptr;
         at = std::strstr(at + patternLength, pattern)) {
        ++count;
    }
    return count;
}

}  // namespace

// ---- copy, fill and pad ----

void StrFill(char* buffer, char c, uint32_t n) {
    std::memset(buffer, c, n);
    buffer[n] = '\0';
}

// The returned pointer is where copying stopped in src, so a caller can continue from there with
// the next piece.
const char* StrCopyN(char* dst, const char* src, uint32_t n) {
    return CopyUntil(dst, src, n, [](char) { return false; });
}

void StrCopyTo(char* dst, const char* src, char c) {
    // SIZE_MAX leaves only c or the end of the text to stop the copy, so dst may need room for all
    // of src.
    CopyUntil(dst, src, SIZE_MAX, [c](char x) { return x == c; });
}

const char* StrCopyNTo(char* dst, const char* src, uint32_t n, char c) {
    return CopyUntil(dst, src, n, [c](char x) { return x == c; });
}

const char* StrCopyNToAny(char* dst, const char* src, uint32_t n, const char* set) {
    return CopyUntil(dst, src, n, [set](char x) { return std::strchr(set, x) != nullptr; });
}

int16_t StrSub(const char* src, uint32_t position, uint32_t n, char* out) {
    out[0] = '\0';
    size_t length = std::strlen(src);
    // A position equal to the length is allowed and gives an empty text. From "abcdef", position 4
    // and n 3 give "ef" and -1, while position 7 gives -2.
    if (position > length) return -2;
    size_t available = length - position;
    StrCopyN(out, src + position, n);
    return available < n ? int16_t{-1} : int16_t{0};
}

int16_t StrSubPad(char* out, const char* src, uint32_t position, uint32_t n) {
    out[0] = '\0';
    size_t length = std::strlen(src);
    if (position <= length) StrCopyN(out, src + position, n);
    PadRight(out, n, ' ');
    // The sum is formed in 64 bits so that position + n cannot wrap. "abcdef" with position 4 and
    // n 3 compares 6 with 7: the result is -1 and out holds "ef" and one space.
    return length < uint64_t{position} + n ? int16_t{-1} : int16_t{0};
}

void StrPadRight(char* buffer, uint32_t n) { PadRight(buffer, n, ' '); }

void StrPadRightChar(char* buffer, uint32_t n, char c) { PadRight(buffer, n, c); }

void StrPadLeft(char* buffer, int16_t n) {
    // A negative width counts as 0, which empties the text.
    size_t want = n < 0 ? 0 : static_cast<size_t>(n);
    size_t length = std::strlen(buffer);
    // "42" with width 5 moves up by 3 and gets three spaces in front; a text longer than the width
    // skips this and loses its tail below.
    if (length < want) {
        OpenFront(buffer, length, want - length);
        std::memset(buffer, ' ', want - length);
    }
    buffer[want] = '\0';
}

void StrSetChar(char* buffer, char c) {
    buffer[0] = c;
    buffer[1] = '\0';
}

void StrClear(char* buffer) {
    if (buffer != nullptr) buffer[0] = '\0';
}

// ---- trim ----

void StrTrimRight(char* text) { StrTrimRightChar(text, ' '); }

int16_t StrTrimRightChar(char* text, char c) {
    size_t length = std::strlen(text);
    // A NUL as c trims nothing, but the length is still returned.
    if (c != '\0') {
        while (length > 0 && text[length - 1] == c) --length;
        text[length] = '\0';
    }
    return Count16(length);
}

void StrTrimLeft(char* text) { StrTrimLeftChar(text, ' '); }

void StrTrimLeftChar(char* text, char c) {
    if (c == '\0') return;
    size_t skip = 0;
    while (text[skip] == c) ++skip;
    if (skip > 0) std::memmove(text, text + skip, std::strlen(text + skip) + 1);
}

void StrTrim(char* text) {
    StrTrimRight(text);
    StrTrimLeft(text);
}

void StrTrimLineEnd(char* text) {
    size_t length = std::strlen(text);
    // The marks are tried from the outermost inwards, each removed at most once: "ab\r\n" becomes
    // "ab", while "ab\n\n" keeps one line feed.
    for (char mark : {'\x1A', '\n', '\r'}) {
        if (length > 0 && text[length - 1] == mark) text[--length] = '\0';
    }
}

// Returns how many digits were cut: "file012" becomes "file" and gives 3.
int16_t StrTrimDigits(char* text) {
    size_t length = std::strlen(text);
    size_t end = length;
    while (end > 0 && text[end - 1] >= '0' && text[end - 1] <= '9') --end;
    text[end] = '\0';
    return Count16(length - end);
}

void StrUnwrap(char* text, char open, char close) {
    size_t length = std::strlen(text);
    if (length == 0 || text[0] != open || text[length - 1] != close) return;
    // Reached when open and close are the same character and the text is just that one; length - 2
    // would wrap below.
    if (length == 1) {
        text[0] = '\0';
        return;
    }
    std::memmove(text, text + 1, length - 2);
    text[length - 2] = '\0';
}

// ---- delete and replace ----

void StrDelete(char* text, uint32_t n) {
    size_t length = std::strlen(text);
    // Handling this first also keeps length - n from wrapping; the + 1 in the move below takes the
    // NUL along.
    if (n >= length) {
        text[0] = '\0';
        return;
    }
    std::memmove(text, text + n, length - n + 1);
}

void StrRemoveChar(char* text, char c) {
    if (c == '\0') return;
    // The write position never passes the read position, so the text can be compacted in place.
    char* out = text;
    for (const char* in = text; *in != '\0'; ++in) {
        if (*in != c) *out++ = *in;
    }
    *out = '\0';
}

void StrReplaceChar(char* text, char from, char to) {
    if (from == '\0') return;
    for (; *text != '\0'; ++text) {
        // With a NUL as to, the loop still runs on to the original end, leaving a row of
        // separately terminated parts.
        if (*text == from) *text = to;
    }
}

// Both from and to must lie outside the text, because the moves would change them while they are
// still being read.
void StrReplaceAll(char* text, const char* from, const char* to) {
    size_t fromLength = std::strlen(from);
    if (fromLength == 0) return;
    size_t toLength = std::strlen(to);
    if (toLength <= fromLength) {
        // Shrinking or equal: one pass, the write position never overtakes the read position.
        char* out = text;
        const char* in = text;
        for (const char* at = std::strstr(in, from); at != nullptr; at = std::strstr(in, from)) {
            size_t keep = static_cast<size_t>(at - in);
            // The stretch before the match slides down by what earlier matches saved: "aXXbXXc"
            // with "-" for "XX" is written as "a-", then "b-", then "c".
            std::memmove(out, in, keep);
            out += keep;
            std::memmove(out, to, toLength);
            out += toLength;
            in = at + fromLength;
        }
        std::memmove(out, in, std::strlen(in) + 1);
        return;
    }
    // Growing: open room for each occurrence in turn and continue after the inserted text.
    char* at = std::strstr(text, from);
    while (at != nullptr) {
        // The whole tail moves once per occurrence, so many matches in a long text are costly.
        // Because the search resumes behind the insertion, a to that contains from does not grow
        // without end.
        std::memmove(at + toLength, at + fromLength, std::strlen(at + fromLength) + 1);
        std::memcpy(at, to, toLength);
        at = std::strstr(at + toLength, from);
    }
}

int16_t StrReplaceAllN(char* text, uint32_t size, const char* from, const char* to) {
    size_t length = strnlen(text, size);
    if (length >= size) return -1;
    size_t fromLength = std::strlen(from);
    if (fromLength == 0) return 0;
    size_t toLength = std::strlen(to);
    if (toLength > fromLength) {
        size_t count = CountOccurrences(text, from, fromLength);
        // Dividing the spare room avoids a product that could overflow. With size 10, length 5 and
        // "a" becoming "abc", 4 spare bytes at 2 each allow two occurrences.
        if (count > (size - 1 - length) / (toLength - fromLength)) return -1;
    }
    StrReplaceAll(text, from, to);
    return 0;
}

// ---- insert ----

void StrPrepend(char* text, const char* prefix) {
    size_t length = std::strlen(text);
    size_t prefixLength = std::strlen(prefix);
    if (prefixLength == 0) return;
    // A prefix taken from the text itself moves along with it.
    std::less_equal<const char*> le;
    // std::less_equal orders pointers even when they belong to different arrays, which the plain
    // operator does not promise. For "abcd" with the prefix at its "cd", the gap moves that "cd"
    // up by 2, so it is read from there and the result is "cdabcd".
    bool inside = le(text, prefix) && le(prefix, text + length);
    OpenFront(text, length, prefixLength);
    std::memmove(text, inside ? prefix + prefixLength : prefix, prefixLength);
}

int16_t StrPrependN(char* text, uint32_t size, const char* prefix) {
    size_t length = strnlen(text, size);
    // The length test must come first: without a NUL inside size, size - 1 - length would wrap and
    // let any prefix through.
    if (length >= size || std::strlen(prefix) > size - 1 - length) return -1;
    StrPrepend(text, prefix);
    return 0;
}

void StrPrependChar(char* text, char c) {
    OpenFront(text, std::strlen(text), 1);
    text[0] = c;
}

void StrPrependFill(char* text, char c, uint32_t n) {
    // At most 255 characters are inserted; an n of 300 counts as 255.
    size_t count = n > 255 ? 255 : n;
    OpenFront(text, std::strlen(text), count);
    std::memset(text, c, count);
}

void StrAppendChar(char* text, char c) {
    size_t length = std::strlen(text);
    text[length] = c;
    text[length + 1] = '\0';
}

void StrInsertCharSorted(char* text, char c) {
    size_t at = 0;
    while (text[at] != '\0' && Byte(text[at]) < Byte(c)) ++at;
    OpenFront(text + at, std::strlen(text + at), 1);
    text[at] = c;
}

void StrCutAtBracket(char* text) {
    char* bracket = std::strchr(text, '[');
    if (bracket != nullptr) *bracket = '\0';
}

int16_t StrCutAtN(char* text, char c) {
    // At most 256 characters are examined; when neither c nor the end is among them, the text is
    // cut there and 256 is returned.
    constexpr int16_t Reach = 256;
    int16_t i = 0;
    for (; i < Reach && text[i] != '\0'; ++i) {
        if (text[i] == c) break;
    }
    text[i] = '\0';
    return i;
}
