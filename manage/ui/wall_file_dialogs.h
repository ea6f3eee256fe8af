// SPDX-License-Identifier: GPL-3.0-or-later
// The open and save dialogs of wall exchange files: one filter "qoa" (*.qoa),
// starting in the folder of the file last chosen in either (remembered in the
// store, model/settings.h), else the user's documents folder; the save dialog
// adds ".qoa" and asks before it replaces a file. Paths longer than 255
// characters are refused.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QString>

class QFileDialog;

namespace jyt::ui {

enum class WallFileAction { kImport, kExport };

// The dialog, unshown (for tests and for ChooseWallFile).
std::unique_ptr<QFileDialog> MakeWallFileDialog(WallFileAction action);
// The folder the dialogs start in: the one remembered while it exists, else
// the documents folder, else the home folder.
std::string WallFileStartFolder();
// Remembers the folder of a chosen file for the next dialog.
void RememberWallFileFolder(const QString& path);

// The path with ".qoa" added when its file name has no suffix.
QString WithWallSuffix(const QString& path);

// Runs the dialog; the chosen path, nullopt when cancelled.
std::optional<std::string> ChooseWallFile(WallFileAction action);
inline std::optional<std::string> ChooseImportFile() { return ChooseWallFile(WallFileAction::kImport); }
inline std::optional<std::string> ChooseExportFile() { return ChooseWallFile(WallFileAction::kExport); }

// How a page asks for a wall file: ChooseWallFile, or what a test puts in
// the page's place (ManagementPage::SetFileChooser).
using WallFileChooser = std::function<std::optional<std::string>(WallFileAction)>;

}  // namespace jyt::ui
