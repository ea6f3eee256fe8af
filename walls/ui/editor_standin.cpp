#include "walls/ui/editor_standin.h"

#include "app/ui/controls.h"
#include "devices/device_view.h"
#include "store/store.h"
#include "walls/wall_records.h"

namespace jyt::ui {

QString ReceiverEntryText(uint32_t stationId, const std::string& mac) {
    return QString::fromStdString(devices::ListEntryText(stationId, mac));
}

void FillReceiversList(ListBox* list) {
    if (!list) return;
    list->clear();
    for (const std::string& name : store::Subkeys("")) {
        const uint32_t key = walls::ParseDecimal(name);
        if (key == 0) continue;
        if (store::GetDword(name, "Role").value_or(0) != 1) continue;
        const uint32_t id = store::GetDword(name, "StationId").value_or(0);
        const std::string mac = store::GetString(name, "MacAddress").value_or("");
        if (id == 0) continue;
        store::WriteDword("", id, "Mirror", 0);
        store::WriteDword("", id, "Customize", 0);
        if (mac.empty()) continue;
        list->setCurrentRow(list->AddEntry(ReceiverEntryText(id, mac), key));
    }
}

bool RunBezelDialog(QWidget*, walls::BezelWidths*) { return false; }

}  // namespace jyt::ui
