// SPDX-License-Identifier: GPL-3.0-or-later
// Receiver drag and drop of the wall pages, without the platform's drag
// support: a drag is detected by counting mouse moves at its source, shown by a
// small semi-transparent floating window (dialog 106) that follows the cursor
// and holds the mouse capture, and ended by the drop message 1125 to the pages
// when the left button is released.
//
// Sources and how a drag starts:
//   - standard editor cells 2100..2124 (cell hook): the tenth consecutive
//     counted move over the same non-empty cell; "counted" = a mouse move whose
//     buttons are exactly the left one, with neither Shift nor Ctrl held. The
//     first move over a cell only makes it the last cell (the last cell starts
//     at 0). A right-button release over a cell opens the cell pop-up menu.
//   - customized editor monitors 20000 + k, k below its session's MonitorCount()
//     (monitor hook): the same ten counted moves, when the monitor's text names
//     a known device; the hook then posts the command 20000 + k to the Walls
//     page. The customized editor keeps SetMonitorCount() up to date and names
//     its monitor windows "ctl<20000 + k>" (or registers them with the Dialog).
//   - a list (list drag procedure): a counted move 5 pixels or more from the
//     first counted move (horizontally or vertically) with the selection still
//     the one of that first move. InstallStandardListDrag and
//     InstallCustomizedListDrag are the editors' variants; InstallListDrag lets
//     another page (the Management page's transmitters list) bring its own
//     rules and its own drag state.
// While a drag runs, the target a drop at the pointer would go to (the page's
// DropTargetHook says which) is framed; a list drag the page refuses tells why
// at the pointer instead of doing nothing.
// The hooks run from the application event filter (uikit/message_hooks.h) on
// every event before its dispatch; they only look. Positions are taken from the
// mouse events (global position), never from the cursor, so a whole drag runs
// offscreen from synthesised press, move and release events.
//
// Each page that starts drags (the standard and customized editors, the
// Management page) owns a DragSession: the drag state, the floating window and
// the page's hooks (canvas geometry, cell menu runner, monitor count). Code
// outside the page reaches it through the page (DragSession::Of, ShownDrag);
// a session ends its running drag silently when its page goes. The move
// counters of the cell and monitor hooks belong to the hooks, which live as
// long as the application: a page shown anew finds the counts where the
// operator's last moves left them.
//
// While a drag runs (Dragging()), every mouse move of the application, whoever
// receives it, moves the cursor position kept by the session and repaints the
// floating window, and the first left-button release ends the drag (End): the
// capture is released, the window destroyed and DropEvent is sent
// synchronously first to the Walls page, then to the Management page (a page
// that is not shown receives nothing). The receiving page reads its drag state
// and the point in the event, acts on its own source, then clears the state
// (ResetSources and its own). A release over no target changes nothing.
//
// On the customized page (Walls page, wall type 2) the floating window's first
// line shows "⇱ x,y     ", the millimetres of the would-be top-left corner, from
// the canvas geometry that the customized editor gives its session
// (SetCanvasGeometryHook). GUI thread only.
#pragma once

#include <QEvent>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QObject>
#include <QPointer>

#include "uikit/window_services.h"

class QListWidget;
class QPainter;

