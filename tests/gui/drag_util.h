// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the GUI tests that drag: synthesised mouse events with explicit
// positions (the drag code reads positions from the events, so no real cursor
// is needed), and the gestures that start a drag at a list or at a cell.
#pragma once

#include <QApplication>
#include <QListWidget>
#include <QMouseEvent>
#include <QWidget>
#include <cstdint>

#include "walls/ui/drag.h"

namespace jyt::test {

inline void Mouse(QWidget* w, QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons buttons,
                  Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QMouseEvent e(type, QPointF(local), QPointF(w->mapToGlobal(local)), button, buttons, mods);
    QApplication::sendEvent(w, &e);
}
// A move with the left button held.
inline void Move(QWidget* w, QPoint local, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    Mouse(w, QEvent::MouseMove, local, Qt::NoButton, Qt::LeftButton, mods);
}
inline void Release(QWidget* w, QPoint local, Qt::MouseButton button = Qt::LeftButton) {
    Mouse(w, QEvent::MouseButtonRelease, local, button, Qt::NoButton);
}
inline QPoint Centre(QWidget* w) { return w->rect().center(); }

// Selects the entry with this item data and moves from it by (dx, dy) with the
// left button held, after a plain move (the button was up before). False when
// the list has no such entry.
inline bool DragFromList(QListWidget* list, uint32_t data, int dx, int dy) {
    int row = -1;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->data(Qt::UserRole).toUInt() == data) row = i;
    if (row < 0) return false;
    list->setCurrentRow(row);
    const QPoint at = list->visualItemRect(list->item(row)).center() - QPoint(0, 8);
    Mouse(list->viewport(), QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    Move(list->viewport(), at);
    Move(list->viewport(), at + QPoint(dx, dy));
    return true;
}

// Counted moves over a cell until a drag starts (at most 11: the first move
// makes it the last cell, ten more start the drag).
inline void DragFromCell(QWidget* cell) {
    for (int k = 0; k < 11 && !ui::Dragging(); ++k) Move(cell, Centre(cell) + QPoint(k % 3, 0));
}

// The drag state of the page shown (every page the tests drag on has a
// drag session).
inline ui::DragState& Drag() { return ui::ShownDrag()->State(); }

// Drops the running drag on w's centre.
inline void DropOn(QWidget* w) { Release(w, Centre(w)); }

}  // namespace jyt::test
