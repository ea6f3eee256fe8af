// SPDX-License-Identifier: GPL-3.0-or-later
#include "uikit/accessibility.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QWindow>
#include <vector>

#include "uikit/controls.h"
#include "uikit/dialog.h"
#include "uikit/tab_control.h"

namespace jyt::ui {
namespace {

// Keys of dynamic properties that carry state from one NameControls call to the next and on to
// ControlTextChanged. kCaption and kCaptionOf are the two directions of one link and are written
// together by Link; kAutoName and kValueOf are plain flags.
constexpr const char* kAutoName = "jytAutoName";    // the name came from the control's own text
constexpr const char* kCaption = "jytCaption";      // the label that names this control
constexpr const char* kCaptionOf = "jytCaptionOf";  // the controls this label names
constexpr const char* kValueOf = "jytValueLabel";   // a value label: its text is the description

// Only the corner is mapped and the size is kept; without a widget the result is an empty
// rectangle.
QRect GlobalRect(const QWidget* w, const QRect& r) {
    return w ? QRect(w->mapToGlobal(r.topLeft()), r.size()) : QRect();
}

// An entry without a widget of its own (a painted tab, a drop-down entry):
// a name, a place, a selected state and a press that does what a click does.
class ItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    ItemAccessible(QWidget* owner, int index, QAccessible::Role role) : owner_(owner), index_(index), role_(role) {}
    // The owner is tested before Count(), because the subclasses reach their widget through owner_
    // without a test of their own. An index past the end, left over after entries were removed,
    // makes the entry invalid.
    bool isValid() const override { return owner_ && index_ < Count(); }
    // The entry has no QObject, so Qt cannot find its interface by object; WithItems registers it
    // and keeps its id instead.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return owner_ ? owner_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(owner_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override { return t == QAccessible::Name ? Name() : QString(); }
    void setText(QAccessible::Text, const QString&) override {}
    QAccessible::Role role() const override { return role_; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.selectable = true;
        s.selected = Selected();
        s.invisible = !owner_ || !owner_->isVisible();
        s.disabled = !owner_ || !owner_->isEnabled();
        return s;
    }
    // The class has two interface bases, so the pointer must be converted to the action base here;
    // handing out this unchanged would give the wrong address.
    void* interface_cast(QAccessible::InterfaceType t) override {
        return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    // An assistive tool can hold an entry longer than it exists, so the press is dropped once the
    // owner or the index has gone.
    void doAction(const QString& action) override {
        if (action == pressAction() && isValid()) Press();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

protected:
    virtual int Count() const = 0;
    virtual QString Name() const = 0;
    virtual bool Selected() const = 0;
    virtual void Press() = 0;

    // Becomes null when the widget is destroyed, which a plain pointer would not show.
    QPointer<QWidget> owner_;
    int index_;
    QAccessible::Role role_;
};

class TabItem : public ItemAccessible {
public:
    TabItem(TabControl* tabs, int index) : ItemAccessible(tabs, index, QAccessible::PageTab) {}
    QRect rect() const override { return owner_ ? GlobalRect(owner_, Tabs()->ItemRect(index_)) : QRect(); }

private:
    // The cast holds because the constructor takes nothing but a TabControl.
    TabControl* Tabs() const { return static_cast<TabControl*>(owner_.data()); }
    int Count() const override { return Tabs()->Count(); }
    QString Name() const override { return Tabs()->TabText(index_); }
    bool Selected() const override { return Tabs()->Current() == index_; }
    void Press() override { Tabs()->SelectByOperator(index_); }
};

class DropDownItem : public ItemAccessible {
public:
    DropDownItem(DropDown* box, int index) : ItemAccessible(box, index, QAccessible::ListItem) {}
    // An entry has no place of its own in the closed box, so each one reports the rectangle of the
    // whole box.
    QRect rect() const override { return owner_ ? GlobalRect(owner_, owner_->rect()) : QRect(); }

private:
    DropDown* Box() const { return static_cast<DropDown*>(owner_.data()); }
    int Count() const override { return Box()->count(); }
    QString Name() const override { return Box()->itemText(index_); }
    bool Selected() const override { return Box()->currentIndex() == index_; }
    void Press() override { Box()->ChooseByOperator(index_); }
};

// A widget whose first children are entries without widgets, followed by its
// child widgets (the tab control's page).
template <class Item, class Owner>
class WithItems : public QAccessibleWidget {
public:
    WithItems(Owner* w, QAccessible::Role role) : QAccessibleWidget(w, role) {}
    // The registered entries belong to this object. They have no QObject whose end would release
    // them, so they are removed here by id.
    ~WithItems() override {
        for (QAccessible::Id id : ids_) QAccessible::deleteAccessibleInterface(id);
    }
    int childCount() const override { return Items() + QAccessibleWidget::childCount(); }
    // Entries come first and child widgets follow. With three tabs, children 0 to 2 are the tabs
    // and child 3 is the base class's child 0; childCount and indexOfChild must keep the same
    // shift.
    QAccessibleInterface* child(int i) const override {
        if (i < 0) return nullptr;
        if (i < Items()) return Item_(i);
        return QAccessibleWidget::child(i - Items());
    }
    // The inverse of child(). Searching the ids made so far is enough, since an entry that was
    // never created cannot be the one passed in.
    int indexOfChild(const QAccessibleInterface* c) const override {
        for (int i = 0; i < int(ids_.size()) && i < Items(); ++i)
            if (QAccessible::accessibleInterface(ids_[i]) == c) return i;
        const int r = QAccessibleWidget::indexOfChild(c);
        // The base's -1 has to be kept apart from the shift: with three tabs, -1 + 3 would name
        // the last tab.
        return r < 0 ? -1 : r + Items();
    }
    // The entries are tested first because the base class knows only child widgets and would miss
    // a painted tab. The coordinates are global, as are the entries' rectangles.
    QAccessibleInterface* childAt(int x, int y) const override {
        for (int i = 0; i < Items(); ++i)
            if (Item_(i)->rect().contains(x, y)) return Item_(i);
        return QAccessibleWidget::childAt(x, y);
    }

protected:
    Owner* Widget() const { return static_cast<Owner*>(widget()); }
    virtual int Items() const = 0;

private:
    // Creates entries on demand and in order, so that ids_[i] is always the entry with index i.
    // Asking for 2 while the list is empty creates 0, 1 and 2. The list does not shrink when the
    // widget loses entries; since an entry stores only its index, it serves again when the count
    // grows.
    QAccessibleInterface* Item_(int i) const {
        while (int(ids_.size()) <= i)
            ids_.push_back(QAccessible::registerAccessibleInterface(new Item(Widget(), int(ids_.size()))));
        return QAccessible::accessibleInterface(ids_[i]);
    }
    // Mutable because the const queries of the accessibility interface are what fill it.
    mutable std::vector<QAccessible::Id> ids_;
};

class TabControlAccessible : public WithItems<TabItem, TabControl> {
public:
    explicit TabControlAccessible(TabControl* t) : WithItems(t, QAccessible::PageTabList) {}
    QString text(QAccessible::Text t) const override {
        QString s = WithItems::text(t);
        // A tab control that has no name of its own would be announced without one, so it gets a
        // general name.
        if (t == QAccessible::Name && s.isEmpty()) s = QStringLiteral("Pages");
        return s;
    }

private:
    int Items() const override { return Widget()->Count(); }
};

class DropDownAccessible : public WithItems<DropDownItem, DropDown> {
public:
    explicit DropDownAccessible(DropDown* d) : WithItems(d, QAccessible::ComboBox) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return Widget()->currentText();
        return WithItems::text(t);
    }
    int childCount() const override { return Items(); }  // the open list is no widget of ours
    QAccessible::State state() const override {
        QAccessible::State s = WithItems::state();
        s.expandable = true;
        // The list counts as expanded only while its view is on screen.
        s.expanded = Widget()->view() && Widget()->view()->isVisible();
        return s;
    }
    // Pressing the box opens the list and chooses nothing; a choice is made by pressing one of the
    // entries.
    QStringList actionNames() const override { return {showMenuAction(), pressAction(), setFocusAction()}; }
    void doAction(const QString& action) override {
        if (action == showMenuAction() || action == pressAction()) Widget()->showPopup();
        else if (action == setFocusAction()) Widget()->setFocus(Qt::OtherFocusReason);
    }

private:
    int Items() const override { return Widget()->count(); }
};

class LinkAccessible : public QAccessibleWidget {
public:
    explicit LinkAccessible(LinkLabel* l) : QAccessibleWidget(l, QAccessible::Link) {
        // Qt looks the signal up by this text at run time, so a change to its signature in
        // LinkLabel has to be repeated here.
        addControllingSignal(QStringLiteral("activated(QString)"));
    }
    // A name set on the widget wins over the link's text; the target is given as the value.
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && Link()->accessibleName().isEmpty()) return Link()->LinkText();
        if (t == QAccessible::Value) return Link()->Url();
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override { return {pressAction(), setFocusAction()}; }
    void doAction(const QString& action) override {
        if (action == pressAction()) Link()->Activate();
        else QAccessibleWidget::doAction(action);
    }

private:
    LinkLabel* Link() const { return static_cast<LinkLabel*>(widget()); }
};

// Qt calls this when an object's interface is first asked for, and takes over what is returned. A
// null result passes the object on to other factories and so to Qt's own support for standard
// widgets.
QAccessibleInterface* Factory(const QString&, QObject* o) {
    auto* w = qobject_cast<QWidget*>(o);
    if (!w) return nullptr;
    if (auto* t = qobject_cast<TabControl*>(w)) return new TabControlAccessible(t);
    if (auto* d = qobject_cast<DropDown*>(w)) return new DropDownAccessible(d);
    if (auto* l = qobject_cast<LinkLabel*>(w)) return new LinkAccessible(l);
    // A page inside the main dialog.
    if (auto* d = qobject_cast<Dialog*>(w); d && !d->isWindow()) return new QAccessibleWidget(d, QAccessible::PropertyPage);
    return nullptr;
}

// A label can name a control only if some text is left after NameFromCaption, so a label holding
// just ":" does not count. Links and labels marked as pictures are left out.
bool IsCaptionLabel(const QWidget* w) {
    auto* l = qobject_cast<const QLabel*>(w);
    return l && !qobject_cast<const LinkLabel*>(w) && !w->property("jytPicture").toBool() &&
           !NameFromCaption(l->text()).isEmpty();
}

bool IsField(const QWidget* w) {
    return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QAbstractItemView*>(w) || qobject_cast<const UpDown*>(w) ||
           qobject_cast<const QAbstractSpinBox*>(w);
}

// The caption of a control: a visible label on its row ending left of it (the
// nearest), else one right above it that starts about where it starts.
QLabel* CaptionOf(QWidget* control, const std::vector<QLabel*>& labels, bool rowOnly) {
    // geometry() is relative to the parent, so the comparisons hold only between siblings;
    // NameControls passes direct children of one dialog.
    const QRect c = control->geometry();
    QLabel* best = nullptr;
    int bestGap = 1 << 30;
    for (QLabel* l : labels) {
        if (l == control) continue;
        const QRect r = l->geometry();
        const int mid = r.center().y();
        const int gap = c.left() - r.right();
        // The label's middle must lie within the taller of the two heights, measured from the
        // control's top with 3 pixels to spare; this lets a tall list match a caption beside its
        // first line. The gap may run from a 4 pixel overlap to 159. A label at x 10 and 80 wide
        // has right() 89, so a field at 100 gives a gap of 11. On equal gaps the earlier label
        // stays.
        if (mid >= c.top() - 3 && mid <= c.top() + std::max(c.height(), r.height()) + 3 && gap >= -4 &&
            gap < 160 && gap < bestGap)
            best = l, bestGap = gap;
    }
    // Value labels stop here, because a label above another is more likely a heading than its
    // caption. bestGap still has its starting value when the second search begins, as it changes
    // only together with best.
    if (best || rowOnly) return best;
    for (QLabel* l : labels) {
        const QRect r = l->geometry();
        const int gap = c.top() - r.bottom();
        // Above the control the gap may run from a 2 pixel overlap to 15, and the left edges must
        // be less than 24 pixels apart.
        if (gap >= -2 && gap < 16 && std::abs(r.left() - c.left()) < 24 && gap < bestGap) best = l, bestGap = gap;
    }
    return best;
}

// Records the pair in both directions. The caption holds a list because it can name several
// controls, such as a field and a value label on one row. There is no check for duplicates;
// NameControls skips a control that already has kCaption.
void Link(QWidget* control, QLabel* caption) {
    control->setProperty(kCaption, QVariant::fromValue<QObject*>(caption));
    QVariantList of = caption->property(kCaptionOf).toList();
    of << QVariant::fromValue<QObject*>(control);
    caption->setProperty(kCaptionOf, of);
}

}  // namespace

