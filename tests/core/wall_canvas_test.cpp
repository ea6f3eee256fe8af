// SPDX-License-Identifier: GPL-3.0-or-later
// The customized wall's canvas arithmetic: layout and scale, drops and the
// clamping of the position and size edits.
#include <gtest/gtest.h>

#include "walls/canvas.h"

using namespace jyt::walls;

TEST(WallCanvas, LongerSideIs400PixelsAndScaleIsMillimetresPerPixel) {
    struct Case {
        int32_t w, h;
        int pw, ph;
        double across, down;
    } cases[] = {
        {2000, 1500, 400, 300, 5, 5},
        {1500, 2000, 300, 400, 5, 5},
        {4000, 2000, 400, 200, 10, 10},
        {400, 400, 400, 400, 1, 1},
        {1000, 3, 400, 1, 2.5, 3},          // short side truncates to 1, never 0
        {2000000, 1, 400, 1, 5000, 1},      // never a zero-pixel side
        {3, 7, 171, 400, 3.0 / 171, 7.0 / 400},
        // Sizes where 400 / w x w falls just short of a whole number.
        {1199, 600, 400, 200, 1199.0 / 400, 3},
        {600, 1199, 200, 400, 3, 1199.0 / 400},
        {248, 155, 400, 250, 0.62, 0.62},
    };
    for (const Case& c : cases) {
        auto s = LayOutCanvas(c.w, c.h);
        ASSERT_TRUE(s) << c.w << " x " << c.h;
        EXPECT_EQ(s->pixelWidth, c.pw) << c.w << " x " << c.h;
        EXPECT_EQ(s->pixelHeight, c.ph) << c.w << " x " << c.h;
        EXPECT_DOUBLE_EQ(s->across, c.across) << c.w << " x " << c.h;
        EXPECT_DOUBLE_EQ(s->down, c.down) << c.w << " x " << c.h;
    }
    for (auto [w, h] : {std::pair{0, 1500}, {2000, 0}, {0, 0}, {-5, 100}})
        EXPECT_FALSE(LayOutCanvas(w, h)) << w << " x " << h;
}

TEST(WallCanvas, PixelsAndMillimetresTruncate) {
    auto s = *LayOutCanvas(2000, 1500);
    EXPECT_EQ(s.ToPixelsX(400), 80);
    EXPECT_EQ(s.ToPixelsY(300), 60);
    EXPECT_EQ(s.ToPixelsX(404), 80);
    EXPECT_EQ(s.ToMillimetresX(60), 300u);
    EXPECT_EQ(s.ToMillimetresY(50), 250u);
    EXPECT_EQ(s.ToMillimetresX(-3), 0u);
    auto t = *LayOutCanvas(3, 7);  // 171 x 400 pixels
    EXPECT_EQ(t.ToMillimetresX(170), 2u);
}

TEST(WallCanvas, DropRegionAndCorner) {
    const PixelRect canvas{100, 50, 500, 350};  // 400 x 300 pixels
    // The cursor 100 right of and 80 below the corner: the monitor's corner
    // is half the floating window up and left, 300 x 250 mm at 5 mm a pixel.
    PixelPoint p{200, 130};
    ASSERT_TRUE(InDropRegion(p, canvas));
    PixelPoint q = DropCorner(p, 80, 60, canvas);
    EXPECT_EQ(q.x, 160);
    EXPECT_EQ(q.y, 100);
    auto s = *LayOutCanvas(2000, 1500);
    EXPECT_EQ(s.ToMillimetresX(q.x - canvas.left), 300u);
    EXPECT_EQ(s.ToMillimetresY(q.y - canvas.top), 250u);

    struct Case {
        PixelPoint p;
        bool taken;
        PixelPoint corner;
    } cases[] = {
        {{90, 130}, false, {}},             // 10 left of the canvas
        {{510, 130}, true, {420, 100}},     // 10 right: pushed back inside
        {{540, 130}, true, {420, 100}},     // the last column taken
        {{541, 130}, false, {}},
        {{200, 49}, false, {}},             // above
        {{200, 380}, true, {160, 290}},     // 30 below: pushed up
        {{200, 381}, false, {}},
        {{100, 50}, true, {100, 50}},       // on the corner: left and top edge
        {{500, 350}, true, {420, 290}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(InDropRegion(c.p, canvas), c.taken) << c.p.x << "," << c.p.y;
        if (!c.taken) continue;
        PixelPoint r = DropCorner(c.p, 80, 60, canvas);
        EXPECT_EQ(r.x, c.corner.x) << c.p.x << "," << c.p.y;
        EXPECT_EQ(r.y, c.corner.y) << c.p.x << "," << c.p.y;
    }
    // A monitor wider than the canvas keeps its corner on the canvas.
    PixelPoint wide = DropCorner({300, 200}, 600, 400, canvas);
    EXPECT_EQ(wide.x, 100);
    EXPECT_EQ(wide.y, 50);
}

TEST(WallCanvas, EditsKeepTheMonitorInside) {
    struct Case {
        int64_t position, size;
        int32_t canvas;
        uint32_t kept;
    } positions[] = {
        {300, 400, 2000, 300},
        {1600, 400, 2000, 1600},   // ends exactly at the edge
        {1700, 400, 2000, 1600},   // sticks out: moved left
        {0, 2500, 2000, 0},        // wider than the canvas: stays at 0
        {-20, 400, 2000, 0},
        {INT32_MAX, 400, 2000, 1600},
    };
    for (const Case& c : positions)
        EXPECT_EQ(ClampPosition(c.position, c.size, c.canvas), c.kept) << c.position << " " << c.size;
    EXPECT_EQ(ClampSize(2500, 2000), 2000u);
    EXPECT_EQ(ClampSize(1999, 2000), 1999u);
    EXPECT_EQ(ClampSize(-1, 2000), 0u);

    struct Text {
        const char* text;
        int64_t value;
    } texts[] = {{"", 0}, {"123", 123}, {"-40", -40}, {"12ab", 12}, {"99999999999", INT32_MAX}, {"x", 0}};
    for (const Text& t : texts) EXPECT_EQ(ParseEditNumber(t.text), t.value) << t.text;
}
