// The track reader's grid pass on several threads. Takes the rows of a track file after its
// header lines, gives the pixels and the marker list of the one-thread pass (track.cpp
// ReadGrid). The file goes in large chunks, read by the calling thread into one of two buffers
// while the workers paint the other; per chunk:
//   1. on all threads, each of a few equal byte ranges: where its first line end lies and how
//      many it holds;
//   2. on the calling thread: the chunk cut into pieces at line ends (a piece starts right after
//      the first line end of its range), with the row and column each starts at;
//   3. on the pool's threads, each piece: its lines painted by the painting form, its markers
//      collected into its own list (the first TrackMarkerSlots, in file order);
//   4. on the calling thread, in piece order: the lists appended to TrackMarkers, so that the
//      limit counts markers in file order.
// A line is never split between two pieces of one chunk, and a line across two chunks is
// painted in two steps one after the other, as the one-thread pass paints it; each piece writes
// only its own rows, so the first touch of the picture's pages is spread over the workers too.
#include "app/track_threads.h"

#include <cstring>

#include "base/ptr.h"
#include "platform/pool.h"

// Measured on the 15-core machines here (bench/threads_bench), the threaded pass since the
// painter takes 32 cells a step: no faster than the one-thread pass on a 4096 x 4096 picture
// with the machine otherwise idle, slower on the largest picture (the copy out of the page
// cache into fresh chunk buffers on one thread bounds it), and 1.5-3 x slower while other
// work holds some of the cores (every chunk waits for its slowest piece). So every picture a
// track file can describe keeps to the one-thread pass; the tests lower the bound.
constinit int32_t TrackThreadsMinPixels = INT32_MAX;
constinit size_t TrackThreadsChunkBytes = size_t{4} << 20;

namespace {

constexpr int32_t kPiecesPerThread = 4;
constexpr size_t kNoLineEnd = SIZE_MAX;

struct Range {
    size_t firstEnd;  // offset in the chunk of its first line end, kNoLineEnd when none
    size_t lineEnds;  // how many it holds
};

struct Piece {
    size_t begin, end;  // its bytes of the chunk
    int32_t y, x;       // the row and column its first byte belongs to
    int32_t endX;       // the column after its last byte
    TrackMarkerList markers;
};

struct Grid {
    Image* image;
    int32_t width, height;
    TrackPaintFn paint;
    int32_t pieces;  // per chunk, as many ranges
    const uint8_t* text;
    size_t length;  // of the chunk being worked
    Range* range;
    Piece* piece;
};

// Step 1 for range k.
void FindLineEnds(void* context, int32_t k, int32_t) {
    const Grid& g = *static_cast<const Grid*>(context);
    const size_t begin = g.length * static_cast<size_t>(k) / static_cast<size_t>(g.pieces);
    const size_t end = g.length * static_cast<size_t>(k + 1) / static_cast<size_t>(g.pieces);
    Range& r = g.range[k];
    r.firstEnd = kNoLineEnd;
    r.lineEnds = 0;
    for (size_t i = begin; i < end;) {
        const auto* at = static_cast<const uint8_t*>(std::memchr(g.text + i, '\n', end - i));
        if (at == nullptr) break;
        const auto offset = static_cast<size_t>(at - g.text);
        if (r.lineEnds++ == 0) r.firstEnd = offset;
        i = offset + 1;
    }
}

// Step 2: the pieces of the chunk, the first at row y and column x; gives the line ends of the
// chunk.
size_t PlanPieces(Grid* g, int32_t y, int32_t x) {
    size_t total = 0;
    for (int32_t k = 0; k < g->pieces; ++k) total += g->range[k].lineEnds;
    // Backwards: each piece starts after the first line end at or after its range's start.
    size_t start = g->length;
    size_t endsBefore = total;
    size_t endsBeforeRange = total;
    for (int32_t k = g->pieces - 1; k >= 0; --k) {
        const Range& r = g->range[k];
        endsBeforeRange -= r.lineEnds;
        Piece& p = g->piece[k];
        p.end = start;
        if (k == 0) {
            start = 0;
            endsBefore = 0;
        } else if (r.firstEnd != kNoLineEnd) {
            start = r.firstEnd + 1;
            endsBefore = endsBeforeRange + 1;
        }
        p.begin = start;
        p.y = y + static_cast<int32_t>(endsBefore < size_t{INT32_MAX} ? endsBefore : INT32_MAX);
        p.x = k == 0 ? x : 0;
        p.endX = p.x;
    }
    return total;
}

// Step 3 for piece k: its lines as the one-thread pass goes through them.
void PaintPiece(void* context, int32_t k, int32_t) {
    const Grid& g = *static_cast<const Grid*>(context);
    Piece& p = g.piece[k];
    p.markers.count = 0;
    TrackMarkerSink = &p.markers;
    int32_t y = p.y;
    int32_t x = p.x;
    size_t i = p.begin;
    while (i < p.end && y < g.height) {
        const auto* newline = static_cast<const uint8_t*>(std::memchr(g.text + i, '\n', p.end - i));
        const size_t stop = newline != nullptr ? static_cast<size_t>(newline - g.text) : p.end;
        const size_t piece = stop - i;
        const auto room = static_cast<size_t>(g.width - x);
        const auto count = static_cast<int32_t>(piece < room ? piece : room);
        if (count > 0) x = g.paint(g.image, g.text + i, count, x, y);
        if (newline == nullptr) break;
        ++y;
        x = 0;
        i = stop + 1;
    }
    p.endX = x;
    TrackMarkerSink = nullptr;
}

// Frees the pass's blocks however it ends.
struct GridMemory {
    uint8_t* buffer[2] = {nullptr, nullptr};
    Range* range = nullptr;
    Piece* piece = nullptr;
    TrackMarker* markers = nullptr;
    GridMemory() = default;
    GridMemory(const GridMemory&) = delete;
    GridMemory& operator=(const GridMemory&) = delete;
    ~GridMemory() {
        PtrFree(&buffer[0]);
        PtrFree(&buffer[1]);
        PtrFree(&range);
        PtrFree(&piece);
        PtrFree(&markers);
    }
};

}  // namespace

