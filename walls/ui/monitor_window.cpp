// SPDX-License-Identifier: GPL-3.0-or-later
#include "walls/ui/monitor_window.h"

#include <QPainter>

#include "uikit/fonts.h"
#include "model/wall_record.h"

namespace jyt::ui {

QStringList MonitorLabelLines(const QFontMetrics& fm, const QString& text, int w, int h) {
    QStringList lines;
    QString line;
    for (QChar ch : text) {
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
    setAccessibleDescription(QStringLiteral("Receiver %1 on the canvas; drag it to move it").arg(stationId));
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
    int y = (height() - int(lines.size()) * fm.height()) / 2;
    for (const QString& line : lines) {
        p.drawText(QRect(0, y, width(), fm.height()), Qt::AlignHCenter | Qt::AlignTop, line);
        y += fm.height();
    }
}

}  // namespace jyt::ui
