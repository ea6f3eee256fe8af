// SPDX-License-Identifier: GPL-3.0-or-later
#include "walls/ui/drag.h"

#include <QCoreApplication>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QToolTip>
#include <cstdlib>
#include <string>

#include "common/text_catalogue.h"
#include "model/device_record.h"
#include "uikit/controls.h"
#include "uikit/dialog.h"
#include "uikit/drawing.h"
#include "uikit/fonts.h"
#include "uikit/message_hooks.h"
#include "uikit/navigation.h"
#include "walls/ui/monitor_window.h"
#include "walls/ui/standard_wall_page.h"
#include "model/wall_record.h"

namespace jyt::ui {
namespace {

// Carries a receiver with the mouse from the receivers list, a wall cell or a monitor to wherever
// the button is released. Two places count left-button moves: an application-wide hook for cells
// and monitors, and an event filter on each list. When enough moves are counted, the source goes
// into the session's DragState and StartFloating shows a window that follows the cursor. From then
// on the hook sends moves to MoveTo and the left release to End, which delivers a DropEvent to the
// pages. The source fields outlive End, because the pages' drop handlers run after it has taken
// the window down.
constexpr int kMaxDragText = 255;
constexpr int kHighlightPen = 3;
const QColor kHighlightColour{0, 120, 215};

constexpr TextDef kInCell{2043, "%1 is in cell %2 already: drag it from its cell."};
constexpr TextDef kOnCanvas{2044, "%1 is on the canvas already: drag its monitor."};

QString T(const TextDef& t) { return QString::fromStdString(LookUpText(t)); }

// The frame drawn over a drop target: a border, see-through and deaf to the
// mouse, so the drag's moves and the release still reach what lies below.
class HighlightFrame : public QWidget {
public:
    explicit HighlightFrame(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        setObjectName(QStringLiteral("dropHighlight"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(QPen(kHighlightColour, kHighlightPen));
        p.setBrush(Qt::NoBrush);
        // The pen is 3 pixels wide and centred on the outline, so the rectangle is pulled in to
        // keep the border inside the widget. At 100 pixels wide the outline runs from 1 to 98 and
        // the pen covers 0 to 2 and 97 to 99.
        p.drawRect(rect().adjusted(1, 1, -2, -2));
    }
};
// A menu command holds the cell number plus one from bit 24 up and the StationID in the 24 bits
// below; CellMenuCommand and DecodeCellMenuCommand must agree on this.
constexpr int kMenuCellShift = 24;
constexpr uint32_t kMenuStationMask = 0xFFFFFF;

// A mouse move that counts towards a drag: exactly the left button, neither
// Shift nor Ctrl (the key state of the move is the left-button flag alone).
bool CountedMove(const QMouseEvent* e) {
    return e->type() == QEvent::MouseMove && e->buttons() == Qt::LeftButton &&
           !(e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier));
}

// The control number of a widget: ControlId where it has one, else the digits of an object name
// such as "ctl1005", which gives 1005. -1 when neither yields a number.
int IdOf(const QWidget* w) {
    const int id = ControlId(w);
    if (id >= 0) return id;
    const QString name = w->objectName();
    if (!name.startsWith(QLatin1String("ctl"))) return -1;
    bool ok = false;
    const int n = name.mid(3).toInt(&ok);
    return ok ? n : -1;
}

// The control of the Walls page, with a number in [first, first + count), that
// w is or lies in; nullptr when none. Walks up from w, so it costs the depth of
// w, not the number of controls.
QWidget* AddressedControl(QWidget* page, QWidget* w, int first, int count, int* index) {
    // The page itself is not its own ancestor, so an event on its bare background finds no
    // control.
    if (!page || !w || count <= 0 || !page->isAncestorOf(w)) return nullptr;
    for (QWidget* a = w; a && a != page; a = a->parentWidget()) {
        const int id = IdOf(a);
        // Comparing the difference avoids the sum first + count, which could overflow. index is
        // written only on a hit.
        if (id >= first && id - first < count) {
            *index = id - first;
            return a;
        }
    }
    return nullptr;
}

// Emits the click command from the event loop, not from inside the mouse event being handled. The
// timer belongs to the dialog, so a page destroyed in the meantime gets no command.
void PostCommand(QWidget* page, int id) {
    auto* d = qobject_cast<Dialog*>(page);
    if (!d) return;
    QPointer<Dialog> guard(d);
    QTimer::singleShot(0, d, [guard, id] {
        if (guard) emit guard->command(id, kClicked);
    });
}

// The cell and monitor hooks with their move counters, one per application
// (its child), for as long as it runs.
class DragHooks : public QObject {
public:
    explicit DragHooks(QCoreApplication* app) : QObject(app) {
        InstallMessageHooks();
        hook_ = AddMessageHook([this](QObject* target, QEvent* event) { Run(target, event); });
    }
    ~DragHooks() override { RemoveMessageHook(hook_); }

