// SPDX-License-Identifier: GPL-3.0-or-later
#include "uikit/controls.h"

#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStylePainter>

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpression>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <numeric>

namespace jyt::ui {

// Draws the dialog controls and manages their data and keys, on top of stock Qt widgets. Text too
// long for its space is measured and shortened when it is painted, while the widget keeps the
// whole text. Lists store a 32-bit number under Qt::UserRole, on the entry or on a row's first
// cell, and lookups by number scan for it. A painter callback, once set, replaces the stock
// drawing of a button or list entry. The up-down arrows hold no number of their own: they read the
// buddy edit, step, and write the result back.
bool IsMenuKey(const QKeyEvent* e) {
    if (!e || e->type() != QEvent::KeyPress) return false;
    // The keypad flag tells where the key sits, not what is held down, so it is dropped before the
    // exact comparisons below. Ctrl+Shift+F10 still fails, because Ctrl stays in mods.
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    return (e->key() == Qt::Key_Menu && mods == Qt::NoModifier) ||
           (e->key() == Qt::Key_F10 && mods == Qt::ShiftModifier);
}

// The keypad's Enter counts too, and Shift is not tested, so Shift+Enter passes.
bool IsEnterKey(const QKeyEvent* e) {
    if (!e || e->type() != QEvent::KeyPress) return false;
    return (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
           !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
}

QString ElideAtWords(const QFontMetrics& fm, const QString& text, int width) {
    if (fm.horizontalAdvance(text) <= width) return text;
    const QString ellipsis = QStringLiteral("\u2026");
    // The longest run of whole words that fits with the ellipsis.
    for (qsizetype end = text.size(); end > 0;) {
        // Searching from end - 1 steps over the blank found last, so the run shrinks on each pass.
        // "Red green blue" tries "Red green…" (end 9), then "Red…" (end 3), then finds no blank
        // and leaves the loop.
        end = text.lastIndexOf(QLatin1Char(' '), end - 1);
        if (end <= 0) break;
        const QString head = text.left(end).trimmed();
        // Trimming keeps a blank from standing before the ellipsis when words are separated by
        // several.
        if (!head.isEmpty() && fm.horizontalAdvance(head + ellipsis) <= width) return head + ellipsis;
    }
    // Reached when not even the first word fits with the ellipsis, or when the text is a single
    // word: the cut then falls between letters.
    return fm.elidedText(text, Qt::ElideRight, width);
}

// Reads the dynamic property that Dialog sets when it builds or registers a control. A null widget
// gives -1 as well.
int ControlId(const QWidget* w) {
    if (!w) return -1;
    QVariant v = w->property("jytControlId");
    return v.isValid() ? v.toInt() : -1;
}

ElidingLabel::ElidingLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    // Plain text keeps a "<" in a caption literal, in line with paintEvent, which draws the string
    // as it is.
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

// Measured against the current width on each call, so the result changes when the label is
// resized.
QString ElidingLabel::ShownText() const {
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

void ElidingLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    // TextSingleLine turns line breaks into blanks, so a caption with breaks still takes one line.
    p.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, ShownText());
}

void WrappingButton::paintEvent(QPaintEvent*) {
    QStylePainter p(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // The style would draw the caption on one line. It is saved and cleared so that the style
    // paints just the frame, and is then drawn wrapped inside the contents rectangle.
    const QString caption = option.text;
    option.text.clear();
    p.drawControl(QStyle::CE_PushButton, option);
    QRect r = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    p.drawText(r, Qt::AlignCenter | Qt::TextWordWrap, caption);
}

// With a painter set nothing of the stock button is drawn, so frame, pressed state and focus mark
// are up to the painter.
void OwnerButton::paintEvent(QPaintEvent* e) {
    if (!painter_) return QPushButton::paintEvent(e);
    QPainter p(this);
    painter_(this, p);
}

// The entry painter and height of a ListBox.
class ListBoxDelegate : public QStyledItemDelegate {
public:
    explicit ListBoxDelegate(ListBox* list) : QStyledItemDelegate(list), list_(list) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        if (!list_->painter_) return QStyledItemDelegate::paint(painter, option, index);
        ListBox::Item item{index.row(), option.rect, bool(option.state & QStyle::State_Selected),
                           index.data(Qt::DisplayRole).toString()};
        // The view uses one painter for its entries. Saving and restoring keeps a pen, font or
        // clip set by the callback from leaking into the next entry.
        painter->save();
        list_->painter_(list_, *painter, item);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        // Only the height is replaced. The width still comes from the text, and a height of 0 or
        // less leaves the style's own.
        if (list_->itemHeight_ > 0) s.setHeight(list_->itemHeight_);
        return s;
    }

private:
    ListBox* list_;
};

namespace {

// An entry of a sorted list box: placed by its text ignoring letter case, as
// the platform's sorted list boxes place theirs; texts that differ only in
// case keep a fixed order among themselves.
class ListBoxItem : public QListWidgetItem {
public:
    using QListWidgetItem::QListWidgetItem;
    bool operator<(const QListWidgetItem& other) const override {
        const QString a = text(), b = other.text();
        const int c = a.compare(b, Qt::CaseInsensitive);
        // The case-sensitive comparison breaks ties: "Apple" and "apple" are equal at first, then
        // "Apple" goes first because "A" has the lower code.
        return c != 0 ? c < 0 : a < b;
    }
};

}  // namespace

ListBox::ListBox(QWidget* parent) : QListWidget(parent) {
    setItemDelegate(new ListBoxDelegate(this));
    // The view may measure one entry and use its size for the rest, so entries must not differ in
    // height.
    setUniformItemSizes(true);
    // An accessibility tool's select action selects an entry without making
    // it the current one, which is what the pages read: the entry it selected
    // becomes current, as a click makes it.
    connect(this, &QListWidget::itemSelectionChanged, this, [this] {
        // With multiple selection the current entry and the selected ones may rightly differ, so
        // nothing is aligned there.
        if (selectionMode() != QAbstractItemView::SingleSelection) return;
        const QList<QListWidgetItem*> picked = selectedItems();
        // The row test ends the recursion: setCurrentItem can change the selection again, but by
        // then the rows agree. An emptied selection leaves the current entry alone.
        if (picked.size() == 1 && row(picked.front()) != currentRow()) setCurrentItem(picked.front());
    });
}

int ListBox::AddEntry(const QString& text, uint32_t data) {
    auto* item = new ListBoxItem(text);
    // The data is set before the item joins the list, so slots that run on insertion already see
    // it.
    item->setData(Qt::UserRole, QVariant::fromValue<uint>(data));
    addItem(item);  // a sorted list places it by its text
    // Asked after insertion, since sorting decides the place: adding "beta" to a sorted "Alpha",
    // "Gamma" returns 1. A later insertion may shift the index.
    return row(item);
}

// An index out of range gives 0, which cannot be told from an entry whose data is 0.
uint32_t ListBox::ItemData(int index) const {
    const QListWidgetItem* it = item(index);
    return it ? it->data(Qt::UserRole).toUInt() : 0;
}

void ListBox::SetItemData(int index, uint32_t data) {
    if (QListWidgetItem* it = item(index)) it->setData(Qt::UserRole, QVariant::fromValue<uint>(data));
}

int ListBox::FindData(uint32_t data) const {
    for (int i = 0; i < count(); ++i)
        if (ItemData(i) == data) return i;
    return -1;
}

void ListBox::SetPainter(Painter p) {
    painter_ = std::move(p);
    // Entries are painted on the viewport, so that is the widget to refresh.
    viewport()->update();
}

void ListBox::SetItemHeight(int h) {
    itemHeight_ = h;
    // The height reaches the view through the delegate's sizeHint, which a new layout asks for
    // again.
    doItemsLayout();
}

void ListBox::RedrawEntry(int index) {
    if (QListWidgetItem* it = item(index)) viewport()->update(visualItemRect(it));
}

ReportList::ReportList(QWidget* parent) : QTableWidget(parent) {
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setShowGrid(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    verticalHeader()->hide();
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setHighlightSections(false);
    // Line height plus 4 pixels, taken from the font at construction: a 16 pixel line gives 20
    // pixel rows.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    // A header click is only passed on. Whoever receives it decides the order and calls SortRows.
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &ReportList::columnClicked);
}

int ReportList::AddColumn(const QString& title, int width) {
    int c = columnCount();
    setColumnCount(c + 1);
    setHorizontalHeaderItem(c, new QTableWidgetItem(title));
    setColumnWidth(c, width);
    return c;
}

// Needs at least one column, because the row's data is kept on its cell in column 0.
int ReportList::AddRow(const QString& text, uint32_t data) {
    int r = rowCount();
    insertRow(r);
    auto* item = new QTableWidgetItem(text);
    item->setData(Qt::UserRole, QVariant::fromValue<uint>(data));
    setItem(r, 0, item);
    return r;
}

// A position outside the table is ignored. An existing cell only changes its text, so column 0
// keeps the row's data.
void ReportList::SetCell(int row, int column, const QString& text) {
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) return;
    if (QTableWidgetItem* it = item(row, column)) it->setText(text);
    else setItem(row, column, new QTableWidgetItem(text));
}

