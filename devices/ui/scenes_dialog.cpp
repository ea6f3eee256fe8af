// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/ui/scenes_dialog.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "model/scene_record.h"
#include "scenes/scene_file.h"
#include "scenes/scene_library.h"

namespace jyt::ui {
namespace {

// Lists the stored scenes and runs the operator's actions on them. The button table ties each
// button to a member function; an action asks through prompts_, calls the scene library or the
// record layer, then updates the list or the result texts. Refresh rebuilds the list from the
// records and keeps the selection by name, and UpdateButtons follows the selection. Changes made
// elsewhere arrive through the subscription as a queued Refresh, so a scene can vanish from the
// list while a prompt is open.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// One row per action button. The constructor builds the buttons from it and UpdateButtons finds
// them again by objectName, so each name must be unique within the dialog.
struct ButtonDef {
    const char* objectName;
    const char* text;
    const char* description;
    void (ScenesDialog::*action)();
    bool needsScene;
};
// The order here is the order on screen. Export needs no selected scene but does need a stored
// one, which UpdateButtons handles by the name "exportScenes"; renaming that row means changing it
// there too.
const ButtonDef kButtons[] = {
    {"applyScene", "Apply", "Sends every receiver of the selected scene its channel, then applies its walls",
     &ScenesDialog::Apply, true},
    {"saveScene", "Save current", "Stores the channel every receiver shows now as a scene", &ScenesDialog::SaveCurrent,
     false},
    {"renameScene", "Rename", "Gives the selected scene another name", &ScenesDialog::Rename, true},
    {"deleteScene", "Delete", "Deletes the selected scene", &ScenesDialog::Delete, true},
    {"importScenes", "Import", "Reads scenes from a scenes file", &ScenesDialog::Import, false},
    {"exportScenes", "Export", "Writes every scene to a scenes file", &ScenesDialog::Export, false},
};

}  // namespace

// The prompts for real use, each a modal box over the given parent. They run an event loop while
// open, so queued refreshes can run before the answer returns.
ScenesDialog::Prompts ScenesDialog::StandardPrompts() {
    Prompts p;
    p.name = [](QWidget* parent, const QString& title, const QString& initial) -> std::optional<QString> {
        bool ok = false;
        const QString text = QInputDialog::getText(parent, title, QStringLiteral("Scene name (up to 64 characters):"),
                                                   QLineEdit::Normal, initial, &ok);
        // ok separates a cancel from an empty text that was accepted; the empty text is passed on,
        // and the caller has to deal with it.
        if (!ok) return std::nullopt;
        return text;
    };
    p.confirm = [](QWidget* parent, const QString& title, const QString& question) {
        return QMessageBox::question(parent, title, question) == QMessageBox::Yes;
    };
    p.file = [](QWidget* parent, bool save) -> std::optional<QString> {
        const QString filter = QStringLiteral("Scenes files (*.json);;All files (*)");
        const QString path = save ? QFileDialog::getSaveFileName(parent, QStringLiteral("Export scenes"),
                                                                 QStringLiteral("scenes.json"), filter)
                                  : QFileDialog::getOpenFileName(parent, QStringLiteral("Import scenes"), QString(), filter);
        // The file dialogs return an empty path on cancel.
        if (path.isEmpty()) return std::nullopt;
        return path;
    };
    p.tell = [](QWidget* parent, const QString& title, const QString& text) {
        QMessageBox::warning(parent, title, text);
    };
    return p;
}

ScenesDialog::ScenesDialog(QWidget* parent, Prompts prompts) : QDialog(parent), prompts_(std::move(prompts)) {
    setObjectName(QStringLiteral("scenesDialog"));
    setWindowTitle(QStringLiteral("Scenes"));
    setAccessibleName(QStringLiteral("Scenes"));
    setAccessibleDescription(QStringLiteral("Named routing states of the receivers"));
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    layout->addLayout(row);

    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("sceneList"));
    list_->setAccessibleName(QStringLiteral("Stored scenes"));
    list_->setAccessibleDescription(QStringLiteral("Each scene with the number of its receivers and its walls"));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    row->addWidget(list_, 1);

