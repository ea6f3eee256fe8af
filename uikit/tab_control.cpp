// SPDX-License-Identifier: GPL-3.0-or-later
#include "uikit/tab_control.h"

#include <QAccessible>
#include <QMouseEvent>
#include <QPainter>

#include "uikit/drawing.h"
#include "uikit/fonts.h"

namespace jyt::ui {
namespace {

// Keeps the tab labels and the current index, paints the headers and the page frame from them, and
// turns a left click into a selection. A click goes through SelectByOperator, which tells
// listeners and accessibility tools, while SetCurrent changes the index silently.
constexpr int kMaxPaintedTabText = 127;

}  // namespace

TabControl::TabControl(QWidget* parent) : QWidget(parent) {}

int TabControl::AddTab(const QString& text) {
    texts_.push_back(text);
    // The first tab becomes current without a signal, so current_ is -1 only while there are no
    // tabs.
    if (current_ < 0) current_ = 0;
    update();
    return Count() - 1;
}

QString TabControl::TabText(int index) const {
    return index >= 0 && index < Count() ? texts_[index] : QString();
}

QString TabControl::PaintedTabText(int index) const {
    return TabText(index).left(kMaxPaintedTabText);
}

QRect TabControl::ItemRect(int index) const {
    // Tabs stand side by side: at 150 x 40, tab 2 starts at x 300.
    return QRect(index * itemSize_.width(), 0, itemSize_.width(), itemSize_.height());
}

void TabControl::SetCurrent(int index) {
    if (index < 0 || index >= Count()) return;
    current_ = index;
    update();
}

void TabControl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int W = width(), H = height();
    // The frame of the page area; the pages sit exactly inside it.
    p.setPen(Qt::black);
    // Row 39 is the last row of a 40-high tab. The headers are painted after it, so the line shows
    // through their red key pixels.
    p.drawLine(W - 1, 39, 0, 39);
    p.drawLine(W - 1, H - 1, W - 1, 39);
    p.drawLine(0, H - 1, W - 1, H - 1);
    p.drawLine(0, 39, 0, H - 1);
    p.setFont(CaptionFont());
    for (int i = 0; i < Count(); ++i) {
        const QRect r = ItemRect(i);
        DrawKeyedBitmap(p, r.x(), r.y(), i == current_ ? kBmpTabSelected : kBmpTab, kKeyRed);
        p.setPen(Qt::black);
        p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, PaintedTabText(i));
    }
}

void TabControl::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    for (int i = 0; i < Count(); ++i) {
        if (ItemRect(i).contains(e->position().toPoint())) {
            SelectByOperator(i);
            return;
        }
    }
}

void TabControl::SelectByOperator(int i) {
    if (i < 0 || i >= Count() || i == current_) return;
    // Set before the signal, so a handler that reads Current() sees the new tab and can go back
    // with SetCurrent without a second signal.
    current_ = i;
    update();
    QAccessibleEvent ev(this, QAccessible::Selection);
    ev.setChild(i);
    QAccessible::updateAccessibility(&ev);
    emit selectionChanged(i);
}

}  // namespace jyt::ui