QString ReportList::CellText(int row, int column) const {
    const QTableWidgetItem* it = item(row, column);
    return it ? it->text() : QString();
}

uint32_t ReportList::RowData(int row) const {
    const QTableWidgetItem* it = item(row, 0);
    return it ? it->data(Qt::UserRole).toUInt() : 0;
}

// Rows without a first cell are skipped. RowData gives 0 for them, and they would otherwise match
// a search for 0.
int ReportList::FindRow(uint32_t data) const {
    for (int r = 0; r < rowCount(); ++r)
        if (item(r, 0) && RowData(r) == data) return r;
    return -1;
}

// compare receives row indices from before the sort, so no cell moves until the whole order is
// known. Rows with data 30, 10, 20 sorted upwards give order {1, 2, 0}: new row 0 is old row 1.
// Rows that compare equal keep their order.
void ReportList::SortRows(const Compare& compare) {
    const int rows = rowCount(), cols = columnCount();
    std::vector<int> order(rows);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return compare(a, b) < 0; });
    // Take the rows out and put them back in the new order, keeping the
    // selection with its rows.
    std::vector<std::vector<QTableWidgetItem*>> taken(rows);
    std::vector<bool> selected(rows);
    for (int r = 0; r < rows; ++r) {
        // Noted before the cells are taken out, since an item outside the table no longer reports
        // a selection.
        selected[r] = item(r, 0) && item(r, 0)->isSelected();
        for (int c = 0; c < cols; ++c) taken[r].push_back(takeItem(r, c));
    }
    // The selection belongs to positions, not items, so without this the old positions would stay
    // selected.
    clearSelection();
    // takeItem handed over ownership and setItem gives it back. A null from an empty cell leaves
    // the new cell empty.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) setItem(r, c, taken[order[r]][c]);
    for (int r = 0; r < rows; ++r)
        if (selected[order[r]] && item(r, 0))
            for (int c = 0; c < cols; ++c)
                if (item(r, c)) item(r, c)->setSelected(true);
}

