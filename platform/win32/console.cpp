// Console and sound. A line goes to standard output as its bytes and CR LF: the library's
// console character set on this platform is the OEM code page 437, so the bytes are already
// those a console program writes. When standard output is a console window (not a pipe or a
// file), the line is shown through the wide-character call from code page 437, so that it
// reads right whatever code page the window itself is set to; the error stream's line goes
// the same way. MessageBeep gives the simple beep before an abort line.
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/sys.h"

namespace {

// True when standard output is a console window; false for pipes, files and no handle.
bool OutputIsConsole(HANDLE out) {
    DWORD mode = 0;
    return out != nullptr && out != INVALID_HANDLE_VALUE && GetConsoleMode(out, &mode) != 0;
}

// Writes the line to a console window through the wide-character call; 0, or -1 (errno set).
int32_t ConsoleWindowLine(HANDLE out, const char* text) {
    const int length = static_cast<int>(std::strlen(text));
    wchar_t wide[1024];
    int count = MultiByteToWideChar(437, 0, text, length, wide, 1022);
    if (count <= 0 && length != 0) count = 0;
    wide[count] = L'\r';
    wide[count + 1] = L'\n';
    DWORD written = 0;
    if (WriteConsoleW(out, wide, static_cast<DWORD>(count + 2), &written, nullptr) == 0) {
        errno = EIO;
        return -1;
    }
    return 0;
}

// One line on a runtime stream, in text mode (the line feed goes out as CR LF), handed on at
// once; 0, or -1 (errno set).
int32_t StreamLine(std::FILE* stream, const char* text) {
    errno = 0;
    if (std::fprintf(stream, "%s\n", text) < 0 || std::fflush(stream) != 0) {
        if (errno == 0) errno = EIO;
        std::clearerr(stream);
        return -1;
    }
    return 0;
}

}  // namespace

int32_t SysConsoleLine(const char* text) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (OutputIsConsole(out)) {
        std::fflush(stdout);
        return ConsoleWindowLine(out, text);
    }
    return StreamLine(stdout, text);
}

void SysConsoleErrorLine(const char* text) {
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (OutputIsConsole(err)) {
        std::fflush(stderr);
        ConsoleWindowLine(err, text);
        return;
    }
    StreamLine(stderr, text);
}

void SysBeep() { MessageBeep(0xFFFFFFFF); }

// A console window; the runtime's own test also says yes for character devices such as NUL.
bool SysIsTerminal(int32_t fd) {
    if (fd < 0 || _isatty(fd) == 0) return false;
    DWORD mode = 0;
    return GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), &mode) != 0;
}
