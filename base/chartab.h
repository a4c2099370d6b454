// Character tables: case mapping and folding in code page 1252, conversion between the
// Windows (1252) and OEM (437) character sets, and case-blind comparison and search.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "../base/api.h"

RASTREX_API_BEGIN

extern const std::array<uint8_t, 256> StrTabUpperWin;
extern const std::array<uint8_t, 256> StrTabLowerWin;
extern const std::array<uint8_t, 256> StrTabFoldOem;
extern const std::array<uint8_t, 256> StrTabFoldWin;
extern const std::array<uint8_t, 256> StrTabOemToWin;
extern const std::array<uint8_t, 256> StrTabWinToOem;

// Table selections used by the case operations and the character helpers.
extern const uint8_t* StrUpperTable;  // StrTabUpperWin
extern const uint8_t* StrLowerTable;  // StrTabLowerWin
extern const uint8_t* StrFoldTable;   // StrTabFoldOem

void StrMap(char* text, const uint8_t* table);
void StrUpper(char* text);
void StrLower(char* text);
void StrFoldAscii(char* text, int16_t windows);
void StrCharSetConvert(char* text, int16_t from, int16_t to);

int16_t StrCmpNoCase(const char* a, const char* b);
int16_t StrNCmpNoCase(const char* a, const char* b, int16_t n);
char* StrFindUpper(const char* text, const char* pattern);
int16_t StrFindUpperPos(const char* text, const char* pattern, int16_t* offset);

// Code page 1252 text as UTF-8 into out (at most size bytes with the NUL; cut at a whole
// character). Returns the length written.
size_t StrWinToUtf8(const char* text, char* out, size_t size);
// The same for a console line, except that byte sequences which already form UTF-8
// characters (file names from this platform's command line) are kept as they are.
size_t StrConsoleToUtf8(const char* text, char* out, size_t size);

RASTREX_API_END
