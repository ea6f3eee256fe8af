// SPDX-License-Identifier: GPL-3.0-or-later
// The status line's account of what an application sent, from the counts the
// core returns (walls::ApplyResult): the editors' Apply and Save and the
// Management page's apply, bind, delete and undo say it the same way.
#pragma once

#include <QString>

#include "walls/apply.h"

namespace jyt::ui {

// "1 receiver", "3 receivers".
QString ReceiversPhrase(int n);
// "Stage applied to 2 receivers", "nothing sent: no transmitter bound to Lobby", ...
QString ApplyNote(const walls::ApplyResult& result);
// "Lobby saved; " followed by the apply note.
QString SavedNote(const walls::ApplyResult& result);

}  // namespace jyt::ui
