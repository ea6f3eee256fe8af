// SPDX-License-Identifier: GPL-3.0-or-later
#include "uikit/dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpressionValidator>

#include "common/texts.h"
#include "uikit/accessibility.h"
#include "uikit/controls.h"
#include "uikit/fonts.h"

namespace jyt::ui {
namespace {

// Builds a window or child page from a template and gives access to its controls by number. The
// constructor takes the dialog units from the template's font, then makes the controls one by one,
// scales their rectangles and records the numbered ones in a map. Signals of most control kinds
// are funnelled into the single command signal with the control's number and a code. Text access
// picks the property that fits the widget's type, and translation reads a text, looks it up and
// writes it back the same way, so that accessible names follow.
int MulDivRound(int a, int b, int c) {
    long long n = (long long)a * b;
    // Adding half the divisor rounds to nearest, with halves away from zero: 35 / 4 gives (35 + 2)
    // / 4 = 9, and -35 gives -9. The divisor must be positive. The product is 64-bit so that it
    // cannot overflow.
    return int(n >= 0 ? (n + c / 2) / c : -((-n + c / 2) / c));
}

// A null text in a template counts as an empty one.
QString TextOf(const char* s) { return QString::fromUtf8(s ? s : ""); }

}  // namespace

int DialogUnits::X(int units) const { return MulDivRound(units, cx, 4); }
int DialogUnits::Y(int units) const { return MulDivRound(units, cy, 8); }
// Position and size are rounded separately, so neighbours can overlap by a pixel. With cx 6, x 1
// and width 1 both become 2 and the control ends at 4, while one at x 2 starts at 3.
QRect DialogUnits::Rect(int x, int y, int w, int h) const {
    return QRect(X(x), Y(y), X(w), Y(h));
}

DialogUnits DialogUnitsOf(const QFont& font) {
    QFontMetrics fm(font);
    const int letters =
        fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    DialogUnits u;
    // Average width of the 52 letters, rounded: 390 pixels give 390 / 26 = 15, then (15 + 1) / 2 =
    // 8. The floor of 1 keeps controls from shrinking to nothing.
    u.cx = std::max(1, (letters / 26 + 1) / 2);
    u.cy = std::max(1, fm.height());
    return u;
}

Dialog::Dialog(const DialogTemplate& t, QWidget* parent)
    : QDialog(parent), templateId_(t.id) {
    InstallAccessibility();
    setProperty("jytDialogId", t.id);
    QFont font = TemplateFont(t.fontFace, t.pointSize);
    // Set before any control is built: children inherit the font, and the drop-down's natural
    // height depends on it.
    setFont(font);
    units_ = DialogUnitsOf(font);
    // Both conditions count: a child template without a parent becomes a window of its own.
    if (t.child && parent) {
        // QDialog makes itself a separate window even with a parent. This flag embeds it in the
        // parent instead.
        setWindowFlags(Qt::Widget);
        setAutoFillBackground(false);
        resize(units_.X(t.w), units_.Y(t.h));
    } else {
        setWindowTitle(TextOf(t.caption));
        setFixedSize(units_.X(t.w), units_.Y(t.h));
    }
    // Template order matters, because Qt takes the default tab order and the stacking of siblings
    // from the order of creation.
    for (const ControlTemplate& c : t.controls) Build(c);
}

void Dialog::Build(const ControlTemplate& c) {
    const QString text = TextOf(c.text);
    const QRect r = units_.Rect(c.x, c.y, c.w, c.h);
    QWidget* w = nullptr;
    const int id = c.id;
    // Captures the number by value, since the connections outlive this call and the template
    // entry.
    auto notify = [this, id](int code) { emit command(id, code); };
    switch (c.kind) {
    case ControlKind::kStatic: {
        if (c.style & kEndEllipsis) {
            w = new ElidingLabel(text, this);
            break;
        }
        auto* l = new QLabel(text, this);
        l->setTextFormat(Qt::PlainText);
        l->setWordWrap(true);
        l->setAlignment((c.style & kCenter ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
        w = l;
        break;
    }
    case ControlKind::kPicture:
        w = new QLabel(this);
        w->setProperty("jytPicture", true);
        break;
    case ControlKind::kButton:
    case ControlKind::kOwnerButton: {
        // The cast gives both branches one type, as pointers to the two sibling classes do not
        // convert to each other.
        QPushButton* b = c.kind == ControlKind::kButton ? static_cast<QPushButton*>(new WrappingButton(text, this))
                                                        : new OwnerButton(text, this);
        // The dialogs have no default button: Enter does nothing.
        b->setAutoDefault(false);
        b->setDefault(false);
        connect(b, &QPushButton::clicked, this, [notify] { notify(kClicked); });
        w = b;
        break;
    }
    case ControlKind::kCheckBox: {
        auto* b = new QCheckBox(text, this);
        // clicked, not toggled: a check mark set from code sends no command.
        connect(b, &QCheckBox::clicked, this, [notify] { notify(kClicked); });
        w = b;
        break;
    }
    case ControlKind::kGroupBox:
        w = new QGroupBox(text, this);
        break;
    case ControlKind::kEdit: {
        auto* e = new QLineEdit(text, this);
        if (c.style & kCenter) e->setAlignment(Qt::AlignHCenter);
        if (c.style & kReadOnly) e->setReadOnly(true);
        // Digits only, with no sign and no upper limit. An empty edit is accepted too.
        if (c.style & kDigits)
            e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), e));
        // textEdited comes from the operator's typing only, so SetControlText and the up-down
        // arrows send no kEditChange.
        connect(e, &QLineEdit::textEdited, this, [notify] { notify(kEditChange); });
        w = e;
        break;
    }
    case ControlKind::kListBox: {
        auto* l = new ListBox(this);
        // Switched on while the list is still empty, so that entries are placed as they are added.
        l->setSortingEnabled(c.style & kSorted);
        if (c.style & kMultiSelect) l->setSelectionMode(QAbstractItemView::ExtendedSelection);
        // Unlike the drop-down's signal, this one also comes when code changes the current row,
        // for example to -1 when the list is cleared.
        connect(l, &QListWidget::currentRowChanged, this, [notify] { notify(kSelChange); });
        connect(l, &QListWidget::itemDoubleClicked, this, [notify] { notify(kDoubleClick); });
        w = l;
        break;
    }
    // Sends no command. Users connect to the list's own signals, such as columnClicked.
    case ControlKind::kReportList: {
        auto* l = new ReportList(this);
        l->setSelectionMode(c.style & kMultiSelect ? QAbstractItemView::ExtendedSelection
                                                   : QAbstractItemView::SingleSelection);
        w = l;
        break;
    }
    case ControlKind::kDropDown: {
        auto* b = new DropDown(this);
        b->setEditable(false);
        // Comes from the operator's pick or ChooseByOperator. Setting the index from code alone
        // stays silent.
        connect(b, &QComboBox::activated, this, [notify] { notify(kSelChange); });
        w = b;
        // The template's height includes the open list; the closed box keeps
        // its natural height.
        w->setGeometry(r.x(), r.y(), r.width(), b->sizeHint().height());
        break;
    }
    case ControlKind::kUpDown: {
        // Starts without a buddy, so it reports its low end until SetBuddy is called.
        auto* u = new UpDown(this);
        u->SetWrap(c.style & kWrapAround);
        w = u;
        break;
    }
    case ControlKind::kLink: {
        auto* l = new LinkLabel(text, this);
        connect(l, &LinkLabel::activated, this, [notify] { notify(kClicked); });
        w = l;
        break;
    }
    case ControlKind::kTab:
        // Leaves before the number is recorded, so Control finds the tab only after
        // RegisterControl.
        return;  // the main dialog makes its own tab control
    }
    // The drop-down has its geometry already, and the template's rectangle would stretch the
    // closed box over the height of its open list.
    if (c.kind != ControlKind::kDropDown) w->setGeometry(r);
    w->setProperty("jytControlId", c.id);
    // Controls with a negative number are shown but cannot be looked up.
    if (c.id >= 0) {
        w->setObjectName(QStringLiteral("ctl%1").arg(c.id));
        // emplace keeps the first control when a template repeats a number.
        controls_.emplace(c.id, w);
    }
    // An explicit hide lasts when the dialog is shown, so the control stays hidden until it is
    // shown itself.
    if (c.style & kHidden) w->hide();
    if (c.style & kDisabled) w->setEnabled(false);
}

