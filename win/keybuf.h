/// @file
/// Key ring buffer: key codes put in by the window procedure and taken out one at a time by the
/// program's input loop, optional Escape codes from an empty queue, and the last pointer
/// position in client coordinates.
#pragma once

#include <cstdint>

#include "../base/api.h"

RASTREX_API_BEGIN

inline constexpr int16_t InKeyBufSlots = 161;  ///< holds at most 160 codes, one slot stays free

extern int16_t InKeyBufEscOnEmpty;  ///< 0; nonzero: an empty queue yields Escape (27) ...
extern int16_t InKeyBufEscCount;    ///< 8  ... this many times, never refilled by the library
extern int16_t InPointerX;          ///< 0: the last pointer column, client coordinates
extern int16_t InPointerY;          ///< 0: the last pointer row, client coordinates

/// Supplies the pointer position into *y and *x.
using InPointerFn = void (*)(int16_t* y, int16_t* x);
extern InPointerFn InPointerHook;  ///< none; when set, supplies the pointer position

/// Appends a code; gives it back, or 0 when the queue is full (the code is lost, reported as
/// "InKeyBufPutChr: overflow").
int16_t InKeyBufPutChr(int16_t code);
/// InKeyBufPutChr for every byte of the text, as an unsigned value, up to the NUL.
void InKeyBufPutStr(const char* text);
/// Takes out the oldest code; 0 when the queue is empty (or an Escape code, see
/// InKeyBufEscOnEmpty).
int16_t InKeyBufGetChr();
/// The oldest code, left in the queue; 0 when the queue is empty.
int16_t InKeyBufPeekChr();

/// Pointer position into *y and *x: through InPointerHook when set, else InPointerY, InPointerX.
void InPointerGet(int16_t* y, int16_t* x);

RASTREX_API_END
