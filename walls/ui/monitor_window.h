// SPDX-License-Identifier: GPL-3.0-or-later
// A monitor window of the customized wall editor: the push button that stands
// for one placed receiver on the canvas (window 20000 + k, text = StationID).
// It is painted as a rounded rectangle: white with black text, dark grey with
// black text while it is the selected monitor, light grey with grey text when
// the receiver has no device record. The StationID is broken into lines
// character by character where the width runs out and centred; when those
// lines do not fit the height, ".." and the StationID's last digit are drawn.
//
// The selected monitor of a receiver that reports its display size shows
// resize handles on its right edge, its bottom edge and its bottom-right
// corner; dragging one resizes the monitor with its top-left corner fixed (a
// press on a handle starts no move drag). The focused monitor shows the focus
// frame.
#pragma once

#include <QColor>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPushButton>
#include <QStringList>
#include <cstdint>
#include <functional>

namespace jyt::ui {

inline const QColor kMonitorFill{255, 255, 255};
inline const QColor kMonitorSelectedFill{169, 169, 169};
inline const QColor kMonitorAbsentFill{211, 211, 211};
inline const QColor kMonitorText{0, 0, 0};
inline const QColor kMonitorAbsentText{169, 169, 169};

// The lines drawn for a StationID text in a w x h rectangle.
QStringList MonitorLabelLines(const QFontMetrics& fm, const QString& text, int w, int h);

// Handle squares are this many pixels; on a monitor smaller than three of
// them only the corner handle is offered.
inline constexpr int kResizeHandle = 7;
inline const QColor kResizeHandleFill{0, 90, 200};

enum class ResizeEdge { kNone, kRight, kBottom, kCorner };

class MonitorWindow : public QPushButton {
    Q_OBJECT
public:
    // id is 20000 + k; selected() tells whether it is the selected monitor.
    MonitorWindow(int id, uint32_t stationId, std::function<bool()> selected, QWidget* page);
    int Id() const { return id_; }
    uint32_t StationId() const { return stationId_; }
    // Whether the handles are offered (the page sets it with the selection).
    void SetResizable(bool on);
    bool Resizable() const { return resizable_ && selected_ && selected_(); }
    // The handle under a point of the monitor, kNone when there is none.
    ResizeEdge HandleAt(QPoint local) const;
    // The handles' rectangles, in monitor pixels.
    QRect HandleRect(ResizeEdge edge) const;
    // A resize by a handle runs.
    bool Resizing() const { return resizing_ != ResizeEdge::kNone; }

signals:
    // While a handle is dragged: the size in pixels the monitor would have
    // (at least 1 x 1); the page turns it into millimetres and keeps it inside.
    void resizeRequested(QSize pixels);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    int id_;
    uint32_t stationId_;
    std::function<bool()> selected_;
    bool resizable_ = false;
    ResizeEdge resizing_ = ResizeEdge::kNone;
    QPoint pressAt_;     // global position of the press on the handle
    QSize pressSize_;    // the size then
};

}  // namespace jyt::ui
