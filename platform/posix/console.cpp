// Console and sound: standard output, line by line, no beep; whether a descriptor is a terminal.
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/sys.h"

int32_t SysConsoleLine(const char* text) {
    // Each line is handed on at once, so that a failing standard output shows at the message
    // that met it, not at the exit, where nobody could say so any more.
    errno = 0;
    if (std::printf("%s\n", text) < 0 || std::fflush(stdout) != 0) {
        if (errno == 0) errno = EIO;
        std::clearerr(stdout);
        return -1;
    }
    return 0;
}

void SysConsoleErrorLine(const char* text) { std::fprintf(stderr, "%s\n", text); }

void SysBeep() {}

bool SysIsTerminal(int32_t fd) { return isatty(fd) == 1; }
