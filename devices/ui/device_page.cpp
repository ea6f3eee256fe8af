// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/ui/device_page.h"
#include "devices/ui/scenes_dialog.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <string>

#include "model/device_record.h"
#include "common/text_catalogue.h"
#include "uikit/controls.h"
#include "uikit/drawing.h"
#include "uikit/fonts.h"
#include "uikit/navigation.h"
#include "devices/commands.h"
#include "devices/device_view.h"
#include "devices/ui/device_lists.h"
#include "devices/ui/firmware_ui.h"
#include "devices/ui/remembered_images.h"
#include "common/log.h"
#include "model/wall_record.h"
#include "net/properties.h"
#include "res/dialogs/device_page.h"

namespace jyt::ui {
namespace {

// Controls of the page.
enum : int {
    // The constructor and ClearPanel blank the value fields by walking 1150..1160 and 1250..1257
    // as plain ranges, so a value field numbered outside its panel's range would keep the text of
    // the device shown before.
    kCaptionReceivers = 1001, kCaptionTransmitters = 1002,
    kRebootAll = 1005, kResetAll = 1006, kUpgradeTransmitters = 1007, kUpgradeReceivers = 1008,
    kShowAllIds = 1009, kRxNameButton = 1010, kTxNameButton = 1011, kRxNameEdit = 1012,
    kTxNameEdit = 1013, kTxReceivers = 1014, kRxChannel = 1068, kTxChannel = 1069,
    kRxHdmi = 1070, kRxPicture = 1072,
    kRxName = 1150, kRxId = 1151, kRxFirmware = 1153, kRxAudio = 1156, kRxSerial = 1157,
    kRxWall = 1158, kRxControl = 1159, kRxAddress = 1160,
    kTxName = 1250, kTxId = 1251, kTxFirmware = 1253, kTxSerial = 1254, kTxControl = 1256,
    kTxAddress = 1257,
};

// One tick, 200 ms after a connection ended; the callback in Hear kills the timer before it
// prunes.
constexpr int kPruneTimer = 100, kPruneMs = 200;

// Context-menu commands.
enum : int {
    // These share RunCommand with the control ids above, so the two sets must not overlap, and 0
    // must stay unused because RowClicked reads it as "nothing chosen".
    kCmdRxReboot = 32774, kCmdRxReset = 32775, kCmdTxReboot = 32776, kCmdTxReset = 32777,
    kCmdShowId = 32779, kCmdRxUpgrade = 32781, kCmdTxUpgrade = 32783, kCmdAudio = 32785,
};

// A static control and its English text in UTF-8, which the constructor writes before the
// translation runs.
struct Label {
    int id;
    const char* text;
};
// The built-in label tables of the two panels; the text file may translate them.
constexpr Label kReceiverLabels[] = {
    {1100, "Device name : "}, {1101, "Device ID : "},     {1102, "Channel ID : "},
    {1103, "Firmware : "},    {1104, "HDMI ID : "},       {1105, "VGA ID : "},
    {1106, "Audio : "},       {1107, "Serial number : "}, {1108, "Wall name : "},
    {1109, "Control : "},     {1110, "IP address : "},
};
constexpr Label kTransmitterLabels[] = {
    {1200, "Device name : "}, {1201, "Device ID : "},     {1202, "Channel ID : "},
    {1203, "Firmware : "},    {1204, "Serial number : "}, {1205, "Receivers : "},
    {1206, "Control : "},     {1207, "IP address : "},
};

// Reads the bytes as UTF-8, the encoding SendName also uses on the way out.
QString Q(const std::string& s) { return QString::fromStdString(s); }
QString T(const TextDef& t) { return Q(LookUpText(t)); }

// A caption may be broken over two lines on the button; as the title of a question it has to be
// one line, so "Reboot\nall" turns into "Reboot all".
QString ButtonCaption(QWidget* button) {
    return ControlText(button).replace(QLatin1Char('\n'), QLatin1Char(' '));
}

// Counted in UTF-16 units, as QString and QLineEdit count, so a character outside the basic plane
// uses up two.
constexpr int kMaxNameChars = 16;
// The limit that bites for non-Latin names: 16 ASCII letters are 16 bytes and pass, while 16
// characters of three bytes each would be 48.
constexpr int kMaxNameBytes = 30;

// The name as the device gets it: at most 30 bytes of UTF-8, cut at a
// character boundary.
QString SentName(const QString& name) {
    // Sixteen characters of three bytes (48 bytes) lose one character per pass until ten are left
    // at exactly 30 bytes. A low surrogate at the end goes together with its partner, so an emoji
    // is dropped whole instead of leaving half a pair. An empty name is 0 bytes and never enters
    // the loop.
    QString r = name.left(kMaxNameChars);
    while (r.toUtf8().size() > kMaxNameBytes) r.chop(r.back().isLowSurrogate() && r.size() > 1 ? 2 : 1);
    return r;
}

// The display picture of an HDMI ID: the template picture with the ID's
// display drawn over it, blue keyed out.
QPixmap HdmiPicture(uint32_t hdmiId) {
    QImage base = LoadBitmap(kBmpDisplayTemplate);
    // The display bitmaps are numbered consecutively from kBmpDisplay0, so the caller has to keep
    // the ID in 0..15; ShowReceiverPanel does so before it calls.
    const QImage display = LoadBitmap(kBmpDisplay0 + int(hdmiId));
    if (base.isNull()) base = QImage(display.size(), QImage::Format_ARGB32_Premultiplied);
    // Without the display bitmap its size is empty too, so the substitute image is still null;
    // leaving here keeps the painter from being opened on a null image.
    if (base.isNull()) return {};
    // QPainter cannot draw on an image with a colour table, so the bitmap is brought to a 32-bit
    // format first.
    base = base.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&base);
    DrawKeyedBitmap(p, 0, 0, display, kKeyBlue);
    p.end();
    return QPixmap::fromImage(base);
}

// Enables or disables the given boxes, or leaves them as they are when the control mode says
// Unchanged. Null entries are skipped, so callers pass their lookups unchecked.
void SetEditors(std::initializer_list<QWidget*> editors, devices::EditorState state) {
    if (state == devices::EditorState::Unchanged) return;
    for (QWidget* w : editors)
        if (w) w->setEnabled(state == devices::EditorState::Enabled);
}

}  // namespace


