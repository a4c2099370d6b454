// Byte buffers: size changes through the memory blocks, shifting, appending and inserting,
// loading and saving, a quicksort that recurses into its smaller side only, and the re-flowing
// of text files into lines of a given width.
#include "base/buffer.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/file.h"
#include "base/msg.h"
#include "base/ptr.h"

namespace {

uint8_t*& DataOf(void* data) { return *static_cast<uint8_t**>(data); }

// The state of the sort in progress (one at a time; a comparison must not sort again).
uint8_t* sortPivot = nullptr;
uint8_t* sortSwap = nullptr;
uint8_t* sortBase = nullptr;
size_t sortSize = 0;
BufferCompareFn sortCompare = nullptr;

uint8_t* Element(int32_t index) { return sortBase + static_cast<size_t>(index) * sortSize; }

void Exchange(uint8_t* a, uint8_t* b) {
    std::memcpy(sortSwap, a, sortSize);
    std::memcpy(a, b, sortSize);
    std::memcpy(b, sortSwap, sortSize);
}

// Partitions lo..hi around a copy of its middle element, sorts the smaller side by recursion
// and goes on with the larger one, so the depth stays logarithmic. The scans are held inside
// the range, which keeps a comparison that contradicts itself from running off the ends; with
// a consistent one they stop there anyway.
void SortRange(int32_t lo, int32_t hi) {
    for (;;) {
        int32_t i = lo;
        int32_t j = hi;
        std::memcpy(sortPivot, Element(lo + (hi - lo) / 2), sortSize);
        while (j >= i) {
            while (i < hi && sortCompare(Element(i), sortPivot) < 0) ++i;
            while (j > lo && sortCompare(Element(j), sortPivot) > 0) --j;
            if (j >= i) {
                if (sortCompare(Element(i), Element(j)) != 0) Exchange(Element(i), Element(j));
                ++i;
                --j;
            }
        }
        if (j - lo < hi - i) {
            if (lo < j) SortRange(lo, j);
            if (i >= hi) return;
            lo = i;
        } else {
            if (i < hi) SortRange(i, hi);
            if (lo >= j) return;
            hi = j;
        }
    }
}

int16_t Shift(uint8_t* data, uint32_t* capacity, uint32_t* count, uint64_t from, uint64_t to) {
    if (to == from) return 0;
    if (*count < from) {
        MsgAbort("BufferGenShift: pos=%lu n=%lu", static_cast<unsigned long>(from),
                 static_cast<unsigned long>(*count));
    }
    uint64_t newCount = *count + to - from;
    if (newCount > *capacity) return -1;
    size_t moved = *count - static_cast<size_t>(from);
    if (moved > 0) std::memmove(data + to, data + from, moved);
    *count = static_cast<uint32_t>(newCount);
    return 0;
}

bool Inside(const Buffer* buffer, const void* source) {
    const auto* at = static_cast<const uint8_t*>(source);
    return buffer->data != nullptr && at >= buffer->data && at < buffer->data + buffer->capacity;
}

// ---- re-flowing text ----

constexpr int LineSize = 256;  // one line read, terminator included

struct Reflow {
    Buffer* buffer;
    int32_t width;
    int32_t column;
};

void EndLine(Reflow& r) {
    BufferAppend(r.buffer, "\r\n", 2);
    r.column = 0;
}

// Cuts the line ends and blanks a line read from a text file may carry.
size_t CleanLine(char* line) {
    size_t length = std::strlen(line);
    if (length > 0 && line[length - 1] == 26) line[--length] = '\0';
    if (length > 0 && line[length - 1] == '\n') line[--length] = '\0';
    if (length > 0 && line[length - 1] == '\r') line[--length] = '\0';
    while (length > 0 && line[length - 1] == ' ') line[--length] = '\0';
    for (size_t i = 0; i < length; ++i) {
        if (line[i] == '\t') line[i] = ' ';
    }
    return length;
}

void ReflowLine(Reflow& r, const char* read) {
    char line[LineSize + 1];  // the line and the blank put in front of it
    std::memcpy(line + 1, read, std::strlen(read) + 1);
    char* text = line + 1;
    for (;;) {
        // Every output piece starts with a blank; there is always room in front of text.
        if (text[0] != ' ') *--text = ' ';
        int32_t length = static_cast<int32_t>(std::strlen(text));
        bool blank = std::strspn(text, " ") == static_cast<size_t>(length);
        if (blank) {
            if (r.column > 0) EndLine(r);
            EndLine(r);
            return;
        }
        if (r.column + length <= r.width) {
            BufferAppend(r.buffer, text, static_cast<uint32_t>(length));
            r.column += length;
            return;
        }
        int32_t p = length;
        while (p >= 1 && !(text[p] == ' ' && r.column + p <= r.width)) --p;
        if (p >= 1) {
            BufferAppend(r.buffer, text, static_cast<uint32_t>(p));
            EndLine(r);
            text += p + 1;
            continue;
        }
        if (r.column > 0) {
            // Nothing fits behind what the output line holds: start a new one.
            EndLine(r);
            continue;
        }
        // A word longer than the width: break it at the width. The blank in front takes
        // one column, so a width of 1 still carries one character per line.
        int32_t cut = r.width < 2 ? 2 : r.width;
        if (cut >= length) {
            BufferAppend(r.buffer, text, static_cast<uint32_t>(length));
            r.column = length;
            return;
        }
        BufferAppend(r.buffer, text, static_cast<uint32_t>(cut));
        EndLine(r);
        text += cut;
    }
}

}  // namespace

