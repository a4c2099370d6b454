/*
 * Checks rectangle and point helpers against fixed coordinates. The rectangle operations run from
 * a table whose rows pair a start value with a small function and a wanted result, and one shared
 * comparison prints both rectangles on a mismatch. Centre points, containment, sizes, cell lookup
 * and points are checked by direct calls. No state is shared, so the tests can run in any order.
 */
#include "win/rect.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

::testing::AssertionResult Is(const GdiRect& r, int32_t l, int32_t t, int32_t rr, int32_t b) {
    if (r.left == l && r.top == t && r.right == rr && r.bottom == b) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "have (" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom
           << ") want (" << l << ", " << t << ", " << rr << ", " << b << ")";
}

// The wanted values fix the rounding and edge rules. Scaling keeps the top left corner and drops
// fractions: width 10 * 1.55 = 15.5 gives 15, so right is 10 + 15 = 25. Three columns over width
// 100 meet at 33 and 66 and the last ends at 100, leaving no gap. The offset by the largest
// int32_t limits both edges, so a width of 10 collapses to 0.
TEST(Rect, OperationsInPlace) {
    struct Case {
        const char* name;
        GdiRect start;
        // Takes the rectangle by value, so a row can change its copy while the table stays const.
        // The lambdas must capture nothing, or they would not convert to this plain function
        // pointer. Rows that return the dereferenced result also check the pointer the helper
        // gives back.
        GdiRect (*apply)(GdiRect);
        GdiRect want;
    };
    // clang-format off
    const Case cases[] = {
        {"set", {}, [](GdiRect r) { return *RectSet(&r, -3, 4, 10, 20); }, {-3, 4, 7, 24}},
        {"set size", {5, 6, 0, 0}, [](GdiRect r) { return *RectSetSize(&r, 2, 3); }, {5, 6, 7, 9}},
        {"move to", {1, 2, 11, 22}, [](GdiRect r) { return *RectMoveTo(&r, -5, 0); }, {-5, 0, 5, 20}},
        {"offset", {1, 2, 11, 22}, [](GdiRect r) { return *RectOffset(&r, 3, -4); }, {4, -2, 14, 18}},
        {"inflate -2", {0, 0, 10, 10}, [](GdiRect r) { return *RectInflate(&r, -2); }, {2, 2, 8, 8}},
        {"inflate4", {0, 0, 10, 10}, [](GdiRect r) { return *RectInflate4(&r, 1, 2, 3, 4); }, {-1, -2, 13, 14}},
        {"add margins", {10, 10, 20, 20},
         [](GdiRect r) { GdiRect m{1, 2, 3, 4}; return *RectAddMargins(&r, &m); }, {9, 8, 23, 24}},
        {"sub margins", {9, 8, 23, 24},
         [](GdiRect r) { GdiRect m{1, 2, 3, 4}; return *RectSubMargins(&r, &m); }, {10, 10, 20, 20}},
        {"margins", {0, 0, 100, 50},
         [](GdiRect r) { GdiRect in{5, 6, 90, 40}, m{}; RectMargins(&r, &in, &m); return m; }, {5, 6, 10, 10}},
        {"centre on point", {0, 0, 10, 4},
         [](GdiRect r) { GdiPoint p{50, 50}; return *RectCentreOn(&r, &p); }, {45, 48, 55, 52}},
        {"centre on rect", {0, 0, 10, 4},
         [](GdiRect r) { GdiRect o{100, 0, 120, 10}; return *RectCentreOnRect(&r, &o); }, {105, 3, 115, 7}},
        {"centre in", {0, 0, 10, 4},
         [](GdiRect r) { GdiRect o{100, 0, 121, 11}; return *RectCentreIn(&r, &o); }, {105, 3, 115, 7}},
        {"take position, right anchor", {0, 0, 30, 20},
         [](GdiRect r) { GdiRect o{100, 50, 200, 90}; return *RectTakePosition(&r, &o, 1); }, {170, 50, 200, 70}},
        {"take position, left anchor", {0, 0, 30, 20},
         [](GdiRect r) { GdiRect o{100, 50, 200, 90}; return *RectTakePosition(&r, &o, 0); }, {100, 50, 130, 70}},
        {"scale truncates", {10, 10, 20, 30}, [](GdiRect r) { return *RectScale(&r, 1.55, 0.33); }, {10, 10, 25, 16}},
        {"fit 1:1 in 200x100", {7, 8, 207, 108},
         [](GdiRect r) { GdiRect o{}; RectFitAspect(&r, &o, 1, 1); return o; }, {7, 8, 107, 108}},
        {"fit 4:1 in 200x100", {0, 0, 200, 100},
         [](GdiRect r) { GdiRect o{}; RectFitAspect(&r, &o, 4, 1); return o; }, {0, 0, 200, 50}},
        {"column 0 of 3", {0, 0, 100, 10},
         [](GdiRect r) { GdiRect o{}; return *RectColumn(&r, 0, 3, &o); }, {0, 0, 33, 10}},
        {"column 1 of 3", {0, 0, 100, 10},
         [](GdiRect r) { GdiRect o{}; return *RectColumn(&r, 1, 3, &o); }, {33, 0, 66, 10}},
        {"column 2 of 3", {0, 0, 100, 10},
         [](GdiRect r) { GdiRect o{}; return *RectColumn(&r, 2, 3, &o); }, {66, 0, 100, 10}},
        {"row 1 of 4", {0, 10, 5, 20},
         [](GdiRect r) { GdiRect o{}; return *RectRow(&r, 1, 4, &o); }, {0, 12, 5, 15}},
        {"offset stops at the range", {0, 0, 10, 10},
         [](GdiRect r) { return *RectOffset(&r, std::numeric_limits<int32_t>::max(), 0); },
         {std::numeric_limits<int32_t>::max(), 0, std::numeric_limits<int32_t>::max(), 10}},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Adds the row's name to a failure message; without it every row would fail at the same
        // source position.
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(Is(c.apply(c.start), c.want.left, c.want.top, c.want.right, c.want.bottom));
    }
}