// Reduces a caption to a plain name. Trimming comes before the colon test and again after each
// removed colon, so "&Name : " becomes "Name". The result can be empty, which IsCaptionLabel
// relies on.
QString NameFromCaption(const QString& caption) {
    QString s = caption;
    s.replace(QLatin1Char('\n'), QLatin1Char(' ')).remove(QLatin1Char('&'));
    s = s.trimmed();
    while (s.endsWith(QLatin1Char(':'))) s = s.chopped(1).trimmed();
    return s;
}

// Call it before the widgets are first asked for their interfaces: Qt keeps the interface it made
// for an object, so a later factory would not replace it.
void InstallAccessibility() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(Factory);
}

// Names fields and value labels from the captions near them. The match works on geometry, so the
// layout must be in place when this is called. It can run on each show, because the properties set
// here tell later runs what is already done. The fields go first, which gives them first claim to
// a caption's buddy.
void NameControls(QWidget* dialog) {
    if (!dialog) return;
    const QList<QWidget*> all = dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    std::vector<QLabel*> captions;
    // isVisibleTo also works before the dialog itself is shown. Value labels found by an earlier
    // run are left out, so that their changing text cannot become the name of a field.
    for (QWidget* w : all)
        if (IsCaptionLabel(w) && w->isVisibleTo(dialog) && !w->property(kValueOf).toBool())
            captions.push_back(static_cast<QLabel*>(w));
    for (QWidget* w : all) {
        // A name is left alone unless one of the two properties shows that it was set here.
        if (!w->accessibleName().isEmpty() && !w->property(kAutoName).toBool() && !w->property(kCaption).isValid())
            continue;  // named by its page
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            // Qt names a button by its text as it stands; a text with line
            // breaks gets a name without them.
            if (b->text().contains(QLatin1Char('\n'))) {
                b->setAccessibleName(NameFromCaption(b->text()));
                b->setProperty(kAutoName, true);
            }
            continue;
        }
        if (w->property(kCaption).isValid()) continue;  // done on an earlier show
        if (IsField(w)) {
            if (QLabel* c = CaptionOf(w, captions, false)) {
                // The buddy decides where the caption's shortcut key moves the focus; one that is
                // already set is kept.
                if (!c->buddy()) c->setBuddy(w);
                Link(w, c);
                w->setAccessibleName(NameFromCaption(c->text()));
            }
        }
    }
    // Then the value labels right of a caption that ends in a colon; the
    // caption is their buddy unless a field on the row has it.
    for (QWidget* w : all) {
        auto* l = qobject_cast<QLabel*>(w);
        if (!l || w->property("jytPicture").toBool() || qobject_cast<LinkLabel*>(w) || w->property(kCaption).isValid() ||
            !w->accessibleName().isEmpty())
            continue;
        QLabel* c = CaptionOf(w, captions, true);
        // The colon is what marks a pair, so two plain labels side by side stay apart. With
        // "State:" and "online" on a row, the second gets the name "State" and the description
        // "online".
        if (!c || !c->text().trimmed().endsWith(QLatin1Char(':'))) continue;
        if (!c->buddy()) c->setBuddy(w);
        Link(w, c);
        w->setProperty(kValueOf, true);
        w->setAccessibleName(NameFromCaption(c->text()));
        w->setAccessibleDescription(l->text());
    }
}

// Has to be called after a control's text changes, since names and descriptions are copies. One
// control can have several parts to play, so the tests are not exclusive: a name taken from its
// own text is made anew, a value label's description follows its text, and a caption passes its
// new name to each control linked to it. It makes no new links; that is left to NameControls.
void ControlTextChanged(QWidget* control) {
    if (!control) return;
    if (control->property(kAutoName).toBool())
        control->setAccessibleName(NameFromCaption(ControlText(control)));
    if (control->property(kValueOf).toBool()) control->setAccessibleDescription(ControlText(control));
    for (const QVariant& v : control->property(kCaptionOf).toList())
        if (auto* w = qobject_cast<QWidget*>(v.value<QObject*>())) w->setAccessibleName(NameFromCaption(ControlText(control)));
}

}  // namespace jyt::ui
