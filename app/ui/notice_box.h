// SPDX-License-Identifier: GPL-3.0-or-later
// Error notices on screen: the Qt presenter of the core's notices.
#pragma once

namespace jyt::ui {

// Registers the presenter: each notice becomes a modeless error box without
// owner, created on the GUI thread, so no caller ever waits for the operator.
void InstallNoticePresenter();

}  // namespace jyt::ui