int16_t BufferGenSetSize(int16_t size, void* data, uint32_t* capacity, uint32_t* /*count*/,
                         uint32_t n) {
    if (size <= 0) return -2;
    uint64_t bytes = static_cast<uint64_t>(size) * n;
    if (bytes > BufferMaxBytes) return -2;
    if (PtrRealloc(data, static_cast<uint32_t>(bytes)) != 0) return -1;
    uint64_t oldBytes = static_cast<uint64_t>(size) * *capacity;
    *capacity = n;
    if (bytes > oldBytes) {
        std::memset(DataOf(data) + oldBytes, 0, static_cast<size_t>(bytes - oldBytes));
    }
    return 0;
}

int16_t BufferGenInit(int16_t size, void* data, uint32_t* capacity, uint32_t* count, uint32_t n) {
    DataOf(data) = nullptr;
    *capacity = 0;
    *count = 0;
    return BufferGenSetSize(size, data, capacity, count, n);
}

int16_t BufferGenShift(void* data, uint32_t* capacity, uint32_t* count, uint32_t from,
                       uint32_t to) {
    return Shift(DataOf(data), capacity, count, from, to);
}

int16_t BufferGenShiftN(int16_t size, void* data, uint32_t* capacity, uint32_t* count,
                        uint32_t from, uint32_t to) {
    if (size <= 0) return -1;
    auto unit = static_cast<uint64_t>(size);
    uint64_t capacityBytes = *capacity * unit;
    uint64_t countBytes = *count * unit;
    // Sizes come from BufferGenSetSize, so both fit 32 bits; anything else cannot be shifted.
    if (capacityBytes > UINT32_MAX || countBytes > UINT32_MAX) return -1;
    auto capacity32 = static_cast<uint32_t>(capacityBytes);
    auto count32 = static_cast<uint32_t>(countBytes);
    int16_t result = Shift(DataOf(data), &capacity32, &count32, from * unit, to * unit);
    *capacity = static_cast<uint32_t>(capacity32 / unit);
    *count = static_cast<uint32_t>(count32 / unit);
    return result;
}

int16_t BufferGenSort(int16_t size, void* data, uint32_t* /*capacity*/, uint32_t* count,
                      BufferCompareFn compare) {
    if (size <= 0) return -1;
    auto bytes = static_cast<uint32_t>(size);
    sortPivot = static_cast<uint8_t*>(PtrAllocRaw(bytes));
    sortSwap = static_cast<uint8_t*>(PtrAllocRaw(bytes));
    if (sortPivot == nullptr || sortSwap == nullptr) {
        PtrFree(&sortPivot);
        PtrFree(&sortSwap);
        return -1;
    }
    // Indices are 32-bit here: a buffer of more than 32767 elements sorts as well.
    if (*count >= 2 && *count <= INT32_MAX) {
        sortBase = DataOf(data);
        sortSize = bytes;
        sortCompare = compare;
        SortRange(0, static_cast<int32_t>(*count - 1));
        sortBase = nullptr;
        sortCompare = nullptr;
    }
    PtrFree(&sortPivot);
    PtrFree(&sortSwap);
    return 0;
}

int16_t BufferSetSizeN(int16_t size, Buffer* buffer, uint32_t n) {
    return BufferGenSetSize(size, &buffer->data, &buffer->capacity, &buffer->count, n);
}

int16_t BufferInitN(int16_t size, Buffer* buffer, uint32_t n) {
    return BufferGenInit(size, &buffer->data, &buffer->capacity, &buffer->count, n);
}

int16_t BufferShiftN(int16_t size, Buffer* buffer, uint32_t from, uint32_t to) {
    return BufferGenShiftN(size, &buffer->data, &buffer->capacity, &buffer->count, from, to);
}

int16_t BufferSortN(int16_t size, Buffer* buffer, BufferCompareFn compare) {
    return BufferGenSort(size, &buffer->data, &buffer->capacity, &buffer->count, compare);
}

void BufferClearN(int16_t size, Buffer* buffer) {
    if (buffer->data != nullptr && size > 0) {
        std::memset(buffer->data, 0, static_cast<size_t>(size) * buffer->capacity);
    }
    buffer->count = 0;
}

int16_t BufferSetSize(Buffer* buffer, uint32_t size) { return BufferSetSizeN(1, buffer, size); }

int16_t BufferInit(Buffer* buffer, uint32_t size) { return BufferInitN(1, buffer, size); }

