/// @file
/// Marks the library's interface. The library is compiled with every symbol hidden; the
/// declarations a public header places between RASTREX_API_BEGIN and RASTREX_API_END are the
/// ones a shared library exports, and the only ones a program linking it can reach.
///
/// This is the one place that says how: GCC and Clang on ELF platforms switch the default
/// visibility for the region. On Windows the two macros stay empty: rastrex.dll exports the
/// same names through a module-definition file the build makes from the library's objects and
/// the public headers' names, and a program reaches them through the import library.
#pragma once

#if defined(_WIN32)
#define RASTREX_API_BEGIN
#define RASTREX_API_END
#else
/// Opens the region of exported declarations.
#define RASTREX_API_BEGIN _Pragma("GCC visibility push(default)")
/// Closes the region RASTREX_API_BEGIN opened.
#define RASTREX_API_END _Pragma("GCC visibility pop")
#endif