namespace jyt::ui {

inline constexpr int kDropMessage = 1125;
inline constexpr int kFloatingDialog = 106;
inline constexpr int kFloatingAlpha = 155;
inline constexpr QSize kFloatingSize{80, 60};
inline constexpr int kFloatingTimerMs = 30;
inline constexpr int kFirstCell = 2100;   // cell index i is control 2100 + i
inline constexpr int kCellCount = 25;
inline constexpr int kWasteBin = 2125;
inline constexpr int kFirstMonitor = 20000;  // monitor k is window 20000 + k
inline constexpr int kDragMoves = 10;        // counted moves over one cell or monitor
inline constexpr int kListDragPixels = 5;    // list drags start at this distance

// The drag state of one page's session.
struct DragState {
    int sourceCell = -1;          // cell index being dragged, -1: not from a cell
    int sourceMonitor = -1;       // monitor k being dragged, -1: not from a monitor
    uint32_t draggedReceiver = 0; // StationID dragged from a receivers list
    // The display of a receiver dragged from the customized list, in pixels;
    // the page sizes its monitor from it (walls::PlacedMonitorSize).
    int defaultMonitorWidth = 400, defaultMonitorHeight = 300;
    QString text;                 // shown in the floating window (at most 255 characters)
    QPoint cursor;                // last cursor position, screen pixels
    QSize floatingSize = kFloatingSize;
    QString cornerLine;           // "⇱ x,y     " on the customized page, else empty
};

// ---- Drop message 1125 ----
class DropEvent : public QEvent {
public:
    static QEvent::Type EventType();
    DropEvent(QPoint screenPos, bool toWallsPage)
        : QEvent(EventType()), pos_(screenPos), walls_(toWallsPage) {}
    // The drop point, screen pixels. The Walls page gets it as the message's
    // parameter; the Management page gets it too (the original reads the
    // cursor there), so drops can be tested without a real cursor.
    QPoint ScreenPos() const { return pos_; }
    bool ToWallsPage() const { return walls_; }
    // The message parameter: x in the low 16 bits, y in the high 16 bits for
    // the Walls page, 0 for the Management page.
    uint32_t LParam() const;

private:
    QPoint pos_;
    bool walls_;
};
// Sends the drop to the Walls page, then to the Management page.
void DeliverDrop(QPoint screenPos);

// ---- Customized page: the corner line ----
struct CanvasGeometry {
    QRect canvas;         // the canvas rectangle in Walls page coordinates
    double scaleAcross;   // millimetres per pixel across
    double scaleDown;     // millimetres per pixel down
};
using CanvasGeometryHook = std::function<std::optional<CanvasGeometry>()>;

// ---- The drop highlight ----
// Where a drop at a screen point would go: the widget that takes it (a cell, a
// monitor, the waste bin, a list) and, inside it, the rectangle that stands for
// it (an entry of a list, the place a monitor would take; empty: the whole
// widget). No widget: the drop would change nothing.
struct DropTarget {
    QPointer<QWidget> widget;
    QRect rect;
};
using DropTargetHook = std::function<DropTarget(QPoint screenPos)>;

// How the cell pop-up menu is shown (returns the chosen command, 0 for none).
using CellMenuRunner = std::function<int(QWidget* owner, const std::vector<MenuItem>& items, QPoint pos)>;

// ---- List drag procedures ----
struct ListDragRules {
    // Besides the key state, whether a drag may start at all (null: always).
    std::function<bool()> enabled;
    // True when the candidate (the selection's item data) may not be dragged.
    std::function<bool(uint32_t candidate)> refuse;
    // Why a refused candidate cannot be dragged, told once per attempt at the
    // pointer when the move would have started a drag (null or empty: nothing).
    std::function<QString(uint32_t candidate)> why;
    // Starts the drag of the candidate: sets the page's drag state and the
    // drag text, then calls StartFloating(screenPos) of the session.
    std::function<void(uint32_t candidate, QPoint screenPos)> start;
    // A move with another key state (or with enabled() false): clears the
    // page's dragged item (null: the dragged receiver is cleared).
    std::function<void()> clear;
};

// ---- Cell pop-up menu ----
// Command identifiers of the menu: (cell + 1) << 24 | StationID, above every
// control and monitor command of the pages.
int CellMenuCommand(int cell, uint32_t stationId);
bool DecodeCellMenuCommand(int command, int* cell, uint32_t* stationId);
// One item "%d%10s%s" (StationID, ten blanks, MAC address) per receiver record
// with a StationId, Selected 0, in none of the 25 cells and in no other stored
// wall, in store order.
std::vector<MenuItem> CellMenuItems(int cell);

// ---- One page's drags ----
class DragSession : public QObject {
    Q_OBJECT
public:
    // Made by a page as its child; installs the drag hooks when they are not.
    explicit DragSession(QWidget* page);
    // A drag still running is dropped silently (no drop is delivered).
    ~DragSession() override;
    // The session of a page; nullptr for no page or a page without drags.
    static DragSession* Of(const QWidget* page);

    DragState& State() { return state_; }
    const DragState& State() const { return state_; }
    // Source cell -1, source monitor -1, dragged receiver 0 (what every drop
    // ends with).
    void ResetSources();
    // The state back to idle; a running drag is dropped silently.
    void Reset();

