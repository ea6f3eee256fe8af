// SPDX-License-Identifier: GPL-3.0-or-later
// Which interface a start of the window takes, and whether the operator is
// asked in the interface dialog. --interface NAME skips all of this and goes
// by ChooseHeadlessInterface (app/headless.h), as the headless mode does.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "net/adapters.h"

namespace jyt {

struct StartInterface {
    bool ask = false;   // show the interface dialog
    std::string name;   // otherwise: the description to run on (empty: none)
};

// A start without --interface. The first start ever (nothing remembered)
// asks, even with one interface or none, so the operator sees where the
// program will probe and hand out addresses. A later start with the
// remembered interface present (with or without its address yet) goes
// straight on with it; without it, a single usable interface (or none) is
// taken as it is and more than one are asked for.
StartInterface DecideStartInterface(const std::vector<net::Adapter>& adapters,
                                    const std::optional<std::string>& remembered);

}  // namespace jyt
