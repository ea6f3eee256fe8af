// The main dialog: four painted tabs and the page area in which exactly one
// page is shown. Closing it ends the program.
#pragma once

#include <QWidget>
#include <vector>

class QLabel;
class QTimer;

#include "uikit/dialog.h"

namespace jyt::ui {

// The main dialog's tab control: tabs of a fixed size drawn from bitmaps 130
// (not selected) and 131 (selected), their labels in the caption font, and a
// frame around the page area. The pages are its children.
class TabControl : public QWidget {
    Q_OBJECT
public:
    explicit TabControl(QWidget* parent);
    void SetItemSize(QSize s) { itemSize_ = s; update(); }
    int AddTab(const QString& text);
    int Count() const { return int(texts_.size()); }
    QString TabText(int index) const;
    // The label as painted: at most 127 characters.
    QString PaintedTabText(int index) const;
    QRect ItemRect(int index) const;
    int Current() const { return current_; }
    // Selects a tab by program: no selectionChanged.
    void SetCurrent(int index);
    // What the operator's click on a tab does (also the tab's accessible press).
    void SelectByOperator(int index);

signals:
    // The operator selected another tab.
    void selectionChanged(int index);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    std::vector<QString> texts_;
    QSize itemSize_{150, 40};
    int current_ = -1;
};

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