    auto* buttons = new QVBoxLayout;
    row->addLayout(buttons);
    for (const ButtonDef& b : kButtons) {
        auto* button = new QPushButton(QString::fromUtf8(b.text), this);
        button->setObjectName(QString::fromUtf8(b.objectName));
        button->setAccessibleName(QString::fromUtf8(b.text));
        button->setAccessibleDescription(QString::fromUtf8(b.description));
        // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then
        // press one of them.
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, b.action);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("closeScenes"));
    close->setAccessibleName(QStringLiteral("Close"));
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    buttons->addWidget(close);

    summary_ = new QLabel(this);
    summary_->setObjectName(QStringLiteral("sceneSummary"));
    summary_->setAccessibleName(QStringLiteral("Last result"));
    summary_->setWordWrap(true);
    layout->addWidget(summary_);
    results_ = new QListWidget(this);
    results_->setObjectName(QStringLiteral("sceneResults"));
    results_->setAccessibleName(QStringLiteral("Result per receiver"));
    results_->setAccessibleDescription(QStringLiteral("What the last apply did with each receiver of the scene"));
    results_->setSelectionMode(QAbstractItemView::NoSelection);
    results_->setMaximumHeight(140);
    layout->addWidget(results_);

    connect(list_, &QListWidget::itemSelectionChanged, this, &ScenesDialog::UpdateButtons);
    // A double click selects the row first, so Apply finds the scene through SelectedScene like
    // the button does.
    connect(list_, &QListWidget::itemDoubleClicked, this, &ScenesDialog::Apply);
    // Scene writes come from any thread (a control request): refresh on ours.
    // The subscription ends before the dialog does, and a refresh still queued
    // then is dropped with it.
    scenesChanged_ = std::make_unique<model::Subscription>([this](const model::Event& e) {
        // Runs on the publisher's thread, so it touches no widget and only queues. Several changes
        // in a row queue several refreshes; each one reads all records anew, so their number does
        // not matter.
        if (e.kind == model::EventKind::ScenesChanged)
            QMetaObject::invokeMethod(this, [this] { Refresh(); }, Qt::QueuedConnection);
    });
    resize(520, 380);
    // Reads after subscribing: a change made in between is either in this read or brings a refresh
    // of its own.
    Refresh();
}

// Gives null for an unknown name. UpdateButtons does not check for that, so it may only ask for
// names in kButtons.
QPushButton* ScenesDialog::Button(const char* objectName) const {
    return findChild<QPushButton*>(QString::fromUtf8(objectName));
}

QString ScenesDialog::SelectedScene() const {
    const QList<QListWidgetItem*> items = list_->selectedItems();
    // The name comes from the item's data, because the visible text also carries the receiver
    // count and the walls.
    return items.isEmpty() ? QString() : items.first()->data(Qt::UserRole).toString();
}

// Compares by the record layer's rule for equal names, not by exact text. With no match the
// selection stays as it was.
void ScenesDialog::SelectScene(const QString& name) {
    for (int i = 0; i < list_->count(); ++i)
        if (model::SameSceneName(list_->item(i)->data(Qt::UserRole).toString().toStdString(), name.toStdString()))
            list_->setCurrentRow(i);
}

void ScenesDialog::Refresh() {
    // Must be read before clear(), which drops the selection. A name is kept rather than a row,
    // since rows shift when scenes come or go.
    const QString selected = SelectedScene();
    list_->clear();
    for (const model::Scene& s : model::ReadScenes()) {
        // A scene "Lobby" with three routes and walls 1 and 4 reads "Lobby", a dash, then "3
        // receiver(s), walls 1, 4".
        QString text = Q(s.name) + QStringLiteral("  \u2014  %1 receiver(s)").arg(s.routes.size());
        if (!s.walls.empty()) {
            QStringList walls;
            for (uint32_t w : s.walls) walls << QString::number(w);
            text += QStringLiteral(", walls ") + walls.join(QStringLiteral(", "));
        }
        // Giving the list as parent both appends the item and hands it over to the list.
        auto* item = new QListWidgetItem(text, list_);
        item->setData(Qt::UserRole, Q(s.name));
        item->setData(Qt::AccessibleTextRole, text);
    }
    if (!selected.isEmpty()) SelectScene(selected);
    // The scene selected before may be deleted or renamed by now; the first row then takes its
    // place.
    if (list_->selectedItems().isEmpty() && list_->count()) list_->setCurrentRow(0);
    // Called directly as well, because an empty list that stays empty sends no selection change,
    // and the buttons would keep their old state.
    UpdateButtons();
}

void ScenesDialog::UpdateButtons() {
    const bool chosen = !SelectedScene().isEmpty();
    for (const ButtonDef& b : kButtons)
        if (b.needsScene) Button(b.objectName)->setEnabled(chosen);
    // Export writes all scenes, so it depends on the list having rows and not on the selection.
    Button("exportScenes")->setEnabled(list_->count() > 0);
}

