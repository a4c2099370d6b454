// Formatted text into the caller's buffers and text copies in memory blocks. One formatted
// text is at most 255 characters (a 256-byte work buffer on the stack); only the bounded forms
// check the destination.
#include <cstdio>
#include <cstring>

#include "base/ptr.h"
#include "base/str.h"

namespace {

// Expands printf-style arguments into text and passes it on. The variadic forms first write into a
// local line through FormatLine, so their arguments may point into the text being changed, and
// then call a plain-text operation. StrVFormat and StrVFormatN write straight into the destination
// and are not held to that line's size. The block forms keep a copy in the caller's variable,
// replacing the one before.
constexpr size_t FormatSize = 256;

[[gnu::format(printf, 2, 0)]] void FormatLine(char (&line)[FormatSize], const char* format,
                                              va_list args) {
    // A negative result is a formatting error; the empty line lets callers go on with a terminated
    // text.
    if (std::vsnprintf(line, sizeof line, format, args) < 0) line[0] = '\0';
}

}  // namespace

int32_t StrVFormat(char* buffer, const char* format, va_list args) {
    int n = std::vsprintf(buffer, format, args);
    if (n < 0) {
        buffer[0] = '\0';
        return 0;
    }
    return n;
}

int32_t StrVFormatN(char* buffer, uint32_t size, const char* format, va_list args) {
    if (size == 0) return -1;
    int n = std::vsnprintf(buffer, size, format, args);
    if (n < 0) {
        buffer[0] = '\0';
        return 0;
    }
    // A cut text stays in the buffer, terminated: 8 characters with size 8 leave 7 and return -1.
    return static_cast<uint32_t>(n) >= size ? -1 : n;
}

void StrAppendF(char* text, const char* format, ...) {
    char line[FormatSize];
    va_list args;
    va_start(args, format);
    FormatLine(line, format, args);
    va_end(args);
    std::strcat(text, line);
}

void StrPrependF(char* text, const char* format, ...) {
    char line[FormatSize];
    va_list args;
    va_start(args, format);
    FormatLine(line, format, args);
    va_end(args);
    StrPrepend(text, line);
}

int16_t StrAppendBounded(char* text, uint32_t size, const char* addition) {
    size_t length = strnlen(text, size);
    if (length >= size) return -1;
    size_t additionLength = std::strlen(addition);
    if (additionLength > size - 1 - length) return -1;
    // The addition may be the text itself, hence memmove and a length measured before anything is
    // written.
    std::memmove(text + length, addition, additionLength + 1);
    return 0;
}

int16_t StrAppendBoundedF(char* text, uint32_t size, const char* format, ...) {
    char line[FormatSize];
    va_list args;
    va_start(args, format);
    FormatLine(line, format, args);
    va_end(args);
    return StrAppendBounded(text, size, line);
}

char* StrDupBlock(const char* text) {
    if (text == nullptr) return nullptr;
    size_t length = std::strlen(text);
    // The length is passed on in 32 bits, so a larger one is refused here instead of being cut by
    // the cast.
    if (length >= UINT32_MAX) return nullptr;
    return PtrDupText(text, static_cast<uint32_t>(length));
}

int16_t StrSetBlock(char** variable, const char* text) {
    // Copy before freeing: the text may be the block the variable holds.
    char* copy = StrDupBlock(text);
    PtrFree(variable);
    *variable = copy;
    // A null text clears the variable and counts as success. On -1 the variable holds null, as the
    // former block was already given up.
    return text != nullptr && copy == nullptr ? int16_t{-1} : int16_t{0};
}

int16_t StrSetBlockF(char** variable, const char* format, ...) {
    char line[FormatSize];
    va_list args;
    va_start(args, format);
    FormatLine(line, format, args);
    va_end(args);
    return StrSetBlock(variable, line);
}
