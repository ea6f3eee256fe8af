// The log window: the diagnostic log's recent lines, live, with PAUSE and CLEAN.
#pragma once

class QWidget;

namespace jyt::ui {

class Dialog;

// Polling period of the log ring, and the most lines the list holds: one more
// empties it.
inline constexpr int kLogPollMs = 200;
inline constexpr int kLogWindowCap = 2000;

// Makes the window (not shown); the list starts with the ring's lines.
Dialog* MakeLogWindow(QWidget* owner);
// Shows the one log window, making it when there is none.
Dialog* OpenLogWindow(QWidget* owner);
// Takes the lines logged since the last poll into the window's list.
void PollLogWindow(Dialog* window);

}  // namespace jyt::ui
