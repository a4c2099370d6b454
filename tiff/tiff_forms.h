// The forms of the TIFF writer's red and blue exchange: the reference form, which exchanges
// group by group, and a processor-specific form beside it in tiff/write_ssse3.cpp that gives
// the same bytes. ImageWriteFile_TIF picks one per write for the processor level. And the
// writer's rows on several threads: the rows of a band prepared by the pool into one of two
// band buffers while the calling thread writes the other in one call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/cpu.h"

// Copies `length` bytes (a multiple of 3) with the first and third byte of each group of three
// exchanged.
void TiffSwapCopy(uint8_t* out, const uint8_t* in, uint32_t length);

#if RASTREX_X86
void TiffSwapCopySsse3(uint8_t* out, const uint8_t* in, uint32_t length);
#endif

// Pictures whose rows hold fewer bytes keep to the calling thread (the start: 1 MiB).
extern int32_t TiffRowsThreadsMinBytes;
// The bytes of a band of rows (the start: 4 MiB; at least one row).
extern size_t TiffBandBytes;

// Flushes the write buffer, then writes `length` bytes straight to the file in calls of at
// most 1 MiB, the file offset kept; a short write is reported once as a flush's
// ("FileWriteBufferFlush") and remembered. 0, or -1.
int16_t FileWriteBufferBlock(const void* data, uint32_t length);
