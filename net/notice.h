// SPDX-License-Identifier: GPL-3.0-or-later
// Asynchronous error notices: an error box that never makes the caller wait.
//
// The core only decides what is shown; the user interface registers a presenter
// that shows each notice without owner on its own thread and reports when the
// operator closed it. Each notice carries its own text and caption.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace jyt {

class NoticePresenter {
public:
    virtual ~NoticePresenter() = default;
    // Shows an error box (error icon, OK only) and returns at once; closed() is
    // called, on any thread, once the operator has closed it.
    virtual void Present(std::string text, std::string caption, std::function<void()> closed) = 0;
};

// Without a presenter, notices are written to the log and count as closed at once.
void SetNoticePresenter(NoticePresenter* presenter);

// Both return 1 at once. The guarded form shows nothing while an earlier guarded
// notice is still on screen.
int ShowErrorNotice(std::string_view text, std::string_view caption);
int ShowGuardedErrorNotice(std::string_view text, std::string_view caption);
bool GuardedNoticeShown();

}  // namespace jyt
