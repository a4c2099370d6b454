// Tests, positions and searches over a text, fields between separators, and the ordering of
// two texts. Nothing here writes except the field and part copies; only the front/end split
// reports, when it has to cut a part at 80 characters.
#include <cstring>

#include "base/msg.h"
#include "base/str.h"

namespace {

// Scans texts from the left to test, locate, count and extract. The field functions number fields
// from 0 and share FindField, which works with either separator type and yields a range that
// CopySpan copies or ParseShort reads. Unsized forms take the same path as sized ones with
// SIZE_MAX as the size. Returned positions point into the caller's own text with const cast away,
// and the StrForEach functions let their callback change that text during the walk.
uint8_t Byte(char c) { return static_cast<uint8_t>(c); }

int32_t Count32(size_t n) { return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n); }

// A field as a range of the text.
struct Span {
    // Half open: end points at the separator or the NUL, and begin == end is an empty field.
    const char* begin;
    const char* end;
};

// The next separator at or after p, or null. A separator of length 0 never occurs.
struct CharSep {
    char c;
    // strchr would find the terminating NUL, and stepping over it by Length() would leave the
    // text.
    const char* Next(const char* p) const { return c == '\0' ? nullptr : std::strchr(p, c); }
    size_t Length() const { return 1; }
};
struct StrSep {
    const char* s;
    size_t length;
    // strstr finds an empty pattern everywhere, so an empty separator is treated as absent and the
    // whole text is field 0.
    const char* Next(const char* p) const { return length == 0 ? nullptr : std::strstr(p, s); }
    size_t Length() const { return length; }
};

template <typename Sep>
bool FindField(const char* text, const Sep& sep, int16_t n, Span* field) {
    if (n < 0) return false;
    const char* p = text;
    // Steps over n separators: in "a;b;c" field 2 is "c" and field 3 does not exist, while "a;"
    // has an empty field 1.
    for (int16_t k = 0; k < n; ++k) {
        const char* at = sep.Next(p);
        if (at == nullptr) return false;
        p = at + sep.Length();
    }
    const char* end = sep.Next(p);
    *field = {p, end != nullptr ? end : p + std::strlen(p)};
    return true;
}

// Copies [begin, end) into out, at most size - 1 characters, and terminates.
void CopySpan(const Span& span, char* out, size_t size) {
    size_t n = static_cast<size_t>(span.end - span.begin);
    // The size must be at least 1, or size - 1 wraps; SIZE_MAX in effect switches the limit off.
    if (n > size - 1) n = size - 1;
    std::memcpy(out, span.begin, n);
    out[n] = '\0';
}

template <typename Sep>
int16_t Field(const char* text, const Sep& sep, int16_t n, char* out, size_t size) {
    if (size == 0) return -1;
    // Cleared before the search, so a missing field leaves an empty text rather than old content.
    out[0] = '\0';
    Span field{};
    if (!FindField(text, sep, n, &field)) return -1;
    CopySpan(field, out, size);
    return 0;
}

// A field read as StrGetShort reads a text, without looking past the field's end.
int16_t ParseShort(const Span& field) {
    const char* p = field.begin;
    while (p < field.end && ((Byte(*p) >= 1 && Byte(*p) <= 32) || *p == ',')) ++p;
    bool negative = p < field.end && *p == '-';
    if (negative) ++p;
    uint32_t value = 0;
    for (; p < field.end && *p >= '0' && *p <= '9'; ++p) {
        value = value * 10U + static_cast<uint32_t>(*p - '0');
    }
    if (negative) value = 0U - value;
    // Just the low 16 bits are kept, so "65537" gives 1; a field without digits gives 0.
    return static_cast<int16_t>(value);
}

int16_t FieldShort(const char* text, const char* sep, int16_t n, int16_t* out, int16_t def) {
    Span field{};
    // The default stands in for a missing field only; an empty field exists and yields 0 with
    // result 0.
    if (!FindField(text, StrSep{sep, std::strlen(sep)}, n, &field)) {
        *out = def;
        return -1;
    }
    *out = ParseShort(field);
    return 0;
}

