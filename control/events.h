// Device changes for the control interface's subscriptions. The tap sits
// between the network code and the pages: every page event is passed on to
// the pages as before, and the StationID of each device that appeared,
// changed or went away is handed to the change listener.
#pragma once

#include <cstdint>
#include <functional>

#include "net/page_events.h"

namespace jyt::control {

// Makes the tap the network's page events, passing every call on to pages
// (null: no pages, as in the headless mode).
void InstallEventTap(net::PageEvents* pages);

// Called on the network threads with the StationID of a changed device; must
// not block. Null removes it.
void SetChangeListener(std::function<void(uint32_t stationId)> listener);

}  // namespace jyt::control
