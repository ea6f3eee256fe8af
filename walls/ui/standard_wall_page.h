// SPDX-License-Identifier: GPL-3.0-or-later
// The standard wall editor (dialog 103, Walls page with wall type 0): a grid of
// up to 5 x 5 cells filled with receivers by drag and drop or by the cell
// pop-up menu, the wall name, the bezel correction, Save and Cancel.
//
// The keyboard does what the mouse does: Enter on the receivers list places
// the selected receiver into the cell that had the focus last (else the first
// empty cell), the list's menu into any cell; the Menu key or Shift+F10 on a
// cell opens its pop-up menu, Delete empties it. All of them place through
// PlaceInCell, as a drop does.
//
// A new wall is composed when the page is made without a wall (the chooser's
// request); a stored wall of Type 0 is opened when it is made with the wall's
// number (the Management page's request). Save stores the wall and
// configures its receivers, then shows the Management page; Cancel and every
// other way of leaving the page undo the membership changes made on it.
//
// A stored wall of more than 5 cells across or 5 lines (only an imported file
// makes one) shows the part of its grid that fits the 5 x 5 raster at its top
// left: a cell is shown when its place and line are below 5 and its index
// below 25. The wall keeps its Rows and Columns; cells from index 25 on are
// neither shown nor written.
#pragma once

#include <QPoint>
#include <array>
#include <cstdint>
#include <optional>

#include "devices/ui/page_events_qt.h"
#include "model/wall_record.h"
#include "uikit/dialog.h"
#include "uikit/navigation.h"
#include "walls/bezel.h"
#include "walls/ui/wall_owners.h"

namespace jyt::ui {

class DragSession;
class ListBox;

// What the page edits; the drag hooks and the cell pop-up menu read it too.
struct StandardWallState {
    // StationID per cell index (0 = empty); cells beyond across x lines keep
    // their receiver until the page closes.
    std::array<uint32_t, model::kMaxCells> cells{};
    // The cells as loaded from the stored wall (all 0 for a new wall).
    std::array<uint32_t, model::kMaxCells> loaded{};
    int across = 1;  // cells per line, stored as Rows
    int lines = 1;   // number of lines, stored as Columns
    bool composing = false;  // a new wall is being composed
    bool saved = false;      // Save ran: leaving the page keeps the membership
};

class StandardWallPage : public Dialog, public PageLeaveCheck {
    Q_OBJECT
public:
    // wall: the stored wall to open; nullopt composes a new wall.
    StandardWallPage(QWidget* parent, std::optional<uint32_t> wall);
    ~StandardWallPage() override;

    StandardWallState& State() { return state_; }
    const StandardWallState& State() const { return state_; }
    // The bezel widths of the wall, millimetres: cleared for a new wall, the
    // stored ones for a stored wall, set by dialog 108, stored by Save.
    walls::BezelWidths& Bezels() { return bezels_; }
    // The drags of the cells and the receivers list.
    DragSession& Drag() const { return *drag_; }
    // True when the StationID sits in one of the 25 cells (0 never does).
    bool Holds(uint32_t stationId) const;

    ListBox* Receivers() const;
    QWidget* Cell(int index) const;
    // A command of the page: its buttons and selectors, the posted new-wall
    // command 2001 and the cell pop-up menu's commands.
    void RunCommand(int id, int code);
    // What the drop message does, for a drop at this screen point.
    void Drop(QPoint screenPos);
    // The one way a receiver from outside the grid goes into a cell (a drop
    // from the list, the cell menu, the keyboard): a receiver of another wall
    // is moved only when the operator says Yes (OtherWalls::Claim). The cell's
    // former occupant leaves the wall. False when nothing was placed.
    bool PlaceReceiver(int cell, uint32_t stationId);
    // The other stored walls' receivers, as the list shows them taken.
    const OtherWalls& Owners() const { return owners_; }
    // Enter on the list: the selected receiver into TargetCell(). False when
    // nothing was placed (none selected, taken, no cell, not editing).
    bool PlaceSelectedReceiver();
    // The cell that had the focus last while it is shown, else the first
    // empty cell shown; -1 when none.
    int TargetCell() const;

    // The message shown when all wall numbers are taken (for tests).
    static QString NoFreeNumberText();

    // True when the open wall differs from what was loaded (or, for a new
    // wall, from the empty grid it started as): cells, name, size or bezels.
    bool Unsaved() const;
    // Leaving with unsaved changes asks Save / Discard / Cancel.
    bool MayLeavePage(const PageRequest& next) override;

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    uint32_t SelectedFreeReceiver() const;
    void RunListMenu(QPoint screenPos);
    void ShowComposing(bool show);
    void LayOutGrid();
    void NewWall();
    void LoadWall(int number);
    int GridCells() const;
    bool CellPlace(int i, int* place, int* line) const;
    void PlaceInCell(int cell, uint32_t stationId);
    // The control a drop at this screen point would go to (a cell or the waste
    // bin), for the drag's highlight; nullptr for none.
    QWidget* DropTargetAt(QPoint screenPos) const;
    void TakeOutOfCell(int cell);
    void SetCellText(int cell, const QString& text);
    void UndoMembership();
    // What the page would store, to compare with what it opened.
    struct Snapshot {
        std::array<uint32_t, model::kMaxCells> cells{};
        QString name;
        walls::BezelWidths bezels;
        int across = 1, lines = 1;
        bool operator==(const Snapshot&) const;
    };
    Snapshot Current() const;
    // Save without leaving: false when nothing was stored (no free number, or
    // the operator did not want an empty wall).
    bool Store();
    void Save();
    void Cancel();
    int CellUnder(QPoint screenPos) const;
    bool Over(int id, QPoint screenPos) const;

    std::optional<uint32_t> wall_;  // the stored wall edited; nullopt: a new one
    OtherWalls owners_;
    StandardWallState state_;
    walls::BezelWidths bezels_;
    int targetCell_ = -1;  // the cell that had the focus last
    Snapshot opened_;  // the wall as it was opened
    bool cancelled_ = false;  // Cancel ran: the work is thrown away
    DragSession* drag_;  // a child of the page
    // The receivers list follows the devices; the cells are redrawn with it.
    PageEventListener events_;
};

}  // namespace jyt::ui
