// SPDX-License-Identifier: GPL-3.0-or-later
// The customized wall editor (Walls page, wall type 2, template 180): a canvas
// of a given size in millimetres, drawn with its longer side 400 pixels, on
// which each placed receiver is a monitor window (20000 + k). Receivers are
// dropped from the list (or placed with Enter or the list's menu), monitors
// are moved by dragging them, by the arrow keys or by typing their position,
// sized by their resize handles or by typing, and removed on the waste bin (or
// with Delete). A placed monitor is a quarter of the canvas wide with its
// display's aspect ratio. Apply stores the wall and configures its receivers;
// Save does the same and leaves.
//
// While the page lives, every placed receiver has its rectangle in the working
// copy (tmp/<StationID>: X, Y, Width, Height in mm) and the wall serial in its
// Customize value; the wall record is written only by Apply and Save. Monitor
// numbers are never reused while the page lives. A canvas without a size
// (0 mm wide or high, from an imported record) is not laid out: the page says
// so, and Apply and Save stay disabled so the stored wall is not overwritten.
#pragma once

#include <QPoint>
#include <QRect>
#include <cstdint>
#include <optional>
#include <vector>

#include "devices/ui/page_events_qt.h"
#include "uikit/dialog.h"
#include "uikit/navigation.h"
#include "walls/ui/drag.h"
#include "walls/canvas.h"
#include "walls/apply.h"
#include "walls/ui/canvas_size_dialog.h"
#include "walls/ui/wall_clock.h"
#include "walls/ui/wall_owners.h"
#include "model/wall_record.h"

namespace jyt::ui {

class DragSession;
class ListBox;
class MonitorWindow;

class CustomizedWallPage : public Dialog, public PageLeaveCheck {
    Q_OBJECT
public:
    // wall: the stored wall to open; nullopt makes a new wall of the canvas
    // size given, whose Date and sn are one reading of clock.
    CustomizedWallPage(QWidget* parent, std::optional<uint32_t> wall, CanvasSize canvas = kDefaultCanvas,
                       const WallClock& clock = {});

    ListBox* Receivers() const;
    // Monitor window 20000 + k, nullptr when it does not exist (or was removed).
    MonitorWindow* Monitor(int id) const;
    // Whether the receiver has a monitor window on the canvas.
    bool HasMonitorOf(uint32_t stationId) const;
    int MonitorCount() const { return monitorCount_; }
    int SelectedMonitor() const { return selected_; }
    // The canvas in page pixels; empty when it could not be laid out.
    QRect CanvasRect() const;
    const std::optional<walls::CanvasScale>& Scale() const { return scale_; }
    model::WallStamp Stamp() const { return stamp_; }
    // The drags of the monitors and the receivers list.
    DragSession& Drag() const { return *drag_; }

    void RunCommand(int id, int code);
    void SelectMonitor(int id);
    // The drop message: a drag ended at screenPos.
    void Drop(QPoint screenPos);
    // Puts a receiver of the list on the canvas as a drop at page point p
    // does, its monitor sized for its display (walls::PlacedMonitorSize):
    // the one way onto the canvas, for the drop and the keyboard alike. False
    // when it is not placed (no canvas, p outside the drop region, already on
    // the canvas, or a receiver of another wall the operator would not move:
    // OtherWalls::Claim asks).
    bool PlaceReceiver(uint32_t stationId, walls::PixelPoint p, walls::MonitorSize display);
    const OtherWalls& Owners() const { return owners_; }
    // Enter on the list, or its menu: the selected receiver onto the canvas
    // near its top-left corner; the new monitor takes the focus.
    bool PlaceSelectedReceiver();
    // The arrow keys: the selected monitor moved by dx, dy mm, kept inside.
    void NudgeSelected(int dx, int dy);
    // A resize handle dragged to this size in pixels; the top-left corner stays.
    void ResizeSelected(QSize pixels);
    // The waste bin, or Delete on the monitor: the monitor leaves the canvas.
    void RemoveMonitor(int id);
    void Apply();
    void Save();
    void Cancel();

    // True when the monitors or the name differ from what was opened or last
    // applied.
    bool Unsaved() const;
    // Leaving with unsaved changes asks Save / Discard / Cancel.
    bool MayLeavePage(const PageRequest& next) override;

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void RunListMenu(QPoint screenPos);
    void LoadWall(int number);
    void LayOutCanvas();
    void FillListKeepingMarks();
    MonitorWindow* CreateMonitor(int id, uint32_t stationId, QPoint at);
    void PlaceMonitor(MonitorWindow* m);  // position and size from the working copy
    void PostSelect(int id);
    uint32_t SelectedStation() const;
    void EditPosition(bool across);
    void EditSize(bool across);
    void ClearSelectionFields();
    walls::CustomizedEdit Edit() const;
    // Where a drop at this screen point would go, for the drag's highlight.
    DropTarget DropTargetAt(QPoint screenPos) const;
    struct Snapshot {
        std::vector<model::MonitorRecord> monitors;
        QString name;
        bool operator==(const Snapshot&) const;
    };
    Snapshot Current() const;
    // Apply or Save without leaving; false when nothing was stored.
    bool Store(bool save);

    int32_t width_ = 0, height_ = 0;  // canvas in mm
    std::optional<walls::CanvasScale> scale_;
    walls::PixelRect canvas_;
    int monitorCount_ = 0;
    int selected_ = 0, previous_ = 0;
    model::WallStamp stamp_{};
    std::optional<uint32_t> wall_;  // the stored wall edited; nullopt: a new one
    OtherWalls owners_;
    std::optional<uint32_t> nextWall_;
    Snapshot opened_;    // as opened or last applied
    bool done_ = false;  // Save or Cancel ran
    DragSession* drag_;  // a child of the page
    // The receivers list follows the devices; the monitors are redrawn with it.
    PageEventListener events_;
};

}  // namespace jyt::ui
