// The log window: the diagnostic log's recent lines, live, each with its time;
// a filter, PAUSE, CLEAN and Save to file.
#pragma once

#include <QString>
#include <functional>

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
// Shows only the lines that hold text (any letter case); all for "".
void FilterLogWindow(Dialog* window, const QString& text);
// Writes the lines shown, "time<TAB>line" each, to path; false when it cannot.
bool SaveLogWindow(Dialog* window, const QString& path);
// How Save to file asks for the path ("" when cancelled): the save dialog,
// unless a test replaces it (nullptr restores it).
void SetLogSaveChooser(std::function<QString(QWidget* owner)> chooser);

}  // namespace jyt::ui
