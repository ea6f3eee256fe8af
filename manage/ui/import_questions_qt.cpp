// SPDX-License-Identifier: GPL-3.0-or-later
#include "manage/ui/import_questions_qt.h"

#include <QMessageBox>
#include <QPushButton>
#include <memory>

#include "uikit/window_services.h"

namespace jyt::ui {
namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The task dialog's buttons by control number (also the keys of their texts).
constexpr int kButtonIgnore = 3009, kButtonReplace = 3010, kButtonCancel = 5004;

// The reverse of ConflictAnswerOfButton: Ignore gives 3009, which is read back as Ignore. The two
// must change together, or a click would be taken for another answer.
int ButtonOf(manage::ConflictAnswer answer) {
    switch (answer) {
    case manage::ConflictAnswer::Ignore: return kButtonIgnore;
    case manage::ConflictAnswer::Replace: return kButtonReplace;
    case manage::ConflictAnswer::Cancel: break;
    }
    return kButtonCancel;
}

// The button text with Alt+its first letter, unless the text brings its own.
QString WithMnemonic(const QString& text) {
    // "Replace" becomes "&Replace" and "Re&place" stays as it is; an empty text stays empty rather
    // than becoming a lone "&".
    if (text.isEmpty() || text.contains(QLatin1Char('&'))) return text;
    return QLatin1Char('&') + text;
}

}  // namespace

QString MnemonicText(const QString& text) { return WithMnemonic(text); }

manage::ConflictAnswer ConflictAnswerOfButton(int button) {
    if (button == kButtonIgnore) return manage::ConflictAnswer::Ignore;
    if (button == kButtonReplace) return manage::ConflictAnswer::Replace;
    return manage::ConflictAnswer::Cancel;
}

bool QtImportQuestions::AskReplaceWall(const std::string& text, const std::string& caption) {
    // The box has no parent that would delete it, so the unique_ptr does so when the function
    // returns.
    std::unique_ptr<QMessageBox> box(MakeMessageBox(nullptr, Q(text), Q(caption), BoxIcon::kWarning, kYesNo));
    for (auto [button, label] : {std::pair{QMessageBox::Yes, "Yes"}, std::pair{QMessageBox::No, "No"}})
        if (QAbstractButton* b = box->button(button)) b->setText(WithMnemonic(QString::fromLatin1(label)));
    // Only Yes replaces the wall; closing the box counts as No.
    return box->exec() == QMessageBox::Yes;
}

manage::ConflictAnswer QtImportQuestions::AskConflict(const manage::ConflictQuestion& q) {
    TaskDialogContent task;
    task.title = QString();
    task.mainInstruction = Q(q.instruction);
    task.content = Q(q.content);
    task.icon = BoxIcon::kWarning;
    // Keeps the order of q.buttons, so the defaultButton of 0 below is the first of them.
    for (size_t i = 0; i < q.buttons.size(); ++i) task.buttons[i] = {ButtonOf(q.buttons[i].first), WithMnemonic(Q(q.buttons[i].second))};
    task.defaultButton = 0;
    return ConflictAnswerOfButton(TaskDialog(nullptr, task));
}

void QtImportQuestions::RefreshWallsList() {
    // An empty std::function throws when called; without a callback the import goes on and no list
    // is refilled.
    if (refresh_) refresh_();
}

}  // namespace jyt::ui
