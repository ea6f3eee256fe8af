// SPDX-License-Identifier: GPL-3.0-or-later
// The short reports that end an export and an import: walls written; walls
// imported, replaced, kept, renamed, stored without receivers and skipped, and
// why; a file that cannot be read, is empty or too large says so.
#pragma once

#include <QString>

#include "manage/exchange_file.h"
#include "manage/import.h"

class QWidget;

namespace jyt::ui {

struct SummaryText {
    QString caption;
    QString text;
    bool problem = false;  // shown with the warning icon
};

SummaryText ExportSummaryText(const manage::ExportSummary& summary, const QString& path);
SummaryText ImportSummaryText(const manage::ImportSummary& summary, const QString& path);

// Shows the report in a message box with an OK button.
void ShowSummary(QWidget* owner, const SummaryText& summary);

}  // namespace jyt::ui
