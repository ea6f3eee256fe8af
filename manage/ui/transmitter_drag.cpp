#include "manage/ui/transmitter_drag.h"

#include <QListWidget>
#include <QWidget>

#include "model/device_record.h"
#include "walls/ui/drag.h"

namespace jyt::ui {
namespace {

constexpr qsizetype kMaxDragText = 255;
uint32_t g_draggedTransmitter = 0;

}  // namespace

uint32_t DraggedTransmitter() { return g_draggedTransmitter; }
void SetDraggedTransmitter(uint32_t stationId) { g_draggedTransmitter = stationId; }

void InstallTransmitterDrag(QListWidget* list) {
    ListDragRules rules;
    rules.start = [](uint32_t stationId, QPoint screenPos) {
        g_draggedTransmitter = stationId;
        Drag().text = QString::fromStdString(model::Read(stationId, model::device::kDeviceName)).left(kMaxDragText);
        StartFloating(screenPos);
        // The wall pages' window names a dragged receiver; this one carries a transmitter.
        if (QWidget* floating = FloatingDragWindow())
            floating->setAccessibleName(QStringLiteral("Dragged transmitter"));
    };
    rules.clear = [] { g_draggedTransmitter = 0; };
    InstallListDrag(list, std::move(rules));
}

}  // namespace jyt::ui
