// SPDX-License-Identifier: GPL-3.0-or-later
#include "walls/canvas.h"

#include <algorithm>
#include <cmath>

namespace jyt::walls {

namespace {

int PixelsOf(uint32_t mm, double scale) {
    const double px = std::trunc(double(mm) / scale);
    return int(std::clamp(px, -1e9, 1e9));
}

uint32_t MillimetresOf(int px, double scale) {
    if (px <= 0) return 0;
    return uint32_t(std::min(std::trunc(double(px) * scale), double(UINT32_MAX)));
}

}  // namespace

int CanvasScale::ToPixelsX(uint32_t mm) const { return PixelsOf(mm, across); }
int CanvasScale::ToPixelsY(uint32_t mm) const { return PixelsOf(mm, down); }
uint32_t CanvasScale::ToMillimetresX(int px) const { return MillimetresOf(px, across); }
uint32_t CanvasScale::ToMillimetresY(int px) const { return MillimetresOf(px, down); }

std::optional<CanvasScale> LayOutCanvas(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return std::nullopt;
    // trunc(side x 400 / longer side), in whole numbers: in floating point
    // 400 / w x w can fall just short of 400 (w = 1199 gave 399 pixels).
    const int64_t longer = std::max(width, height);
    CanvasScale s;
    s.width = width;
    s.height = height;
    s.pixelWidth = std::max(1, int(int64_t(width) * kCanvasLongSide / longer));
    s.pixelHeight = std::max(1, int(int64_t(height) * kCanvasLongSide / longer));
    s.across = double(width) / s.pixelWidth;
    s.down = double(height) / s.pixelHeight;
    return s;
}

bool InDropRegion(PixelPoint p, const PixelRect& c) {
    return c.left <= p.x && p.x <= c.right + kDropOffsetX && c.top <= p.y && p.y <= c.bottom + kDropOffsetY;
}

PixelPoint DropCorner(PixelPoint p, int w, int h, const PixelRect& c) {
    PixelPoint q{p.x - kDropOffsetX, p.y - kDropOffsetY};
    if (q.x <= c.left) q.x = c.left;
    else if (q.x + w >= c.right) q.x = std::max(c.left, c.right - w);
    if (q.y <= c.top) q.y = c.top;
    else if (q.y + h >= c.bottom) q.y = std::max(c.top, c.bottom - h);
    return q;
}

uint32_t ClampSize(int64_t size, int32_t canvas) {
    return uint32_t(std::clamp<int64_t>(size, 0, std::max<int32_t>(canvas, 0)));
}

uint32_t ClampPosition(int64_t position, int64_t size, int32_t canvas) {
    const int64_t c = std::max<int32_t>(canvas, 0);
    if (position + size > c) position = c - size;
    return uint32_t(std::clamp<int64_t>(position, 0, c));
}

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
