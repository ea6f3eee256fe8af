#include "app/ui/main_dialog.h"

#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QTimer>

#include "common/text_catalogue.h"
#include "uikit/controls.h"
#include "uikit/fonts.h"
#include "app/ui/log_window.h"
#include "app/ui/page_state.h"
#include "app/ui/page_table.h"
#include "app/ui/status_line.h"
#include "res/dialogs/main_dialog.h"

namespace jyt::ui {

std::atomic<int> g_currentPage{0};
std::atomic<int> g_currentWallType{0};
std::atomic<int> g_editedWall{-1};

namespace {

MainDialog* g_main = nullptr;
QPointer<QWidget> g_pages[kPageCount];

}  // namespace

MainDialog::MainDialog() : Dialog(kDialog101) {
    g_main = this;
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

    connect(tabs_, &TabControl::selectionChanged, this, [](int index) {
        // A page may finish what the operator left open (a typed name) first.
        for (int p = 0; p < kPageCount; ++p)
            if (QWidget* page = PageHandle(p); page && page->metaObject()->indexOfMethod("LeavePage()") >= 0)
                QMetaObject::invokeMethod(page, "LeavePage", Qt::DirectConnection);
        g_currentWallType = kWallChooser;
        g_currentPage = index;
        ShowPage(index, kWallChooser);
    });
    SetCloseHandler([this] {
        hide();
        emit closed();
    });
    // The log window, for operators debugging a device.
    auto* logKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_L), this);
    logKey->setContext(Qt::WindowShortcut);
    connect(logKey, &QShortcut::activated, this, [this] { OpenLogWindow(this); });

    g_currentPage = kPageDevice;
    ShowPage(kPageDevice, kWallStandard);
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

MainDialog::~MainDialog() {
    if (g_main == this) g_main = nullptr;
}

MainDialog* TheMainDialog() { return g_main; }

QWidget* PageParent() { return g_main ? g_main->Tabs() : nullptr; }

void PlacePage(QWidget* page) {
    if (!page || !g_main) return;
    const QRect area = g_main->PageArea();
    page->setGeometry(1, 40, area.width() - 2, area.height() - 41);
}

QWidget* PageHandle(int page) {
    return page >= 0 && page < kPageCount ? g_pages[page].data() : nullptr;
}

void ShowPage(int page, int wallType) {
    if (!g_main) return;
    // The shown page goes; it is deleted once the current event (perhaps one of
    // its own buttons) has been handled, and is unreachable from now on.
    for (QPointer<QWidget>& handle : g_pages) {
        if (QWidget* old = handle.data()) {
            old->hide();
            old->deleteLater();
        }
        handle = nullptr;
    }
    if (page == kPageDevice || page == kPageManagement || page == kPageAbout) g_editedWall = -1;
    if (PageFactory create = FindPageFactory(page, wallType)) {
        if (QWidget* w = create(g_main->Tabs())) {
            g_pages[page] = w;
            // The page is named by its tab, for screen readers and automation.
            if (w->accessibleName().isEmpty()) w->setAccessibleName(g_main->Tabs()->TabText(page));
            PlacePage(w);
            w->show();
            w->update();
        }
    }
    g_main->Tabs()->SetCurrent(page);
}

}  // namespace jyt::ui
