// SPDX-License-Identifier: GPL-3.0-or-later
// The Scenes dialog of the Device page: the stored scenes, and Apply, Save
// current, Rename, Delete, Import and Export on them. Its work is the scene
// library's (scenes/); the dialog only asks and shows. It follows the scene
// records through ScenesChanged, whoever changed them (jytq included).
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "model/events.h"

class QLabel;
class QListWidget;
class QPushButton;

namespace jyt::ui {

class ScenesDialog : public QDialog {
    Q_OBJECT

public:
    // What the dialog asks the operator; tests answer in their place.
    struct Prompts {
        // A scene name (initial: the text offered); nullopt: cancelled.
        std::function<std::optional<QString>(QWidget*, const QString& title, const QString& initial)> name;
        // Yes or no to a question.
        std::function<bool(QWidget*, const QString& title, const QString& question)> confirm;
        // A file to read (save false) or to write (save true); nullopt: cancelled.
        std::function<std::optional<QString>(QWidget*, bool save)> file;
        // A refusal or a failure, told.
        std::function<void(QWidget*, const QString& title, const QString& text)> tell;
    };
    static Prompts StandardPrompts();

    explicit ScenesDialog(QWidget* parent, Prompts prompts = StandardPrompts());

    QListWidget* SceneList() const { return list_; }
    QListWidget* ResultList() const { return results_; }
    QPushButton* Button(const char* objectName) const;
    // The name of the scene selected, empty when none is.
    QString SelectedScene() const;
    void SelectScene(const QString& name);

    void Apply();
    void SaveCurrent();
    void Rename();
    void Delete();
    void Import();
    void Export();

private:
    void Refresh();
    void UpdateButtons();
    void ShowResultLines(const QStringList& lines);

    Prompts prompts_;
    QListWidget* list_ = nullptr;
    QListWidget* results_ = nullptr;
    QLabel* summary_ = nullptr;
    std::unique_ptr<model::Subscription> scenesChanged_;  // last: it goes first
};

// Opens the dialog (one per page); the page's "Scenes" button calls it.
ScenesDialog* ShowScenesDialog(QWidget* page);
// Adds the "Scenes" button to the Device page: beside `beside`, one step of
// the distance from `before` to it further along the same line.
QPushButton* AddScenesButton(QWidget* page, QWidget* beside, QWidget* before);

}  // namespace jyt::ui
