// How the network code reaches the pages: a small interface that the core
// calls and the user interface implements (each call runs synchronously on the
// UI thread and is harmless when the page it looks for is gone). Until one is
// set, the calls do nothing. Tests set their own to observe the calls.
#pragma once

#include <cstdint>

namespace jyt::net {

// Lists by control number: 1003 receivers and 1004 transmitters of the Device
// page, 2014 and 2015 of the wall editors, 3003 and 3004 of the Management page.
class PageEvents {
public:
    virtual ~PageEvents() = default;
    virtual void NotifyDevice(uint32_t stationId) = 0;
    virtual void RefreshDetails(uint32_t stationId) = 0;
    // The same, for a caller that must not wait for the UI thread (the
    // discovery thread: a busy page would hold back every address assignment).
    // Runs soon on the UI thread; calls for one device may be merged.
    virtual void NotifyDeviceSoon(uint32_t stationId) { NotifyDevice(stationId); }
    virtual void RefreshDetailsSoon(uint32_t stationId) { RefreshDetails(stationId); }
    // A record of this role was deleted: its rows and list entries go, soon,
    // unless the record exists again by then.
    virtual void RemoveDeviceSoon(uint32_t stationId, uint32_t role) {
        RemoveDeviceRow(role == 2 ? 1004 : 1003, stationId);
        RemoveListEntry(role == 2 ? 3003 : 2014, stationId);
    }
    // 1 when a row was deleted, else 0.
    virtual int RemoveDeviceRow(int list, uint32_t stationId) = 0;
    // The index of the deleted entry, 0 when none was found.
    virtual int RemoveListEntry(int list, uint32_t stationId) = 0;
    // Timer 100 of the Device page, 200 ms: prune receiver rows without record.
    virtual void StartPruneTimer() = 0;
    // A device record vanished: the open wall editor repaints its cells.
    virtual void RepaintWallCells() = 0;
};

void SetPageEvents(PageEvents* events);
PageEvents& Pages();  // never null: a no-op implementation until one is set

}  // namespace jyt::net
