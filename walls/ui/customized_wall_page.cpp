// SPDX-License-Identifier: GPL-3.0-or-later
#include "walls/ui/customized_wall_page.h"

#include <QFrame>
#include <QLabel>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QPainter>
#include <QTimer>
#include <string>

#include "model/device_record.h"
#include "common/text_catalogue.h"
#include "uikit/controls.h"
#include "uikit/drawing.h"
#include "uikit/fonts.h"
#include "uikit/navigation.h"
#include "devices/commands.h"
#include "res/dialogs/customized_wall.h"
#include "walls/apply.h"
#include "walls/ui/accessible_names.h"
#include "walls/ui/apply_note.h"
#include "walls/ui/drag.h"
#include "walls/ui/monitor_window.h"
#include "walls/ui/receivers_list.h"
#include "walls/ui/wall_editor.h"

namespace jyt::ui {
namespace {

// Edits a customized wall: receivers from a list become monitor windows on a scaled canvas, where
// they are moved, resized or removed. The model's working copy holds each monitor's place in whole
// millimetres, and the windows and number fields show it. Typed, nudged and resized values go
// through EditPosition and EditSize, while drops write the working copy directly. scale_ and
// canvas_ link millimetres to page pixels and must be laid out before a monitor is placed; without
// a scale nothing is placed or stored. Store hands the result to the core, and the snapshot in
// opened_ tells whether leaving would lose changes.
enum : int {
    kCaption = 1083, kList = 2014, kShowAllIds = 2009, kNameLabel = 2002, kNameEdit = 2005,
    kCanvasWidthLabel = 1098, kCanvasHeightLabel = 1097, kCanvasWidth = 1093, kCanvasHeight = 1094,
    kCanvas = 1095, kStation = 1096,
    kXLabel = 1101, kYLabel = 1102, kWidthLabel = 1084, kHeightLabel = 1085,
    kX = 1099, kY = 1100, kWidth = 1106, kHeight = 1109,
    kXArrows = 1104, kYArrows = 1105, kWidthArrows = 1107, kHeightArrows = 1108,
    kBin = 2125, kApply = 1092, kSave = 1091, kCancel = 1090, kBorderButton = 2011, kUnused = 2015,
};
constexpr int kWallNameChars = 16;
// The receivers list's menu command (above every control and monitor number).
constexpr int kPlaceCommand = 0x7F000001;
// The waste bin takes a drop only well inside its picture.
constexpr int kBinMargin = 3;

QString T(const TextDef& t) { return QString::fromStdString(LookUpText(t)); }

using model::WorkingValue;
uint32_t Working(uint32_t stationId, WorkingValue value) { return model::ReadWorkingValue(stationId, value); }

QLineEdit* EditOf(const Dialog* d, int id) { return d->ControlAs<QLineEdit>(id); }
// A missing edit reads as 0, and so does an empty one, which happens for a moment whenever the
// operator clears a field to type a new number.
int64_t EditNumber(const Dialog* d, int id) {
    const QLineEdit* e = EditOf(d, id);
    return e ? walls::ParseEditNumber(e->text().toStdString()) : 0;
}
// The page's own writes into the edits are no operator's input: only text the
// operator or an accessibility tool puts there is taken.
void ShowNumber(const Dialog* d, int id, int64_t v) {
    if (QLineEdit* e = EditOf(d, id)) {
        const QSignalBlocker quiet(e);
        e->setText(QString::number(v));
    }
}

// The display a receiver reports (0 x 0 when it reports none).
walls::MonitorSize DisplayOf(uint32_t stationId) {
    return {model::Read(stationId, model::device::kMonitorWidth), model::Read(stationId, model::device::kMonitorHeight)};
}

// Monitors placed from the keyboard are stepped this many pixels apart, so
// that one does not hide the one placed before it.
constexpr int kKeyboardCascade = 8, kKeyboardCascadeSteps = 8;

}  // namespace

// The order of the steps matters: the old working copy is dropped, then the wall is loaded or a
// new canvas laid out. The arrow ranges, the buttons and the list drag come after that because
// they depend on width_, height_ and scale_. The snapshot for unsaved changes is taken last.
CustomizedWallPage::CustomizedWallPage(QWidget* parent, std::optional<uint32_t> wall, CanvasSize canvas,
                                       const WallClock& clock)
    : Dialog(kDialog180, parent), wall_(wall), owners_(wall), drag_(new DragSession(this)),
      events_(this, kPageWalls, [this](const model::Event& e) {
          // The monitors; their numbers leave gaps where monitors were removed.
          if (FollowReceivers(Receivers(), e))
              for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
                  if (ControlId(w) >= kFirstMonitor) w->update();
          DescribeEntries(Receivers(), owners_);
      }) {
    PlacePage(this);
    selected_ = previous_ = 0;
    monitorCount_ = 0;
    if (QWidget* w = Control(kCaption)) w->setFont(CaptionFont());
    if (auto* frame = ControlAs<QLabel>(kCanvas)) {
        frame->setFrameStyle(QFrame::Box | QFrame::Plain);
        frame->setLineWidth(1);
        frame->setAlignment(Qt::AlignCenter);
        QPalette pal = frame->palette();
        pal.setColor(QPalette::WindowText, Qt::black);
        frame->setPalette(pal);
    }
    if (ListBox* list = Receivers()) {
        WhiteListBrush(list);
        MeasureListItem(list, kBmpEntry);
        // On the canvas or in another wall (named): taken.
        list->SetPainter([this](ListBox* l, QPainter& p, const ListBox::Item& item) {
            if (item.index < 0) return;
            const uint32_t id = l->ItemData(item.index);
            const std::string* holder = owners_.HolderOf(id);
            const QString text = ShownEntryText(item.text, id, holder);
            if (id != 0 && (model::Read(id, model::device::kCustomize) != 0 || holder))
                DrawListItem(p, item.rect, text, kBmpEntryTaken, kTextOnEntry);
            else
                DrawListItem(p, item.rect, text, item.selected ? kBmpEntrySelected : kBmpEntry,
                             item.selected ? kTextOnSelected : kTextOnEntry);
        });
    }
    if (auto* bin = ControlAs<OwnerButton>(kBin))
        bin->SetPainter([](OwnerButton* b, QPainter& p) { DrawBitmapButton(b, p, kBmpWasteBin); });

    // The working copy is shared model state, not a member of the page, so what an earlier editor
    // left there must go before this wall's monitors are written.
    model::DeleteWorkingCopy();
    nextWall_ = model::NextWallNumber();
    if (!wall_) {
        SetControlText(Control(kNameEdit), QStringLiteral("Wall%1").arg(nextWall_.value_or(0)));
        FillReceiversList(Receivers());
        // The stamp is taken once, when the page opens. Its serial also marks each receiver placed
        // on this canvas, and Edit hands the same stamp to the core.
        stamp_ = model::PackWallStamp(ReadWallClock(clock));
        width_ = canvas.width;
        height_ = canvas.height;
        LayOutCanvas();
    } else {
        LoadWall(int(*wall_));
    }

    struct Arrows { int arrows, edit, high; };
    // The position arrows stop at the canvas size, the size arrows at a fixed 2000 mm. The fixed
    // limit may exceed the canvas: on one 1000 mm wide, a width of 1500 is written back as 1000 by
    // EditSize. A canvas without a size gives the position arrows the range 0 to 0.
    for (Arrows a : {Arrows{kXArrows, kX, width_}, Arrows{kYArrows, kY, height_},
                     Arrows{kWidthArrows, kWidth, walls::kMonitorSizeMax},
                     Arrows{kHeightArrows, kHeight, walls::kMonitorSizeMax}}) {
        auto* u = ControlAs<UpDown>(a.arrows);
        if (!u) continue;
        u->SetBuddy(EditOf(this, a.edit));
        u->SetRange(0, std::max(0, a.high));
        // At an end the arrows stop: X = 0 and Down is still 0, not the far edge.
        u->SetWrap(false);
        const int edit = a.edit;
        // An arrow click can report twice, through valueChanged and through the edit's
        // textChanged. The second run does no harm, since EditPosition and EditSize return when
        // the number equals the working value.
        connect(u, &UpDown::valueChanged, this, [this, edit] { RunCommand(edit, kEditChange); });
        // Text set without typing (an accessibility tool's set-text or
        // replace-text) is taken like typed text; the page's own writes are
        // silent (ShowNumber).
        if (QLineEdit* e = EditOf(this, a.edit))
            connect(e, &QLineEdit::textChanged, this, [this, edit] { RunCommand(edit, kEditChange); });
    }
    SetControlText(Control(kCanvasWidth), QString::number(width_));
    SetControlText(Control(kCanvasHeight), QString::number(height_));
    SetControlText(Control(kShowAllIds),
                   T(devices::g_showAllIds ? text::kEditorStopShowAllIds : text::kEditorShowAllIds));
    if (QLineEdit* e = EditOf(this, kNameEdit)) e->setMaxLength(kWallNameChars);
    DescribeEntries(Receivers(), owners_);
    // Without a scale there is no canvas to drop on, so the list's drag is not installed at all.
    if (scale_) drag_->InstallCustomizedListDrag(Receivers());
    drag_->SetDropTargetHook([this](QPoint at) { return DropTargetAt(at); });
    // The keyboard's way onto the canvas: Enter or the list's menu.
    if (ListBox* list = Receivers()) {
        // Both objects are watched because Qt sends the mouse's context-menu event to the viewport
        // of a scrolling widget, but key presses to the list, which has the focus.
        list->installEventFilter(this);
        list->viewport()->installEventFilter(this);
        list->setAccessibleDescription(QStringLiteral("Enter or the context menu places the selected receiver on the canvas"));
    }
    for (int id : {kApply, kSave})
        if (QWidget* b = Control(id)) b->setEnabled(scale_.has_value());

    // The floating window of a drag shows the would-be corner in millimetres.
    drag_->SetCanvasGeometryHook([this]() -> std::optional<CanvasGeometry> {
        if (!scale_) return std::nullopt;
        return CanvasGeometry{CanvasRect(), scale_->across, scale_->down};
    });

    NameControls(this, {kCaption, kShowAllIds, kNameLabel, kCanvasWidthLabel, kCanvasHeightLabel, kXLabel,
                        kYLabel, kWidthLabel, kHeightLabel, kApply, kSave, kCancel, kBorderButton});
    NameControl(this, kList, ControlText(Control(kCaption)));
    NameControl(this, kNameEdit, ControlText(Control(kNameLabel)));
    NameControl(this, kCanvasWidth, QStringLiteral("Wall width in millimetres"));
    NameControl(this, kCanvasHeight, QStringLiteral("Wall height in millimetres"));
    NameControl(this, kCanvas, QStringLiteral("Wall canvas"));
    NameControl(this, kStation, QStringLiteral("Selected monitor"));
    NameControl(this, kX, QStringLiteral("X (mm)"));
    NameControl(this, kY, QStringLiteral("Y (mm)"));
    NameControl(this, kWidth, QStringLiteral("Width (mm)"));
    NameControl(this, kHeight, QStringLiteral("Height (mm)"));
    NameControl(this, kXArrows, QStringLiteral("X up-down"));
    NameControl(this, kYArrows, QStringLiteral("Y up-down"));
    NameControl(this, kWidthArrows, QStringLiteral("Width up-down"));
    NameControl(this, kHeightArrows, QStringLiteral("Height up-down"));
    NameControl(this, kBin, QStringLiteral("Waste bin"));
    NameControl(this, kUnused, QStringLiteral("Customized wall"));
    TieLabel(this, kNameLabel, kNameEdit);
    TieLabel(this, kXLabel, kX);
    TieLabel(this, kYLabel, kY);
    TieLabel(this, kWidthLabel, kWidth);
    TieLabel(this, kHeightLabel, kHeight);
    TieLabel(this, kCanvasWidthLabel, kCanvasWidth);
    TieLabel(this, kCanvasHeightLabel, kCanvasHeight);

    // The baseline for Unsaved. It is read after setMaxLength, which cuts a longer name to 16
    // characters, and after the monitors are loaded, so opening a wall does not count as a change.
    opened_ = Current();
    connect(this, &Dialog::command, this, &CustomizedWallPage::RunCommand);
}

ListBox* CustomizedWallPage::Receivers() const { return ControlAs<ListBox>(kList); }

// Finds a monitor by number among the direct children. isVisibleTo is used because isVisible is
// false for every child until the page itself is shown, and LoadWall already needs the lookup in
// HasMonitorOf while the page is being built. It also skips a removed monitor, which is hidden but
// not yet deleted. Returns null for a number whose monitor is gone.
MonitorWindow* CustomizedWallPage::Monitor(int id) const {
    for (MonitorWindow* m : findChildren<MonitorWindow*>(QString(), Qt::FindDirectChildrenOnly))
        if (m->Id() == id && m->isVisibleTo(this)) return m;
    return nullptr;
}

bool CustomizedWallPage::HasMonitorOf(uint32_t stationId) const {
    // The mark alone cannot tell: a wall made in the first tenth of a second
    // after midnight has the serial 0, the mark of a receiver not placed.
    for (MonitorWindow* m : findChildren<MonitorWindow*>(QString(), Qt::FindDirectChildrenOnly))
        if (m->StationId() == stationId && m->isVisibleTo(this)) return true;
    return false;
}

// canvas_ keeps right and bottom as left + width and top + height, whereas QRect's own right() and
// bottom() are one less. Hence the rectangle is built from a width and a height.
QRect CustomizedWallPage::CanvasRect() const {
    if (!scale_) return {};
    return QRect(canvas_.left, canvas_.top, canvas_.right - canvas_.left, canvas_.bottom - canvas_.top);
}

// Sets scale_ and canvas_ from width_ and height_. A canvas of 2000 x 1500 mm becomes 400 x 300
// pixels at 5 mm per pixel, and canvas_ is that rectangle at the frame's position on the page.
void CustomizedWallPage::LayOutCanvas() {
    scale_ = walls::LayOutCanvas(width_, height_);
    auto* frame = ControlAs<QLabel>(kCanvas);
    if (!scale_) {
        // Nothing can be drawn on a canvas without a size: say so instead.
        if (frame)
            frame->setText(QStringLiteral("This wall's canvas is %1 x %2 mm: it has no size and cannot be "
                                          "drawn. Cancel leaves the stored wall as it is.")
                               .arg(width_)
                               .arg(height_));
        return;
    }
    if (!frame) return;
    frame->resize(scale_->pixelWidth, scale_->pixelHeight);
    canvas_ = {frame->x(), frame->y(), frame->x() + scale_->pixelWidth, frame->y() + scale_->pixelHeight};
}

// Reads a stored wall into the name, the stamp, the canvas and the working copy, and makes one
// window for each receiver. The monitors are taken only if the canvas has a scale; otherwise the
// page shows the message from LayOutCanvas and none of the records reach the working copy.
void CustomizedWallPage::LoadWall(int number) {
    model::CustomizedWall wall;
    if (model::ReadCustomizedWall(uint32_t(number), &wall)) {
        stamp_ = {wall.header.date, wall.header.serial};
        SetControlText(Control(kNameEdit), QString::fromStdString(wall.header.name));
        // Values past the signed range read as no size.
        width_ = wall.width > uint32_t(INT32_MAX) ? 0 : int32_t(wall.width);
        height_ = wall.height > uint32_t(INT32_MAX) ? 0 : int32_t(wall.height);
        LayOutCanvas();
        if (scale_) {
            for (size_t k = 0; k < wall.monitors.size(); ++k) {
                const model::MonitorRecord& m = wall.monitors[k];
                // Numbers follow the records, skipped ones included. Records for receivers A, A
                // and B give windows kFirstMonitor and kFirstMonitor + 2 while monitorCount_ ends
                // at 3. RunCommand uses the count as the upper end of valid numbers, so it must
                // not be the count of windows.
                const int id = kFirstMonitor + monitorCount_;
                ++monitorCount_;
                // A record that names no receiver keeps its number but gets no
                // window; so does a second record of one receiver, which has one
                // working copy and so one place on the canvas.
                if (!model::IsStationId(m.stationId) || HasMonitorOf(m.stationId)) continue;
                model::Write(m.stationId, model::device::kCustomize, stamp_.serial);
                // The record must be in the working copy before PlaceMonitor runs, which reads the
                // position and size from there. The empty point given to CreateMonitor is only a
                // start.
                model::WriteWorkingMonitor(m);
                PlaceMonitor(CreateMonitor(id, m.stationId, {}));
            }
            drag_->SetMonitorCount(monitorCount_);
        }
    } else {
        LayOutCanvas();
    }
    FillListKeepingMarks();
}

// Adds the usable receivers without changing their kCustomize marks. LoadWall has just written
// those for the monitors on the canvas, and the list's painter reads them to show an entry as
// taken.
void CustomizedWallPage::FillListKeepingMarks() {
    ListBox* list = Receivers();
    if (!list) return;
    for (const model::DeviceRecord& r : model::ReadDevices()) {
        // An entry needs a key, because the key becomes the item's data and 0 there is treated as
        // no receiver by the painter and by the placing code.
        if (!r.IsReceiver() || r.key == 0 || r.macAddress.empty()) continue;
        list->AddEntry(ReceiverEntryText(r.stationId, r.macAddress), r.key);
    }
    // No row starts as current, so Enter cannot place a receiver the operator has not chosen.
    list->setCurrentRow(-1);
}

MonitorWindow* CustomizedWallPage::CreateMonitor(int id, uint32_t stationId, QPoint at) {
    // The window asks the page whether it is selected instead of keeping a flag. A change of
    // selected_ therefore needs only a repaint of the old and the new window.
    auto* m = new MonitorWindow(id, stationId, [this, id] { return selected_ == id; }, this);
    m->setGeometry(at.x(), at.y(), kFloatingSize.width(), kFloatingSize.height());
    connect(m, &QPushButton::clicked, this, [this, id] { RunCommand(id, kClicked); });
    connect(m, &MonitorWindow::resizeRequested, this, [this, id](QSize px) {
        if (selected_ == id) ResizeSelected(px);
    });
    // The page's eventFilter sees the window's keys first; that is how the arrow keys move a
    // monitor and Delete removes it.
    m->installEventFilter(this);
    m->show();
    m->raise();
    return m;
}

void CustomizedWallPage::PlaceMonitor(MonitorWindow* m) {
    if (!m || !scale_) return;
    const uint32_t d = m->StationId();
    // Converts the working millimetres to page pixels, with canvas_ as the origin. The lower limit
    // of one pixel keeps tiny monitors visible: 3 mm at 5 mm per pixel truncates to 0.
    m->setGeometry(scale_->ToPixelsX(Working(d, WorkingValue::kX)) + canvas_.left, scale_->ToPixelsY(Working(d, WorkingValue::kY)) + canvas_.top,
                   std::max(1, scale_->ToPixelsX(Working(d, WorkingValue::kWidth))),
                   std::max(1, scale_->ToPixelsY(Working(d, WorkingValue::kHeight))));
    m->update();
}

void CustomizedWallPage::PostSelect(int id) {
    // The selection runs from the event loop, after the current drop or placement has finished. If
    // the monitor is removed before then, SelectMonitor finds no window and does nothing.
    QTimer::singleShot(0, Qt::PreciseTimer, this, [this, id] { RunCommand(id, kClicked); });
}

// The kStation field is the page's record of the selected receiver. SelectMonitor and
// PlaceReceiver write it together with selected_, and ClearSelectionFields empties it; the edits
// rely on the two agreeing.
uint32_t CustomizedWallPage::SelectedStation() const {
    return model::ParseDecimal(ControlText(Control(kStation)).toStdString());
}

void CustomizedWallPage::RunCommand(int id, int code) {
    // Monitor numbers are tested before the fixed controls. A number left over from a removed
    // monitor still falls in the range, and SelectMonitor then returns without a change.
    if (id >= kFirstMonitor && id < kFirstMonitor + monitorCount_) {
        SelectMonitor(id);
        return;
    }
    switch (id) {
    case kX: if (code == kEditChange) EditPosition(true); break;
    case kY: if (code == kEditChange) EditPosition(false); break;
    case kWidth: if (code == kEditChange) EditSize(true); break;
    case kHeight: if (code == kEditChange) EditSize(false); break;
    case kShowAllIds: {
        const bool on = !devices::g_showAllIds;
        devices::g_showAllIds = on;
        SetControlText(Control(kShowAllIds), T(on ? text::kStopShowAllIds : text::kShowAllIds));
        devices::ShowAllReceiverIds(on);
        break;
    }
    case kApply: Apply(); break;
    case kSave: Save(); break;
    case kCancel: Cancel(); break;
    default: break;
    }
}

// Makes a monitor the selected one and fills the fields from the working copy. The numbers come
// from there and not from the window, because a window's pixels have lost the millimetres cut off
// by the scale.
void CustomizedWallPage::SelectMonitor(int id) {
    MonitorWindow* m = Monitor(id);
    if (!m) return;
    selected_ = id;
    // Repaints the monitor that loses the selection. previous_ is needed because PlaceReceiver
    // changes selected_ before this method runs.
    if (previous_ != id)
        if (MonitorWindow* old = Monitor(previous_)) old->update();
    const uint32_t d = m->StationId();
    SetControlText(Control(kStation), QString::number(d));
    ShowNumber(this, kX, Working(d, WorkingValue::kX));
    ShowNumber(this, kY, Working(d, WorkingValue::kY));
    ShowNumber(this, kWidth, Working(d, WorkingValue::kWidth));
    ShowNumber(this, kHeight, Working(d, WorkingValue::kHeight));
    // The size follows the display only while the receiver reports one.
    const bool sizable = model::Read(d, model::device::kMonitorState) == 1;
    for (int c : {kWidth, kHeight, kWidthArrows, kHeightArrows})
        if (QWidget* w = Control(c)) w->setEnabled(sizable);
    m->SetResizable(sizable);
    m->update();
    previous_ = selected_;
}

// Takes the X or Y edit into the working copy and moves the window. It needs a selected monitor, a
// scale and a valid receiver number in kStation; otherwise the edit has no effect.
void CustomizedWallPage::EditPosition(bool across) {
    if (selected_ == 0 || !scale_) return;
    const uint32_t d = SelectedStation();
    MonitorWindow* m = Monitor(selected_);
    if (!model::IsStationId(d) || !m) return;
    const WorkingValue name = across ? WorkingValue::kX : WorkingValue::kY;
    const int edit = across ? kX : kY;
    const int64_t typed = EditNumber(this, edit);
    // Besides sparing work, this return ends the second report of one change and lets a nudge at
    // the canvas edge pass without a write.
    if (typed == int64_t(Working(d, name))) return;
    // The size comes from the edit, not from the working copy, because EditSize calls this method
    // while the new size is shown but not yet stored. With a canvas of 2000 mm and a width of 500,
    // a typed X of 1800 becomes 1500.
    const uint32_t kept = walls::ClampPosition(typed, EditNumber(this, across ? kWidth : kHeight),
                                               across ? width_ : height_);
    if (int64_t(kept) != typed) ShowNumber(this, edit, kept);
    model::WriteWorkingValue(d, name, kept);
    m->move(scale_->ToPixelsX(Working(d, WorkingValue::kX)) + canvas_.left, scale_->ToPixelsY(Working(d, WorkingValue::kY)) + canvas_.top);
    m->update();
}

// Takes the width or height edit into the working copy and resizes the window. The size is limited
// to the canvas first; then the position gives way if the far edge would stick out.
void CustomizedWallPage::EditSize(bool across) {
    if (selected_ == 0 || !scale_) return;
    const uint32_t d = SelectedStation();
    MonitorWindow* m = Monitor(selected_);
    if (!model::IsStationId(d) || !m) return;
    const WorkingValue name = across ? WorkingValue::kWidth : WorkingValue::kHeight;
    const int edit = across ? kWidth : kHeight;
    const int position = across ? kX : kY;
    const int32_t canvas = across ? width_ : height_;
    const int64_t typed = EditNumber(this, edit);
    if (typed == int64_t(Working(d, name))) return;
    const uint32_t size = walls::ClampSize(typed, canvas);
    // The limited size must be in the edit before EditPosition runs below, which reads it from
    // there.
    if (int64_t(size) != typed) ShowNumber(this, edit, size);
    // A monitor that would stick out moves back first, by the position rule.
    if (EditNumber(this, position) + size > canvas) {
        // At X 1500 on a 2000 mm canvas, a width of 800 would end at 2300, so X becomes 1200. The
        // result is not negative, since the size was already limited to the canvas.
        ShowNumber(this, position, canvas - int64_t(size));
        EditPosition(across);
    }
    model::WriteWorkingValue(d, name, size);
    m->resize(std::max(1, scale_->ToPixelsX(Working(d, WorkingValue::kWidth))), std::max(1, scale_->ToPixelsY(Working(d, WorkingValue::kHeight))));
    m->update();
}

void CustomizedWallPage::ClearSelectionFields() {
    selected_ = 0;  // first: clearing the edits is no edit of a monitor
    for (int id : {kStation, kX, kY, kWidth, kHeight}) SetControlText(Control(id), {});
}

bool CustomizedWallPage::event(QEvent* e) {
    // The drag session reports a finished drag with its own event type; all others go on to the
    // base class.
    if (e->type() == DropEvent::EventType()) {
        Drop(static_cast<DropEvent*>(e)->ScreenPos());
        return true;
    }
    return Dialog::event(e);
}

// Ends a drag. A dragged monitor is removed over the bin or moved within the drop region, and a
// receiver from the list is placed. A release elsewhere changes no monitor, but the drag's sources
// are reset in each case.
void CustomizedWallPage::Drop(QPoint screenPos) {
    DragState& drag = drag_->State();
    const QPoint at = mapFromGlobal(screenPos);
    const walls::PixelPoint p{at.x(), at.y()};
    if (scale_ && drag.sourceMonitor >= 0) {
        const int id = kFirstMonitor + drag.sourceMonitor;
        MonitorWindow* m = Monitor(id);
        QWidget* bin = Control(kBin);
        if (m && bin && bin->geometry().adjusted(kBinMargin, kBinMargin, -kBinMargin, -kBinMargin).contains(at)) {
            // The source is cleared before the removal, so the drag state does not name a monitor
            // that no longer exists.
            drag.sourceMonitor = -1;
            RemoveMonitor(id);
        } else if (m && walls::InDropRegion(p, canvas_)) {
            const uint32_t d = m->StationId();
            const uint32_t w = Working(d, WorkingValue::kWidth), h = Working(d, WorkingValue::kHeight);
            const walls::PixelPoint q = walls::DropCorner(p, scale_->ToPixelsX(w), scale_->ToPixelsY(h), canvas_);
            // The window takes its pixel corner directly, while the working copy gets the clamped
            // millimetres below. The posted selection then shows those in the fields.
            m->move(q.x, q.y);
            // As for a drop from the list: pixels truncate, so a corner pushed
            // to the far edge may still end a few millimetres outside.
            model::WriteWorkingValue(d, WorkingValue::kX,
                              walls::ClampPosition(scale_->ToMillimetresX(q.x - canvas_.left), w, width_));
            model::WriteWorkingValue(d, WorkingValue::kY,
                              walls::ClampPosition(scale_->ToMillimetresY(q.y - canvas_.top), h, height_));
            PostSelect(id);
        }
    } else if (drag.draggedReceiver != 0) {
        // drag refers to the session's live state, so the receiver and its display size are copied
        // out before ResetSources clears it.
        const uint32_t d = drag.draggedReceiver;
        const walls::MonitorSize display{uint32_t(std::max(0, drag.defaultMonitorWidth)),
                                         uint32_t(std::max(0, drag.defaultMonitorHeight))};
        drag_->ResetSources();  // the question may take a while; the drag is over
        PlaceReceiver(d, p, display);
    }
    drag_->ResetSources();
}

// The common way onto the canvas for drops and the keyboard. Returns false, with nothing placed,
// when the canvas has no scale, p is outside the drop region, the receiver already has a monitor
// here, or the claim is refused.
bool CustomizedWallPage::PlaceReceiver(uint32_t stationId, walls::PixelPoint p, walls::MonitorSize display) {
    if (!scale_ || stationId == 0 || !walls::InDropRegion(p, canvas_) || HasMonitorOf(stationId)) return false;
    const uint32_t d = stationId;
    // Claimed before the mark, the number and the working record are written, so a refusal leaves
    // none of them to undo.
    if (!owners_.Claim(this, d)) return false;
    model::Write(d, model::device::kCustomize, stamp_.serial);
    const int id = kFirstMonitor + monitorCount_;
    // Set before the window exists, so its first paint already shows it as selected. previous_
    // stays at the old monitor, which the posted SelectMonitor then repaints.
    selected_ = id;
    // A quarter of the canvas width with the display's aspect ratio: the
    // display's pixels are no millimetres.
    const walls::MonitorSize size = walls::PlacedMonitorSize(display.width, display.height, width_, height_);
    const uint32_t w = size.width, h = size.height;
    const walls::PixelPoint q = walls::DropCorner(p, scale_->ToPixelsX(w), scale_->ToPixelsY(h), canvas_);
    model::MonitorRecord r{d, scale_->ToMillimetresX(q.x - canvas_.left), scale_->ToMillimetresY(q.y - canvas_.top),
                           w, h};
    // Pixels truncate: a corner pushed to the far edge may still end a
    // millimetre outside.
    r.x = walls::ClampPosition(r.x, w, width_);
    // A 1920 x 1080 display on a 2000 x 1500 mm canvas gets 500 x 281 mm, so 56 pixels of height.
    // Dropped at the bottom, its corner is at pixel 244, or 1220 mm, and it would end at 1501; y
    // becomes 1219.
    r.y = walls::ClampPosition(r.y, h, height_);
    model::WriteWorkingMonitor(r);
    MonitorWindow* m = CreateMonitor(id, d, {q.x, q.y});
    m->resize(std::max(1, scale_->ToPixelsX(w)), std::max(1, scale_->ToPixelsY(h)));
    SetControlText(Control(kStation), QString::number(d));
    ShowNumber(this, kX, r.x);
    ShowNumber(this, kY, r.y);
    ShowNumber(this, kWidth, w);
    ShowNumber(this, kHeight, h);
    PostSelect(id);
    // Raised after PostSelect, yet in time: the posted command runs only from the event loop, and
    // by then RunCommand's range includes the new number.
    ++monitorCount_;
    drag_->SetMonitorCount(monitorCount_);
    if (ListBox* list = Receivers()) {
        DescribeEntries(list, owners_);
        list->viewport()->update();
    }
    return true;
}

// Tells a running drag what lies under the cursor: the bin, the page with the rectangle the
// monitor would take, or an empty target where a drop would do nothing. It tests the bin before
// the canvas, as Drop does; a change to the rules of one belongs in the other too.
DropTarget CustomizedWallPage::DropTargetAt(QPoint screenPos) const {
    const DragState& drag = drag_->State();
    const QPoint at = mapFromGlobal(screenPos);
    const walls::PixelPoint p{at.x(), at.y()};
    if (!scale_) return {};
    if (drag.sourceMonitor >= 0) {
        QWidget* bin = Control(kBin);
        if (bin && bin->geometry().adjusted(kBinMargin, kBinMargin, -kBinMargin, -kBinMargin).contains(at))
            return {bin, {}};
    }
    if (!walls::InDropRegion(p, canvas_)) return {};
    // The place the monitor would take, drawn as Drop would put it.
    uint32_t w = 0, h = 0;
    if (drag.sourceMonitor >= 0) {
        const MonitorWindow* m = Monitor(kFirstMonitor + drag.sourceMonitor);
        if (!m) return {};
        w = Working(m->StationId(), WorkingValue::kWidth);
        h = Working(m->StationId(), WorkingValue::kHeight);
    } else if (drag.draggedReceiver != 0 && !HasMonitorOf(drag.draggedReceiver)) {
        // The size is worked out by the same function as in PlaceReceiver, so the outline matches
        // the monitor that a drop creates.
        const walls::MonitorSize size =
            walls::PlacedMonitorSize(uint32_t(std::max(0, drag.defaultMonitorWidth)),
                                     uint32_t(std::max(0, drag.defaultMonitorHeight)), width_, height_);
        w = size.width;
        h = size.height;
    } else {
        return {};
    }
    const int pw = std::max(1, scale_->ToPixelsX(w)), ph = std::max(1, scale_->ToPixelsY(h));
    const walls::PixelPoint q = walls::DropCorner(p, pw, ph, canvas_);
    // The page itself is the target. The cast is needed because this method is const while the
    // target is returned as a changeable widget.
    return {const_cast<CustomizedWallPage*>(this), QRect(q.x, q.y, pw, ph)};
}

bool CustomizedWallPage::PlaceSelectedReceiver() {
    ListBox* list = Receivers();
    // A row can be current without being selected, so both are tested before its receiver is used.
    if (!list || !scale_ || list->Selection() < 0 || !list->item(list->Selection())->isSelected()) return false;
    const uint32_t d = list->ItemData(list->Selection());
    // What the list's drag refuses, the keyboard refuses too.
    if (d == 0 || model::Read(d, model::device::kCustomize) != 0) return false;
    // The corner at the canvas's top left, stepped for each monitor placed.
    const int step = kKeyboardCascade * (monitorCount_ % kKeyboardCascadeSteps);
    // The drop offsets are added because DropCorner takes them off again as half the floating
    // window. With monitorCount_ at 10 the step is 8 x (10 % 8) = 16 pixels, which puts the corner
    // 16 pixels right of and below the canvas corner.
    const walls::PixelPoint p{canvas_.left + walls::kDropOffsetX + step, canvas_.top + walls::kDropOffsetY + step};
    if (!PlaceReceiver(d, p, DisplayOf(d))) return false;
    // The placed monitor takes the keys, so the arrows move it at once.
    if (MonitorWindow* m = Monitor(kFirstMonitor + monitorCount_ - 1)) m->setFocus(Qt::OtherFocusReason);
    return true;
}

// Takes a monitor off the canvas: its mark goes to 0, which frees the receiver in the list, and
// its working record is deleted. monitorCount_ stays, so the number is not given out again on this
// page.
void CustomizedWallPage::RemoveMonitor(int id) {
    MonitorWindow* m = Monitor(id);
    if (!m) return;
    const uint32_t d = m->StationId();
    model::Write(d, model::device::kCustomize, 0);
    // Hiding it makes Monitor and HasMonitorOf pass over the window at once, so the same receiver
    // can be placed again before the deletion happens.
    m->hide();
    m->setObjectName(QString());
    m->setProperty("jytControlId", -1);
    // Deletion has to wait for the event loop, because the Delete key brings control here from
    // within the window's own event handling.
    m->deleteLater();
    if (ListBox* list = Receivers()) list->viewport()->update();
    model::DeleteWorkingMonitor(d);
    ClearSelectionFields();
}

void CustomizedWallPage::NudgeSelected(int dx, int dy) {
    MonitorWindow* m = Monitor(selected_);
    if (!m || !scale_) return;
    const uint32_t d = m->StationId();
    // With X 1495, a width of 500 and a canvas of 2000 mm, a step of 10 to the right would end at
    // 2005, so X becomes 1500. Only the axis that moved is then written.
    const walls::MonitorPlace to = walls::NudgeMonitor(
        {Working(d, WorkingValue::kX), Working(d, WorkingValue::kY)},
        {Working(d, WorkingValue::kWidth), Working(d, WorkingValue::kHeight)}, dx, dy, width_, height_);
    // Through the edits, as if the operator typed the new position.
    if (dx != 0) {
        ShowNumber(this, kX, to.x);
        EditPosition(true);
    }
    if (dy != 0) {
        ShowNumber(this, kY, to.y);
        EditPosition(false);
    }
}

// Takes the size in pixels from dragging the window's edge and passes it through the size edits.
// At X 1500 on a 2000 mm canvas the width stops at 500, so EditSize has no reason to push the
// position back.
void CustomizedWallPage::ResizeSelected(QSize pixels) {
    MonitorWindow* m = Monitor(selected_);
    if (!m || !scale_ || !m->Resizable()) return;
    const uint32_t d = m->StationId();
    // The top-left corner stays: the size stops at the canvas's far edges.
    const int64_t w = std::clamp<int64_t>(scale_->ToMillimetresX(pixels.width()), 1,
                                          std::max<int64_t>(1, int64_t(width_) - Working(d, WorkingValue::kX)));
    const int64_t h = std::clamp<int64_t>(scale_->ToMillimetresY(pixels.height()), 1,
                                          std::max<int64_t>(1, int64_t(height_) - Working(d, WorkingValue::kY)));
    ShowNumber(this, kWidth, w);
    EditSize(true);
    ShowNumber(this, kHeight, h);
    EditSize(false);
}

bool CustomizedWallPage::eventFilter(QObject* watched, QEvent* e) {
    ListBox* list = Receivers();
    const auto* key = e->type() == QEvent::KeyPress ? static_cast<QKeyEvent*>(e) : nullptr;
    if (list && (watched == list || watched == list->viewport())) {
        if (e->type() == QEvent::ContextMenu) {
            auto* c = static_cast<QContextMenuEvent*>(e);
            // Only the mouse's request opens the menu here. The event is consumed either way, so
            // the menu key, handled below, does not open it twice.
            if (c->reason() == QContextMenuEvent::Mouse) RunListMenu(c->globalPos());
            return true;  // the keyboard's comes as a key press
        }
        if (watched == list && IsEnterKey(key)) {
            PlaceSelectedReceiver();
            return true;
        }
        if (watched == list && IsMenuKey(key)) {
            const int row = list->Selection();
            // The menu opens at the middle of the current row, or at the list's top left corner
            // when there is no row.
            const QRect r = row >= 0 ? list->visualItemRect(list->item(row)) : QRect();
            RunListMenu(list->viewport()->mapToGlobal(r.isValid() ? r.center() : QPoint(0, 0)));
            return true;
        }
        return Dialog::eventFilter(watched, e);
    }
    auto* m = qobject_cast<MonitorWindow*>(watched);
    if (!m || !key) return Dialog::eventFilter(watched, e);
    const int step = key->modifiers() & Qt::ShiftModifier ? walls::kShiftArrowStep : walls::kArrowStep;
    int dx = 0, dy = 0;
    switch (key->key()) {
    case Qt::Key_Left: dx = -step; break;
    case Qt::Key_Right: dx = step; break;
    case Qt::Key_Up: dy = -step; break;
    case Qt::Key_Down: dy = step; break;
    case Qt::Key_Delete:
        RemoveMonitor(m->Id());
        return true;
    default: return Dialog::eventFilter(watched, e);
    }
    // NudgeSelected and the edits work on selected_ and the fields, so the monitor with the focus
    // has to be selected before it moves.
    if (selected_ != m->Id()) SelectMonitor(m->Id());
    NudgeSelected(dx, dy);
    return true;
}

void CustomizedWallPage::RunListMenu(QPoint screenPos) {
    ListBox* list = Receivers();
    if (!list || !scale_) return;
    const int row = list->Selection();
    // No selected row gives 0, which leaves the menu's entry disabled, as does a receiver that
    // already carries a mark.
    const uint32_t d = row >= 0 && list->item(row)->isSelected() ? list->ItemData(row) : 0;
    const bool free = d != 0 && model::Read(d, model::device::kCustomize) == 0;
    const std::vector<MenuItem> items{{kPlaceCommand, T(text::kPlaceOnCanvas), free}};
    if (drag_->RunMenu(this, items, screenPos) == kPlaceCommand) PlaceSelectedReceiver();
}

// Collects what the core needs besides the working copy. An editedWall of -1 stands for a new
// wall, and a negative canvas side is sent as 0 because the field is unsigned.
walls::CustomizedEdit CustomizedWallPage::Edit() const {
    walls::CustomizedEdit e;
    e.editedWall = wall_ ? int(*wall_) : -1;
    e.nextWallNumber = nextWall_;
    e.stamp = stamp_;
    e.width = uint32_t(std::max(0, width_));
    e.height = uint32_t(std::max(0, height_));
    e.name = ControlText(Control(kNameEdit)).toStdString();
    return e;
}

// Compares the monitors position by position, so the same monitors in another order count as a
// change.
bool CustomizedWallPage::Snapshot::operator==(const Snapshot& o) const {
    if (name != o.name || monitors.size() != o.monitors.size()) return false;
    for (size_t i = 0; i < monitors.size(); ++i) {
        const model::MonitorRecord &a = monitors[i], &b = o.monitors[i];
        if (a.stationId != b.stationId || a.x != b.x || a.y != b.y || a.width != b.width || a.height != b.height)
            return false;
    }
    return true;
}

CustomizedWallPage::Snapshot CustomizedWallPage::Current() const {
    return Snapshot{model::ReadWorkingCopy(), ControlText(Control(kNameEdit))};
}

// A canvas without a size is never stored, so it has nothing to lose.
bool CustomizedWallPage::Unsaved() const { return !done_ && scale_ && !(Current() == opened_); }

// Asks about unsaved changes before the page is left; false keeps it open. That is the result of
// Cancel and also of a save that fails, so the edits are not lost with the page.
bool CustomizedWallPage::MayLeavePage(const PageRequest&) {
    if (!Unsaved()) return true;
    switch (AskUnsavedChanges(this, ControlText(Control(kNameEdit)))) {
    case LeaveAnswer::kSave:
        if (!Store(true)) return false;
        StopShowingReceiverIds();
        return true;
    case LeaveAnswer::kDiscard: return true;  // the next editor starts a new working copy
    case LeaveAnswer::kCancel: break;
    }
    return false;
}

// Sends the wall to the core, and with save also stores it. On failure it shows a note and leaves
// opened_ and done_ alone, so the changes still count as unsaved.
bool CustomizedWallPage::Store(bool save) {
    if (!scale_) return false;
    // Read before the core runs, so that the baseline set below is exactly the state that was
    // handed over.
    const Snapshot now = Current();
    walls::ApplyResult sent;
    const walls::CustomizedEdit edit = Edit();
    if (!walls::CustomizedApply(edit, save, &sent)) {
        ShowStatusNote(T(text::kNoteNotSaved).arg(QString::fromStdString(edit.name)));
        return false;
    }
    ShowStatusNote(save ? SavedNote(sent) : ApplyNote(sent));
    opened_ = now;
    if (save) done_ = true;
    return true;
}

void CustomizedWallPage::Apply() { Store(false); }

void CustomizedWallPage::Save() {
    if (!scale_) return;
    Store(true);
    done_ = true;
    LeaveEditorSaved();
}

void CustomizedWallPage::Cancel() {
    // Set before leaving, so Unsaved is false and MayLeavePage does not ask about changes the
    // operator has just given up.
    done_ = true;
    LeaveEditorCancelled();
}

}  // namespace jyt::ui