// Builds the context menu from the record as it is now: three commands for a transmitter, five for
// a receiver. The two lists use different command ids for the same action, which is how RunCommand
// later knows whose focused row to act on.
std::vector<MenuItem> DeviceMenuItems(int list, uint32_t stationId) {
    if (list == kTransmittersList)
        return {{kCmdTxReboot, T(text::kMenuReboot)},
                {kCmdTxReset, T(text::kMenuReset)},
                {kCmdTxUpgrade, T(text::kMenuUpgrade)}};
    const uint32_t audio = model::Read(stationId, model::device::kAudioMode);
    // A side effect of building the receiver menu: the mode read here is left in a global of the
    // net code. The transmitter menu returns before this.
    net::g_lastAudioMode = audio;
    const bool identify = model::Read(stationId, model::device::kIdentify) != 0;
    // The audio label names the action: "Audio off" while the audio is on (0).
    return {{kCmdRxReboot, T(text::kMenuReboot)},
            {kCmdRxReset, T(text::kMenuReset)},
            {kCmdAudio, T(audio == 0 ? text::kMenuAudioOff : text::kMenuAudioOn)},
            {kCmdShowId, T(!identify && !devices::g_showAllIds ? text::kMenuShowId
                                                               : text::kMenuStopShowId)},
            {kCmdRxUpgrade, T(text::kMenuUpgrade)}};
}

QWidget* CreateDevicePage(QWidget* parent, DevicePageState& state) { return new DevicePage(parent, state); }

