// SPDX-License-Identifier: GPL-3.0-or-later
// Dragging a transmitter from the Management page's transmitters list onto a
// wall: the list drag of the wall pages' drag and drop on the page's drag
// session, with the page's own state, the dragged transmitter, which the drop
// on the walls list reads. A drag starts on a move with only the left button
// down, 5 pixels or more from the first such move, while the transmitter
// selected then is still selected; the floating window shows the
// transmitter's DeviceName.
#pragma once

#include <cstdint>

class QListWidget;

namespace jyt::ui {

class DragSession;

class TransmitterDrag {
public:
    // Watches the list for drags on the page's session; both outlive this.
    TransmitterDrag(DragSession& drag, QListWidget* list);
    TransmitterDrag(const TransmitterDrag&) = delete;
    TransmitterDrag& operator=(const TransmitterDrag&) = delete;

    // The transmitter being dragged (0: none).
    uint32_t Dragged() const { return dragged_; }
    void SetDragged(uint32_t stationId) { dragged_ = stationId; }

private:
    uint32_t dragged_ = 0;
};

}  // namespace jyt::ui
