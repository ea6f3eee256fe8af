// The pages' side of the network's page events: the device notification, the
// details refresh, row and entry removal, the prune timer and the wall cell
// repaint, routed to whichever page is shown. The *OnUi functions run on the
// GUI thread; QtPageEvents makes them callable from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "net/page_events.h"

class QWidget;

namespace jyt::ui {

// The wall serial of the wall being edited; the mirror wall editor sets it when
// it opens, and the device notification sorts a receiver by it.
extern std::atomic<uint32_t> g_wallSerial;

// A control of a page by number: a template control or any child widget named
// "ctl<number>". nullptr when the page or the control is gone.
QWidget* FindPageControl(QWidget* page, int id);
// Index of the list box entry with this item data, -1 when absent (list is a
// QListWidget; item data in Qt::UserRole).
int FindListEntry(QWidget* list, uint32_t stationId);

void NotifyDeviceOnUi(uint32_t stationId);
void RefreshDetailsOnUi(uint32_t stationId);
int RemoveDeviceRowOnUi(int list, uint32_t stationId);
int RemoveListEntryOnUi(int list, uint32_t stationId);
void StartPruneTimerOnUi();
void RepaintWallCellsOnUi();

// Each call runs synchronously on the GUI thread: directly when made there,
// else queued to it while the caller waits. Close() (GUI thread, before the
// network threads are stopped) wakes every waiting caller and turns all later
// calls into no-ops, so a network thread never waits on a GUI thread that is
// joining it.
class QtPageEvents : public net::PageEvents {
public:
    QtPageEvents();
    ~QtPageEvents() override;
    void Close();

    void NotifyDevice(uint32_t stationId) override;
    void RefreshDetails(uint32_t stationId) override;
    void NotifyDeviceSoon(uint32_t stationId) override;
    void RefreshDetailsSoon(uint32_t stationId) override;
    void RemoveDeviceSoon(uint32_t stationId, uint32_t role) override;
    int RemoveDeviceRow(int list, uint32_t stationId) override;
    int RemoveListEntry(int list, uint32_t stationId) override;
    void StartPruneTimer() override;
    void RepaintWallCells() override;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace jyt::ui
