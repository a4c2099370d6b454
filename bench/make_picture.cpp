// Writes the benchmarks' track-like 4096 x 4096 picture into a folder twice: as a track file
// (picture.trk) for the converter and as the same pixels in a binary PPM (picture.ppm) for the
// peer tools.
#include <cstdio>
#include <string>

#include "bench/bench_support.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    Image* image = BenchTrackImage(folder);
    std::string ppm =
        "P6\n" + std::to_string(image->width) + " " + std::to_string(image->height) + "\n255\n";
    ppm.reserve(ppm.size() +
                3 * static_cast<size_t>(image->width) * static_cast<size_t>(image->height));
    for (int32_t y = 0; y < image->height; ++y) {
        const uint8_t* p = image->rows[y];
        for (int32_t x = 0; x < image->width; ++x, p += 3) {
            ppm += static_cast<char>(p[2]);  // stored blue, green, red
            ppm += static_cast<char>(p[1]);
            ppm += static_cast<char>(p[0]);
        }
    }
    BenchWriteFile(folder + "/picture.ppm", ppm);
    ImageFree(&image);
    return 0;
}
