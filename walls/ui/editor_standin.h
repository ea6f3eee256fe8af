// Stands in for the shared pieces of the wall editors until they arrive: the
// receivers-list filler and the bezel correction dialog.
#pragma once

#include <QString>
#include <cstdint>
#include <string>

#include "walls/bezel.h"

class QWidget;

namespace jyt::ui {

class ListBox;

QString ReceiverEntryText(uint32_t stationId, const std::string& mac);
void FillReceiversList(ListBox* list);
bool RunBezelDialog(QWidget* owner, walls::BezelWidths* widths);

}  // namespace jyt::ui
