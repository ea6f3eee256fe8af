// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/main_dialog.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <algorithm>

#include "common/text_catalogue.h"
#include "uikit/controls.h"
#include "uikit/fonts.h"
#include "app/ui/log_window.h"
#include "app/ui/page_table.h"
#include "app/ui/status_line.h"
#include "res/dialogs/main_dialog.h"

namespace jyt::ui {

MainDialog::MainDialog() : Dialog(kDialog101) {
    InstallPageHost(this);
    SetDialogFont(font());
    // Minimize box and close box, no maximize box; the size is fixed.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(size());
    if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());

    tabs_ = new TabControl(this);
    RegisterControl(1000, tabs_);
    tabs_->SetItemSize(QSize(150, 40));
    tabs_->setGeometry(5, 10, width() - 10, height() - 15);
    pageArea_ = tabs_->rect();
    // The status line sits under the tabs; the dialog grows by its height, so
    // the tabs and the pages keep their places and sizes.
    templateSize_ = size();
    status_ = new ElidingLabel(QString(), this);  // a long note ends in "…", whole in its tooltip
    status_->setObjectName(QStringLiteral("statusLine"));
    status_->setTextFormat(Qt::PlainText);
    const int statusHeight = fontMetrics().height() + 6;
    status_->setGeometry(8, height() - 3, width() - 16, statusHeight);
    setFixedSize(width(), height() - 3 + statusHeight + 2);
    statusTimer_ = new QTimer(this);
    statusTimer_->setTimerType(Qt::PreciseTimer);
    statusTimer_->setInterval(kStatusRefreshMs);
    connect(statusTimer_, &QTimer::timeout, this, &MainDialog::RefreshStatus);
    statusTimer_->start();
    noteTimer_ = new QTimer(this);
    noteTimer_->setTimerType(Qt::PreciseTimer);
    noteTimer_->setSingleShot(true);
    connect(noteTimer_, &QTimer::timeout, this, &MainDialog::RefreshStatus);
    for (const TextDef& def : {text::kTabDevice, text::kTabWalls, text::kTabManagement,
                               text::kTabAbout})
        tabs_->AddTab(QString::fromStdString(LookUpText(def)));

    connect(tabs_, &TabControl::selectionChanged, this, [this](int index) {
        // A page may finish what the operator left open (a typed name) first.
        for (int p = 0; p < kPageCount; ++p)
            if (QWidget* page = PageHandle(p); page && page->metaObject()->indexOfMethod("LeavePage()") >= 0)
                QMetaObject::invokeMethod(page, "LeavePage", Qt::DirectConnection);
        ShowPage({index, kWallChooser});
    });
    SetCloseHandler([this] {
        hide();
        emit closed();
    });
    // The log window, for operators debugging a device.
    auto* logKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_L), this);
    logKey->setContext(Qt::WindowShortcut);
    connect(logKey, &QShortcut::activated, this, [this] { OpenLogWindow(logWindow_, this); });
    // Ctrl+Tab and Ctrl+Shift+Tab step through the pages as a click on the next
    // or previous tab does, through ui::ShowPage like every page change.
    struct Step { QKeyCombination keys; int by; };
    for (Step step : {Step{Qt::CTRL | Qt::Key_Tab, 1}, Step{Qt::CTRL | Qt::SHIFT | Qt::Key_Tab, -1},
                      Step{Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab, -1}, Step{Qt::CTRL | Qt::Key_Backtab, -1}}) {
        auto* key = new QShortcut(QKeySequence(step.keys), this);
        key->setContext(Qt::WindowShortcut);
        const int by = step.by;
        connect(key, &QShortcut::activated, this, [this, by] {
            if (QApplication::activeModalWidget()) return;  // a question is open
            const int from = std::clamp(tabs_->Current(), 0, kPageCount - 1);
            const int to = (from + by + kPageCount) % kPageCount;
            for (int p = 0; p < kPageCount; ++p)
                if (QWidget* page = PageHandle(p); page && page->metaObject()->indexOfMethod("LeavePage()") >= 0)
                    QMetaObject::invokeMethod(page, "LeavePage", Qt::DirectConnection);
            ui::ShowPage({to, kWallChooser});
        });
    }

    ShowPage({kPageDevice, kWallStandard});
    RefreshStatus();
}

void MainDialog::RefreshStatus() {
    if (noteTimer_->isActive()) return;
    const QString text = StatusText(CurrentStatusFigures());
    if (status_->text() != text) {
        status_->setText(text);
        status_->setToolTip(text);
    }
}

void MainDialog::ShowNote(const QString& text, int ms) {
    status_->setText(text);
    status_->setToolTip(text);
    noteTimer_->start(ms);
}

MainDialog::~MainDialog() { RemovePageHost(this); }

void MainDialog::PlacePage(QWidget* page) const {
    if (!page) return;
    page->setGeometry(1, 40, pageArea_.width() - 2, pageArea_.height() - 41);
}

QWidget* MainDialog::PageHandle(int page) const {
    return page >= 0 && page < kPageCount ? pages_[page].data() : nullptr;
}

void MainDialog::ShowPage(const PageRequest& request) {
    if (askingToLeave_) return;
    if (auto* check = dynamic_cast<PageLeaveCheck*>(PageHandle(current_.page))) {
        askingToLeave_ = true;
        const bool mayLeave = check->MayLeavePage(request);
        askingToLeave_ = false;
        if (!mayLeave) {
            tabs_->SetCurrent(current_.page);
            return;
        }
    }
    // The request is current before the old page goes, so whatever the old
    // page does on its way out already sees the new page.
    current_ = request;
    if (request.page != kPageWalls || request.wallType == kWallChooser) current_.wall.reset();
    for (QPointer<QWidget>& handle : pages_) {
        if (QWidget* old = handle.data()) {
            old->hide();
            old->deleteLater();
        }
        handle = nullptr;
    }
    const int page = current_.page;
    if (PageFactory create = FindPageFactory(page, current_.wallType)) {
        if (QWidget* w = create(tabs_, current_, services_, memory_)) {
            pages_[page] = w;
            // The page is named by its tab, for screen readers and automation.
            if (w->accessibleName().isEmpty()) w->setAccessibleName(tabs_->TabText(page));
            PlacePage(w);
            w->show();
            w->update();
        }
    }
    tabs_->SetCurrent(page);
}

}  // namespace jyt::ui
