// Rectangle and point arithmetic. Computes in 64 bits and narrows once, so extreme
// coordinates stop at the ends of the 32-bit range instead of wrapping.
#include "win/rect.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// The range tests come before the cast, so a too large value sticks at the nearest end: 2147483650
// gives 2147483647.
int32_t Narrow(int64_t v) {
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

int16_t Narrow16(int64_t v) {
    if (v > std::numeric_limits<int16_t>::max()) return std::numeric_limits<int16_t>::max();
    if (v < std::numeric_limits<int16_t>::min()) return std::numeric_limits<int16_t>::min();
    return static_cast<int16_t>(v);
}

// Truncation of a floating-point value; not-a-number gives 0, the rest stops at the range.
int32_t Truncate(double v) {
    if (std::isnan(v)) return 0;
    // Both ends are caught before the cast, because converting a double outside the target range
    // is undefined in C++. This also takes in the infinities that a division by a zero size can
    // produce.
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// Widening the first operand makes the whole subtraction 64-bit. The result is negative when right
// lies before left; nothing here swaps the sides.
int64_t Width(const GdiRect* r) { return int64_t{r->right} - r->left; }
int64_t Height(const GdiRect* r) { return int64_t{r->bottom} - r->top; }

// Right and bottom are measured from the already narrowed left and top. A corner pushed below the
// range therefore stops at its end and the size is still kept.
GdiRect* Place(GdiRect* r, int64_t left, int64_t top, int64_t w, int64_t h) {
    r->left = Narrow(left);
    r->top = Narrow(top);
    r->right = Narrow(int64_t{r->left} + w);
    r->bottom = Narrow(int64_t{r->top} + h);
    return r;
}

// Unlike Place, this narrows each side on its own, so a rectangle pushed past the range loses
// size. The arguments are computed before the write, so callers may derive them from the record
// being written.
GdiRect* Edges(GdiRect* r, int64_t left, int64_t top, int64_t right, int64_t bottom) {
    *r = {Narrow(left), Narrow(top), Narrow(right), Narrow(bottom)};
    return r;
}

// Edge of cell k of n along [from, from + size): from + k × (size / n), truncated.
int32_t CellEdge(int32_t from, int64_t size, int32_t k, int32_t n) {
    return Truncate(from + k * (static_cast<double>(size) / n));
}

int32_t CellAt(int64_t offset, int64_t size, int32_t n) {
    // For size 10 and n 4 a cell is 2.5 wide, so offset 6 gives 2.4 and cell 2. The result is not
    // limited to 0..n-1: offset 10 gives 4.
    return Truncate(static_cast<double>(offset) / (static_cast<double>(size) / n));
}

}  // namespace

GdiPoint* PointSet(GdiPoint* point, int16_t x, int16_t y) {
    point->x = x;
    point->y = y;
    return point;
}

GdiPoint* PointCopy(GdiPoint* destination, const GdiPoint* source) {
    *destination = *source;
    return destination;
}

GdiRect* RectCopy(GdiRect* destination, const GdiRect* source) {
    *destination = *source;
    return destination;
}

GdiRect* RectClear(GdiRect* rect) {
    *rect = {0, 0, 0, 0};
    return rect;
}

GdiRect* RectSet(GdiRect* rect, int32_t x, int32_t y, int32_t w, int32_t h) {
    return Place(rect, x, y, w, h);
}

int32_t RectWidth(const GdiRect* rect) { return Narrow(Width(rect)); }
int32_t RectHeight(const GdiRect* rect) { return Narrow(Height(rect)); }

GdiRect* RectGetSize(GdiRect* rect, int32_t* w, int32_t* h) {
    *w = RectWidth(rect);
    *h = RectHeight(rect);
    return rect;
}

int32_t RectArea(const GdiRect* rect) {
    // Width and height each fit in 33 bits, so the product fits in 64.
    return Narrow(Width(rect) * Height(rect));
}

// Width and height come from the full coordinates, not from the limited corner: left 40000 and
// right 40100 give x 32767 and w 100.
GdiRect* RectGet16(GdiRect* rect, int16_t* x, int16_t* y, int16_t* w, int16_t* h) {
    *x = Narrow16(rect->left);
    *y = Narrow16(rect->top);
    *w = Narrow16(Width(rect));
    *h = Narrow16(Height(rect));
    return rect;
}

GdiRect* RectSetWidth(GdiRect* rect, int32_t w) {
    rect->right = Narrow(int64_t{rect->left} + w);
    return rect;
}

GdiRect* RectSetHeight(GdiRect* rect, int32_t h) {
    rect->bottom = Narrow(int64_t{rect->top} + h);
    return rect;
}

GdiRect* RectSetSize(GdiRect* rect, int32_t w, int32_t h) {
    return RectSetHeight(RectSetWidth(rect, w), h);
}

GdiRect* RectMoveTo(GdiRect* rect, int32_t x, int32_t y) {
    return Place(rect, x, y, Width(rect), Height(rect));
}

GdiRect* RectOffset(GdiRect* rect, int32_t dx, int32_t dy) {
    // Moving left 2147483640, right 2147483647 by 10 stops both sides at 2147483647 and leaves
    // width 0, whereas RectMoveTo goes through Place.
    return Edges(rect, int64_t{rect->left} + dx, int64_t{rect->top} + dy, int64_t{rect->right} + dx,
                 int64_t{rect->bottom} + dy);
}

GdiRect* RectInflate(GdiRect* rect, int32_t n) { return RectInflate4(rect, n, n, n, n); }

// Negative amounts are not checked against the size: -6 on both sides of a width of 10 leaves a
// width of -2.
GdiRect* RectInflate4(GdiRect* rect, int32_t l, int32_t t, int32_t r, int32_t b) {
    return Edges(rect, int64_t{rect->left} - l, int64_t{rect->top} - t, int64_t{rect->right} + r,
                 int64_t{rect->bottom} + b);
}

GdiRect* RectAddMargins(GdiRect* rect, const GdiRect* margins) {
    return RectInflate4(rect, margins->left, margins->top, margins->right, margins->bottom);
}

GdiRect* RectSubMargins(GdiRect* rect, const GdiRect* margins) {
    // Subtracts directly rather than passing negated margins to RectInflate4, since negating the
    // smallest 32-bit value would overflow.
    return Edges(rect, int64_t{rect->left} + margins->left, int64_t{rect->top} + margins->top,
                 int64_t{rect->right} - margins->right, int64_t{rect->bottom} - margins->bottom);
}

GdiRect* RectMargins(const GdiRect* outer, const GdiRect* inner, GdiRect* margins) {
    return Edges(margins, int64_t{inner->left} - outer->left, int64_t{inner->top} - outer->top,
                 int64_t{outer->right} - inner->right, int64_t{outer->bottom} - inner->bottom);
}

GdiRect* RectCentre(GdiRect* rect, GdiPoint* centre) {
    // The sum is 64-bit, so it can't overflow before halving. Halves go toward zero: sides 0 and 5
    // give 2, sides -5 and 0 give -2.
    centre->x = Narrow((int64_t{rect->left} + rect->right) / 2);
    centre->y = Narrow((int64_t{rect->top} + rect->bottom) / 2);
    return rect;
}

GdiRect* RectCentreOn(GdiRect* rect, const GdiPoint* point) {
    GdiPoint now{};
    RectCentre(rect, &now);
    // Moves by the distance between the rounded centre and the point, so RectCentre afterwards
    // normally reports the point again. Sides 0 and 5 with point 10 have centre 2, move by 8 and
    // become 8 and 13.
    int64_t dx = int64_t{point->x} - now.x, dy = int64_t{point->y} - now.y;
    return Place(rect, rect->left + dx, rect->top + dy, Width(rect), Height(rect));
}

GdiRect* RectCentreOnRect(GdiRect* rect, const GdiRect* other) {
    // RectCentre takes a non-const rectangle, so it is given a copy of the const one.
    GdiRect copy = *other;
    GdiPoint centre{};
    RectCentre(&copy, &centre);
    return RectCentreOn(rect, &centre);
}

GdiRect* RectCentreIn(GdiRect* rect, const GdiRect* other) {
    int64_t w = Width(rect), h = Height(rect);
    // Halves the spare space instead of matching rounded centres, so odd sizes can land one unit
    // apart from RectCentreOnRect. Width 5 in 0..10 starts at 2 here; a rectangle at 0..5 centred
    // on that same one starts at 3. A rectangle larger than other sticks out on both sides.
    return Place(rect, other->left + (Width(other) - w) / 2, other->top + (Height(other) - h) / 2,
                 w, h);
}

GdiRect* RectTakePosition(GdiRect* rect, const GdiRect* other, int32_t anchor) {
    int64_t w = Width(rect), h = Height(rect);
    if (anchor == 1) {
        // With other at 0..100 and an own width of 30, this gives 70..100.
        return Edges(rect, other->right - w, other->top, other->right, other->top + h);
    }
    return Edges(rect, other->left, other->top, other->left + w, other->top + h);
}

GdiRect* RectScale(GdiRect* rect, double fx, double fy) {
    // The fraction is dropped: width 7 times 0.5 gives 3. A negative factor puts right before
    // left.
    int32_t w = Truncate(static_cast<double>(Width(rect)) * fx);
    int32_t h = Truncate(static_cast<double>(Height(rect)) * fy);
    return RectSetSize(rect, w, h);
}

GdiRect* RectFitAspect(const GdiRect* source, GdiRect* rect, double a, double b) {
    *rect = *source;
    auto w = static_cast<double>(Width(rect)), h = static_cast<double>(Height(rect));
    // r tells how much wider the source is than a : b. For 1 : 1, a 200 by 100 source gives 2 and
    // its width is cut to 100; a 100 by 200 source gives 0.5 and its height is cut to 100.
    double r = (w / h) / (a / b);
    if (r > 1) return RectSetWidth(rect, Truncate(w / r));
    return RectSetHeight(rect, Truncate(h * r));
}

int16_t RectHasPoint(const GdiRect* rect, int32_t x, int32_t y) {
    return rect->left <= x && x < rect->right && rect->top <= y && y < rect->bottom ? 1 : 0;
}

int16_t RectHasRect(const GdiRect* rect, const GdiRect* inner) {
    // Right and bottom are exclusive, so the last covered point is one less. Testing that point
    // lets a rectangle contain an equal one. The subtraction is 64-bit so that the smallest
    // coordinate doesn't wrap.
    int64_t x2 = int64_t{inner->right} - 1, y2 = int64_t{inner->bottom} - 1;
    bool far = rect->left <= x2 && x2 < rect->right && rect->top <= y2 && y2 < rect->bottom;
    return RectHasPoint(rect, inner->left, inner->top) != 0 && far ? 1 : 0;
}

int32_t RectColumnAt(const GdiRect* rect, int16_t x, int16_t n) {
    return CellAt(int64_t{x} - rect->left, Width(rect), n);
}

int32_t RectRowAt(const GdiRect* rect, int16_t y, int16_t n) {
    return CellAt(int64_t{y} - rect->top, Height(rect), n);
}

GdiRect* RectColumn(const GdiRect* rect, int16_t k, int16_t n, GdiRect* out) {
    *out = *rect;
    // rect is read again after this write, so out must be a different record. For 0..10 and n 4,
    // column 1 runs from 2 to 5.
    out->left = CellEdge(rect->left, Width(rect), k, n);
    out->right = CellEdge(rect->left, Width(rect), k + 1, n);
    return out;
}

GdiRect* RectRow(const GdiRect* rect, int16_t r, int16_t n, GdiRect* out) {
    *out = *rect;
    out->top = CellEdge(rect->top, Height(rect), r, n);
    // The same formula gives this edge and the top of row r + 1, so neighbouring rows meet without
    // gap or overlap.
    out->bottom = CellEdge(rect->top, Height(rect), r + 1, n);
    return out;
}
