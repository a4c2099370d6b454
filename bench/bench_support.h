// Shared by the benchmarks: the two 4096 x 4096 test pictures and the bookkeeping of rounds in
// which ours and the peer alternate, reported as medians (these machines drift by tens of
// per cent for seconds at a time, so a sum or a mean says less than a median of pairs).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/track.h"
#include "base/file.h"
#include "image/image.h"

inline constexpr int16_t kBenchSide = 4096;

inline double BenchSeconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Times of ours and of the peer, one pair per round.
struct Duel {
    std::string name;
    std::vector<double> ours, peer;

    static double Median(std::vector<double> v) {
        if (v.empty()) return 0;
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
    // Median of the per-round ratios: both sides of a round met the same machine.
    double Ratio() const {
        std::vector<double> r;
        for (size_t i = 0; i < ours.size() && i < peer.size(); ++i) r.push_back(ours[i] / peer[i]);
        return Median(r);
    }
    void Print(const char* peerName) const {
        if (ours.empty()) return;
        std::printf("  %-22s ours %8.2f ms  %s %8.2f ms  ratio %.3f  (%zu rounds)\n", name.c_str(),
                    1000 * Median(ours), peerName, 1000 * Median(peer), Ratio(), ours.size());
    }
};

// The text of a track-like picture: flat rooms separated by walls, corridors 1 to 8 pixels
// wide, colour ramps (the letters) and markers, deterministic.
inline std::string BenchTrackText(int32_t side) {
    std::string t = std::to_string(side) + "\n" + std::to_string(side) + "\n";
    t.reserve(static_cast<size_t>(side) * static_cast<size_t>(side + 1) + 32);
    static const char kRooms[] = "wrgb.";
    uint32_t seed = 99;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    const int32_t room = 64;
    std::vector<char> line(static_cast<size_t>(side));
    std::vector<uint8_t> roomKind(static_cast<size_t>((side / room + 1) * (side / room + 1)));
    std::vector<uint8_t> corridor(roomKind.size());
    for (size_t i = 0; i < roomKind.size(); ++i) {
        roomKind[i] = static_cast<uint8_t>(next() % 7);
        corridor[i] = static_cast<uint8_t>(1 + next() % 8);
    }
    const int32_t across = side / room + 1;
    for (int32_t y = 0; y < side; ++y) {
        const int32_t ry = y / room;
        const int32_t dy = y % room;
        for (int32_t x = 0; x < side; ++x) {
            const int32_t rx = x / room;
            const int32_t dx = x % room;
            const auto cell = static_cast<size_t>(ry * across + rx);
            const int32_t w = corridor[cell];
            char c;
            if (dx < 2 || dy < 2) {
                // Walls with a corridor of w pixels through the middle of each.
                const bool door =
                    (dx < 2 && dy >= 30 && dy < 30 + w) || (dy < 2 && dx >= 30 && dx < 30 + w);
                c = door ? '.' : 'w';
            } else if (dy >= 30 && dy < 30 + w) {
                c = '.';  // corridor across the room
            } else if (roomKind[cell] >= 5) {
                c = static_cast<char>('A' + (dx * 26) / room);  // ramp
            } else {
                c = kRooms[roomKind[cell]];
            }
            if (dx == 40 && dy == 40 && roomKind[cell] == 2) c = '!';
            if (dx == 20 && dy == 50 && roomKind[cell] == 3) c = '*';
            line[static_cast<size_t>(x)] = c;
        }
        t.append(line.data(), line.size());
        t += '\n';
    }
    return t;
}

// The text of a maze: walls one pixel thick on a lattice of 3 pixels (two-pixel corridors),
// each wall piece between two lattice points standing or left out at random, white walls on
// grey with some black ones, and markers of both kinds in some corridors, deterministic. The
// hardest content a track file holds: detail at every pixel.
inline std::string BenchMazeText(int32_t side) {
    std::string t = std::to_string(side) + "\n" + std::to_string(side) + "\n";
    t.reserve(static_cast<size_t>(side) * static_cast<size_t>(side + 1) + 32);
    uint32_t seed = 4242;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    const int32_t cells = side / 3 + 1;
    std::vector<uint8_t> across(static_cast<size_t>(cells) * static_cast<size_t>(cells));
    std::vector<uint8_t> down(across.size());
    for (size_t i = 0; i < across.size(); ++i) {
        across[i] = static_cast<uint8_t>(next() % 8);  // 0 ... 5 standing, 6 black, 7 open
        down[i] = static_cast<uint8_t>(next() % 8);
    }
    auto wall = [](uint8_t kind) { return kind == 7 ? '.' : kind == 6 ? 'k' : 'w'; };
    std::vector<char> line(static_cast<size_t>(side));
    for (int32_t y = 0; y < side; ++y) {
        for (int32_t x = 0; x < side; ++x) {
            const auto cell = static_cast<size_t>((y / 3) * cells + x / 3);
            char c = '.';
            if (y % 3 == 0 && x % 3 == 0) {
                c = 'w';  // lattice point
            } else if (y % 3 == 0) {
                c = wall(across[cell]);
            } else if (x % 3 == 0) {
                c = wall(down[cell]);
            } else if (y % 3 == 1 && x % 3 == 1 && across[cell] == 0 && down[cell] == 0) {
                c = (x / 3 + y / 3) % 2 == 0 ? '!' : '*';  // about one in 64 corridors
            }
            line[static_cast<size_t>(x)] = c;
        }
        t.append(line.data(), line.size());
        t += '\n';
    }
    return t;
}

inline void BenchWriteFile(const std::string& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() ||
        std::fclose(f) != 0) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

// The track-like picture (or the maze) as the converter sees it: the track text read by the
// track reader.
inline Image* BenchTrackImage(const std::string& folder, bool maze = false) {
    const std::string path = folder + (maze ? "/maze.trk" : "/picture.trk");
    BenchWriteFile(path, maze ? BenchMazeText(kBenchSide) : BenchTrackText(kBenchSide));
    Image* image = TrackFileRead(path.c_str());
    if (image == nullptr) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        std::exit(1);
    }
    return image;
}
