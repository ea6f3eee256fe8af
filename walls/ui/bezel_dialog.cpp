// SPDX-License-Identifier: GPL-3.0-or-later
#include "walls/ui/bezel_dialog.h"

#include <QLineEdit>
#include <QPainter>
#include <QRadioButton>
#include <array>
#include <string>

#include "common/text_catalogue.h"
#include "uikit/drawing.h"
#include "res/dialogs/bezel_dialog.h"
#include "walls/ui/accessible_names.h"

namespace jyt::ui {
namespace {

// Lets the operator edit four bezel widths in millimetres or inches. Each edit has an entry
// holding the typed text and the unit it was typed in; a change of unit rewrites only the text
// shown, and Confirm computes the widths from the entries. The converting_ flag keeps the two
// apart, since typing and conversion raise the same textChanged signal.
enum : int { kPicture = 5000, kUnitLabel = 5001, kMm = 5002, kInch = 5003, kCancelButton = 5004,
             kOkButton = 5005, kLeft = 5006, kTop = 5007, kRight = 5008, kBottom = 5009 };
// The order left, top, right, bottom is shared with entries_, the texts from BezelEditTexts and
// the widths built in Confirm; change them together.
constexpr int kEdits[4] = {kLeft, kTop, kRight, kBottom};
constexpr int kMaxEditRead = 255;

}  // namespace

BezelDialog::BezelDialog(QWidget* owner, const walls::BezelWidths& bezels)
    : Dialog(kDialog108, owner), bezels_(bezels) {
    setModal(true);
    // The radio buttons are built here from their templates and registered under their numbers,
    // which must come before ControlAs, the naming and the translation look them up.
    for (const ControlTemplate& c : kBezelUnitRadios) {
        auto* r = new QRadioButton(QString::fromUtf8(c.text), this);
        r->setGeometry(Units().Rect(c.x, c.y, c.w, c.h));
        RegisterControl(c.id, r);
        const int id = c.id;
        connect(r, &QRadioButton::clicked, this, [this, id] { emit command(id, kClicked); });
    }
    unit_ = walls::BezelUnit::Millimetres;
    const std::array<std::string, 4> texts = walls::BezelEditTexts(bezels_);
    // The edits are filled before textChanged is connected, so the first texts do not pass through
    // Filter.
    for (int i = 0; i < 4; ++i) {
        entries_[i] = {texts[i], walls::BezelUnit::Millimetres};
        if (auto* e = ControlAs<QLineEdit>(kEdits[i])) e->setText(QString::fromStdString(texts[i]));
    }
    if (auto* r = ControlAs<QRadioButton>(kMm)) r->setChecked(true);
    setWindowTitle(QString::fromStdString(LookUpText(text::kBezelCaption)));
    TranslateDialog(this, {kUnitLabel, kMm, kInch, kCancelButton, kOkButton});

    NameControls(this, {kUnitLabel, kMm, kInch, kCancelButton, kOkButton});
    NameControl(this, kLeft, QStringLiteral("Left bezel"));
    NameControl(this, kTop, QStringLiteral("Top bezel"));
    NameControl(this, kRight, QStringLiteral("Right bezel"));
    NameControl(this, kBottom, QStringLiteral("Bottom bezel"));
    NameControl(this, kPicture, QStringLiteral("Monitor with its four bezels"));
    TieLabel(this, kUnitLabel, kMm);

    for (int i = 0; i < 4; ++i)
        if (auto* e = ControlAs<QLineEdit>(kEdits[i]))
            // Every change, by the operator or by a conversion, passes the filter;
            // what the operator typed becomes the edit's value in the unit shown.
            connect(e, &QLineEdit::textChanged, this, [this, i, e] {
                // Filter runs first, so the entry below stores the cleaned text and not the raw
                // one.
                Filter(kEdits[i]);
                if (!converting_) entries_[i] = {e->text().left(kMaxEditRead).toStdString(), unit_};
            });
    SetPaintHandler([this](QPainter& p) {
        if (QWidget* pic = Control(kPicture)) DrawKeyedBitmap(p, pic->x(), pic->y(), kBmpBezel, kKeyWhite);
    });
    connect(this, &Dialog::command, this, [this](int id, int) {
        switch (id) {
        case kMm: SetUnit(walls::BezelUnit::Millimetres); break;
        case kInch: SetUnit(walls::BezelUnit::Inches); break;
        case kOkButton: Confirm(); break;
        case kCancelButton: done(0); break;
        default: break;
        }
    });
}

void BezelDialog::Filter(int id) {
    auto* e = ControlAs<QLineEdit>(id);
    if (!e) return;
    const std::string text = e->text().left(int(walls::kBezelEditChars)).toStdString();
    if (std::optional<std::string> cleaned = walls::FilterBezelInput(text)) {
        // Changing the text raises textChanged again, so the handler runs once more, nested, on
        // the cleaned text before this call returns.
        e->setText(QString::fromStdString(*cleaned));
        e->setCursorPosition(e->text().size());
    }
}

void BezelDialog::SetUnit(walls::BezelUnit unit) {
    if (auto* r = ControlAs<QRadioButton>(unit == walls::BezelUnit::Millimetres ? kMm : kInch))
        r->setChecked(true);
    if (unit == unit_) return;
    // While this is set the handler leaves entries_ alone. A width typed in millimetres therefore
    // stays a millimetre entry after switching to inches and back, and no rounding of the shown
    // text builds up.
    converting_ = true;
    for (int i = 0; i < 4; ++i)
        if (auto* e = ControlAs<QLineEdit>(kEdits[i]))
            e->setText(QString::fromStdString(walls::BezelEntryText(entries_[i], unit)));
    converting_ = false;
    unit_ = unit;
}

void BezelDialog::Confirm() {
    // The unit shown does not matter here: each entry carries its own, so millimetre and inch
    // entries can be mixed.
    bezels_ = {walls::BezelEntryMillimetres(entries_[0]), walls::BezelEntryMillimetres(entries_[1]),
               walls::BezelEntryMillimetres(entries_[2]), walls::BezelEntryMillimetres(entries_[3])};
    done(1);
}

walls::BezelWidths RunBezelDialog(QWidget* owner, const walls::BezelWidths& bezels) {
    BezelDialog d(owner, bezels);
    d.exec();
    return d.Bezels();
}

}  // namespace jyt::ui
