// Console and sound: standard output, no beep.
#include <cstdio>

#include "platform/sys.h"

void SysConsoleLine(const char* text) { std::printf("%s\n", text); }

void SysBeep() {}
