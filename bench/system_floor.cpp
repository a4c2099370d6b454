// The system's part of a whole converter run, with no picture work: what any program that turns
// the same track file into the same two files pays the system, measured here so that the whole
// run's time can be split into the system's share and ours. It starts as the converter starts
// (the same runtime, the same memory layer), reads the track file in the converter's 64 KiB
// reads, makes the picture's pixel block and touches each of its pages once (the system clears
// every page at its first touch), and writes two new files of the given sizes from that block
// as the writers do: the JPEG in 256 KiB calls, the TIFF with its space reserved first and in
// 1 MiB calls ending at 1 MiB offsets, each under a temporary name renamed at the end.
//   bench_system_floor TRACK WIDTH HEIGHT JPEG_BYTES TIFF_BYTES
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "image/image.h"
#include "platform/sys.h"

namespace {

[[noreturn]] void Fail(const char* what) {
    std::perror(what);
    std::exit(1);
}

void ReadWhole(const char* path) {
    static uint8_t chunk[1 << 16];
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) Fail(path);
    while (read(fd, chunk, sizeof chunk) > 0) {
    }
    close(fd);
}

// `size` bytes from `from` (repeated as needed) into a new file `path`, in calls that end at
// multiples of `piece` bytes.
void WriteNew(const char* path, const uint8_t* from, uint64_t have, uint64_t size, uint64_t piece,
              bool reserve) {
    const char* temporary = ".floor.tmp";
    unlink(temporary);
    const int fd = open(temporary, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) Fail(temporary);
    if (reserve && fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0) {
        Fail("fallocate");
    }
    uint64_t done = 0;
    while (done < size) {
        uint64_t part = piece - done % piece;
        if (part > size - done) part = size - done;
        const uint64_t at = done % have;
        if (part > have - at) part = have - at;
        if (write(fd, from + at, part) != static_cast<ssize_t>(part)) Fail("write");
        done += part;
    }
    if (close(fd) != 0) Fail("close");
    if (rename(temporary, path) != 0) Fail("rename");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s TRACK WIDTH HEIGHT JPEG_BYTES TIFF_BYTES\n", argv[0]);
        return 2;
    }
    SysMemorySmallBlocksOnHeap();
    ReadWhole(argv[1]);
    const auto width = static_cast<int16_t>(std::atoi(argv[2]));
    const auto height = static_cast<int16_t>(std::atoi(argv[3]));
    Image* image = ImageCreatePlus(width, height, 24, nullptr);
    if (image == nullptr) Fail("ImageCreatePlus");
    auto* block = static_cast<uint8_t*>(image->pixels);
    const auto blockBytes = static_cast<uint64_t>(image->pixelBlockSize);
    for (uint64_t i = 0; i < blockBytes; i += 4096) block[i] = static_cast<uint8_t>(i >> 12);
    WriteNew("floor.jpg", block, blockBytes, std::strtoull(argv[4], nullptr, 10), 256 << 10, false);
    WriteNew("floor.tif", block, blockBytes, std::strtoull(argv[5], nullptr, 10), 1 << 20, true);
    // The picture lives until the process ends, as in the converter.
    return 0;
}
