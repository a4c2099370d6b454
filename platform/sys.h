// Platform services the library calls: the only interface to the operating system.
// Implementations live in platform/posix/; nothing outside platform/ includes OS headers.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- console and sound ----
// Writes one line (text and a line feed) to the console, i.e. standard output.
void SysConsoleLine(const char* text);
// The simple beep before an abort line; this platform's console makes no sound.
void SysBeep();
