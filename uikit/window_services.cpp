// SPDX-License-Identifier: GPL-3.0-or-later
#include "uikit/window_services.h"

#include <QApplication>
#include <QMenu>
#include <memory>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QThread>
#include <QTimer>

namespace jyt::ui {
namespace {

// Gives widgets timers with numeric ids, mouse capture, message boxes, task dialogs, popup menus,
// floating windows and calls onto the GUI thread, all built on Qt. A timer is a child object of
// its widget, found again by the name made from its id, so no table of timers is kept. The Make
// functions only build a box, while MessageBox and TaskDialog also run it and turn the clicked
// button into a result number.
QString TimerName(int id) { return QStringLiteral("jytTimer%1").arg(id); }

QMessageBox::Icon IconOf(BoxIcon icon) {
    switch (icon) {
    case BoxIcon::kInformation: return QMessageBox::Information;
    case BoxIcon::kWarning: return QMessageBox::Warning;
    case BoxIcon::kError: return QMessageBox::Critical;
    case BoxIcon::kQuestion: return QMessageBox::Question;
    case BoxIcon::kNone: break;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

void SetWindowTimer(QWidget* w, int id, int ms, std::function<void()> onTimer) {
    if (!w) return;
    // Setting an id again replaces its timer, so a widget has at most one live timer per id.
    KillWindowTimer(w, id);
    // The widget is parent and connection context, so the timer and its handler end with it. The
    // timer repeats until it is killed.
    auto* t = new QTimer(w);
    t->setObjectName(TimerName(id));
    t->setTimerType(Qt::PreciseTimer);  // a coarse timer may fire up to 5 % early
    QObject::connect(t, &QTimer::timeout, w, std::move(onTimer));
    t->start(ms);
}

void KillWindowTimer(QWidget* w, int id) {
    if (!w) return;
    // Direct children only: a child widget may use the same id for a timer of its own.
    if (auto* t = w->findChild<QTimer*>(TimerName(id), Qt::FindDirectChildrenOnly)) {
        t->stop();
        // The object lives on until the event loop deletes it. Without its name, a new timer with
        // this id is found instead of the dying one.
        t->setObjectName(QString());
        t->deleteLater();  // may be the timer whose handler runs now
    }
}

bool WindowTimerActive(QWidget* w, int id) {
    auto* t = w ? w->findChild<QTimer*>(TimerName(id), Qt::FindDirectChildrenOnly) : nullptr;
    return t && t->isActive();
}

void SetCapture(QWidget* w) {
    if (w) w->grabMouse();
}

void ReleaseCapture() {
    // Releases whichever widget of the application holds the mouse, not a particular one.
    if (QWidget* w = QWidget::mouseGrabber()) w->releaseMouse();
}

QWidget* Capture() { return QWidget::mouseGrabber(); }

QMessageBox* MakeMessageBox(QWidget* owner, const QString& text, const QString& caption, BoxIcon icon,
                            BoxButtons buttons, int defaultResult) {
    QMessageBox::StandardButtons set = QMessageBox::Ok;
    switch (buttons) {
    case kOk: set = QMessageBox::Ok; break;
    case kOkCancel: set = QMessageBox::Ok | QMessageBox::Cancel; break;
    case kYesNo: set = QMessageBox::Yes | QMessageBox::No; break;
    case kYesNoCancel: set = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel; break;
    }
    // The caller gets the box without it being shown, and has to run and delete it; an owner, if
    // given, is its parent.
    auto* box = new QMessageBox(IconOf(icon), caption, text, set, owner);
    switch (defaultResult) {
    case kResultOk: box->setDefaultButton(QMessageBox::Ok); break;
    case kResultCancel: box->setDefaultButton(QMessageBox::Cancel); break;
    case kResultYes: box->setDefaultButton(QMessageBox::Yes); break;
    case kResultNo: box->setDefaultButton(QMessageBox::No); break;
    default: break;
    }
    return box;
}

int MessageBox(QWidget* owner, const QString& text, const QString& caption, BoxIcon icon,
               BoxButtons buttons, int defaultResult) {
    std::unique_ptr<QMessageBox> holder(MakeMessageBox(owner, text, caption, icon, buttons, defaultResult));
    QMessageBox& box = *holder;
    switch (box.exec()) {
    case QMessageBox::Ok: return kResultOk;
    case QMessageBox::Yes: return kResultYes;
    case QMessageBox::No: return kResultNo;
    // Whatever is not Ok, Yes or No counts as cancel.
    default: return kResultCancel;
    }
}

QMessageBox* MakeTaskDialog(QWidget* owner, const TaskDialogContent& task) {
    auto* box = new QMessageBox(owner);
    box->setIcon(IconOf(task.icon));
    box->setWindowTitle(task.title);
    box->setText(task.mainInstruction);
    box->setInformativeText(task.content);
    for (size_t i = 0; i < task.buttons.size(); ++i) {
        // Skips an unused slot, but i still counts it: with slots Yes, unused, No, a defaultButton
        // of 2 means No.
        if (task.buttons[i].id == 0 && task.buttons[i].text.isEmpty()) continue;
        QPushButton* b = box->addButton(task.buttons[i].text, QMessageBox::ActionRole);
        // For custom buttons exec() returns an opaque value, so the id travels on the button
        // itself.
        b->setProperty("jytTaskButton", task.buttons[i].id);
        if (int(i) == task.defaultButton) box->setDefaultButton(b);
        if (int(i) == task.escapeButton) box->setEscapeButton(b);
    }
    return box;
}

int TaskDialog(QWidget* owner, const TaskDialogContent& task) {
    QMessageBox* box = MakeTaskDialog(owner, task);
    box->exec();
    QAbstractButton* clicked = box->clickedButton();
    // 0 when no button was clicked; read before the box is deleted, as that deletes its buttons.
    int id = clicked ? clicked->property("jytTaskButton").toInt() : 0;
    delete box;
    return id;
}

int TrackPopupMenu(QWidget* owner, const std::vector<MenuItem>& items, QPoint screenPos) {
    QMenu menu(owner);
    for (const MenuItem& it : items) {
        // Only id 0 together with an empty text is a separator. An item with a text and id 0 can
        // be chosen, but its result equals that of a dismissed menu.
        if (it.id == 0 && it.text.isEmpty()) {
            menu.addSeparator();
            continue;
        }
        QAction* a = menu.addAction(it.text);
        a->setData(it.id);
        a->setEnabled(it.enabled);
        if (it.checked) {
            a->setCheckable(true);
            a->setChecked(true);
        }
    }
    // An item triggered any way (a click, a key, an accessibility tool's
    // press) is the choice and closes the menu.
    int chosen = 0;
    QObject::connect(&menu, &QMenu::triggered, &menu, [&menu, &chosen](QAction* a) {
        chosen = a->data().toInt();
        menu.close();
    });
    QAction* clicked = menu.exec(screenPos);
    // exec() can return null although an item was triggered, when something other than the menu's
    // own input did it; chosen then holds the id. It is 0 when the menu was dismissed.
    return clicked ? clicked->data().toInt() : chosen;
}

FloatingWindow::FloatingWindow(QWidget* owner, int alpha)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    // Closing deletes the window, so a pointer to it must not be used after close().
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // alpha runs from 0, invisible, to 255, opaque: 128 gives about 0.5.
    setWindowOpacity(alpha / 255.0);
    // Without tracking, moves would arrive only while a button is held.
    setMouseTracking(true);
}

void FloatingWindow::paintEvent(QPaintEvent*) {
    if (!painter_) return;
    QPainter p(this);
    painter_(p);
}

void FloatingWindow::mouseMoveEvent(QMouseEvent* e) {
    emit mouseMoved(e->globalPosition().toPoint());
}

void FloatingWindow::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) emit leftReleased(e->globalPosition().toPoint());
}

void RunOnUiThread(const std::function<void()>& f) {
    QCoreApplication* app = QCoreApplication::instance();
    // A blocking queued call to the caller's own thread would deadlock, so f runs directly there,
    // and also when there is no application.
    if (!app || QThread::currentThread() == app->thread()) {
        f();
        return;
    }
    // Waits until f has finished, so f may refer to the caller's locals. The caller must not hold
    // a lock that the GUI thread needs meanwhile.
    QMetaObject::invokeMethod(app, f, Qt::BlockingQueuedConnection);
}

}  // namespace jyt::ui