    // Finds the hooks among the application's children. The class has no Q_OBJECT, so
    // dynamic_cast, not qobject_cast, tells it from the other children.
    static DragHooks* Of(QCoreApplication* app) {
        if (!app) return nullptr;
        for (QObject* child : app->children())
            if (auto* hooks = dynamic_cast<DragHooks*>(child)) return hooks;
        return nullptr;
    }
    // Forgets half-counted drags, so moves counted on one page cannot complete a drag on the next.
    void ResetCounters() { cellCounter_ = lastCell_ = monitorCounter_ = lastMonitor_ = 0; }

private:
    // Sees the application's events and keeps only moves and button releases on widgets, which
    // makes the cast to QMouseEvent below valid. A running drag takes them all; otherwise they go
    // to the cell and monitor hooks.
    void Run(QObject* target, QEvent* event) {
        const QEvent::Type t = event->type();
        if (t != QEvent::MouseMove && t != QEvent::MouseButtonRelease) return;
        if (!target->isWidgetType()) return;
        auto* w = static_cast<QWidget*>(target);
        auto* e = static_cast<QMouseEvent*>(event);
        if (DragSession* running = ShownDrag(); running && running->Dragging()) {
            // The floating window holds the capture: every move follows it, the
            // first left-button release, wherever it lands, ends the drag.
            if (t == QEvent::MouseMove) running->MoveTo(e->globalPosition().toPoint());
            else if (e->button() == Qt::LeftButton) running->End(e->globalPosition().toPoint());
            return;
        }
        CellHook(w, e);
        // CellHook may have started a drag with this very move, which must not be counted a second
        // time.
        if (!Dragging()) MonitorHook(w, e);
    }

    // Starts a drag from a filled cell of the standard wall after kDragMoves counted moves over
    // it, and opens the cell's menu on a right-button release.
    void CellHook(QWidget* w, QMouseEvent* e) {
        if (!ShowsWallEditor(kWallStandard)) return;
        int i = -1;
        QWidget* cell = AddressedControl(PageHandle(kPageWalls), w, kFirstCell, kCellCount, &i);
        if (!cell) return;
        DragSession* drag = DragSession::Of(PageHandle(kPageWalls));
        if (!drag) return;
        if (e->type() == QEvent::MouseMove) {
            if (!CountedMove(e)) return;
            auto* page = qobject_cast<StandardWallPage*>(PageHandle(kPageWalls));
            // An empty cell has nothing to drag, and passing over one cancels the count collected
            // so far.
            if (!page || page->State().cells[size_t(i)] == 0) {
                cellCounter_ = 0;
                return;
            }
            ++cellCounter_;
            // The first move over a different cell only records it and sets the count to 0. Coming
            // from cell 1 to cell 3, that move makes lastCell_ 3, and the following kDragMoves
            // moves over cell 3 start the drag.
            if (lastCell_ == i && cellCounter_ >= kDragMoves) {
                // The state is filled before StartFloating, which already calls the target hook
                // for the highlight.
                drag->State().text = ControlText(cell).left(kMaxDragText);
                drag->State().sourceCell = i;
                drag->StartFloating(e->globalPosition().toPoint());
                cellCounter_ = 0;
            } else if (lastCell_ != i) {
                cellCounter_ = 0;
            }
            lastCell_ = i;
            return;
        }
        if (e->type() == QEvent::MouseButtonRelease && e->button() == Qt::RightButton)
            drag->RunCellMenu(i, e->globalPosition().toPoint());
    }

