// SPDX-License-Identifier: GPL-3.0-or-later
// The two device lists of the Device page (receivers 1003, transmitters 1004):
// filling them from the device records, adding and updating rows, sorting by a
// column and pruning receiver rows whose record vanished. GUI thread only.
#pragma once

#include <QString>
#include <cstdint>

#include "model/device_record.h"

class QWidget;

namespace jyt::ui {

class ReportList;

inline constexpr int kReceiversList = 1003;
inline constexpr int kTransmittersList = 1004;

// The list of a Role on the page: 1004 for transmitters, else 1003 (nullptr
// when the page or the list is gone).
ReportList* DeviceList(QWidget* page, model::Role role);

// Four equal columns titled by texts 20..23, full-row selection, grid lines.
void SetUpDeviceList(ReportList* list);
// Both lists rebuilt from the store ("Identify" as the fixed word).
void FillDeviceLists(QWidget* page);
// Appends the device's row: its index, 0 when the record holds no StationID,
// -1 for StationID 0 or no record.
int AddDeviceRow(ReportList* list, uint32_t stationId);
// Rewrites name, MAC address and state of the device's row, each cell only when
// its text changed.
void UpdateDeviceRow(ReportList* list, uint32_t stationId);
// Adds the device's row when it has none, else updates it: one step on the GUI
// thread, so a StationID never gets two rows.
void AddOrUpdateDeviceRow(ReportList* list, uint32_t stationId);

// The lists' sort order: the column clicked last and the one descending flag
// that both lists share. It outlives the page (DevicePageState).
struct DeviceListSort {
    int column = 0;
    bool descending = false;  // toggled by every column click, on either list
};
// A column click: remembers the column, toggles the shared descending flag and
// sorts the list by the column's texts.
void SortDeviceList(ReportList* list, int column, DeviceListSort& sort);
// Text comparison of two cells: locale-aware and case-sensitive.
int CompareCellTexts(const QString& a, const QString& b);

// Timer 100: deletes every receiver row whose record is missing or holds
// another StationID. Transmitter rows are left alone.
void PruneReceiverRows(QWidget* page);

// Item data of the list's focused row, 0 when it has none.
uint32_t FocusedStation(const ReportList* list);

}  // namespace jyt::ui
