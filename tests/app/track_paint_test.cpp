// The track painter's fast forms against the cell-by-cell reference at every processor level:
// random row lines (runs of every length, every character but the line end, markers, NULs)
// painted in one to three pieces from a random column into rows of random widths, so that
// pieces end inside runs, 16-cell blocks and the row's last bytes. Pixels (the row padding
// included), results and markers must be the reference's.
#include "app/track_paint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/track.h"
#include "tests/support/levels.h"

namespace {

struct Painted {
    std::vector<uint8_t> row;
    std::vector<int32_t> results;
    std::vector<TrackMarker> markers;
};

// One row of `width` painted from column x by the form, the line cut into the given pieces.
Painted Paint(TrackPaintFn form, int32_t width, int32_t x, const std::string& line,
              const std::vector<int32_t>& cuts) {
    Image* image = ImageCreatePlus(static_cast<int16_t>(width), 1, 24, nullptr);
    image->colorModel = ImageModelBGR;
    TrackMarkerCount = 0;
    Painted p;
    const auto* text = reinterpret_cast<const uint8_t*>(line.data());
    int32_t at = 0;
    for (int32_t cut : cuts) {
        // As the grid pass does: a piece keeps to the width, nothing follows a NUL.
        const int32_t count = std::min(cut - at, width - x);
        if (count <= 0) break;
        x = form(image, text + at, count, x, 0);
        p.results.push_back(x);
        at += count;
    }
    p.row.assign(image->rows[0], image->rows[0] + image->rowBytes);
    p.markers.assign(TrackMarkers, TrackMarkers + TrackMarkerCount);
    ImageFree(&image);
    return p;
}

class TrackPaintAtLevel : public AtCpuLevel {};

TEST_P(TrackPaintAtLevel, FormGivesTheReferencePixelsAndMarkers) {
    const TrackPaintFn form = TrackPaintFormFor(GetParam());
    uint32_t seed = 11;
    const auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    static const char kCommon[] = "rgbw.AMZ!* x";
    for (int round = 0; round < 3000; ++round) {
        const auto width = static_cast<int32_t>(1 + next(round % 2 == 0 ? 70 : 700));
        const auto x = static_cast<int32_t>(next(static_cast<uint32_t>(width)));
        std::string line;
        const auto length = static_cast<size_t>(1 + next(static_cast<uint32_t>(width + 20)));
        while (line.size() < length) {
            char c = kCommon[next(sizeof kCommon - 1)];
            if (next(4) == 0) c = static_cast<char>(1 + next(255));  // any byte ...
            if (c == '\n') c = 'A';                                  // ... but a line end
            if (next(200) == 0) c = '\0';
            line.append(1 + next(next(3) == 0 ? 3 : 40), c);
        }
        line.resize(length);
        std::vector<int32_t> cuts;
        for (uint32_t k = next(3); k-- > 0;) {
            cuts.push_back(static_cast<int32_t>(next(static_cast<uint32_t>(length))));
        }
        std::sort(cuts.begin(), cuts.end());
        cuts.push_back(static_cast<int32_t>(length));

        const Painted want = Paint(TrackPaintCells, width, x, line, cuts);
        const Painted have = Paint(form, width, x, line, cuts);
        SCOPED_TRACE("round " + std::to_string(round) + " width " + std::to_string(width) +
                     " from " + std::to_string(x));
        ASSERT_EQ(have.results, want.results);
        for (size_t i = 0; i < want.row.size(); ++i) {
            ASSERT_EQ(have.row[i], want.row[i]) << "first difference at byte " << i;
        }
        ASSERT_EQ(have.markers.size(), want.markers.size());
        for (size_t i = 0; i < want.markers.size(); ++i) {
            EXPECT_EQ(have.markers[i].column, want.markers[i].column) << i;
            EXPECT_EQ(have.markers[i].marker, want.markers[i].marker) << i;
        }
    }
}

RASTREX_AT_CPU_LEVELS(TrackPaintAtLevel);

}  // namespace