    // The same counting as CellHook, for the monitors of the customized wall. The session's
    // monitor count bounds the control numbers that are looked for, so the page must keep it up to
    // date through SetMonitorCount.
    void MonitorHook(QWidget* w, QMouseEvent* e) {
        if (!ShowsWallEditor(kWallCustomized)) return;
        QWidget* page = PageHandle(kPageWalls);
        DragSession* drag = DragSession::Of(page);
        if (!drag) return;
        int k = -1;
        QWidget* monitor = AddressedControl(page, w, kFirstMonitor, drag->MonitorCount(), &k);
        if (!monitor || !CountedMove(e)) return;
        // A move of a resize handle resizes; it moves nothing.
        if (auto* w = qobject_cast<MonitorWindow*>(monitor); w && w->Resizing()) {
            // Moves counted before the resize must not add up with later ones to start a drag.
            monitorCounter_ = 0;
            return;
        }
        const QString text = ControlText(monitor);
        // A monitor's text is its StationID; one that names no known device cannot be dragged.
        if (!model::IsKnownDevice(model::ParseDecimal(text.toStdString()))) return;
        ++monitorCounter_;
        if (lastMonitor_ == k && monitorCounter_ >= kDragMoves) {
            // The monitor's text is the drag text only from here: copied on any
            // earlier event it would replace the StationID of a drag in progress.
            drag->State().text = text.left(kMaxDragText);
            drag->State().sourceMonitor = k;
            // The page gets the monitor's click command only after this event, when the floating
            // window is already up.
            PostCommand(page, kFirstMonitor + k);
            drag->StartFloating(e->globalPosition().toPoint());
            monitorCounter_ = 0;
        } else if (lastMonitor_ != k) {
            monitorCounter_ = 0;
        }
        lastMonitor_ = k;
    }

    int hook_ = 0;
    int cellCounter_ = 0, lastCell_ = 0;
    int monitorCounter_ = 0, lastMonitor_ = 0;
};

// The list drag procedure: counts the list's mouse moves and starts a drag as
// the rules say; the list handles every event as before.
class ListDragFilter : public QObject {
public:
    // The list owns the filter, while the session belongs to the page; the QPointer covers a
    // session that goes first.
    ListDragFilter(DragSession* drag, QListWidget* list, ListDragRules rules)
        : QObject(list), drag_(drag), list_(list), rules_(std::move(rules)) {}

