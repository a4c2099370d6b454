// Memory blocks: every dynamic block of the library. A block is known by its address alone;
// resizing keeps the contents and zero-fills what it gains.
#pragma once

#include <cstdint>

#include "../base/api.h"

RASTREX_API_BEGIN

using PtrNoMemFn = int16_t (*)(uint32_t size);  // 0: try again, anything else: give up

extern PtrNoMemFn PtrNoMemHook1;
extern PtrNoMemFn PtrNoMemHook2;
extern PtrNoMemFn PtrNoMemHook3;

void* PtrAlloc(uint32_t size);     // zero-filled; null on failure, nothing reported
void* PtrAllocRaw(uint32_t size);  // contents undefined
int16_t PtrRealloc(void* variable, uint32_t size);  // variable: address of a pointer variable
void PtrFree(void* variable);                       // sets the variable to null
void* PtrDup(const void* source, uint32_t size);
char* PtrDupText(const char* source, uint32_t length);

// Size of a live block as it was requested.
uint32_t PtrSize(const void* block);

// Test seam: when PtrFailCountdown is k > 0, the k-th allocation or resize from now fails
// (as the platform refusing it); 0 turns the seam off. PtrLiveBlocks counts blocks in use.
extern int32_t PtrFailCountdown;
extern int32_t PtrLiveBlocks;

RASTREX_API_END
