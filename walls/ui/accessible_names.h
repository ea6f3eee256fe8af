// SPDX-License-Identifier: GPL-3.0-or-later
// Accessible names of the wall dialogs' controls, so screen readers and GUI
// automation find them: a control is named by the text it shows, or by what
// it does when it shows none; labels are tied to the fields they caption.
#pragma once

#include <QString>
#include <initializer_list>
#include <utility>

class QWidget;

namespace jyt::ui {

// Names control id of dialog: name when given, else its text on one line.
void NameControl(QWidget* dialog, int id, const QString& name = {});
// NameControl for each id, by its own text.
void NameControls(QWidget* dialog, std::initializer_list<int> ids);
// Makes label the buddy of field (both control numbers of dialog).
void TieLabel(QWidget* dialog, int label, int field);

}  // namespace jyt::ui
