#include "devices/ui/page_events_qt.h"

#include <QCoreApplication>
#include <QListWidget>
#include <QThread>
#include <algorithm>
#include <condition_variable>
#include <list>
#include <map>
#include <set>
#include <mutex>
#include <string>
#include <vector>

#include "model/device_record.h"
#include "uikit/controls.h"
#include "uikit/dialog.h"
#include "uikit/navigation.h"
#include "devices/device_view.h"
#include "model/wall_record.h"
#include "store/store.h"

namespace jyt::ui {

std::atomic<uint32_t> g_wallSerial{0};

namespace {

constexpr int kEditorReceivers = 2014, kMirrorReceivers = 2015;
constexpr int kManagementTransmitters = 3003, kManagementWalls = 3004;

QListWidget* ListBoxOf(QWidget* page, int id) {
    return qobject_cast<QListWidget*>(FindPageControl(page, id));
}

// Adds a list box entry with the StationID as item data; returns its index.
int AddListEntry(QListWidget* list, const std::string& text, uint32_t stationId, bool select) {
    const QString t = QString::fromStdString(text);
    int index;
    if (auto* box = qobject_cast<ListBox*>(list)) {
        index = box->AddEntry(t, stationId);
    } else {
        auto* item = new QListWidgetItem(t);
        item->setData(Qt::UserRole, QVariant::fromValue<uint>(stationId));
        list->addItem(item);  // a sorting list puts it at its place
        index = list->row(item);
    }
    if (select) list->setCurrentRow(index);
    return index;
}

// The wall management page: redraw the walls that this transmitter feeds.
void RepaintFedWalls(uint32_t stationId) {
    QListWidget* walls = ListBoxOf(PageHandle(kPageManagement), kManagementWalls);
    if (!walls) return;
    for (int i = 0; i < walls->count(); ++i) {
        const uint32_t wall = walls->item(i)->data(Qt::UserRole).toUInt();
        model::WallHeader header;
        if ((model::ReadWallHeader(wall, &header) ? header.boundTxId : 0) == stationId)
            walls->viewport()->update(walls->visualItemRect(walls->item(i)));
    }
}

// The cells of the wall editor shown.
void RepaintWallCells() {
    const PageRequest current = CurrentPage();
    if (current.page != kPageWalls) return;
    QWidget* page = PageHandle(kPageWalls);
    if (!page) return;
    if (current.wallType == kWallStandard) {
        for (int id = 2100; id <= 2124; ++id)
            if (QWidget* cell = FindPageControl(page, id)) cell->update();
    } else if (current.wallType == kWallCustomized) {
        // Monitor numbers leave gaps where monitors were removed.
        for (QWidget* w : page->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (ControlId(w) >= 20000) w->update();
    }
}

}  // namespace

QWidget* FindPageControl(QWidget* page, int id) {
    if (!page) return nullptr;
    if (QWidget* w = FindControl(page, id)) return w;
    return page->findChild<QWidget*>(QStringLiteral("ctl%1").arg(id));
}

int FindListEntry(QWidget* widget, uint32_t stationId) {
    auto* list = qobject_cast<QListWidget*>(widget);
    if (!list) return -1;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->data(Qt::UserRole).toUInt() == stationId) return i;
    return -1;
}

void NotifyDeviceOnUi(uint32_t stationId) {
    if (stationId == 0) return;
    const model::Role role = model::Read(stationId, model::device::kRole);
    const PageRequest current = CurrentPage();
    const int page = current.page, wallType = current.wallType;
    if (page == kPageWalls && wallType == kWallMirror) {
        if (role != model::Role::Receiver) return;
        const bool inGroup = model::Read(stationId, model::device::kMirror) == g_wallSerial.load();
        QListWidget* list = ListBoxOf(PageHandle(kPageWalls), inGroup ? kMirrorReceivers : kEditorReceivers);
        if (!list || FindListEntry(list, stationId) >= 0) return;
        const std::string mac = model::Read(stationId, model::device::kMacAddress);
        if (!mac.empty()) AddListEntry(list, devices::ListEntryText(stationId, mac), stationId, false);
        return;
    }
    if (page != kPageWalls && page != kPageManagement) return;
    const bool transmitter = role == model::Role::Transmitter;
    QListWidget* list = ListBoxOf(PageHandle(page), transmitter ? kManagementTransmitters : kEditorReceivers);
    if (list && FindListEntry(list, stationId) < 0) {
        const std::string mac = model::Read(stationId, model::device::kMacAddress);
        if (!mac.empty()) {
            const std::string tail = transmitter ? model::Read(stationId, model::device::kDeviceName) : mac;
            AddListEntry(list, devices::ListEntryText(stationId, tail), stationId, true);
        }
    }
    if (page == kPageWalls) RepaintWallCells();
    else RepaintFedWalls(stationId);
}

int RemoveListEntryOnUi(int list, uint32_t stationId) {
    QListWidget* l = ListBoxOf(PageHandle(CurrentPage().page), list);
    const int index = FindListEntry(l, stationId);
    if (index < 0) return 0;
    delete l->takeItem(index);
    return index;
}

namespace {

// The wall editors' and the Management page's lists and cells, by the page
// shown.
void HearOnListPages(const model::Event& e) {
    switch (e.kind) {
    case model::EventKind::DeviceChanged:
        NotifyDeviceOnUi(e.stationId);
        break;
    case model::EventKind::DeviceRemoving:
    case model::EventKind::DeviceRemoved:
        RemoveListEntryOnUi(e.role == model::Role::Transmitter ? kManagementTransmitters : kEditorReceivers,
                            e.stationId);
        break;
    case model::EventKind::ConnectionEnded:
        if (e.recordDeleted) RepaintWallCells();  // the cells that showed it
        break;
    default:
        break;
    }
}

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
    HearOnListPages(e);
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
        break;  // the pages that show these read them themselves
    }
}

}  // namespace jyt::ui
