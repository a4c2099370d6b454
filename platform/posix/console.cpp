// Console and sound: standard output, no beep; whether a descriptor is a terminal.
#include <unistd.h>

#include <cstdio>

#include "platform/sys.h"

void SysConsoleLine(const char* text) { std::printf("%s\n", text); }

void SysBeep() {}

bool SysIsTerminal(int32_t fd) { return isatty(fd) == 1; }
