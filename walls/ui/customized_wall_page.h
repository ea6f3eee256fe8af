// SPDX-License-Identifier: GPL-3.0-or-later
// The customized wall editor (Walls page, wall type 2, template 180): a canvas
// of a given size in millimetres, drawn with its longer side 400 pixels, on
// which each placed receiver is a monitor window (20000 + k). Receivers are
// dropped from the list, monitors are moved by dragging them or by typing
// their position, sized by typing, and removed on the waste bin. Apply stores
// the wall and configures its receivers; Save does the same and leaves.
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

class CustomizedWallPage : public Dialog {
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
    // The one way a receiver from the list goes onto the canvas (a drop, the
    // keyboard): a monitor of width x height mm (kept inside the canvas) whose
    // corner follows the page point at as a drop's does. A receiver of another
    // wall is moved only when the operator says Yes (OtherWalls::Claim). False
    // when nothing was placed (no canvas, outside the drop region, already on
    // it, or No).
    bool PlaceReceiver(uint32_t stationId, QPoint at, int width, int height);
    const OtherWalls& Owners() const { return owners_; }
    void Apply();
    void Save();
    void Cancel();

protected:
    bool event(QEvent* e) override;

private:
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

    int32_t width_ = 0, height_ = 0;  // canvas in mm
    std::optional<walls::CanvasScale> scale_;
    walls::PixelRect canvas_;
    int monitorCount_ = 0;
    int selected_ = 0, previous_ = 0;
    model::WallStamp stamp_{};
    std::optional<uint32_t> wall_;  // the stored wall edited; nullopt: a new one
    OtherWalls owners_;
    std::optional<uint32_t> nextWall_;
    DragSession* drag_;  // a child of the page
    // The receivers list follows the devices; the monitors are redrawn with it.
    PageEventListener events_;
};

}  // namespace jyt::ui
