// Track file reader. Takes a text picture, gives a 24-bit BGR image. The file is read in
// large chunks and decoded as it streams by: a row line counts whole, whatever its length,
// only its first `width` characters select colours, and what a short line or a short file
// leaves out stays black. The cells are painted by the form of the processor level
// (track_paint.h); the reference form, cell by cell, is here. A large picture's grid pass runs
// on several threads (track_threads.cpp) with the same result.
#include "app/track.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/track_paint.h"
#include "app/track_threads.h"
#include "base/cpu.h"
#include "base/file.h"
#include "base/msg.h"

TrackMarker TrackMarkers[TrackMarkerSlots];
int16_t TrackMarkerCapacity = TrackMarkerSlots;
int16_t TrackMarkerCount = 0;
thread_local TrackMarkerList* TrackMarkerSink = nullptr;

namespace {

constexpr TrackRgb BangColour{255, 200, 0};
constexpr TrackRgb StarColour{255, 0, 255};

// Paints one symbol pixel; symbols near the border keep to the image.
void PaintInside(Image* image, int32_t x, int32_t y, TrackRgb c) {
    if (x < 0 || y < 0 || x >= image->width || y >= image->height) return;
    ImagePixelSetRGB(image, static_cast<int16_t>(x), static_cast<int16_t>(y), c.red, c.green,
                     c.blue);
}

class FileGuard {
  public:
    explicit FileGuard(FILE* f) : f_(f) {}
    ~FileGuard() {
        if (f_ != nullptr) std::fclose(f_);
    }
    FileGuard(const FileGuard&) = delete;
    FileGuard& operator=(const FileGuard&) = delete;
    FILE* get() const { return f_; }

  private:
    FILE* f_;
};

enum class HeaderLine { Read, Missing, TooLong };

// Reads one header line into text (TrackLineSize bytes). A line longer than a row line may be
// is not read on: no number needs that much, and a stream without line ends (a device of
// zeros, a file of another kind) must not keep the reader going.
HeaderLine ReadHeaderLine(FILE* f, char* text) {
    size_t n = 0;
    int c = std::getc(f);
    if (c == EOF) return HeaderLine::Missing;
    while (c != EOF && c != '\n') {
        if (n + 1 >= TrackLineSize - 1) return HeaderLine::TooLong;
        text[n++] = static_cast<char>(c);
        c = std::getc(f);
    }
    text[n] = '\0';
    return HeaderLine::Read;
}

// A header value as the runtime's string-to-long conversion reads it ("12abc" is 12), checked
// against the record's range; a line without a number at its start (empty, words, the bytes
// of a picture) counts as missing. On failure it reports and returns -1.
int32_t HeaderValue(FILE* f, const char* path, const char* what) {
    char line[TrackLineSize];
    const HeaderLine got = ReadHeaderLine(f, line);
    char* end = line;
    errno = 0;
    const long value = got == HeaderLine::Read ? std::strtol(line, &end, 10) : 0;
    if (got == HeaderLine::TooLong) {
        MsgError("TrackFileRead: file=%s %s %s", path, what, MsgPhrase(MsgPhraseOutOfRange));
        return -1;
    }
    if (got == HeaderLine::Missing || end == line) {
        MsgError("TrackFileRead: file=%s %s %s", path, what, MsgPhrase(MsgPhraseIsMissing));
        return -1;
    }
    if (value < 0 || value > ImageMaxSide || errno == ERANGE) {
        MsgError("TrackFileRead: file=%s %s=%ld %s", path, what, value,
                 MsgPhrase(MsgPhraseOutOfRange));
        return -1;
    }
    return static_cast<int32_t>(value);
}

// The grid pass: paints cells and collects markers, row by row, streaming the file a chunk at
// a time and a line piece at a time within it.
void ReadGrid(FILE* f, Image* image, int32_t width, int32_t height, TrackPaintFn paint) {
    static uint8_t chunk[1 << 16];
    int32_t y = 0;
    int32_t x = 0;
    size_t n = 0;
    while (y < height && (n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        size_t i = 0;
        while (i < n) {
            const auto* newline = static_cast<const uint8_t*>(std::memchr(chunk + i, '\n', n - i));
            const size_t stop = newline != nullptr ? static_cast<size_t>(newline - chunk) : n;
            // Past the width nothing of a line counts.
            const size_t piece = stop - i;
            const auto room = static_cast<size_t>(width - x);
            const auto count = static_cast<int32_t>(piece < room ? piece : room);
            if (count > 0) x = paint(image, chunk + i, count, x, y);
            if (newline == nullptr) break;
            if (++y >= height) return;
            x = 0;
            i = stop + 1;
        }
    }
}

}  // namespace

int32_t TrackPaintCells(Image* image, const uint8_t* text, int32_t count, int32_t x, int32_t y) {
    const auto row = static_cast<int16_t>(y);
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t c = text[i];
        const auto column = static_cast<int16_t>(x + i);
        if (c == '\0') return image->width;  // nothing more of this line shows
        if (c == '!' || c == '*') {
            TrackMarkerAdd(column, row, static_cast<char>(c));
        } else if (TrackCells[c].paints) {
            const TrackRgb& rgb = TrackCells[c].rgb;
            ImagePixelSetRGB(image, column, row, rgb.red, rgb.green, rgb.blue);
        }
    }
    return x + count;
}