DropDown::DropDown(QWidget* parent) : QComboBox(parent) {
    connect(this, &QComboBox::currentTextChanged, this, [this] { DescribeChoice(); });
    // A relabelled entry (the Device page names the transmitter on a channel)
    // changes no index.
    connect(model(), &QAbstractItemModel::dataChanged, this, [this] { DescribeChoice(); });
}

// The style's text area of the closed box, without the arrow, so the width follows the style in
// use.
QRect DropDown::TextRect() const {
    QStyleOptionComboBox option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
}

// Painting and DescribeChoice both use this, so the tooltip appears just when the painted text is
// cut.
QString DropDown::ShownText() const { return ElideAtWords(fontMetrics(), currentText(), TextRect().width()); }

void DropDown::DescribeChoice() {
    const QString whole = currentText();
    const QString told = ShownText() != whole ? whole : QString();
    // A tooltip or description the page set itself (a note) is the page's:
    // only an empty one, or the one set here, is replaced.
    if (toolTip().isEmpty() || toolTip() == described_) setToolTip(told);
    // Judged apart from the tooltip, so a note in one does not stop the other from following the
    // choice.
    if (accessibleDescription().isEmpty() || accessibleDescription() == described_) setAccessibleDescription(told);
    // Must come after both comparisons, which need the previous value to recognise what was set
    // here.
    described_ = told;
}

