// SPDX-License-Identifier: GPL-3.0-or-later
// The main dialog's tab control: tabs of a fixed size drawn from bitmaps 130
// (not selected) and 131 (selected), their labels in the caption font, and a
// frame around the page area. The pages are its children. It lives with the
// other controls so that the accessibility layer can describe its tabs.
#pragma once

#include <QWidget>
#include <vector>

namespace jyt::ui {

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

}  // namespace jyt::ui
