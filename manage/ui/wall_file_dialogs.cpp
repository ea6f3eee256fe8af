// SPDX-License-Identifier: GPL-3.0-or-later
#include "manage/ui/wall_file_dialogs.h"

#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QStandardPaths>

#include "model/settings.h"
#include "uikit/window_services.h"

namespace jyt::ui {
namespace {

// Runs the open and save dialogs for wall files and settles the path the caller gets. Each pass of
// ChooseWallFile builds a new dialog in the start folder, checks an export name again and starts
// over when the user declines a replacement. It does not store the chosen folder;
// RememberWallFileFolder is a separate call.
constexpr qsizetype kMaxPathChars = 255;

}  // namespace

std::string WallFileStartFolder() {
    // The folder last used, while it is still there.
    const QString last = QString::fromStdString(model::settings::WallFileFolder());
    // A relative path would resolve against the working directory, so it is passed over like a
    // folder that has gone.
    if (!last.isEmpty() && QDir::isAbsolutePath(last) && QFileInfo(last).isDir()) return last.toStdString();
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
        // Keeps the dialog's own question about replacing a file; ChooseWallFile asks only after
        // changing the name itself.
        dialog->setOption(QFileDialog::DontConfirmOverwrite, false);
    }
    return dialog;
}

void RememberWallFileFolder(const QString& path) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!folder.isEmpty()) model::settings::RememberWallFileFolder(folder.toStdString());
}

QString WithWallSuffix(const QString& path) {
    // Any dot in the file name counts as a suffix: "wall" becomes "wall.qoa", "wall.v2" stays.
    // Dots in folder names do not count.
    return QFileInfo(path).fileName().contains(QLatin1Char('.')) ? path : path + QStringLiteral(".qoa");
}

std::optional<std::string> ChooseWallFile(WallFileAction action) {
    for (;;) {
        auto dialog = MakeWallFileDialog(action);
        if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return std::nullopt;
        QString path = dialog->selectedFiles().first();
        if (action == WallFileAction::kExport && WithWallSuffix(path) != path) {
            // The dialog did not add the suffix (seen once on X11 with a name
            // typed at once), so it asked about another file: ask here.
            path = WithWallSuffix(path);
            if (QFileInfo::exists(path) &&
                MessageBox(nullptr, QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(path),
                           dialog->windowTitle(), BoxIcon::kWarning, kYesNo) != kResultYes)
                continue;
        }
        // Measured in UTF-16 units after the suffix is added: an export name completed from 252 to
        // 256 is refused, and the caller sees the same nullopt as for a cancel.
        if (path.size() > kMaxPathChars) return std::nullopt;
        return path.toStdString();
    }
}

}  // namespace jyt::ui
