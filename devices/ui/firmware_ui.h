// SPDX-License-Identifier: GPL-3.0-or-later
// The firmware upgrade as the Device page offers it: the image chooser, the
// commands of buttons 1008/1007 and menu items 32781/32783, and the upgrade
// window: one table of every upgrade since the program started (manual and
// automatic), each row followed to its outcome by the upgrade tracker
// (devices/upgrade_tracker.h). The window never blocks and remembers nothing
// between runs; the Device page's "Upgrades" button reopens it.
#pragma once

#include <QDialog>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/device_record.h"

class QAction;
class QFileDialog;
class QLabel;
class QPushButton;
class QTableWidget;
class QTimer;

namespace jyt::ui {

class Dialog;

// The open-file dialog for an image: one filter "bin (*.bin)", the process's
// current folder, an existing file only.
std::unique_ptr<QFileDialog> MakeImageFileDialog();
// Runs the dialog; the full path, or nothing when cancelled (or when the path
// is longer than 255 characters).
std::optional<std::string> ChooseImageFile();

// The columns of the upgrade table.
enum UpgradeColumn { kColDevice, kColStationId, kColStartedBy, kColVersion, kColProgress, kColState, kColCount };

// The table of upgrades with its Cancel button (also the rows' context menu
// and the Delete key). Follows the tracker on a
// precise 100 ms timer, reading only the rows changed since the last look and
// touching only the cells whose text changed; the
// progress column is drawn, not a widget per row.
class UpgradeView : public QWidget {
    Q_OBJECT
public:
    explicit UpgradeView(QWidget* parent = nullptr);
    // Reads the tracker's rows now (the timer calls it when they changed).
    void Refresh();
    QTableWidget* Table() const { return table_; }
    QPushButton* CancelButton() const { return cancel_; }
    // The table row of a job, -1 when not shown.
    int RowOf(uint64_t job) const;
    QString TextOf(uint64_t job, int column) const;
    // The percent the progress column shows, -1 when not shown.
    int PercentOf(uint64_t job) const;
    // Selects the rows of these jobs (and scrolls to the first).
    void SelectJobs(const std::vector<uint64_t>& jobs);
    // Cancels every selected row that can still be cancelled.
    void CancelSelected();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void UpdateCancel();
    void DropPruned();
    QTableWidget* table_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QAction* cancelAction_ = nullptr;
    QTimer* timer_ = nullptr;
    uint64_t revision_ = 0;  // the tracker's revision the table shows
    std::map<uint64_t, int> rows_;  // job -> table row
};

// The upgrade window (caption text 62), its header the remembered images
// (devices/ui/remembered_images.h): created on first use, raised when
// already open; it lives beside the main window, so a page switch keeps it,
// and closing only hides it.
QDialog* ShowUpgradeView(QWidget* parent = nullptr);
// The upgrade window while it is shown, or null.
QDialog* UpgradeViewWindow();
// The window with these jobs selected (the commands call it).
QDialog* ShowUpgradeProgress(std::vector<uint64_t> jobs, QWidget* parent = nullptr);

// The Device page's "Upgrades" button beside button 1007: opens the window;
// says how many upgrades are under way; disabled until the first upgrade.
QPushButton* AddUpgradeViewButton(Dialog* page);

// The question before a manual upgrade that the remembered image carries on
// to other devices ("8 other receivers run an older version and will be
// upgraded too", as the control reply's others says it), or empty when the
// image would upgrade no other device (or is no image).
QString UpgradeAlongQuestion(model::Role role, const std::string& path, const std::vector<uint32_t>& targets);
// Asks a yes/no question; the Device page hands in its own (tests replace it).
using UpgradeConfirmer = std::function<bool(QWidget* owner, const QString& text, const QString& caption)>;

// Button 1008 (receivers) / 1007 (transmitters): choose an image, upgrade every
// device of the role, show the window. Returns the window, null when nothing
// started. Before an upgrade that upgrades others along, confirm asks
// (none given: a message box, No by default).
QDialog* UpgradeRoleCommand(model::Role role, QWidget* parent = nullptr, const UpgradeConfirmer& confirm = {});
// Menu item 32781 (receiver) / 32783 (transmitter) on the focused row's device.
QDialog* UpgradeDeviceCommand(uint32_t focusedStationId, model::Role role, QWidget* parent = nullptr,
                              const UpgradeConfirmer& confirm = {});
// The two commands once the image is chosen.
QDialog* UpgradeRoleWithImage(model::Role role, const std::string& path, QWidget* parent,
                              const UpgradeConfirmer& confirm);
QDialog* UpgradeDeviceWithImage(uint32_t stationId, model::Role role, const std::string& path, QWidget* parent,
                                const UpgradeConfirmer& confirm);

// The text of an upgrade service job's state.
QString UpgradeStateText(int phase, int result);

}  // namespace jyt::ui