// Wires both lists and the editors, resets the selection, fills the lists and translates the
// texts. The page works directly on the caller's state, which carries the sort order and the
// editing flags from one visit to the next, so that object must outlive the page.
DevicePage::DevicePage(QWidget* parent, DevicePageState& state)
    : Dialog(kDialog102, parent), state_(state), events_(this, kPageDevice, [this](const model::Event& e) { Hear(e); }) {
    PlacePage(this);
    for (int id : {kCaptionReceivers, kCaptionTransmitters})
        if (QWidget* w = Control(id)) w->setFont(CaptionFont());

    // Both lists get the same handlers; each handler finds out which panel is meant by comparing
    // the captured list with Transmitters().
    for (ReportList* list : {Receivers(), Transmitters()}) {
        if (!list) continue;
        SetUpDeviceList(list);
        list->setContextMenuPolicy(Qt::CustomContextMenu);
        // Moving through the rows with the keyboard reaches the page through this signal alone. A
        // click raises it as well, but then also runs RowClicked, which ends name editing and
        // notes the command target.
        connect(list, &QTableWidget::itemSelectionChanged, this, [this, list] { SelectionChanged(list); });
        connect(list, &QTableWidget::cellClicked, this, [this, list](int row, int) { RowClicked(list, row, false); });
        connect(list, &QTableWidget::cellDoubleClicked, this, [this, list](int row, int) { RowClicked(list, row, false); });
        connect(list, &QWidget::customContextMenuRequested, this, [this, list](QPoint pos) {
            // The position is in viewport coordinates, hence the viewport in mapToGlobal. Below
            // the last row rowAt gives -1, which RowClicked rejects, so no menu opens there.
            RowClicked(list, list->rowAt(pos.y()), true, list->viewport()->mapToGlobal(pos));
        });
        connect(list, &ReportList::columnClicked, this, [this, list](int column) { SortDeviceList(list, column, state_.sort); });
    }

    // These go in before the translation further down, so a label without a translation keeps its
    // English text.
    for (const Label& l : kReceiverLabels) SetText(l.id, QString::fromUtf8(l.text));
    for (const Label& l : kTransmitterLabels) SetText(l.id, QString::fromUtf8(l.text));
    for (int id = 1150; id <= 1160; ++id) SetText(id, {});
    for (int id = 1250; id <= 1257; ++id) SetText(id, {});

    for (int id : {kRxChannel, kTxChannel})
        if (auto* c = ControlAs<QComboBox>(id)) {
            // The item index is the channel number itself; the panels and RunCommand rely on that,
            // so nothing may be inserted before or between these entries.
            for (int i = 0; i <= 9; ++i) c->addItem(QString::number(i));
            // The closed box keeps its width; the open list shows whole labels.
            c->view()->setMinimumWidth(c->view()->sizeHintForColumn(0) + 40);
        }
    // Sixteen HDMI IDs written as one hexadecimal digit, again with index equal to ID: index 10
    // reads "A", index 15 reads "F".
    if (auto* c = ControlAs<QComboBox>(kRxHdmi))
        for (int i = 0; i <= 15; ++i) c->addItem(QString::number(i, 16).toUpper());
    for (int id : {kRxNameEdit, kTxNameEdit})
        if (auto* e = ControlAs<QLineEdit>(id)) {
            // This limits only the number of characters; the byte limit is applied by SentName
            // when the name is sent.
            e->setMaxLength(kMaxNameChars);
            e->installEventFilter(this);  // Enter confirms, Escape cancels
            // textEdited reports the operator's typing but not setText, so loading the stored name
            // into the box does not run this check; ToggleNameEdit makes its own.
            connect(e, &QLineEdit::textEdited, this, [this, id](const QString& t) { NameEdited(id == kTxNameEdit, t); });
        }
    // The filter only watches this box, to note the channel before the operator changes it.
    if (QWidget* c = Control(kTxChannel)) c->installEventFilter(this);

    // Each panel's button shows its own panel's state: the check mark only
    // while that panel edits a name.
    for (int id : {kRxNameButton, kTxNameButton})
        if (auto* b = ControlAs<OwnerButton>(id)) {
            const bool tx = id == kTxNameButton;
            SetControlBitmap(b, kBmpPencil);
            // The painter reads the editing flag at each paint, so a change of the flag shows only
            // after a repaint; LabelNameButton asks for one.
            b->SetPainter([this, tx](OwnerButton* button, QPainter& p) {
                const bool editing = tx ? state_.transmitterNameEditing : state_.receiverNameEditing;
                DrawBitmapButton(button, p, editing ? kBmpCheck : kBmpPencil);
            });
            LabelNameButton(tx);
        }

    // The switch is global and may still be on from an earlier visit, so the caption follows it
    // rather than starting at "show".
    SetText(kShowAllIds, T(devices::g_showAllIds ? text::kStopShowAllIds : text::kShowAllIds));
    // The panels start out blank, so StationIDs selected on an earlier visit must not count as
    // shown. The reset precedes the filling so that a selection made from here on is kept.
    state_.selectedReceiver = 0;
    state_.selectedTransmitter = 0;
    FillDeviceLists(this);

    // Translation has to follow the SetText calls above, which would otherwise put the English
    // labels back.
    TranslateDialog(this, {1001, 1002, 1005, 1006});
    for (int id = 1100; id <= 1110; ++id) TranslateControl(this, id);
    for (int id = 1200; id <= 1207; ++id) TranslateControl(this, id);
    TranslateDialog(this, {1008, 1007});
    AddUpgradeViewButton(this);
    // The remembered images under the transmitters list, left of "Reboot all",
    // where the page has room.
    if (QWidget* below = Control(kTransmittersList)) {
        auto* remembered = new RememberedImages(this, true);
        // With the list at x 10, y 50 and 200 high, its bottom is 249 and the strip starts at 253;
        // a "Reboot all" button at x 100 ends it at 94, so it is 84 wide. The std::max calls turn
        // a lack of room into size 0 instead of a negative one.
        const int top = below->geometry().bottom() + 4;
        const QWidget* reboot = Control(kRebootAll);
        const int right = reboot ? reboot->x() - 6 : below->geometry().right();
        remembered->setGeometry(below->x(), top, std::max(0, right - below->x()), std::max(0, height() - top - 2));
        remembered->show();
    }
    AddScenesButton(this, Control(kShowAllIds), Control(kUpgradeReceivers));

    // Buttons and boxes of the dialog report through this one signal; the context menus call
    // RunCommand directly.
    connect(this, &Dialog::command, this, &DevicePage::RunCommand);
}

// Turns model events into updates of the page: a changed device touches its row, changed details
// touch the panel, a removal takes the row away. StationID 0 is ignored for the first two.
void DevicePage::Hear(const model::Event& e) {
    const uint32_t id = e.stationId;
    switch (e.kind) {
    case model::EventKind::DeviceChanged:
        if (id != 0) AddOrUpdateDeviceRow(DeviceList(this, model::Read(id, model::device::kRole)), id);
        break;
    case model::EventKind::DetailsChanged:
        if (id != 0) RefreshPanel(model::Read(id, model::device::kRole));
        break;
    case model::EventKind::DeviceRemoving:
    case model::EventKind::DeviceRemoved:
        // The role is taken from the event and not from the record, so the right list is found
        // even when the record is already gone.
        if (ReportList* list = e.role == model::Role::Transmitter ? Transmitters() : Receivers())
            RemoveRow(list, list->FindRow(id));
        break;
    case model::EventKind::ConnectionEnded:
        // Pruning waits a moment instead of running inside the event. Killing the timer first
        // makes this a single shot; otherwise it would prune again every 200 ms.
        SetWindowTimer(this, kPruneTimer, kPruneMs, [this] {
            KillWindowTimer(this, kPruneTimer);
            PruneReceiverRows(this);
        });
        break;
    default:
        break;
    }
}

// Returns the chosen command id, or 0 for none. A runner that has been set takes the place of the
// real popup.
int DevicePage::RunMenu(const std::vector<MenuItem>& items, QPoint pos) {
    return menuRunner_ ? menuRunner_(this, items, pos) : TrackPopupMenu(this, items, pos);
}

