// SPDX-License-Identifier: GPL-3.0-or-later
#include "walls/ui/accessible_names.h"

#include <QLabel>

#include "uikit/dialog.h"

namespace jyt::ui {

// Sets the names that assistive tools read for a dialog's controls and ties captions to fields.
// Controls are looked up by number, and a number without a control is passed over; line breaks and
// runs of blanks become one blank.
void NameControl(QWidget* dialog, int id, const QString& name) {
    QWidget* c = FindControl(dialog, id);
    if (!c) return;
    QString n = name.isEmpty() ? ControlText(c) : name;
    n.replace(QLatin1Char('\n'), QLatin1Char(' '));
    c->setAccessibleName(n.simplified());
}

void NameControls(QWidget* dialog, std::initializer_list<int> ids) {
    for (int id : ids) NameControl(dialog, id);
}

void TieLabel(QWidget* dialog, int label, int field) {
    if (auto* l = qobject_cast<QLabel*>(FindControl(dialog, label)))
        if (QWidget* f = FindControl(dialog, field)) l->setBuddy(f);
}

}  // namespace jyt::ui
