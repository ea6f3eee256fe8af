// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the Management page tests: driving a transmitter drag with
// synthesised mouse events, and answering the page's message boxes in order.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <deque>
#include <functional>

#include "uikit/controls.h"
#include "gui_test_util.h"
#include "walls/ui/drag.h"

namespace jyt::test {

// A mouse move over w with the buttons and keys given, at a point of w.
inline void MoveOver(QWidget* w, QPoint local, Qt::MouseButtons buttons = Qt::LeftButton,
              Qt::KeyboardModifiers keys = Qt::NoModifier) {
    QMouseEvent e(QEvent::MouseMove, QPointF(local), QPointF(w->mapToGlobal(local)), Qt::NoButton, buttons, keys);
    QApplication::sendEvent(w, &e);
}

inline void ReleaseOver(QWidget* w, QPoint local) {
    QMouseEvent e(QEvent::MouseButtonRelease, QPointF(local), QPointF(w->mapToGlobal(local)), Qt::LeftButton,
                  Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// The main dialog with the floating window drawn where it floats.
inline QImage WithFloatingWindow(QWidget* main) {
    QImage img = main->grab().toImage();
    if (QWidget* f = ui::FloatingDragWindow()) {
        QPainter p(&img);
        p.setOpacity(f->windowOpacity());
        p.drawPixmap(main->mapFromGlobal(f->geometry().topLeft()), f->grab());
    }
    return img;
}

// Answers the message boxes that the page opens, in order, and keeps their texts.
class BoxDriver : public QObject {
public:
    using Answer = std::function<void(QMessageBox*)>;
    BoxDriver() {
        timer_.setTimerType(Qt::PreciseTimer);
        connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
        timer_.start(5);
    }
    void Then(Answer a) { answers_.push_back(std::move(a)); }
    QStringList texts;  // text of each box answered (instruction for task dialogs)
    QStringList informative;
    QStringList unexpected;  // boxes that got no fitting answer
    int Pending() const { return int(answers_.size()); }

private:
    void Poll() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || box->property("answered").toBool()) return;
        box->setProperty("answered", true);
        texts << box->text();
        informative << box->informativeText();
        if (answers_.empty()) {
            unexpected << box->text();
            box->reject();
            return;
        }
        Answer a = std::move(answers_.front());
        answers_.pop_front();
        a(box);
        if (box->property("unexpected").toBool()) unexpected << box->text();
    }
    QTimer timer_;
    std::deque<Answer> answers_;
};

inline BoxDriver::Answer Press(QMessageBox::StandardButton b, const QString& shot = {}) {
    return [b, shot](QMessageBox* box) {
        if (!shot.isEmpty()) SaveScreenshot(box, shot);
        if (QAbstractButton* button = box->button(b)) return button->click();
        box->setProperty("unexpected", true);
        box->reject();
    };
}

inline BoxDriver::Answer PressTask(int id, const QString& shot = {}) {
    return [id, shot](QMessageBox* box) {
        if (!shot.isEmpty()) SaveScreenshot(box, shot);
        for (QAbstractButton* b : box->buttons())
            if (b->property("jytTaskButton").toInt() == id) return b->click();
        box->setProperty("unexpected", true);
        box->reject();
    };
}


// The centre of a list entry, in the list's viewport.
inline QPoint EntryCentre(ui::ListBox* list, int index) { return list->visualItemRect(list->item(index)).center(); }

// Presses on the transmitter's entry, moves 6 pixels down (the drag starts),
// moves the floating window over the wall entry and releases there. False when
// no drag started.
inline bool DragTransmitterOnto(ui::ListBox* transmitters, uint32_t stationId, ui::ListBox* walls, int wallIndex,
                                const std::function<void()>& whileOver = {}) {
    const int row = transmitters->FindData(stationId);
    if (row < 0) return false;
    QWidget* source = transmitters->viewport();
    const QPoint at = EntryCentre(transmitters, row);
    transmitters->scrollToItem(transmitters->item(row));
    QTest::mousePress(source, Qt::LeftButton, {}, at);
    MoveOver(source, at);
    MoveOver(source, at + QPoint(0, 6));
    QWidget* floating = ui::FloatingDragWindow();
    if (!floating) return false;
    walls->scrollToItem(walls->item(wallIndex));
    const QPoint target = walls->viewport()->mapToGlobal(EntryCentre(walls, wallIndex));
    MoveOver(floating, floating->mapFromGlobal(target));
    QTest::qWait(60);  // the floating window follows on its timer
    if (whileOver) whileOver();
    ReleaseOver(floating, floating->mapFromGlobal(target));
    return !ui::Dragging();
}

}  // namespace jyt::test
