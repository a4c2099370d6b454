// The TIFF writer and reader and the track reader against the plain file transfer of the same
// bytes, on 4096 x 4096 24-bit pictures, one thread, alternating: ImageWriteFile_TIF against
// 32 KiB write calls to a new file in the same folder, ImageReadFile_TIF against 32 KiB read
// calls of the same cached file, TrackFileRead against reading the track file into fresh memory
// and into memory already mapped.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>

#include "bench/bench_support.h"
#include "platform/sys.h"
#include "tests/jpeg/jpeg_write_fixtures.h"
#include "tiff/tiff.h"

namespace {

constexpr int32_t kChunk = 32 * 1024;

std::string folder;
Image* pictures[2] = {nullptr, nullptr};
const char* names[2] = {"natural", "track"};
std::string tiffPath[2];
std::string trackPath;
Duel tiffWrite[2], tiffRead[2], trackRead, trackReadWarm;

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "%s failed\n", what);
        std::exit(1);
    }
}

// The file's bytes in a new block of memory, as a program that reads a file gets them.
std::vector<uint8_t> ReadWhole(const std::string& path) {
    int32_t h = FileOpenRead(path.c_str());
    Check(h >= 0, "open");
    const int32_t length = FileLength(h);
    auto block = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(length));
    for (int32_t at = 0; at < length;) {
        const int32_t n = FileReadBytes(h, block.get() + at, std::min(kChunk, length - at));
        Check(n > 0, "read");
        at += n;
    }
    FileClose(&h);
    benchmark::DoNotOptimize(block.get());
    return std::vector<uint8_t>(block.get(), block.get() + length);
}

// Reads the file into new memory, as our readers get it for a picture (fresh from the system,
// with the large-page hint), or into `warm`, memory that is already mapped and written.
double PlainReadOnly(const std::string& path, uint8_t* warm = nullptr) {
    const auto start = std::chrono::steady_clock::now();
    int32_t h = FileOpenRead(path.c_str());
    Check(h >= 0, "open");
    const int32_t length = FileLength(h);
    std::unique_ptr<uint8_t[]> fresh;
    uint8_t* block = warm;
    if (block == nullptr) {
        fresh = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(length));
        block = fresh.get();
        SysMemoryPreferLargePages(block, static_cast<size_t>(length));
    }
    for (int32_t at = 0; at < length;) {
        const int32_t n = FileReadBytes(h, block + at, std::min(kChunk, length - at));
        Check(n > 0, "read");
        at += n;
    }
    FileClose(&h);
    benchmark::DoNotOptimize(block);
    return BenchSeconds(start);
}

double PlainWrite(const std::vector<uint8_t>& bytes, const std::string& path) {
    const auto start = std::chrono::steady_clock::now();
    int32_t h = FileCreate(path.c_str());
    Check(h >= 0, "create");
    const auto total = static_cast<int32_t>(bytes.size());
    for (int32_t at = 0; at < total; at += kChunk) {
        const int32_t n = std::min(kChunk, total - at);
        Check(FileWriteBytes(h, bytes.data() + at, n) == n, "write");
    }
    Check(FileClose(&h) == 0, "close");
    return BenchSeconds(start);
}

template <typename Ours, typename Peer>
void Round(Duel& d, Ours ours, Peer peer) {
    double a = 0;
    double b = 0;
    if (d.ours.size() % 2 == 0) {
        a = ours();
        b = peer();
    } else {
        b = peer();
        a = ours();
    }
    d.ours.push_back(a);
    d.peer.push_back(b);
}

void BM_TiffWrite(benchmark::State& state) {
    const auto i = static_cast<size_t>(state.range(0));
    const std::vector<uint8_t> bytes = ReadWhole(tiffPath[i]);
    const std::string ours = folder + "/ours.tif";
    const std::string plain = folder + "/plain.bin";
    for (auto _ : state) {
        std::filesystem::remove(ours);
        std::filesystem::remove(plain);
        Round(
            tiffWrite[i],
            [&] {
                const auto start = std::chrono::steady_clock::now();
                Check(ImageWriteFile_TIF(pictures[i], ours.c_str()) == 0, "ImageWriteFile_TIF");
                return BenchSeconds(start);
            },
            [&] { return PlainWrite(bytes, plain); });
        state.SetIterationTime(tiffWrite[i].ours.back() + tiffWrite[i].peer.back());
    }
    state.SetLabel(names[i]);
}

