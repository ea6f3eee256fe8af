// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the GUI tests: a private UI text file, screenshots and the
// request that opens a wall editor.
#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>
#include <optional>
#include <string>

#include "common/texts.h"
#include "uikit/navigation.h"

namespace jyt::test {

// The Walls page with the editor of wallType for stored wall editedWall, or
// for a new wall when editedWall is negative.
inline ui::PageRequest EditorRequest(int wallType, int editedWall) {
    return {ui::kPageWalls, wallType,
            editedWall < 0 ? std::nullopt : std::optional<uint32_t>(uint32_t(editedWall))};
}

// Saves a picture of w as $JYT_SCREENSHOT_DIR/<name>.png (when the variable is set).
inline void SaveScreenshot(QWidget* w, const QString& name) {
    const QString dir = qEnvironmentVariable("JYT_SCREENSHOT_DIR");
    if (dir.isEmpty() || !w) return;
    QDir().mkpath(dir);
    w->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// A UI text file of its own, with the given content, in a temporary folder.
class TextFile {
public:
    explicit TextFile(const QByteArray& content = {}) {
        path_ = dir_.filePath(QStringLiteral("English.ini"));
        Write(content);
        SetTextFilePath(path_.toStdString());
    }
    ~TextFile() { SetTextFilePath(""); }
    void Write(const QByteArray& content) {
        QFile f(path_);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(content);
    }

private:
    QTemporaryDir dir_;
    QString path_;
};

}  // namespace jyt::test
