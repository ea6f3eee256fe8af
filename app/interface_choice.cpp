// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/interface_choice.h"

namespace jyt {
namespace {

std::vector<const net::Adapter*> UsableOnes(const std::vector<net::Adapter>& adapters) {
    std::vector<const net::Adapter*> r;
    for (const net::Adapter& a : adapters)
        if (net::Usable(a)) r.push_back(&a);
    return r;
}

}  // namespace

StartInterface DecideStartInterface(const std::vector<net::Adapter>& adapters,
                                    const std::optional<std::string>& remembered) {
    if (!remembered) return {true, {}};
    // Present is enough: an address that comes later (a cable plugged in, a
    // lease) is picked up by the probes.
    for (const net::Adapter& a : adapters)
        if (net::ConsideredType(a) && a.description == *remembered) return {false, a.description};
    const auto usable = UsableOnes(adapters);
    if (usable.size() > 1) return {true, {}};
    return {false, usable.empty() ? std::string() : usable[0]->description};
}

}  // namespace jyt
