// SPDX-License-Identifier: GPL-3.0-or-later
// The customized wall's canvas on the screen: its size in pixels and the
// millimetres per pixel, where a dropped monitor lands, and how the position and
// size edits keep a monitor inside the canvas. Plain arithmetic, no widgets.
//
// The canvas is drawn with its longer side 400 pixels. A monitor's millimetres
// become pixels by truncating mm / scale; pixels become millimetres by
// truncating px x scale. Positions and sizes stay whole millimetres inside the
// canvas.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace jyt::walls {

inline constexpr int kCanvasLongSide = 400;
// The floating window of a drag is 80 x 60 pixels with the cursor at its
// centre; a dropped monitor's top-left corner is the cursor less half of it.
inline constexpr int kDropOffsetX = 40, kDropOffsetY = 30;
// The display a receiver is taken to have when its record gives no resolution;
// only its aspect ratio is used.
inline constexpr uint32_t kDefaultMonitorWidth = 400, kDefaultMonitorHeight = 300;
// A placed receiver's monitor is this fraction of the canvas width wide.
inline constexpr int kPlacedMonitorShare = 4;
// The largest canvas side the size dialog takes, in millimetres (100 m: larger
// than any wall, small enough that the arithmetic never overflows).
inline constexpr int64_t kMaxCanvasSide = 100000;
// How far an arrow key moves the selected monitor, in millimetres.
inline constexpr int kArrowStep = 1, kShiftArrowStep = 10;
// Range of the width and height up-down arrows, in millimetres.
inline constexpr int kMonitorSizeMax = 2000;

struct CanvasScale {
    int32_t width = 0, height = 0;  // canvas in mm
    int pixelWidth = 0, pixelHeight = 0;
    double across = 1, down = 1;  // mm per pixel
    int ToPixelsX(uint32_t mm) const;
    int ToPixelsY(uint32_t mm) const;
    // Truncated toward zero; negative pixel offsets give 0.
    uint32_t ToMillimetresX(int px) const;
    uint32_t ToMillimetresY(int px) const;
};
// The layout of a canvas of width x height mm; nullopt when either is not
// positive (nothing can be drawn or divided). A very long, thin canvas keeps
// at least one pixel on its short side.
std::optional<CanvasScale> LayOutCanvas(int32_t width, int32_t height);

// Pixel rectangle of the canvas in page coordinates; right and bottom are
// left + width and top + height.
struct PixelRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};
struct PixelPoint {
    int x = 0, y = 0;
};

// A drop at p is taken when p lies within the canvas or up to 40 pixels right
// of it and 30 below it (the floating window's top-left corner then still
// lies on the canvas).
bool InDropRegion(PixelPoint p, const PixelRect& canvas);
// The top-left corner of a monitor of w x h pixels dropped with the cursor at
// p, pushed inside the canvas (to its left or top edge when it is wider or
// taller than the canvas).
PixelPoint DropCorner(PixelPoint p, int w, int h, const PixelRect& canvas);

// The size a receiver placed on a canvas of canvasWidth x canvasHeight mm gets:
// a quarter of the canvas width, with the aspect ratio of its display of
// displayWidth x displayHeight pixels (4:3 when either is 0), made smaller
// until it fits the canvas height; at least 1 mm each way. The display's
// pixels are no millimetres: a 1920 x 1080 display on a 2000 mm wide canvas
// gets 500 x 281 mm, not 1920 x 1080 mm.
struct MonitorSize {
    uint32_t width = 0, height = 0;
    bool operator==(const MonitorSize&) const = default;
};
MonitorSize PlacedMonitorSize(uint32_t displayWidth, uint32_t displayHeight, int32_t canvasWidth,
                              int32_t canvasHeight);

// Why a canvas size typed into the size dialog is refused; kFits when it is taken.
enum class CanvasSizeCheck { kFits, kTooSmall, kTooLarge };
// Each side must be 1 .. kMaxCanvasSide mm. A side too large wins over one too
// small, so 99999999999 x 0 is told it is too large.
CanvasSizeCheck CheckCanvasSize(int64_t width, int64_t height);
// A side typed into the size dialog: optional sign and decimal digits with
// blanks around them; anything else reads as 0, a number past the 64-bit
// range as that range's end (so it is still "too large", never wraps).
int64_t ParseCanvasSide(std::string_view text);

// A monitor at x, y moved by dx, dy mm, kept inside the canvas (by the
// position rule of the edits).
struct MonitorPlace {
    uint32_t x = 0, y = 0;
};
MonitorPlace NudgeMonitor(MonitorPlace at, MonitorSize size, int dx, int dy, int32_t canvasWidth,
                          int32_t canvasHeight);

// The edits of the selected monitor. Each returns the value to keep: a
// position moves back so that the monitor ends at the canvas edge, a size is
// limited to the canvas.
uint32_t ClampPosition(int64_t position, int64_t size, int32_t canvas);
uint32_t ClampSize(int64_t size, int32_t canvas);
// A number typed into an edit: optional sign and decimal digits, read up to the
// first other character, limited to the 32-bit range (empty or no digits: 0).
int64_t ParseEditNumber(std::string_view text);

}  // namespace jyt::walls
