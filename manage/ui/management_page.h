// SPDX-License-Identifier: GPL-3.0-or-later
// The Management page (page 2, template 104): the transmitters list 3003 and
// the walls list 3004 with a preview per stored wall; binding a transmitter to
// a wall by dragging it onto the wall's entry (or, from the keyboard, by the
// bind button 3020 or the wall entry's context menu, for the transmitter
// selected); applying, opening (double click or Enter), deleting, exporting
// and importing walls.
#pragma once

#include <QPoint>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "devices/ui/page_events_qt.h"
#include "manage/ui/transmitter_drag.h"
#include "manage/wall_undo.h"
#include "manage/ui/wall_file_dialogs.h"
#include "uikit/dialog.h"

namespace jyt::ui {

class DragSession;
class ListBox;

inline constexpr int kTransmittersCaption = 3000, kWallsCaption = 3001;
inline constexpr int kManagementTransmitters = 3003, kManagementWalls = 3004;
inline constexpr int kExportButton = 3005, kImportButton = 3006, kDeleteWallButton = 3007,
                     kSetAllWallsButton = 3008, kDeleteAllWallsButton = 3009, kSetWallButton = 3010,
                     kBindButton = 3020, kUndoDeleteButton = 3021;
// Entry bitmaps of the transmitters list (132 selected, 133 not).
inline constexpr int kBmpTransmitterEntry = 133, kBmpTransmitterSelected = 132;

// deleted: the walls deleted so far, kept by the shell for the program's
// lifetime so that Undo outlives the page; nullptr: the page keeps its own.
QWidget* CreateManagementPage(QWidget* parent, manage::DeletedWalls* deleted = nullptr);

class ManagementPage : public Dialog {
    Q_OBJECT
public:
    explicit ManagementPage(QWidget* parent, manage::DeletedWalls* deleted = nullptr);
    ListBox* Transmitters() const;
    ListBox* Walls() const;

    // Both lists from the store; the entry added last is selected.
    void FillTransmitters();
    void FillWalls();
    // A button or list notification of the page.
    void RunCommand(int id, int code);
    // The drop of the dragged transmitter at a screen position (the drop
    // message): binds it to the wall whose entry lies there and applies the
    // wall. Returns the wall's number, -1 when the drop hit no wall. Clears the
    // dragged transmitter and the drag sources in every case.
    int DropTransmitter(QPoint screenPos);
    // The walls list's entry at a screen position (inside the list shrunk by
    // the drop margin), -1 for none: where a transmitter's drop would bind.
    int WallEntryAt(QPoint screenPos) const;
    // Binds the transmitter selected in the transmitters list to the wall
    // selected in the walls list and applies the wall, as a drop of it on the
    // wall's entry does. Returns the wall's number, -1 when either is missing.
    int BindSelectedTransmitter();
    // The transmitter being dragged from the transmitters list (0: none).
    uint32_t DraggedTransmitter() const;
    void SetDraggedTransmitter(uint32_t stationId);
    DragSession& Drag() const { return *drag_; }
    // How Export and Import ask for the file: the file dialogs, unless a test
    // puts its own chooser in place (nullptr restores the dialogs).
    void SetFileChooser(WallFileChooser chooser) { chooser_ = std::move(chooser); }

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // The one binding of the page: the drop and the keyboard's commands.
    int BindToWall(int index, uint32_t transmitter);
    uint32_t SelectedTransmitter() const;
    void RunWallMenu(QPoint screenPos);
    // A transmitter that comes online gets its entry (selected); one that
    // leaves loses it. The walls a changed device feeds are redrawn (their
    // badge names the transmitter).
    void Hear(const model::Event& event);
    void WallSelectionChanged();
    void OpenSelectedWall();
    void DeleteSelectedWall();
    void DeleteAllWalls();
    // Asks before a delete, naming the walls and the receivers released; No
    // is the default.
    bool ConfirmDelete(const std::vector<uint32_t>& walls);
    void AfterDelete(const std::vector<std::string>& names, const manage::ReleaseResult& released);
    void UndoDelete();
    void ShowUndo();
    // The transmitter of the selected wall is highlighted, none when no wall
    // is selected or the wall has no transmitter.
    void SyncTransmitterSelection();
    void SetSelectedWall();
    void SetAllWalls();
    void Export();
    void Import();
    void NameControls();
    std::optional<std::string> ChooseFile(WallFileAction action) const;

    DragSession* drag_;  // a child of the page
    std::optional<TransmitterDrag> transmitterDrag_;
    WallFileChooser chooser_;
    manage::DeletedWalls ownDeleted_;
    manage::DeletedWalls* deleted_;
    PageEventListener events_;
};

}  // namespace jyt::ui
