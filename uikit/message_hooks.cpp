// SPDX-License-Identifier: GPL-3.0-or-later
#include "uikit/message_hooks.h"

#include <QCoreApplication>
#include <map>

namespace jyt::ui {
namespace {

std::map<int, MessageHook> g_hooks;
int g_nextId = 1;

class HookFilter : public QObject {
public:
    bool eventFilter(QObject* target, QEvent* event) override {
        // Copy: a hook may add or remove hooks.
        auto hooks = g_hooks;
        for (auto& [id, hook] : hooks) hook(target, event);
        return false;  // dispatch normally, whatever the hooks did
    }
};

}  // namespace

void InstallMessageHooks() {
    static HookFilter* filter = nullptr;
    if (filter || !QCoreApplication::instance()) return;
    filter = new HookFilter;
    filter->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filter);
}

int AddMessageHook(MessageHook hook) {
    g_hooks.emplace(g_nextId, std::move(hook));
    return g_nextId++;
}

void RemoveMessageHook(int id) { g_hooks.erase(id); }

}  // namespace jyt::ui
