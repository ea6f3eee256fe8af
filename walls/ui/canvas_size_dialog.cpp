// SPDX-License-Identifier: GPL-3.0-or-later
#include "walls/ui/canvas_size_dialog.h"

#include <QLineEdit>
#include <QPainter>

#include "common/text_catalogue.h"
#include "uikit/drawing.h"
#include "walls/canvas.h"
#include "uikit/window_services.h"
#include "res/dialogs/wall_chooser.h"
#include "walls/ui/accessible_names.h"

namespace jyt::ui {
namespace {

// Asks for the canvas size of a new customized wall. Confirm reads both edits, has
// walls::CheckCanvasSize judge them, and either reports the limit missed or stores the size and
// ends with 1. RunCanvasSizeDialog turns any other ending into nullopt.
enum : int { kWidthLabel = 1084, kHeightLabel = 1085, kWidth = 1086, kHeight = 1087, kPicture = 1089,
             kOkButton = 5005, kCancelButton = 5004 };

// Signed decimal; text that is not a number reads as 0, a number too large for
// 64 bits as the largest (so it is refused as too large, never as too small).
int64_t ReadSize(const QLineEdit* e) { return e ? walls::ParseCanvasSide(e->text().toStdString()) : 0; }

QString T(const TextDef& t) { return QString::fromStdString(LookUpText(t)); }

}  // namespace

QString CanvasSizeRefusal() { return T(text::kCanvasTooSmall); }
QString CanvasSizeTooLarge() { return T(text::kCanvasTooLarge); }

CanvasSizeDialog::CanvasSizeDialog(QWidget* owner) : Dialog(kDialog179, owner) {
    // size_ still has its default here, as each run builds a new dialog, so the edits start with
    // 2000 and 1500.
    setModal(true);
    // The previous size is not offered.
    if (auto* e = ControlAs<QLineEdit>(kWidth)) e->setText(QString::number(size_.width));
    if (auto* e = ControlAs<QLineEdit>(kHeight)) e->setText(QString::number(size_.height));
    NameControls(this, {kWidthLabel, kHeightLabel, kOkButton, kCancelButton});
    NameControl(this, kWidth, QStringLiteral("Width (mm)"));
    NameControl(this, kHeight, QStringLiteral("Height (mm)"));
    NameControl(this, kPicture, QStringLiteral("Wall width and height"));
    TieLabel(this, kWidthLabel, kWidth);
    TieLabel(this, kHeightLabel, kHeight);
    SetPaintHandler([this](QPainter& p) {
        if (QWidget* pic = Control(kPicture)) DrawKeyedBitmap(p, pic->x(), pic->y(), kBmpWallSize, kKeyWhite);
    });
    connect(this, &Dialog::command, this, [this](int id, int) {
        if (id == kOkButton) Confirm();
        else if (id == kCancelButton) done(0);
    });
}

void CanvasSizeDialog::Confirm() {
    const int64_t w = ReadSize(ControlAs<QLineEdit>(kWidth));
    const int64_t h = ReadSize(ControlAs<QLineEdit>(kHeight));
    // Both sides are judged together: 0 x 1500 is too small, 200000 x 0 too large. A refusal
    // returns before size_ is written, so the dialog stays open with the typed text in place.
    switch (walls::CheckCanvasSize(w, h)) {
    case walls::CanvasSizeCheck::kTooSmall:
        MessageBox(this, CanvasSizeRefusal(), windowTitle(), BoxIcon::kWarning);
        return;
    case walls::CanvasSizeCheck::kTooLarge:
        MessageBox(this, CanvasSizeTooLarge(), windowTitle(), BoxIcon::kWarning);
        return;
    case walls::CanvasSizeCheck::kFits:
        break;
    }
    // Both values lie within 1 to 100,000 here, so narrowing them from 64 bits to int loses
    // nothing; keep the check ahead of this line.
    size_ = {int(w), int(h)};
    done(1);
}

std::optional<CanvasSize> RunCanvasSizeDialog(QWidget* owner) {
    CanvasSizeDialog d(owner);
    // Only Confirm ends the dialog with 1; the Cancel button ends it with 0.
    if (d.exec() != 1) return std::nullopt;
    return d.Size();
}

}  // namespace jyt::ui