// For actions that disturb devices: "No" is the preset answer, so a hasty Enter changes nothing. A
// confirmer that has been set answers instead of the box.
bool DevicePage::Confirm(const QString& text, const QString& caption) {
    if (confirmer_) return confirmer_(this, text, caption);
    return MessageBox(this, text, caption, BoxIcon::kQuestion, kYesNo, kResultNo) == kResultYes;
}

// Like Confirm but with "Yes" preset, since it guards typed text, where the hasty answer should
// keep the work.
bool DevicePage::Ask(const QString& text, const QString& caption) {
    if (confirmer_) return confirmer_(this, text, caption);
    return MessageBox(this, text, caption, BoxIcon::kQuestion, kYesNo, kResultYes) == kResultYes;
}

ReportList* DevicePage::Receivers() const { return ControlAs<ReportList>(kReceiversList); }
ReportList* DevicePage::Transmitters() const { return ControlAs<ReportList>(kTransmittersList); }

void DevicePage::SetText(int id, const QString& text) {
    if (QWidget* w = Control(id)) SetControlText(w, text);
}

// Returning true ends the key event here, so neither the edit nor the dialog around it acts on
// Enter or Escape.
bool DevicePage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && (watched == Control(kRxNameEdit) || watched == Control(kTxNameEdit))) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const bool tx = watched == Control(kTxNameEdit);
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Enter sends only while the panel is editing; calling the toggle in any other state
            // would open editing instead. The key is swallowed either way.
            if (tx ? state_.transmitterNameEditing : state_.receiverNameEditing) ToggleNameEdit(tx);
            return true;
        }
        if (key == Qt::Key_Escape) {
            CancelNameEdit(tx);
            return true;
        }
    }
    // The drop-down list opens on a press (mouse or key), and the wheel picks
    // the next channel without opening it: remember the channel before either.
    if (watched == Control(kTxChannel) &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress ||
         event->type() == QEvent::Wheel))
        TransmitterChannelOpened();
    // Events of the channel box also end up here unconsumed, so the box still opens or scrolls as
    // usual.
    return Dialog::eventFilter(watched, event);
}

// Stores the index, which equals the channel, or -1 when none is shown; RunCommand passes it on as
// the old channel.
void DevicePage::TransmitterChannelOpened() {
    if (auto* c = ControlAs<QComboBox>(kTxChannel)) txOldChannel_ = c->currentIndex();
}

// Fills the receiver panel from a single copy of the record, so its record fields belong to one
// moment. With ID 0 or no record it returns early and leaves the panel as it was; blanking is
// ClearPanel's job.
void DevicePage::ShowReceiverPanel(uint32_t id) {
    if (id == 0) return;
    const std::optional<model::DeviceRecord> r = model::ReadDevice(id);
    if (!r) return;
    SetText(kRxName, Q(r->deviceName));
    SetText(kRxId, QString::number(r->stationId));
    auto* channel = ControlAs<QComboBox>(kRxChannel);
    if (channel) {
        channel->show();
        const uint32_t c = r->channelId;
        // A channel above 9 has no entry, so the box shows no choice rather than a wrong one.
        channel->setCurrentIndex(c <= 9 ? int(c) : -1);
    }
    SetText(kRxFirmware, Q(r->firmwareVersion));
    uint32_t hdmi = r->hdmiId;
    // Unlike the channel, an ID out of range falls back to 0, because it also picks the display
    // bitmap: 16 would point past the last of the sixteen.
    if (hdmi > 15) hdmi = 0;
    auto* hdmiBox = ControlAs<QComboBox>(kRxHdmi);
    if (hdmiBox) {
        hdmiBox->show();
        hdmiBox->setCurrentIndex(int(hdmi));
    }
    auto* picture = ControlAs<QLabel>(kRxPicture);
    if (picture) SetPicture(picture, HdmiPicture(hdmi));
    SetText(kRxSerial, Q(r->serialNumber));
    // Mode 0 means the audio is on. This text states the condition, while the menu label for the
    // same value names the opposite action.
    SetText(kRxAudio, T(r->audioMode == 0 ? text::kAudioOn : text::kAudioOff));
    // A grid writes its name into its members' records; a mirror or
    // customized wall lists its members in its own array only.
    std::string wallName = r->wallName;
    if (wallName.empty()) wallName = model::ArrayWallNameOf(id).value_or(std::string());
    SetText(kRxWall, Q(wallName));
    const devices::ControlModeView mode = devices::ViewControlMode(r->controlMode);
    SetEditors({channel, hdmiBox}, mode.editors);
    // An Unchanged mode leaves the picture shown or hidden as it was, in step with the boxes.
    if (picture && mode.editors != devices::EditorState::Unchanged) picture->setVisible(mode.showPicture);
    SetText(kRxControl, mode.text ? T(*mode.text) : QString());
    SetText(kRxAddress, Q(devices::DeviceAddressText(id)));
    LabelReceiverChannels();
    // While a name is being edited the edit box stands in for this field, so a refresh caused by
    // an event must not bring the field back beside it.
    if (!state_.receiverNameEditing)
        if (QWidget* w = Control(kRxName)) w->show();
    if (QWidget* b = Control(kRxNameButton)) b->show();
}

