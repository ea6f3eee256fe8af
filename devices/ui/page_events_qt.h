// SPDX-License-Identifier: GPL-3.0-or-later
// The pages' side of the domain events (model/events.h). QtPageEvents is the
// one subscriber of the user interface: it takes each event to the GUI thread
// and there hands it to every page that listens. A page listens with a
// PageEventListener member made in its constructor: each page updates its own
// rows, lists and cells, and no code outside the page knows its controls.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "model/events.h"

class QWidget;

namespace jyt::ui {

// A page's hearing of the domain events, for the life of the listener. The
// handler runs on the GUI thread, only while `page` is the page that tab
// `tab` shows (a page switched away from, waiting for its deletion, hears
// nothing). It hears DeviceChanged, DetailsChanged, DeviceRemoving,
// DeviceRemoved (only when the record is not back by then) and
// ConnectionEnded; the pages that show walls and upgrades read those
// themselves. GUI thread only.
class PageEventListener {
public:
    using Handler = std::function<void(const model::Event& event)>;
    PageEventListener(QWidget* page, int tab, Handler handler);
    ~PageEventListener();
    PageEventListener(const PageEventListener&) = delete;
    PageEventListener& operator=(const PageEventListener&) = delete;

    // Hands the event to every listening page (the bridge calls it).
    static void Deliver(const model::Event& event);

private:
    QWidget* page_;
    int tab_;
    Handler handler_;
};

// Subscribes to the domain events for its lifetime. An event whose publisher
// waits is handled synchronously on the GUI thread: directly when published
// there, else queued to it while the publisher waits. Any other event is
// handled soon, merged per device with the like events before it (the merged
// ones in the order changed, details, removed). Close() (GUI thread, before
// the network threads are stopped) wakes every waiting publisher and turns all
// later events into no-ops, so a network thread never waits on a GUI thread
// that is joining it.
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
