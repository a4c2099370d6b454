// The forms of the TIFF writer's red and blue exchange: the reference form, which exchanges
// group by group, and a processor-specific form beside it in tiff/write_ssse3.cpp that gives
// the same bytes. ImageWriteFile_TIF picks one per write for the processor level.
#pragma once

#include <cstdint>

#include "base/cpu.h"

// Copies `length` bytes (a multiple of 3) with the first and third byte of each group of three
// exchanged.
void TiffSwapCopy(uint8_t* out, const uint8_t* in, uint32_t length);

#if RASTREX_X86
void TiffSwapCopySsse3(uint8_t* out, const uint8_t* in, uint32_t length);
#endif
