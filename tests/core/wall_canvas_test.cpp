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

// A placed receiver: a quarter of the canvas width with its display's aspect
// ratio, never the display's pixels taken as millimetres.
TEST(WallCanvas, PlacedMonitorIsAQuarterOfTheWidthWithTheDisplaysAspect) {
    struct Case {
        uint32_t dw, dh;
        int32_t cw, ch;
        MonitorSize want;
    } cases[] = {
        {1920, 1080, 2000, 1500, {500, 281}},  // 281.25 rounds down
        {1280, 1024, 2000, 1500, {500, 400}},
        {3840, 2160, 4000, 2000, {1000, 563}},  // 562.5 rounds up
        {0, 0, 2000, 1500, {500, 375}},         // no resolution: 4:3
        {1920, 0, 2000, 1500, {500, 375}},
        {1080, 1920, 2000, 1500, {500, 889}},   // portrait still fits
        {1080, 1920, 8000, 1000, {563, 1000}},  // too high: as high as the canvas
        {1920, 1080, 3, 1, {1, 1}},             // never 0 mm
        {UINT32_MAX, 1, 2000, 1500, {500, 1}},
        {1, UINT32_MAX, 2000, 1500, {1, 1500}},
        {1920, 1080, INT32_MAX, INT32_MAX, {INT32_MAX / 4, 301989887}},
    };
    for (const Case& c : cases) {
        const MonitorSize got = PlacedMonitorSize(c.dw, c.dh, c.cw, c.ch);
        EXPECT_EQ(got.width, c.want.width) << c.dw << "x" << c.dh << " on " << c.cw << "x" << c.ch;
        EXPECT_EQ(got.height, c.want.height) << c.dw << "x" << c.dh << " on " << c.cw << "x" << c.ch;
    }
}

// The size dialog's sides: 1 .. 100,000 mm; a side too large is told so even
// when the other is too small, and no typed number wraps into range.
TEST(WallCanvas, CanvasSizeLimits) {
    struct Case {
        const char* w;
        const char* h;
        CanvasSizeCheck want;
    } cases[] = {
        {"2000", "1500", CanvasSizeCheck::kFits},
        {"1", "1", CanvasSizeCheck::kFits},
        {"100000", "100000", CanvasSizeCheck::kFits},
        {"100001", "5", CanvasSizeCheck::kTooLarge},
        {"2000000000", "1", CanvasSizeCheck::kTooLarge},
        {"99999999999", "5", CanvasSizeCheck::kTooLarge},      // past 32 bits
        {"99999999999999999999999", "5", CanvasSizeCheck::kTooLarge},  // past 64 bits
        {"4294967297", "5", CanvasSizeCheck::kTooLarge},       // 2^32 + 1 is not 1
        {"99999999999", "0", CanvasSizeCheck::kTooLarge},
        {"0", "1500", CanvasSizeCheck::kTooSmall},
        {"-5", "1500", CanvasSizeCheck::kTooSmall},
        {"-99999999999", "1500", CanvasSizeCheck::kTooSmall},
        {"", "1500", CanvasSizeCheck::kTooSmall},
        {"12ab", "1500", CanvasSizeCheck::kTooSmall},
        {" 2000 ", "+1500", CanvasSizeCheck::kFits},
        {"-", "1500", CanvasSizeCheck::kTooSmall},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckCanvasSize(ParseCanvasSide(c.w), ParseCanvasSide(c.h)), c.want) << c.w << " x " << c.h;
}

// Arrow keys: the monitor moves by the step and stops at the canvas edges.
TEST(WallCanvas, NudgeStaysInsideTheCanvas) {
    const MonitorSize size{500, 375};
    struct Case {
        MonitorPlace at;
        int dx, dy;
        uint32_t x, y;
    } cases[] = {
        {{100, 100}, 1, 0, 101, 100},
        {{100, 100}, 0, -10, 100, 90},
        {{0, 0}, -1, -10, 0, 0},           // at the near edges: stays
        {{1495, 1120}, 10, 10, 1500, 1125},  // stops where it ends at the far edges
        {{1500, 1125}, 1, 1, 1500, 1125},
    };
    for (const Case& c : cases) {
        const MonitorPlace got = NudgeMonitor(c.at, size, c.dx, c.dy, 2000, 1500);
        EXPECT_EQ(got.x, c.x) << c.at.x << "," << c.at.y << " by " << c.dx << "," << c.dy;
        EXPECT_EQ(got.y, c.y) << c.at.x << "," << c.at.y << " by " << c.dx << "," << c.dy;
    }
}
