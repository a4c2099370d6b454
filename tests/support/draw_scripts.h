// Drawing scripts: every pixel-making operation of the display helpers (lines, frames, fills,
// pattern and hatched brushes, bitmaps of 1 to 32 bits, unscaled, stretched, fitted and tiled
// image display, text), each on a canvas of its own. The same scripts run on the software
// context and on the system's GDI, and their pixels are compared (tests/windows/).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gdi.h"

// How the two backends' pixels must compare.
enum class DrawRule {
    Exact,     // the platform defines every pixel
    Measured,  // stretching filters and fonts: the difference is measured and bounded
};

struct DrawScript {
    const char* name;
    int32_t width;
    int32_t height;
    void (*draw)(GdiDc* dc);
    DrawRule rule;
    // For a measured script: at most this share of the pixels may differ, and why they may.
    double differing;
    const char* why;
};

const std::vector<DrawScript>& DrawScripts();

// The script's pixels, drawn on a fresh white canvas, row by row from the top; empty when no
// canvas could be made.
std::vector<GdiColour> DrawScriptRun(const DrawScript& script);

// One line of text per script: its name, its size and its pixels as hex words (the form the
// Windows program prints and the comparison reads back).
std::string DrawScriptLine(const DrawScript& script, const std::vector<GdiColour>& pixels);
bool DrawScriptParse(const std::string& line, std::string* name, int32_t* width, int32_t* height,
                     std::vector<GdiColour>* pixels);
