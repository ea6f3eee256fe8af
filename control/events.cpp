/*
 * Forwards the network code's page events to the pages and reports the affected StationIDs to one
 * listener. InstallEventTap registers the single Tap object with the network code; from then on
 * most calls go to the pages first and then through Changed to the listener. The pages pointer is
 * atomic and may be null, while the listener is guarded by a mutex. Changed drops the id 0.
 */
#include "control/events.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace jyt::control {
namespace {

std::mutex g_mutex;
std::shared_ptr<std::function<void(uint32_t)>> g_listener;

void Changed(uint32_t stationId) {
    // Copies the pointer under the lock and calls the listener outside it. The copy keeps the
    // function alive even if SetChangeListener replaces it during the call.
    std::shared_ptr<std::function<void(uint32_t)>> l;
    {
        std::lock_guard lock(g_mutex);
        l = g_listener;
    }
    if (l && stationId) (*l)(stationId);
}

class Tap : public net::PageEvents {
public:
    std::atomic<net::PageEvents*> pages{nullptr};

    void NotifyDevice(uint32_t id) override {
        if (net::PageEvents* p = pages.load()) p->NotifyDevice(id);
        Changed(id);
    }
    void RefreshDetails(uint32_t id) override {
        if (net::PageEvents* p = pages.load()) p->RefreshDetails(id);
        Changed(id);
    }
    // The calls that do not wait for the UI thread stay so through the tap.
    void NotifyDeviceSoon(uint32_t id) override {
        if (net::PageEvents* p = pages.load()) p->NotifyDeviceSoon(id);
        Changed(id);
    }
    void RefreshDetailsSoon(uint32_t id) override {
        if (net::PageEvents* p = pages.load()) p->RefreshDetailsSoon(id);
        Changed(id);
    }
    void RemoveDeviceSoon(uint32_t id, uint32_t role) override {
        if (net::PageEvents* p = pages.load()) p->RemoveDeviceSoon(id, role);
        Changed(id);
    }
    int RemoveDeviceRow(int list, uint32_t id) override {
        // Loaded once, so the null check and the call use the same pointer. Without pages the
        // result is 0.
        net::PageEvents* p = pages.load();
        int r = p ? p->RemoveDeviceRow(list, id) : 0;
        Changed(id);
        return r;
    }
    // Passed on without telling the listener, unlike RemoveDeviceRow.
    int RemoveListEntry(int list, uint32_t id) override {
        net::PageEvents* p = pages.load();
        return p ? p->RemoveListEntry(list, id) : 0;
    }
    void StartPruneTimer() override {
        if (net::PageEvents* p = pages.load()) p->StartPruneTimer();
    }
    void RepaintWallCells() override {
        if (net::PageEvents* p = pages.load()) p->RepaintWallCells();
    }
};

Tap g_tap;

}  // namespace

void InstallEventTap(net::PageEvents* pages) {
    // Set before the tap is registered, so the first event already finds the pages.
    g_tap.pages = pages;
    net::SetPageEvents(&g_tap);
}

void SetChangeListener(std::function<void(uint32_t)> listener) {
    std::lock_guard lock(g_mutex);
    g_listener = listener ? std::make_shared<std::function<void(uint32_t)>>(std::move(listener)) : nullptr;
}

}  // namespace jyt::control
