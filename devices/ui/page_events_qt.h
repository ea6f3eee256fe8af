// The pages' side of the domain events (model/events.h): the one subscriber
// of the user interface. It takes each event to the GUI thread and routes it to
// whichever page is shown: the device notification, the details refresh, row
// and entry removal, the prune timer and the wall cell repaint. The *OnUi
// functions run on the GUI thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "model/events.h"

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
// The rows and list entries that show a device of this role.
void RemoveDeviceEntriesOnUi(uint32_t stationId, model::Role role);
void StartPruneTimerOnUi();
void RepaintWallCellsOnUi();

// Subscribes to the domain events for its lifetime. An event whose publisher
// waits is handled synchronously on the GUI thread: directly when published
// there, else queued to it while the publisher waits. Any other event is
// handled soon, merged per device with the like events before it. Close() (GUI
// thread, before the network threads are stopped) wakes every waiting
// publisher and turns all later events into no-ops, so a network thread never
// waits on a GUI thread that is joining it.
class QtPageEvents {
public:
    QtPageEvents();
    ~QtPageEvents();
    QtPageEvents(const QtPageEvents&) = delete;
    QtPageEvents& operator=(const QtPageEvents&) = delete;
    void Close();

    struct Shared;

private:
    void Take(const model::Event& event);

    std::shared_ptr<Shared> shared_;
    model::Subscription subscription_;
};

}  // namespace jyt::ui
