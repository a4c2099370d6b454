// The track read and the TIFF write on all threads, on two threads and on one, timed apart:
// on the benchmarks' 4096 x 4096 track file and on the largest track file (10921 x 32767, the
// same kind of content). Medians of alternating rounds; ratios to the one-thread time. The track
// read on more than one thread is its threaded pass, which the program itself does not take.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/track.h"
#include "app/track_threads.h"
#include "bench/bench_support.h"
#include "platform/pool.h"
#include "tiff/tiff.h"

namespace {

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void Measure(const std::string& folder, const std::string& text, const char* name, int rounds) {
    const std::string trk = folder + "/p.trk";
    const std::string tif = folder + "/p.tif";
    BenchWriteFile(trk, text);
    const int16_t counts[] = {0, 2, 1};
    std::vector<double> read[3], write[3];
    for (int r = 0; r < rounds; ++r) {
        for (int i = 0; i < 3; ++i) {
            const int k = r % 2 == 0 ? i : 2 - i;
            ImageThreads = counts[k];
            auto start = std::chrono::steady_clock::now();
            Image* image = TrackFileRead(trk.c_str());
            read[k].push_back(BenchSeconds(start));
            std::filesystem::remove(tif);
            start = std::chrono::steady_clock::now();
            ImageWriteFile_TIF(image, tif.c_str());
            write[k].push_back(BenchSeconds(start));
            ImageFree(&image);
        }
    }
    std::printf("%s, %d rounds (all = %d threads):\n", name, rounds, SysProcessorsOnline());
    const char* labels[] = {"all threads", "2 threads", "1 thread"};
    for (int k = 0; k < 3; ++k) {
        std::printf(
            "  %-11s  track read %8.1f ms (%.3f x one)   TIFF write %8.1f ms (%.3f x one)\n",
            labels[k], 1000 * Median(read[k]), Median(read[k]) / Median(read[2]),
            1000 * Median(write[k]), Median(write[k]) / Median(write[2]));
    }
}

}  // namespace

int main() {
    // The track read's threaded pass is off by default (measured no faster); the rows of more
    // than one thread time it all the same, so that the choice can be measured again.
    TrackThreadsMinPixels = 0;
    const std::string folder = std::filesystem::temp_directory_path() / "rastrex-threads-bench";
    std::filesystem::create_directories(folder);
    Measure(folder, BenchTrackText(kBenchSide), "4096 x 4096 track file", 9);
    // The largest picture: the benchmark's rows, wider and repeated downwards.
    const std::string rows = BenchTrackText(kBenchSide);
    std::string big = "10921\n32767\n";
    big.reserve(size_t{10922} * 32767 + 16);
    size_t at = rows.find('\n', rows.find('\n') + 1) + 1;
    std::vector<std::string> lines;
    while (at < rows.size()) {
        const size_t end = rows.find('\n', at);
        lines.push_back(rows.substr(at, end - at));
        at = end + 1;
    }
    for (int32_t y = 0; y < 32767; ++y) {
        const std::string& l = lines[static_cast<size_t>(y) % lines.size()];
        std::string line = l + lines[static_cast<size_t>(y + 7) % lines.size()] + l;
        line.resize(10921, 'w');
        big += line + "\n";
    }
    Measure(folder, big, "10921 x 32767 track file", 3);
    std::filesystem::remove_all(folder);
    return 0;
}
