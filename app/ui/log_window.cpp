// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/log_window.h"

#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextStream>
#include <QToolButton>

#include "uikit/controls.h"
#include "uikit/dialog.h"
#include "uikit/window_services.h"
#include "common/log.h"
#include "res/dialogs/log_window.h"

namespace jyt::ui {
namespace {

// Shows the log ring's recent lines in a list fed by a timer. Each poll asks for the lines after
// the last sequence number taken, kept in the window's jytLogSeq property, and appends them.
// Filtering only hides rows: hidden ones stay in the list and count toward its cap, while saving
// leaves them out. MakeLogWindow adds the columns and sets the property before the first poll,
// which needs both.
constexpr int kPollTimer = 1;
constexpr int kList = 10001, kPause = 10002, kClean = 10003, kFilter = 10004, kSave = 10005,
              kFilterLabel = 10006;
constexpr int kTimeColumn = 0, kLineColumn = 1;

// The button names what the next click does, not the present state. The pause belongs to the log,
// so a window opened while it is paused starts with RESUME.
void LabelPause(Dialog* w) {
    SetControlText(w->Control(kPause), LogPaused() ? QStringLiteral("RESUME") : QStringLiteral("PAUSE"));
}

QString TimeText(int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm:ss.zzz"));
}

// Only the line column is searched, so typing a time finds nothing unless the line's own text
// holds it.
bool Matches(const ReportList* list, int row, const QString& filter) {
    return filter.isEmpty() || list->CellText(row, kLineColumn).contains(filter, Qt::CaseInsensitive);
}

QString FilterOf(Dialog* w) {
    auto* e = w->ControlAs<QLineEdit>(kFilter);
    return e ? e->text() : QString();
}

}  // namespace

LogWindow::LogWindow(QWidget* owner) : Dialog(kDialog109, owner) {}

QString LogWindow::ChooseSavePath() {
    if (saveChooser_) return saveChooser_(this);
    return QFileDialog::getSaveFileName(this, QStringLiteral("Save the log"),
                                        QStringLiteral("jytqoax-log.txt"),
                                        QStringLiteral("Text (*.txt);;All files (*)"));
}

LogWindow* MakeLogWindow(QWidget* owner) {
    auto* w = new LogWindow(owner);
    w->setWindowFlag(Qt::Window);
    // Starting from 0 makes the first poll fetch what the ring already holds.
    w->setProperty("jytLogSeq", QVariant::fromValue<qulonglong>(0));
    if (auto* list = w->ControlAs<ReportList>(kList)) {
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        const int time = list->fontMetrics().horizontalAdvance(QStringLiteral("00:00:00.000")) + 12;
        list->AddColumn(QStringLiteral("Time"), time);
        list->AddColumn(QStringLiteral("Line"), 100);
        list->horizontalHeader()->setStretchLastSection(true);
        list->setAccessibleName(QStringLiteral("Log lines"));
    }
    if (auto* filter = w->ControlAs<QLineEdit>(kFilter)) {
        filter->setPlaceholderText(QStringLiteral("text the lines hold"));
        filter->setClearButtonEnabled(true);
        // The clear button is a child that exists only once setClearButtonEnabled has run.
        for (QToolButton* b : filter->findChildren<QToolButton*>()) b->setAccessibleName(QStringLiteral("Clear filter"));
        if (auto* label = w->ControlAs<QLabel>(kFilterLabel)) label->setBuddy(filter);
        QObject::connect(filter, &QLineEdit::textChanged, w, [w](const QString& t) { FilterLogWindow(w, t); });
    }
    LabelPause(w);
    QObject::connect(w, &Dialog::command, w, [w](int id, int) {
        if (id == kPause) {
            LogSetPaused(!LogPaused());
            LabelPause(w);
        } else if (id == kClean) {
            LogClear();
            // Polls only append, so emptying the ring alone would leave the old rows standing.
            w->ControlAs<ReportList>(kList)->setRowCount(0);
        } else if (id == kSave) {
            const QString path = w->ChooseSavePath();
            // An empty path means the operator cancelled, which is no error and shows no box.
            if (!path.isEmpty() && !SaveLogWindow(w, path))
                MessageBox(w, QStringLiteral("The log cannot be written to %1.").arg(path),
                           w->windowTitle(), BoxIcon::kError);
        }
    });
    // Polled once at once, so the window need not wait a timer period for its first lines.
    PollLogWindow(w);
    SetWindowTimer(w, kPollTimer, kLogPollMs, [w] { PollLogWindow(w); });
    return w;
}

Dialog* OpenLogWindow(QPointer<Dialog>& window, QWidget* owner) {
    // Closing deletes the window and the QPointer turns null, so the next call makes a new one; an
    // open window is only brought forward.
    if (!window) {
        window = MakeLogWindow(owner);
        window->setAttribute(Qt::WA_DeleteOnClose);
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

void PollLogWindow(Dialog* w) {
    auto* list = w ? w->ControlAs<ReportList>(kList) : nullptr;
    if (!list) return;
    const uint64_t after = w->property("jytLogSeq").toULongLong();
    const std::vector<LogLine> lines = LogLinesSince(after);
    // With nothing new, the operator's selection and scroll position stay; a batch moves both to
    // the last row.
    if (lines.empty()) return;
    w->setProperty("jytLogSeq", QVariant::fromValue<qulonglong>(lines.back().seq));
    // Line by line the list would take each one and empty itself when it passes
    // the cap; only the lines after the last emptying remain.
    size_t first = 0;
    int count = list->rowCount();
    bool emptied = false;
    // With 1990 rows and 15 new lines, the eleventh would be row 2001: it empties the list and is
    // dropped itself, so first becomes 11 and four lines remain.
    for (size_t i = 0; i < lines.size(); ++i) {
        if (++count > kLogWindowCap) {
            first = i + 1;
            count = 0;
            emptied = true;
        }
    }
    if (emptied) list->setRowCount(0);
    const QString filter = FilterOf(w);
    list->setUpdatesEnabled(false);
    for (size_t i = first; i < lines.size(); ++i) {
        const int row = list->AddRow(TimeText(lines[i].timeMs), uint32_t(lines[i].seq));
        list->SetCell(row, kLineColumn, QString::fromStdString(lines[i].text));
        if (!Matches(list, row, filter)) list->setRowHidden(row, true);
    }
    list->setUpdatesEnabled(true);
    if (list->rowCount() > 0) {
        list->setCurrentCell(list->rowCount() - 1, kTimeColumn);
        list->scrollToBottom();
    }
}

void FilterLogWindow(Dialog* w, const QString& text) {
    auto* list = w ? w->ControlAs<ReportList>(kList) : nullptr;
    if (!list) return;
    // setText emits textChanged, which calls this function again; the comparison stops it there,
    // because the field then already holds the text.
    if (auto* e = w->ControlAs<QLineEdit>(kFilter); e && e->text() != text) e->setText(text);
    for (int row = 0; row < list->rowCount(); ++row) list->setRowHidden(row, !Matches(list, row, text));
}

bool SaveLogWindow(Dialog* w, const QString& path) {
    auto* list = w ? w->ControlAs<ReportList>(kList) : nullptr;
    if (!list) return false;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) return false;
    QTextStream out(&f);
    for (int row = 0; row < list->rowCount(); ++row)
        if (!list->isRowHidden(row))
            out << list->CellText(row, kTimeColumn) << '\t' << list->CellText(row, kLineColumn) << '\n';
    // The stream buffers its output, so a failed write, as on a full disk, may reach f.error()
    // only after the flush.
    out.flush();
    return f.error() == QFile::NoError;
}

}  // namespace jyt::ui
