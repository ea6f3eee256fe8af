// SPDX-License-Identifier: GPL-3.0-or-later
#include "manage/ui/transmitter_drag.h"

#include <QListWidget>
#include <QWidget>

#include "model/device_record.h"
#include "walls/ui/drag.h"

namespace jyt::ui {
namespace {

constexpr qsizetype kMaxDragText = 255;

}  // namespace

TransmitterDrag::TransmitterDrag(DragSession& drag, QListWidget* list) {
    ListDragRules rules;
    rules.start = [this, &drag](uint32_t stationId, QPoint screenPos) {
        dragged_ = stationId;
        drag.State().text =
            QString::fromStdString(model::Read(stationId, model::device::kDeviceName)).left(kMaxDragText);
        drag.StartFloating(screenPos);
        // The wall pages' window names a dragged receiver; this one carries a transmitter.
        if (QWidget* floating = drag.Floating())
            floating->setAccessibleName(QStringLiteral("Dragged transmitter"));
    };
    rules.clear = [this] { dragged_ = 0; };
    drag.InstallListDrag(list, std::move(rules));
}

}  // namespace jyt::ui