    // One attempt runs from the first counted move to the first move that does not count. It
    // returns false on every path, so the list still selects and scrolls as usual.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::MouseMove || !drag_ || drag_->Dragging()) return false;
        auto* e = static_cast<QMouseEvent*>(event);
        // A move without the plain left button, or while dragging is disabled, ends the attempt
        // and clears the dragged receiver. The drop has been handled by then, since End delivers
        // it synchronously.
        if (!CountedMove(e) || (rules_.enabled && !rules_.enabled())) {
            if (rules_.clear) rules_.clear();
            else drag_->State().draggedReceiver = 0;
            counter_ = 0;
            told_ = false;
            return false;
        }
        const QPoint pos = e->globalPosition().toPoint();
        const int selection = list_->currentRow();
        // The first counted move fixes the starting point, the row and the receiver; later moves
        // are measured against these. With no current row, item() gives nullptr and the candidate
        // is 0.
        if (counter_ == 0) {
            start_ = pos;
            selection_ = selection;
            const QListWidgetItem* item = list_->item(selection);
            candidate_ = item ? item->data(Qt::UserRole).toUInt() : 0;
        }
        ++counter_;
        // Either axis alone must reach the threshold. A diagonal move of half the threshold each
        // way is not far.
        const bool far =
            std::abs(pos.x() - start_.x()) >= kListDragPixels || std::abs(pos.y() - start_.y()) >= kListDragPixels;
        // The count stays above 0, so an attempt begun on no receiver cannot pick one up later;
        // the button must be released first.
        if (candidate_ == 0) return false;
        if (rules_.refuse && rules_.refuse(candidate_)) {
            // Where a drag would start, the operator learns why none does; once.
            if (far && selection == selection_ && !told_ && rules_.why) {
                drag_->NoteRefusal(rules_.why(candidate_), pos, list_->viewport());
                told_ = true;
            }
            return false;
        }
        if (!far) return false;
        // The row changed under the drag, so the candidate is no longer the selected one. The
        // attempt goes on and can still start if the selection returns to the first row.
        if (selection != selection_) return false;
        // Reset before starting, so the next attempt reads its start, row and receiver afresh.
        counter_ = 0;
        if (rules_.start) rules_.start(candidate_, pos);
        return false;
    }

private:
    QPointer<DragSession> drag_;
    QListWidget* list_;
    ListDragRules rules_;
    int counter_ = 0;
    QPoint start_;
    int selection_ = -1;
    uint32_t candidate_ = 0;
    bool told_ = false;  // the refusal of this attempt was told
};

}  // namespace

DragSession::DragSession(QWidget* page) : QObject(page) { InstallDragHooks(); }

// The floating window is a child of the main window, not of the session, so it has to be taken
// down here.
DragSession::~DragSession() { Reset(); }

// Looks at direct children only: a session must be created with the page itself as its parent to
// be found.
DragSession* DragSession::Of(const QWidget* page) {
    return page ? page->findChild<DragSession*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

// Cells and monitors count from 0, so none is -1 there; a StationID of 0 means no receiver.
void DragSession::ResetSources() {
    state_.sourceCell = -1;
    state_.sourceMonitor = -1;
    state_.draggedReceiver = 0;
}

// Abandons a drag without delivering a drop, and puts the whole state back to its defaults.
void DragSession::Reset() {
    ClearHighlight();
    refusal_.clear();
    if (FloatingWindow* f = floating_.data()) {
        ReleaseCapture();
        f->hide();
        f->deleteLater();
    }
    floating_ = nullptr;
    state_ = DragState{};
}

QWidget* DragSession::Floating() const { return floating_.data(); }

void DragSession::Paint(QPainter& p) {
    FloatingWindow* f = floating_.data();
    if (!f) return;
    const QImage frame = LoadBitmap(kBmpCellEmpty);
    if (!frame.isNull()) p.drawImage(0, 0, frame);
    p.setFont(DialogFont());
    p.setPen(Qt::black);
    p.setBackgroundMode(Qt::TransparentMode);
    FitText(p, state_.text.left(kMaxDragText), f->rect());
    if (!state_.cornerLine.isEmpty())
        p.drawText(f->rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, state_.cornerLine);
    // Recentre and CornerLine calculate with this size, so it follows the window, which
    // StartFloating may have resized to the bitmap.
    state_.floatingSize = f->size();
}

// Puts the window's centre on the last cursor position: with a size of 100 by 60 and the cursor at
// 500,400 its corner goes to 450,370. The timer calls this; MoveTo only records the position.
void DragSession::Recentre() {
    if (FloatingWindow* f = floating_.data()) {
        const QSize s = state_.floatingSize;
        f->setGeometry(state_.cursor.x() - s.width() / 2, state_.cursor.y() - s.height() / 2, s.width(),
                       s.height());
    }
}

// Shows the floating window for a drag whose source and text the caller has already put into the
// state. Does nothing while one is up.
void DragSession::StartFloating(QPoint screenPos) {
    InstallDragHooks();
    if (floating_) return;
    refusal_.clear();
    auto* f = new FloatingWindow(MainWindow(), kFloatingAlpha);
    f->setObjectName(QStringLiteral("dialog%1").arg(kFloatingDialog));
    f->setProperty("jytDialogId", kFloatingDialog);
    f->setAccessibleName(QStringLiteral("Dragged receiver"));
    floating_ = f;
    state_.floatingSize = kFloatingSize;
    state_.cursor = screenPos;
    state_.cornerLine = CornerLine(screenPos);
    // The window is deleted later and can outlive the session, so its painter must check that the
    // session still exists.
    QPointer<DragSession> self(this);
    f->SetPainter([self](QPainter& p) {
        if (self) self->Paint(p);
    });
    Recentre();
    // Bitmap 134 is the frame; the window takes its size.
    const QImage frame = LoadBitmap(kBmpCellEmpty);
    if (!frame.isNull()) f->resize(frame.size());
    f->show();
    SetCapture(f);
    // A child of the window, so the timer ends with it and needs no stopping in End or Reset.
    auto* timer = new QTimer(f);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(kFloatingTimerMs);
    QObject::connect(timer, &QTimer::timeout, this, &DragSession::Recentre);
    timer->start();
    // Marks the target under the starting point at once, without waiting for the next move.
    Highlight(screenPos);
}

void DragSession::MoveTo(QPoint screenPos) {
    state_.cursor = screenPos;
    state_.cornerLine = CornerLine(screenPos);
    if (Dragging()) Highlight(screenPos);
    if (FloatingWindow* f = floating_.data()) {
        f->update();
        // Takes the capture back if something else has taken it during the drag.
        if (Capture() != f) SetCapture(f);
    }
}

// Ends the drag and delivers the drop. The window and the highlight go first, so the pages handle
// the drop with no drag running.
void DragSession::End(QPoint screenPos) {
    state_.cursor = screenPos;
    if (FloatingWindow* f = floating_.data()) {
        ReleaseCapture();
        f->hide();
        // Later: this may run inside an event of the window itself.
        f->deleteLater();
    }
    floating_ = nullptr;
    state_.cornerLine.clear();
    ClearHighlight();
    // Stays last: a page may react by resetting the session. The source fields are still set here,
    // for the drop handlers to read.
    DeliverDrop(state_.cursor);
}

void DragSession::SetDropTargetHook(DropTargetHook hook) {
    targetHook_ = std::move(hook);
    if (!targetHook_) ClearHighlight();
}

QWidget* DragSession::DropHighlight() const {
    QWidget* h = highlight_.data();
    return h && !h->isHidden() ? h : nullptr;
}

// Frames what the hook names as the target. Without a rectangle the whole widget is framed, by a
// sibling in its parent with the same geometry; with one, the frame is a child of the widget and
// the rectangle is in the widget's coordinates. No widget, or a whole widget without a parent,
// clears the frame.
void DragSession::Highlight(QPoint screenPos) {
    const DropTarget target = targetHook_ ? targetHook_(screenPos) : DropTarget{};
    QWidget* w = target.widget.data();
    QWidget* host = !w ? nullptr : target.rect.isNull() ? w->parentWidget() : w;
    if (!host) {
        ClearHighlight();
        return;
    }
    QWidget* frame = highlight_.data();
    // The frame is kept while its host stays the same; geometry is relative to the parent, so
    // another host needs a new frame.
    if (!frame || frame->parentWidget() != host) {
        ClearHighlight();
        frame = new HighlightFrame(host);
        highlight_ = frame;
    }
    const QRect r = target.rect.isNull() ? w->geometry() : target.rect;
    const QString name = w->accessibleName().isEmpty() ? w->objectName() : w->accessibleName();
    frame->setAccessibleName(QStringLiteral("Drop target: %1").arg(name));
    frame->setGeometry(r);
    // Siblings created after the frame would otherwise cover it.
    frame->raise();
    frame->show();
    frame->update();
}

void DragSession::ClearHighlight() {
    if (QWidget* h = highlight_.data()) {
        h->hide();
        h->deleteLater();
    }
    highlight_ = nullptr;
}

// Keeps the reason until the next drag starts or the session is reset, and shows it as a tooltip
// unless it is empty.
void DragSession::NoteRefusal(const QString& why, QPoint screenPos, QWidget* over) {
    refusal_ = why;
    if (!why.isEmpty()) QToolTip::showText(screenPos, why, over);
}

QEvent::Type DropEvent::EventType() {
    // Registered once per run. Qt may hand out another number when the wanted one is taken, so
    // compare against EventType(), not the constant.
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType(QEvent::User + kDropMessage));
    return type;
}

// Packs the position as x in the low 16 bits and y in the high 16: 300,200 gives 200 * 65536 + 300
// = 13107500. Negative coordinates wrap, -1 becoming 0xFFFF, so a reader must take each half as
// signed. 0 for the event sent to the management page.
uint32_t DropEvent::LParam() const {
    if (!walls_) return 0;
    return (uint32_t(uint16_t(pos_.x()))) | (uint32_t(uint16_t(pos_.y())) << 16);
}

// Sends the drop to the Walls page and then to the management page, whichever exist, and returns
// when both have handled it. The second page is looked up only after the first has finished, as
// its handler may change the pages.
void DeliverDrop(QPoint screenPos) {
    if (QWidget* walls = PageHandle(kPageWalls)) {
        DropEvent e(screenPos, true);
        QCoreApplication::sendEvent(walls, &e);
    }
    if (QWidget* management = PageHandle(kPageManagement)) {
        DropEvent e(screenPos, false);
        QCoreApplication::sendEvent(management, &e);
    }
}

void DragSession::SetCanvasGeometryHook(CanvasGeometryHook hook) { canvasHook_ = std::move(hook); }

// The position the floating window's top-left corner would have on the canvas. With the cursor at
// page x 500, a window 100 wide, the canvas starting at 50 and a scale of 5, x is (500 - 50 - 50)
// * 5 = 2000. Left of or above the canvas the values are negative. Empty unless the customized
// editor is shown and gives its geometry.
QString DragSession::CornerLine(QPoint screenPos) const {
    if (!ShowsWallEditor(kWallCustomized) || !canvasHook_) return {};
    QWidget* page = PageHandle(kPageWalls);
    const std::optional<CanvasGeometry> g = canvasHook_();
    if (!page || !g) return {};
    const QPoint at = page->mapFromGlobal(screenPos);
    const int x = int(double(at.x() - state_.floatingSize.width() / 2 - g->canvas.left()) * g->scaleAcross);
    const int y = int(double(at.y() - state_.floatingSize.height() / 2 - g->canvas.top()) * g->scaleDown);
    return QStringLiteral("\u21F1 %1,%2     ").arg(x).arg(y);
}

void DragSession::SetMonitorCount(int count) { monitorCount_ = count < 0 ? 0 : count; }

// The session of the first page, in page order, that has one. The functions below and the mouse
// hook all work on this one.
DragSession* ShownDrag() {
    for (int page = 0; page < kPageCount; ++page)
        if (DragSession* drag = DragSession::Of(PageHandle(page))) return drag;
    return nullptr;
}

bool Dragging() {
    const DragSession* drag = ShownDrag();
    return drag && drag->Dragging();
}

QWidget* FloatingDragWindow() {
    const DragSession* drag = ShownDrag();
    return drag ? drag->Floating() : nullptr;
}

void ResetDragState() {
    if (DragHooks* hooks = DragHooks::Of(QCoreApplication::instance())) hooks->ResetCounters();
    if (DragSession* drag = ShownDrag()) drag->Reset();
}

// Can be called any number of times: a second set of hooks would count every move twice. Without
// an application it does nothing, which is why StartFloating calls it again.
void InstallDragHooks() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || DragHooks::Of(app)) return;
    new DragHooks(app);
}

