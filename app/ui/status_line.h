// SPDX-License-Identifier: GPL-3.0-or-later
// The status line under the main dialog's tabs: the chosen interface, its
// address and network, and how many receivers and transmitters are connected;
// or, without a usable interface, what is missing and what to do. Pages show
// a passing note there (a refused edit, a cut name) for a few seconds.
#pragma once

#include <QString>
#include <cstdint>

class QLabel;

namespace jyt::ui {

struct StatusFigures {
    QString interfaceName;  // the chosen interface's description; empty: none
    uint32_t address = 0;   // network order; 0: none
    int prefix = 0;         // prefix length of the address's network
    int receivers = 0;      // connected (State 2)
    int transmitters = 0;
    QString probingAdvice;  // how to get raw ARP probing; empty: nothing to tell
    QString plainHttp;      // the network API's plain HTTP addresses beyond loopback; empty: none
};

// The figures as they stand now (the chosen adapter, the store).
StatusFigures CurrentStatusFigures();
QString StatusText(const StatusFigures& f);

// The status line refresh period. Pages show their notes through
// ShowStatusNote (uikit/navigation.h), which the main dialog serves.
inline constexpr int kStatusRefreshMs = 1000;

}  // namespace jyt::ui
