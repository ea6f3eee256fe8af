// SPDX-License-Identifier: GPL-3.0-or-later
// What the pages need of the window system beyond their controls: per-window
// timers, mouse capture, message boxes, the task dialog with three custom
// buttons, pop-up menus, a semi-transparent floating window, and running a call
// on the user-interface thread (the synchronous path of the network threads).
#pragma once

#include <QPoint>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <vector>

class QMessageBox;

namespace jyt::ui {

// Timer `id` of window w: fires every ms milliseconds until killed or until w
// is destroyed. Setting an id that runs restarts it with the new period. The
// timer is precise: it never fires before its period has passed.
void SetWindowTimer(QWidget* w, int id, int ms, std::function<void()> onTimer);
void KillWindowTimer(QWidget* w, int id);
bool WindowTimerActive(QWidget* w, int id);

// Mouse capture: every mouse event goes to w until released.
void SetCapture(QWidget* w);
void ReleaseCapture();
QWidget* Capture();

enum class BoxIcon { kNone, kInformation, kWarning, kError, kQuestion };
enum BoxButtons { kOk, kOkCancel, kYesNo, kYesNoCancel };
enum BoxResult { kResultOk = 1, kResultCancel = 2, kResultYes = 6, kResultNo = 7 };
// A modal message box; returns the button pressed (kResultCancel when closed).
// defaultResult names the default button (0: the first).
int MessageBox(QWidget* owner, const QString& text, const QString& caption, BoxIcon icon,
               BoxButtons buttons = kOk, int defaultResult = 0);
// The box itself, unshown, for tests and for callers that run it themselves.
QMessageBox* MakeMessageBox(QWidget* owner, const QString& text, const QString& caption, BoxIcon icon,
                            BoxButtons buttons = kOk, int defaultResult = 0);

struct TaskButton {
    int id;
    QString text;
};
struct TaskDialogContent {
    QString title;            // window title
    QString mainInstruction;  // the large text
    QString content;          // the smaller text below it
    BoxIcon icon = BoxIcon::kWarning;
    std::array<TaskButton, 3> buttons;  // a button with id 0 and no text is left out
    int defaultButton = 0;    // index into buttons
    int escapeButton = -1;    // index of the button Escape presses; -1: none
};
// A modal task dialog; returns the id of the pressed button, 0 when closed.
int TaskDialog(QWidget* owner, const TaskDialogContent& task);
// The dialog itself, unshown, for tests and for callers that run it themselves.
QMessageBox* MakeTaskDialog(QWidget* owner, const TaskDialogContent& task);

struct MenuItem {
    int id = 0;  // 0 with an empty text: a separator
    QString text;
    bool enabled = true;
    bool checked = false;
};
// A pop-up menu at a screen position; returns the chosen id, 0 for none.
int TrackPopupMenu(QWidget* owner, const std::vector<MenuItem>& items, QPoint screenPos);

// A frameless, always-on-top window drawn at a constant alpha (0..255) that
// takes the mouse capture while it lives (the drag window of the wall pages).
class FloatingWindow : public QWidget {
    Q_OBJECT
public:
    FloatingWindow(QWidget* owner, int alpha);
    void SetPainter(std::function<void(QPainter&)> p) { painter_ = std::move(p); update(); }

signals:
    void mouseMoved(QPoint screenPos);
    void leftReleased(QPoint screenPos);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    std::function<void(QPainter&)> painter_;
};

// Runs f on the user-interface thread and waits for it, like a window message
// sent from another thread; on that thread it runs f at once.
void RunOnUiThread(const std::function<void()>& f);

}  // namespace jyt::ui
