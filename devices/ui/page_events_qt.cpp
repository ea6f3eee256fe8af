// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/ui/page_events_qt.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <condition_variable>
#include <list>
#include <map>
#include <set>
#include <mutex>
#include <vector>

#include "uikit/navigation.h"

namespace jyt::ui {

namespace {

// The listening pages, in the order they began to listen. GUI thread only.
std::vector<PageEventListener*>& Listeners() {
    static std::vector<PageEventListener*> listeners;
    return listeners;
}

}  // namespace

PageEventListener::PageEventListener(QWidget* page, int tab, Handler handler)
    : page_(page), tab_(tab), handler_(std::move(handler)) {
    Listeners().push_back(this);
}

PageEventListener::~PageEventListener() { std::erase(Listeners(), this); }

void PageEventListener::Deliver(const model::Event& e) {
    // A handler may end listeners (its page may switch pages): each one still
    // listening when its turn comes hears the event.
    const std::vector<PageEventListener*> now = Listeners();
    for (PageEventListener* l : now) {
        const std::vector<PageEventListener*>& live = Listeners();
        if (std::find(live.begin(), live.end(), l) == live.end()) continue;
        if (l->page_ && PageHandle(l->tab_) == l->page_) l->handler_(e);
    }
}

// ---- Events from any thread ----

// One waiting publisher on a network thread. Each has its own wake-up, so the
// end of one call wakes its publisher only, not every connection thread that waits.
struct SyncCall {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    bool closed = false;
};

struct QtPageEvents::Shared {
    std::mutex m;
    bool closed = false;
    std::list<SyncCall*> waiting;  // woken by Close
    // Events whose publisher does not wait, merged per device until the UI
    // thread runs them.
    std::set<uint32_t> notifySoon, refreshSoon;
    std::map<uint32_t, model::Role> removeSoon;
    bool soonPosted = false;
};

namespace {

// Runs f on the GUI thread and returns once it ran, or once the pages are
// closed (also while waiting).
template <class F>
void RunSync(const std::shared_ptr<QtPageEvents::Shared>& s, F f) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    if (QThread::currentThread() == app->thread()) {
        {
            std::lock_guard lock(s->m);
            if (s->closed) return;
        }
        f();
        return;
    }
    auto call = std::make_shared<SyncCall>();
    std::list<SyncCall*>::iterator entry;
    {
        std::lock_guard lock(s->m);
        if (s->closed) return;
        entry = s->waiting.insert(s->waiting.end(), call.get());
    }
    QMetaObject::invokeMethod(
        app,
        [s, call, f] {
            bool closed;
            {
                std::lock_guard lock(s->m);
                closed = s->closed;
            }
            if (!closed) f();
            {
                std::lock_guard lock(call->m);
                call->done = true;
            }
            call->cv.notify_one();
        },
        Qt::QueuedConnection);
    {
        std::unique_lock lock(call->m);
        call->cv.wait(lock, [&] { return call->done || call->closed; });
    }
    std::lock_guard lock(s->m);
    s->waiting.erase(entry);
}

// A deleted record's rows and entries go unless it exists again by now.
void RemoveUnlessBack(const model::Event& removed) {
    if (model::DeviceExists(removed.stationId)) return;
    PageEventListener::Deliver(removed);
}

// On the UI thread: the merged events, in the order changed, details, removed.
void RunSoonCalls(const std::shared_ptr<QtPageEvents::Shared>& s) {
    std::set<uint32_t> notify, refresh;
    std::map<uint32_t, model::Role> remove;
    {
        std::lock_guard lock(s->m);
        s->soonPosted = false;
        if (s->closed) return;
        notify.swap(s->notifySoon);
        refresh.swap(s->refreshSoon);
        remove.swap(s->removeSoon);
    }
    for (uint32_t id : notify) PageEventListener::Deliver(model::DeviceChanged(id, false));
    for (uint32_t id : refresh) PageEventListener::Deliver(model::DetailsChanged(id, false));
    for (auto [id, role] : remove) RemoveUnlessBack(model::DeviceRemoved(id, role));
}

enum class Soon { kNotify, kRefresh, kRemove };

void PostSoon(const std::shared_ptr<QtPageEvents::Shared>& s, uint32_t id, Soon what,
              model::Role role = model::Role::Unknown) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    {
        std::lock_guard lock(s->m);
        if (s->closed) return;
        if (what == Soon::kNotify) s->notifySoon.insert(id);
        else if (what == Soon::kRefresh) s->refreshSoon.insert(id);
        else s->removeSoon[id] = role;
        if (s->soonPosted) return;
        s->soonPosted = true;
    }
    QMetaObject::invokeMethod(app, [s] { RunSoonCalls(s); }, Qt::QueuedConnection);
}

}  // namespace

QtPageEvents::QtPageEvents()
    : shared_(std::make_shared<Shared>()), subscription_([this](const model::Event& e) { Take(e); }) {}

QtPageEvents::~QtPageEvents() {
    Close();
    subscription_.Reset();
}

void QtPageEvents::Close() {
    std::lock_guard lock(shared_->m);
    shared_->closed = true;
    for (SyncCall* call : shared_->waiting) {
        {
            std::lock_guard callLock(call->m);
            call->closed = true;
        }
        call->cv.notify_one();
    }
}

// A merged event posted before a waited one runs before it (the UI thread's
// events run in order), so a removed row does not come back from it.
void QtPageEvents::Take(const model::Event& e) {
    const uint32_t id = e.stationId;
    switch (e.kind) {
    case model::EventKind::DeviceChanged:
        if (e.publisherWaits) RunSync(shared_, [e] { PageEventListener::Deliver(e); });
        else PostSoon(shared_, id, Soon::kNotify);
        break;
    case model::EventKind::DetailsChanged:
        if (e.publisherWaits) RunSync(shared_, [e] { PageEventListener::Deliver(e); });
        else PostSoon(shared_, id, Soon::kRefresh);
        break;
    case model::EventKind::DeviceRemoving:
        // Always in step: the record must still be readable while its rows go.
        RunSync(shared_, [e] { PageEventListener::Deliver(e); });
        break;
    case model::EventKind::DeviceRemoved:
        if (e.publisherWaits) RunSync(shared_, [e] { RemoveUnlessBack(e); });
        else PostSoon(shared_, id, Soon::kRemove, e.role);
        break;
    case model::EventKind::ConnectionEnded:
        RunSync(shared_, [e] { PageEventListener::Deliver(e); });
        break;
    case model::EventKind::WallsChanged:
    case model::EventKind::UpgradeRowChanged:
    case model::EventKind::ScenesChanged:
        break;  // the pages that show these read them themselves
    }
}

}  // namespace jyt::ui
