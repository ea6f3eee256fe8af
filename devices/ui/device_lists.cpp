// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/ui/device_lists.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QSignalBlocker>
#include <string>

#include "model/device_record.h"
#include "common/text_catalogue.h"
#include "uikit/controls.h"
#include "uikit/dialog.h"
#include "devices/device_view.h"
#include "devices/ui/device_page.h"

namespace jyt::ui {
namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Unlike devices::StateText this ignores the Identify flag. AddDeviceRow uses it, so a row added
// while the device shows its ID starts with the link state, and the next UpdateDeviceRow puts the
// identify text in.
std::string StateOnly(uint32_t stationId) {
    const TextDef* t = text::StateText(uint32_t(model::Read(stationId, model::device::kState)));
    return t ? LookUpText(*t) : std::string();
}

// Writing only on a difference means that an update which brings no news leaves the table
// untouched.
void SetCellIfChanged(ReportList* list, int row, int column, const QString& text) {
    if (list->CellText(row, column) != text) list->SetCell(row, column, text);
}

}  // namespace

// The result is null when the page has no such control or it is of another type, which is why the
// functions here test the list before they use it. Any role but Transmitter selects the receivers
// list.
ReportList* DeviceList(QWidget* page, model::Role role) {
    return qobject_cast<ReportList*>(
        FindControl(page, role == model::Role::Transmitter ? kTransmittersList : kReceiversList));
}

void SetUpDeviceList(ReportList* list) {
    const int client = list->width() - 2 * list->frameWidth();
    // Four equal columns share the inner width less 2 pixels: a list 404 wide with a frame of 1
    // has 402 inside and gets columns of 100. The width is taken at this moment, so the list needs
    // its size before this call.
    const int width = (client - 2) / 4;
    for (const TextDef* t : {&text::kColumnDeviceName, &text::kColumnMacAddress,
                             &text::kColumnDeviceId, &text::kColumnState})
        list->AddColumn(Q(LookUpText(*t)), width);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setShowGrid(true);
}

void FillDeviceLists(QWidget* page) {
    // The order matters: index 0 is the receivers list and 1 the transmitters list, as the loop
    // over the records picks them. Both are emptied first, so a refill leaves no row of a device
    // that is gone.
    ReportList* lists[2] = {DeviceList(page, model::Role::Receiver), DeviceList(page, model::Role::Transmitter)};
    for (ReportList* l : lists)
        if (l) l->setRowCount(0);
    for (const model::DeviceRecord& r : model::ReadDevices()) {
        ReportList* list = lists[r.IsTransmitter() ? 1 : 0];
        if (!list) continue;
        // The row carries the record's key as its data, while the ID column shows the StationID
        // stored in the record. FindRow and PruneReceiverRows go by the row data, not by the
        // visible text.
        const int row = list->AddRow(Q(r.deviceName), r.key);
        list->SetCell(row, 1, Q(r.macAddress));
        list->SetCell(row, 2, QString::number(r.stationId));
        list->SetCell(row, 3, Q(devices::StateText(r.stationId, devices::StateTextUse::Filling)));
    }
}

// It does not look for an existing row, so calling it twice for one device gives two rows;
// AddOrUpdateDeviceRow makes that check. The record is read as a whole, and only the state text is
// looked up separately.
int AddDeviceRow(ReportList* list, uint32_t stationId) {
    if (!list || stationId == 0 || !model::DeviceExists(stationId)) return -1;
    const std::optional<model::DeviceRecord> r = model::ReadDevice(stationId);
    if (!r || r->stationId == 0) return 0;
    const int row = list->AddRow(Q(r->deviceName), stationId);
    list->SetCell(row, 1, Q(r->macAddress));
    list->SetCell(row, 2, QString::number(r->stationId));
    list->SetCell(row, 3, Q(StateOnly(stationId)));
    return row;
}

