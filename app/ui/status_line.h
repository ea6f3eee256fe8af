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
};

// The figures as they stand now (the chosen adapter, the store).
StatusFigures CurrentStatusFigures();
QString StatusText(const StatusFigures& f);

// How long a note stays before the figures return.
inline constexpr int kStatusNoteMs = 10000;
// The status line refresh period.
inline constexpr int kStatusRefreshMs = 1000;

// A note in the main dialog's status line (and nowhere when there is no main
// dialog); the figures return after ms.
void ShowStatusNote(const QString& text, int ms = kStatusNoteMs);

}  // namespace jyt::ui
