#include "manage/ui/wall_file_dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

namespace jyt::ui {
namespace {

constexpr qsizetype kMaxPathChars = 255;
WallFileChooser g_chooser;

}  // namespace

std::string WallFileStartFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QDir(documents).exists()) return documents.toStdString();
    return QDir::homePath().toStdString();
}

std::unique_ptr<QFileDialog> MakeWallFileDialog(WallFileAction action) {
    auto dialog = std::make_unique<QFileDialog>(nullptr, QString(), QString::fromStdString(WallFileStartFolder()),
                                                QStringLiteral("qoa (*.qoa)"));
    dialog->setObjectName(action == WallFileAction::kImport ? QStringLiteral("importFileDialog")
                                                            : QStringLiteral("exportFileDialog"));
    if (action == WallFileAction::kImport) {
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFile);
    } else {
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setDefaultSuffix(QStringLiteral("qoa"));
        dialog->setOption(QFileDialog::DontConfirmOverwrite, false);
    }
    return dialog;
}

std::optional<std::string> ChooseWallFile(WallFileAction action) {
    if (g_chooser) return g_chooser(action);
    auto dialog = MakeWallFileDialog(action);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return std::nullopt;
    const QString path = dialog->selectedFiles().first();
    if (path.size() > kMaxPathChars) return std::nullopt;
    return path.toStdString();
}

void SetWallFileChooser(WallFileChooser chooser) { g_chooser = std::move(chooser); }

}  // namespace jyt::ui
