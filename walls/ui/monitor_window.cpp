// SPDX-License-Identifier: GPL-3.0-or-later
#include "walls/ui/monitor_window.h"

#include <QPainter>

#include "uikit/drawing.h"
#include "uikit/fonts.h"
#include "model/wall_record.h"

namespace jyt::ui {

// Paints one placed receiver on the canvas as a button and turns drags on its handles into size
// requests. A press on a handle records the edge, the pointer position and the size; moves emit
// resizeRequested with a size worked out from those, and the release ends the drag. The window
// does not resize itself: that is left to the receiver of the signal. Painting and hit testing
// share Resizable and HandleRect, so a handle that is not drawn cannot be grabbed.
QStringList MonitorLabelLines(const QFontMetrics& fm, const QString& text, int w, int h) {
    QStringList lines;
    QString line;
    for (QChar ch : text) {
        // The isEmpty test puts at least one character on each line, even where a single one is
        // wider than w; the width test below catches that case.
        if (!line.isEmpty() && fm.horizontalAdvance(line + ch) > w) {
            lines << line;
            line.clear();
        }
        line += ch;
    }
    if (!line.isEmpty()) lines << line;
    const bool fits = !lines.isEmpty() && lines.size() * fm.height() <= h &&
                      std::all_of(lines.begin(), lines.end(),
                                  [&](const QString& l) { return fm.horizontalAdvance(l) <= w; });
    if (fits || text.isEmpty()) return lines;
    return {QStringLiteral("..") + text.right(1)};
}

MonitorWindow::MonitorWindow(int id, uint32_t stationId, std::function<bool()> selected, QWidget* page)
    : QPushButton(QString::number(stationId), page), id_(id), stationId_(stationId), selected_(std::move(selected)) {
    setProperty("jytControlId", id);
    setObjectName(QStringLiteral("ctl%1").arg(id));
    setAutoDefault(false);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Monitor %1").arg(stationId));
    setAccessibleDescription(
        QStringLiteral("Receiver %1 on the canvas; drag it or use the arrow keys to move it, Delete removes it")
            .arg(stationId));
}

void MonitorWindow::SetResizable(bool on) {
    if (resizable_ == on) return;
    resizable_ = on;
    update();
}

QRect MonitorWindow::HandleRect(ResizeEdge edge) const {
    const int s = kResizeHandle, w = width(), h = height();
    switch (edge) {
    case ResizeEdge::kCorner: return QRect(w - s, h - s, s, s);
    // From 3 * s up the edge handle clears the corner one: with s = 7 and h = 21 it covers rows 7
    // to 13, the corner rows 14 to 20.
    case ResizeEdge::kRight: return w >= s && h >= 3 * s ? QRect(w - s, (h - s) / 2, s, s) : QRect();
    case ResizeEdge::kBottom: return h >= s && w >= 3 * s ? QRect((w - s) / 2, h - s, s, s) : QRect();
    case ResizeEdge::kNone: break;
    }
    return {};
}

ResizeEdge MonitorWindow::HandleAt(QPoint local) const {
    if (!Resizable()) return ResizeEdge::kNone;
    for (ResizeEdge e : {ResizeEdge::kCorner, ResizeEdge::kRight, ResizeEdge::kBottom})
        if (HandleRect(e).contains(local)) return e;
    return ResizeEdge::kNone;
}

void MonitorWindow::mousePressEvent(QMouseEvent* e) {
    const ResizeEdge edge = e->button() == Qt::LeftButton ? HandleAt(e->position().toPoint()) : ResizeEdge::kNone;
    if (edge == ResizeEdge::kNone) return QPushButton::mousePressEvent(e);
    resizing_ = edge;
    pressAt_ = e->globalPosition().toPoint();
    pressSize_ = size();
    setFocus(Qt::MouseFocusReason);
    e->accept();
}

void MonitorWindow::mouseMoveEvent(QMouseEvent* e) {
    if (!Resizing()) return QPushButton::mouseMoveEvent(e);
    const QPoint d = e->globalPosition().toPoint() - pressAt_;
    // Starts from the size at the press, not the last one requested, so limits the page applies
    // cause no drift. From 100 x 60, a pull of (20, 5) requests 120 x 60 on the right handle and
    // 120 x 65 on the corner.
    QSize to = pressSize_;
    if (resizing_ != ResizeEdge::kBottom) to.rwidth() += d.x();
    if (resizing_ != ResizeEdge::kRight) to.rheight() += d.y();
    emit resizeRequested(to.expandedTo(QSize(1, 1)));
    e->accept();
}

void MonitorWindow::mouseReleaseEvent(QMouseEvent* e) {
    if (!Resizing()) return QPushButton::mouseReleaseEvent(e);
    resizing_ = ResizeEdge::kNone;
    e->accept();
}

void MonitorWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const bool known = model::IsKnownDevice(stationId_);
    const bool selected = selected_ && selected_();
    QColor fill = kMonitorFill, ink = kMonitorText;
    if (!known) fill = kMonitorAbsentFill, ink = kMonitorAbsentText;
    else if (selected) fill = kMonitorSelectedFill;
    p.setPen(Qt::black);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(0.5, 0.5, width() - 1, height() - 1), 2, 2);
    p.setFont(DialogFont());
    p.setPen(ink);
    const QFontMetrics fm(p.font());
    const QStringList lines = MonitorLabelLines(fm, text(), width(), height());
    // Negative when the text is taller than the window, which then cuts it about equally at top
    // and bottom.
    int y = (height() - int(lines.size()) * fm.height()) / 2;
    for (const QString& line : lines) {
        p.drawText(QRect(0, y, width(), fm.height()), Qt::AlignHCenter | Qt::AlignTop, line);
        y += fm.height();
    }
    if (hasFocus()) DrawFocusFrame(p, rect());
    if (Resizable()) {
        p.setPen(Qt::white);
        p.setBrush(kResizeHandleFill);
        // The pen makes drawRect cover one pixel more each way, hence the -1.
        for (ResizeEdge edge : {ResizeEdge::kRight, ResizeEdge::kBottom, ResizeEdge::kCorner})
            if (const QRect r = HandleRect(edge); !r.isEmpty()) p.drawRect(r.adjusted(0, 0, -1, -1));
    }
}

}  // namespace jyt::ui
