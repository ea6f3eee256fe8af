// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/ui/firmware_ui.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QAction>
#include <QApplication>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

#include "common/text_catalogue.h"
#include "uikit/dialog.h"
#include "uikit/window_services.h"
#include "devices/ui/remembered_images.h"
#include "devices/firmware_commands.h"
#include "devices/upgrade_service.h"
#include "devices/upgrade_tracker.h"

namespace jyt::ui {
namespace {

using devices::UpgradePhase;
using devices::UpgradeResult;
using devices::UpgradeRow;
using devices::UpgradeStage;

// Compared with QString::size, so it counts UTF-16 units, not the bytes of the UTF-8 string
// ChooseImageFile returns.
constexpr size_t kMaxPathChars = 255;
// How often a visible UpgradeView looks for changes. A tick without a new revision ends at the
// first line of Refresh.
constexpr int kRefreshMs = 100;
// The page button only shows a count, and each tick walks all the tracker's rows, so it runs
// slower than the table.
constexpr int kButtonRefreshMs = 500;
// The Device page's buttons the "Upgrades" button is placed by.
constexpr int kButtonUpgradeTransmitters = 1007, kButtonUpgradeReceivers = 1008, kButtonShowAllIds = 1009;
// The object name is the only link to an existing window: ShowUpgradeView sets it and
// FindUpgradeWindow searches for it, so both must use this constant.
constexpr const char* kWindowName = "upgradeWindow";

QString Q(const std::string& s) { return QString::fromStdString(s); }

// A device without a name is shown by its role, so the cell is not left empty.
QString DeviceText(const UpgradeRow& row) {
    if (!row.name.empty()) return Q(row.name);
    return row.role == model::Role::Transmitter ? QStringLiteral("Transmitter") : QStringLiteral("Receiver");
}

QString VersionText(const UpgradeRow& row) {
    if (row.imageVersion.empty()) return Q(row.previousVersion);
    if (row.previousVersion.empty()) return Q(row.imageVersion);
    return Q(row.previousVersion) + QStringLiteral(" \u2192 ") + Q(row.imageVersion);
}

// -1: no bar (a refused image was never sent).
int PercentShown(const UpgradeRow& row) {
    // A failed or cancelled send keeps the percent it had reached, so the bar shows where it
    // stopped. Stages not named here count as fully sent, so a new stage that comes before or
    // during sending needs its own case.
    switch (row.stage) {
    case UpgradeStage::Queued: return 0;
    case UpgradeStage::Refused: return -1;
    case UpgradeStage::Sending:
    case UpgradeStage::SendFailed:
    case UpgradeStage::Cancelled: return row.percent;
    default: return 100;
    }
}

// Only a changed text is set: a repaint per percent of twenty sends stays cheap.
void SetCell(QTableWidget* table, int row, int column, const QString& text) {
    // A freshly inserted row has no items, so the first call for each cell creates one. The table
    // owns it from setItem on.
    QTableWidgetItem* item = table->item(row, column);
    if (!item) {
        item = new QTableWidgetItem(text);
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        table->setItem(row, column, item);
        return;
    }
    if (item->text() != text) item->setText(text);
}

// The progress column draws a bar from the cell's percent: no widget per row,
// so a window opened on hundreds of rows appears at once.
class ProgressDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Draws the bar from two roles that Refresh fills: UserRole holds the number, DisplayRole the
    // text on the bar.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionProgressBar bar;
        bar.rect = option.rect.adjusted(2, 2, -2, -2);
        bar.minimum = 0;
        bar.maximum = 100;
        bar.progress = index.data(Qt::UserRole).toInt();
        // A negative percent means no bar: the standard painting then shows the cell's empty text
        // with the usual selection background.
        if (bar.progress < 0) return QStyledItemDelegate::paint(painter, option, index);
        bar.text = index.data(Qt::DisplayRole).toString();
        bar.textVisible = true;
        bar.textAlignment = Qt::AlignCenter;
        // Styles read the bar's orientation from this flag; without it the bar could be drawn as a
        // vertical one.
        bar.state = option.state | QStyle::State_Horizontal;
        bar.palette = option.palette;
        bar.fontMetrics = option.fontMetrics;
        const QWidget* widget = option.widget;
        // The table's own style is preferred, so the bar follows a style set on that widget; the
        // application's style serves when the option names no widget.
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ProgressBar, &bar, painter, widget);
    }
};

}  // namespace

