// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/notice.h"

#include <atomic>
#include <mutex>

#include "common/log.h"

namespace jyt {
namespace {

std::mutex g_mutex;
NoticePresenter* g_presenter = nullptr;
std::atomic<bool> g_guard{false};

void Present(std::string_view text, std::string_view caption, std::function<void()> closed) {
    NoticePresenter* p;
    {
        // The lock covers only the pointer copy; a presenter that calls SetNoticePresenter from
        // Present would otherwise deadlock.
        std::lock_guard lock(g_mutex);
        p = g_presenter;
    }
    if (!p) {
        Log("Notice: %.*s: %.*s", int(caption.size()), caption.data(), int(text.size()), text.data());
        // Without this call a guarded notice that was only logged would keep g_guard set and
        // suppress later ones.
        closed();
        return;
    }
    p->Present(std::string(text), std::string(caption), std::move(closed));
}

}  // namespace

void SetNoticePresenter(NoticePresenter* presenter) {
    std::lock_guard lock(g_mutex);
    g_presenter = presenter;
}

int ShowErrorNotice(std::string_view text, std::string_view caption) {
    Present(text, caption, [] {});
    return 1;
}

int ShowGuardedErrorNotice(std::string_view text, std::string_view caption) {
    bool expected = false;
    // The atomic exchange lets one of several simultaneous callers through; the guard clears when
    // closed() runs.
    if (g_guard.compare_exchange_strong(expected, true))
        Present(text, caption, [] { g_guard = false; });
    return 1;
}

bool GuardedNoticeShown() { return g_guard; }

}  // namespace jyt