void UpdateDeviceRow(ReportList* list, uint32_t stationId) {
    if (!list || !model::DeviceExists(stationId)) return;
    const int row = list->FindRow(stationId);
    if (row < 0) return;
    // Columns 0, 1 and 3 are refreshed. Column 2 holds the ID by which the row belongs to its
    // device, so it stays as it was added.
    SetCellIfChanged(list, row, 0, Q(model::Read(stationId, model::device::kDeviceName)));
    SetCellIfChanged(list, row, 1, Q(model::Read(stationId, model::device::kMacAddress)));
    SetCellIfChanged(list, row, 3, Q(devices::StateText(stationId, devices::StateTextUse::Updating)));
}

void AddOrUpdateDeviceRow(ReportList* list, uint32_t stationId) {
    if (!list) return;
    if (list->FindRow(stationId) < 0) AddDeviceRow(list, stationId);
    else UpdateDeviceRow(list, stationId);
}

// Cells compare as text in the order of the user's locale, not as numbers, so in the ID column
// "10" comes before "9".
int CompareCellTexts(const QString& a, const QString& b) {
    return QString::localeAwareCompare(a, b);
}

void SortDeviceList(ReportList* list, int column, DeviceListSort& sort) {
    sort.column = column;
    // The direction flips on every call, also when another column is chosen: from false, the first
    // click sorts descending and a click on a different column then sorts ascending. The state is
    // updated before the null test, so it changes even without a list.
    sort.descending = !sort.descending;
    if (!list) return;
    const bool descending = sort.descending;
    // Sorting only reorders rows: no selection notice may reach the page (it
    // would empty the panels and close an open name edit), and the focus moves
    // with its device.
    const uint32_t focused = FocusedStation(list);
    {
        const QSignalBlocker quiet(list);
        list->SortRows([list, column, descending](int a, int b) {
            // Only the first 255 characters of each cell take part, so texts that differ later
            // count as equal. Negating the result reverses the order and leaves equal cells equal.
            const int r = CompareCellTexts(list->CellText(a, column).left(255),
                                           list->CellText(b, column).left(255));
            return descending ? -r : r;
        });
        // The row numbers from before the sort no longer fit, so the focused device is looked up
        // again by its StationID. NoUpdate moves the current index without changing what is
        // selected.
        const int row = focused ? list->FindRow(focused) : -1;
        if (row >= 0)
            list->selectionModel()->setCurrentIndex(list->model()->index(row, 0),
                                                     QItemSelectionModel::NoUpdate);
    }
    // The arrow shows how the clicked list stands now: the flag is shared, so
    // the next click on either list sorts the other way.
    QHeaderView* header = list->horizontalHeader();
    header->setSortIndicatorShown(true);
    header->setSortIndicator(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    list->viewport()->update();
}

void PruneReceiverRows(QWidget* page) {
    ReportList* list = DeviceList(page, model::Role::Receiver);
    if (!list) return;
    // The walk runs from the last row up, so a removal shifts only rows that have already been
    // checked. Going down, the row after a removed one would be skipped.
    for (int row = list->rowCount() - 1; row >= 0; --row) {
        const uint32_t data = list->RowData(row);
        bool found = false;
        const uint32_t id = model::Read(data, model::device::kStationId, &found);
        // A row stays only if the record still has a StationID and it equals the row's data; a
        // deleted record or a differing ID removes it.
        if (found && id == data) continue;
        // On a DevicePage the removal goes through the page's own RemoveRow; on any other widget
        // the row is simply taken out of the table.
        if (auto* p = qobject_cast<DevicePage*>(page)) p->RemoveRow(list, row);
        else list->removeRow(row);
    }
}

uint32_t FocusedStation(const ReportList* list) {
    if (!list) return 0;
    const int row = list->currentRow();
    // Qt reports -1 as the current row when there is none, so the range is checked before the row
    // data is read. The result 0 means no focused device, and SortDeviceList then skips restoring
    // the focus.
    return row >= 0 && row < list->rowCount() ? list->RowData(row) : 0;
}

}  // namespace jyt::ui
