// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/notice_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>

#include "net/notice.h"

namespace jyt::ui {
namespace {

// Turns each notice into an error box by queuing its creation to the application object, so
// Present returns at once on whichever thread calls it. Boxes appear once the GUI thread's event
// loop runs.
class BoxPresenter : public NoticePresenter {
public:
    void Present(std::string text, std::string caption, std::function<void()> closed) override {
        QMetaObject::invokeMethod(
            qApp,
            [text = std::move(text), caption = std::move(caption), closed = std::move(closed)] {
                auto* box = new QMessageBox(QMessageBox::Critical, QString::fromStdString(caption),
                                            QString::fromStdString(text), QMessageBox::Ok);
                box->setAttribute(Qt::WA_DeleteOnClose);
                box->setWindowModality(Qt::NonModal);
                // WA_DeleteOnClose deletes the box however it is closed, so closed runs after OK
                // and the close button alike.
                QObject::connect(box, &QObject::destroyed, [closed] { closed(); });
                box->show();
            },
            Qt::QueuedConnection);
    }
};

}  // namespace

void InstallNoticePresenter() {
    static BoxPresenter presenter;
    SetNoticePresenter(&presenter);
}

}  // namespace jyt::ui