void DragSession::InstallListDrag(QListWidget* list, ListDragRules rules) {
    if (!list) return;
    InstallDragHooks();
    // Moves without a button reset the count, so they must reach the list.
    list->viewport()->setMouseTracking(true);
    // The mouse moves of an item view arrive at its viewport, not at the list widget.
    list->viewport()->installEventFilter(new ListDragFilter(this, list, std::move(rules)));
}

// The list rules for the standard wall: dragging works only while editing() holds, and a receiver
// that placed() reports is refused with the cell it is in.
void DragSession::InstallStandardListDrag(QListWidget* list, std::function<bool()> editing,
                                          std::function<bool(uint32_t)> placed) {
    ListDragRules rules;
    rules.enabled = std::move(editing);
    rules.refuse = std::move(placed);
    rules.why = [](uint32_t id) {
        int cell = -1;
        if (const auto* page = qobject_cast<const StandardWallPage*>(PageHandle(kPageWalls)))
            for (int i = 0; i < kCellCount && cell < 0; ++i)
                if (page->State().cells[size_t(i)] == id) cell = i;
        // Cells count from 0 in the state and from 1 for the operator: index 4 is shown as cell 5.
        return T(kInCell).arg(id).arg(cell + 1);
    };
    rules.start = [this](uint32_t id, QPoint pos) {
        state_.draggedReceiver = id;
        state_.text = QString::number(id);
        StartFloating(pos);
    };
    InstallListDrag(list, std::move(rules));
}

