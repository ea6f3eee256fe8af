// SPDX-License-Identifier: GPL-3.0-or-later
#include "walls/ui/standard_wall_page.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <string>

#include "common/text_catalogue.h"
#include "uikit/controls.h"
#include "uikit/drawing.h"
#include "uikit/fonts.h"
#include "uikit/navigation.h"
#include "uikit/window_services.h"
#include "devices/commands.h"
#include "net/properties.h"
#include "res/dialogs/standard_wall.h"
#include "walls/apply.h"
#include "walls/ui/accessible_names.h"
#include "walls/ui/apply_note.h"
#include "walls/ui/bezel_dialog.h"
#include "walls/ui/drag.h"
#include "walls/ui/receivers_list.h"
#include "walls/ui/wall_editor.h"
#include "model/wall_record.h"

namespace jyt::ui {
namespace {

enum : int {
    kCaption = 2000, kNewWallCommand = 2001, kNameLabel = 2002, kSave = 2003, kCancelButton = 2004,
    kName = 2005, kRowsLabel = 2006, kColumnsLabel = 2007, kTimesLabel = 2008, kShowAllIds = 2009,
    kBezel = 2011, kRows = 2012, kColumns = 2013, kTxName = 2015, kWallNumber = 2016, kGrid = 3002,
};
constexpr int kComposingControls[] = {kRows, kColumns, kTimesLabel, kRowsLabel, kColumnsLabel, kSave,
                                      kCancelButton, kBezel, kNameLabel, kName, kWasteBin};
constexpr int kSizeControls[] = {kRows, kColumns, kTimesLabel, kRowsLabel, kColumnsLabel};
constexpr int kRaster = 5;       // the grid is centred in a 5 x 5 raster
constexpr int kNameChars = 16;
constexpr int kOverMargin = 3;   // "over a control": inside its rectangle shrunk by 3 pixels

QString Q(const std::string& s) { return QString::fromStdString(s); }
QString T(const TextDef& t) { return Q(LookUpText(t)); }

void RedrawEntry(uint32_t stationId) { RedrawReceiverEntry(stationId); }

}  // namespace

// The cells a grid of across x lines has, at most the 25 the page can hold.
int StandardWallPage::GridCells() const {
    return int(model::CellCount(uint32_t(std::max(state_.across, 0)), uint32_t(std::max(state_.lines, 0))));
}

// Where cell index i sits, when it can be shown: place and line below 5.
bool StandardWallPage::CellPlace(int i, int* place, int* line) const {
    if (state_.across <= 0 || i >= GridCells()) return false;
    *place = i % state_.across;
    *line = i / state_.across;
    return *place < kRaster && *line < kRaster;
}

bool StandardWallPage::Holds(uint32_t stationId) const {
    const auto& cells = state_.cells;
    return stationId != 0 && std::find(cells.begin(), cells.end(), stationId) != cells.end();
}

QString StandardWallPage::NoFreeNumberText() {
    return QStringLiteral("All %1 wall numbers are taken. Delete a wall on the Management page before "
                          "creating a new one.")
        .arg(model::kWallNumbers);
}

StandardWallPage::StandardWallPage(QWidget* parent, std::optional<uint32_t> wall)
    : Dialog(kDialog103, parent), wall_(wall), owners_(wall), drag_(new DragSession(this)),
      events_(this, kPageWalls, [this](const model::Event& e) {
          if (FollowReceivers(Receivers(), e))
              for (int i = 0; i < kCellCount; ++i)
                  if (QWidget* cell = Cell(i)) cell->update();
          DescribeEntries(Receivers(), owners_);
      }) {
    // 1. Place, caption font, wall type.
    PlacePage(this);
    if (QWidget* c = Control(kCaption)) c->setFont(CaptionFont());

    // 2. Size selectors.
    for (int id : {kRows, kColumns})
        if (auto* box = ControlAs<QComboBox>(id))
            for (int n = 1; n <= kRaster; ++n) box->addItem(QString::number(n));
    state_.across = state_.lines = 1;

    // 3. Membership from the stored walls.
    const model::MembershipIndex index = model::MembershipIndex::Read();
    for (const model::MembershipIndex::Wall& stored : index.Walls())
        for (const std::string& id : stored.cells)
            if (!id.empty()) model::SetWallMembership(id, stored.name, 1);

    // 4. The receivers, drawn by the page.
    ListBox* list = Receivers();
    // Members of another stored wall (of any kind) and receivers placed in a
    // cell are taken; the entry names the other wall.
    SetUpReceiversList(
        list, [this](uint32_t id) { return id != 0 && (Holds(id) || owners_.HolderOf(id)); },
        [this](uint32_t id) { return owners_.HolderOf(id); });
    FillReceiversList(list);
    DescribeEntries(list, owners_);

    // 5. No wall open yet.
    state_.composing = false;
    ShowComposing(false);

    // 6, 7. The edited wall.
    SetControlText(Control(kWallNumber), QString::number(wall_ ? int(*wall_) : -1));
    if (!wall_) {
        QPointer<StandardWallPage> guard(this);
        QTimer::singleShot(0, this, [guard] {
            if (guard) guard->RunCommand(kNewWallCommand, kClicked);
        });
    } else {
        LoadWall(int(*wall_));
    }

    // 8. The show-all-IDs button names what it will do.
    SetControlText(Control(kShowAllIds),
                   T(devices::g_showAllIds ? text::kEditorStopShowAllIds : text::kEditorShowAllIds));

    // 9. Selectors, name length, saved.
    if (auto* box = ControlAs<QComboBox>(kRows)) box->setCurrentIndex(std::clamp(state_.across, 1, kRaster) - 1);
    if (auto* box = ControlAs<QComboBox>(kColumns)) box->setCurrentIndex(std::clamp(state_.lines, 1, kRaster) - 1);
    // The limit binds what is typed; a longer stored name (an import can make
    // one) stays whole instead of being cut by the edit.
    if (auto* e = ControlAs<QLineEdit>(kName)) e->setMaxLength(std::max(kNameChars, int(e->text().size())));
    state_.saved = false;

    // 10. Texts from the catalogue.
    TranslateDialog(this, {kCaption, kNewWallCommand, kNameLabel, kSave, kCancelButton, kRowsLabel,
                           kColumnsLabel, kBezel});
    // The grid is drawn with the stored Rows as the cells across a line and
    // Columns as the lines: the selectors are labelled the way it is drawn.
    SetControlText(Control(kRowsLabel), T(text::kGridAcross));
    SetControlText(Control(kColumnsLabel), T(text::kGridDown));

    // 11. Drags from the list.
    drag_->InstallStandardListDrag(
        list, [this] { return state_.composing || wall_.has_value(); }, [this](uint32_t id) { return Holds(id); });
    drag_->SetDropTargetHook([this](QPoint at) { return DropTarget{DropTargetAt(at), {}}; });

    // Painters of the cells and the waste bin. The painter sizes a button to
    // its bitmap; sized now, the first paint is not clipped to the template.
    const QSize cellSize = LoadBitmap(kBmpCellEmpty).size();
    for (int i = 0; i < kCellCount; ++i)
        if (QWidget* c = Cell(i); c && !cellSize.isEmpty()) c->resize(cellSize);
    if (QWidget* bin = Control(kWasteBin)) {
        const QSize binSize = LoadBitmap(kBmpWasteBin).size();
        if (!binSize.isEmpty()) bin->resize(binSize);
    }
    for (int i = 0; i < kCellCount; ++i)
        if (auto* b = qobject_cast<OwnerButton*>(Cell(i))) {
            b->SetPainter([this, i](OwnerButton* button, QPainter& p) {
                const uint32_t id = state_.cells[size_t(i)];
                DrawBitmapButton(button, p,
                                 id == 0 ? kBmpCellEmpty : model::IsKnownDevice(id) ? kBmpCellKnown : kBmpCellUnknown);
                if (button->hasFocus()) DrawFocusFrame(p, button->rect());
            });
            // The keyboard's cell menu, Delete, and the cell Enter places into.
            b->setFocusPolicy(Qt::StrongFocus);
            b->installEventFilter(this);
        }
    if (list) list->installEventFilter(this);
    if (list) list->viewport()->installEventFilter(this);
    if (auto* b = ControlAs<OwnerButton>(kWasteBin))
        b->SetPainter([](OwnerButton* button, QPainter& p) { DrawBitmapButton(button, p, kBmpWasteBin); });

    // Names for screen readers and automation.
    NameControls(this, {kCaption, kShowAllIds, kRowsLabel, kColumnsLabel, kNameLabel, kBezel, kSave,
                        kCancelButton, kNewWallCommand});
    NameControl(this, kReceiversListId, QStringLiteral("Receivers"));
    NameControl(this, kRows, T(text::kGridAcrossName));
    NameControl(this, kColumns, T(text::kGridDownName));
    NameControl(this, kTimesLabel, QStringLiteral("by"));
    NameControl(this, kName, QStringLiteral("Wall name"));
    NameControl(this, kWasteBin, QStringLiteral("Waste bin"));
    NameControl(this, kGrid, QStringLiteral("Wall cells"));
    NameControl(this, kTxName, QStringLiteral("Transmitter"));
    NameControl(this, kWallNumber, QStringLiteral("Wall number"));
    for (int i = 0; i < kCellCount; ++i) NameControl(this, kFirstCell + i, QStringLiteral("Cell %1").arg(i + 1));
    if (list)
        list->setAccessibleDescription(
            QStringLiteral("Enter places the selected receiver into the cell that had the focus last; the context "
                           "menu into any cell"));
    TieLabel(this, kCaption, kReceiversListId);
    TieLabel(this, kRowsLabel, kRows);
    TieLabel(this, kColumnsLabel, kColumns);
    TieLabel(this, kNameLabel, kName);

    connect(this, &Dialog::command, this, &StandardWallPage::RunCommand);
}

StandardWallPage::~StandardWallPage() {
    // Leaving without Save undoes the membership changes; a page that another
    // standard editor has replaced in the meantime leaves the membership to it.
    auto* live = qobject_cast<StandardWallPage*>(PageHandle(kPageWalls));
    if (!state_.saved && (!live || live == this)) UndoMembership();
}

ListBox* StandardWallPage::Receivers() const { return ControlAs<ListBox>(kReceiversListId); }
QWidget* StandardWallPage::Cell(int index) const {
    return index >= 0 && index < kCellCount ? Control(kFirstCell + index) : nullptr;
}

bool StandardWallPage::event(QEvent* e) {
    if (e->type() == DropEvent::EventType()) {
        Drop(static_cast<DropEvent*>(e)->ScreenPos());
        return true;
    }
    return Dialog::event(e);
}

void StandardWallPage::SetCellText(int cell, const QString& text) {
    if (QWidget* c = Cell(cell)) {
        SetControlText(c, text);
        c->setAccessibleDescription(text);
        c->update();
    }
}

// Hides or shows the composing controls; either way every cell is emptied and
// hidden, the cell arrays and the transmitter are cleared and the grid is 1 x 1.
void StandardWallPage::ShowComposing(bool show) {
    for (int id : kComposingControls)
        if (QWidget* w = Control(id)) w->setVisible(show);
    for (int i = 0; i < kCellCount; ++i) {
        SetCellText(i, {});
        if (QWidget* c = Cell(i)) c->hide();
    }
    state_.cells.fill(0);
    state_.loaded.fill(0);
    SetControlText(Control(kTxName), {});
    for (int id : {kRows, kColumns})
        if (auto* box = ControlAs<QComboBox>(id)) box->setCurrentIndex(0);
    state_.across = state_.lines = 1;
}

void StandardWallPage::LayOutGrid() {
    QWidget* group = Control(kGrid);
    if (!group) return;
    const QRect g = group->geometry();
    const int w = (g.width() - 30) / kRaster, h = (g.height() - 60) / kRaster;
    const int shownAcross = std::clamp(state_.across, 0, kRaster), shownLines = std::clamp(state_.lines, 0, kRaster);
    const int x0 = g.left() + 18 + ((kRaster - shownAcross) * w) / 2;
    const int y0 = g.top() + 50 + ((kRaster - shownLines) * h) / 2;
    for (int i = 0; i < kCellCount; ++i)
        if (QWidget* c = Cell(i)) c->hide();
    for (int i = 0; i < kCellCount; ++i) {
        int place, line;
        if (!CellPlace(i, &place, &line)) continue;
        if (QWidget* c = Cell(i)) {
            c->move(x0 + place * w, y0 + line * h);
            c->show();
        }
    }
}

void StandardWallPage::NewWall() {
    const std::optional<uint32_t> number = model::NextWallNumber();
    if (!number) {
        // Every number names a stored wall: nothing can be composed.
        MessageBox(this, NoFreeNumberText(), ControlText(Control(kNewWallCommand)).replace('\n', ' '),
                   BoxIcon::kWarning);
        ShowPage({kPageWalls, kWallChooser});
        return;
    }
    bezels_ = {};
    ShowComposing(true);
    auto selection = [this](int id) {
        auto* box = ControlAs<QComboBox>(id);
        return box ? std::max(box->currentIndex(), 0) : 0;
    };
    state_.across = selection(kRows) + 1;
    state_.lines = selection(kColumns) + 1;
    LayOutGrid();
    SetControlText(Control(kName), QStringLiteral("Wall%1").arg(*number));
    state_.composing = true;
    wall_.reset();
    opened_ = Current();
}

void StandardWallPage::LoadWall(int n) {
    model::StandardWall wall;
    const std::optional<model::StoredWall> stored = n < 0 ? std::nullopt : model::StoredWall::Read(uint32_t(n));
    if (!stored || !model::ReadStandardWall(uint32_t(n), &wall)) return;
    ShowComposing(true);
    for (int id : kSizeControls)
        if (QWidget* w = Control(id)) w->hide();
    SetControlText(Control(kName), Q(wall.header.name));
    SetControlText(Control(kTxName), Q(wall.header.txName));
    // Rows and Columns as stored, however large: the cells shown and written
    // stay within the 25 the page has.
    state_.across = int(std::min<uint32_t>(wall.rows, 1000));
    state_.lines = int(std::min<uint32_t>(wall.columns, 1000));
    LayOutGrid();
    for (int i = 0; i < GridCells(); ++i) {
        const std::string text = stored->CellText(uint64_t(i));
        SetCellText(i, Q(text));
        // A number no device can have (past 24 bits) is an empty cell: as a
        // receiver it would make a record of its own when it leaves the wall.
        // So is a text not in canonical decimal ("0012" is not receiver 12).
        const uint32_t id = model::StationIdOf(text);
        state_.cells[size_t(i)] = state_.loaded[size_t(i)] = model::IsStationId(id) ? id : 0;
    }
    bezels_ = {float(wall.bezels.left), float(wall.bezels.top), float(wall.bezels.right),
               float(wall.bezels.bottom)};
    opened_ = Current();
}

void StandardWallPage::TakeOutOfCell(int cell) {
    const uint32_t id = state_.cells[size_t(cell)];
    model::SetCellMembership(id, "", 0, &RedrawEntry);
    state_.cells[size_t(cell)] = 0;
    RedrawEntry(id);
    SetCellText(cell, {});
}

// Puts the receiver into the cell; the former occupant leaves the wall.
void StandardWallPage::PlaceInCell(int cell, uint32_t stationId) {
    if (const uint32_t old = state_.cells[size_t(cell)]) model::SetCellMembership(old, "", 0, &RedrawEntry);
    state_.cells[size_t(cell)] = stationId;
    SetCellText(cell, QString::number(stationId));
    RedrawEntry(stationId);
}

bool StandardWallPage::Over(int id, QPoint p) const {
    QWidget* c = Control(id);
    if (!c || !c->isVisibleTo(this)) return false;
    const QRect r(c->mapToGlobal(QPoint(0, 0)), c->size());
    return r.adjusted(kOverMargin, kOverMargin, -kOverMargin, -kOverMargin).contains(p);
}

int StandardWallPage::CellUnder(QPoint p) const {
    for (int t = 0; t < GridCells(); ++t)
        if (Over(kFirstCell + t, p)) return t;
    return -1;
}

bool StandardWallPage::PlaceReceiver(int cell, uint32_t stationId) {
    if (cell < 0 || cell >= GridCells() || stationId == 0) return false;
    if (!Holds(stationId) && !owners_.Claim(this, stationId)) return false;
    PlaceInCell(cell, stationId);
    if (ListBox* l = Receivers()) {
        DescribeEntries(l, owners_);  // the entry is no other wall's now
        l->viewport()->update();
    }
    return true;
}

QWidget* StandardWallPage::DropTargetAt(QPoint p) const {
    const DragState& d = drag_->State();
    const int s = d.sourceCell;
    if (s >= 0 && s < kCellCount) {
        if (Over(kWasteBin, p)) return Control(kWasteBin);
        const int t = CellUnder(p);
        return t >= 0 && t != s ? Cell(t) : nullptr;
    }
    if (d.draggedReceiver != 0) return Cell(CellUnder(p));
    return nullptr;
}

void StandardWallPage::Drop(QPoint p) {
    const DragState& d = drag_->State();
    const int s = d.sourceCell;
    if (s >= 0 && s < kCellCount) {
        const uint32_t moved = state_.cells[size_t(s)];
        const int t = Over(kWasteBin, p) ? -1 : CellUnder(p);
        if (Over(kWasteBin, p)) {
            TakeOutOfCell(s);
            if (ListBox* l = Receivers()) l->setCurrentRow(-1);
        } else if (t >= 0 && t != s) {
            // Dropped back on its own cell it stays, and nothing is written.
            TakeOutOfCell(s);
            if (ListBox* l = Receivers()) l->setCurrentRow(-1);
            PlaceInCell(t, moved);
        }
    } else if (d.draggedReceiver != 0) {
        const int t = CellUnder(p);
        const uint32_t dragged = d.draggedReceiver;
        drag_->ResetSources();  // the question may take a while; the drag is over
        if (t >= 0) PlaceReceiver(t, dragged);
    }
    drag_->ResetSources();
}

int StandardWallPage::TargetCell() const {
    int place, line;
    if (targetCell_ >= 0 && CellPlace(targetCell_, &place, &line)) return targetCell_;
    for (int i = 0; i < GridCells(); ++i)
        if (state_.cells[size_t(i)] == 0 && CellPlace(i, &place, &line)) return i;
    return -1;
}

uint32_t StandardWallPage::SelectedFreeReceiver() const {
    ListBox* list = Receivers();
    if (!list || !(state_.composing || wall_) || list->Selection() < 0 || !list->item(list->Selection())->isSelected())
        return 0;
    const uint32_t id = list->ItemData(list->Selection());
    // What the list's drag refuses, the keyboard refuses too; a receiver of
    // another wall is placed through the question (PlaceReceiver).
    if (id == 0 || Holds(id)) return 0;
    return id;
}

bool StandardWallPage::PlaceSelectedReceiver() {
    const uint32_t id = SelectedFreeReceiver();
    const int cell = TargetCell();
    if (id == 0 || cell < 0) return false;
    // The same placement as a drop and the menu.
    return PlaceReceiver(cell, id);
}

void StandardWallPage::RunListMenu(QPoint screenPos) {
    const uint32_t id = SelectedFreeReceiver();
    std::vector<MenuItem> items;
    for (int i = 0; i < GridCells(); ++i) {
        int place, line;
        if (!CellPlace(i, &place, &line)) continue;
        items.push_back({CellMenuCommand(i, id), QString::fromStdString(LookUpText(text::kPlaceInCell)).arg(i + 1),
                         id != 0});
    }
    if (items.empty()) return;
    const int chosen = drag_->RunMenu(this, items, screenPos);
    if (chosen != 0 && id != 0) RunCommand(chosen, kClicked);
}

bool StandardWallPage::eventFilter(QObject* watched, QEvent* e) {
    const auto* key = e->type() == QEvent::KeyPress ? static_cast<QKeyEvent*>(e) : nullptr;
    ListBox* list = Receivers();
    if (list && (watched == list || watched == list->viewport())) {
        if (e->type() == QEvent::ContextMenu) {
            auto* c = static_cast<QContextMenuEvent*>(e);
            if (c->reason() == QContextMenuEvent::Mouse) RunListMenu(c->globalPos());
            return true;  // the keyboard's comes as a key press
        }
        if (watched == list && IsEnterKey(key)) {
            PlaceSelectedReceiver();
            return true;
        }
        if (watched == list && IsMenuKey(key)) {
            const int row = list->Selection();
            const QRect r = row >= 0 ? list->visualItemRect(list->item(row)) : QRect();
            RunListMenu(list->viewport()->mapToGlobal(r.isValid() ? r.center() : QPoint(0, 0)));
            return true;
        }
        return Dialog::eventFilter(watched, e);
    }
    const int cell = ControlId(qobject_cast<QWidget*>(watched)) - kFirstCell;
    if (cell < 0 || cell >= kCellCount) return Dialog::eventFilter(watched, e);
    QWidget* c = Cell(cell);
    if (e->type() == QEvent::FocusIn) targetCell_ = cell;
    if (e->type() == QEvent::ContextMenu && static_cast<QContextMenuEvent*>(e)->reason() != QContextMenuEvent::Mouse)
        return true;  // the key press opened it already
    if (IsMenuKey(key)) {
        drag_->RunCellMenu(cell, c->mapToGlobal(c->rect().center()));
        return true;
    }
    if (key && key->key() == Qt::Key_Delete && state_.cells[size_t(cell)] != 0) {
        // As a drop of the cell on the waste bin.
        TakeOutOfCell(cell);
        if (ListBox* l = Receivers()) l->setCurrentRow(-1);
        return true;
    }
    return Dialog::eventFilter(watched, e);
}

void StandardWallPage::UndoMembership() {
    const std::string name = ControlText(Control(kName)).toStdString();
    for (int i = 0; i < GridCells(); ++i) {
        if (state_.cells[size_t(i)]) model::SetCellMembership(state_.cells[size_t(i)], "", 0, &RedrawEntry);
        if (state_.loaded[size_t(i)]) model::SetCellMembership(state_.loaded[size_t(i)], name, 1, &RedrawEntry);
    }
}

bool StandardWallPage::Snapshot::operator==(const Snapshot& o) const {
    return cells == o.cells && name == o.name && across == o.across && lines == o.lines &&
           bezels.left == o.bezels.left && bezels.top == o.bezels.top && bezels.right == o.bezels.right &&
           bezels.bottom == o.bezels.bottom;
}

StandardWallPage::Snapshot StandardWallPage::Current() const {
    Snapshot s;
    // Only the cells Save writes count; cells past the grid keep their receiver.
    for (int i = 0; i < GridCells(); ++i) s.cells[size_t(i)] = state_.cells[size_t(i)];
    s.name = ControlText(Control(kName));
    s.bezels = bezels_;
    s.across = state_.across;
    s.lines = state_.lines;
    return s;
}

bool StandardWallPage::Unsaved() const {
    if (state_.saved || cancelled_ || (!state_.composing && !wall_)) return false;
    return !(Current() == opened_);
}

bool StandardWallPage::MayLeavePage(const PageRequest&) {
    if (!Unsaved()) return true;
    switch (AskUnsavedChanges(this, ControlText(Control(kName)))) {
    case LeaveAnswer::kSave:
        if (!Store()) return false;
        StopShowingReceiverIds();
        return true;
    case LeaveAnswer::kDiscard: return true;  // the page's end undoes the membership
    case LeaveAnswer::kCancel: break;
    }
    return false;
}

bool StandardWallPage::Store() {
    if (!wall_ && !model::NextWallNumber()) {
        MessageBox(this, NoFreeNumberText(), ControlText(Control(kSave)), BoxIcon::kWarning);
        return false;
    }
    const auto& cells = state_.cells;
    if (std::all_of(cells.begin(), cells.begin() + GridCells(), [](uint32_t id) { return id == 0; }) &&
        !AskSaveEmptyWall(this, ControlText(Control(kName))))
        return false;
    state_.saved = true;
    // Members that left the wall or changed their cell go back to hardware
    // control; their new tile, if any, follows with the wall.
    for (int i = 0; i < GridCells(); ++i) {
        const uint32_t was = state_.loaded[size_t(i)];
        if (was != 0 && was != state_.cells[size_t(i)]) net::ReleaseToHardwareControl(was);
    }
    walls::StandardEdit edit;
    edit.editedWall = wall_ ? int(*wall_) : -1;
    edit.rows = uint32_t(state_.across);
    edit.columns = uint32_t(state_.lines);
    edit.cells = state_.cells;
    edit.name = ControlText(Control(kName)).toStdString();
    edit.txName = ControlText(Control(kTxName)).toStdString();
    edit.bezels = bezels_;
    edit.redraw = &RedrawEntry;
    walls::ApplyResult sent;
    if (walls::SaveAndApplyStandardWall(edit, model::ReadLocalClock(), &sent))
        ShowStatusNote(SavedNote(sent));
    else
        ShowStatusNote(T(text::kNoteNotSaved).arg(Q(edit.name)));
    state_.composing = false;
    ShowComposing(false);
    return true;
}

void StandardWallPage::Save() {
    if (Store()) LeaveEditorSaved();
}

void StandardWallPage::Cancel() {
    cancelled_ = true;
    state_.composing = false;
    UndoMembership();
    if (ListBox* l = Receivers()) l->setCurrentRow(-1);
    LeaveEditorCancelled();
}

void StandardWallPage::RunCommand(int id, int code) {
    int cell;
    uint32_t station;
    if (DecodeCellMenuCommand(id, &cell, &station)) {
        PlaceReceiver(cell, station);
        return;
    }
    switch (id) {
    case kNewWallCommand: NewWall(); return;
    case kRows:
    case kColumns:
        if (code != kSelChange) return;
        if (auto* box = ControlAs<QComboBox>(kRows)) state_.across = box->currentIndex() + 1;
        if (auto* box = ControlAs<QComboBox>(kColumns)) state_.lines = box->currentIndex() + 1;
        LayOutGrid();
        return;
    case kSave: Save(); return;
    case kCancelButton: Cancel(); return;
    case kShowAllIds: {
        const bool on = devices::ToggleShowAllIds();
        SetControlText(Control(kShowAllIds), T(on ? text::kStopShowAllIds : text::kShowAllIds));
        NameControl(this, kShowAllIds);
        return;
    }
    case kBezel: bezels_ = RunBezelDialog(this, bezels_); return;
    default: return;
    }
}

}  // namespace jyt::ui
