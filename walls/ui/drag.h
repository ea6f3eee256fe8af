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
//   - customized editor monitors 20000 + k, k < MonitorCount() (monitor hook):
//     the same ten counted moves, when the monitor's text names a known device;
//     the hook then posts the command 20000 + k to the Walls page. The
//     customized editor keeps SetMonitorCount() up to date and names its
//     monitor windows "ctl<20000 + k>" (or registers them with the Dialog).
//   - a list (list drag procedure): a counted move 5 pixels or more from the
//     first counted move (horizontally or vertically) with the selection still
//     the one of that first move. InstallStandardListDrag and
//     InstallCustomizedListDrag are the editors' variants; InstallListDrag lets
//     another page (the Management page's transmitters list) bring its own
//     rules and its own drag state.
// The hooks run from the application event filter (uikit/message_hooks.h) on
// every event before its dispatch; they only look. Positions are taken from the
// mouse events (global position), never from the cursor, so a whole drag runs
// offscreen from synthesised press, move and release events.
//
// While a drag runs (Dragging()), every mouse move of the application, whoever
// receives it, moves the cursor position kept here and repaints the floating
// window, and the first left-button release ends the drag (EndDrag): the
// capture is released, the window destroyed and DropEvent is sent
// synchronously first to the Walls page, then to the Management page (a page
// that is not shown receives nothing). The receiving page reads the drag state
// and the point in the event, acts on its own source, then clears the state
// (ResetDragSources and its own). A release over no target changes nothing.
//
// On the customized page (Walls page, wall type 2) the floating window's first
// line shows "⇱ x,y     ", the millimetres of the would-be top-left corner, from
// the canvas geometry that the customized editor provides through
// SetCanvasGeometryHook. GUI thread only.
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

#include "uikit/window_services.h"

class QListWidget;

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

// The drag state, shared by the wall pages and the Management page.
struct DragState {
    int sourceCell = -1;          // cell index being dragged, -1: not from a cell
    int sourceMonitor = -1;       // monitor k being dragged, -1: not from a monitor
    uint32_t draggedReceiver = 0; // StationID dragged from a receivers list
    // Millimetres given to a receiver dragged from the customized list.
    int defaultMonitorWidth = 400, defaultMonitorHeight = 300;
    QString text;                 // shown in the floating window (at most 255 characters)
    QPoint cursor;                // last cursor position, screen pixels
    QSize floatingSize = kFloatingSize;
    QString cornerLine;           // "⇱ x,y     " on the customized page, else empty
    // Move counters of the hooks.
    int cellCounter = 0, lastCell = 0;
    int monitorCounter = 0, lastMonitor = 0;
};
DragState& Drag();
// Source cell -1, source monitor -1, dragged receiver 0 (what every drop ends with).
void ResetDragSources();
// Everything back to idle (counters too); a running drag is dropped silently.
void ResetDragState();

// ---- Floating window ----
bool Dragging();
QWidget* FloatingDragWindow();  // nullptr when no drag runs
// Creates the floating window for Drag().text, centred on the cursor at
// screenPos, with the mouse capture and the 30 ms re-centring timer. A drag
// that runs already keeps its window.
void StartFloating(QPoint screenPos);
// Moves the kept cursor position (and the corner line), as a mouse move does.
void MoveDrag(QPoint screenPos);
// The left-button release: ends the drag and delivers the drop at screenPos.
void EndDrag(QPoint screenPos);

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
// The customized editor sets it while it lives (nullptr to remove).
void SetCanvasGeometryHook(CanvasGeometryHook hook);
// "⇱ x,y     " for a cursor position when the Walls page shows the customized
// editor and the hook gives a geometry; empty otherwise. x = trunc((page x -
// floating width / 2 - canvas left) x scale across), y likewise down.
QString CornerLine(QPoint screenPos);

// ---- Monitor hook ----
// Monitor windows created since the customized page opened (IDs 20000 + k).
void SetMonitorCount(int count);
int MonitorCount();

// Installs the cell hook and the monitor hook (and the application event filter
// that runs them) once; later calls do nothing. Start-up calls it; so do
// SetMonitorCount, StartFloating, the Install*ListDrag functions and the
// standard editor, so pages made without the start-up (tests) have them too.
void InstallDragHooks();

// ---- List drag procedures ----
struct ListDragRules {
    // Besides the key state, whether a drag may start at all (null: always).
    std::function<bool()> enabled;
    // True when the candidate (the selection's item data) may not be dragged.
    std::function<bool(uint32_t candidate)> refuse;
    // Starts the drag of the candidate: sets the page's drag state and the
    // drag text, then calls StartFloating(screenPos).
    std::function<void(uint32_t candidate, QPoint screenPos)> start;
    // A move with another key state (or with enabled() false): clears the
    // page's dragged item (null: the dragged receiver is cleared).
    std::function<void()> clear;
};
// Watches the list's mouse moves; the list keeps its own behaviour.
void InstallListDrag(QListWidget* list, ListDragRules rules);
// The standard editor: only while composing or editing a stored wall; members
// of a stored wall and receivers already in a cell (placed) are refused.
void InstallStandardListDrag(QListWidget* list, std::function<bool()> editing,
                             std::function<bool(uint32_t)> placed);
// The customized editor: receivers already on the canvas (Customize non-zero)
// are refused; the start also sets the source monitor to -1 and the default
// monitor size (400 x 300, or the record's MonitorWidth and MonitorHeight).
void InstallCustomizedListDrag(QListWidget* list);

// ---- Cell pop-up menu ----
// Command identifiers of the menu: (cell + 1) << 24 | StationID, above every
// control and monitor command of the pages.
int CellMenuCommand(int cell, uint32_t stationId);
bool DecodeCellMenuCommand(int command, int* cell, uint32_t* stationId);
// One item "%d%10s%s" (StationID, ten blanks, MAC address) per receiver record
// with a StationId, Selected 0 and in none of the 25 cells, in store order.
std::vector<MenuItem> CellMenuItems(int cell);
// How the menu is shown (returns the chosen command, 0 for none); tests
// replace it, nullptr restores the real one.
using CellMenuRunner = std::function<int(QWidget* owner, const std::vector<MenuItem>& items, QPoint pos)>;
void SetCellMenuRunner(CellMenuRunner runner);
// Builds and shows the menu for cell i at pos; a chosen item is sent as a
// command to the Walls page.
void RunCellMenu(int cell, QPoint screenPos);

}  // namespace jyt::ui