// The list rules for the customized wall: a receiver whose Customize value is not 0 is refused.
// There is no enabled rule, so the list can be dragged from whenever it is there.
void DragSession::InstallCustomizedListDrag(QListWidget* list) {
    ListDragRules rules;
    rules.refuse = [](uint32_t id) { return model::Read(id, model::device::kCustomize) != 0; };
    rules.why = [](uint32_t id) { return T(kOnCanvas).arg(id); };
    rules.start = [this](uint32_t id, QPoint pos) {
        state_.draggedReceiver = id;
        state_.text = QString::number(id);
        // Marks the drag as coming from the list, not from a monitor that is being moved.
        state_.sourceMonitor = -1;
        state_.defaultMonitorWidth = 400;
        state_.defaultMonitorHeight = 300;
        // 400 by 300 stands in for a display whose size is not known; a stored 0 keeps the default
        // for that side alone.
        if (const uint32_t w = model::Read(id, model::device::kMonitorWidth)) state_.defaultMonitorWidth = int(w);
        if (const uint32_t h = model::Read(id, model::device::kMonitorHeight)) state_.defaultMonitorHeight = int(h);
        StartFloating(pos);
    };
    InstallListDrag(list, std::move(rules));
}

// Cell 2 and station 1000 give 3 * 16777216 + 1000 = 50332648. The plus one keeps the command of
// cell 0 apart from 0, which RunCellMenu takes as nothing chosen.
int CellMenuCommand(int cell, uint32_t stationId) {
    return int((uint32_t(cell + 1) << kMenuCellShift) | (stationId & kMenuStationMask));
}

