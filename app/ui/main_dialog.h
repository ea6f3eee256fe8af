// The main dialog: four painted tabs and the page area in which exactly one
// page is shown. Closing it ends the program.
#pragma once

#include <QWidget>

class QLabel;
class QTimer;

#include "uikit/dialog.h"
#include "uikit/tab_control.h"

namespace jyt::ui {

class MainDialog : public Dialog {
    Q_OBJECT
public:
    MainDialog();
    ~MainDialog() override;
    TabControl* Tabs() const { return tabs_; }
    QRect PageArea() const { return pageArea_; }
    // The status line under the tabs (status_line.h).
    QLabel* StatusLine() const { return status_; }
    // The client size of the template: the dialog without the status line.
    QSize TemplateSize() const { return templateSize_; }
    // Shows the figures now; while a note is up, nothing changes.
    void RefreshStatus();
    // A passing note in the status line; the figures return after ms.
    void ShowNote(const QString& text, int ms);

signals:
    // The operator closed the dialog: the program ends.
    void closed();

private:
    TabControl* tabs_;
    QRect pageArea_;
    QSize templateSize_;
    QLabel* status_ = nullptr;
    QTimer* statusTimer_ = nullptr;  // the figures' refresh
    QTimer* noteTimer_ = nullptr;    // the end of a note
};

// The one main dialog, nullptr until it is created.
MainDialog* TheMainDialog();

}  // namespace jyt::ui
