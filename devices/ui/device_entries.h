// SPDX-License-Identifier: GPL-3.0-or-later
// List box entries that stand for a device: the wall editors' receivers lists
// and the Management page's transmitters list hold one per device, its text
// devices::ListEntryText and its StationID as item data. GUI thread only.
#pragma once

#include <cstdint>

namespace jyt::ui {

class ListBox;

// What follows the StationID in the entry.
enum class EntryTail { MacAddress, DeviceName };

// Adds the device's entry, selected when asked, unless the list holds one or
// the device has no MAC address. Returns its index, -1 when none was added.
int AddDeviceEntry(ListBox* list, uint32_t stationId, EntryTail tail, bool select);
// Removes the device's entry; returns its index, -1 when it had none.
int RemoveDeviceEntry(ListBox* list, uint32_t stationId);

}  // namespace jyt::ui
