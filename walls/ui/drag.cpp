#include "walls/ui/drag.h"

#include <QCoreApplication>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <cstdlib>
#include <string>

#include "model/device_record.h"
#include "uikit/controls.h"
#include "uikit/dialog.h"
#include "uikit/drawing.h"
#include "uikit/fonts.h"
#include "uikit/message_hooks.h"
#include "uikit/navigation.h"
#include "walls/ui/standard_wall_page.h"
#include "model/wall_record.h"

namespace jyt::ui {
namespace {

constexpr int kMaxDragText = 255;
constexpr int kMenuCellShift = 24;
constexpr uint32_t kMenuStationMask = 0xFFFFFF;

DragState g_drag;
QPointer<FloatingWindow> g_floating;
CanvasGeometryHook g_canvasHook;
CellMenuRunner g_menuRunner;
int g_monitorCount = 0;

// A mouse move that counts towards a drag: exactly the left button, neither
// Shift nor Ctrl (the key state of the move is the left-button flag alone).
bool CountedMove(const QMouseEvent* e) {
    return e->type() == QEvent::MouseMove && e->buttons() == Qt::LeftButton &&
           !(e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier));
}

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
    if (!page || !w || count <= 0 || !page->isAncestorOf(w)) return nullptr;
    for (QWidget* a = w; a && a != page; a = a->parentWidget()) {
        const int id = IdOf(a);
        if (id >= first && id - first < count) {
            *index = id - first;
            return a;
        }
    }
    return nullptr;
}

void PaintFloating(QPainter& p) {
    FloatingWindow* f = g_floating.data();
    if (!f) return;
    const QImage frame = LoadBitmap(kBmpCellEmpty);
    if (!frame.isNull()) p.drawImage(0, 0, frame);
    p.setFont(DialogFont());
    p.setPen(Qt::black);
    p.setBackgroundMode(Qt::TransparentMode);
    FitText(p, g_drag.text.left(kMaxDragText), f->rect());
    if (!g_drag.cornerLine.isEmpty())
        p.drawText(f->rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, g_drag.cornerLine);
    g_drag.floatingSize = f->size();
}

void Recentre() {
    if (FloatingWindow* f = g_floating.data()) {
        const QSize s = g_drag.floatingSize;
        f->setGeometry(g_drag.cursor.x() - s.width() / 2, g_drag.cursor.y() - s.height() / 2, s.width(),
                       s.height());
    }
}

void PostCommand(QWidget* page, int id) {
    auto* d = qobject_cast<Dialog*>(page);
    if (!d) return;
    QPointer<Dialog> guard(d);
    QTimer::singleShot(0, d, [guard, id] {
        if (guard) emit guard->command(id, kClicked);
    });
}

void CellHook(QWidget* w, QMouseEvent* e) {
    if (!ShowsWallEditor(kWallStandard)) return;
    int i = -1;
    QWidget* cell = AddressedControl(PageHandle(kPageWalls), w, kFirstCell, kCellCount, &i);
    if (!cell) return;
    if (e->type() == QEvent::MouseMove) {
        if (!CountedMove(e)) return;
        auto* page = qobject_cast<StandardWallPage*>(PageHandle(kPageWalls));
        if (!page || page->State().cells[size_t(i)] == 0) {
            g_drag.cellCounter = 0;
            return;
        }
        ++g_drag.cellCounter;
        if (g_drag.lastCell == i && g_drag.cellCounter >= kDragMoves) {
            g_drag.text = ControlText(cell).left(kMaxDragText);
            g_drag.sourceCell = i;
            StartFloating(e->globalPosition().toPoint());
            g_drag.cellCounter = 0;
        } else if (g_drag.lastCell != i) {
            g_drag.cellCounter = 0;
        }
        g_drag.lastCell = i;
        return;
    }
    if (e->type() == QEvent::MouseButtonRelease && e->button() == Qt::RightButton)
        RunCellMenu(i, e->globalPosition().toPoint());
}

void MonitorHook(QWidget* w, QMouseEvent* e) {
    if (!ShowsWallEditor(kWallCustomized)) return;
    QWidget* page = PageHandle(kPageWalls);
    int k = -1;
    QWidget* monitor = AddressedControl(page, w, kFirstMonitor, g_monitorCount, &k);
    if (!monitor || !CountedMove(e)) return;
    const QString text = ControlText(monitor);
    if (!model::IsKnownDevice(model::ParseDecimal(text.toStdString()))) return;
    ++g_drag.monitorCounter;
    if (g_drag.lastMonitor == k && g_drag.monitorCounter >= kDragMoves) {
        // The monitor's text is the drag text only from here: copied on any
        // earlier event it would replace the StationID of a drag in progress.
        g_drag.text = text.left(kMaxDragText);
        g_drag.sourceMonitor = k;
        PostCommand(page, kFirstMonitor + k);
        StartFloating(e->globalPosition().toPoint());
        g_drag.monitorCounter = 0;
    } else if (g_drag.lastMonitor != k) {
        g_drag.monitorCounter = 0;
    }
    g_drag.lastMonitor = k;
}

