/// @file
/// Rectangles and points: sizes, moves, centring, margins, equal cells and containment on the
/// platform's records (right and bottom exclusive). Every operation works in place and gives
/// back the record it wrote, unless it names another result. Integer divisions truncate toward
/// zero, floating-point results are truncated; sums beyond the 32-bit range stop at its ends.
#pragma once

#include <cstdint>

#include "../base/api.h"
#include "../platform/gdi.h"

RASTREX_API_BEGIN

GdiPoint* PointSet(GdiPoint* point, int16_t x, int16_t y);  ///< x, y stored as 32-bit values
GdiPoint* PointCopy(GdiPoint* destination, const GdiPoint* source);  ///< copies the point

GdiRect* RectCopy(GdiRect* destination, const GdiRect* source);  ///< copies the rectangle
GdiRect* RectClear(GdiRect* rect);                               ///< all four fields 0
/// left = x, top = y, right = x + w, bottom = y + h.
GdiRect* RectSet(GdiRect* rect, int32_t x, int32_t y, int32_t w, int32_t h);

int32_t RectWidth(const GdiRect* rect);                       ///< right - left
int32_t RectHeight(const GdiRect* rect);                      ///< bottom - top
GdiRect* RectGetSize(GdiRect* rect, int32_t* w, int32_t* h);  ///< width and height
int32_t RectArea(const GdiRect* rect);                        ///< width × height
/// The left, top, width and height, each limited to the 16-bit range.
GdiRect* RectGet16(GdiRect* rect, int16_t* x, int16_t* y, int16_t* w, int16_t* h);

GdiRect* RectSetWidth(GdiRect* rect, int32_t w);            ///< right = left + w
GdiRect* RectSetHeight(GdiRect* rect, int32_t h);           ///< bottom = top + h
GdiRect* RectSetSize(GdiRect* rect, int32_t w, int32_t h);  ///< right = left + w, bottom = top + h
GdiRect* RectMoveTo(GdiRect* rect, int32_t x, int32_t y);  ///< top-left corner to (x, y), size kept
GdiRect* RectOffset(GdiRect* rect, int32_t dx, int32_t dy);  ///< moves by (dx, dy)
GdiRect* RectInflate(GdiRect* rect, int32_t n);  ///< n more on every side (a negative n shrinks)
/// l, t, r and b more on the left, top, right and bottom side.
GdiRect* RectInflate4(GdiRect* rect, int32_t l, int32_t t, int32_t r, int32_t b);
GdiRect* RectAddMargins(GdiRect* rect, const GdiRect* margins);  ///< the margins more on every side
GdiRect* RectSubMargins(GdiRect* rect, const GdiRect* margins);  ///< the margins less on every side
/// Writes and gives `margins`: the distances from each side of outer in to inner.
GdiRect* RectMargins(const GdiRect* outer, const GdiRect* inner, GdiRect* margins);

GdiRect* RectCentre(GdiRect* rect, GdiPoint* centre);  ///< writes the centre into `centre`
/// Moves it so that its centre is the point.
GdiRect* RectCentreOn(GdiRect* rect, const GdiPoint* point);
GdiRect* RectCentreOnRect(GdiRect* rect, const GdiRect* other);  ///< moves it onto other's centre
/// Moves it to the middle of other (corner rounding as integer halves).
GdiRect* RectCentreIn(GdiRect* rect, const GdiRect* other);
/// Takes other's position with its own size: anchor 1 keeps other's right edge, anything else
/// its left edge; the top edge is kept in both cases.
GdiRect* RectTakePosition(GdiRect* rect, const GdiRect* other, int32_t anchor);
/// The width times fx and the height times fy; the top-left corner stays.
GdiRect* RectScale(GdiRect* rect, double fx, double fy);
/// Writes and gives `rect`: the largest a : b rectangle in source at source's top-left corner.
GdiRect* RectFitAspect(const GdiRect* source, GdiRect* rect, double a, double b);

/// 1 when (x, y) lies inside, else 0.
int16_t RectHasPoint(const GdiRect* rect, int32_t x, int32_t y);
/// 1 when inner lies wholly inside, else 0.
int16_t RectHasRect(const GdiRect* rect, const GdiRect* inner);

/// The column of n equal columns that holds x.
int32_t RectColumnAt(const GdiRect* rect, int16_t x, int16_t n);
int32_t RectRowAt(const GdiRect* rect, int16_t y, int16_t n);  ///< as RectColumnAt, for rows
/// Writes and gives `out`: the rectangle cut to column k of n equal columns.
GdiRect* RectColumn(const GdiRect* rect, int16_t k, int16_t n, GdiRect* out);
/// Writes and gives `out`: the rectangle cut to row r of n equal rows.
GdiRect* RectRow(const GdiRect* rect, int16_t r, int16_t n, GdiRect* out);

RASTREX_API_END
