// SPDX-License-Identifier: GPL-3.0-or-later
// The main dialog: four painted tabs and the page area in which exactly one
// page is shown. Closing it ends the program. It is the pages' host
// (uikit/navigation.h): it keeps the current page request and the live page,
// and installs itself for the pages while it lives.
#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QTimer;

#include "app/ui/page_table.h"
#include "uikit/dialog.h"
#include "uikit/navigation.h"
#include "uikit/tab_control.h"

namespace jyt::ui {

class MainDialog : public Dialog, public PageHost {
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

    // The page host. ShowPage asks the page shown whether it may be left,
    // destroys it (it is deleted once the current event has been handled and
    // is unreachable from now on) and creates the requested one from the page
    // table; a page that must stay keeps its tab selected.
    void ShowPage(const PageRequest& request) override;
    PageRequest CurrentPage() const override { return current_; }
    QWidget* PageHandle(int page) const override;
    QWidget* PageParent() const override { return tabs_; }
    void PlacePage(QWidget* page) const override;
    void ShowStatusNote(const QString& text, int ms) override { ShowNote(text, ms); }
    QWidget* MainWindow() const override { return const_cast<MainDialog*>(this); }
    // What every page made from now on is handed (tests replace the services).
    PageServices& Services() { return services_; }

signals:
    // The operator closed the dialog: the program ends.
    void closed();

private:
    TabControl* tabs_ = nullptr;
    QRect pageArea_;
    QSize templateSize_;
    QLabel* status_ = nullptr;
    QTimer* statusTimer_ = nullptr;  // the figures' refresh
    QTimer* noteTimer_ = nullptr;    // the end of a note
    PageRequest current_;
    bool askingToLeave_ = false;  // the page shown is being asked whether it may go
    QPointer<QWidget> pages_[kPageCount];
    PageServices services_;
    PageMemory memory_;  // what the pages keep between their visits
    QPointer<Dialog> logWindow_;  // the one log window (Ctrl+L)
};

}  // namespace jyt::ui
