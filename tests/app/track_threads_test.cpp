// The track reader's grid pass on several threads against one thread, at every processor level
// this machine has: the same pixels and the same marker list for 1, 2, 3 and all processors,
// with chunks so small that lines cross them and pieces hold no line end at all. Small
// pictures normally keep to one thread, so the tests lower that bound to none. Each task runs
// on its own thread in the sanitizer builds too.
#include "app/track_threads.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "app/track.h"
#include "platform/pool.h"
#include "tests/support/levels.h"
#include "tests/support/support.h"
#include "tests/support/threads.h"

namespace {

// What a read gave: every byte of every row, then the marker list.
std::string Outcome(const std::string& path) {
    Image* image = TrackFileRead(path.c_str());
    if (image == nullptr) return "null";
    std::string out;
    for (int32_t y = 0; y < image->height; ++y) {
        out.append(reinterpret_cast<const char*>(image->rows[y]),
                   static_cast<size_t>(3 * image->width));
    }
    out += "|" + std::to_string(TrackMarkerCount) + ":";
    for (int32_t i = 0; i < TrackMarkerCount; ++i) {
        const TrackMarker& m = TrackMarkers[i];
        out += std::to_string(m.column) + "," + std::to_string(m.row) + m.marker + ";";
    }
    ImageFree(&image);
    return out;
}

// A random track file: lines shorter and longer than the width, runs of one character, every
// kind of cell, NULs, markers (also in the first and last columns and rows), carriage returns
// before line ends, missing rows or lines past the last row, and now and then a line far longer
// than a chunk.
std::string RandomTrack(std::mt19937& random, int32_t width, int32_t height) {
    static const char kCells[] = "rgbw.AMZx !*\r\t\xFF";
    auto next = [&random](uint32_t n) { return static_cast<uint32_t>(random() % n); };
    std::string file = std::to_string(width) + "\n" + std::to_string(height) + "\n";
    const int32_t lines = height + static_cast<int32_t>(next(5)) - 2;
    for (int32_t y = 0; y < lines; ++y) {
        const uint32_t kind = next(20);
        size_t length = kind == 0   ? 0
                        : kind == 1 ? 5000 + next(20000)
                                    : next(static_cast<uint32_t>(width) + 40);
        std::string line;
        while (line.size() < length) {
            const char c = next(80) == 0 ? '\0' : kCells[next(sizeof kCells - 1)];
            line.append(1 + next(next(2) == 0 ? 4 : 60), c);
        }
        line.resize(length);
        if (next(6) == 0 && !line.empty()) line[0] = next(2) == 0 ? '!' : '*';
        if (next(6) == 0 && line.size() >= static_cast<size_t>(width)) {
            line[static_cast<size_t>(width) - 1] = next(2) == 0 ? '!' : '*';
        }
        if (next(8) == 0) line += '\r';
        file += line;
        if (y + 1 < lines || next(2) == 0) file += '\n';
    }
    return file;
}

class TrackThreads : public testing::TestWithParam<int16_t> {
  protected:
    // Each file read on one thread, then on every count of threads with each chunk size; the
    // same outcome every time.
    void ExpectSameOnEveryThreadCount(const std::vector<std::string>& files) {
        for (size_t f = 0; f < files.size(); ++f) {
            SCOPED_TRACE("file " + std::to_string(f));
            WriteFileBytes(path_, files[f]);
            std::string want;
            {
                ScopedValue<int16_t> one(ImageThreads, 1);
                want = Outcome(path_);
            }
            const size_t size = files[f].size();
            for (const size_t chunk :
                 {size_t{1}, size_t{7}, size_t{333}, size / 3 + 1, size_t{1} << 22}) {
                if (size / chunk > 300) continue;  // a step per few bytes of a long file: slow
                ScopedValue<size_t> bytes(TrackThreadsChunkBytes, chunk);
                for (const int16_t threads : TestThreadCounts(1)) {
                    SCOPED_TRACE("chunk " + std::to_string(chunk) + ", threads " +
                                 std::to_string(threads));
                    ScopedValue<int16_t> count(ImageThreads, threads);
                    EXPECT_EQ(Outcome(path_), want);
                }
            }
        }
    }

    ScopedValue<int16_t> cap_{CpuLevelCap, GetParam()};
    ScopedValue<int32_t> small_{TrackThreadsMinPixels, 0};
    TempDir dir_;
    std::string path_ = dir_.File("t.trk");
};

TEST_P(TrackThreads, RandomFilesOfOddSizes) {
    std::mt19937 random(20260418u + static_cast<uint32_t>(GetParam()));
    std::vector<std::string> files;
    for (int round = 0; round < 12; ++round) {
        const auto width = static_cast<int32_t>(1 + random() % (round < 6 ? 40 : 700));
        const auto height = static_cast<int32_t>(1 + random() % 60);
        files.push_back(RandomTrack(random, width, height));
    }
    ExpectSameOnEveryThreadCount(files);
}

// More than a thousand markers, spread so that every piece holds some: the limit counts them in
// file order, the bars are drawn before the crosses.
TEST_P(TrackThreads, MarkersPastTheLimitCountInFileOrder) {
    std::string file = "50\n80\n";
    for (int y = 0; y < 80; ++y) {
        std::string line(50, y % 3 == 0 ? 'w' : 'A');
        for (int x = y % 4; x < 50; x += 3) line[static_cast<size_t>(x)] = (x + y) % 2 ? '!' : '*';
        file += line + "\n";
    }
    ExpectSameOnEveryThreadCount({file});
}

// Header lines the reader still takes (text after the number, a sign, a zero counting as one),
// line ends in carriage returns, no line end at the very end, and files that hold no rows.
TEST_P(TrackThreads, UnusualHeadersAndLineEnds) {
    ExpectSameOnEveryThreadCount({
        "12abc\n+5 rows\nwwwwwwwwwwww\nr.r.r.r.r.r.\n!*!*!*!*!*!*\nbbbbbbbbbbbb\nAZAZAZAZAZAZ",
        "0\n0\n*\n",
        "7\n3\r\nwwwwwww\r\nggggggg\r\n*rrrrr!\r\n",
        "9\n4\n",
        "9\n4\n\n\n\n\n\n\n",
        "3\n300\n" + std::string(900, 'w'),
        "16\n2\nwwww" + std::string(1, '\0') + "wwwwwwwwwwwwwwwwwwwwww\nw!w*",
    });
}

RASTREX_AT_CPU_LEVELS(TrackThreads);

}  // namespace
