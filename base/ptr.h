/// @file
/// Memory blocks: every dynamic block of the library. A block is known by its address alone;
/// resizing keeps the contents and zero-fills what it gains.
#pragma once

#include <cstdint>

#include "../base/api.h"

RASTREX_API_BEGIN

/// An out-of-memory handler: gets the size that could not be had and returns 0 to have the
/// allocation tried again, anything else to give up.
using PtrNoMemFn = int16_t (*)(uint32_t size);

/// @name Out-of-memory handlers
/// Asked in this order when the platform refuses a block; none is set at start.
/// @{
extern PtrNoMemFn PtrNoMemHook1;  ///< asked first
extern PtrNoMemFn PtrNoMemHook2;  ///< asked second
extern PtrNoMemFn PtrNoMemHook3;  ///< asked last
/// @}

/// A new zero-filled block of @p size bytes; null when none can be had (nothing reported: the
/// caller reports with MsgErrorMemory).
void* PtrAlloc(uint32_t size);
/// As PtrAlloc, with undefined contents.
void* PtrAllocRaw(uint32_t size);
/// Resizes the block whose address the pointer variable at @p variable holds, keeping its
/// contents and zero-filling what it gains; a null variable gets a new block.
/// @return 0 with the variable set to the block's new address; -1 when the block cannot be
/// resized (reported as "PtrRealloc: handle changed" for an existing block; the variable and the
/// block stay as they were).
int16_t PtrRealloc(void* variable, uint32_t size);
/// Releases the block whose address the pointer variable at @p variable holds and sets the
/// variable to null; nothing for a null variable.
void PtrFree(void* variable);
/// A new block holding a copy of @p size bytes at @p source; null for a null source or when no
/// block can be had.
void* PtrDup(const void* source, uint32_t size);
/// A new block holding @p length characters of @p source and a NUL; null for a null source or
/// when no block can be had.
char* PtrDupText(const char* source, uint32_t length);

/// Size of a live block as it was requested; 0 for null.
uint32_t PtrSize(const void* block);

/// Test seam: when PtrFailCountdown is k > 0, the k-th allocation or resize from now fails
/// (as the platform refusing it); 0 turns the seam off.
extern int32_t PtrFailCountdown;
/// Blocks in use (allocated and not yet freed).
extern int32_t PtrLiveBlocks;

RASTREX_API_END
