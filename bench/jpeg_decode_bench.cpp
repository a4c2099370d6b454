// Decodes the same 4096 x 4096 JPEG files, made by libjpeg-turbo at quality 80 in 4:4:4 and
// 4:2:0, with JpegHeader and with libjpeg-turbo (from memory, accurate integer inverse DCT, no
// fancy upsampling), one thread, alternating ours and theirs, and prints the median time ratio.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "bench/bench_support.h"
#include "jpeg/jpeg.h"
#include "tests/jpeg/jpeg_write_fixtures.h"
#include "tests/support/peer.h"

namespace {

struct Case {
    Duel duel;
    std::string path;
    std::vector<uint8_t> bytes;
};

Case cases[4];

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

double DecodeOurs(const std::string& path) {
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
    benchmark::DoNotOptimize(picture.pixels.data());
    return BenchSeconds(start);
}

void BM_Decode(benchmark::State& state) {
    Case& c = cases[state.range(0)];
    for (auto _ : state) {
        double a = 0;
        double b = 0;
        if (c.duel.ours.size() % 2 == 0) {
            a = DecodeOurs(c.path);
            b = DecodePeer(c.bytes);
        } else {
            b = DecodePeer(c.bytes);
            a = DecodeOurs(c.path);
        }
        state.SetIterationTime(a + b);
        c.duel.ours.push_back(a);
        c.duel.peer.push_back(b);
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
    std::filesystem::create_directories(base);
    const std::string folder = base.string();
    Image* natural = FixtureNatural(kBenchSide, kBenchSide, ImageModelRGB);
    Image* track = BenchTrackImage(folder);
    const char* names[4] = {"natural 4:4:4", "natural 4:2:0", "track 4:4:4", "track 4:2:0"};
    for (int i = 0; i < 4; ++i) {
        cases[i].duel.name = names[i];
        cases[i].bytes = PeerEncode(i < 2 ? natural : track, i % 2 == 0 ? 1 : 2);
        cases[i].path = folder + "/case" + std::to_string(i) + ".jpg";
        BenchWriteFile(cases[i].path, std::string(cases[i].bytes.begin(), cases[i].bytes.end()));
    }
    ImageFree(&natural);
    ImageFree(&track);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nJPEG decode of %d x %d, median time ratio ours / libjpeg-turbo:\n", kBenchSide,
                kBenchSide);
    for (const Case& c : cases) c.duel.Print("libjpeg-turbo");
    std::filesystem::remove_all(base);
    benchmark::Shutdown();
    return 0;
}
