// The firmware upgrade as the Device page offers it: the image chooser, the
// commands of buttons 1008/1007 and menu items 32781/32783, and a progress
// window that follows the upgrades on their workers without ever blocking.
#pragma once

#include <QDialog>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QFileDialog;
class QLabel;
class QProgressBar;
class QTimer;

namespace jyt::ui {

// The open-file dialog for an image: one filter "bin (*.bin)", the process's
// current folder, an existing file only.
std::unique_ptr<QFileDialog> MakeImageFileDialog();
// Runs the dialog; the full path, or nothing when cancelled (or when the path
// is longer than 255 characters).
std::optional<std::string> ChooseImageFile();

// Bytes sent of bytes total for a set of upgrade jobs: one bar per device and,
// for more than one, an overall bar. Polls the upgrade service on a timer.
class UpgradeProgressWidget : public QWidget {
    Q_OBJECT
public:
    explicit UpgradeProgressWidget(std::vector<uint64_t> jobs, QWidget* parent = nullptr);
    // Reads the jobs' states now (the timer calls it every 100 ms).
    void Refresh();
    bool AllFinished() const { return allFinished_; }
    QProgressBar* BarOf(uint64_t job) const;
    QLabel* LabelOf(uint64_t job) const;
    QProgressBar* OverallBar() const { return overall_; }  // null for one job
signals:
    void finished();

private:
    struct Row {
        uint64_t job;
        QLabel* label;
        QProgressBar* bar;
    };
    std::vector<Row> rows_;
    QProgressBar* overall_ = nullptr;
    QTimer* timer_ = nullptr;
    bool allFinished_ = false;
};

// A modeless window (caption text 62) around the progress widget; it deletes
// itself when closed.
QDialog* ShowUpgradeProgress(std::vector<uint64_t> jobs, QWidget* parent = nullptr);

// Button 1008 (role 1) / 1007 (role 2): choose an image, upgrade every device
// of the role, show the progress. Returns the window, null when nothing started.
QDialog* UpgradeRoleCommand(int role, QWidget* parent = nullptr);
// Menu item 32781 (role 1) / 32783 (role 2) on the focused row's device.
QDialog* UpgradeDeviceCommand(uint32_t focusedStationId, int role, QWidget* parent = nullptr);

// The text of a job's state in the progress window.
QString UpgradeStateText(int phase, int result);

}  // namespace jyt::ui