// The reverse: 50332648 gives cell 2 and station 1000. Any command outside the cell range returns
// false and leaves both outputs untouched.
bool DecodeCellMenuCommand(int command, int* cell, uint32_t* stationId) {
    const int c = (command >> kMenuCellShift) - 1;
    if (command <= 0 || c < 0 || c >= kCellCount) return false;
    *cell = c;
    *stationId = uint32_t(command) & kMenuStationMask;
    return true;
}

std::vector<MenuItem> CellMenuItems(int cell) {
    std::vector<MenuItem> items;
    if (cell < 0 || cell >= kCellCount) return items;
    const auto* page = qobject_cast<const StandardWallPage*>(PageHandle(kPageWalls));
    for (const model::DeviceRecord& r : model::ReadDevices()) {
        if (!r.IsReceiver() || r.key == 0) continue;
        const uint32_t id = r.stationId;
        // Free ones only: a receiver of another wall, of any kind, is placed by
        // a drop or the keyboard, which ask first.
        if (r.selected != 0 || (page && (page->Holds(id) || page->Owners().HolderOf(id)))) continue;
        // The text is the StationID, ten blanks and the MAC address; the command carries both the
        // cell and the receiver, so the page needs no other state to act on it.
        items.push_back({CellMenuCommand(cell, id),
                         QString::asprintf("%d%10s", int(id), "") + QString::fromStdString(r.macAddress)});
    }
    return items;
}

void DragSession::SetCellMenuRunner(CellMenuRunner runner) { menuRunner_ = std::move(runner); }

int DragSession::RunMenu(QWidget* owner, const std::vector<MenuItem>& items, QPoint screenPos) {
    // A runner that has been set replaces the real popup menu; it must return the chosen command,
    // or 0 for none.
    return menuRunner_ ? menuRunner_(owner, items, screenPos) : TrackPopupMenu(owner, items, screenPos);
}

void DragSession::RunCellMenu(int cell, QPoint screenPos) {
    const std::vector<MenuItem> items = CellMenuItems(cell);
    if (items.empty()) return;  // an empty menu shows nothing
    QWidget* page = PageHandle(kPageWalls);
    const int chosen = RunMenu(page, items, screenPos);
    if (chosen == 0) return;
    // The page is looked up again, because it may have changed while the menu was open.
    if (auto* d = qobject_cast<Dialog*>(PageHandle(kPageWalls))) emit d->command(chosen, kClicked);
}

}  // namespace jyt::ui
