// Byte buffers: a growable memory block with a fill count. The generic layer works on any
// element size and on the caller's three variables (data, capacity, count, passed by address)
// so that any record can embed them; the Buffer layer adds appending, inserting, formatted
// text, files and re-flowed text files. Bytes past count are zero after every growth.
#pragma once

#include <cstdint>

#include "../base/api.h"

RASTREX_API_BEGIN

struct Buffer {
    uint8_t* data;  // a memory block, or null
    uint32_t capacity;
    uint32_t count;
};

inline constexpr uint32_t BufferMaxBytes = 2000000000;  // one size change
inline constexpr uint32_t BufferMaxCount = 16000000;    // count after appending or inserting

// Sort order of two elements: negative, 0 or positive.
using BufferCompareFn = int16_t (*)(const void* element, const void* other);

// ---- generic layer; data is the address of the caller's pointer variable ----
// 0; -1 block not resized; -2 too large. count is not changed.
int16_t BufferGenSetSize(int16_t size, void* data, uint32_t* capacity, uint32_t* count, uint32_t n);
int16_t BufferGenInit(int16_t size, void* data, uint32_t* capacity, uint32_t* count, uint32_t n);
// Moves the bytes from `from` to the end so that they start at `to`; 0, or -1 when the result
// would not fit the capacity. A start beyond count ends the program.
int16_t BufferGenShift(void* data, uint32_t* capacity, uint32_t* count, uint32_t from, uint32_t to);
int16_t BufferGenShiftN(int16_t size, void* data, uint32_t* capacity, uint32_t* count,
                        uint32_t from, uint32_t to);
// Quicksort of the count elements; 0, or -1 when the work elements cannot be had.
int16_t BufferGenSort(int16_t size, void* data, uint32_t* capacity, uint32_t* count,
                      BufferCompareFn compare);

// ---- the generic layer on a Buffer's fields ----
int16_t BufferSetSizeN(int16_t size, Buffer* buffer, uint32_t n);
int16_t BufferInitN(int16_t size, Buffer* buffer, uint32_t n);
int16_t BufferShiftN(int16_t size, Buffer* buffer, uint32_t from, uint32_t to);
int16_t BufferSortN(int16_t size, Buffer* buffer, BufferCompareFn compare);
void BufferClearN(int16_t size, Buffer* buffer);

// ---- bytes ----
int16_t BufferSetSize(Buffer* buffer, uint32_t size);
int16_t BufferInit(Buffer* buffer, uint32_t size);
// A new record (empty when its data cannot be had); null only when the record cannot be.
Buffer* BufferNew(uint32_t size);
void BufferClear(Buffer* buffer);
void BufferRelease(Buffer* buffer);
void BufferDelete(Buffer** buffer);
uint32_t BufferFreeSpace(const Buffer* buffer);

// 0; -1 over the count limit (or a text over 32767 bytes); -2 not resized.
int16_t BufferAppend(Buffer* buffer, const void* source, uint32_t length);
int16_t BufferInsert(Buffer* buffer, uint32_t position, const void* source, uint32_t length);
int16_t BufferAppendStr(Buffer* buffer, const char* text);
int16_t BufferAppendChar(Buffer* buffer, char c);
// Formats at most 255 characters; a longer text is refused with -1.
[[gnu::format(printf, 2, 3)]] int16_t BufferPrintf(Buffer* buffer, const char* format, ...);
int16_t BufferAppendBuffer(Buffer* buffer, const Buffer* other);
int16_t BufferShift(Buffer* buffer, uint32_t from, uint32_t to);

// Reads length bytes at pos into the cleared buffer; a zero byte follows them.
// 0; -1 not resized; -2 read failed.
int16_t BufferReadAt(Buffer* buffer, int32_t handle, int32_t pos, uint32_t length);
int16_t BufferLoad(Buffer* buffer, const char* path);  // 0; -1 not opened; -3 not read
int16_t BufferSave(Buffer* buffer, const char* path);  // 0; -1 not created; -2 not written
// Appends a text file's lines, each behind a blank; a width above 0 re-flows paragraphs into
// lines of at most width characters ended by CR LF. 0, or -1 when the file cannot be opened.
int16_t BufferLoadText(Buffer* buffer, const char* path, int16_t width);

RASTREX_API_END
