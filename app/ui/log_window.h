// SPDX-License-Identifier: GPL-3.0-or-later
// The log window: the diagnostic log's recent lines, live, each with its time;
// a filter, PAUSE, CLEAN and Save to file.
#pragma once

#include <QPointer>
#include <QString>
#include <functional>

#include "uikit/dialog.h"

class QWidget;

namespace jyt::ui {

// Polling period of the log ring, and the most lines the list holds: one more
// empties it.
inline constexpr int kLogPollMs = 200;
inline constexpr int kLogWindowCap = 2000;

// The log window's dialog. Save to file asks for the path with the save
// dialog, unless a test gives it a chooser ("" when cancelled; nullptr
// restores the dialog). It adds no signals or slots to the dialog's.
class LogWindow : public Dialog {
public:
    explicit LogWindow(QWidget* owner);
    void SetSaveChooser(std::function<QString(QWidget* owner)> chooser) { saveChooser_ = std::move(chooser); }
    QString ChooseSavePath();

private:
    std::function<QString(QWidget*)> saveChooser_;
};

// Makes the window (not shown); the list starts with the ring's lines.
LogWindow* MakeLogWindow(QWidget* owner);
// Shows the log window kept in `window` (the owner keeps the one it has),
// making it when there is none.
Dialog* OpenLogWindow(QPointer<Dialog>& window, QWidget* owner);
// Takes the lines logged since the last poll into the window's list.
void PollLogWindow(Dialog* window);
// Shows only the lines that hold text (any letter case); all for "".
void FilterLogWindow(Dialog* window, const QString& text);
// Writes the lines shown, "time<TAB>line" each, to path; false when it cannot.
bool SaveLogWindow(Dialog* window, const QString& path);

}  // namespace jyt::ui