// Works in two parts: the fields need a record whose role is transmitter, while the list of fed
// receivers below is rebuilt for any nonzero ID.
void DevicePage::ShowTransmitterPanel(uint32_t id) {
    if (id == 0) return;
    auto* channel = ControlAs<QComboBox>(kTxChannel);
    if (const std::optional<model::DeviceRecord> r = model::ReadDevice(id); r && r->IsTransmitter()) {
        SetText(kTxName, Q(r->deviceName));
        SetText(kTxId, QString::number(r->stationId));
        if (channel) {
            channel->show();
            const uint32_t c = r->channelId;
            channel->setCurrentIndex(c <= 9 ? int(c) : -1);
            // The channel before a choice is the one shown, also for a choice
            // made without opening the list (keys, accessibility tools).
            if (!channel->view()->isVisible()) txOldChannel_ = channel->currentIndex();
        }
        SetText(kTxFirmware, Q(r->firmwareVersion));
        SetText(kTxSerial, Q(r->serialNumber));
        const devices::ControlModeView mode = devices::ViewControlMode(r->controlMode);
        SetText(kTxControl, mode.text ? T(*mode.text) : QString());
        // This must come before the wall check below, which may disable the channel box again; in
        // the other order the control mode could unlock a channel held by a wall.
        SetEditors({channel}, mode.editors);
        SetText(kTxAddress, Q(devices::DeviceAddressText(id)));
        // Its own ID is passed along so that the channel it sits on is not marked as taken.
        LabelTransmitterChannels(id);
        if (!state_.transmitterNameEditing)
            if (QWidget* w = Control(kTxName)) w->show();
        if (QWidget* b = Control(kTxNameButton)) b->show();
    }
    auto* receivers = ControlAs<QComboBox>(kTxReceivers);
    if (!receivers) return;
    receivers->clear();
    bool feeds = false;
    // The feeds flag alone decides whether the box is shown; a listed cell is what locks the
    // channel.
    const std::vector<std::string> cells = devices::TransmitterWallReceivers(id, &feeds);
    if (feeds) receivers->show();
    for (const std::string& cell : cells) {
        receivers->addItem(Q(cell));
        // A transmitter feeding a grid wall with receivers keeps its channel.
        if (channel) channel->setEnabled(false);
    }
    receivers->setCurrentIndex(receivers->count() > 0 ? 0 : -1);
}

// Events name a role here, not a device, so the selected device of that role is redrawn even when
// another one changed. With nothing selected the panel stays alone.
void DevicePage::RefreshPanel(model::Role role) {
    using model::Role;
    if (role == Role::Receiver && state_.selectedReceiver) ShowReceiverPanel(state_.selectedReceiver);
    if (role == Role::Transmitter && state_.selectedTransmitter) ShowTransmitterPanel(state_.selectedTransmitter);
    // A transmitter's change (its channel, its name) renames the receiver's channels.
    if (role == Role::Transmitter && state_.selectedReceiver) LabelReceiverChannels();
}

// Forgets the selection and any name being typed, without asking. A caller that wants to save the
// name must run KeepTypedName first, because that needs the flag and the ID cleared here.
void DevicePage::ClearPanel(bool tx) {
    if (tx) {
        state_.selectedTransmitter = 0;
        state_.transmitterNameEditing = false;
        for (int id = 1250; id <= 1257; ++id) SetText(id, {});
        if (QWidget* c = Control(kTxChannel)) c->setToolTip({});
        if (auto* c = ControlAs<QComboBox>(kTxReceivers)) c->clear();
        for (int id : {kTxNameEdit, kTxNameButton, kTxReceivers, kTxChannel})
            if (QWidget* w = Control(id)) w->hide();
    } else {
        state_.selectedReceiver = 0;
        state_.receiverNameEditing = false;
        for (int id = 1150; id <= 1160; ++id) SetText(id, {});
        for (int id : {kRxNameEdit, kRxNameButton, kRxChannel, kRxHdmi, kRxPicture})
            if (QWidget* w = Control(id)) w->hide();
    }
    LabelNameButton(tx);
}

// Keeps the panel in step with the list: no selected row empties it, otherwise one row is shown
// even when several are selected.
void DevicePage::SelectionChanged(ReportList* list) {
    const bool tx = list == Transmitters();
    const QList<QTableWidgetItem*> selected = list->selectedItems();
    if (selected.isEmpty()) {
        // Before ClearPanel, which resets the selected ID and the editing flag this question
        // depends on.
        KeepTypedName(tx);
        ClearPanel(tx);
        return;
    }
    // The focused row when it is selected, else the first selected one.
    int row = list->currentRow();
    // currentRow can be -1 or stay on a row that has since been deselected, so focus alone does
    // not prove a selection.
    if (row < 0 || !list->item(row, 0) || !list->item(row, 0)->isSelected()) row = selected.first()->row();
    const uint32_t id = list->RowData(row);
    SelectDevice(tx, id);
}