// A null start means the beginning of the text, and a null or absent end means its end; only a
// start that is given but not found fails.
char* Between(const char* text, const char* start, const char* end, char* out, size_t size) {
    if (size == 0) return nullptr;
    out[0] = '\0';
    const char* begin = text;
    if (start != nullptr) {
        const char* at = std::strstr(text, start);
        if (at == nullptr) return nullptr;
        begin = at + std::strlen(start);
    }
    const char* stop = end != nullptr ? std::strstr(begin, end) : nullptr;
    if (stop == nullptr) stop = begin + std::strlen(begin);
    CopySpan({begin, stop}, out, size);
    StrTrim(out);
    // Points into the text, not at the copy, so blanks trimmed from out may still stand at this
    // position.
    return const_cast<char*>(begin);
}

// Copies at most 80 characters and terminates.
void CopyPart(char* out, const char* from, size_t n) {
    constexpr size_t PartMax = 80;
    if (n > PartMax) n = PartMax;
    std::memcpy(out, from, n);
    out[n] = '\0';
}

}  // namespace

// ---- tests and positions ----

int16_t StrIsBlank(const char* text) {
    // An empty text never enters the loop and counts as blank.
    for (; *text != '\0'; ++text) {
        if (*text != ' ') return 0;
    }
    return 1;
}

int16_t StrIsBlankN(const char* text, uint32_t n) {
    for (uint32_t k = 0; k < n && text[k] != '\0'; ++k) {
        if (text[k] != ' ') return 0;
    }
    return 1;
}

int16_t StrHasText(const char* text) { return text == nullptr || StrIsBlank(text) ? 0 : 1; }

char StrLastChar(const char* text) {
    size_t length = std::strlen(text);
    return length == 0 ? '\0' : text[length - 1];
}

// For an empty text the result points at its NUL, so it can always be dereferenced.
char* StrLastPtr(const char* text) {
    size_t length = std::strlen(text);
    return const_cast<char*>(length == 0 ? text : text + length - 1);
}

char* StrFindLast(const char* text, char c) {
    // strrchr would report the terminator for a NUL, which is no character of the text.
    return c == '\0' ? nullptr : const_cast<char*>(std::strrchr(text, c));
}

uint16_t StrIndexN(const char* text, char c, uint32_t n) {
    // Without a match the result is n or the text's length, whichever is smaller, and it stops at
    // 65535 to fit the return type.
    uint32_t k = 0;
    while (k < n && k < UINT16_MAX && text[k] != '\0' && text[k] != c) ++k;
    return static_cast<uint16_t>(k);
}

int32_t StrSpanTo(const char* text, char c) {
    size_t k = 0;
    while (text[k] != '\0' && text[k] != c) ++k;
    return Count32(k);
}

int16_t StrIndex(const char* text, char c, int32_t* out) {
    *out = StrSpanTo(text, c);
    // The scan ends at c or at the NUL, and the character there tells which. Looking for 'x' in
    // "abc" sets *out to 3 and returns -1.
    return c != '\0' && text[*out] == c ? int16_t{0} : int16_t{-1};
}

int32_t StrCountChar(const char* text, char c) {
    if (c == '\0') return 0;
    int32_t count = 0;
    for (; *text != '\0'; ++text) count += *text == c ? 1 : 0;
    return count;
}

int32_t StrCountStr(const char* text, const char* pattern) {
    size_t length = std::strlen(pattern);
    if (length == 0) return 0;
    // Counted without overlap: "aaa" holds "aa" once.
    size_t count = 0;
    for (const char* at = std::strstr(text, pattern); at != nullptr;
         at = std::strstr(at + length, pattern)) {
        ++count;
    }
    return Count32(count);
}

int16_t StrContains(const char* text, const char* pattern) {
    return std::strstr(text, pattern) != nullptr ? 1 : 0;
}

int16_t StrFindPos(const char* text, const char* pattern, int32_t* out) {
    const char* at = std::strstr(text, pattern);
    // *out keeps its old value when nothing is found.
    if (at == nullptr) return -1;
    *out = Count32(static_cast<size_t>(at - text));
    return 0;
}

