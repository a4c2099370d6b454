// Track file reader. Takes a text picture, gives a 24-bit BGR image. The file is read in
// large chunks and decoded as it streams by: a row line counts whole, whatever its length,
// only its first `width` characters select colours, and what a short line or a short file
// leaves out stays black.
#include "app/track.h"

#include <array>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/cpu.h"

#if RASTREX_X86
#include <emmintrin.h>
#include <tmmintrin.h>
#endif

#include "base/file.h"
#include "base/msg.h"
#include "base/shuffle.h"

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

// What each character of a row line does, packed for the grid pass: blue, green, red in the low
// three bytes and the kind in the top byte.
constexpr uint32_t KindPaint = 0;
constexpr uint32_t KindSkip = 1;    // no colour, the column still counts
constexpr uint32_t KindMarker = 2;  // '!' or '*': collected, the column counts
constexpr uint32_t KindEnd = 3;     // NUL: nothing more of this line shows

constexpr std::array<uint32_t, 256> MakeCellCodes() {
    std::array<uint32_t, 256> t{};
    for (size_t c = 0; c < 256; ++c) {
        const CellColour& cell = CellColours[c];
        if (cell.paints) {
            t[c] = KindPaint << 24 | uint32_t{cell.rgb.red} << 16 | uint32_t{cell.rgb.green} << 8 |
                   cell.rgb.blue;
        } else if (c == '!' || c == '*') {
            t[c] = KindMarker << 24;
        } else if (c == 0) {
            t[c] = KindEnd << 24;
        } else {
            t[c] = KindSkip << 24;
        }
    }
    return t;
}
constexpr std::array<uint32_t, 256> CellCodes = MakeCellCodes();

// Each character's colour repeated as `Bytes` bytes of a row (blue, green, red, blue, ...), as
// 8-byte words in memory order; characters that paint nothing have black. 16 bytes: a run of
// one colour is stored 5 pixels at a time; 32 bytes: ten pixels and two bytes of the next per
// pair of 16-byte stores; 48 bytes: 16 pixels.
template <size_t Bytes>
struct ColourRepeat {
    uint64_t words[Bytes / 8];
};

template <size_t Bytes>
constexpr std::array<ColourRepeat<Bytes>, 256> MakeColourRepeats() {
    std::array<ColourRepeat<Bytes>, 256> t{};
    for (size_t c = 0; c < 256; ++c) {
        const Rgb rgb = CellColours[c].rgb;
        const uint8_t colour[3] = {rgb.blue, rgb.green, rgb.red};
        std::array<uint8_t, Bytes> bytes{};
        for (size_t j = 0; j < Bytes; ++j) bytes[j] = colour[j % 3];
        t[c] = std::bit_cast<ColourRepeat<Bytes>>(bytes);
    }
    return t;
}
constexpr auto RunPatterns = MakeColourRepeats<16>();
constexpr auto WidePatterns = MakeColourRepeats<32>();

#if RASTREX_X86
// Each character's colour as a 4-byte store (blue, green, red, 0) and as 16 pixels in a row.
constexpr std::array<uint32_t, 256> MakePixelCodes() {
    std::array<uint32_t, 256> t{};
    for (size_t c = 0; c < 256; ++c) t[c] = CellCodes[c] & 0xFFFFFF;
    return t;
}
constexpr std::array<uint32_t, 256> PixelCodes = MakePixelCodes();

constexpr auto SixteenPixelPatterns = MakeColourRepeats<48>();

// 16 cells of any painting or colourless characters as three 16-byte stores: the colours are
// computed in registers (A ... Z: red 125 + 5k, green 255 - 5k; the five lower-case codes by
// comparison; anything else black), then interleaved into blue, green, red order.
[[gnu::target("ssse3")]] void PaintSixteenMixed(uint8_t* p, __m128i v) {
    const auto is = [&](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
    const __m128i k = _mm_sub_epi8(v, _mm_set1_epi8('A'));
    const __m128i upper = _mm_cmpeq_epi8(_mm_min_epu8(k, _mm_set1_epi8(25)), k);
    const __m128i k2 = _mm_add_epi8(k, k);
    const __m128i k5 = _mm_add_epi8(_mm_add_epi8(k2, k2), k);
    const __m128i white = is('w');
    const __m128i grey = _mm_and_si128(is('.'), _mm_set1_epi8(80));
    const __m128i common = _mm_or_si128(white, grey);
    const __m128i red = _mm_or_si128(_mm_or_si128(common, is('r')),
                                     _mm_and_si128(upper, _mm_add_epi8(k5, _mm_set1_epi8(125))));
    const __m128i green =
        _mm_or_si128(_mm_or_si128(common, is('g')),
                     _mm_and_si128(upper, _mm_sub_epi8(_mm_set1_epi8(static_cast<char>(255)), k5)));
    const __m128i blue = _mm_or_si128(common, is('b'));
    const __m128i channels[3] = {blue, green, red};
    for (int j = 0; j < 3; ++j) {
        __m128i out = _mm_setzero_si128();
        for (int c = 0; c < 3; ++c) {
            const __m128i from =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(ShuffleInterleave.mask[j][c]));
            out = _mm_or_si128(out, _mm_shuffle_epi8(channels[c], from));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16 * j), out);
    }
}

// The painting forms of the running read, chosen by TrackFileRead for the processor level:
// 16 cells at a time from SSE2 on, mixed cells computed in registers from SSSE3 on.
constinit bool paintSixteen = false;
constinit bool paintMixed = false;

