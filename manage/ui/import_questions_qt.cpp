#include "manage/ui/import_questions_qt.h"

#include "uikit/window_services.h"

namespace jyt::ui {
namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

bool QtImportQuestions::AskReplaceWall(const std::string& text, const std::string& caption) {
    return MessageBox(nullptr, Q(text), Q(caption), BoxIcon::kWarning, kYesNo) == kResultYes;
}

int QtImportQuestions::AskConflict(const manage::ConflictQuestion& q) {
    TaskDialogContent task;
    task.title = QString();
    task.mainInstruction = Q(q.instruction);
    task.content = Q(q.content);
    task.icon = BoxIcon::kWarning;
    for (size_t i = 0; i < q.buttons.size(); ++i) task.buttons[i] = {q.buttons[i].first, Q(q.buttons[i].second)};
    task.defaultButton = 0;
    const int answer = TaskDialog(nullptr, task);
    return answer == manage::kButtonIgnore || answer == manage::kButtonReplace ? answer : manage::kButtonCancel;
}

void QtImportQuestions::RefreshWallsList() {
    if (refresh_) refresh_();
}

}  // namespace jyt::ui
