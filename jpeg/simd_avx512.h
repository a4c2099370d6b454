// The 512-bit intrinsics for the AVX-512 forms of the JPEG stages. The compiler's 512-bit
// intrinsics pass an undefined value to their masked built-ins, which some of its versions warn
// of once inlined; the warnings are turned off for the files that include this (each level's
// file only: no other file includes it).
#pragma once

#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
