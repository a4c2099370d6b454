// Processor levels: which instruction sets the library's processor-specific forms may use.
// The processor is asked once; every stage that has such forms takes the level at the start of
// a read or write and picks its forms from it. Every level gives the same bytes and pixels.
#pragma once

#include <cstdint>

// The one guard for processor-specific code: 1 where the library has such forms, on x86
// processors whose build takes SSE2 as its baseline (every 64-bit build; 32-bit ones with
// -msse2), so such code may use SSE2 anywhere. Files named by a level (`*_sse2.cpp`,
// `*_ssse3.cpp`, `*_avx2.cpp`, `*_avx512.cpp`) are compiled with that level's instruction sets
// there (cmake/cpu_forms.cmake) and hold nothing elsewhere.
#if defined(__x86_64__) || (defined(__i386__) && defined(__SSE2__))
#define RASTREX_X86 1
#else
#define RASTREX_X86 0
#endif

// Ordered levels: each has the instruction sets of the ones below it.
inline constexpr int16_t CpuPlain = 0;   // no processor-specific form: the reference forms
inline constexpr int16_t CpuSse2 = 1;    // SSE2
inline constexpr int16_t CpuSsse3 = 2;   // and SSE3, SSSE3
inline constexpr int16_t CpuAvx2 = 3;    // and SSE4.1/4.2, POPCNT, AVX, AVX2, BMI1, BMI2, LZCNT
inline constexpr int16_t CpuAvx512 = 4;  // and AVX-512 F, BW, DQ, VL
inline constexpr int16_t CpuLevelCount = 5;

// The highest level the library uses (CpuAvx512 initially). Lowered, it keeps every stage to
// the forms of that level; the tests run each stage at every level the processor has so.
extern int16_t CpuLevelCap;

// The processor's own level, found on the first call.
int16_t CpuLevelDetected();
// The level to use now: the processor's, capped by CpuLevelCap (never below CpuPlain).
int16_t CpuLevel();
// Whether the processor has AVX-512 VBMI2 (bytes expanded and compressed under a mask) beside
// the AVX-512 level, for the few AVX-512 forms that use it; false below that level.
bool CpuHasVbmi2();
// "plain", "SSE2", "SSSE3", "AVX2", "AVX-512"; "?" for a number that is no level.
const char* CpuLevelName(int16_t level);