void BM_TiffRead(benchmark::State& state) {
    const auto i = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        Round(
            tiffRead[i],
            [&] {
                const auto start = std::chrono::steady_clock::now();
                Image* image = ImageReadFile_TIF(tiffPath[i].c_str());
                Check(image != nullptr, "ImageReadFile_TIF");
                ImageFree(&image);
                return BenchSeconds(start);
            },
            [&] { return PlainReadOnly(tiffPath[i]); });
        state.SetIterationTime(tiffRead[i].ours.back() + tiffRead[i].peer.back());
    }
    state.SetLabel(names[i]);
}

// The track reader against the file read into fresh memory, and against the file read into
// memory already mapped (the picture the reader makes is always fresh memory).
void BM_TrackRead(benchmark::State& state) {
    // The warm block on large pages, as the allocator's recycled blocks get them here.
    const size_t size = std::filesystem::file_size(trackPath);
    constexpr size_t kLargePage = size_t{2} << 20;
    std::unique_ptr<uint8_t, decltype(&std::free)> warmBlock(
        static_cast<uint8_t*>(
            std::aligned_alloc(kLargePage, (size + kLargePage - 1) & ~(kLargePage - 1))),
        &std::free);
    Check(warmBlock != nullptr, "aligned_alloc");
    SysMemoryPreferLargePages(warmBlock.get(), size);
    std::memset(warmBlock.get(), 1, size);
    const auto ours = [&] {
        const auto start = std::chrono::steady_clock::now();
        Image* image = TrackFileRead(trackPath.c_str());
        Check(image != nullptr, "TrackFileRead");
        ImageFree(&image);
        return BenchSeconds(start);
    };
    for (auto _ : state) {
        Round(trackRead, ours, [&] { return PlainReadOnly(trackPath); });
        Round(trackReadWarm, ours, [&] { return PlainReadOnly(trackPath, warmBlock.get()); });
        state.SetIterationTime(trackRead.ours.back() + trackRead.peer.back());
    }
}

BENCHMARK(BM_TiffWrite)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK(BM_TiffRead)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK(BM_TrackRead)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Blocks of 4 MiB and more come fresh from the system in every round, as they do in one run
    // of a program. Left to itself the allocator raises this threshold after each free of such a
    // block (up to 32 MiB) and hands the 16 MiB read block back warm in the next round, while the
    // 48 MiB pictures stay above it and are always fresh.
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    const auto base = std::filesystem::temp_directory_path() /
                      ("rastrex-bench-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(base);
    folder = base.string();
    pictures[0] = FixtureNatural(kBenchSide, kBenchSide, ImageModelRGB);
    pictures[1] = BenchTrackImage(folder);
    trackPath = folder + "/picture.trk";
    for (int i = 0; i < 2; ++i) {
        tiffWrite[i].name = std::string("TIFF write ") + names[i];
        tiffRead[i].name = std::string("TIFF read ") + names[i];
        tiffPath[i] = folder + "/" + names[i] + ".tif";
        Check(ImageWriteFile_TIF(pictures[i], tiffPath[i].c_str()) == 0, "ImageWriteFile_TIF");
    }
    trackRead.name = "track file read";
    trackReadWarm.name = "track read, warm";
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nFile stages on %d x %d, median time ratio ours / plain transfer:\n", kBenchSide,
                kBenchSide);
    for (const Duel& d : tiffWrite) d.Print("write()");
    for (const Duel& d : tiffRead) d.Print("read() ");
    trackRead.Print("read() ");
    trackReadWarm.Print("read() ");
    for (Image*& p : pictures) ImageFree(&p);
    std::filesystem::remove_all(base);
    benchmark::Shutdown();
    return 0;
}
