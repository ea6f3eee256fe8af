// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/interface_dialog.h"

#include "uikit/controls.h"
#include "uikit/dialog.h"
#include "res/dialogs/interface_dialog.h"

namespace jyt::ui {
namespace {

constexpr int kMaxDescription = 255;

bool Considered(const net::Adapter& a) {
    return a.type == net::kAdapterEthernet || a.type == net::kAdapterWireless;
}

}  // namespace

Dialog* MakeInterfaceDialog(const std::vector<net::Adapter>& adapters, int* count) {
    auto* dialog = new Dialog(kDialog175);
    auto* list = dialog->ControlAs<ListBox>(1073);
    int added = 0;
    for (const net::Adapter& a : adapters) {
        if (!Considered(a)) continue;
        const QString description = QString::fromStdString(a.description).left(kMaxDescription);
        list->AddEntry(description);
        net::SetInterfaceName(description.toStdString());
        ++added;
    }
    list->setCurrentRow(0);
    QObject::connect(dialog, &Dialog::command, dialog, [dialog, list](int id, int) {
        if (id != 5005) return;
        if (QListWidgetItem* it = list->currentItem())
            net::SetInterfaceName(it->text().toStdString());
        dialog->done(1);
    });
    if (count) *count = added;
    return dialog;
}

void RunInterfaceDialog(const std::vector<net::Adapter>& adapters) {
    int count = 0;
    Dialog* dialog = MakeInterfaceDialog(adapters, &count);
    if (count > 1) dialog->exec();
    delete dialog;
}

}  // namespace jyt::ui
