// The drawing scripts on the software context (this build) and on the system's GDI (the
// Windows build named by RASTREX_WINDOWS_BUILD, its draw_runner run under Wine): identical
// where the platform defines the pixels (lines without their end points, fills, frames,
// brushes, unscaled bitmaps and images, whole-factor enlargements, fitting and tiling), and
// where it does not (stretching filters, fonts) the share of differing pixels is measured,
// printed and bounded.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/draw_scripts.h"
#include "tests/support/support.h"

namespace {

struct Drawn {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<GdiColour> pixels;
};

std::map<std::string, Drawn> WindowsPixels() {
    std::map<std::string, Drawn> drawn;
    const char* dir = std::getenv("RASTREX_WINDOWS_BUILD");
    if (dir == nullptr || dir[0] == '\0') return drawn;
    const std::string runner = std::string(RASTREX_SOURCE_DIR) + "/cmake/wine-run.sh";
    ProcessResult result = RunProcess(".", {runner, std::string(dir) + "/tests/draw_runner.exe"});
    std::istringstream lines(result.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::string name;
        Drawn d;
        if (DrawScriptParse(line, &name, &d.width, &d.height, &d.pixels)) drawn[name] = d;
    }
    return drawn;
}

// The two pictures side by side, one letter per colour (the same letter for the same colour
// in both), and a map with '#' where they differ.
std::string Pictures(const Drawn& soft, const std::vector<GdiColour>& system) {
    std::map<GdiColour, char> letters;
    const char* const kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    auto letter = [&](GdiColour c) {
        if (c == GdiRgb(255, 255, 255)) return '.';
        auto it = letters.find(c);
        if (it != letters.end()) return it->second;
        const char l = letters.size() < 62 ? kLetters[letters.size()] : '?';
        letters[c] = l;
        return l;
    };
    std::string out = "software context | system | difference\n";
    for (int32_t y = 0; y < soft.height; ++y) {
        std::string a, b, d;
        for (int32_t x = 0; x < soft.width; ++x) {
            const size_t i = static_cast<size_t>(y * soft.width + x);
            a += letter(soft.pixels[i]);
            b += letter(system[i]);
            d += soft.pixels[i] == system[i] ? '.' : '#';
        }
        out += a + " | " + b + " | " + d + "\n";
    }
    return out;
}

TEST(DrawScripts, SoftwareContextAgreesWithTheSystem) {
    const std::map<std::string, Drawn> system = WindowsPixels();
    ASSERT_FALSE(system.empty()) << "no pixels from the Windows build (RASTREX_WINDOWS_BUILD)";
    for (const DrawScript& script : DrawScripts()) {
        SCOPED_TRACE(script.name);
        auto it = system.find(script.name);
        ASSERT_NE(it, system.end());
        Drawn soft{script.width, script.height, DrawScriptRun(script)};
        ASSERT_EQ(it->second.pixels.size(), soft.pixels.size());
        size_t differing = 0;
        for (size_t i = 0; i < soft.pixels.size(); ++i) {
            if (soft.pixels[i] != it->second.pixels[i]) ++differing;
        }
        const double share =
            static_cast<double>(differing) / static_cast<double>(soft.pixels.size());
        if (script.rule == DrawRule::Exact) {
            EXPECT_EQ(differing, 0u) << Pictures(soft, it->second.pixels);
        } else {
            std::printf("%s: %.1f %% of the pixels differ (%s)\n", script.name, 100 * share,
                        script.why);
            EXPECT_LE(share, script.differing) << Pictures(soft, it->second.pixels);
        }
    }
}

}  // namespace