void DropDown::resizeEvent(QResizeEvent* e) {
    QComboBox::resizeEvent(e);
    // The width decides whether the choice is cut, so the description is worked out again.
    DescribeChoice();
}

void DropDown::ChooseByOperator(int index) {
    if (index < 0 || index >= count() || !isEnabled()) return;
    setCurrentIndex(index);
    hidePopup();
    // setCurrentIndex does not emit activated, and Dialog sends its command on that signal. It is
    // emitted even when the entry was already current.
    emit activated(index);
    emit textActivated(itemText(index));
}

void DropDown::paintEvent(QPaintEvent*) {
    QStylePainter p(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    p.drawComplexControl(QStyle::CC_ComboBox, option);
    // Only the style option gets the shortened text. The entry itself stays whole.
    option.currentText = ShownText();
    p.drawControl(QStyle::CE_ComboBoxLabel, option);
}

UpDown::UpDown(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int delta : {1, -1}) {
        auto* b = new QToolButton(this);
        b->setArrowType(delta > 0 ? Qt::UpArrow : Qt::DownArrow);
        b->setAutoRepeat(true);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // The arrows take no focus, so the operator can go on typing in the edit after a click.
        b->setFocusPolicy(Qt::NoFocus);
        b->setAccessibleName(delta > 0 ? QStringLiteral("Up") : QStringLiteral("Down"));
        connect(b, &QToolButton::clicked, this, [this, delta] { Step(delta); });
        layout->addWidget(b);
    }
}

// Without a buddy, or when its text is no number, the low end is returned. A typed number is not
// clamped here: "250" in a range of 0 to 100 gives 250.
int UpDown::Value() const {
    if (!buddy_) return low_;
    bool ok = false;
    int v = buddy_->text().trimmed().toInt(&ok);
    return ok ? v : low_;
}

void UpDown::SetValue(int v) {
    v = std::clamp(v, low_, high_);
    // Setting text from code does not raise textEdited, so listeners must use valueChanged, which
    // comes even when the number is unchanged.
    if (buddy_) buddy_->setText(QString::number(v));
    emit valueChanged(v);
}

void UpDown::Step(int delta) {
    // Clamped before the step, so a typed 250 in 0 to 100 steps down to 99. A step up gives 101,
    // which becomes 0 when wrapping and 100 otherwise.
    int v = std::clamp(Value(), low_, high_) + delta;
    if (v > high_) v = wrap_ ? low_ : high_;
    if (v < low_) v = wrap_ ? high_ : low_;
    SetValue(v);
}

LinkLabel::LinkLabel(const QString& markup, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::RichText);
    setText(markup);
    // Qt opens no browser itself. The link arrives as a signal and the receiver decides.
    setOpenExternalLinks(false);
    setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QLabel::linkActivated, this, &LinkLabel::activated);
}

// Tags go first, then the ampersand entity is decoded. Other entities stay as written.
QString LinkLabel::LinkText() const {
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    QString t = text();
    t.remove(tags);
    return t.replace(QStringLiteral("&amp;"), QStringLiteral("&")).trimmed();
}

// Only an href in double quotes is found. The result is empty when there is none.
QString LinkLabel::Url() const {
    static const QRegularExpression href(QStringLiteral("href=\"([^\"]*)\""));
    auto m = href.match(text());
    return m.hasMatch() ? m.captured(1) : QString();
}

void LinkLabel::keyPressEvent(QKeyEvent* e) {
    // Enter on the focused link acts as a click.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        // Emitted directly, so the link need not be highlighted first. Returning without the base
        // call keeps the key from going on to the dialog.
        emit activated(Url());
        return;
    }
    QLabel::keyPressEvent(e);
}

}  // namespace jyt::ui
