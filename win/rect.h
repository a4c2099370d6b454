// Rectangles and points: sizes, moves, centring, margins, equal cells and containment on the
// platform's records (right and bottom exclusive). Every operation works in place and gives
// back the record it wrote, unless it names another result. Integer divisions truncate toward
// zero, floating-point results are truncated; sums beyond the 32-bit range stop at its ends.
#pragma once

#include <cstdint>

#include "../base/api.h"
#include "../platform/gdi.h"

RASTREX_API_BEGIN

GdiPoint* PointSet(GdiPoint* point, int16_t x, int16_t y);
GdiPoint* PointCopy(GdiPoint* destination, const GdiPoint* source);

GdiRect* RectCopy(GdiRect* destination, const GdiRect* source);
GdiRect* RectClear(GdiRect* rect);
GdiRect* RectSet(GdiRect* rect, int32_t x, int32_t y, int32_t w, int32_t h);

int32_t RectWidth(const GdiRect* rect);
int32_t RectHeight(const GdiRect* rect);
GdiRect* RectGetSize(GdiRect* rect, int32_t* w, int32_t* h);
int32_t RectArea(const GdiRect* rect);
// left, top, width and height, each limited to the 16-bit range.
GdiRect* RectGet16(GdiRect* rect, int16_t* x, int16_t* y, int16_t* w, int16_t* h);

GdiRect* RectSetWidth(GdiRect* rect, int32_t w);
GdiRect* RectSetHeight(GdiRect* rect, int32_t h);
GdiRect* RectSetSize(GdiRect* rect, int32_t w, int32_t h);
GdiRect* RectMoveTo(GdiRect* rect, int32_t x, int32_t y);
GdiRect* RectOffset(GdiRect* rect, int32_t dx, int32_t dy);
GdiRect* RectInflate(GdiRect* rect, int32_t n);
GdiRect* RectInflate4(GdiRect* rect, int32_t l, int32_t t, int32_t r, int32_t b);
GdiRect* RectAddMargins(GdiRect* rect, const GdiRect* margins);
GdiRect* RectSubMargins(GdiRect* rect, const GdiRect* margins);
// Writes and gives `margins`: the distances from each side of outer in to inner.
GdiRect* RectMargins(const GdiRect* outer, const GdiRect* inner, GdiRect* margins);

GdiRect* RectCentre(GdiRect* rect, GdiPoint* centre);
GdiRect* RectCentreOn(GdiRect* rect, const GdiPoint* point);
GdiRect* RectCentreOnRect(GdiRect* rect, const GdiRect* other);
GdiRect* RectCentreIn(GdiRect* rect, const GdiRect* other);
// Takes other's position with its own size: anchor 1 keeps other's right edge, anything else
// its left edge; the top edge is kept in both cases.
GdiRect* RectTakePosition(GdiRect* rect, const GdiRect* other, int32_t anchor);
GdiRect* RectScale(GdiRect* rect, double fx, double fy);
// Writes and gives `rect`: the largest a : b rectangle in source at source's top-left corner.
GdiRect* RectFitAspect(const GdiRect* source, GdiRect* rect, double a, double b);

int16_t RectHasPoint(const GdiRect* rect, int32_t x, int32_t y);
int16_t RectHasRect(const GdiRect* rect, const GdiRect* inner);

// Column (row) of n equal columns (rows) that holds x (y), and the cell k of n itself; the
// cell forms write and give `out`.
int32_t RectColumnAt(const GdiRect* rect, int16_t x, int16_t n);
int32_t RectRowAt(const GdiRect* rect, int16_t y, int16_t n);
GdiRect* RectColumn(const GdiRect* rect, int16_t k, int16_t n, GdiRect* out);
GdiRect* RectRow(const GdiRect* rect, int16_t r, int16_t n, GdiRect* out);

RASTREX_API_END