int16_t StrForEachChar(char* text, char c, StrEachFn fn) {
    if (c == '\0') return 0;
    for (char* at = std::strchr(text, c); at != nullptr; at = std::strchr(at + 1, c)) {
        int16_t result = fn(at);
        // A nonzero answer from the callback ends the walk and becomes the result.
        if (result != 0) return result;
        if (*at == '\0') break;  // the function ended the text here
    }
    return 0;
}

int16_t StrForEachStr(char* text, const char* pattern, StrEachFn fn) {
    size_t length = std::strlen(pattern);
    if (length == 0) return 0;
    for (char* at = std::strstr(text, pattern); at != nullptr;
         at = std::strstr(at + length, pattern)) {
        int16_t result = fn(at);
        if (result != 0) return result;
        // If the callback put a NUL within the match, at + length would lie beyond the new end, so
        // the search must not resume there.
        if (strnlen(at, length) < length) break;  // the function cut the text inside it
    }
    return 0;
}

// ---- fields ----

int16_t StrFieldChar(const char* text, char c, int16_t n, char* out) {
    return Field(text, CharSep{c}, n, out, SIZE_MAX);
}

int16_t StrFieldCharN(const char* text, char c, int16_t n, char* out, uint32_t size) {
    return Field(text, CharSep{c}, n, out, size);
}

int16_t StrFieldStr(const char* text, const char* sep, int16_t n, char* out) {
    return Field(text, StrSep{sep, std::strlen(sep)}, n, out, SIZE_MAX);
}

int16_t StrFieldStrN(const char* text, const char* sep, int16_t n, char* out, uint32_t size) {
    return Field(text, StrSep{sep, std::strlen(sep)}, n, out, size);
}

int16_t StrFieldShort(const char* text, const char* sep, int16_t n, int16_t* out) {
    return FieldShort(text, sep, n, out, 0);
}

int16_t StrFieldShortDef(const char* text, const char* sep, int16_t n, int16_t* out, int16_t def) {
    return FieldShort(text, sep, n, out, def);
}

char* StrFindSepGetFrontEnd(const char* text, const char* sep, char* front, char* end) {
    constexpr size_t PartMax = 80;
    const char* at = std::strstr(text, sep);
    // Without the separator neither part is written.
    if (at == nullptr) return nullptr;
    size_t pos = static_cast<size_t>(at - text);
    // Capped so that the position fits the %u of the messages.
    auto shownPos = static_cast<unsigned>(pos > UINT32_MAX ? UINT32_MAX : pos);
    if (pos > PartMax) MsgError("StrFindSepGetFrontEnd: pos=%u", shownPos);
    CopyPart(front, text, pos);
    end[0] = '\0';
    const char* rest = at + std::strlen(sep);
    size_t restLength = std::strlen(rest);
    if (restLength > PartMax) MsgError("StrFindSepGetFrontEnd: pos=%u", shownPos);
    CopyPart(end, rest, restLength);
    return front;
}

char* StrBetween(const char* text, const char* start, const char* end, char* out) {
    return Between(text, start, end, out, SIZE_MAX);
}

char* StrBetweenN(const char* text, const char* start, const char* end, char* out, uint32_t size) {
    return Between(text, start, end, out, size);
}

// ---- ordering ----

int16_t StrCmpOrder(const char* a, const char* b) {
    for (size_t i = 0;; ++i) {
        uint8_t ca = Byte(a[i]);
        uint8_t cb = Byte(b[i]);
        if (ca == cb) {
            if (ca == 0) return 0;
            continue;
        }
        if (ca == 0) return -1;
        if (cb == 0) return 1;
        return ca < cb ? -2 : 2;
    }
}

int16_t StrInRange(const char* low, const char* x, const char* high) {
    // Only a 2 breaks the upper bound, so texts that begin with high still belong to the range:
    // "abc" lies within "a" to "ab" because its comparison with "ab" gives 1. At the lower end any
    // positive result excludes x.
    return StrCmpOrder(low, x) > 0 || StrCmpOrder(x, high) == 2 ? 0 : 1;
}