// Puts a device into its panel. Choosing the device already shown only refreshes it and leaves a
// name being typed alone.
void DevicePage::SelectDevice(bool transmitter, uint32_t id) {
    // Another device in a panel that edits a name: the typed name belongs to
    // the device it was typed for.
    if (id != (transmitter ? state_.selectedTransmitter : state_.selectedReceiver) &&
        (transmitter ? state_.transmitterNameEditing : state_.receiverNameEditing)) {
        // The order matters: the question needs the flag and the visible edit box, which
        // CancelNameEdit clears, and the old StationID, which is replaced further down. Otherwise
        // the name would be lost or go to the newly chosen device.
        KeepTypedName(transmitter);
        CancelNameEdit(transmitter);
    }
    if (transmitter) {
        // The note of a taken channel was for the transmitter shown before.
        if (id != state_.selectedTransmitter)
            if (QWidget* c = Control(kTxChannel)) c->setToolTip({});
        state_.selectedTransmitter = id;
        ShowTransmitterPanel(id);
    } else {
        state_.selectedReceiver = id;
        ShowReceiverPanel(id);
    }
}

// Closes editing in both panels. The questions come first since KeepTypedName does nothing once
// the flag is off or the box is hidden.
void DevicePage::EndNameEditing() {
    // A name typed but not confirmed is not dropped without asking.
    KeepTypedName(false);
    KeepTypedName(true);
    state_.receiverNameEditing = state_.transmitterNameEditing = false;
    for (int id : {kRxNameEdit, kTxNameEdit})
        if (QWidget* w = Control(id)) w->hide();
    for (int id : {kRxName, kTxName})
        if (QWidget* w = Control(id); w && !ControlText(w).isEmpty()) w->show();
    LabelNameButton(false);
    LabelNameButton(true);
}

// Asks about typed names but leaves the editing flags set; ToggleNameEdit deals with a flag still
// on at the next visit.
void DevicePage::LeavePage() {
    KeepTypedName(false);
    KeepTypedName(true);
}

// Deletes a row and, if its device's name was being edited, tells the operator that the typed text
// was not sent. It does not offer to send it, as the device is going away. A row out of range,
// such as -1, is ignored.
void DevicePage::RemoveRow(ReportList* list, int row) {
    if (!list || row < 0 || row >= list->rowCount()) return;
    const bool tx = list == Transmitters();
    const uint32_t id = list->RowData(row);
    auto* edit = ControlAs<QLineEdit>(tx ? kTxNameEdit : kRxNameEdit);
    if ((tx ? state_.transmitterNameEditing : state_.receiverNameEditing) && id != 0 &&
        id == (tx ? state_.selectedTransmitter : state_.selectedReceiver) && edit && !edit->isHidden()) {
        const QString typed = edit->text();
        if (typed != ControlText(Control(tx ? kTxName : kRxName))) {
            const QString device = Q(model::Read(id, model::device::kDeviceName));
            ShowStatusNote(T(text::kNameNotSentNote).arg(typed, device.isEmpty() ? QString::number(id) : device));
        }
        // Must happen before removeRow: deleting the selected row can change the selection, and
        // with editing still on, SelectionChanged would ask whether to send the name to the device
        // just removed.
        CancelNameEdit(tx);
    }
    list->removeRow(row);
}

// Offers to send a name that was typed but not confirmed. It returns silently when the panel is
// not editing, has no device, or the text equals the name shown. It does not end the editing;
// callers do that afterwards.
void DevicePage::KeepTypedName(bool tx) {
    const bool editing = tx ? state_.transmitterNameEditing : state_.receiverNameEditing;
    auto* edit = ControlAs<QLineEdit>(tx ? kTxNameEdit : kRxNameEdit);
    const uint32_t id = tx ? state_.selectedTransmitter : state_.selectedReceiver;
    // isHidden is true only when the box itself was hidden, whereas isVisible would also fail when
    // just the page around it is not showing.
    if (!editing || !edit || edit->isHidden() || id == 0) return;
    const QString typed = edit->text();
    if (typed == ControlText(Control(tx ? kTxName : kRxName))) return;  // nothing typed
    const QString device = Q(model::Read(id, model::device::kDeviceName));
    // The question's title is the panel's own, possibly translated, name label: "Device name : "
    // becomes "Device name".
    const QString caption = ControlText(Control(tx ? 1200 : 1100)).remove(QLatin1Char(':')).trimmed();
    // Both values go into one arg call, so a typed name containing "%2" is not taken for a
    // placeholder.
    if (Ask(T(text::kKeepNameQuestion).arg(typed, device.isEmpty() ? QString::number(id) : device), caption))
        SendName(tx, id, typed);
}

// Sends the shortened name and shows that same text at once, so the panel displays what went out
// and not what was typed.
void DevicePage::SendName(bool tx, uint32_t id, const QString& typed) {
    const QString sent = SentName(typed);
    devices::SendDeviceName(id, sent.toStdString());
    SetText(tx ? kTxName : kRxName, sent);
    SetText(tx ? kTxSerial : kRxSerial, Q(model::Read(id, model::device::kSerialNumber)));
}

// Drops the typed text without asking. The name field was only hidden during editing and still
// holds the old name, so showing it is enough.
void DevicePage::CancelNameEdit(bool tx) {
    bool& editing = tx ? state_.transmitterNameEditing : state_.receiverNameEditing;
    editing = false;
    if (QWidget* e = Control(tx ? kTxNameEdit : kRxNameEdit)) e->hide();
    if (QWidget* n = Control(tx ? kTxName : kRxName)) n->show();
    LabelNameButton(tx);
}