// The negative case tells truncation from rounding down: the middle of -5 and 0 is -2.5, which
// must give -2, not -3.
TEST(Rect, CentreTruncatesTowardZero) {
    struct Case {
        GdiRect r;
        GdiPoint want;
    };
    const Case cases[] = {{{0, 0, 5, 5}, {2, 2}}, {{-5, -5, 0, 0}, {-2, -2}}};
    for (Case c : cases) {
        GdiPoint p{};
        RectCentre(&c.r, &p);
        EXPECT_EQ(p.x, c.want.x);
        EXPECT_EQ(p.y, c.want.y);
    }
}

TEST(Rect, Containment) {
    const GdiRect r{0, 0, 10, 10};
    // Right and bottom edges are exclusive for points: 9 is the last coordinate inside, and 10 is
    // already outside.
    EXPECT_EQ(RectHasPoint(&r, 9, 9), 1);
    EXPECT_EQ(RectHasPoint(&r, 10, 0), 0);
    EXPECT_EQ(RectHasPoint(&r, 0, -1), 0);
    // A contained rectangle may share the outer right and bottom edges, since its own are
    // exclusive too; one unit more, 11, fails.
    const GdiRect inside{2, 2, 10, 10}, across{2, 2, 11, 10};
    EXPECT_EQ(RectHasRect(&r, &inside), 1);
    EXPECT_EQ(RectHasRect(&r, &across), 0);
}

TEST(Rect, SizesAndCells) {
    GdiRect r{-10, 5, 90, 55};
    EXPECT_EQ(RectWidth(&r), 100);
    EXPECT_EQ(RectHeight(&r), 50);
    EXPECT_EQ(RectArea(&r), 5000);
    EXPECT_EQ(RectColumnAt(&r, 23, 3), 0);  // 33 / 33.33
    EXPECT_EQ(RectColumnAt(&r, 24, 3), 1);  // 34 / 33.33
    // Row lookup is relative to the top edge: 54 - 5 = 49, and 49 / 25 truncates to 1.
    EXPECT_EQ(RectRowAt(&r, 54, 2), 1);
    // Sizes outside the 16-bit range are limited, not wrapped.
    GdiRect big{-40000, 0, 40000, 70000};
    // The width is 80000 and the height 70000, so both must come out as 32767, while the left edge
    // stops at -32768.
    int16_t x = 0, y = 0, w = 0, h = 0;
    RectGet16(&big, &x, &y, &w, &h);
    EXPECT_EQ(x, -32768);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(w, 32767);
    EXPECT_EQ(h, 32767);
    // The true width is 4294967295, beyond int32_t, so width and area must both stop at its
    // maximum.
    GdiRect huge{std::numeric_limits<int32_t>::min(), 0, std::numeric_limits<int32_t>::max(), 2};
    EXPECT_EQ(RectWidth(&huge), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(RectArea(&huge), std::numeric_limits<int32_t>::max());
    // No columns to divide into: no crash, a defined answer.
    EXPECT_EQ(RectColumnAt(&r, 20, 0), 0);
    // An empty rectangle has no height to form a ratio with; the fit must still give an empty
    // result.
    GdiRect empty{0, 0, 0, 0}, out{};
    RectFitAspect(&empty, &out, 1, 1);
    EXPECT_TRUE(Is(out, 0, 0, 0, 0));
}

TEST(Point, SetKeepsSign) {
    GdiPoint p{}, q{};
    // Both ends of the 16-bit range go in; losing the sign on the way would turn -32768 into
    // 32768.
    PointSet(&p, -32768, 32767);
    PointCopy(&q, &p);
    EXPECT_EQ(q.x, -32768);
    EXPECT_EQ(q.y, 32767);
}

}  // namespace
