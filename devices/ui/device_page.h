// SPDX-License-Identifier: GPL-3.0-or-later
// The Device page (page 0, template 102): the device lists, the receiver and
// transmitter details panels with their edits, and the device commands.
#pragma once

#include <QPoint>
#include <cstdint>
#include <functional>
#include <vector>

#include "devices/ui/device_lists.h"
#include "devices/ui/page_events_qt.h"
#include "uikit/dialog.h"
#include "uikit/window_services.h"

namespace jyt::ui {

class ReportList;

// What the Device page keeps between its visits (a page switch destroys it):
// the devices shown in the panels, the name-editing flags, the command target
// (StationID and row of the last clicked row) and the lists' sort order. The
// shell holds it for its lifetime and hands it to each Device page it makes.
struct DevicePageState {
    uint32_t selectedReceiver = 0;
    uint32_t selectedTransmitter = 0;
    bool receiverNameEditing = false;
    bool transmitterNameEditing = false;
    uint32_t commandTarget = 0;
    int commandRow = -1;
    DeviceListSort sort;
};

QWidget* CreateDevicePage(QWidget* parent, DevicePageState& state);

// How the page asks: the pop-up menu (returns the chosen command, 0 for none)
// and the yes/no questions (before "Reboot all" and "Reset all to default",
// with No as default; whether to keep a typed name). Tests replace them on a
// page; nullptr restores the real ones.
using MenuRunner = std::function<int(QWidget* owner, const std::vector<MenuItem>& items, QPoint pos)>;
using Confirmer = std::function<bool(QWidget* owner, const QString& text, const QString& caption)>;

// The context menus, labelled for the device: 114 for the receivers list, 115
// for the transmitters list. Opening the receiver menu also takes the device's
// AudioMode as the program's audio value.
std::vector<MenuItem> DeviceMenuItems(int list, uint32_t stationId);

class DevicePage : public Dialog {
    Q_OBJECT
public:
    DevicePage(QWidget* parent, DevicePageState& state);
    DevicePageState& State() const { return state_; }
    void SetMenuRunner(MenuRunner runner) { menuRunner_ = std::move(runner); }
    void SetConfirmer(Confirmer confirmer) { confirmer_ = std::move(confirmer); }
    ReportList* Receivers() const;
    ReportList* Transmitters() const;

    void ShowReceiverPanel(uint32_t stationId);
    void ShowTransmitterPanel(uint32_t stationId);
    // The panel of the Role again for the device selected in it.
    void RefreshPanel(model::Role role);
    // A button, combo box or menu command of the page.
    void RunCommand(int id, int code);
    // Deletes a row that the device leaves (its connection ended, a restart,
    // the prune timer); a name typed for it is not asked about, since the
    // network may be waiting, but closed with a note: it cannot be sent.
    void RemoveRow(ReportList* list, int row);
    // A click (right: also the context menu at pos) on a row of list 1003/1004.
    void RowClicked(ReportList* list, int row, bool right, QPoint globalPos = {});
    // The transmitter channel box opens: its index is the old channel.
    void TransmitterChannelOpened();

public slots:
    // The operator picks another tab: a typed name is asked about, not dropped.
    void LeavePage();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The domain events: a device's row added or updated, its details panel
    // shown again, its row removed, and after a connection's end the prune
    // timer (100, 200 ms) for receiver rows whose record went.
    void Hear(const model::Event& event);
    void SelectionChanged(ReportList* list);
    void ClearPanel(bool transmitter);
    // Makes the device the selected receiver or transmitter and shows its panel.
    void SelectDevice(bool transmitter, uint32_t stationId);
    void ToggleNameEdit(bool transmitter);
    void EndNameEditing();
    // A name typed in the panel's open edit and not yet sent: asks whether to
    // keep it (and sends it) before the edit closes.
    void KeepTypedName(bool transmitter);
    void SendName(bool transmitter, uint32_t stationId, const QString& typed);
    void CancelNameEdit(bool transmitter);
    void NameEdited(bool transmitter, const QString& typed);
    void LabelNameButton(bool transmitter);
    void LabelReceiverChannels();
    void LabelTransmitterChannels(uint32_t self);
    void SetText(int id, const QString& text);
    int RunMenu(const std::vector<MenuItem>& items, QPoint pos);
    // A question before a command that cannot be undone: No is the default,
    // so Enter alone does nothing.
    bool Confirm(const QString& text, const QString& caption);
    // A question whose Yes keeps what the operator did.
    bool Ask(const QString& text, const QString& caption);

    DevicePageState& state_;
    MenuRunner menuRunner_;
    Confirmer confirmer_;
    int txOldChannel_ = -1;
    PageEventListener events_;
};

}  // namespace jyt::ui
