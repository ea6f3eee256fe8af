// The shared fonts of the user interface.
#pragma once

#include <QFont>

namespace jyt::ui {

// The drawing font of the owner-drawn controls: 10-point italic serif. Debian's
// Liberation Serif has the metrics of the serif face the dialogs were drawn for.
QFont DrawingFont();

}  // namespace jyt::ui
