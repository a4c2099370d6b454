// The programs' --help and --version, and the progress line. The line is drawn from the image
// progress hook, which every reader and writer calls per piece of rows; it begins with a
// carriage return and is rubbed out with blanks, so a terminal shows one line that changes.
#include "app/program.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "base/file.h"
#include "base/msg.h"
#include "image/image.h"
#include "image/reader.h"
#include "platform/pool.h"
#include "platform/sys.h"
#include "rastrex/version.h"

namespace {

constexpr int StderrFd = 2;
constexpr int LineSize = 128;

struct Progress {
    const char* name = nullptr;
    std::FILE* stream = nullptr;
    ProgramClockFn clock = nullptr;
    bool active = false;
    int64_t start = 0;
    int64_t lastDrawn = 0;
    int shownLength = 0;  // characters of the line on the terminal now, 0 when none
    ImageProgressFn nextProgress = nullptr;
    MsgOutputFn nextOutput = nullptr;
};

Progress progress;

void Clear() {
    if (progress.shownLength == 0) return;
    std::fprintf(progress.stream, "\r%*s\r", progress.shownLength, "");
    std::fflush(progress.stream);
    progress.shownLength = 0;
}

void Draw(int32_t row, int32_t rowCount) {
    char line[LineSize];
    int length = std::snprintf(line, sizeof line, "%s: row %ld of %ld (%ld%%)", progress.name,
                               static_cast<long>(row), static_cast<long>(rowCount),
                               static_cast<long>(row * 100 / rowCount));
    if (length < 0) return;
    if (length >= LineSize) length = LineSize - 1;
    // Blanks over what a longer line before left behind.
    int pad = progress.shownLength > length ? progress.shownLength - length : 0;
    std::fprintf(progress.stream, "\r%s%*s", line, pad, "");
    std::fflush(progress.stream);
    progress.shownLength = length;
}

int16_t ProgressHook(const Image* image, uint16_t row, uint16_t rowCount) {
    if (progress.active) {
        int64_t now = progress.clock();
        if (row >= rowCount) {
            Clear();
        } else if (now - progress.start >= ProgramProgressDelayMs &&
                   (progress.shownLength == 0 ||
                    now - progress.lastDrawn >= ProgramProgressStepMs)) {
            Draw(row, rowCount);
            progress.lastDrawn = now;
        }
    }
    if (progress.nextProgress != nullptr) progress.nextProgress(image, row, rowCount);
    return 0;
}

// Every message goes to its own line, not after the progress text.
int32_t OutputHook(int16_t kind, char* text) {
    if (progress.active) Clear();
    return progress.nextOutput(kind, text);
}

int64_t SteadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void ClearAtExit() { ProgramProgressDetach(); }

[[noreturn]] void Finish() { std::exit(std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1); }

}  // namespace

void ProgramStandardOptions(int argc, char** argv, const char* name, const char* usage) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(usage, stdout);
            Finish();
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            if (std::strcmp(name, "rastrex") == 0) {
                std::printf("rastrex %s\n", RastrexVersion());
            } else {
                std::printf("%s (rastrex) %s\n", name, RastrexVersion());
            }
            Finish();
        }
    }
}

void ProgramProgressAttach(const char* name, std::FILE* stream, ProgramClockFn clock) {
    ProgramProgressDetach();
    progress.name = name;
    progress.stream = stream;
    progress.clock = clock;
    progress.start = clock();
    progress.shownLength = 0;
    progress.active = true;
    if (ImageProgressHook != ProgressHook) {
        progress.nextProgress = ImageProgressHook;
        ImageProgressHook = ProgressHook;
    }
    if (MsgOutputHook != OutputHook) {
        progress.nextOutput = MsgOutputHook;
        MsgOutputHook = OutputHook;
    }
}

void ProgramProgressDetach() {
    if (!progress.active) return;
    Clear();
    progress.active = false;
    // A hook a host installed over ours keeps calling ours, which now only passes on.
    if (ImageProgressHook == ProgressHook) ImageProgressHook = progress.nextProgress;
    if (MsgOutputHook == OutputHook) MsgOutputHook = progress.nextOutput;
}

void ProgramProgressStart(const char* name) {
    if (!SysIsTerminal(StderrFd)) return;
    ProgramProgressAttach(name, stderr, SteadyMs);
    std::atexit(ClearAtExit);
}

void ProgramGuard() {
    FileWriteSignalsIgnore();
    FileReplaceCatchSignals();
}

bool ProgramPixelLimit() {
    ImageMaxPixels = ProgramDefaultMaxPixels;
    const char* text = std::getenv("RASTREX_MAX_PIXELS");
    if (text == nullptr || text[0] == '\0') return true;
    int64_t value = 0;
    const char* at = text;
    for (; *at >= '0' && *at <= '9'; ++at) {
        value = std::min<int64_t>(value * 10 + (*at - '0'), INT32_MAX);
    }
    if (at == text || *at != '\0') {
        MsgError("RASTREX_MAX_PIXELS=%s %s", text, MsgPhrase(MsgPhraseIllegal));
        return false;
    }
    ImageMaxPixels = static_cast<int32_t>(value);
    return true;
}

bool ProgramNameFits(const char* path) {
    if (std::strlen(path) < FilePathSize) return true;
    MsgError("File %s %s", path,
             MsgSlotText("Name zu lang (h\xF6"
                         "chstens 259 Zeichen)|name too long (at most 259 characters)"));
    return false;
}

bool ProgramNotTheInput(const char* input, const char* output) {
    if (FileSameFile(input, output) == 0) return true;
    MsgError("File %s %s", output,
             MsgSlotText("ist die Eingabedatei und wird nicht ersetzt|is the input file and "
                         "is not replaced"));
    return false;
}

bool ProgramSetThreads() {
    ImageThreads = 0;
    const char* text = std::getenv("RASTREX_THREADS");
    if (text == nullptr || text[0] == '\0') return true;
    int32_t value = 0;
    const char* at = text;
    for (; *at >= '0' && *at <= '9'; ++at) {
        value = value * 10 + (*at - '0');
        if (value > SysMaxThreads) value = SysMaxThreads;
    }
    if (at == text || *at != '\0') {
        MsgError("RASTREX_THREADS=%s %s", text, MsgPhrase(MsgPhraseIllegal));
        return false;
    }
    ImageThreads = static_cast<int16_t>(value);
    return true;
}
