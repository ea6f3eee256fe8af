// SPDX-License-Identifier: GPL-3.0-or-later
// The preview of one stored wall in the Management page's walls list: the
// background bitmap chosen by selection, badge and scroll state, the wall's
// icon (grid cells, or the overlapping screens of a mirror or customized wall
// with its receiver count), its label and the bound transmitter's name.
//
// Rectangles are relative to the entry's top-left corner and hold the pixels
// from left/top up to, not including, right/bottom; a 1-pixel black frame is
// drawn on their outermost pixels and the inside is filled.
#pragma once

#include <QColor>
#include <QRect>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "uikit/drawing.h"

class QFontMetrics;
class QListWidget;
class QPainter;

namespace jyt::ui {

inline constexpr int kBmpWallEntry = 170;          // +1 badge, +2 selected, +10 scrolled
inline constexpr int kBmpWallEntrySelected = 172;
inline constexpr int kBmpWallBadge = 1;
inline constexpr int kBmpWallScrolled = 10;

inline const QColor kPreviewSilver{192, 192, 192};
inline const QColor kPreviewWhite{255, 255, 255};

struct PreviewRect {
    QRect rect;
    QColor fill;
};

struct WallPreview {
    QString name;                   // WallName, the entry's text
    int bitmap = kBmpWallEntry;
    std::vector<PreviewRect> icon;  // in drawing order
    QString count;                  // the receiver count (mirror, customized); empty for a grid
    QRect countRect;
    QString label;                  // "%s\nCustomize", "%s\nMirror" or "%s\n%d X %d"
    QString transmitterName;        // DeviceName of the bound transmitter, empty without one
};

// Where the label and the transmitter's name are fitted, for an entry of height h.
QRect PreviewLabelRect(int h);
QRect PreviewTransmitterRect(int h);

// Cell `place` (from 0) of line `line` (from 0) of a grid with `rows` cells
// across and `columns` lines: 17 x 13 pixels, neighbours sharing their frame
// lines, the grid centred in the 80 x 60 area at (10, 10).
QRect GridCellRect(int64_t rows, int64_t columns, int line, int place);

// What the entry of wall n shows; nullopt when the wall does not exist.
std::optional<WallPreview> ReadWallPreview(uint32_t n, bool selected, bool scrolled);

// True when the entries are taller together than the list's client area.
bool WallsListScrolled(const QListWidget* list);

// The transmitter's name in the badge: broken into centred lines at word
// boundaries (never inside a word that fits a line), at most three; what does
// not fit ends the last line in "…" after a whole word. The entry's tooltip and
// accessible description give the whole name.
std::vector<TextBand> PreviewTransmitterLines(const QFontMetrics& fm, const QString& name, const QRect& rect);

// Draws the preview into the entry's rectangle (in p's coordinates).
void DrawWallPreview(QPainter& p, const QRect& entry, const WallPreview& preview);

// The entry's text for screen readers: label and transmitter on one line.
QString WallPreviewAccessibleText(const WallPreview& preview);

}  // namespace jyt::ui
