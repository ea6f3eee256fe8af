// SPDX-License-Identifier: GPL-3.0-or-later
#include "walls/canvas.h"

#include <algorithm>
#include <cmath>

namespace jyt::walls {

namespace {

// scale is millimetres per pixel. The clamp comes before the cast because converting a double
// outside the range of int is undefined.
int PixelsOf(uint32_t mm, double scale) {
    const double px = std::trunc(double(mm) / scale);
    return int(std::clamp(px, -1e9, 1e9));
}

// The inverse of PixelsOf up to truncation: at 4.8 mm per pixel, 1000 mm is pixel 208, and pixel
// 208 is 998 mm. Positions left of or above the canvas become 0.
uint32_t MillimetresOf(int px, double scale) {
    if (px <= 0) return 0;
    return uint32_t(std::min(std::trunc(double(px) * scale), double(UINT32_MAX)));
}

}  // namespace

// The two axes keep separate scales because each pixel side is rounded on its own.
int CanvasScale::ToPixelsX(uint32_t mm) const { return PixelsOf(mm, across); }
int CanvasScale::ToPixelsY(uint32_t mm) const { return PixelsOf(mm, down); }
uint32_t CanvasScale::ToMillimetresX(int px) const { return MillimetresOf(px, across); }
uint32_t CanvasScale::ToMillimetresY(int px) const { return MillimetresOf(px, down); }

// 1920 x 1080 mm gives 400 x 225 pixels and 4.8 mm per pixel on both axes.
std::optional<CanvasScale> LayOutCanvas(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return std::nullopt;
    // trunc(side x 400 / longer side), in whole numbers: in floating point
    // 400 / w x w can fall just short of 400 (w = 1199 gave 399 pixels).
    const int64_t longer = std::max(width, height);
    CanvasScale s;
    s.width = width;
    s.height = height;
    // At least one pixel, or the division for the scale below would be by zero: for 10000 x 10 mm
    // the height works out as 0 and becomes 1. The product is 64-bit because a side times 400 can
    // overflow 32 bits.
    s.pixelWidth = std::max(1, int(int64_t(width) * kCanvasLongSide / longer));
    s.pixelHeight = std::max(1, int(int64_t(height) * kCanvasLongSide / longer));
    s.across = double(width) / s.pixelWidth;
    s.down = double(height) / s.pixelHeight;
    return s;
}

// The region reaches past the right and bottom edges by the offset that DropCorner subtracts, so a
// pointer there still gives a corner on the canvas. All edges are included.
bool InDropRegion(PixelPoint p, const PixelRect& c) {
    return c.left <= p.x && p.x <= c.right + kDropOffsetX && c.top <= p.y && p.y <= c.bottom + kDropOffsetY;
}

PixelPoint DropCorner(PixelPoint p, int w, int h, const PixelRect& c) {
    PixelPoint q{p.x - kDropOffsetX, p.y - kDropOffsetY};
    // Pulls the rectangle back inside. If it is wider than the canvas, c.right - w lies left of
    // the canvas and the max keeps the left edge instead.
    if (q.x <= c.left) q.x = c.left;
    else if (q.x + w >= c.right) q.x = std::max(c.left, c.right - w);
    if (q.y <= c.top) q.y = c.top;
    else if (q.y + h >= c.bottom) q.y = std::max(c.top, c.bottom - h);
    return q;
}

uint32_t ClampSize(int64_t size, int32_t canvas) {
    // A negative canvas is raised to 0 first, because std::clamp requires its upper bound not to
    // be below the lower one.
    return uint32_t(std::clamp<int64_t>(size, 0, std::max<int32_t>(canvas, 0)));
}

uint32_t ClampPosition(int64_t position, int64_t size, int32_t canvas) {
    const int64_t c = std::max<int32_t>(canvas, 0);
    // Position 900 with size 200 on a canvas of 1000 moves to 800. A size above the canvas makes
    // this negative, and the clamp then gives 0.
    if (position + size > c) position = c - size;
    return uint32_t(std::clamp<int64_t>(position, 0, c));
}

MonitorSize PlacedMonitorSize(uint32_t displayWidth, uint32_t displayHeight, int32_t canvasWidth,
                              int32_t canvasHeight) {
    // One missing side replaces both, so the aspect never mixes a real side with a default one and
    // never divides by zero.
    if (displayWidth == 0 || displayHeight == 0) displayWidth = kDefaultMonitorWidth, displayHeight = kDefaultMonitorHeight;
    const int64_t cw = std::max<int32_t>(canvasWidth, 1), ch = std::max<int32_t>(canvasHeight, 1);
    int64_t w = std::max<int64_t>(cw / kPlacedMonitorShare, 1);
    // Rounded to the nearest millimetre; doubles hold every product exactly
    // enough (a display's pixels and a canvas side both fit 32 bits).
    const double aspect = double(displayHeight) / double(displayWidth);
    // The cap keeps the value within the range of llround for extreme aspects.
    int64_t h = std::llround(std::min(double(w) * aspect, 4e18));
    if (h > ch) {
        // A tall display on a low canvas: as high as the canvas, narrower.
        h = ch;
        // For a 1080 x 1920 display limited to a height of 90 mm, the width becomes 50.625,
        // rounded to 51.
        w = std::llround(double(h) / aspect);
    }
    return {uint32_t(std::clamp<int64_t>(w, 1, cw)), uint32_t(std::clamp<int64_t>(h, 1, ch))};
}

CanvasSizeCheck CheckCanvasSize(int64_t width, int64_t height) {
    // Tested first, so a canvas with one side too large and the other below 1 is reported as too
    // large.
    if (width > kMaxCanvasSide || height > kMaxCanvasSide) return CanvasSizeCheck::kTooLarge;
    if (width < 1 || height < 1) return CanvasSizeCheck::kTooSmall;
    return CanvasSizeCheck::kFits;
}

// The whole text must be a number apart from blanks around it: " 12 " gives 12, but "12a" and a
// lone sign give 0.
int64_t ParseCanvasSide(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    if (i == text.size()) return 0;
    int64_t v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return 0;
        const int digit = text[i] - '0';
        // Tests before multiplying, so v never overflows. Once at INT64_MAX it stays there, and
        // its negation is still representable.
        v = v > (INT64_MAX - digit) / 10 ? INT64_MAX : v * 10 + digit;
    }
    return negative ? -v : v;
}

// The sums are 64-bit and signed, so a step past the near edge goes negative and is clamped: 5
// with a step of -10 ends at 0 instead of wrapping round.
MonitorPlace NudgeMonitor(MonitorPlace at, MonitorSize size, int dx, int dy, int32_t canvasWidth,
                          int32_t canvasHeight) {
    // Toward the near edge a position stops at 0; toward the far one where the
    // monitor ends at the canvas edge.
    return {ClampPosition(int64_t(at.x) + dx, size.width, canvasWidth),
            ClampPosition(int64_t(at.y) + dy, size.height, canvasHeight)};
}

// Unlike ParseCanvasSide it skips no blanks and stops at the first non-digit: "12a" gives 12, "
// 12" gives 0. Large numbers stop at INT32_MAX in either direction.
int64_t ParseEditNumber(std::string_view text) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    int64_t v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        v = std::min<int64_t>(v * 10 + (text[i] - '0'), INT32_MAX);
    return negative ? -v : v;
}

}  // namespace jyt::walls
