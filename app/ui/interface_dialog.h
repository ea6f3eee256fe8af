// SPDX-License-Identifier: GPL-3.0-or-later
// The interface dialog at start: the operator picks the network interface that
// all device traffic runs on.
#pragma once

#include <vector>

#include "net/adapters.h"

namespace jyt::ui {

class Dialog;

// Builds the dialog from the adapters (in the system's order): lists the
// considered ones sorted and selects the first. The interface name is set to
// the last considered adapter already. *count receives the number listed.
Dialog* MakeInterfaceDialog(const std::vector<net::Adapter>& adapters, int* count);

// Runs the dialog: with 0 or 1 adapter it closes at once (never seen);
// otherwise it waits for OK, which takes the selected entry. Closing it keeps
// the interface name as it was. Its result carries nothing.
void RunInterfaceDialog(const std::vector<net::Adapter>& adapters);

}  // namespace jyt::ui
