// Decodes the same 4096 x 4096 JPEG files, made by libjpeg-turbo at quality 80 in 4:4:4 and
// 4:2:0, with JpegHeader and with libjpeg-turbo (from memory, accurate integer inverse DCT, no
// fancy upsampling), theirs on one thread, ours on one and on all (ImageThreads 1 and 0, or
// RASTREX_THREADS), the order turning, and prints the median time ratios ours / theirs on one
// thread, our one-thread time over our all-threads time, and ours on all threads against
// theirs on one.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "bench/bench_support.h"
#include "jpeg/jpeg.h"
#include "platform/pool.h"
#include "tests/jpeg/jpeg_write_fixtures.h"
#include "tests/support/peer.h"

namespace {

// One test file with its measurements. The four vectors in the two duels grow together, one entry
// per round, so index i is the same round in each of them and Duel::Ratio can pair them by index.
struct Case {
    Duel duel;   // ours on one thread, the peer
    Duel cores;  // ours on all threads, ours on one
    std::string path;
    std::vector<uint8_t> bytes;
};

// Filled by main before the benchmarks run; the benchmark argument 0 to 3 is the index here.
Case cases[4];
int16_t allThreads = 0;  // ImageThreads of the all-threads runs

// Sampling 1 gives 4:4:4 and 2 gives 4:2:0. An empty result means failure and ends the program.
std::vector<uint8_t> PeerEncode(const Image* image, int sampling) {
    std::string error;
    const std::string file =
        PeerJpegEncode(PeerJpegImageSettings(image, sampling), PeerImageRows(image), &error);
    if (file.empty()) {
        std::fprintf(stderr, "libjpeg-turbo failed: %s\n", error.c_str());
        std::exit(1);
    }
    return {file.begin(), file.end()};
}

// ImageThreads is global and keeps its value after the call, so each call sets it before the clock
// starts. The timed span covers opening the file by path, decoding and freeing the image.
double DecodeOurs(const std::string& path, int16_t threads) {
    ImageThreads = threads;
    const auto start = std::chrono::steady_clock::now();
    Image* image = JpegHeader(path.c_str());
    if (image == nullptr) {
        std::fprintf(stderr, "JpegHeader failed on %s\n", path.c_str());
        std::exit(1);
    }
    ImageFree(&image);
    return BenchSeconds(start);
}

// The decoded picture lands in one block, as ours does.
double DecodePeer(const std::vector<uint8_t>& bytes) {
    const auto start = std::chrono::steady_clock::now();
    PeerPicture picture;
    if (!PeerJpegDecodeInto(bytes.data(), bytes.size(), {.output = JCS_EXT_BGR}, &picture,
                            nullptr)) {
        std::fprintf(stderr, "libjpeg-turbo failed: %s\n", picture.error.c_str());
        std::exit(1);
    }
    // Makes the pixels count as used, so the compiler cannot drop work whose result nobody reads.
    benchmark::DoNotOptimize(picture.pixels.data());
    return BenchSeconds(start);
}

void BM_Decode(benchmark::State& state) {
    Case& c = cases[state.range(0)];
    for (auto _ : state) {
        double one = 0;
        double all = 0;
        double peer = 0;
        // The round number comes from the stored results, not from a local counter, because the
        // library may call this function several times for one case while it settles the iteration
        // count. The turn thus carries on across calls, and over three rounds each of the three
        // decodes runs once first, once second and once last.
        switch (c.duel.ours.size() % 3) {
            case 0:
                one = DecodeOurs(c.path, 1);
                all = DecodeOurs(c.path, allThreads);
                peer = DecodePeer(c.bytes);
                break;
            case 1:
                peer = DecodePeer(c.bytes);
                one = DecodeOurs(c.path, 1);
                all = DecodeOurs(c.path, allThreads);
                break;
            default:
                all = DecodeOurs(c.path, allThreads);
                peer = DecodePeer(c.bytes);
                one = DecodeOurs(c.path, 1);
                break;
        }
        // The reported time is the sum of the three decodes, and the minimum time set at
        // registration is counted in it.
        state.SetIterationTime(one + all + peer);
        c.duel.ours.push_back(one);
        c.duel.peer.push_back(peer);
        c.cores.ours.push_back(all);
        // The same one-thread time serves twice: as ours against the peer and as the base for the
        // all-threads run.
        c.cores.peer.push_back(one);
    }
    state.SetLabel(c.duel.name);
}

BENCHMARK(BM_Decode)
    ->DenseRange(0, 3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const auto base = std::filesystem::temp_directory_path() /
                      ("rastrex-bench-" + std::to_string(std::random_device{}()));
    // The folder must exist before BenchTrackImage, which writes its track file there.
    std::filesystem::create_directories(base);
    const std::string folder = base.string();
    Image* natural = FixtureNatural(kBenchSide, kBenchSide, ImageModelRGB);
    Image* track = BenchTrackImage(folder);
    const char* names[4] = {"natural 4:4:4", "natural 4:2:0", "track 4:4:4", "track 4:2:0"};
    for (int i = 0; i < 4; ++i) {
        cases[i].duel.name = names[i];
        // The picture comes from i / 2 and the sampling from i % 2, in step with names: i = 3
        // gives the track at sampling 2, "track 4:2:0".
        cases[i].bytes = PeerEncode(i < 2 ? natural : track, i % 2 == 0 ? 1 : 2);
        cases[i].path = folder + "/case" + std::to_string(i) + ".jpg";
        BenchWriteFile(cases[i].path, std::string(cases[i].bytes.begin(), cases[i].bytes.end()));
    }
    ImageFree(&natural);
    ImageFree(&track);
    if (const char* threads = std::getenv("RASTREX_THREADS")) {
        // Text that is not a number gives 0, the same as leaving the variable unset.
        allThreads = static_cast<int16_t>(std::atoi(threads));
    }
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nJPEG decode of %d x %d, median time ratio ours / libjpeg-turbo, one thread:\n",
                kBenchSide, kBenchSide);
    for (const Case& c : cases) c.duel.Print("libjpeg-turbo");
    std::printf(
        "\nOurs on %d threads against ours on one, median speed-up (bar: at least 4; files "
        "without restart markers):\n",
        static_cast<int>(allThreads > 0 ? allThreads : SysProcessorsOnline()));
    for (const Case& c : cases) {
        // The ratio is all over one, so its inverse is the speed-up: 25 ms against 100 ms gives
        // 0.25, printed as 4.00.
        std::printf("  %-22s all %8.2f ms  one %8.2f ms  speed-up %.2f  (%zu rounds)\n",
                    c.duel.name.c_str(), 1000 * Duel::Median(c.cores.ours),
                    1000 * Duel::Median(c.cores.peer), 1 / c.cores.Ratio(), c.cores.ours.size());
    }
    std::printf("\nOurs on %d threads against libjpeg-turbo on one, median time ratio:\n",
                static_cast<int>(allThreads > 0 ? allThreads : SysProcessorsOnline()));
    for (const Case& c : cases) {
        // Here the ratio is a quotient of two medians, not a median of per-round ratios, as the
        // two series sit in different duels.
        std::printf("  %-22s ours all %8.2f ms  libjpeg-turbo %8.2f ms  ratio %.3f\n",
                    c.duel.name.c_str(), 1000 * Duel::Median(c.cores.ours),
                    1000 * Duel::Median(c.duel.peer),
                    Duel::Median(c.cores.ours) / Duel::Median(c.duel.peer));
    }
    // Only now, since every round of ours reads its file from this folder again.
    std::filesystem::remove_all(base);
    benchmark::Shutdown();
    return 0;
}
