// SPDX-License-Identifier: GPL-3.0-or-later
// The controls that the dialog templates name, as thin Qt widgets: owner-drawn
// buttons and list boxes, report lists with item data and sorting by a
// comparison function, up-down arrows, link labels. Each keeps the control
// number of its template in ControlId().
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QWidget>
#include <cstdint>
#include <functional>

class QKeyEvent;
class QLineEdit;
class QToolButton;

namespace jyt::ui {

// The control number of a widget made from a template, -1 for others.
int ControlId(const QWidget* w);

// The keys that open a control's context menu from the keyboard: the Menu key
// and Shift+F10. The pages handle them as key presses (the offscreen and some
// other platforms make no context-menu event of them) and ignore the
// keyboard's context-menu events, so a menu never opens twice.
bool IsMenuKey(const QKeyEvent* e);
// Enter or Return without Ctrl or Alt.
bool IsEnterKey(const QKeyEvent* e);

// text cut at a word boundary so that it fits width, ending in "…"; the whole
// text when it fits. A first word wider than width is cut where it must be.
QString ElideAtWords(const QFontMetrics& fm, const QString& text, int width);

// A one-line label that ends a text too long for it in "…", as the lists do,
// instead of cutting a letter in half. text() stays the whole text.
class ElidingLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidingLabel(const QString& text, QWidget* parent = nullptr);
    // The text as painted.
    QString ShownText() const;

protected:
    void paintEvent(QPaintEvent* e) override;
};

// A push button whose text wraps at word boundaries to the button's width, and
// at every "\n": captions of the dialogs are laid out for buttons that do.
class WrappingButton : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent* e) override;
};

// A push button that its dialog paints. Without a painter it looks like a
// plain push button.
class OwnerButton : public QPushButton {
    Q_OBJECT
public:
    using Painter = std::function<void(OwnerButton* button, QPainter& painter)>;
    using QPushButton::QPushButton;
    void SetPainter(Painter p) { painter_ = std::move(p); update(); }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    Painter painter_;
};

// A list box: text entries with 32-bit item data. Sorted list boxes keep their
// entries in text order. Owner-drawn ones call their painter for every entry
// and take their entry height from SetItemHeight.
class ListBox : public QListWidget {
    Q_OBJECT
public:
    struct Item {
        int index;
        QRect rect;     // the entry's rectangle in viewport coordinates
        bool selected;
        QString text;
    };
    using Painter = std::function<void(ListBox* list, QPainter& painter, const Item& item)>;

    explicit ListBox(QWidget* parent = nullptr);
    // Adds an entry (at its sorted place in a sorted list); returns its index.
    int AddEntry(const QString& text, uint32_t data = 0);
    uint32_t ItemData(int index) const;
    void SetItemData(int index, uint32_t data);
    // Index of the first entry with this item data, -1 when none.
    int FindData(uint32_t data) const;
    int Selection() const { return currentRow(); }
    void SetPainter(Painter p);
    void SetItemHeight(int h);
    int ItemHeight() const { return itemHeight_; }
    // Redraws one entry without touching the others.
    void RedrawEntry(int index);

private:
    friend class ListBoxDelegate;
    Painter painter_;
    int itemHeight_ = 0;  // 0: the style's own height
};

// A report-style list: rows of cells with the row's item data on it, full-row
// selection and grid lines. Sorting goes by a comparison of two rows' item
// data, as the pages define it; rows added later are appended unsorted.
class ReportList : public QTableWidget {
    Q_OBJECT
public:
    explicit ReportList(QWidget* parent = nullptr);
    // Appends a column of equal share; returns its index.
    int AddColumn(const QString& title, int width);
    int AddRow(const QString& text, uint32_t data);  // returns the row index
    void SetCell(int row, int column, const QString& text);
    QString CellText(int row, int column) const;
    uint32_t RowData(int row) const;
    int FindRow(uint32_t data) const;  // -1 when absent
    // Negative, 0 or positive, as for qsort.
    using Compare = std::function<int(int rowA, int rowB)>;
    void SortRows(const Compare& compare);

signals:
    void columnClicked(int column);
};

// A drop-down list. ChooseByOperator does what the operator's pick in the open
// list does: select the entry, close the list and confirm (activated), so
// accessibility tools reach the same command as a click.
//
// A choice too long for the closed box is cut after its last whole word and
// ends in "…"; the whole choice is then its tooltip and accessible description
// (unless the page has put a note of its own there).
class DropDown : public QComboBox {
    Q_OBJECT
public:
    explicit DropDown(QWidget* parent = nullptr);
    void ChooseByOperator(int index);
    // The current choice as the closed box shows it.
    QString ShownText() const;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    QRect TextRect() const;
    void DescribeChoice();
    QString described_;  // the whole choice as last told, empty when it fitted
};

// Up-down arrows paired with a buddy edit: each step reads the buddy's number,
// moves it by one inside the range (wrapping or stopping at the ends) and
// writes it back.
class UpDown : public QWidget {
    Q_OBJECT
public:
    explicit UpDown(QWidget* parent = nullptr);
    void SetBuddy(QLineEdit* buddy) { buddy_ = buddy; }
    QLineEdit* Buddy() const { return buddy_; }
    void SetRange(int low, int high) { low_ = low, high_ = high; }
    void SetWrap(bool wrap) { wrap_ = wrap; }
    int Value() const;
    void SetValue(int v);
    void Step(int delta);

signals:
    void valueChanged(int value);

private:
    QLineEdit* buddy_ = nullptr;
    int low_ = 0, high_ = 100;
    bool wrap_ = false;
};

// A link label: clicking the link, or Enter while it has the focus, activates it.
class LinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit LinkLabel(const QString& markup, QWidget* parent = nullptr);
    QString Url() const;  // the href of the first link
    QString LinkText() const;  // the text the link shows
    // What a click on the link does.
    void Activate() { emit activated(Url()); }

signals:
    void activated(const QString& url);

protected:
    void keyPressEvent(QKeyEvent* e) override;
};

}  // namespace jyt::ui
