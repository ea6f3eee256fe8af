// SPDX-License-Identifier: GPL-3.0-or-later
// The receivers list (list 2014) of the wall editors: filling it from the device
// records, the entry text, and redrawing one receiver's entry. The standard,
// mirror and customized editors share it.
//
//   FillReceiversList(list)         empties the list, then for every record of
//                                   Role 1 in store order writes Mirror 0 and
//                                   Customize 0 into it and, when its StationId
//                                   is non-zero and its MacAddress not empty,
//                                   adds ReceiverEntryText with the StationID
//                                   (the key's number) as item data and selects
//                                   it (so the last added entry ends selected).
//   ReceiverEntryText(id, mac)      6 blanks, the StationID left-aligned in 10
//                                   characters, 12 blanks, the MAC address.
//   RedrawReceiverEntry(list, id)   invalidates the first entry whose item data
//                                   is id; nothing when there is none.
//   RedrawReceiverEntry(id)         the same on list 2014 of the shown Walls page
//                                   (the redraw callback of SetCellMembership).
//   FollowReceivers(list, event)    the list after a domain event: a device
//                                   that leaves (DeviceRemoving, DeviceRemoved)
//                                   loses its entry unless it is a
//                                   transmitter; a changed device that is not
//                                   a transmitter gets its entry (with its MAC
//                                   address, selected) when it has none and a
//                                   MAC address. True when the editor's cells
//                                   may show the device and are to be redrawn:
//                                   after every device change, and after the
//                                   end of a device whose record went.
//   SetUpReceiversList(list, taken) entry height and list width from bitmap 133,
//                                   the white list background, and the entry
//                                   painter: a receiver for which taken(id) is
//                                   true on bitmap 136 with dark grey text, else
//                                   the selected entry on 132 with white text and
//                                   the others on 133 with dark grey text (no
//                                   taken: nothing is drawn as taken). Each
//                                   entry shows ShownEntryText: its text, the
//                                   device name and, when heldBy gives one,
//                                   the other wall that holds the receiver.
//
// List 2014 is sorted and owner-drawn in the editors' templates. GUI thread only.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <string>

#include "model/events.h"

namespace jyt::ui {

class ListBox;

inline constexpr int kReceiversListId = 2014;

QString ReceiverEntryText(uint32_t stationId, const std::string& mac);
void FillReceiversList(ListBox* list);
void RedrawReceiverEntry(ListBox* list, uint32_t stationId);
void RedrawReceiverEntry(uint32_t stationId);
bool FollowReceivers(ListBox* list, const model::Event& event);
void SetUpReceiversList(ListBox* list, std::function<bool(uint32_t stationId)> taken = {},
                        std::function<const std::string*(uint32_t stationId)> heldBy = {});

}  // namespace jyt::ui
