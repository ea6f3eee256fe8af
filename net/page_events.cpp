/*
 * Holds the one shared pointer through which network code reaches the pages. It starts at a
 * do-nothing object and returns there on null, so Pages() can dereference it without a check.
 */
#include "net/page_events.h"

#include <atomic>

namespace jyt::net {
namespace {

class NoPages : public PageEvents {
public:
    void NotifyDevice(uint32_t) override {}
    void RefreshDetails(uint32_t) override {}
    int RemoveDeviceRow(int, uint32_t) override { return 0; }
    int RemoveListEntry(int, uint32_t) override { return 0; }
    void StartPruneTimer() override {}
    void RepaintWallCells() override {}
};

NoPages g_noPages;
std::atomic<PageEvents*> g_events{&g_noPages};

}  // namespace

void SetPageEvents(PageEvents* events) { g_events = events ? events : &g_noPages; }
PageEvents& Pages() { return *g_events.load(); }

}  // namespace jyt::net