// Paints 16 cells text[0 ... 15] from p on unless one of them is a marker or a NUL (false,
// nothing written). A block of one character is three 16-byte stores, and so is any other
// with the SSSE3 form; without, one 4-byte store per cell, the last spilling one byte.
bool PaintSixteen(uint8_t* p, const uint8_t* text) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
    const __m128i special = _mm_or_si128(
        _mm_cmpeq_epi8(v, _mm_setzero_si128()),
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('!')), _mm_cmpeq_epi8(v, _mm_set1_epi8('*'))));
    if (_mm_movemask_epi8(special) != 0) return false;
    const __m128i first = _mm_set1_epi8(static_cast<char>(text[0]));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(v, first)) == 0xFFFF) {
        std::memcpy(p, &SixteenPixelPatterns[text[0]], 48);
        return true;
    }
    if (paintMixed) {
        PaintSixteenMixed(p, v);
        return true;
    }
    for (int k = 0; k < 16; ++k) std::memcpy(p + 3 * k, &PixelCodes[text[k]], 4);
    return true;
}
#endif

// How far past its last pixel a wide run store may write.
constexpr int32_t kOvershoot = 32;

// Length of the run of `c` that text[0 ... count-1] starts with (text[0] is c).
int32_t RunLength(const uint8_t* text, int32_t count, uint8_t c) {
    int32_t n = 1;
#if RASTREX_X86
    const __m128i all = _mm_set1_epi8(static_cast<char>(c));
    while (n + 16 <= count) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + n));
        const auto same = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, all)));
        if (same != 0xFFFF) return n + std::countr_zero(~same);
        n += 16;
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        const uint64_t all8 = 0x0101010101010101ull * c;
        while (n + 8 <= count) {
            uint64_t word;
            std::memcpy(&word, text + n, 8);
            const uint64_t differ = word ^ all8;
            if (differ != 0) return n + std::countr_zero(differ) / 8;
            n += 8;
        }
    }
    while (n < count && text[n] == c) ++n;
    return n;
}

// Paints `run` pixels of one colour from p on, writing no byte past them.
void PaintRun(uint8_t* p, uint8_t c, int32_t run) {
    const ColourRepeat<16>& pattern = RunPatterns[c];
    const int32_t bytes = 3 * run;
    int32_t at = 0;
    for (; at + 16 <= bytes; at += 15) {
        std::memcpy(p + at, &pattern.words[0], 8);
        std::memcpy(p + at + 8, &pattern.words[1], 8);
    }
    const uint32_t code = CellCodes[c];
    for (; at < bytes; at += 3) {
        p[at] = static_cast<uint8_t>(code);
        p[at + 1] = static_cast<uint8_t>(code >> 8);
        p[at + 2] = static_cast<uint8_t>(code >> 16);
    }
}

// Sets up to kOvershoot bytes from p on back to black, keeping to the row.
void ClearOvershoot(uint8_t* p, const uint8_t* rowEnd) {
    const auto room = static_cast<size_t>(rowEnd - p);
    std::memset(p, 0, room < size_t{kOvershoot} ? room : size_t{kOvershoot});
}

// Paints the characters text[0 ... count-1] of row y from column x on (count keeps to the
// width); returns the column after them, or `width` once a NUL ended the line. A run is
// stored ten pixels at a time and may spill up to kOvershoot bytes past its end, where the
// next cell is written over it (cells without colour store black) and the span's end clears
// it; near the row's end runs are stored exactly.
int32_t PaintSpan(uint8_t* row, const uint8_t* text, int32_t count, int32_t x, int32_t y,
                  int32_t width) {
    const uint8_t* const rowEnd = row + 3 * width;
    int32_t i = 0;
    while (i < count) {
        uint8_t* p = row + 3 * (x + i);
#if RASTREX_X86
        if (paintSixteen && i + 16 <= count && rowEnd - p >= 48 + kOvershoot &&
            PaintSixteen(p, text + i)) {
            i += 16;
            continue;
        }
#endif
        const uint8_t c = text[i];
        const uint32_t kind = CellCodes[c] >> 24;
        if (kind == KindEnd) {
            ClearOvershoot(p, rowEnd);
            return width;
        }
        if (kind == KindMarker) {
            TrackMarkerAdd(static_cast<int16_t>(x + i), static_cast<int16_t>(y),
                           static_cast<char>(c));
            p[0] = p[1] = p[2] = 0;
            ++i;
            continue;
        }
        const int32_t run = RunLength(text + i, count - i, c);
        if (rowEnd - p >= 3 * run + kOvershoot) {
            const ColourRepeat<32>& pattern = WidePatterns[c];
            for (int32_t at = 0; at < 3 * run; at += 30) std::memcpy(p + at, &pattern, 32);
        } else {
            PaintRun(p, c, run);
        }
        i += run;
    }
    ClearOvershoot(row + 3 * (x + count), rowEnd);
    return x + count;
}

// The grid pass: paints cells and collects markers, row by row, streaming the file a chunk at
// a time and a line piece at a time within it.
void ReadGrid(FILE* f, Image* image, int32_t width, int32_t height) {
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
            if (count > 0) x = PaintSpan(image->rows[y], chunk + i, count, x, y, width);
            if (newline == nullptr) break;
            if (++y >= height) return;
            x = 0;
            i = stop + 1;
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

#if RASTREX_X86
    paintSixteen = CpuLevel() >= CpuSse2;
    paintMixed = CpuLevel() >= CpuSsse3;
#endif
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