void DragHooks(QObject* target, QEvent* event) {
    const QEvent::Type t = event->type();
    if (t != QEvent::MouseMove && t != QEvent::MouseButtonRelease) return;
    if (!target->isWidgetType()) return;
    auto* w = static_cast<QWidget*>(target);
    auto* e = static_cast<QMouseEvent*>(event);
    if (Dragging()) {
        // The floating window holds the capture: every move follows it, the
        // first left-button release, wherever it lands, ends the drag.
        if (t == QEvent::MouseMove) MoveDrag(e->globalPosition().toPoint());
        else if (e->button() == Qt::LeftButton) EndDrag(e->globalPosition().toPoint());
        return;
    }
    CellHook(w, e);
    if (!Dragging()) MonitorHook(w, e);
}

// The list drag procedure: counts the list's mouse moves and starts a drag as
// the rules say; the list handles every event as before.
class ListDragFilter : public QObject {
public:
    ListDragFilter(QListWidget* list, ListDragRules rules) : QObject(list), list_(list), rules_(std::move(rules)) {}

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::MouseMove || Dragging()) return false;
        auto* e = static_cast<QMouseEvent*>(event);
        if (!CountedMove(e) || (rules_.enabled && !rules_.enabled())) {
            if (rules_.clear) rules_.clear();
            else g_drag.draggedReceiver = 0;
            counter_ = 0;
            return false;
        }
        const QPoint pos = e->globalPosition().toPoint();
        const int selection = list_->currentRow();
        if (counter_ == 0) {
            start_ = pos;
            selection_ = selection;
            const QListWidgetItem* item = list_->item(selection);
            candidate_ = item ? item->data(Qt::UserRole).toUInt() : 0;
        }
        ++counter_;
        if (candidate_ == 0 || (rules_.refuse && rules_.refuse(candidate_))) return false;
        if (std::abs(pos.x() - start_.x()) < kListDragPixels && std::abs(pos.y() - start_.y()) < kListDragPixels)
            return false;
        if (selection != selection_) return false;
        counter_ = 0;
        if (rules_.start) rules_.start(candidate_, pos);
        return false;
    }

private:
    QListWidget* list_;
    ListDragRules rules_;
    int counter_ = 0;
    QPoint start_;
    int selection_ = -1;
    uint32_t candidate_ = 0;
};

}  // namespace

DragState& Drag() { return g_drag; }

void ResetDragSources() {
    g_drag.sourceCell = -1;
    g_drag.sourceMonitor = -1;
    g_drag.draggedReceiver = 0;
}

void ResetDragState() {
    if (FloatingWindow* f = g_floating.data()) {
        ReleaseCapture();
        f->hide();
        f->deleteLater();
    }
    g_floating = nullptr;
    g_drag = DragState{};
}

bool Dragging() { return !g_floating.isNull(); }
QWidget* FloatingDragWindow() { return g_floating.data(); }

void StartFloating(QPoint screenPos) {
    InstallDragHooks();
    if (g_floating) return;
    auto* f = new FloatingWindow(MainWindow(), kFloatingAlpha);
    f->setObjectName(QStringLiteral("dialog%1").arg(kFloatingDialog));
    f->setProperty("jytDialogId", kFloatingDialog);
    f->setAccessibleName(QStringLiteral("Dragged receiver"));
    g_floating = f;
    g_drag.floatingSize = kFloatingSize;
    g_drag.cursor = screenPos;
    g_drag.cornerLine = CornerLine(screenPos);
    f->SetPainter(PaintFloating);
    Recentre();
    // Bitmap 134 is the frame; the window takes its size.
    const QImage frame = LoadBitmap(kBmpCellEmpty);
    if (!frame.isNull()) f->resize(frame.size());
    f->show();
    SetCapture(f);
    auto* timer = new QTimer(f);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(kFloatingTimerMs);
    QObject::connect(timer, &QTimer::timeout, f, &Recentre);
    timer->start();
}

void MoveDrag(QPoint screenPos) {
    g_drag.cursor = screenPos;
    g_drag.cornerLine = CornerLine(screenPos);
    if (FloatingWindow* f = g_floating.data()) {
        f->update();
        if (Capture() != f) SetCapture(f);
    }
}