Buffer* BufferNew(uint32_t size) {
    auto* buffer = static_cast<Buffer*>(PtrAlloc(sizeof(Buffer)));
    if (buffer == nullptr) return nullptr;
    if (BufferInit(buffer, size) != 0) {
        buffer->data = nullptr;
        buffer->capacity = 0;
        buffer->count = 0;
    }
    return buffer;
}

void BufferClear(Buffer* buffer) { BufferClearN(1, buffer); }

void BufferRelease(Buffer* buffer) {
    PtrFree(&buffer->data);
    buffer->capacity = 0;
    buffer->count = 0;
}

void BufferDelete(Buffer** buffer) {
    if (*buffer == nullptr) return;
    BufferRelease(*buffer);
    PtrFree(buffer);
}

uint32_t BufferFreeSpace(const Buffer* buffer) {
    return buffer->capacity >= buffer->count ? buffer->capacity - buffer->count : 0;
}

int16_t BufferAppend(Buffer* buffer, const void* source, uint32_t length) {
    return BufferInsert(buffer, buffer->count, source, length);
}

int16_t BufferInsert(Buffer* buffer, uint32_t position, const void* source, uint32_t length) {
    uint64_t newCount = uint64_t{buffer->count} + length;
    if (newCount > BufferMaxCount) return -1;
    if (length == 0) return 0;
    // Bytes taken from the buffer itself would move with a resize or the opening gap.
    uint8_t* copy = nullptr;
    if (Inside(buffer, source)) {
        copy = static_cast<uint8_t*>(PtrDup(source, length));
        if (copy == nullptr) return -2;
        source = copy;
    }
    if (newCount > buffer->capacity &&
        BufferSetSize(buffer, static_cast<uint32_t>(newCount)) != 0) {
        PtrFree(&copy);
        return -2;
    }
    if (position > buffer->count) position = buffer->count;
    if (position < buffer->count) {
        std::memmove(buffer->data + position + length, buffer->data + position,
                     buffer->count - position);
    }
    std::memcpy(buffer->data + position, source, length);
    buffer->count = static_cast<uint32_t>(newCount);
    PtrFree(&copy);
    return 0;
}

int16_t BufferAppendStr(Buffer* buffer, const char* text) {
    size_t length = std::strlen(text);
    if (length > INT16_MAX) return -1;
    return BufferAppend(buffer, text, static_cast<uint32_t>(length));
}

int16_t BufferAppendChar(Buffer* buffer, char c) { return BufferAppend(buffer, &c, 1); }

int16_t BufferPrintf(Buffer* buffer, const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (length < 0 || length >= static_cast<int>(sizeof text)) return -1;
    return BufferAppendStr(buffer, text);
}

int16_t BufferAppendBuffer(Buffer* buffer, const Buffer* other) {
    return BufferAppend(buffer, other->data, other->count);
}

int16_t BufferShift(Buffer* buffer, uint32_t from, uint32_t to) {
    return BufferGenShift(&buffer->data, &buffer->capacity, &buffer->count, from, to);
}

int16_t BufferReadAt(Buffer* buffer, int32_t handle, int32_t pos, uint32_t length) {
    if (length >= BufferMaxBytes) return -1;
    if (length >= buffer->capacity && BufferSetSize(buffer, length + 1) != 0) return -1;
    BufferClear(buffer);
    if (FileReadAt(handle, pos, buffer->data, static_cast<int32_t>(length)) != 0) return -2;
    buffer->count = length;
    return 0;
}

int16_t BufferLoad(Buffer* buffer, const char* path) {
    int32_t handle = FileOpenRead(path);
    if (handle < 0) return -1;
    int32_t length = FileLength(handle);
    int16_t result = -3;
    if (length >= 0 && BufferReadAt(buffer, handle, 0, static_cast<uint32_t>(length)) == 0) {
        result = 0;
    }
    FileClose(&handle);
    return result;
}

int16_t BufferSave(Buffer* buffer, const char* path) {
    int32_t handle = FileCreate(path);
    if (handle < 0) return -1;
    int16_t result = 0;
    if (buffer->count > INT32_MAX ||
        FileWriteAt(handle, 0, buffer->data, static_cast<int32_t>(buffer->count)) != 0) {
        result = -2;
    }
    if (FileClose(&handle) != 0) result = -2;
    return result;
}

int16_t BufferLoadText(Buffer* buffer, const char* path, int16_t width) {
    std::FILE* file = FileOpenStream(path, "r");
    if (file == nullptr) return -1;
    Reflow reflow{buffer, width, 0};
    char line[LineSize];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        if (width <= 0) {
            // As a text-mode read gives it: a CR LF line end arrives as a line feed.
            size_t length = std::strlen(line);
            if (length >= 2 && line[length - 2] == '\r' && line[length - 1] == '\n') {
                line[length - 2] = '\n';
                line[length - 1] = '\0';
            }
            BufferAppendChar(buffer, ' ');
            BufferAppendStr(buffer, line);
            continue;
        }
        CleanLine(line);
        ReflowLine(reflow, line);
    }
    std::fclose(file);
    return 0;
}
