/// @file
/// Character tables: case mapping and folding in code page 1252, conversion between the
/// Windows (1252) and OEM (437) character sets, and case-blind comparison and search. Nothing
/// here reports a message.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "../base/api.h"

RASTREX_API_BEGIN

/// @name Tables
/// 256 entries each, indexed by the unsigned byte.
/// @{
extern const std::array<uint8_t, 256> StrTabUpperWin;  ///< code page 1252 to upper case
extern const std::array<uint8_t, 256> StrTabLowerWin;  ///< code page 1252 to lower case
/// ASCII and German letters of code page 437 to ASCII capitals (ä Ä to A, ö Ö to O, ü Ü to
/// U, ß to S).
extern const std::array<uint8_t, 256> StrTabFoldOem;
/// Code page 1252 letters to ASCII capitals, accents dropped.
extern const std::array<uint8_t, 256> StrTabFoldWin;
extern const std::array<uint8_t, 256> StrTabOemToWin;  ///< code page 437 to 1252
extern const std::array<uint8_t, 256> StrTabWinToOem;  ///< code page 1252 to 437
/// @}

/// @name Table selections
/// The tables the case operations and the character helpers use; a host may point them at
/// other 256-entry tables.
/// @{
extern const uint8_t* StrUpperTable;  ///< StrTabUpperWin
extern const uint8_t* StrLowerTable;  ///< StrTabLowerWin
extern const uint8_t* StrFoldTable;   ///< StrTabFoldOem
/// @}

/// Replaces every byte of @p text by its entry in @p table, up to the NUL.
void StrMap(char* text, const uint8_t* table);
/// StrMap with StrUpperTable.
void StrUpper(char* text);
/// StrMap with StrLowerTable.
void StrLower(char* text);
/// Folds letters to ASCII capitals: with StrTabFoldWin when @p windows is nonzero, else with
/// StrTabFoldOem.
void StrFoldAscii(char* text, int16_t windows);
/// Converts @p text between character sets (MsgCharSetWindows 0, MsgCharSetOem 1): nothing when
/// @p from equals @p to, OEM to Windows when @p from is nonzero, otherwise Windows to OEM.
void StrCharSetConvert(char* text, int16_t from, int16_t to);

/// Compares through StrUpperTable up to the end of @p b.
/// @return the difference of the first differing pair, or the byte of @p a where @p b ends (0
/// when both end there).
int16_t StrCmpNoCase(const char* a, const char* b);
/// Compares at most @p n characters through StrUpperTable: the difference of the first
/// differing pair, or 0.
int16_t StrNCmpNoCase(const char* a, const char* b, int16_t n);
/// The first place in @p text where the text mapped through StrUpperTable equals @p pattern
/// (given in upper case); null when there is none.
char* StrFindUpper(const char* text, const char* pattern);
/// StrFindUpper giving the offset: 0 and *offset set, or -1 (*offset unchanged).
int16_t StrFindUpperPos(const char* text, const char* pattern, int16_t* offset);

/// Code page 1252 text as UTF-8 into @p out (at most @p size bytes with the NUL; cut at a
/// whole character).
/// @return the length written.
size_t StrWinToUtf8(const char* text, char* out, size_t size);
/// The same for a console line, except that byte sequences which already form UTF-8
/// characters (file names from this platform's command line) are kept as they are.
size_t StrConsoleToUtf8(const char* text, char* out, size_t size);

RASTREX_API_END