    // ---- Floating window ----
    bool Dragging() const { return !floating_.isNull(); }
    QWidget* Floating() const;  // nullptr when no drag runs
    // Creates the floating window for State().text, centred on the cursor at
    // screenPos, with the mouse capture and the 30 ms re-centring timer. A
    // drag that runs already keeps its window.
    void StartFloating(QPoint screenPos);
    // Moves the kept cursor position (and the corner line), as a mouse move does.
    void MoveTo(QPoint screenPos);
    // The left-button release: ends the drag and delivers the drop at screenPos.
    void End(QPoint screenPos);

    // ---- Drop highlight ----
    // The page tells where a drop would go; while a drag runs the target under
    // the pointer is framed (nullptr removes the hook).
    void SetDropTargetHook(DropTargetHook hook);
    // The frame while it shows (a child of the target's parent, or of the
    // target for a rectangle in it); nullptr when no target is under the pointer.
    QWidget* DropHighlight() const;
    // What the last refused list drag said; empty after a drag starts.
    const QString& RefusalNote() const { return refusal_; }
    void NoteRefusal(const QString& why, QPoint screenPos, QWidget* over);

    // ---- Customized page ----
    // The customized editor gives its canvas (nullptr removes it).
    void SetCanvasGeometryHook(CanvasGeometryHook hook);
    // "⇱ x,y     " for a cursor position when the Walls page shows the
    // customized editor and the hook gives a geometry; empty otherwise. x =
    // trunc((page x - floating width / 2 - canvas left) x scale across), y
    // likewise down.
    QString CornerLine(QPoint screenPos) const;
    // Monitor windows created since the customized page opened (IDs 20000 + k).
    void SetMonitorCount(int count);
    int MonitorCount() const { return monitorCount_; }

    // ---- List drags ----
    // Watches the list's mouse moves; the list keeps its own behaviour.
    void InstallListDrag(QListWidget* list, ListDragRules rules);
    // The standard editor: only while composing or editing a stored wall. A
    // receiver already in a cell (placed) is refused, saying so; one of another
    // wall may be dragged (its drop asks whether to move it).
    void InstallStandardListDrag(QListWidget* list, std::function<bool()> editing,
                                 std::function<bool(uint32_t)> placed);
    // The customized editor: receivers already on the canvas (Customize
    // non-zero) are refused, saying so; the start also sets the source monitor to -1 and
    // the display size (400 x 300, or the record's MonitorWidth and
    // MonitorHeight).
    void InstallCustomizedListDrag(QListWidget* list);

    // ---- Cell pop-up menu ----
    // How the menu is shown; tests replace it, nullptr restores the real one.
    void SetCellMenuRunner(CellMenuRunner runner);
    // Builds and shows the menu for cell i at pos; a chosen item is sent as a
    // command to the Walls page.
    void RunCellMenu(int cell, QPoint screenPos);
    // Shows another menu of the page (the receivers list's) the way the cell
    // menu is shown; the chosen id, 0 for none.
    int RunMenu(QWidget* owner, const std::vector<MenuItem>& items, QPoint screenPos);

private:
    void Paint(QPainter& p);
    void Recentre();
    void Highlight(QPoint screenPos);
    void ClearHighlight();

    DragState state_;
    QPointer<FloatingWindow> floating_;
    CanvasGeometryHook canvasHook_;
    CellMenuRunner menuRunner_;
    DropTargetHook targetHook_;
    QPointer<QWidget> highlight_;
    QString refusal_;
    int monitorCount_ = 0;
};

// The session of the page the shell shows, nullptr when that page has none.
DragSession* ShownDrag();
// A drag of the page shown runs; its floating window (nullptr when none).
bool Dragging();
QWidget* FloatingDragWindow();
// The hooks' move counters and the shown page's drag back to idle (a running
// drag is dropped silently).
void ResetDragState();

// Installs the cell hook and the monitor hook (and the application event
// filter that runs them) once per application; later calls do nothing.
// Start-up calls it, and so does every DragSession, so pages made without the
// start-up (tests) have them too.
void InstallDragHooks();

}  // namespace jyt::ui