// The edit stops at 16 characters by itself, so a length of exactly 16 is the only sign that more
// may have been typed, which is why the test is >= and not >.
void DevicePage::NameEdited(bool, const QString& typed) {
    // Tell the operator before the name goes out that it will be cut.
    if (typed.size() >= kMaxNameChars || typed.toUtf8().size() > kMaxNameBytes)
        ShowStatusNote(T(text::kNameCutNote).arg(SentName(typed)));
}

// To be called after each change of an editing flag: it renews the texts for screen readers, the
// tooltip and, through update, the picture. The button carries only a bitmap, so these names are
// its only words.
void DevicePage::LabelNameButton(bool tx) {
    auto* b = ControlAs<OwnerButton>(tx ? kTxNameButton : kRxNameButton);
    if (!b) return;
    const bool editing = tx ? state_.transmitterNameEditing : state_.receiverNameEditing;
    b->setAccessibleName(editing ? QStringLiteral("Confirm name") : QStringLiteral("Edit name"));
    b->setAccessibleDescription(editing ? QStringLiteral("Sends the typed name to the device")
                                        : QStringLiteral("Opens the device name for editing"));
    b->setToolTip(b->accessibleName());
    b->update();
}

// Renames the entries in place instead of rebuilding the list, so the chosen index, and with it
// the channel, stays put.
void DevicePage::LabelReceiverChannels() {
    auto* box = ControlAs<QComboBox>(kRxChannel);
    if (!box) return;
    // Indexed by channel; 0 means no transmitter is on it. The loop stops at the shorter of this
    // vector and the box.
    const std::vector<uint32_t> on = devices::TransmittersByChannel();
    for (int c = 0; c < box->count() && c < int(on.size()); ++c) {
        // "1 – Camera": the channel with the transmitter on it; the index stays the channel.
        const QString label = on[c] ? QStringLiteral("%1 \u2013 %2").arg(c).arg(Q(devices::TransmitterTitle(on[c])))
                                    : QString::number(c);
        // Runs on every refresh, so entries whose text is unchanged are left untouched.
        if (box->itemText(c) != label) box->setItemText(c, label);
    }
    // Measured again after the renaming, because a long transmitter title needs a wider list than
    // a bare digit.
    box->view()->setMinimumWidth(box->view()->sizeHintForColumn(0) + 40);
}

// Marks the channels owned by transmitters other than self. They can still be chosen; the mark
// only warns.
void DevicePage::LabelTransmitterChannels(uint32_t self) {
    auto* box = ControlAs<QComboBox>(kTxChannel);
    if (!box) return;
    for (int c = 0; c < box->count(); ++c) {
        const uint32_t owner = devices::ChannelTakenBy(c, self);
        const QString label =
            owner ? QStringLiteral("%1 \u2013 %2").arg(c).arg(T(text::kChannelTakenMark).arg(Q(devices::TransmitterTitle(owner))))
                  : QString::number(c);
        if (box->itemText(c) != label) box->setItemText(c, label);
        // The empty QVariant removes the tooltip of a channel that has become free.
        box->setItemData(c, owner ? QVariant(label) : QVariant(), Qt::ToolTipRole);
    }
    box->view()->setMinimumWidth(box->view()->sizeHintForColumn(0) + 40);
}

// The common path of left click, double click and right click: settle name editing, note the
// target, select the device and, for a right click, run the menu. A list that is neither of the
// page's two is ignored.
void DevicePage::RowClicked(ReportList* list, int row, bool right, QPoint globalPos) {
    if (!list || row < 0 || row >= list->rowCount()) return;
    const bool tx = list == Transmitters();
    if (!tx && list != Receivers()) return;
    EndNameEditing();
    const uint32_t id = list->RowData(row);
    state_.commandTarget = id;
    state_.commandRow = row;
    // Repeats the selection even though the list's signal may have done so already: clicking the
    // row that is already selected raises no selection change, but still refreshes the panel.
    SelectDevice(tx, id);
    if (!right) return;
    const int list_id = tx ? kTransmittersList : kReceiversList;
    const int chosen = RunMenu(DeviceMenuItems(list_id, id), globalPos);
    // While the menu is open the network may delete the row; the focus then
    // moves on to a neighbour, which the command must not hit.
    if (chosen && FocusedStation(list) == id) RunCommand(chosen, kClicked);
}

// One button for both steps: the first press opens the edit box with the shown name, the second
// closes it and sends the text.
void DevicePage::ToggleNameEdit(bool tx) {
    bool& editing = tx ? state_.transmitterNameEditing : state_.receiverNameEditing;
    const uint32_t id = tx ? state_.selectedTransmitter : state_.selectedReceiver;
    auto* edit = ControlAs<QLineEdit>(tx ? kTxNameEdit : kRxNameEdit);
    QWidget* name = Control(tx ? kTxName : kRxName);
    // Editing left on from an earlier visit of the page: the operator has never
    // seen this (empty) edit box, so this press opens it rather than sending
    // an empty name that would wipe the device's.
    if (editing && edit && edit->isHidden()) editing = false;
    editing = !editing;
    if (edit) edit->setVisible(editing);
    if (name) name->setVisible(!editing);
    LabelNameButton(tx);
    if (editing) {
        if (edit && name) {
            // A stored name longer than the device holds (named elsewhere) is
            // cut by the edit at once: say so before it can be sent.
            const QString stored = ControlText(name);
            edit->setText(stored);
            if (SentName(stored) != stored) ShowStatusNote(T(text::kNameCutNote).arg(SentName(stored)));
        }
        if (edit) {
            edit->setFocus();
            edit->selectAll();
        }
        return;
    }
    // The box is hidden by now but still holds its text.
    SendName(tx, id, edit ? edit->text() : QString());
}

