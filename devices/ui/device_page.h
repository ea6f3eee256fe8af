// The Device page (page 0, template 102): the device lists, the receiver and
// transmitter details panels with their edits, and the device commands.
#pragma once

#include <QPoint>
#include <cstdint>
#include <functional>
#include <vector>

#include "uikit/dialog.h"
#include "uikit/window_services.h"

namespace jyt::ui {

class ReportList;

QWidget* CreateDevicePage(QWidget* parent);

// The page state that outlives the page: the devices shown in the panels, the
// name-editing flags and the command target (StationID and row of the last
// clicked row).
struct DevicePageState {
    uint32_t selectedReceiver = 0;
    uint32_t selectedTransmitter = 0;
    bool receiverNameEditing = false;
    bool transmitterNameEditing = false;
    uint32_t commandTarget = 0;
    int commandRow = -1;
};
DevicePageState& DevicePageStateRef();

// How the page asks: the pop-up menu (returns the chosen command, 0 for none)
// and the yes/no questions (before "Reboot all" and "Reset all to default",
// with No as default; whether to keep a typed name). Tests replace them;
// nullptr restores the real ones.
using MenuRunner = std::function<int(QWidget* owner, const std::vector<MenuItem>& items, QPoint pos)>;
void SetMenuRunner(MenuRunner runner);
using Confirmer = std::function<bool(QWidget* owner, const QString& text, const QString& caption)>;
void SetConfirmer(Confirmer confirmer);

// The context menus, labelled for the device: 114 for the receivers list, 115
// for the transmitters list. Opening the receiver menu also takes the device's
// AudioMode as the program's audio value.
std::vector<MenuItem> DeviceMenuItems(int list, uint32_t stationId);

class DevicePage : public Dialog {
    Q_OBJECT
public:
    explicit DevicePage(QWidget* parent);
    ReportList* Receivers() const;
    ReportList* Transmitters() const;

    void ShowReceiverPanel(uint32_t stationId);
    void ShowTransmitterPanel(uint32_t stationId);
    // The panel of the Role again for the device selected in it.
    void RefreshPanel(uint32_t role);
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

    int txOldChannel_ = -1;
};

}  // namespace jyt::ui