int32_t TrackGridThreads(int32_t width, int32_t height) {
    int32_t threads = ImageThreads > 0 ? ImageThreads : SysProcessorsOnline();
    if (threads > SysMaxThreads) threads = SysMaxThreads;
    if (int64_t{width} * height < TrackThreadsMinPixels) return 1;
    // With two, one thread reads while one paints through chunks far larger than the one-thread
    // pass's cache-sized ones: measured slower than one thread (bench/threads_bench).
    return threads < 3 && TrackThreadsMinPixels > 0 ? 1 : threads;
}

bool TrackReadGridThreads(std::FILE* f, Image* image, int32_t width, int32_t height,
                          TrackPaintFn paint, int32_t threads) {
    const int32_t pieces = kPiecesPerThread * threads;
    const size_t chunk = TrackThreadsChunkBytes > 0 ? TrackThreadsChunkBytes : 1;
    if (chunk > UINT32_MAX) return false;
    GridMemory memory;
    for (uint8_t*& buffer : memory.buffer) {
        buffer = static_cast<uint8_t*>(PtrAllocRaw(static_cast<uint32_t>(chunk)));
    }
    const auto count = static_cast<uint32_t>(pieces);
    memory.range = static_cast<Range*>(PtrAlloc(count * uint32_t{sizeof(Range)}));
    memory.piece = static_cast<Piece*>(PtrAlloc(count * uint32_t{sizeof(Piece)}));
    memory.markers = static_cast<TrackMarker*>(
        PtrAllocRaw(count * uint32_t{TrackMarkerSlots} * uint32_t{sizeof(TrackMarker)}));
    if (memory.buffer[0] == nullptr || memory.buffer[1] == nullptr || memory.range == nullptr ||
        memory.piece == nullptr || memory.markers == nullptr) {
        return false;
    }

    Grid g{image, width, height, paint, pieces, nullptr, 0, memory.range, memory.piece};
    for (int32_t k = 0; k < pieces; ++k) {
        g.piece[k].markers.slots = memory.markers + static_cast<size_t>(k) * TrackMarkerSlots;
    }
    int32_t y = 0;
    int32_t x = 0;
    int current = 0;
    size_t n = std::fread(memory.buffer[current], 1, chunk, f);
    while (y < height && n > 0) {
        g.text = memory.buffer[current];
        g.length = n;
        SysTasksRun(pieces, threads, FindLineEnds, &g);
        const size_t lineEnds = PlanPieces(&g, y, x);
        const int64_t nextY = int64_t{y} + static_cast<int64_t>(lineEnds);
        // The workers paint this chunk while the calling thread reads the next.
        SysTasksStart(pieces, threads - 1, PaintPiece, &g);
        n = nextY < height ? std::fread(memory.buffer[1 - current], 1, chunk, f) : 0;
        SysTasksWait();
        for (int32_t k = 0; k < pieces; ++k) {
            const TrackMarkerList& list = g.piece[k].markers;
            for (int32_t i = 0; i < list.count; ++i) {
                TrackMarkerAdd(list.slots[i].column, list.slots[i].row, list.slots[i].marker);
            }
        }
        y = nextY < height ? static_cast<int32_t>(nextY) : height;
        // The line in progress at the chunk's end is the last piece that holds bytes.
        for (int32_t k = pieces - 1; k >= 0; --k) {
            if (g.piece[k].end > g.piece[k].begin) {
                x = g.piece[k].endX;
                break;
            }
        }
        current = 1 - current;
    }
    return true;
}