// The dialog has no parent, so the returned pointer is its sole owner and it ends with the
// caller's scope.
std::unique_ptr<QFileDialog> MakeImageFileDialog() {
    auto dialog = std::make_unique<QFileDialog>(nullptr, QString(), QDir::currentPath(),
                                                QStringLiteral("bin (*.bin)"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    return dialog;
}

std::optional<std::string> ChooseImageFile() {
    auto dialog = MakeImageFileDialog();
    // exec runs its own event loop until the dialog closes, so timers and other events are still
    // handled meanwhile.
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return std::nullopt;
    QString path = dialog->selectedFiles().first();
    // A path of 255 units passes, one of 256 does not. The caller gets the same empty result as
    // for a cancelled dialog and cannot tell the two apart.
    if (size_t(path.size()) > kMaxPathChars) return std::nullopt;
    return path.toStdString();
}

// The order of the tests matters: the result is read only when the phase is neither Queued nor
// Running, and a non-zero error code wins over the texts for single results.
QString UpgradeStateText(int phase, int result) {
    if (phase == int(UpgradePhase::Queued)) return QStringLiteral("Waiting");
    if (phase == int(UpgradePhase::Running)) return QString::fromStdString(LookUpText(text::kStateUpgrading));
    int code = devices::ErrorCode(UpgradeResult(result));
    // Padded to eight hex digits: code 5 gives "Error 0x00000005".
    if (code) return QStringLiteral("Error 0x%1").arg(code, 8, 16, QLatin1Char('0'));
    switch (UpgradeResult(result)) {
    case UpgradeResult::Sent: return QStringLiteral("Sent");
    case UpgradeResult::SameVersion: return QStringLiteral("Already this version");
    case UpgradeResult::MissingFile: return QStringLiteral("No such file");
    case UpgradeResult::Abandoned: return QStringLiteral("Stopped");
    default: return QStringLiteral("Not sent");
    }
}

// Builds the table and its controls, then fills it once. The timer is only created here; showEvent
// starts it, so a view that was never shown does not poll.
UpgradeView::UpgradeView(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    table_ = new QTableWidget(0, kColCount, this);
    table_->setObjectName(QStringLiteral("upgradeTable"));
    table_->setAccessibleName(QStringLiteral("Firmware upgrades"));
    // The labels must stand in the order of UpgradeColumn, because cells are addressed by those
    // constants.
    table_->setHorizontalHeaderLabels({QStringLiteral("Device"), QStringLiteral("StationID"),
                                       QStringLiteral("Started by"), QStringLiteral("Version"),
                                       QStringLiteral("Progress"), QStringLiteral("State")});
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setWordWrap(false);
    table_->verticalHeader()->hide();
    table_->setTextElideMode(Qt::ElideRight);
    // A view does not take ownership of its delegate, so the table is made its parent to delete
    // it.
    table_->setItemDelegateForColumn(kColProgress, new ProgressDelegate(table_));
    // Fixed widths from the texts they hold, so no update measures every row.
    const QFontMetrics fm(table_->font());
    const int pad = 3 * fm.averageCharWidth();
    auto* header = table_->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->resizeSection(kColDevice, fm.horizontalAdvance(QStringLiteral("Meeting room 12 left")) + pad);
    header->resizeSection(kColStationId, fm.horizontalAdvance(QStringLiteral("16777215")) + pad);
    header->resizeSection(kColStartedBy, fm.horizontalAdvance(QStringLiteral("Automatic")) + 2 * pad);
    header->resizeSection(kColVersion, fm.horizontalAdvance(QStringLiteral("2.1.4.3 \u2192 2.1.5.3")) + pad);
    // Four times the width of the longest percent text, to leave the bar room to show progress.
    header->resizeSection(kColProgress, fm.horizontalAdvance(QStringLiteral("100%")) * 4);
    header->resizeSection(kColState,
                          fm.horizontalAdvance(QStringLiteral("Still on the old version: runs 2.1.4.3, not 2.1.5.3")) + pad);
    // The state column takes up the width left over when the window is made wider.
    header->setStretchLastSection(true);
    layout->addWidget(table_);

    auto* buttons = new QHBoxLayout;
    cancel_ = new QPushButton(QStringLiteral("Cancel upgrade"), this);
    cancel_->setObjectName(QStringLiteral("cancelUpgrade"));
    cancel_->setAccessibleName(QStringLiteral("Cancel upgrade"));
    cancel_->setAccessibleDescription(QStringLiteral("Cancels the selected upgrades that are queued or being sent"));
    cancel_->setEnabled(false);
    buttons->addWidget(cancel_);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    connect(cancel_, &QPushButton::clicked, this, &UpgradeView::CancelSelected);
    // The same from the rows' context menu and the Delete key.
    cancelAction_ = new QAction(QStringLiteral("Cancel upgrade"), table_);
    cancelAction_->setShortcut(QKeySequence::Delete);
    // The Delete key acts only while the table itself has the focus, so it cancels nothing when
    // pressed elsewhere in the window.
    cancelAction_->setShortcutContext(Qt::WidgetShortcut);
    cancelAction_->setEnabled(false);
    table_->addAction(cancelAction_);
    // Qt builds the context menu from the table's actions, so the entry is enabled and disabled
    // together with the shortcut.
    table_->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(cancelAction_, &QAction::triggered, this, &UpgradeView::CancelSelected);
    // Connected after both the button and the action exist, since UpdateCancel uses both without a
    // null check.
    connect(table_, &QTableWidget::itemSelectionChanged, this, &UpgradeView::UpdateCancel);

    timer_ = new QTimer(this);
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, &UpgradeView::Refresh);
    Refresh();
}

// Hidden, the window reads nothing.
void UpgradeView::showEvent(QShowEvent* event) {
    // Catches up before the window appears, so it does not show old rows until the first tick.
    Refresh();
    timer_->start(kRefreshMs);
    QWidget::showEvent(event);
}

void UpgradeView::hideEvent(QHideEvent* event) {
    // revision_ keeps its value while hidden, so the next Refresh asks for everything that changed
    // in the meantime.
    timer_->stop();
    QWidget::hideEvent(event);
}

// Brings the table up to the tracker's revision: changed rows are rewritten in place, unknown jobs
// get a new row at the bottom. The commands also call it directly when they cannot wait for the
// timer.
void UpgradeView::Refresh() {
    if (devices::UpgradeRowsRevision() == revision_) return;
    bool added = false;
    // revision_ goes in as the last state seen, and its address lets the call move it on for the
    // next look.
    for (const UpgradeRow& row : devices::UpgradeRowsSince(revision_, &revision_)) {
        auto it = rows_.find(row.job);
        int r;
        if (it == rows_.end()) {
            r = table_->rowCount();
            table_->insertRow(r);
            // From here on rows_ is what ties the job to its table row; whatever inserts, removes
            // or reorders table rows must keep it in step.
            rows_[row.job] = r;
            added = true;
        } else {
            r = it->second;
        }
        SetCell(table_, r, kColDevice, DeviceText(row));
        SetCell(table_, r, kColStationId, QString::number(row.stationId));
        SetCell(table_, r, kColStartedBy, row.automatic ? QStringLiteral("Automatic") : QStringLiteral("Operator"));
        SetCell(table_, r, kColVersion, VersionText(row));
        const QString state = Q(devices::UpgradeRowText(row));
        SetCell(table_, r, kColState, state);
        if (QTableWidgetItem* item = table_->item(r, kColState)) {
            if (item->toolTip() != state) item->setToolTip(state);  // the whole text when the column is narrow
        }
        const int percent = PercentShown(row);
        SetCell(table_, r, kColProgress, percent < 0 ? QString() : QStringLiteral("%1%").arg(percent));
        // SetCell has just made sure the item exists. A new item has no UserRole value, which
        // toInt reads as 0, so without the isValid test a first percent of 0 would never be
        // stored.
        if (QTableWidgetItem* item = table_->item(r, kColProgress); item->data(Qt::UserRole).toInt() != percent ||
                                                                    !item->data(Qt::UserRole).isValid())
            item->setData(Qt::UserRole, percent);
    }
    // Only an added row can push the table over the limit. Pruning comes before scrolling, so the
    // view ends at the final last row.
    if (added) {
        DropPruned();
        table_->scrollToBottom();
    }
    // Needed even when the selection stayed the same: a selected upgrade may have finished. It
    // also sets the button right after DropPruned, where removing a selected row can signal a
    // selection change while rows_ still holds the old row numbers.
    UpdateCancel();
}

// The tracker keeps only the newest rows; the table follows, so a device that
// fails for ever does not grow the window by a row per attempt.
void UpgradeView::DropPruned() {
    if (rows_.size() <= devices::kUpgradeRowsKept) return;
    std::set<uint64_t> kept;
    // The full list is read here, as the changed rows alone do not tell which jobs the tracker has
    // dropped.
    for (const UpgradeRow& row : devices::UpgradeRows()) kept.insert(row.job);
    std::vector<int> gone;  // table rows, ascending
    for (auto it = rows_.begin(); it != rows_.end();) {
        if (kept.count(it->first)) {
            ++it;
            continue;
        }
        gone.push_back(it->second);
        it = rows_.erase(it);
    }
    // rows_ is ordered by job, not by table row, so the collected rows need sorting for the two
    // steps below.
    std::sort(gone.begin(), gone.end());
    // Removed from the bottom up, so that each removal leaves the smaller row numbers still to
    // come valid.
    for (auto r = gone.rbegin(); r != gone.rend(); ++r) table_->removeRow(*r);
    // Each remaining row moves up by the number of removed rows above it. With rows 0 and 2 gone,
    // row 1 becomes 0, row 3 becomes 1 and row 4 becomes 2.
    for (auto& [job, r] : rows_) r -= int(std::lower_bound(gone.begin(), gone.end(), r) - gone.begin());
}

int UpgradeView::RowOf(uint64_t job) const {
    auto it = rows_.find(job);
    return it == rows_.end() ? -1 : it->second;
}

QString UpgradeView::TextOf(uint64_t job, int column) const {
    const int r = RowOf(job);
    QTableWidgetItem* item = r < 0 ? nullptr : table_->item(r, column);
    return item ? item->text() : QString();
}

// The result -1 has two meanings: the job has no row, or its row shows no bar because the image
// was refused.
int UpgradeView::PercentOf(uint64_t job) const {
    const int r = RowOf(job);
    QTableWidgetItem* item = r < 0 ? nullptr : table_->item(r, kColProgress);
    return item ? item->data(Qt::UserRole).toInt() : -1;
}

void UpgradeView::SelectJobs(const std::vector<uint64_t>& jobs) {
    // Jobs started a moment ago have no row until the table is refreshed, and could not be
    // selected.
    Refresh();
    table_->clearSelection();
    bool first = true;
    for (uint64_t job : jobs) {
        const int r = RowOf(job);
        if (r < 0) continue;
        // Adds the row to the selection instead of replacing it, so several jobs end up selected
        // together.
        table_->selectionModel()->select(table_->model()->index(r, 0),
                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
        if (first) table_->scrollToItem(table_->item(r, 0));
        first = false;
    }
    UpdateCancel();
}

// The selected jobs are collected first and cancelled afterwards. The closing Refresh shows the
// outcome without waiting for the timer, and may change rows_, so it must stay outside the walk.
void UpgradeView::CancelSelected() {
    std::vector<uint64_t> jobs;
    for (const auto& [job, r] : rows_)
        if (table_->selectionModel()->isRowSelected(r, {})) jobs.push_back(job);
    for (uint64_t job : jobs) devices::CancelUpgrade(job);
    Refresh();
}

void UpgradeView::UpdateCancel() {
    bool any = false;
    for (const auto& [job, r] : rows_) {
        if (!table_->selectionModel()->isRowSelected(r, {})) continue;
        // Asks the tracker for the job's present state, which can be newer than the cells. One
        // cancellable row is enough to enable the controls; a job the tracker no longer has does
        // not count.
        auto row = devices::UpgradeRowOf(job);
        if (row && devices::CanCancel(*row)) {
            any = true;
            break;
        }
    }
    if (cancel_->isEnabled() != any) cancel_->setEnabled(any);
    cancelAction_->setEnabled(any);
}

namespace {

// The upgrade window, found among the windows by its name: it belongs to the
// main window (to nobody when opened without one) and lives as long as its owner.
QDialog* FindUpgradeWindow() {
    // The list includes hidden windows, so a window that was closed is found again and not built a
    // second time.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->objectName() == QLatin1String(kWindowName)) return d;
    return nullptr;
}

}  // namespace

QDialog* UpgradeViewWindow() {
    // The window may exist but be hidden after closing; that counts as not open here.
    QDialog* window = FindUpgradeWindow();
    return window && window->isVisible() ? window : nullptr;
}

// The parent matters only on the call that builds the window; later calls reuse the existing one
// whatever they pass.
QDialog* ShowUpgradeView(QWidget* parent) {
    QDialog* window = FindUpgradeWindow();
    if (!window) {
        // Beside the main window rather than on a page, which a page switch deletes.
        // Closing hides it: reopened, it shows at once with every row since the start.
        auto* dialog = new QDialog(parent ? parent->window() : nullptr);
        dialog->setModal(false);
        dialog->setObjectName(QLatin1String(kWindowName));
        const QString title = QString::fromStdString(LookUpText(text::kUpgradeCaption));
        dialog->setWindowTitle(title);
        dialog->setAccessibleName(title);
        auto* layout = new QVBoxLayout(dialog);
        layout->addWidget(new RememberedImages(dialog));
        auto* view = new UpgradeView(dialog);
        // ShowUpgradeProgress finds the view by this name.
        view->setObjectName(QStringLiteral("upgradeView"));
        layout->addWidget(view);
        auto* close = new QPushButton(QStringLiteral("Close"), dialog);
        close->setAccessibleName(QStringLiteral("Close"));
        // The dialog is not set to delete itself on close, so closing hides it and the view keeps
        // its rows.
        QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::close);
        layout->addWidget(close, 0, Qt::AlignRight);
        // Wide enough for every column and for the title with the frame's buttons.
        const QTableWidget* table = view->Table();
        int width = 0;
        for (int c = 0; c < kColCount; ++c) width += table->horizontalHeader()->sectionSize(c);
        width += table->verticalScrollBar()->sizeHint().width() + 2 * table->frameWidth() +
                 layout->contentsMargins().left() + layout->contentsMargins().right();
        const int titleWidth = QFontMetrics(dialog->font()).horizontalAdvance(title) + 200;
        // Room for twelve rows, plus 120 pixels for what stands around them. The width is the
        // larger of what the columns and the title need.
        dialog->resize(std::max(width, titleWidth), 12 * table->verticalHeader()->defaultSectionSize() + 120);
        dialog->setMinimumWidth(titleWidth);
        window = dialog;
    }
    // Showing the window triggers the view's showEvent, which refreshes and starts the timer. The
    // two calls after it bring an already open window to the front.
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

// The window is shown first, then the jobs are selected, so the Cancel button applies at once to
// what was just started.
QDialog* ShowUpgradeProgress(std::vector<uint64_t> jobs, QWidget* parent) {
    QDialog* window = ShowUpgradeView(parent);
    if (auto* view = window->findChild<UpgradeView*>(QStringLiteral("upgradeView"))) view->SelectJobs(jobs);
    return window;
}

QPushButton* AddUpgradeViewButton(Dialog* page) {
    QWidget* tx = page->Control(kButtonUpgradeTransmitters);
    QWidget* rx = page->Control(kButtonUpgradeReceivers);
    QWidget* ids = page->Control(kButtonShowAllIds);
    // The button copies font and place from this control and cannot be made without it. The other
    // two only supply the sideways shift.
    if (!tx) return nullptr;
    auto* button = new QPushButton(page);
    button->setObjectName(QStringLiteral("upgradeViewButton"));
    button->setAccessibleName(QStringLiteral("Firmware upgrades"));
    button->setAccessibleDescription(QStringLiteral("Opens the window of the firmware upgrades since the start"));
    button->setFont(tx->font());
    // In the column of "Show all receivers ID", on the line of the transmitters' upgrade.
    QRect at = tx->geometry();
    // The shift is the distance between the two columns: with ids at x 300 and rx at x 100 the
    // button moves 200 to the right.
    if (rx && ids) at.translate(ids->x() - rx->x(), 0);
    button->setGeometry(at);
    auto update = [button] {
        int running = 0;
        bool any = false;
        for (const UpgradeRow& row : devices::UpgradeRows()) {
            any = true;
            // Adds one for each row that has not reached an outcome; any row at all, finished or
            // not, enables the button.
            running += !devices::IsOutcome(row.stage);
        }
        const QString text = running ? QStringLiteral("Upgrades\n%1 under way").arg(running) : QStringLiteral("Upgrades");
        if (button->text() != text) button->setText(text);
        if (button->isEnabled() != any) button->setEnabled(any);
    };
    // The timer is a child of the button, so both end together when the page is destroyed and the
    // captured pointer is not used afterwards.
    auto* timer = new QTimer(button);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, button, update);
    timer->start(kButtonRefreshMs);
    // Sets text and state now; otherwise the button would stay without a label for the first half
    // second.
    update();
    QObject::connect(button, &QPushButton::clicked, page, [page] { ShowUpgradeView(page); });
    // A child added to a page that is already visible stays hidden until it is shown explicitly.
    button->show();
    return button;
}

QString UpgradeAlongQuestion(model::Role role, const std::string& path, const std::vector<uint32_t>& targets) {
    const devices::ImageInfo info = devices::InspectImageFile(path);
    // A file without a readable header raises no question. AgreesToOthers takes the empty text as
    // consent, so the upgrade call still gets the file and decides about it.
    if (!info.header) return {};
    const std::vector<uint32_t> along =
        devices::UpgradedAlong(role, devices::PackVersion(info.header->versionWord), path, targets);
    if (along.empty()) return {};
    return QString::fromStdString(devices::UpgradedAlongText(role, along.size())) +
           QStringLiteral(".\n\nUpgrade them all?");
}

namespace {

// The operator agrees to the devices the upgrade carries the image on to.
bool AgreesToOthers(model::Role role, const std::string& path, const std::vector<uint32_t>& targets, QWidget* parent,
                    const UpgradeConfirmer& confirm) {
    // The user is asked only when other devices are affected; an empty question counts as
    // agreement.
    const QString question = UpgradeAlongQuestion(role, path, targets);
    if (question.isEmpty()) return true;
    const QString caption = QString::fromStdString(LookUpText(text::kUpgradeCaption));
    if (confirm) return confirm(parent, question, caption);
    // Only an explicit Yes agrees; every other way of leaving the box counts as No.
    return MessageBox(parent, question, caption, BoxIcon::kQuestion, kYesNo, kResultNo) == kResultYes;
}

}  // namespace

QDialog* UpgradeRoleWithImage(model::Role role, const std::string& path, QWidget* parent,
                              const UpgradeConfirmer& confirm) {
    // The question comes before any job is created, so declining leaves nothing to undo. Null is
    // returned both for a refusal and when no job was started.
    if (!AgreesToOthers(role, path, devices::StationsOfRole(role), parent, confirm)) return nullptr;
    auto jobs = devices::UpgradeAllOfRole(role, path);
    return jobs.empty() ? nullptr : ShowUpgradeProgress(std::move(jobs), parent);
}

QDialog* UpgradeDeviceWithImage(uint32_t stationId, model::Role role, const std::string& path, QWidget* parent,
                                const UpgradeConfirmer& confirm) {
    if (!AgreesToOthers(role, path, {stationId}, parent, confirm)) return nullptr;
    // Job number 0 means that nothing was started, so no window is opened.
    uint64_t job = devices::UpgradeOneDevice(stationId, role, path);
    return job ? ShowUpgradeProgress({job}, parent) : nullptr;
}

QDialog* UpgradeRoleCommand(model::Role role, QWidget* parent, const UpgradeConfirmer& confirm) {
    // A cancelled chooser ends the command here, before any question is asked.
    auto path = ChooseImageFile();
    return path ? UpgradeRoleWithImage(role, *path, parent, confirm) : nullptr;
}

QDialog* UpgradeDeviceCommand(uint32_t focusedStationId, model::Role role, QWidget* parent,
                              const UpgradeConfirmer& confirm) {
    // The device is fixed by the caller before the chooser opens, so a selection that changes
    // while the dialog is up does not alter the target.
    auto path = ChooseImageFile();
    return path ? UpgradeDeviceWithImage(focusedStationId, role, *path, parent, confirm) : nullptr;
}

}  // namespace jyt::ui
