#include "app/ui/log_window.h"

#include <QPointer>
#include <QPushButton>

#include "app/ui/controls.h"
#include "app/ui/dialog.h"
#include "app/ui/window_services.h"
#include "net/log.h"
#include "res/dialogs/log_window.h"

namespace jyt::ui {
namespace {

constexpr int kPollTimer = 1;
QPointer<Dialog> g_logWindow;

void LabelPause(Dialog* w) {
    SetControlText(w->Control(10002), LogPaused() ? QStringLiteral("RESUME") : QStringLiteral("PAUSE"));
}

}  // namespace

Dialog* MakeLogWindow(QWidget* owner) {
    auto* w = new Dialog(kDialog109, owner);
    w->setWindowFlag(Qt::Window);
    w->setProperty("jytLogSeq", QVariant::fromValue<qulonglong>(0));
    LabelPause(w);
    QObject::connect(w, &Dialog::command, w, [w](int id, int) {
        if (id == 10002) {
            LogSetPaused(!LogPaused());
            LabelPause(w);
        } else if (id == 10003) {
            LogClear();
            w->ControlAs<ListBox>(10001)->clear();
        }
    });
    PollLogWindow(w);
    SetWindowTimer(w, kPollTimer, kLogPollMs, [w] { PollLogWindow(w); });
    return w;
}

Dialog* OpenLogWindow(QWidget* owner) {
    if (!g_logWindow) {
        g_logWindow = MakeLogWindow(owner);
        g_logWindow->setAttribute(Qt::WA_DeleteOnClose);
    }
    g_logWindow->show();
    g_logWindow->raise();
    g_logWindow->activateWindow();
    return g_logWindow;
}

void PollLogWindow(Dialog* w) {
    auto* list = w ? w->ControlAs<ListBox>(10001) : nullptr;
    if (!list) return;
    const uint64_t after = w->property("jytLogSeq").toULongLong();
    const std::vector<LogLine> lines = LogLinesSince(after);
    if (lines.empty()) return;
    w->setProperty("jytLogSeq", QVariant::fromValue<qulonglong>(lines.back().seq));
    // Line by line the list would take each one and empty itself when it passes
    // the cap; only the lines after the last emptying remain.
    QStringList add;
    int count = list->count();
    bool emptied = false;
    for (const LogLine& l : lines) {
        add << QString::fromStdString(l.text);
        if (++count > kLogWindowCap) {
            add.clear();
            count = 0;
            emptied = true;
        }
    }
    if (emptied) list->clear();
    list->addItems(add);
    if (list->count() > 0) {
        list->setCurrentRow(list->count() - 1);
        list->scrollToBottom();
    }
}

}  // namespace jyt::ui
