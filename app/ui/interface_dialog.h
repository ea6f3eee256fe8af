// SPDX-License-Identifier: GPL-3.0-or-later
// The interface dialog at start: the operator picks the network interface that
// all device traffic runs on, or cancels the start.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "net/adapters.h"

namespace jyt::ui {

class Dialog;

// Builds the dialog from the adapters (in the system's order): lists every
// one sorted, each with its addresses, link state and kind; the ones that
// cannot be chosen (no IPv4 address, a kind that reaches no extender) are
// disabled with the reason. The first usable entry is selected. The interface
// name is set to the last usable adapter already. *count receives the number
// of usable ones.
Dialog* MakeInterfaceDialog(const std::vector<net::Adapter>& adapters, int* count);

// The text of an adapter's second line: "192.168.1.10/24 · link up · Ethernet",
// followed by the reason when it cannot be chosen.
std::string AdapterDetails(const net::Adapter& a);

enum class InterfaceDialogResult { Chosen, Cancelled };

// Runs the dialog modally until OK (the selected interface becomes the
// interface name; with nothing usable, OK goes on without one) or Cancel
// (the window's close too), which leaves the interface name as it was.
InterfaceDialogResult ExecInterfaceDialog(const std::vector<net::Adapter>& adapters);

// The choice at start (app/interface_choice.h): straight on with the
// remembered interface, or the dialog, whose OK on a usable interface is
// remembered for the next starts. wanted (--interface NAME) skips both and
// is not remembered. Returns false when the start is cancelled (or the named
// interface does not exist; *error then says why); the store is not written.
bool ChooseInterfaceAtStart(const std::vector<net::Adapter>& adapters, const std::string& wanted,
                            std::string* error);

}  // namespace jyt::ui