void TrackMarkerAdd(int16_t column, int16_t row, char marker) {
    if (TrackMarkerSink != nullptr) {
        TrackMarkerList& list = *TrackMarkerSink;
        if (list.count < TrackMarkerSlots) list.slots[list.count++] = {column, row, marker};
        return;
    }
    if (TrackMarkerCount >= TrackMarkerCapacity || TrackMarkerCount >= TrackMarkerSlots) return;
    TrackMarkers[TrackMarkerCount] = {column, row, marker};
    ++TrackMarkerCount;
}

void TrackDrawCross(Image* image, int16_t column, int16_t row, uint8_t red, uint8_t green,
                    uint8_t blue) {
    TrackRgb c{red, green, blue};
    for (int32_t d = -3; d <= 3; ++d) PaintInside(image, column + d, row, c);
    for (int32_t d = -3; d <= 3; ++d) PaintInside(image, column, row + d, c);
}

Image* TrackFileRead(const char* path) {
    TrackMarkerCount = 0;
    FileGuard file(FileOpenStream(path, "r"));
    if (file.get() == nullptr) return nullptr;

    int32_t width = HeaderValue(file.get(), path, "width");
    if (width < 0) return nullptr;
    int32_t height = HeaderValue(file.get(), path, "height");
    if (height < 0) return nullptr;
    if (ImageRowBytes(width, 24) < 0) {
        MsgError("TrackFileRead: file=%s width=%ld %s", path, static_cast<long>(width),
                 MsgPhrase(MsgPhraseOutOfRange));
        return nullptr;
    }
    if (ImagePixelLimit("TrackFileRead", path, width, height) != 0) return nullptr;

    Image* image =
        ImageCreatePlus(static_cast<int16_t>(width), static_cast<int16_t>(height), 24, nullptr);
    if (image == nullptr) {
        MsgErrorMemory("TrackFileRead");
        return nullptr;
    }
    image->colorModel = ImageModelBGR;

    // The grid pass on several threads for a large picture, else (or when that pass could not
    // have its memory) here on the calling thread; the same pixels and markers either way.
    const TrackPaintFn paint = TrackPaintFormFor(CpuLevel());
    const int32_t threads = TrackGridThreads(width, height);
    if (threads <= 1 || !TrackReadGridThreads(file.get(), image, width, height, paint, threads)) {
        ReadGrid(file.get(), image, width, height, paint);
    }

    for (int32_t i = 0; i < TrackMarkerCount; ++i) {
        const TrackMarker& m = TrackMarkers[i];
        if (m.marker != '!') continue;
        for (int32_t d = -1; d <= 1; ++d) PaintInside(image, m.column + d, m.row, BangColour);
    }
    for (int32_t i = 0; i < TrackMarkerCount; ++i) {
        const TrackMarker& m = TrackMarkers[i];
        if (m.marker == '*') {
            TrackDrawCross(image, m.column, m.row, StarColour.red, StarColour.green,
                           StarColour.blue);
        }
    }
    return image;
}
