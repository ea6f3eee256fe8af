// SPDX-License-Identifier: GPL-3.0-or-later
// The import's two questions as the operator sees them: the existence question
// as a message box (Yes, No, warning icon) and the conflict question as a task
// dialog with the buttons Ignore, Replace and Cancel, neither with an owner
// window; and the refill of the Management page's walls list after each stored
// wall. Every button has a mnemonic (Alt+its first letter).
#pragma once

#include <QString>
#include <functional>

#include "manage/import.h"

namespace jyt::ui {

// The answer a button of the conflict question stands for; any button but
// Ignore and Replace (also the dialog's close) is Cancel.
manage::ConflictAnswer ConflictAnswerOfButton(int button);
// A button text with its mnemonic: "&" before the first letter unless the
// text (a translation) has one of its own.
QString MnemonicText(const QString& text);

class QtImportQuestions : public manage::ImportQuestions {
public:
    explicit QtImportQuestions(std::function<void()> refreshWalls) : refresh_(std::move(refreshWalls)) {}
    bool AskReplaceWall(const std::string& text, const std::string& caption) override;
    manage::ConflictAnswer AskConflict(const manage::ConflictQuestion& question) override;
    void RefreshWallsList() override;

private:
    std::function<void()> refresh_;
};

}  // namespace jyt::ui
