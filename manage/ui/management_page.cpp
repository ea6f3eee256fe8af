// SPDX-License-Identifier: GPL-3.0-or-later
#include "manage/ui/management_page.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QSignalBlocker>
#include <vector>

#include "model/device_record.h"
#include "common/text_catalogue.h"
#include "uikit/controls.h"
#include "uikit/drawing.h"
#include "uikit/fonts.h"
#include "uikit/navigation.h"
#include "devices/device_view.h"
#include "devices/ui/device_entries.h"
#include "manage/exchange_file.h"
#include "manage/import.h"
#include "manage/ui/exchange_summary.h"
#include "manage/ui/import_questions_qt.h"
#include "manage/ui/wall_preview.h"
#include "manage/wall_release.h"
#include "res/dialogs/management_page.h"
#include "store/store.h"
#include "common/utf8.h"
#include "walls/apply.h"
#include "walls/ui/apply_note.h"
#include "walls/ui/drag.h"
#include "model/wall_record.h"

namespace jyt::ui {
namespace {

// In pixels, on all four sides. For a list that spans x 100 to 399 on the screen, drops count from
// 103 to 396.
constexpr int kDropMargin = 3;  // a drop counts inside the walls list shrunk by this much

// The wall number a subkey of Walls names: its decimal value, for names the
// program writes ("0" to "254"), so "007" or "x" never aliases another wall.
bool WallNumberOf(const std::string& key, uint32_t* n) {
    // The number is printed again and compared with the key: "007" read as 7 prints as "7", which
    // differs, so the key is refused. The parse comes first because callers pass *n uninitialised;
    // it may be read only once the parse has succeeded.
    return ParseStationId(key, n) && std::to_string(*n) == key;
}

// An entry of the walls list whose text for screen readers is read when asked,
// so it follows the badge as the preview does (a transmitter coming online
// only redraws the entry).
class WallEntry : public QListWidgetItem {
public:
    WallEntry(const QString& name, uint32_t n) : QListWidgetItem(name), n_(n) {
        setData(Qt::UserRole, QVariant::fromValue<uint>(n));
    }
    QVariant data(int role) const override {
        if (role != Qt::AccessibleTextRole && role != Qt::ToolTipRole && role != Qt::AccessibleDescriptionRole)
            return QListWidgetItem::data(role);
        const auto preview = ReadWallPreview(n_, false, false);
        if (!preview) return QString();
        // The badge may show the transmitter's name cut: the tooltip and the
        // description give it whole.
        if (role == Qt::AccessibleTextRole) return WallPreviewAccessibleText(*preview);
        return preview->transmitterName;
    }

private:
    uint32_t n_;
};

// Changes the selection without the list's own signals, so no command follows from it; the
// selection model is not blocked, so the view still shows the change. An index of -1 needs both
// calls: clearSelection() leaves the current entry in place, and setCurrentRow(-1) drops that too.
void SelectSilently(QListWidget* list, int index) {
    const QSignalBlocker block(list);
    if (index < 0) {
        list->clearSelection();
        list->setCurrentRow(-1);
    } else {
        list->setCurrentRow(index);
    }
}

QString T(const TextDef& t) { return QString::fromStdString(LookUpText(t)); }
QString Q(const std::string& s) { return QString::fromStdString(s); }

// "Lobby", "Stage" as the questions and notes name walls.
QString QuotedNames(const std::vector<std::string>& names) {
    QStringList quoted;
    for (const std::string& n : names) quoted << QStringLiteral("\"%1\"").arg(Q(n));
    return quoted.join(QStringLiteral(", "));
}

QString ReleasedPhrase(int n) { return n == 0 ? T(text::kDeleteNoneReleased) : ReceiversPhrase(n); }

// An unreadable header gives an empty name, so code that deletes a wall has to ask for its name
// beforehand.
std::string WallName(uint32_t n) {
    model::WallHeader header;
    return model::ReadWallHeader(n, &header) ? header.name : std::string();
}

}  // namespace

QWidget* CreateManagementPage(QWidget* parent, manage::DeletedWalls* deleted) {
    return new ManagementPage(parent, deleted);
}

// Sets up painters, dragging and event filters, fills both lists, and then lets the transmitter
// selection follow the selected wall. NameControls comes after the translation because it copies
// the texts shown. The command signal is connected last, so nothing done here reaches RunCommand.
// A given deleted is not owned and must outlive the page; with null the page uses ownDeleted_,
// whose undo ends with the page.
ManagementPage::ManagementPage(QWidget* parent, manage::DeletedWalls* deleted)
    : Dialog(kDialog104, parent), drag_(new DragSession(this)), deleted_(deleted ? deleted : &ownDeleted_),
      events_(this, kPageManagement, [this](const model::Event& e) { Hear(e); }) {
    PlacePage(this);
    setAccessibleName(QString::fromStdString(LookUpText(text::kTabManagement)));
    for (int id : {kTransmittersCaption, kWallsCaption})
        if (QWidget* w = Control(id)) w->setFont(CaptionFont());

    if (ListBox* tx = Transmitters()) {
        MeasureListItem(tx, kBmpTransmitterEntry);
        // Stays empty when there is no transmitters list; DraggedTransmitter then answers 0, which
        // means that nothing is dragged.
        transmitterDrag_.emplace(*drag_, tx);
    // While a transmitter is dragged, the wall entry a drop would bind is framed.
    drag_->SetDropTargetHook([this](QPoint at) -> DropTarget {
        ListBox* walls = Walls();
        // Wall entries are targets only while a transmitter is dragged; otherwise row is -1 and
        // the empty target is returned.
        const int row = DraggedTransmitter() != 0 ? WallEntryAt(at) : -1;
        if (!walls || row < 0) return {};
        return {walls->viewport(), walls->visualItemRect(walls->item(row))};
    });
        tx->SetPainter([](ListBox*, QPainter& p, const ListBox::Item& item) {
            if (item.index < 0) return;
            DrawListItem(p, item.rect, item.text, item.selected ? kBmpTransmitterSelected : kBmpTransmitterEntry,
                         item.selected ? kTextOnSelected : kTextOnEntry);
        });
    }
    if (ListBox* walls = Walls()) {
        MeasureListItem(walls, kBmpWallEntry);
        walls->SetPainter([](ListBox* list, QPainter& p, const ListBox::Item& item) {
            if (item.index < 0) return;
            // The wall is read from the store at each paint, so after a change Hear and BindToWall
            // need only redraw its entry.
            const auto preview =
                ReadWallPreview(list->ItemData(item.index), item.selected, WallsListScrolled(list));
            if (preview) DrawWallPreview(p, item.rect, *preview);
            if (list->hasFocus() && item.index == list->currentRow()) DrawFocusFrame(p, item.rect);
        });
        walls->installEventFilter(this);
        // Qt sends the context menu events of the mouse to the viewport and key presses to the
        // list, so the filter watches both.
        walls->viewport()->installEventFilter(this);
    }
    SetControlText(Control(kBindButton), QString::fromStdString(LookUpText(text::kBindTransmitter)));
    FillTransmitters();
    FillWalls();
    SyncTransmitterSelection();
    TranslateDialog(this, {kTransmittersCaption, kWallsCaption, kExportButton, kImportButton,
                           kDeleteWallButton, kSetAllWallsButton});
    NameControls();
    // There may be something to undo already, since a given deleted can hold walls removed before
    // this page was made.
    ShowUndo();
    connect(this, &Dialog::command, this, &ManagementPage::RunCommand);
}

void ManagementPage::Hear(const model::Event& e) {
    const uint32_t id = e.stationId;
    switch (e.kind) {
    case model::EventKind::DeviceChanged:
        // Past this point id is not 0, so the 0 that stands in for an unreadable header below
        // matches no event.
        if (id == 0) return;
        if (model::Read(id, model::device::kRole) == model::Role::Transmitter)
            AddDeviceEntry(Transmitters(), id, EntryTail::DeviceName, true);
        if (ListBox* walls = Walls())
            for (int i = 0; i < walls->count(); ++i) {
                model::WallHeader header;
                if ((model::ReadWallHeader(walls->ItemData(i), &header) ? header.boundTxId : 0) == id)
                    walls->RedrawEntry(i);
            }
        break;
    case model::EventKind::DeviceRemoving:
    case model::EventKind::DeviceRemoved:
        // The role is taken from the event rather than from the device's record, which may be gone
        // by now.
        if (e.role == model::Role::Transmitter) RemoveDeviceEntry(Transmitters(), id);
        break;
    default:
        break;
    }
}

ListBox* ManagementPage::Transmitters() const { return ControlAs<ListBox>(kManagementTransmitters); }
ListBox* ManagementPage::Walls() const { return ControlAs<ListBox>(kManagementWalls); }

void ManagementPage::NameControls() {
    for (int id : {kTransmittersCaption, kWallsCaption, kExportButton, kImportButton, kDeleteWallButton,
                   kSetAllWallsButton, kDeleteAllWallsButton, kSetWallButton, kBindButton})
        if (QWidget* w = Control(id)) w->setAccessibleName(ControlText(w));
    if (QWidget* b = Control(kBindButton))
        b->setAccessibleDescription(QStringLiteral("Binds the transmitter selected in the transmitters list to the "
                                                   "wall selected in the walls list and applies the wall"));
    if (QWidget* w = Control(kManagementWalls))
        w->setAccessibleDescription(QStringLiteral("Enter opens the selected wall; its context menu binds the "
                                                   "selected transmitter to it"));
    const std::pair<int, int> captions[] = {{kTransmittersCaption, kManagementTransmitters},
                                            {kWallsCaption, kManagementWalls}};
    for (auto [caption, list] : captions) {
        auto* label = ControlAs<QLabel>(caption);
        QWidget* l = Control(list);
        if (!label || !l) continue;
        // The buddy link lets a mnemonic in the caption move the focus to its list; the same text
        // becomes the list's accessible name.
        label->setBuddy(l);
        l->setAccessibleName(label->text());
    }
}

void ManagementPage::FillTransmitters() {
    ListBox* list = Transmitters();
    if (!list) return;
    // Without the blocker, each setCurrentRow() below would send a selection change. The
    // transmitter added last ends up current, which the constructor corrects through
    // SyncTransmitterSelection.
    const QSignalBlocker block(list);
    list->clear();
    for (const model::DeviceRecord& r : model::ReadDevices()) {
        if (!r.IsTransmitter()) continue;
        list->setCurrentRow(
            list->AddEntry(QString::fromStdString(devices::ListEntryText(r.stationId, r.deviceName)), r.stationId));
    }
}

// Rebuilds the entries from the store, which makes it the refresh callback of an import as well.
// The wall added last ends up current, whatever was selected before; as signals are blocked, the
// transmitters list does not follow by itself.
void ManagementPage::FillWalls() {
    ListBox* list = Walls();
    if (!list) return;
    const QSignalBlocker block(list);
    list->clear();
    for (const std::string& key : model::WallKeyNames()) {
        uint32_t n;
        if (!WallNumberOf(key, &n)) continue;
        const auto preview = ReadWallPreview(n, false, false);
        if (!preview) continue;
        auto* entry = new WallEntry(preview->name, n);
        list->addItem(entry);
        list->setCurrentItem(entry);
    }
}

void ManagementPage::RunCommand(int id, int code) {
    switch (id) {
    case kManagementWalls:
        if (code == kSelChange) WallSelectionChanged();
        else if (code == kDoubleClick) OpenSelectedWall();
        return;
    case kExportButton: return Export();
    case kImportButton: return Import();
    case kDeleteWallButton: return DeleteSelectedWall();
    case kSetAllWallsButton: return SetAllWalls();
    case kDeleteAllWallsButton: return DeleteAllWalls();
    case kSetWallButton: return SetSelectedWall();
    case kBindButton: BindSelectedTransmitter(); return;
    case kUndoDeleteButton: return UndoDelete();
    default: return;
    }
}

void ManagementPage::WallSelectionChanged() {
    ListBox* walls = Walls();
    ListBox* tx = Transmitters();
    // With no wall selected the transmitters list is left as it is; clearing it in that case is up
    // to SyncTransmitterSelection.
    if (!walls || !tx || walls->Selection() < 0) return;
    const uint32_t n = walls->ItemData(walls->Selection());
    uint32_t station;
    int index = -1;
    model::WallHeader header;
    model::ReadWallHeader(n, &header);
    // txName selects a transmitter only when it parses as a station ID; otherwise index stays -1
    // and the transmitters list ends up with no selection.
    if (ParseStationId(header.txName, &station)) index = tx->FindData(station);
    SelectSilently(tx, index);
}

void ManagementPage::OpenSelectedWall() {
    ListBox* walls = Walls();
    if (!walls || walls->Selection() < 0) return;
    const uint32_t n = walls->ItemData(walls->Selection());
    model::WallHeader header;
    model::ReadWallHeader(n, &header);
    const int type = int(header.type);
    ShowPage({kPageWalls, type, n});
}

void ManagementPage::SyncTransmitterSelection() {
    ListBox* walls = Walls();
    if (walls && walls->Selection() >= 0) return WallSelectionChanged();
    if (ListBox* tx = Transmitters()) SelectSilently(tx, -1);
}

// Expects at least one wall and has to run before Delete, because names and receiver counts come
// from the stored walls. Receivers are added up over the walls: two walls with 3 and 2 releasable
// receivers ask about 5.
bool ManagementPage::ConfirmDelete(const std::vector<uint32_t>& listed) {
    std::vector<std::string> names;
    int receivers = 0;
    for (uint32_t n : listed) {
        names.push_back(WallName(n));
        receivers += manage::ReleasableReceivers(n);
    }
    // The arg() call with several strings fills the markers in one pass, so a wall that is named
    // "%2" appears under that name instead of taking the receivers' text.
    const QString question =
        listed.size() == 1
            ? T(text::kDeleteWallQuestion).arg(Q(names.front()), ReleasedPhrase(receivers))
            : T(text::kDeleteAllQuestion)
                  .arg(QString::number(listed.size()), QuotedNames(names), ReleasedPhrase(receivers));
    return MessageBox(this, question, T(text::kDeleteCaption), BoxIcon::kQuestion, kYesNo, kResultNo) == kResultYes;
}

void ManagementPage::AfterDelete(const std::vector<std::string>& names, const manage::ReleaseResult& released) {
    QString note = released.receivers == 0
                       ? T(text::kNoteDeletedNone).arg(QuotedNames(names))
                       : T(text::kNoteDeleted).arg(QuotedNames(names), ReceiversPhrase(released.receivers));
    // With 5 receivers released and 3 of them sent to, the note adds that 2 were not connected.
    if (released.sent < released.receivers) note += T(text::kNoteNotConnected).arg(released.receivers - released.sent);
    ShowStatusNote(note);
    SyncTransmitterSelection();
    ShowUndo();
}

void ManagementPage::DeleteSelectedWall() {
    ListBox* walls = Walls();
    if (!walls || walls->Selection() < 0) return;
    const int index = walls->Selection();
    const uint32_t n = walls->ItemData(index);
    if (!ConfirmDelete({n})) return;
    // Read before Delete, since the note in AfterDelete names the wall when it is no longer
    // stored.
    const std::vector<std::string> names{WallName(n)};
    const manage::ReleaseResult released = deleted_->Delete({n});
    {
        const QSignalBlocker block(walls);
        // takeItem() hands the entry over to the caller, so it has to be deleted here. The blocker
        // keeps the row change from running WallSelectionChanged in between.
        delete walls->takeItem(index);
        // Leaves no wall selected, so AfterDelete clears the transmitter selection too.
        SelectSilently(walls, -1);
    }
    AfterDelete(names, released);
}

void ManagementPage::DeleteAllWalls() {
    ListBox* walls = Walls();
    if (!walls) return;
    std::vector<uint32_t> listed;
    std::vector<std::string> names;
    for (int i = 0; i < walls->count(); ++i) {
        listed.push_back(walls->ItemData(i));
        names.push_back(WallName(listed.back()));
    }
    // An empty list has nothing to name: the Walls key goes as it did.
    if (!listed.empty() && !ConfirmDelete(listed)) return;
    // Runs for an empty list as well; in that case neither a question nor a note appears.
    const manage::ReleaseResult released = deleted_->Delete(listed, true);
    {
        const QSignalBlocker block(walls);
        walls->clear();
    }
    if (!listed.empty()) AfterDelete(names, released);
}

// Has to follow each change of what deleted_ holds, as it is what shows or hides the button. The
// accessible name also lists the walls that an undo would bring back.
void ManagementPage::ShowUndo() {
    QWidget* undo = Control(kUndoDeleteButton);
    if (!undo) return;
    undo->setVisible(deleted_->CanUndo());
    SetControlText(undo, T(text::kUndoDelete));
    undo->setAccessibleName(deleted_->CanUndo() ? T(text::kUndoDeleteName).arg(QuotedNames(deleted_->UndoNames()))
                                                : T(text::kUndoDelete));
}

void ManagementPage::UndoDelete() {
    if (!deleted_->CanUndo()) return;
    const manage::UndoResult undone = deleted_->Undo();
    // Comes after Undo(), which puts the walls back into the store that FillWalls reads.
    FillWalls();
    SyncTransmitterSelection();
    QString note = undone.applied == 0
                       ? T(text::kNoteUndone).arg(QuotedNames(undone.restored))
                       : T(text::kNoteUndoneApplied).arg(QuotedNames(undone.restored), ReceiversPhrase(undone.sent));
    if (undone.sent < undone.receivers) note += T(text::kNoteNotConnected).arg(undone.receivers - undone.sent);
    if (undone.notRestored > 0)
        note += T(text::kNoteUndoNoNumber).arg(QString::number(undone.notRestored));
    ShowStatusNote(note);
    ShowUndo();
}

void ManagementPage::SetSelectedWall() {
    ListBox* walls = Walls();
    if (!walls || walls->Selection() < 0) return;
    ShowStatusNote(ApplyNote(walls::ApplyStoredWall(walls->ItemData(walls->Selection()))));
}

void ManagementPage::SetAllWalls() { manage::ApplyAllWalls(); }

void ManagementPage::Export() {
    const auto path = ChooseFile(WallFileAction::kExport);
    if (!path) return;
    ShowSummary(this, ExportSummaryText(manage::ExportWallsSummarized(*path), QString::fromStdString(*path)));
}

void ManagementPage::Import() {
    const auto path = ChooseFile(WallFileAction::kImport);
    if (!path) return;
    // Lives on the stack for the whole import, which calls it back for each question and each
    // refill; the captured this stays valid because the import runs inside this method.
    QtImportQuestions questions([this] { FillWalls(); });
    const manage::ImportSummary summary = manage::SummarizeImport(manage::ImportWalls(*path, questions));
    ShowSummary(this, ImportSummaryText(summary, QString::fromStdString(*path)));
}

std::optional<std::string> ManagementPage::ChooseFile(WallFileAction action) const {
    // A chooser_ that is set takes the place of the file dialog. An empty result means that no
    // file was chosen, and Export and Import then do nothing.
    std::optional<std::string> path = chooser_ ? chooser_(action) : ChooseWallFile(action);
    // The next dialog, import or export, starts where this file is.
    if (path) RememberWallFileFolder(QString::fromStdString(*path));
    return path;
}

uint32_t ManagementPage::DraggedTransmitter() const { return transmitterDrag_ ? transmitterDrag_->Dragged() : 0; }

void ManagementPage::SetDraggedTransmitter(uint32_t stationId) {
    if (transmitterDrag_) transmitterDrag_->SetDragged(stationId);
}

// Compares in screen coordinates: visualItemRect() is relative to the viewport, so each entry's
// rectangle is mapped before the test. A point inside the list but below its last entry gives -1.
int ManagementPage::WallEntryAt(QPoint screenPos) const {
    ListBox* walls = Walls();
    if (!walls) return -1;
    const QRect inside(walls->mapToGlobal(QPoint(0, 0)), walls->size());
    if (!inside.adjusted(kDropMargin, kDropMargin, -kDropMargin, -kDropMargin).contains(screenPos)) return -1;
    QWidget* viewport = walls->viewport();
    for (int i = 0; i < walls->count(); ++i) {
        const QRect r = walls->visualItemRect(walls->item(i));
        if (QRect(viewport->mapToGlobal(r.topLeft()), r.size()).contains(screenPos)) return i;
    }
    return -1;
}

int ManagementPage::DropTransmitter(QPoint screenPos) {
    // Read before the next line clears it. The drag ends here even when the drop misses the walls.
    const uint32_t transmitter = DraggedTransmitter();
    SetDraggedTransmitter(0);
    drag_->ResetSources();
    ListBox* walls = Walls();
    if (!walls || transmitter == 0) return -1;
    if (const int i = WallEntryAt(screenPos); i >= 0) return BindToWall(i, transmitter);
    return -1;
}

// The common end of a drop, the bind button and the context menu. Returns the number of the wall,
// not its row, or -1 when the row is out of range or transmitter is 0 and nothing was bound.
int ManagementPage::BindToWall(int index, uint32_t transmitter) {
    ListBox* walls = Walls();
    if (!walls || index < 0 || index >= walls->count() || transmitter == 0) return -1;
    const uint32_t n = walls->ItemData(index);
    // Silent, because WallSelectionChanged would now select the transmitter that the wall had
    // before this binding.
    SelectSilently(walls, index);
    const walls::ApplyResult sent = manage::BindTransmitter(n, transmitter);
    walls->RedrawEntry(index);
    const std::string device = model::Read(transmitter, model::device::kDeviceName);
    ShowStatusNote(T(text::kNoteBound)
                       .arg(device.empty() ? QString::number(transmitter) : Q(device), Q(sent.wallName),
                            ApplyNote(sent)));
    return int(n);
}

uint32_t ManagementPage::SelectedTransmitter() const {
    ListBox* tx = Transmitters();
    // Qt can keep an entry current without its being selected; such an entry does not count as a
    // choice.
    if (!tx || tx->Selection() < 0 || !tx->item(tx->Selection())->isSelected()) return 0;
    return tx->ItemData(tx->Selection());
}

int ManagementPage::BindSelectedTransmitter() {
    ListBox* walls = Walls();
    if (!walls || walls->Selection() < 0) return -1;
    // With no transmitter selected this passes 0, for which BindToWall binds nothing and returns
    // -1.
    return BindToWall(walls->Selection(), SelectedTransmitter());
}

void ManagementPage::RunWallMenu(QPoint screenPos) {
    ListBox* walls = Walls();
    ListBox* tx = Transmitters();
    if (!walls || !tx || walls->Selection() < 0) return;
    const uint32_t transmitter = SelectedTransmitter();
    const QString name = transmitter ? tx->item(tx->Selection())->text() : QString();
    constexpr int kBind = 1;
    // Without a selected transmitter the item gets false as its last member and the text that
    // names no device.
    const std::vector<MenuItem> items{
        {kBind, transmitter ? QString::fromStdString(LookUpText(text::kBindTransmitterTo)).arg(name)
                            : QString::fromStdString(LookUpText(text::kBindTransmitter)),
         transmitter != 0}};
    if (drag_->RunMenu(this, items, screenPos) == kBind) BindSelectedTransmitter();
}

bool ManagementPage::eventFilter(QObject* watched, QEvent* e) {
    ListBox* walls = Walls();
    if (!walls || (watched != walls && watched != walls->viewport())) return Dialog::eventFilter(watched, e);
    const auto* key = e->type() == QEvent::KeyPress ? static_cast<QKeyEvent*>(e) : nullptr;
    if (e->type() == QEvent::ContextMenu) {
        auto* c = static_cast<QContextMenuEvent*>(e);
        if (c->reason() != QContextMenuEvent::Mouse) return true;  // the key press opened it already
        // A right click selects the entry under it first, as a left click would.
        const QModelIndex at = walls->indexAt(walls->viewport()->mapFromGlobal(c->globalPos()));
        // Not silent, so the transmitters list follows the wall. A click beside the entries leaves
        // the selection alone, and the menu is then for the wall selected before.
        if (at.isValid()) walls->setCurrentRow(at.row());
        RunWallMenu(c->globalPos());
        return true;
    }
    if (watched == walls && IsMenuKey(key)) {
        const int row = walls->Selection();
        const QRect r = row >= 0 ? walls->visualItemRect(walls->item(row)) : QRect();
        // The menu opens at the middle of the selected entry; with no selection RunWallMenu
        // returns before it shows one.
        RunWallMenu(walls->viewport()->mapToGlobal(r.isValid() ? r.center() : QPoint(0, 0)));
        return true;
    }
    if (watched == walls && IsEnterKey(key)) {
        OpenSelectedWall();
        return true;
    }
    return Dialog::eventFilter(watched, e);
}

bool ManagementPage::event(QEvent* e) {
    // The cast below relies on this test. The event brings only the position used here; which
    // transmitter was dropped comes from the drag state, which DropTransmitter reads and clears.
    if (e->type() == DropEvent::EventType()) {
        DropTransmitter(static_cast<DropEvent*>(e)->ScreenPos());
        return true;
    }
    return Dialog::event(e);
}

}  // namespace jyt::ui
