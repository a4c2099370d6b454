// Text file output. Appends texts to a file created when missing; every line feed is written as
// CR LF, the line end of the library's text files on every platform, so files written here and
// on the other platform are the same bytes.
#include "base/textfile.h"

#include <cstdarg>
#include <cstring>

#include "base/file.h"
#include "base/msg.h"

namespace {

constexpr size_t FormatSize = 256;  // one formatted text: at most 255 characters

// The text with each line feed as CR LF. The stream is binary, so nothing translates twice.
bool WriteTextMode(std::FILE* stream, const char* text) {
    for (const char* p = text; *p != 0;) {
        const char* end = std::strchr(p, '\n');
        size_t count = end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p);
        if (count > 0 && std::fwrite(p, 1, count, stream) != count) return false;
        if (end == nullptr) break;
        if (std::fwrite("\r\n", 1, 2, stream) != 2) return false;
        p = end + 1;
    }
    return true;
}

}  // namespace

int16_t TextFileApp(const char* path, const char* text) {
    // Opened in binary append mode and translated here, which gives the bytes a text-mode
    // append gives on the other platform whatever this platform's streams do with line ends.
    std::FILE* stream = FileOpenStream(path, "ab");
    if (stream == nullptr) {
        // A failure, whatever the output hook answered: the default console printer answers 0,
        // which a caller would take for success.
        MsgError("TextFileApp: file=%s %s", path, MsgPhrase(MsgPhraseOnOpening));
        return -1;
    }
    bool written = WriteTextMode(stream, text);
    int16_t closed = TextFileClose(&stream);
    return written ? closed : int16_t{-1};
}

int16_t TextFileAppF(const char* path, const char* format, ...) {
    char text[FormatSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return TextFileApp(path, text);
}

int16_t TextFileAppLine(const char* path, const char* text) {
    return TextFileAppF(path, "%s\n", text);
}

int16_t TextFileClose(std::FILE** stream) {
    if (*stream == nullptr) return -1;
    int result = std::fclose(*stream);
    *stream = nullptr;
    return result == 0 ? int16_t{0} : int16_t{-1};
}

int16_t TextFilePuts(std::FILE* stream, const char* text) {
    return std::fputs(text, stream) < 0 ? int16_t{-1} : int16_t{0};
}

int32_t TextFilePrintf(std::FILE* stream, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int result = std::vfprintf(stream, format, args);
    va_end(args);
    return result;
}

int32_t TextFileLength(std::FILE* stream) {
    long position = std::ftell(stream);
    if (position < 0 || std::fseek(stream, 0, SEEK_END) != 0) return -1;
    long length = std::ftell(stream);
    std::fseek(stream, position, SEEK_SET);
    // A file beyond the 32-bit range is refused rather than wrapped.
    if (length < 0 || length > INT32_MAX) return -1;
    return static_cast<int32_t>(length);
}
