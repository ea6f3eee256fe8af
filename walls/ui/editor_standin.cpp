/*
 * Opens no dialog: the widths stay as passed and false returns.
 */
#include "walls/ui/editor_standin.h"

namespace jyt::ui {

bool RunBezelDialog(QWidget*, walls::BezelWidths*) { return false; }

}  // namespace jyt::ui
