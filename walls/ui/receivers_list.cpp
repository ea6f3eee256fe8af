// SPDX-License-Identifier: GPL-3.0-or-later
#include "walls/ui/receivers_list.h"

#include <QPainter>

#include "model/device_record.h"
#include "uikit/controls.h"
#include "uikit/dialog.h"
#include "uikit/drawing.h"
#include "uikit/navigation.h"
#include "devices/device_view.h"
#include "devices/ui/device_entries.h"
#include "model/wall_record.h"
#include "walls/ui/wall_owners.h"

namespace jyt::ui {

// Fills the receivers list from the device records, keeps it in step with device events and paints
// its entries. An editor installs the painter with SetUpReceiversList, fills the list, then passes
// later events to FollowReceivers and redraws its own cells when that returns true. Filling is
// more than a read: it also writes to the device records.
QString ReceiverEntryText(uint32_t stationId, const std::string& mac) {
    return QString::fromStdString(devices::ListEntryText(stationId, mac));
}

void FillReceiversList(ListBox* list) {
    if (!list) return;
    list->clear();
    // Only keys named by a non-zero canonical decimal number are device records;
    // a StationId of 0 is skipped, as writing to it would make a record "0".
    for (const model::DeviceRecord& r : model::ReadDevices()) {
        if (!r.IsReceiver() || r.key == 0) continue;
        const uint32_t id = r.stationId, key = r.key;
        const std::string& mac = r.macAddress;
        // The editors reset the receiver's mirror and canvas marks; the record
        // named by its StationId is the one written.
        model::Write(id, model::device::kMirror, 0);
        model::Write(id, model::device::kCustomize, 0);
        // Tested after the writes, so a receiver without a MAC address has its marks reset
        // although it is not listed.
        if (mac.empty()) continue;
        const int index = list->AddEntry(ReceiverEntryText(id, mac), key);
        // The list is sorted, so the new entry need not be the last row; the returned index finds
        // it.
        list->setCurrentRow(index);
    }
}

void RedrawReceiverEntry(ListBox* list, uint32_t stationId) {
    if (!list) return;
    const int index = list->FindData(stationId);
    if (index >= 0) list->RedrawEntry(index);
}

void RedrawReceiverEntry(uint32_t stationId) {
    // Makes the call harmless as a callback while another page is shown; a failed cast gives null,
    // which the overload ignores.
    if (CurrentPage().page != kPageWalls) return;
    RedrawReceiverEntry(qobject_cast<ListBox*>(FindControl(PageHandle(kPageWalls), kReceiversListId)),
                        stationId);
}

bool FollowReceivers(ListBox* list, const model::Event& e) {
    const uint32_t id = e.stationId;
    switch (e.kind) {
    case model::EventKind::DeviceChanged:
        if (id == 0) return false;
        if (model::Read(id, model::device::kRole) != model::Role::Transmitter)
            AddDeviceEntry(list, id, EntryTail::MacAddress, true);
        return true;
    case model::EventKind::DeviceRemoving:
    case model::EventKind::DeviceRemoved:
        // The role comes from the event, not from the record as above, since a removed device may
        // have no record left to read.
        if (e.role != model::Role::Transmitter) RemoveDeviceEntry(list, id);
        return false;
    case model::EventKind::ConnectionEnded:
        return e.recordDeleted;
    default:
        return false;
    }
}

void SetUpReceiversList(ListBox* list, std::function<bool(uint32_t)> taken,
                        std::function<const std::string*(uint32_t)> heldBy) {
    if (!list) return;
    MeasureListItem(list, kBmpEntry);
    WhiteListBrush(list);
    // The painter keeps both functions, so whatever they capture must live as long as the list can
    // paint.
    list->SetPainter([taken = std::move(taken), heldBy = std::move(heldBy)](ListBox* l, QPainter& p,
                                                                         const ListBox::Item& item) {
        const uint32_t id = l->ItemData(item.index);
        int bitmap = kBmpEntry;
        QColor colour = kTextOnEntry;
        // Taken outranks selected: a taken entry looks the same whether or not it is the current
        // row.
        if (taken && taken(id)) {
            bitmap = kBmpEntryTaken;
        } else if (item.selected) {
            bitmap = kBmpEntrySelected;
            colour = kTextOnSelected;
        }
        DrawListItem(p, item.rect, ShownEntryText(item.text, id, heldBy ? heldBy(id) : nullptr), bitmap, colour);
    });
}

}  // namespace jyt::ui
