/// @file
/// Keyed text fields: machine-readable items inside readable text. {name:value} and
/// {name[index]:value} fields, {=n} identifiers, blocks from a key word to a line beginning
/// with "Ende", and text measurement that skips everything between braces. Nothing here
/// reports a message.
#pragma once

#include <cstdint>

#include "../base/api.h"

RASTREX_API_BEGIN

/// @name Settings
/// Plain variables a host program may set.
/// @{
extern int16_t StrKeySkipAt;     ///< 1: an '@' right after a key is not part of the value
extern int16_t StrTextTitleMax;  ///< 75: title characters searched for a brace
/// @}

inline constexpr int32_t StrKeyNameMax = 80;    ///< longer names are refused
inline constexpr int32_t StrKeyValueMax = 255;  ///< the text getters' out needs 256 bytes
inline constexpr int32_t StrKeyNumberMax = 83;  ///< longer numeric values count as absent
inline constexpr int32_t StrFrontTextMax = 80;  ///< StrFrontText's out needs 81 bytes

/// Flag of StrBlockFind: the whole block, key line and "Ende" line included.
inline constexpr int16_t StrBlockWhole = 1;

/// The first occurrence of @p word followed by a character of code 32 or below, '{' or ':';
/// null when none (and for an empty word).
const char* StrFindWord(const char* text, const char* word);
/// StrFindWord giving the offset: 0 and *offset set; -1 and *offset 0 when not found.
int16_t StrFindWordPos(const char* text, const char* word, int32_t* offset);

/// The key's first occurrence when a complete value (on one line, at most 255 characters,
/// closed by '}') follows it, the value copied to @p out (256 bytes); otherwise null and
/// @p out empty.
const char* StrKeyFind(const char* text, const char* key, char* out);
/// The field {name:value}: StrKeyFind with the key "{name:".
const char* StrKeyGet(const char* text, const char* name, char* out);
/// The field {name[index]:value}: StrKeyFind with the key "{name[index]:".
const char* StrKeyGetIndexed(const char* text, const char* name, int16_t index, char* out);
/// The field {name:value} as a decimal number cut to 16 bits; *out is unchanged when the field
/// is absent. Returns as StrKeyFind.
const char* StrKeyGetShort(const char* text, const char* name, int16_t* out);
/// The same into 32 bits.
const char* StrKeyGetLong(const char* text, const char* name, int32_t* out);
/// The same as a real number.
const char* StrKeyGetDouble(const char* text, const char* name, double* out);
/// StrKeyGetShort with *out = @p def when the field is absent.
const char* StrKeyGetShortDef(const char* text, const char* name, int16_t* out, int16_t def);
/// StrKeyGetLong with *out = @p def when the field is absent.
const char* StrKeyGetLongDef(const char* text, const char* name, int32_t* out, int32_t def);

/// The number after the first "{=", else after the first '{'; 0 without braces (result -1).
int16_t StrGetBraceNumber(const char* text, int16_t* out);
/// The visible text in front of the first '{' (within 80 characters), trimmed; returns its
/// length.
int16_t StrFrontText(const char* text, char* out);
/// The block of key: 0 with its start and length, -1 when the key word or the "Ende" line is
/// missing (outputs unchanged). Without StrBlockWhole only the body lines, each with its line
/// feed.
int16_t StrBlockFind(const char* text, const char* key, const char** start, int32_t* length,
                     int16_t flags);
/// Line feeds and the widest line of visible characters (braced parts skipped), the width at
/// least the title's brace index + 6; 0 as maximum means none. Returns 0.
int16_t StrTextMeasure(const char* title, const char* text, int32_t maxLines, int32_t maxCols,
                       int32_t* lines, int32_t* cols);

RASTREX_API_END
