// Stands in for the bezel correction dialog until it arrives: changes nothing.
#pragma once

#include "walls/bezel.h"

class QWidget;

namespace jyt::ui {

bool RunBezelDialog(QWidget* owner, walls::BezelWidths* widths);

}  // namespace jyt::ui
