// Console and sound: standard output, line by line, and no beep.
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
