// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/ui/device_entries.h"

#include <string>

#include "devices/device_view.h"
#include "model/device_record.h"
#include "uikit/controls.h"

namespace jyt::ui {

int AddDeviceEntry(ListBox* list, uint32_t stationId, EntryTail tail, bool select) {
    if (!list || list->FindData(stationId) >= 0) return -1;
    const std::string mac = model::Read(stationId, model::device::kMacAddress);
    // The MAC address is required even when the entry ends in the DeviceName. A device with a MAC
    // address but no name is still added, with nothing after the blanks.
    if (mac.empty()) return -1;
    const std::string text = tail == EntryTail::DeviceName ? model::Read(stationId, model::device::kDeviceName) : mac;
    const int index = list->AddEntry(QString::fromStdString(devices::ListEntryText(stationId, text)), stationId);
    if (select) list->setCurrentRow(index);
    return index;
}

int RemoveDeviceEntry(ListBox* list, uint32_t stationId) {
    const int index = list ? list->FindData(stationId) : -1;
    // takeItem hands the item over to the caller, so it must be deleted here. The entries below
    // move up, and the returned index tells where the gap was.
    if (index >= 0) delete list->takeItem(index);
    return index;
}

}  // namespace jyt::ui