void ScenesDialog::ShowResultLines(const QStringList& lines) {
    results_->clear();
    results_->addItems(lines);
}

void ScenesDialog::Apply() {
    const QString name = SelectedScene();
    // Double clicks come here too, so this does not rely on the button being disabled.
    if (name.isEmpty()) return;
    const std::optional<scenes::ApplyResult> result = scenes::ApplySceneNamed(name.toStdString());
    // No result means the name is no longer stored, for instance deleted elsewhere while its
    // refresh was still queued. The list is out of date then, so it is read again.
    if (!result) {
        prompts_.tell(this, QStringLiteral("Apply"), QStringLiteral("The scene \"%1\" is no longer stored.").arg(name));
        Refresh();
        return;
    }
    QStringList lines;
    // Each route adds to exactly one counter and one line. Five routes with three sent, one not
    // connected and one in a wall give 3, 1, 0 and 1.
    int sent = 0, skipped = 0, unknown = 0, inWalls = 0;
    for (const scenes::RouteResult& r : result->routes) {
        const QString rx = QStringLiteral("Receiver %1, channel %2: ").arg(r.route.receiver).arg(r.route.channel);
        switch (r.outcome) {
        case scenes::RouteOutcome::Sent: ++sent; lines << rx + QStringLiteral("sent"); break;
        case scenes::RouteOutcome::NotConnected: ++skipped; lines << rx + QStringLiteral("not connected, skipped"); break;
        case scenes::RouteOutcome::Unknown: ++unknown; lines << rx + QStringLiteral("unknown"); break;
        case scenes::RouteOutcome::Wall:
            ++inWalls;
            lines << rx + QStringLiteral("in wall %1, takes the wall's settings").arg(r.wall);
            break;
        }
    }
    // Walls come after the receivers and have lines only; the summary's "in walls" counts
    // receivers, not these.
    for (const scenes::WallResult& w : result->walls)
        lines << (w.applied ? QStringLiteral("Wall %1: applied").arg(w.wall)
                            : QStringLiteral("Wall %1: no longer stored, skipped").arg(w.wall));
    ShowResultLines(lines);
    summary_->setText(QStringLiteral("\"%1\" applied: %2 sent, %3 not connected, %4 unknown, %5 in walls.")
                          .arg(name).arg(sent).arg(skipped).arg(unknown).arg(inWalls));
}

void ScenesDialog::SaveCurrent() {
    // Offers the selected scene's name, so storing over that scene takes just an accept and a yes.
    const std::optional<QString> name = prompts_.name(this, QStringLiteral("Save current"), SelectedScene());
    if (!name) return;
    scenes::SaveChoice choice;
    if (model::SceneExists(name->toStdString())) {
        if (!prompts_.confirm(this, QStringLiteral("Save current"),
                              QStringLiteral("A scene \"%1\" is stored. Replace it?").arg(*name)))
            return;
        // Set only after a yes; otherwise the choice keeps its defaults.
        choice.replace = true;
    }
    const scenes::SaveResult saved = scenes::SaveCurrent(name->toStdString(), choice);
    if (saved.status != scenes::SaveStatus::Saved) {
        // The library's messages are shown with a full stop added here, as in the other actions.
        prompts_.tell(this, QStringLiteral("Save current"), Q(saved.message) + QStringLiteral("."));
        return;
    }
    Refresh();
    // Refresh keeps the earlier selection, so the saved scene has to be selected afterwards, once
    // it has a row.
    SelectScene(*name);
    summary_->setText(QStringLiteral("\"%1\" saved: %2 receiver(s)%3.")
                          .arg(*name)
                          .arg(saved.scene.routes.size())
                          .arg(saved.unrouted.empty() ? QString()
                                                      : QStringLiteral(", %1 without a channel left out")
                                                            .arg(saved.unrouted.size())));
    // The lines of an earlier apply would otherwise stand under the summary of this save.
    results_->clear();
}

void ScenesDialog::Rename() {
    // A copy taken before the prompt opens: a refresh during the prompt may move the selection,
    // but the rename still concerns the scene that was asked about.
    const QString from = SelectedScene();
    if (from.isEmpty()) return;
    const std::optional<QString> to = prompts_.name(this, QStringLiteral("Rename"), from);
    // An exact comparison, so any edit to the text, however small, goes on to the checks below.
    if (!to || *to == from) return;
    // Checked before the rename, so that a name that cannot be used is refused with its own
    // reason.
    if (std::string problem = model::SceneNameProblem(to->toStdString()); !problem.empty()) {
        prompts_.tell(this, QStringLiteral("Rename"), Q(problem) + QStringLiteral("."));
        return;
    }
    if (!model::RenameScene(from.toStdString(), to->toStdString())) {
        prompts_.tell(this, QStringLiteral("Rename"), QStringLiteral("A scene \"%1\" is stored already.").arg(*to));
        return;
    }
    Refresh();
    // Refresh looked for the old name, did not find it and fell back to the first row; this moves
    // the selection to the renamed scene.
    SelectScene(*to);
}

