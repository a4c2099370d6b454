/// @file
/// Byte buffers: a growable memory block with a fill count. The generic layer works on any
/// element size and on the caller's three variables (data, capacity, count, passed by address)
/// so that any record can embed them; the Buffer layer adds appending, inserting, formatted
/// text, files and re-flowed text files. Bytes past count are zero after every growth.
/// Nothing here reports a message (except the abort of a shift beyond the count); results
/// tell the failures apart.
#pragma once

#include <cstdint>

#include "../base/api.h"

RASTREX_API_BEGIN

/// A growable byte area.
struct Buffer {
    uint8_t* data;      ///< a memory block (base/ptr.h), or null
    uint32_t capacity;  ///< elements the block holds
    uint32_t count;     ///< elements in use
};

inline constexpr uint32_t BufferMaxBytes = 2000000000;  ///< the largest block one resize makes
inline constexpr uint32_t BufferMaxCount = 16000000;    ///< count after appending or inserting

/// Sort order of two elements: negative, 0 or positive.
using BufferCompareFn = int16_t (*)(const void* element, const void* other);

// ---- generic layer; data is the address of the caller's pointer variable ----

/// Resizes the block to @p n elements of @p size bytes, keeping the contents and zeroing what
/// it gains; the count is not changed.
/// @return 0; -1 when the block could not be resized (nothing changes); -2 for a size below 1
/// or more than BufferMaxBytes bytes.
int16_t BufferGenSetSize(int16_t size, void* data, uint32_t* capacity, uint32_t* count, uint32_t n);
/// Starts the three variables afresh (no block, nothing counted; an old block is not freed)
/// and gives them a zeroed block of @p n elements. @return as BufferGenSetSize.
int16_t BufferGenInit(int16_t size, void* data, uint32_t* capacity, uint32_t* count, uint32_t n);
/// Moves the bytes from @p from to the end so that they start at @p to, and the count with
/// them. @return 0, or -1 when the result would not fit the capacity. A start beyond the count
/// ends the program: "BufferGenShift: pos=%lu n=%lu" (MsgAbort).
int16_t BufferGenShift(void* data, uint32_t* capacity, uint32_t* count, uint32_t from, uint32_t to);
/// BufferGenShift counted in elements of @p size bytes; -1 also for a size below 1.
int16_t BufferGenShiftN(int16_t size, void* data, uint32_t* capacity, uint32_t* count,
                        uint32_t from, uint32_t to);
/// Quicksorts the count elements with @p compare.
/// @return 0, or -1 when its two work elements cannot be had (nothing sorted).
int16_t BufferGenSort(int16_t size, void* data, uint32_t* capacity, uint32_t* count,
                      BufferCompareFn compare);

// ---- the generic layer on a Buffer's fields ----

/// BufferGenSetSize on the buffer's fields, in elements of @p size bytes.
int16_t BufferSetSizeN(int16_t size, Buffer* buffer, uint32_t n);
/// BufferGenInit on the buffer's fields.
int16_t BufferInitN(int16_t size, Buffer* buffer, uint32_t n);
/// BufferGenShiftN on the buffer's fields.
int16_t BufferShiftN(int16_t size, Buffer* buffer, uint32_t from, uint32_t to);
/// BufferGenSort on the buffer's fields.
int16_t BufferSortN(int16_t size, Buffer* buffer, BufferCompareFn compare);
/// Zeroes the whole capacity and sets the count to 0; the block is kept.
void BufferClearN(int16_t size, Buffer* buffer);

// ---- bytes ----

/// BufferSetSizeN for bytes.
int16_t BufferSetSize(Buffer* buffer, uint32_t size);
/// BufferInitN for bytes.
int16_t BufferInit(Buffer* buffer, uint32_t size);
/// A new record with a zeroed block of @p size bytes (empty when its block cannot be had),
/// freed with BufferDelete; null only when the record cannot be had. Nothing reported.
Buffer* BufferNew(uint32_t size);
/// Zeroes the bytes and sets the count to 0; the block is kept.
void BufferClear(Buffer* buffer);
/// Frees the block; capacity and count become 0.
void BufferRelease(Buffer* buffer);
/// Frees a record of BufferNew with its block and sets *buffer to null; nothing for null.
void BufferDelete(Buffer** buffer);
/// Bytes between the count and the capacity.
uint32_t BufferFreeSpace(const Buffer* buffer);

/// Appends @p length bytes from @p source (which may lie inside the buffer), growing the block
/// as needed.
/// @return 0; -1 when the count would pass BufferMaxCount; -2 when the block could not grow.
int16_t BufferAppend(Buffer* buffer, const void* source, uint32_t length);
/// Inserts @p length bytes at @p position (the end when it lies beyond the count).
/// @return as BufferAppend.
int16_t BufferInsert(Buffer* buffer, uint32_t position, const void* source, uint32_t length);
/// Appends a text without its NUL; -1 also for a text longer than 32767 bytes.
int16_t BufferAppendStr(Buffer* buffer, const char* text);
/// Appends one byte. @return as BufferAppend.
int16_t BufferAppendChar(Buffer* buffer, char c);
/// Formats at most 255 characters and appends them; a longer text is refused with -1.
[[gnu::format(printf, 2, 3)]] int16_t BufferPrintf(Buffer* buffer, const char* format, ...);
/// Appends the bytes of @p other. @return as BufferAppend.
int16_t BufferAppendBuffer(Buffer* buffer, const Buffer* other);
/// BufferGenShift on the buffer's bytes.
int16_t BufferShift(Buffer* buffer, uint32_t from, uint32_t to);

/// Reads @p length bytes at @p pos of the open file @p handle into the cleared buffer; a zero
/// byte follows them. @return 0; -1 when the block could not be resized; -2 when the read
/// failed.
int16_t BufferReadAt(Buffer* buffer, int32_t handle, int32_t pos, uint32_t length);
/// The whole file at @p path into the buffer, as BufferReadAt.
/// @return 0; -1 when the file cannot be opened; -3 when it could not be read.
int16_t BufferLoad(Buffer* buffer, const char* path);
/// Writes the buffer's bytes to a new or truncated file at @p path.
/// @return 0; -1 when the file cannot be created; -2 when not everything was written.
int16_t BufferSave(Buffer* buffer, const char* path);
/// Appends a text file's lines, each behind a blank; a width above 0 re-flows paragraphs into
/// lines of at most @p width characters ended by CR LF.
/// @return 0, or -1 when the file cannot be opened.
int16_t BufferLoadText(Buffer* buffer, const char* path, int16_t width);

RASTREX_API_END
