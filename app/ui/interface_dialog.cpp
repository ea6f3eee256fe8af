// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/interface_dialog.h"

#include <QLabel>
#include <QPushButton>

#include "app/headless.h"
#include "app/interface_choice.h"
#include "model/interface_choice.h"
#include "res/dialogs/interface_dialog.h"
#include "uikit/controls.h"
#include "uikit/dialog.h"

namespace jyt::ui {
namespace {

// In UTF-16 units, as QString counts them.
constexpr int kMaxDescription = 255;
// Can't be mistaken for a real entry, whose item data is its index in the adapter list.
constexpr uint32_t kNoAdapter = 0xFFFFFFFF;  // item data of an entry that is not chosen by

const char* const kHintChoose =
    "JytQoax probes this interface's /24 network and gives extenders addresses on it. "
    "The choice is remembered.";
const char* const kHintNone =
    "No interface can reach extenders now: OK starts without one, Cancel ends JytQoax.";

// The dialog shows and sets names in this cut form, so a name it has set must be compared with the
// cut description, not the full one.
QString Description(const net::Adapter& a) { return QString::fromStdString(a.description).left(kMaxDescription); }

}  // namespace

std::string AdapterDetails(const net::Adapter& a) {
    std::string addresses;
    for (const std::string& s : a.addresses) addresses += (addresses.empty() ? "" : ", ") + s;
    if (addresses.empty()) addresses = "no address";
    std::string line = addresses + " \u00b7 " + net::LinkText(a.link) + " \u00b7 " + net::KindText(a.kind);
    if (!net::Usable(a)) line += " \u2014 " + net::UnusableReason(a);
    return line;
}

// Filling the list already changes the program's interface name: each usable adapter sets it, so
// the last one stands when this returns. A caller that lets the user cancel must save the name
// first. The dialog has no parent, so the caller deletes it; count may be null.
Dialog* MakeInterfaceDialog(const std::vector<net::Adapter>& adapters, int* count) {
    auto* dialog = new Dialog(kDialog175);
    auto* list = dialog->ControlAs<ListBox>(1073);
    int usable = 0;
    for (size_t i = 0; i < adapters.size(); ++i) {
        const net::Adapter& a = adapters[i];
        const bool ok = net::Usable(a);
        const QString description = Description(a);
        const int row = list->AddEntry(description + '\n' + QString::fromStdString(AdapterDetails(a)),
                                       ok ? uint32_t(i) : kNoAdapter);
        // The row stays visible with its reason but can't be selected.
        if (!ok) {
            QListWidgetItem* item = list->item(row);
            item->setFlags(item->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
            continue;
        }
        net::SetInterfaceName(description.toStdString());
        ++usable;
    }
    // Selects the first usable row, so OK without a click takes that one. With usable adapters A
    // and B, the name is preset to B, row A is selected, and OK sets A.
    for (int row = 0; row < list->count(); ++row)
        if (list->ItemData(row) != kNoAdapter) {
            list->setCurrentRow(row);
            break;
        }
    dialog->ControlAs<QLabel>(1075)->setText(QString::fromUtf8(usable ? kHintChoose : kHintNone));
    // The adapters are captured by copy, so the handler doesn't depend on the caller's vector
    // while the dialog is open.
    QObject::connect(dialog, &Dialog::command, dialog, [dialog, list, adapters](int id, int) {
        if (id == 5006) {
            dialog->done(0);
            return;
        }
        if (id != 5005) return;
        // Without a usable selection the name stays as it is, and OK still ends the dialog with 1.
        const uint32_t chosen = list->currentItem() ? list->ItemData(list->currentRow()) : kNoAdapter;
        if (chosen != kNoAdapter && chosen < adapters.size())
            net::SetInterfaceName(Description(adapters[chosen]).toStdString());
        dialog->done(1);
    });
    if (count) *count = usable;
    return dialog;
}

// The old name is read before the dialog is built, because building it overwrites the name. Any
// result but 1 counts as cancelled.
InterfaceDialogResult ExecInterfaceDialog(const std::vector<net::Adapter>& adapters) {
    const std::string before = net::InterfaceName();
    int count = 0;
    Dialog* dialog = MakeInterfaceDialog(adapters, &count);
    const bool ok = dialog->exec() == 1;
    delete dialog;
    if (ok) return InterfaceDialogResult::Chosen;
    net::SetInterfaceName(before);  // the dialog preset the last usable one
    return InterfaceDialogResult::Cancelled;
}

// A wanted name settles the matter without a dialog and is not remembered. False means the start
// should not go on: *error is passed on for the wanted name only, and a cancelled dialog leaves it
// untouched.
bool ChooseInterfaceAtStart(const std::vector<net::Adapter>& adapters, const std::string& wanted,
                            std::string* error) {
    if (!wanted.empty()) {
        const std::string chosen = ChooseHeadlessInterface(adapters, wanted, error);
        if (chosen.empty()) return false;
        net::SetInterfaceName(chosen);
        return true;
    }
    const StartInterface start = DecideStartInterface(adapters, model::RememberedInterface());
    if (!start.ask) {
        // An empty name means no usable interface; the start goes on and the name is left alone.
        if (!start.name.empty()) net::SetInterfaceName(start.name);
        return true;
    }
    if (ExecInterfaceDialog(adapters) == InterfaceDialogResult::Cancelled) return false;
    // Going on without an interface is no choice to remember.
    const std::string chosen = net::InterfaceName();
    for (const net::Adapter& a : adapters)
        if (net::Usable(a) && Description(a).toStdString() == chosen) {
            // The full description is remembered, since DecideStartInterface compares the
            // remembered text with the uncut one. A description of 300 characters is matched here
            // by its first 255 but handed over whole.
            model::RememberInterface(a.description);
            break;
        }
    return true;
}

}  // namespace jyt::ui
