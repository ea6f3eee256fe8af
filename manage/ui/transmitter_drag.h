// Dragging a transmitter from the Management page's transmitters list onto a
// wall: the list drag of the wall pages' drag and drop with the page's own
// state, the dragged transmitter, which the drop on the walls list reads. A
// drag starts on a move with only the left button down, 5 pixels or more from
// the first such move, while the transmitter selected then is still selected;
// the floating window shows the transmitter's DeviceName.
#pragma once

#include <cstdint>

class QListWidget;

namespace jyt::ui {

// The transmitter being dragged (0: none).
uint32_t DraggedTransmitter();
void SetDraggedTransmitter(uint32_t stationId);

void InstallTransmitterDrag(QListWidget* list);

}  // namespace jyt::ui