void ScenesDialog::Delete() {
    const QString name = SelectedScene();
    if (name.isEmpty()) return;
    // The question and the deletion use the same copied name, even if the selection changes while
    // the box is open.
    if (!prompts_.confirm(this, QStringLiteral("Delete"), QStringLiteral("Delete the scene \"%1\"?").arg(name))) return;
    model::DeleteScene(name.toStdString());
    Refresh();
}

void ScenesDialog::Import() {
    const std::optional<QString> path = prompts_.file(this, false);
    if (!path) return;
    // The first try does not allow replacing. Only if it reports Exists and the operator agrees is
    // the file read a second time, with replacing allowed.
    scenes::ImportResult r = scenes::ImportScenes(path->toStdString(), false);
    if (r.status == scenes::FileStatus::Exists &&
        prompts_.confirm(this, QStringLiteral("Import"),
                         Q(r.message) + QStringLiteral(".\nReplace the stored scenes of the file's names?")))
        r = scenes::ImportScenes(path->toStdString(), true);
    if (r.status != scenes::FileStatus::Ok) {
        // Exists at this point normally means the operator said no to replacing, so nothing more
        // is told. Other failures, from either try, are shown.
        if (r.status != scenes::FileStatus::Exists) prompts_.tell(this, QStringLiteral("Import"), Q(r.message) + QStringLiteral("."));
        return;
    }
    Refresh();
    summary_->setText(QStringLiteral("Imported %1 new scene(s), replaced %2.").arg(r.added.size()).arg(r.replaced.size()));
}

void ScenesDialog::Export() {
    // Read before the file prompt, and this same set is written: scenes changed while the prompt
    // is open are not picked up.
    const std::vector<model::Scene> all = model::ReadScenes();
    if (all.empty()) return;
    const std::optional<QString> path = prompts_.file(this, true);
    if (!path) return;
    const scenes::ExportResult r = scenes::ExportScenes(path->toStdString(), all);
    if (r.status != scenes::FileStatus::Ok) {
        prompts_.tell(this, QStringLiteral("Export"), Q(r.message) + QStringLiteral("."));
        return;
    }
    summary_->setText(QStringLiteral("%1 scene(s) written to %2.").arg(r.scenes).arg(*path));
}

// The dialog is a child of the page and is found by the object name its constructor sets, so the
// two names must stay equal. Closing only hides it: the next call shows the same dialog with its
// last results, and it is deleted with the page.
ScenesDialog* ShowScenesDialog(QWidget* page) {
    auto* dialog = page->findChild<ScenesDialog*>(QStringLiteral("scenesDialog"));
    if (!dialog) {
        dialog = new ScenesDialog(page);
        // Shown without blocking, so the page stays usable while the dialog is open.
        dialog->setModal(false);
    }
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return dialog;
}

// Places the button by hand, outside any layout. Geometry is relative to the parent, so beside and
// before should be direct children of page. Returns null, and adds nothing, when beside is null.
QPushButton* AddScenesButton(QWidget* page, QWidget* beside, QWidget* before) {
    if (!beside) return nullptr;
    auto* button = new QPushButton(QStringLiteral("Scenes"), page);
    button->setObjectName(QStringLiteral("scenesButton"));
    button->setAccessibleName(QStringLiteral("Scenes"));
    button->setAccessibleDescription(QStringLiteral("Opens the scenes: named routing states to save and apply"));
    button->setToolTip(QStringLiteral("Scenes: save and apply named routing states"));
    button->setFont(beside->font());
    QRect at = beside->geometry();
    // With before at x 100 and beside at x 180 the step is 80, which puts the new button at x 260
    // with beside's size and height on the page.
    if (before) at.translate(beside->x() - before->x(), 0);
    button->setGeometry(at);
    QObject::connect(button, &QPushButton::clicked, page, [page] { ShowScenesDialog(page); });
    // A child added to a page that is already visible stays hidden until it is shown itself.
    button->show();
    return button;
}

}  // namespace jyt::ui
