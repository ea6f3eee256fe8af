// SPDX-License-Identifier: GPL-3.0-or-later
// The shared fonts of the user interface.
#pragma once

#include <QFont>

namespace jyt::ui {

// The drawing font of the owner-drawn controls: 10-point italic serif. Debian's
// Liberation Serif has the metrics of the serif face the dialogs were drawn for.
QFont DrawingFont();

// The Debian face that stands in for a face named by a dialog template:
// "MS Shell Dlg" -> Liberation Sans, "Times New Roman" -> Liberation Serif.
QFont TemplateFont(const char* face, int pointSize);

// The main dialog's font, kept for the drawing routines; until the main dialog
// exists it is the default template font (8-point Liberation Sans).
QFont DialogFont();
void SetDialogFont(const QFont& font);

// The tab labels' and the pages' caption font: the dialog font at 10 points,
// extra bold.
QFont CaptionFont();

}  // namespace jyt::ui
