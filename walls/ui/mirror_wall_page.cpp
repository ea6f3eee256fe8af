// SPDX-License-Identifier: GPL-3.0-or-later
#include "walls/ui/mirror_wall_page.h"

#include <QLineEdit>
#include <QPainter>
#include <set>
#include <string>
#include <vector>

#include "model/device_record.h"
#include "common/text_catalogue.h"
#include "uikit/controls.h"
#include "uikit/drawing.h"
#include "uikit/fonts.h"
#include "uikit/navigation.h"
#include "devices/commands.h"
#include "devices/ui/device_entries.h"
#include "common/log.h"
#include "res/dialogs/mirror_wall.h"
#include "walls/apply.h"
#include "walls/ui/accessible_names.h"
#include "walls/ui/apply_note.h"
#include "walls/ui/bezel_dialog.h"
#include "walls/ui/receivers_list.h"
#include "walls/ui/wall_clock.h"
#include "walls/ui/wall_editor.h"
#include "walls/ui/wall_owners.h"
#include "model/wall_record.h"

namespace jyt::ui {
namespace {

enum : int {
    kCaptionReceivers = 1083, kCaptionMirror = 2001, kReceiversList = 2014, kMirrorList = 2015,
    kMoveIn = 1077, kMoveOut = 1078, kMoveAllIn = 1079, kMoveAllOut = 1080,
    kNameLabel = 2002, kNameEdit = 2005, kShowAllIds = 2009, kBezel = 2011, kSave = 1081, kCancel = 1082,
};
// Counted in QString characters. Store writes the name as UTF-8, so a name of 16 accented letters
// takes more than 16 bytes there.
constexpr int kWallNameChars = 16;

QString T(const TextDef& t) { return QString::fromStdString(LookUpText(t)); }

}  // namespace

// Without a wall number the page starts a new group with a proposed name, a fresh date and serial
// and an empty mirror list; with one, LoadWall supplies all of these from the store.
MirrorWallPage::MirrorWallPage(QWidget* parent, std::optional<uint32_t> wall, const WallClock& clock)
    : Dialog(kDialog176, parent), wall_(wall), owners_(wall), events_(this, kPageWalls, [this](const model::Event& e) { Hear(e); }) {
    PlacePage(this);
    for (int id : {kCaptionReceivers, kCaptionMirror})
        if (QWidget* w = Control(id)) w->setFont(CaptionFont());
    // The flag is global and outlives the page, so the ids may already be showing when the page
    // opens and the caption has to follow it.
    SetControlText(Control(kShowAllIds),
                   T(devices::g_showAllIds ? text::kEditorStopShowAllIds : text::kEditorShowAllIds));
    if (auto* e = ControlAs<QLineEdit>(kNameEdit)) e->setMaxLength(kWallNameChars);
    TranslateDialog(this, {kCaptionReceivers, kCaptionMirror});
    for (ListBox* list : {Receivers(), Mirror()}) SetUpList(list);

    // With no free number the proposed name becomes "Wall0", and Store later refuses to save a new
    // wall.
    nextWall_ = model::NextWallNumber();
    if (!wall_) {
        SetControlText(Control(kNameEdit), QStringLiteral("Wall%1").arg(nextWall_.value_or(0)));
        FillReceiversList(Receivers());
        // Date and serial come from one clock reading. The serial is the value written into a
        // receiver's kMirror field to mark it as a member of this group.
        const model::WallStamp stamp = model::PackWallStamp(ReadWallClock(clock));
        date_ = stamp.date;
        serial_ = stamp.serial;
    } else {
        LoadWall(int(*wall_));
    }

    for (ListBox* list : {Receivers(), Mirror()}) DescribeEntries(list, owners_);
    TieLabel(this, kNameLabel, kNameEdit);
    NameControl(this, kReceiversList, ControlText(Control(kCaptionReceivers)));
    NameControl(this, kMirrorList, ControlText(Control(kCaptionMirror)));
    NameControl(this, kMoveIn, QStringLiteral("Move the selected receiver into the group"));
    NameControl(this, kMoveOut, QStringLiteral("Move the selected receiver out of the group"));
    NameControl(this, kMoveAllIn, QStringLiteral("Move all receivers into the group"));
    NameControl(this, kMoveAllOut, QStringLiteral("Move all receivers out of the group"));
    NameControl(this, kNameEdit, ControlText(Control(kNameLabel)));
    NameControl(this, 2016, QStringLiteral("Mirror wall"));
    NameControls(this, {kCaptionReceivers, kCaptionMirror, kNameLabel, kShowAllIds, kBezel, kSave, kCancel});

    // Taken last, once the name, lists and bezels are filled. An earlier snapshot would make an
    // untouched page look changed.
    opened_ = Current();
    connect(this, &Dialog::command, this, &MirrorWallPage::RunCommand);
}

// Compares the members by station id, not by their order in the list, so moving a receiver out and
// back in is no change. The bezels are compared exactly, which holds for values nobody touched
// because they are plain copies.
bool MirrorWallPage::Snapshot::operator==(const Snapshot& o) const {
    return members == o.members && name == o.name && bezels.left == o.bezels.left && bezels.top == o.bezels.top &&
           bezels.right == o.bezels.right && bezels.bottom == o.bezels.bottom;
}

MirrorWallPage::Snapshot MirrorWallPage::Current() const {
    Snapshot s;
    if (ListBox* m = Mirror())
        for (int i = 0; i < m->count(); ++i) s.members.insert(m->ItemData(i));
    s.name = ControlText(Control(kNameEdit));
    s.bezels = bezels_;
    return s;
}

bool MirrorWallPage::Unsaved() const { return !done_ && !(Current() == opened_); }

// True lets the operator leave. A save that fails keeps the page open, so the edits are not lost,
// and the cancel answer falls through to the false at the end.
bool MirrorWallPage::MayLeavePage(const PageRequest&) {
    if (!Unsaved()) return true;
    switch (AskUnsavedChanges(this, ControlText(Control(kNameEdit)))) {
    case LeaveAnswer::kSave:
        if (!Store()) return false;
        StopShowingReceiverIds();
        return true;
    case LeaveAnswer::kDiscard:
        // Move writes marks into the device records at once, so discarding has to write the old
        // ones back. A receiver with mark 0 that was moved in gets 0 again.
        for (const auto& [id, mark] : marksBefore_) model::Write(id, model::device::kMirror, mark);
        done_ = true;
        return true;
    case LeaveAnswer::kCancel: break;
    }
    return false;
}

// Keeps the lists in step with the device store while the page is open. Only a device change can
// concern both lists; the other kinds are handed on for the receivers list alone.
void MirrorWallPage::Hear(const model::Event& e) {
    const uint32_t id = e.stationId;
    if (e.kind != model::EventKind::DeviceChanged) {
        FollowReceivers(Receivers(), e);  // no cells to redraw
        return;
    }
    if (id == 0 || model::Read(id, model::device::kRole) != model::Role::Receiver) return;
    // The mark in the record decides the list, not where the entry stands now. This works because
    // Move and LoadWall write the mark immediately.
    const bool inGroup = model::Read(id, model::device::kMirror) == serial_;
    AddDeviceEntry(inGroup ? Mirror() : Receivers(), id, EntryTail::MacAddress, false);
    DescribeEntries(inGroup ? Mirror() : Receivers(), owners_);
}

ListBox* MirrorWallPage::Receivers() const { return ControlAs<ListBox>(kReceiversList); }
ListBox* MirrorWallPage::Mirror() const { return ControlAs<ListBox>(kMirrorList); }

// The painter asks owners_ at each paint instead of keeping the holder with the entry, so a plain
// repaint is enough to show a changed holder.
void MirrorWallPage::SetUpList(ListBox* list) {
    if (!list) return;
    WhiteListBrush(list);
    MeasureListItem(list, kBmpEntry);
    // A receiver of another wall is drawn taken, with that wall's name.
    list->SetPainter([this](ListBox* l, QPainter& p, const ListBox::Item& item) {
        if (item.index < 0) return;
        const uint32_t id = l->ItemData(item.index);
        const std::string* holder = owners_.HolderOf(id);
        const QString text = ShownEntryText(item.text, id, holder);
        // Selection wins over taken: a selected receiver of another wall gets the selected bitmap,
        // while its text is still made with the holder's name.
        if (holder && !item.selected)
            DrawListItem(p, item.rect, text, kBmpEntryTaken, kTextOnEntry);
        else
            DrawListItem(p, item.rect, text, item.selected ? kBmpEntrySelected : kBmpEntry,
                         item.selected ? kTextOnSelected : kTextOnEntry);
    });
}

// Works in two passes: the stored members are marked with the wall's serial first, then the device
// records are read and sorted into the two lists by that mark. Reading the records earlier would
// miss the new marks.
void MirrorWallPage::LoadWall(int number) {
    model::MirrorWall wall;
    std::set<uint32_t> members;
    if (model::ReadMirrorWall(uint32_t(number), &wall)) {
        serial_ = wall.header.serial;
        date_ = wall.header.date;
        Log("WallSn : %d", int(serial_));
        SetControlText(Control(kNameEdit), QString::fromStdString(wall.header.name));
        // The stored bezels are the group's until the dialog changes them, so
        // a Save that does not touch them keeps them.
        bezels_ = {float(wall.bezels.left), float(wall.bezels.top), float(wall.bezels.right),
                   float(wall.bezels.bottom)};
        // Count entries, as far as the array holds them; entries that cannot
        // name a device record (0, past 24 bits) are skipped.
        const size_t count = std::min<size_t>(wall.count, wall.receivers.size());
        for (size_t i = 0; i < count; ++i)
            if (model::IsStationId(wall.receivers[i])) {
                // Store sets the members' marks to 0 after saving, so they must be put back each
                // time the wall is opened.
                model::Write(wall.receivers[i], model::device::kMirror, serial_);
                members.insert(wall.receivers[i]);
            }
    }
    for (const model::DeviceRecord& r : model::ReadDevices()) {
        // Records without a key, and below those without a MAC address, appear in neither list.
        if (!r.IsReceiver() || r.key == 0) continue;
        const uint32_t id = r.stationId, key = r.key, mark = r.mirror;
        const std::string& mac = r.macAddress;
        Log("MirrorSn : %d", int(mark));
        if (mac.empty()) continue;
        // A serial of 0 is also no mark: then only the stored members are in.
        const bool member = mark == serial_ && (serial_ != 0 || members.count(key) != 0);
        // With serial 77, a receiver marked 77 is a member. With serial 0, a receiver marked 0 is
        // one only if its key is among the stored members; otherwise every unmarked receiver would
        // land in the group.
        ListBox* list = member ? Mirror() : Receivers();
        if (list) list->AddEntry(ReceiverEntryText(id, mac), key);
    }
    // No row is current at first, so a single move does nothing until the operator picks an entry.
    for (ListBox* list : {Receivers(), Mirror()})
        if (list) list->setCurrentRow(-1);
}

void MirrorWallPage::RunCommand(int id, int code) {
    (void)code;
    switch (id) {
    case kMoveIn: Move(true, false); break;
    case kMoveOut: Move(false, false); break;
    case kMoveAllIn: Move(true, true); break;
    case kMoveAllOut: Move(false, true); break;
    case kShowAllIds: {
        const bool on = !devices::g_showAllIds;
        devices::g_showAllIds = on;
        SetControlText(Control(kShowAllIds), T(on ? text::kStopShowAllIds : text::kShowAllIds));
        devices::ShowAllReceiverIds(on);
        break;
    }
    // The result is held in bezels_ only; it reaches the stored wall through Store.
    case kBezel: bezels_ = RunBezelDialog(this, bezels_); break;
    case kSave: Save(); break;
    case kCancel: Cancel(); break;
    default: break;
    }
}

// Moves one entry or all between the lists and updates each receiver's mark with it. Nothing is
// written to the stored wall here.
void MirrorWallPage::Move(bool intoGroup, bool all) {
    ListBox* from = intoGroup ? Receivers() : Mirror();
    ListBox* to = intoGroup ? Mirror() : Receivers();
    if (!from || !to) return;
    std::vector<int> rows;
    if (all) {
        // From the last row to the first, because taking a row out shifts the later ones up. Three
        // entries go as 2, 1, 0; starting at 0 would leave no row 2 to take.
        for (int i = from->count() - 1; i >= 0; --i) rows.push_back(i);
    } else {
        const int i = from->Selection();
        // The current row can be unselected, so both are checked before anything moves.
        if (i < 0 || !from->item(i)->isSelected()) return;
        rows.push_back(i);
    }
    for (int i : rows) {
        // Text and id are copied first, as the item is deleted below.
        const QString text = from->item(i)->text();
        const uint32_t id = from->ItemData(i);
        // A refused claim leaves this receiver where it is and the loop goes on with the next.
        // Moving out needs no claim.
        if (intoGroup && !owners_.Claim(this, id)) continue;
        // takeItem hands the item over to the caller, who must delete it.
        delete from->takeItem(i);
        // The mark is written at once: it is the membership while the page lives.
        marksBefore_.try_emplace(id, model::Read(id, model::device::kMirror));
        // The old mark is noted before this write, and try_emplace keeps the first one noted, so a
        // receiver moved several times still returns to its state before the first move.
        model::Write(id, model::device::kMirror, intoGroup ? serial_ : 0);
        to->AddEntry(text, id);
    }
    for (ListBox* list : {from, to}) {
        DescribeEntries(list, owners_);
        list->viewport()->update();
    }
}

void MirrorWallPage::Save() {
    Store();
    done_ = true;
    LeaveEditorSaved();
}

// Writes the group under its own number, or for a new wall under the number picked when the page
// opened. False means nothing was stored: no number was free, or the store answered kNoKey.
bool MirrorWallPage::Store() {
    const std::optional<uint32_t> number = wall_ ? wall_ : nextWall_;
    const QString name = ControlText(Control(kNameEdit));
    if (!number) {
        Log("Wall not saved: all %u wall numbers are taken", unsigned(model::kWallNumbers));
        ShowStatusNote(T(text::kNoteNotSaved).arg(name));
        return false;
    } else {
        model::MirrorWall wall;
        wall.header.type = model::kMirrorWall;
        wall.header.name = ControlText(Control(kNameEdit)).toStdString();
        wall.header.date = date_;
        wall.header.serial = serial_;
        wall.bezels = walls::TruncateBezels(bezels_);
        if (ListBox* m = Mirror())
            for (int i = 0; i < m->count(); ++i) wall.receivers.push_back(m->ItemData(i));
        // LoadWall reads no more than this many entries, so the count is taken from the filled
        // array.
        wall.count = uint32_t(wall.receivers.size());
        const model::WallWrite stored = model::StoreMirrorWall(*number, wall);
        // Once stored, the wall itself holds the membership and the marks are cleared. After
        // kNoKey they stay, since Hear still sorts by them while the page is open.
        if (stored != model::WallWrite::kNoKey)
            for (uint32_t id : wall.receivers) model::Write(id, model::device::kMirror, 0);
        // A saved group whose wall has a transmitter takes effect at once, as
        // the Management page would apply it.
        model::WallHeader header;
        // Filled in beforehand so that the note has the wall's name and receiver count even when
        // nothing is applied.
        walls::ApplyResult sent;
        sent.wallName = wall.header.name;
        sent.receivers = int(wall.receivers.size());
        // The header is read back because the one built above sets no txId; without a transmitter
        // the group is only stored.
        if (stored == model::WallWrite::kWritten && model::ReadWallHeader(*number, &header) && header.txId != 0)
            sent = walls::ApplyStoredWall(*number);
        if (stored == model::WallWrite::kNoKey) {
            ShowStatusNote(T(text::kNoteNotSaved).arg(name));
            return false;
        }
        ShowStatusNote(SavedNote(sent));
        // Set on success only, so after a failed save the leave question still comes up.
        done_ = true;
        return true;
    }
}

void MirrorWallPage::Cancel() {
    // From here Unsaved() is false, so MayLeavePage lets the page go without asking.
    done_ = true;
    LeaveEditorCancelled();
}

}  // namespace jyt::ui
