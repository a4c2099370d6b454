// Encodes the same 4096 x 4096 pictures (natural, track, maze) with ImageWriteFile_JPG and with
// libjpeg-turbo at the same settings (quality 80, 4:4:4, accurate integer DCT, baseline,
// standard tables, no optimisation; ours to a new file, theirs into memory), ours on one thread
// and on all (ImageThreads 1 and 0, or RASTREX_THREADS), theirs on one, the order turning from
// round to round, and prints the median ratios per picture: one thread ours / theirs, and our
// one-thread time over our all-threads time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "base/cpu.h"
#include "bench/bench_support.h"
#include "image/image.h"
#include "jpeg/jpeg.h"
#include "jpeg/jpeg_state.h"
#include "platform/pool.h"
#include "tests/jpeg/jpeg_write_fixtures.h"
#include "tests/support/peer.h"

namespace {

constexpr int16_t kSide = 4096;

struct Picture {
    const char* name;
    Image* image;
    Duel duel;   // seconds per round: ours on one thread, the peer
    Duel cores;  // ours on all threads, ours on one
    int64_t runs = 0;
};

Picture pictures[3] = {
    {"natural", nullptr, {}, {}, 0}, {"track", nullptr, {}, {}, 0}, {"maze", nullptr, {}, {}, 0}};
int16_t allThreads = 0;  // ImageThreads of the all-threads runs
std::string folder;

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Ours writes a new file each time (the file is removed beforehand, outside the timing), so
// the replacing write does not wait for the device as it does for an existing file.
[[gnu::noinline]] double EncodeOurs(Image* image, const std::string& path, int16_t threads) {
    ImageThreads = threads;
    std::filesystem::remove(path);
    const auto start = std::chrono::steady_clock::now();
    if (ImageWriteFile_JPG(image, path.c_str()) != 0) {
        std::fprintf(stderr, "ImageWriteFile_JPG failed\n");
        std::exit(1);
    }
    return Seconds(start);
}

// The peer writes into memory.
[[gnu::noinline]] double EncodePeer(Image* image) {
    const PeerJpegSettings settings = PeerJpegImageSettings(image, 1);
    const PeerRows rows = PeerImageRows(image);
    const auto start = std::chrono::steady_clock::now();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const bool encoded = PeerJpegEncodeBlock(settings, rows, &out, &size);
    std::free(out);
    const double seconds = Seconds(start);
    if (!encoded) {
        std::fprintf(stderr, "libjpeg-turbo failed\n");
        std::exit(1);
    }
    return seconds;
}

void BM_Encode(benchmark::State& state) {
    Picture& p = pictures[state.range(0)];
    const std::string ours = folder + "/ours.jpg";
    double oursHere = 0;
    double peerHere = 0;
    for (auto _ : state) {
        // Turn the order so that no coder always meets a warm or a cold cache.
        double one = 0;
        double all = 0;
        double peer = 0;
        switch (p.runs % 3) {
            case 0:
                one = EncodeOurs(p.image, ours, 1);
                all = EncodeOurs(p.image, ours, allThreads);
                peer = EncodePeer(p.image);
                break;
            case 1:
                peer = EncodePeer(p.image);
                one = EncodeOurs(p.image, ours, 1);
                all = EncodeOurs(p.image, ours, allThreads);
                break;
            default:
                all = EncodeOurs(p.image, ours, allThreads);
                peer = EncodePeer(p.image);
                one = EncodeOurs(p.image, ours, 1);
                break;
        }
        state.SetIterationTime(one + all + peer);
        oursHere += one;
        peerHere += peer;
        p.duel.ours.push_back(one);
        p.duel.peer.push_back(peer);
        p.cores.ours.push_back(all);
        p.cores.peer.push_back(one);
        ++p.runs;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = 1000 * oursHere / n;
    state.counters["peer_ms"] = 1000 * peerHere / n;
    state.counters["ratio"] = oursHere / peerHere;
    state.SetLabel(p.name);
}

BENCHMARK(BM_Encode)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
    // --level=N: our encoder with the forms of processor level N at most (base/cpu.h; 0, or
    // --scalar: the reference forms), the same bytes, for comparison.
    // --once=natural|track|maze: one encode of that picture by each coder and no timing, for
    // instruction counts (valgrind --tool=callgrind --toggle-collect='*EncodeOurs*' or
    // '*EncodePeer*').
    int kept = 1;
    const char* once = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--scalar") == 0) {
            CpuLevelCap = CpuPlain;
        } else if (std::strncmp(argv[i], "--level=", 8) == 0) {
            CpuLevelCap = static_cast<int16_t>(std::atoi(argv[i] + 8));
        } else if (std::strncmp(argv[i], "--once=", 7) == 0) {
            once = argv[i] + 7;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    benchmark::Initialize(&argc, argv);
    const auto base = std::filesystem::temp_directory_path() /
                      ("rastrex-bench-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(base);
    folder = base.string();
    pictures[0].image = FixtureNatural(kSide, kSide, ImageModelRGB);
    pictures[1].image = BenchTrackImage(folder);
    pictures[2].image = BenchTrackImage(folder, true);
    if (const char* threads = std::getenv("RASTREX_THREADS")) {
        allThreads = static_cast<int16_t>(std::atoi(threads));
    }
    if (once != nullptr) {
        for (Picture& p : pictures) {
            if (std::strcmp(p.name, once) == 0) {
                EncodeOurs(p.image, folder + "/ours.jpg", 1);
                EncodePeer(p.image);
            }
            ImageFree(&p.image);
        }
        std::filesystem::remove_all(base);
        return 0;
    }
    benchmark::RunSpecifiedBenchmarks();
    const int32_t threads = allThreads > 0 ? allThreads : SysProcessorsOnline();
    std::printf(
        "\nJPEG encode of %d x %d (ours at processor level %s), median time ratio ours / "
        "libjpeg-turbo, one thread each (bar: at most 0.85):\n",
        kSide, kSide, CpuLevelName(CpuLevel()));
    for (Picture& p : pictures) {
        p.duel.name = p.name;
        p.duel.Print("libjpeg-turbo");
    }
    std::printf("\nOurs on %d threads against ours on one, median speed-up (bar: at least 8):\n",
                static_cast<int>(threads));
    for (Picture& p : pictures) {
        p.cores.name = p.name;
        std::printf("  %-22s all %8.2f ms  one %8.2f ms  speed-up %.2f  (%zu rounds)\n", p.name,
                    1000 * Duel::Median(p.cores.ours), 1000 * Duel::Median(p.cores.peer),
                    1 / p.cores.Ratio(), p.cores.ours.size());
        ImageFree(&p.image);
    }
    std::filesystem::remove_all(base);
    benchmark::Shutdown();
    return 0;
}