void EndDrag(QPoint screenPos) {
    g_drag.cursor = screenPos;
    if (FloatingWindow* f = g_floating.data()) {
        ReleaseCapture();
        f->hide();
        // Later: this may run inside an event of the window itself.
        f->deleteLater();
    }
    g_floating = nullptr;
    g_drag.cornerLine.clear();
    DeliverDrop(g_drag.cursor);
}

QEvent::Type DropEvent::EventType() {
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType(QEvent::User + kDropMessage));
    return type;
}

uint32_t DropEvent::LParam() const {
    if (!walls_) return 0;
    return (uint32_t(uint16_t(pos_.x()))) | (uint32_t(uint16_t(pos_.y())) << 16);
}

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

void SetCanvasGeometryHook(CanvasGeometryHook hook) { g_canvasHook = std::move(hook); }

QString CornerLine(QPoint screenPos) {
    if (!ShowsWallEditor(kWallCustomized) || !g_canvasHook) return {};
    QWidget* page = PageHandle(kPageWalls);
    const std::optional<CanvasGeometry> g = g_canvasHook();
    if (!page || !g) return {};
    const QPoint at = page->mapFromGlobal(screenPos);
    const int x = int(double(at.x() - g_drag.floatingSize.width() / 2 - g->canvas.left()) * g->scaleAcross);
    const int y = int(double(at.y() - g_drag.floatingSize.height() / 2 - g->canvas.top()) * g->scaleDown);
    return QStringLiteral("\u21F1 %1,%2     ").arg(x).arg(y);
}

void SetMonitorCount(int count) {
    InstallDragHooks();
    g_monitorCount = count < 0 ? 0 : count;
}
int MonitorCount() { return g_monitorCount; }

void InstallDragHooks() {
    static bool installed = false;
    if (installed || !QCoreApplication::instance()) return;
    installed = true;
    InstallMessageHooks();
    AddMessageHook(&DragHooks);
}

void InstallListDrag(QListWidget* list, ListDragRules rules) {
    if (!list) return;
    InstallDragHooks();
    // Moves without a button reset the count, so they must reach the list.
    list->viewport()->setMouseTracking(true);
    list->viewport()->installEventFilter(new ListDragFilter(list, std::move(rules)));
}

void InstallStandardListDrag(QListWidget* list, std::function<bool()> editing,
                             std::function<bool(uint32_t)> placed) {
    ListDragRules rules;
    rules.enabled = std::move(editing);
    rules.refuse = [placed = std::move(placed)](uint32_t id) {
        return model::IsWallMember(std::to_string(id)) != 0 || placed(id);
    };
    rules.start = [](uint32_t id, QPoint pos) {
        g_drag.draggedReceiver = id;
        g_drag.text = QString::number(id);
        StartFloating(pos);
    };
    InstallListDrag(list, std::move(rules));
}

void InstallCustomizedListDrag(QListWidget* list) {
    ListDragRules rules;
    rules.refuse = [](uint32_t id) { return model::Read(id, model::device::kCustomize) != 0; };
    rules.start = [](uint32_t id, QPoint pos) {
        g_drag.draggedReceiver = id;
        g_drag.text = QString::number(id);
        g_drag.sourceMonitor = -1;
        g_drag.defaultMonitorWidth = 400;
        g_drag.defaultMonitorHeight = 300;
        if (const uint32_t w = model::Read(id, model::device::kMonitorWidth)) g_drag.defaultMonitorWidth = int(w);
        if (const uint32_t h = model::Read(id, model::device::kMonitorHeight)) g_drag.defaultMonitorHeight = int(h);
        StartFloating(pos);
    };
    InstallListDrag(list, std::move(rules));
}

int CellMenuCommand(int cell, uint32_t stationId) {
    return int((uint32_t(cell + 1) << kMenuCellShift) | (stationId & kMenuStationMask));
}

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
        if (r.selected != 0 || (page && page->Holds(id))) continue;
        items.push_back({CellMenuCommand(cell, id),
                         QString::asprintf("%d%10s", int(id), "") + QString::fromStdString(r.macAddress)});
    }
    return items;
}

void SetCellMenuRunner(CellMenuRunner runner) { g_menuRunner = std::move(runner); }

void RunCellMenu(int cell, QPoint screenPos) {
    const std::vector<MenuItem> items = CellMenuItems(cell);
    if (items.empty()) return;  // an empty menu shows nothing
    QWidget* page = PageHandle(kPageWalls);
    const int chosen = g_menuRunner ? g_menuRunner(page, items, screenPos) : TrackPopupMenu(page, items, screenPos);
    if (chosen == 0) return;
    if (auto* d = qobject_cast<Dialog*>(PageHandle(kPageWalls))) emit d->command(chosen, kClicked);
}

}  // namespace jyt::ui
