// Track file reader: a text picture (width line, height line, one character per pixel) into
// a 24-bit image, with the '!' and '*' markers drawn as symbols on top of the grid.
#pragma once

#include <cstdint>

#include "image/image.h"

struct TrackMarker {
    int16_t column;
    int16_t row;  // 0 = top row
    char marker;  // '!' or '*'
};

inline constexpr int TrackMarkerSlots = 1000;
inline constexpr int TrackLineSize = 10240;

extern TrackMarker TrackMarkers[TrackMarkerSlots];
extern int16_t TrackMarkerCapacity;  // 1000
extern int16_t TrackMarkerCount;

Image* TrackFileRead(const char* path);
void TrackMarkerAdd(int16_t column, int16_t row, char marker);
void TrackDrawCross(Image* image, int16_t column, int16_t row, uint8_t red, uint8_t green,
                    uint8_t blue);
