// Track file reader. Takes a text picture, gives a 24-bit BGR image. The file is read in
// large chunks and decoded as it streams by: a row line counts whole, whatever its length,
// only its first `width` characters select colours, and what a short line or a short file
// leaves out stays black.
#include "app/track.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/msg.h"

TrackMarker TrackMarkers[TrackMarkerSlots];
int16_t TrackMarkerCapacity = TrackMarkerSlots;
int16_t TrackMarkerCount = 0;

namespace {

struct Rgb {
    uint8_t red, green, blue;
};

struct CellColour {
    bool paints;
    Rgb rgb;
};

constexpr std::array<CellColour, 256> MakeCellColours() {
    std::array<CellColour, 256> t{};
    t['b'] = {true, {0, 0, 255}};
    t['g'] = {true, {0, 255, 0}};
    t['r'] = {true, {255, 0, 0}};
    t['w'] = {true, {255, 255, 255}};
    t['.'] = {true, {80, 80, 80}};
    for (int k = 0; k < 26; ++k) {
        t[static_cast<size_t>('A' + k)] = {
            true, {static_cast<uint8_t>(125 + 5 * k), static_cast<uint8_t>(255 - 5 * k), 0}};
    }
    return t;
}
constexpr std::array<CellColour, 256> CellColours = MakeCellColours();

constexpr Rgb BangColour{255, 200, 0};
constexpr Rgb StarColour{255, 0, 255};

// Paints one symbol pixel; symbols near the border keep to the image.
void PaintInside(Image* image, int32_t x, int32_t y, Rgb c) {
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

// Reads one header line: its first characters (enough for any number) and whether a line
// was there at all; the rest of a long line is skipped.
bool ReadHeaderLine(FILE* f, char* text, size_t size) {
    size_t n = 0;
    int c = std::getc(f);
    if (c == EOF) return false;
    while (c != EOF && c != '\n') {
        if (n + 1 < size) text[n++] = static_cast<char>(c);
        c = std::getc(f);
    }
    text[n] = '\0';
    return true;
}

// A header value as the runtime's string-to-long conversion reads it, checked against the
// record's range; on failure it reports and returns -1.
int32_t HeaderValue(FILE* f, const char* path, const char* what) {
    char line[64];
    if (!ReadHeaderLine(f, line, sizeof line)) {
        MsgError("TrackFileRead: file=%s %s %s", path, what, MsgPhrase(MsgPhraseIsMissing));
        return -1;
    }
    errno = 0;
    long value = std::strtol(line, nullptr, 10);
    if (value < 0 || value > ImageMaxSide || errno == ERANGE) {
        MsgError("TrackFileRead: file=%s %s=%ld %s", path, what, value,
                 MsgPhrase(MsgPhraseOutOfRange));
        return -1;
    }
    return static_cast<int32_t>(value);
}

// The grid pass: paints cells and collects markers, row by row, streaming the file.
void ReadGrid(FILE* f, Image* image, int32_t width, int32_t height) {
    static char chunk[1 << 16];
    int32_t y = 0;
    int32_t x = 0;
    uint8_t* row = image->rows[0];
    size_t n = 0;
    while (y < height && (n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        for (size_t i = 0; i < n; ++i) {
            auto c = static_cast<uint8_t>(chunk[i]);
            if (c == '\n') {
                if (++y >= height) return;
                row = image->rows[y];
                x = 0;
                continue;
            }
            if (x >= width) continue;  // past the width nothing of this line counts
            const CellColour& cell = CellColours[c];
            if (cell.paints) {
                uint8_t* p = row + 3 * x;
                p[0] = cell.rgb.blue;
                p[1] = cell.rgb.green;
                p[2] = cell.rgb.red;
            } else if (c == '!' || c == '*') {
                TrackMarkerAdd(static_cast<int16_t>(x), static_cast<int16_t>(y),
                               static_cast<char>(c));
            } else if (c == '\0') {
                x = width;  // a NUL ends what a line shows, as it ends a text line
                continue;
            }
            ++x;
        }
    }
}

}  // namespace

void TrackMarkerAdd(int16_t column, int16_t row, char marker) {
    if (TrackMarkerCount >= TrackMarkerCapacity || TrackMarkerCount >= TrackMarkerSlots) return;
    TrackMarkers[TrackMarkerCount] = {column, row, marker};
    ++TrackMarkerCount;
}

void TrackDrawCross(Image* image, int16_t column, int16_t row, uint8_t red, uint8_t green,
                    uint8_t blue) {
    Rgb c{red, green, blue};
    for (int32_t d = -3; d <= 3; ++d) PaintInside(image, column + d, row, c);
    for (int32_t d = -3; d <= 3; ++d) PaintInside(image, column, row + d, c);
}

Image* TrackFileRead(const char* path) {
    TrackMarkerCount = 0;
    FileGuard file(std::fopen(path, "r"));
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

    Image* image =
        ImageCreatePlus(static_cast<int16_t>(width), static_cast<int16_t>(height), 24, nullptr);
    if (image == nullptr) {
        MsgErrorMemory("TrackFileRead");
        return nullptr;
    }
    image->colorModel = ImageModelBGR;

    ReadGrid(file.get(), image, width, height);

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
