// SPDX-License-Identifier: GPL-3.0-or-later
// The message-loop hooks: every event of the application passes the registered
// hooks (the wall editors' cell and monitor hooks) before its normal dispatch,
// whatever the hooks do with it.
#pragma once

#include <QObject>
#include <functional>

class QEvent;

namespace jyt::ui {

using MessageHook = std::function<void(QObject* target, QEvent* event)>;

// Installs the application event filter that runs the hooks. Once, at start.
void InstallMessageHooks();
// Returns an id for RemoveMessageHook.
int AddMessageHook(MessageHook hook);
void RemoveMessageHook(int id);

}  // namespace jyt::ui
