// Console and sound. A line goes to standard output as its bytes and CR LF: the library's
// console character set on this platform is the OEM code page 437, so the bytes are already
// those a console program writes. When standard output is a console window (not a pipe or a
// file), the line is shown through the wide-character call from code page 437, so that it
// reads right whatever code page the window itself is set to. MessageBeep gives the simple
// beep before an abort line.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "platform/sys.h"

namespace {

// True when standard output is a console window; false for pipes, files and no handle.
bool OutputIsConsole(HANDLE out) {
    DWORD mode = 0;
    return out != nullptr && out != INVALID_HANDLE_VALUE && GetConsoleMode(out, &mode) != 0;
}

}  // namespace

void SysConsoleLine(const char* text) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (OutputIsConsole(out)) {
        std::fflush(stdout);
        const int length = static_cast<int>(std::strlen(text));
        wchar_t wide[1024];
        int count = MultiByteToWideChar(437, 0, text, length, wide, 1022);
        if (count > 0 || length == 0) {
            wide[count] = L'\r';
            wide[count + 1] = L'\n';
            DWORD written = 0;
            WriteConsoleW(out, wide, static_cast<DWORD>(count + 2), &written, nullptr);
            return;
        }
    }
    // The runtime's standard output is in text mode: the line feed goes out as CR LF.
    std::printf("%s\n", text);
}

void SysBeep() { MessageBeep(0xFFFFFFFF); }
