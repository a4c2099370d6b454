// A software canvas for drawing tests, shown as a small ASCII picture.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>

#include "platform/gdi.h"

// A canvas of w × h in `background`, deleted at the end; Grid shows its pixels with one
// character per colour ('?' for a colour without one).
class Canvas {
  public:
    Canvas(int32_t w, int32_t h, GdiColour background = GdiRgb(255, 255, 255))
        : dc(GdiCanvasCreate(w, h, background)), w_(w), h_(h) {}
    ~Canvas() { GdiDcDelete(dc); }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    std::string Grid(const std::map<GdiColour, char>& legend) const {
        std::string out;
        for (int32_t y = 0; y < h_; ++y) {
            for (int32_t x = 0; x < w_; ++x) {
                auto it = legend.find(GdiPixelGet(dc, x, y));
                out += it != legend.end() ? it->second : '?';
            }
            out += '\n';
        }
        return out;
    }
    GdiDc* dc;

  private:
    int32_t w_, h_;
};

// Picture rows joined into one text, a line feed after each.
inline std::string Rows(std::initializer_list<const char*> rows) {
    std::string out;
    for (const char* r : rows) out += std::string(r) + "\n";
    return out;
}
