// Encodes the same 4096 x 4096 pictures with ImageWriteFile_JPG and with libjpeg-turbo at the
// same settings (quality 80, 4:4:4, accurate integer DCT, baseline, standard tables, no
// optimisation), one thread, alternating ours and theirs within each iteration, and prints the
// time ratio ours / theirs per picture.
#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "image/image.h"
#include "jpeg/jpeg.h"
#include "jpeg/jpeg_state.h"
#include "tests/jpeg/jpeg_write_fixtures.h"

namespace {

constexpr int16_t kSide = 4096;

struct Picture {
    const char* name;
    Image* image;
    double ours = 0;  // seconds, summed over iterations
    double peer = 0;
    int64_t runs = 0;
};

Picture pictures[2] = {{"natural", nullptr}, {"track", nullptr}};
std::string folder;

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double EncodeOurs(Image* image, const std::string& path) {
    const auto start = std::chrono::steady_clock::now();
    if (ImageWriteFile_JPG(image, path.c_str()) != 0) {
        std::fprintf(stderr, "ImageWriteFile_JPG failed\n");
        std::exit(1);
    }
    return Seconds(start);
}

double EncodePeer(Image* image, const std::string& path) {
    const auto start = std::chrono::steady_clock::now();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "cannot create %s\n", path.c_str());
        std::exit(1);
    }
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = static_cast<JDIMENSION>(image->width);
    info.image_height = static_cast<JDIMENSION>(image->height);
    info.input_components = 3;
    info.in_color_space = image->colorModel == ImageModelBGR ? JCS_EXT_BGR : JCS_RGB;
    jpeg_set_defaults(&info);
    for (int i = 0; i < info.num_components; ++i) {
        info.comp_info[i].h_samp_factor = 1;
        info.comp_info[i].v_samp_factor = 1;
    }
    jpeg_set_quality(&info, 80, TRUE);
    info.dct_method = JDCT_ISLOW;
    info.optimize_coding = FALSE;
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = image->rows[info.next_scanline];
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(file);
    return Seconds(start);
}

void BM_Encode(benchmark::State& state) {
    Picture& p = pictures[state.range(0)];
    const std::string ours = folder + "/ours.jpg";
    const std::string peer = folder + "/peer.jpg";
    double oursHere = 0;
    double peerHere = 0;
    for (auto _ : state) {
        // Alternate which coder goes first so that neither always meets a warm cache.
        double a = 0;
        double b = 0;
        if (p.runs % 2 == 0) {
            a = EncodeOurs(p.image, ours);
            b = EncodePeer(p.image, peer);
        } else {
            b = EncodePeer(p.image, peer);
            a = EncodeOurs(p.image, ours);
        }
        state.SetIterationTime(a + b);
        oursHere += a;
        peerHere += b;
        p.ours += a;
        p.peer += b;
        ++p.runs;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = 1000 * oursHere / n;
    state.counters["peer_ms"] = 1000 * peerHere / n;
    state.counters["ratio"] = oursHere / peerHere;
    state.SetLabel(p.name);
}

BENCHMARK(BM_Encode)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
    // --scalar: our encoder without its SIMD forms (same bytes, for comparison).
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--scalar") == 0) {
            JpegUseSimd = 0;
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
    pictures[1].image = FixtureTrack(kSide, kSide, 37);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nJPEG encode of %d x %d%s, time ratio ours / libjpeg-turbo:\n", kSide, kSide,
                JpegUseSimd != 0 ? "" : " (ours scalar only)");
    for (Picture& p : pictures) {
        if (p.runs == 0) continue;
        const double n = static_cast<double>(p.runs);
        std::printf("  %-8s ours %7.1f ms  libjpeg-turbo %7.1f ms  ratio %.2f\n", p.name,
                    1000 * p.ours / n, 1000 * p.peer / n, p.ours / p.peer);
        ImageFree(&p.image);
    }
    std::filesystem::remove_all(base);
    benchmark::Shutdown();
    return 0;
}
