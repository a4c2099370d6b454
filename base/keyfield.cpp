// Keyed text fields. Takes texts that carry {name:value} fields, {=n} identifiers and blocks
// closed by "Ende", gives values, numbers and block spans; reads only, never writes such texts.
// The hard part is staying inside the fixed key and value buffers for any name or value.
#include "base/keyfield.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/str.h"

constinit int16_t StrKeySkipAt = 1;
constinit int16_t StrTextTitleMax = 75;

namespace {

constexpr size_t KeySize = 84;     // a key built from a name
constexpr size_t NumberSize = 84;  // a numeric value as text
constexpr size_t ValueSize = StrKeyValueMax + 1;

bool EndsWord(char c) { return static_cast<unsigned char>(c) <= 32 || c == '{' || c == ':'; }

// The key "{name:" or "{name[index]:"; false for a name too long for the key buffer.
bool MakeKey(char* key, const char* name, const int16_t* index) {
    if (std::strlen(name) > StrKeyNameMax) return false;
    int written = index == nullptr ? std::snprintf(key, KeySize, "{%s:", name)
                                   : std::snprintf(key, KeySize, "{%s[%hd]:", name, *index);
    return written > 0 && static_cast<size_t>(written) < KeySize;
}

// The value of the named field as a numeric text; null when absent or too long for a number.
const char* NumberText(const char* text, const char* name, char* number) {
    char value[ValueSize];
    const char* found = StrKeyGet(text, name, value);
    if (found == nullptr || std::strlen(value) >= NumberSize) return nullptr;
    std::strcpy(number, value);
    return found;
}

// The runtime's text-to-long of the platform the texts come from, whose long has 32 bits:
// values beyond its range stop at the range's ends.
int32_t TextToLong32(const char* number) {
    long value = std::strtol(number, nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

}  // namespace

const char* StrFindWord(const char* text, const char* word) {
    size_t length = std::strlen(word);
    if (length == 0) return nullptr;  // an empty word would be found everywhere, never end
    for (const char* p = std::strstr(text, word); p != nullptr; p = std::strstr(p + length, word)) {
        if (EndsWord(p[length])) return p;
    }
    return nullptr;
}

int16_t StrFindWordPos(const char* text, const char* word, int32_t* offset) {
    const char* found = StrFindWord(text, word);
    *offset = found != nullptr ? static_cast<int32_t>(found - text) : 0;
    return found != nullptr ? int16_t{0} : int16_t{-1};
}

const char* StrKeyFind(const char* text, const char* key, char* out) {
    out[0] = 0;
    const char* found = std::strstr(text, key);
    if (found == nullptr) return nullptr;
    const char* value = found + std::strlen(key);
    if (StrKeySkipAt != 0 && *value == '@') ++value;
    int32_t count = 0;
    while (count < StrKeyValueMax && static_cast<unsigned char>(value[count]) >= 32 &&
           value[count] != '}') {
        ++count;
    }
    if (value[count] != '}') return nullptr;
    std::memcpy(out, value, static_cast<size_t>(count));
    out[count] = 0;
    return found;
}

const char* StrKeyGet(const char* text, const char* name, char* out) {
    char key[KeySize];
    if (!MakeKey(key, name, nullptr)) {
        out[0] = 0;
        return nullptr;
    }
    return StrKeyFind(text, key, out);
}

const char* StrKeyGetIndexed(const char* text, const char* name, int16_t index, char* out) {
    char key[KeySize];
    if (!MakeKey(key, name, &index)) {
        out[0] = 0;
        return nullptr;
    }
    return StrKeyFind(text, key, out);
}

const char* StrKeyGetShort(const char* text, const char* name, int16_t* out) {
    char number[NumberSize];
    const char* found = NumberText(text, name, number);
    if (found != nullptr) *out = static_cast<int16_t>(TextToLong32(number));  // cut to 16 bits
    return found;
}

const char* StrKeyGetLong(const char* text, const char* name, int32_t* out) {
    char number[NumberSize];
    const char* found = NumberText(text, name, number);
    if (found != nullptr) *out = TextToLong32(number);
    return found;
}

const char* StrKeyGetDouble(const char* text, const char* name, double* out) {
    char number[NumberSize];
    const char* found = NumberText(text, name, number);
    if (found != nullptr) *out = std::strtod(number, nullptr);
    return found;
}

const char* StrKeyGetShortDef(const char* text, const char* name, int16_t* out, int16_t def) {
    *out = def;
    return StrKeyGetShort(text, name, out);
}

const char* StrKeyGetLongDef(const char* text, const char* name, int32_t* out, int32_t def) {
    *out = def;
    return StrKeyGetLong(text, name, out);
}

int16_t StrGetBraceNumber(const char* text, int16_t* out) {
    const char* start = std::strstr(text, "{=");
    if (start != nullptr) {
        start += 2;
    } else {
        start = std::strchr(text, '{');
        if (start != nullptr) ++start;
    }
    if (start == nullptr) {
        *out = 0;
        return -1;
    }
    StrGetShort(&start, out);
    return 0;
}

int16_t StrFrontText(const char* text, char* out) {
    int32_t n = StrIndexN(text, '{', StrFrontTextMax);
    const char* p = text;
    while (n > 0 && *p == ' ') {
        ++p;
        --n;
    }
    if (n > 0 && p[n - 1] == '\n') --n;
    if (n > 0 && p[n - 1] == '\r') --n;
    while (n > 0 && p[n - 1] == ' ') --n;
    std::memcpy(out, p, static_cast<size_t>(n));
    out[n] = 0;
    return static_cast<int16_t>(n);
}

int16_t StrBlockFind(const char* text, const char* key, const char** start, int32_t* length,
                     int16_t flags) {
    const char* head = StrFindWord(text, key);
    if (head == nullptr) return -1;
    const char* close = StrFindWord(head, "\nEnde");  // at the line feed before "Ende"
    if (close == nullptr) return -1;
    const char* first = nullptr;
    const char* end = nullptr;
    if ((flags & StrBlockWhole) != 0) {
        first = head;
        end = std::strchr(close + 1, '\n');
        if (end == nullptr) end = close + std::strlen(close);
    } else {
        first = std::strchr(head, '\n');  // never beyond close, which is a line feed itself
        first = first != nullptr ? first + 1 : head + std::strlen(head);
        end = close + 1;
    }
    *start = first;
    *length = static_cast<int32_t>(end - first);
    return 0;
}

int16_t StrTextMeasure(const char* title, const char* text, int32_t maxLines, int32_t maxCols,
                       int32_t* lines, int32_t* cols) {
    int32_t lineCount = 0;
    int32_t column = 0;
    int32_t widest = 0;
    bool visible = true;
    for (const char* p = text; *p != 0; ++p) {
        switch (*p) {
            case '\n':
                ++lineCount;
                column = 0;
                visible = true;
                break;
            case '\r': break;
            case '{': visible = false; break;
            case '}': visible = true; break;
            default:
                if (visible && ++column > widest) widest = column;
                break;
        }
    }
    uint32_t titleMax = StrTextTitleMax > 0 ? static_cast<uint32_t>(StrTextTitleMax) : 0;
    int32_t minimum = (title != nullptr ? StrIndexN(title, '{', titleMax) : 0) + 6;
    if (widest < minimum) widest = minimum;
    if (maxLines != 0 && lineCount > maxLines) lineCount = maxLines;
    if (maxCols != 0 && widest > maxCols) widest = maxCols;
    *lines = lineCount;
    *cols = widest;
    return 0;
}