void Dialog::RegisterControl(int id, QWidget* control) {
    control->setProperty("jytControlId", id);
    control->setObjectName(QStringLiteral("ctl%1").arg(id));
    // Unlike Build, this replaces a control already recorded under the number.
    controls_[id] = control;
}

QWidget* Dialog::Control(int id) const {
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

void Dialog::paintEvent(QPaintEvent* e) {
    QDialog::paintEvent(e);
    if (paint_) {
        QPainter p(this);
        paint_(p);
    }
}

void Dialog::showEvent(QShowEvent* e) {
    // By now the page has set and translated its texts: name what has no name.
    NameControls(this);
    QDialog::showEvent(e);
}

void Dialog::closeEvent(QCloseEvent* e) {
    if (close_) {
        // Refused before the handler runs, so the window stays open unless the handler closes it
        // in another way.
        e->ignore();
        close_();
        return;
    }
    // Accepting the close would hide a page inside its parent.
    if (!isWindow()) {
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
    done(0);
}

void Dialog::keyPressEvent(QKeyEvent* e) {
    // The dialogs have no keyboard handling of their own: Escape does not close
    // them and Enter presses no button.
    switch (e->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        e->ignore();
        return;
    default:
        // Goes past QDialog's own handler, which would act on keys such as Escape and Enter.
        QWidget::keyPressEvent(e);
    }
}

// A Dialog answers from its own map, so controls of a page nested in it are not found unless
// registered there. Other widgets are searched at any depth by the object name made from the
// number.
QWidget* FindControl(const QWidget* dialog, int id) {
    if (!dialog) return nullptr;
    if (auto* d = qobject_cast<const Dialog*>(dialog)) return d->Control(id);
    return dialog->findChild<QWidget*>(QStringLiteral("ctl%1").arg(id));
}

QString ControlText(const QWidget* control) {
    if (auto* l = qobject_cast<const QLabel*>(control)) return l->text();
    if (auto* b = qobject_cast<const QAbstractButton*>(control)) return b->text();
    if (auto* e = qobject_cast<const QLineEdit*>(control)) return e->text();
    if (auto* g = qobject_cast<const QGroupBox*>(control)) return g->title();
    // Must stay last, since every widget passes this cast. A null control fails all the casts and
    // gives an empty text.
    if (auto* d = qobject_cast<const QWidget*>(control)) return d->windowTitle();
    return {};
}

void SetControlText(QWidget* control, const QString& text) {
    if (auto* l = qobject_cast<QLabel*>(control)) l->setText(text);
    else if (auto* b = qobject_cast<QAbstractButton*>(control)) b->setText(text);
    else if (auto* e = qobject_cast<QLineEdit*>(control)) e->setText(text);
    else if (auto* g = qobject_cast<QGroupBox*>(control)) g->setTitle(text);
    else if (control) control->setWindowTitle(text);
    // Called after the new text is in place, because the names are made from it.
    ControlTextChanged(control);
}

// A number without a control is skipped silently.
void TranslateControl(QWidget* dialog, int id) {
    QWidget* c = FindControl(dialog, id);
    if (!c) return;
    // The current text is the default, cut as the lookup's buffer cuts it.
    const std::string def = ControlText(c).left(255).toStdString();
    const std::string text = LookUpText(id, def);
    if (!text.empty()) SetControlText(c, QString::fromStdString(text));
}

void TranslateDialog(QWidget* dialog, std::initializer_list<int> ids) {
    for (int id : ids) TranslateControl(dialog, id);
}

}  // namespace jyt::ui
