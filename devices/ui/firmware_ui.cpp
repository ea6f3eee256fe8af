#include "devices/ui/firmware_ui.h"

#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/text_catalogue.h"
#include "devices/firmware_commands.h"
#include "devices/upgrade_service.h"

namespace jyt::ui {
namespace {

using devices::UpgradePhase;
using devices::UpgradeResult;

constexpr size_t kMaxPathChars = 255;
constexpr int kBarRange = 1000;  // bars count in thousandths: images exceed int

QString Kib(uint64_t bytes) { return QString::number((bytes + 1023) / 1024); }

// An image not (yet) being sent has no total and shows an empty bar.
void SetBar(QProgressBar* bar, uint64_t sent, uint64_t total) {
    bar->setValue(total ? int(sent * kBarRange / total) : 0);
    bar->setFormat(total ? QStringLiteral("%1 / %2 KiB").arg(Kib(sent), Kib(total)) : QString());
}

}  // namespace

std::unique_ptr<QFileDialog> MakeImageFileDialog() {
    auto dialog = std::make_unique<QFileDialog>(nullptr, QString(), QDir::currentPath(),
                                                QStringLiteral("bin (*.bin)"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    return dialog;
}

std::optional<std::string> ChooseImageFile() {
    auto dialog = MakeImageFileDialog();
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return std::nullopt;
    QString path = dialog->selectedFiles().first();
    if (size_t(path.size()) > kMaxPathChars) return std::nullopt;
    return path.toStdString();
}

QString UpgradeStateText(int phase, int result) {
    if (phase == int(UpgradePhase::Queued)) return QStringLiteral("Waiting");
    if (phase == int(UpgradePhase::Running)) return QString::fromStdString(LookUpText(text::kStateUpgrading));
    int code = devices::ErrorCode(UpgradeResult(result));
    if (code) return QStringLiteral("Error 0x%1").arg(code, 8, 16, QLatin1Char('0'));
    switch (UpgradeResult(result)) {
    case UpgradeResult::Sent: return QStringLiteral("Sent");
    case UpgradeResult::SameVersion: return QStringLiteral("Already this version");
    case UpgradeResult::MissingFile: return QStringLiteral("No such file");
    case UpgradeResult::Abandoned: return QStringLiteral("Stopped");
    default: return QStringLiteral("Not sent");
    }
}

UpgradeProgressWidget::UpgradeProgressWidget(std::vector<uint64_t> jobs, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    for (uint64_t job : jobs) {
        auto status = devices::UpgradeStatusOf(job);
        auto* label = new QLabel(QString::number(status ? status->stationId : 0), this);
        auto* bar = new QProgressBar(this);
        bar->setRange(0, kBarRange);
        bar->setTextVisible(true);
        layout->addWidget(label);
        layout->addWidget(bar);
        rows_.push_back({job, label, bar});
    }
    if (jobs.size() > 1) {
        layout->addWidget(new QLabel(QStringLiteral("All"), this));
        overall_ = new QProgressBar(this);
        overall_->setRange(0, kBarRange);
        layout->addWidget(overall_);
    }
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, &UpgradeProgressWidget::Refresh);
    timer_->start(100);
    Refresh();
}

void UpgradeProgressWidget::Refresh() {
    uint64_t sent = 0, total = 0;
    bool all = true;
    for (const Row& row : rows_) {
        auto s = devices::UpgradeStatusOf(row.job);
        // A job the service no longer keeps has long finished.
        UpgradePhase phase = s ? s->phase : UpgradePhase::Finished;
        bool done = phase == UpgradePhase::Finished;
        all = all && done;
        uint64_t jobSent = s ? s->sent : 0, jobTotal = s ? s->total : 0;
        sent += jobSent;
        total += jobTotal;
        SetBar(row.bar, jobSent, jobTotal);
        row.label->setText(QStringLiteral("%1  %2").arg(s ? s->stationId : 0).arg(
            UpgradeStateText(int(phase), s ? int(s->result) : int(UpgradeResult::Sent))));
    }
    if (overall_) SetBar(overall_, sent, total);
    if (all && !allFinished_) {
        allFinished_ = true;
        timer_->stop();
        emit finished();
    }
}

QProgressBar* UpgradeProgressWidget::BarOf(uint64_t job) const {
    for (const Row& row : rows_)
        if (row.job == job) return row.bar;
    return nullptr;
}

QLabel* UpgradeProgressWidget::LabelOf(uint64_t job) const {
    for (const Row& row : rows_)
        if (row.job == job) return row.label;
    return nullptr;
}

QDialog* ShowUpgradeProgress(std::vector<uint64_t> jobs, QWidget* parent) {
    auto* dialog = new QDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(false);
    dialog->setWindowTitle(QString::fromStdString(LookUpText(text::kUpgradeCaption)));
    auto* layout = new QVBoxLayout(dialog);
    auto* progress = new UpgradeProgressWidget(std::move(jobs), dialog);
    progress->setObjectName(QStringLiteral("upgradeProgress"));
    layout->addWidget(progress);
    auto* close = new QPushButton(QStringLiteral("Close"), dialog);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::close);
    layout->addWidget(close);
    dialog->show();
    return dialog;
}

QDialog* UpgradeRoleCommand(int role, QWidget* parent) {
    auto path = ChooseImageFile();
    if (!path) return nullptr;
    auto jobs = devices::UpgradeAllOfRole(role, *path);
    return jobs.empty() ? nullptr : ShowUpgradeProgress(std::move(jobs), parent);
}

QDialog* UpgradeDeviceCommand(uint32_t focusedStationId, int role, QWidget* parent) {
    auto path = ChooseImageFile();
    if (!path) return nullptr;
    uint64_t job = devices::UpgradeOneDevice(focusedStationId, role, *path);
    return job ? ShowUpgradeProgress({job}, parent) : nullptr;
}

}  // namespace jyt::ui