// Takes the page's control notifications and the context-menu commands. The code tells a new
// choice in a box from its other notifications; buttons and menu commands act whatever it is.
void DevicePage::RunCommand(int id, int code) {
    auto comboIndex = [this](int box) {
        auto* c = ControlAs<QComboBox>(box);
        return c ? c->currentIndex() : -1;
    };
    switch (id) {
    case kRebootAll:
        // Every device drops out until it is back: ask first.
        if (Confirm(T(text::kRebootAllQuestion), ButtonCaption(Control(kRebootAll))))
            devices::RestartAll(devices::kReboot);
        return;
    case kResetAll:
        // Every device loses its settings: ask first.
        if (Confirm(T(text::kResetAllQuestion), ButtonCaption(Control(kResetAll))))
            devices::RestartAll(devices::kResetToDefaults);
        return;
    case kShowAllIds: {
        const bool on = devices::ToggleShowAllIds();
        SetText(kShowAllIds, T(on ? text::kStopShowAllIds : text::kShowAllIds));
        return;
    }
    case kUpgradeReceivers:
        // Handing Confirm over as a callback lets the upgrade's questions go through the page's
        // own confirmer.
        UpgradeRoleCommand(model::Role::Receiver, this, [this](QWidget*, const QString& t, const QString& c) { return Confirm(t, c); });
        return;
    case kUpgradeTransmitters:
        UpgradeRoleCommand(model::Role::Transmitter, this, [this](QWidget*, const QString& t, const QString& c) { return Confirm(t, c); });
        return;
    case kRxNameButton:
        ToggleNameEdit(false);
        return;
    case kTxNameButton:
        ToggleNameEdit(true);
        return;
    case kRxChannel:
    case kRxHdmi:
        // One call takes both values, so a change in either box passes on the current index of the
        // other as well, -1 if there is none.
        if (code == kSelChange)
            devices::SelectReceiverChannels(state_.selectedReceiver, comboIndex(kRxChannel),
                                            comboIndex(kRxHdmi));
        return;
    case kTxChannel:
        if (code == kSelChange) {
            const uint32_t tx = state_.selectedTransmitter;
            const int chosen = comboIndex(kTxChannel);
            // The channel goes out as asked; the announce handler then moves the
            // transmitter to a free channel, since another one owns this. Say so.
            if (const uint32_t owner = devices::ChannelTakenBy(chosen, tx)) {
                // The number is filled in first and the two titles together in one call, so a "%"
                // sequence inside a transmitter's name stays plain text.
                const QString note = T(text::kChannelTakenNote)
                                         .arg(chosen)
                                         .arg(Q(devices::TransmitterTitle(owner)), Q(devices::TransmitterTitle(tx)));
                ShowStatusNote(note);
                if (QWidget* c = Control(kTxChannel)) c->setToolTip(note);
                Log("Channel %d of transmitter %u is taken by transmitter %u", chosen, tx, owner);
            }
            // With channel 2 shown and 5 chosen this passes 2 and 5; remembering 5 then makes the
            // next choice start from 5, even if the wheel or keys make it without the list being
            // opened.
            devices::SelectTransmitterChannel(tx, txOldChannel_, chosen);
            txOldChannel_ = chosen;
        }
        return;
    default:
        break;
    }
    // Context-menu commands act on the focused row of their list.
    const bool rxCommand = id == kCmdRxReboot || id == kCmdRxReset || id == kCmdShowId ||
                           id == kCmdAudio || id == kCmdRxUpgrade;
    const bool txCommand = id == kCmdTxReboot || id == kCmdTxReset || id == kCmdTxUpgrade;
    if (!rxCommand && !txCommand) return;
    // 0 when no row has the focus; reboot, reset and show-ID then do nothing.
    const uint32_t device = FocusedStation(rxCommand ? Receivers() : Transmitters());
    state_.commandTarget = device;
    switch (id) {
    case kCmdRxReboot:
    case kCmdTxReboot:
        if (device) devices::RestartDevice(device, devices::kReboot);
        break;
    case kCmdRxReset:
    case kCmdTxReset:
        if (device) devices::RestartDevice(device, devices::kResetToDefaults);
        break;
    case kCmdShowId:
        // Inverts the receiver's own flag: Identify 0 asks it to show its ID, any other value asks
        // it to stop.
        if (device) devices::ShowReceiverId(device, model::Read(device, model::device::kIdentify) == 0);
        break;
    case kCmdAudio:
        devices::ToggleAudio(state_.selectedReceiver);
        break;
    case kCmdRxUpgrade:
        UpgradeDeviceCommand(device, model::Role::Receiver, this,
                             [this](QWidget*, const QString& t, const QString& c) { return Confirm(t, c); });
        break;
    case kCmdTxUpgrade:
        UpgradeDeviceCommand(device, model::Role::Transmitter, this,
                             [this](QWidget*, const QString& t, const QString& c) { return Confirm(t, c); });
        break;
    }
}

}  // namespace jyt::ui
