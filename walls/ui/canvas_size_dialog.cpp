// SPDX-License-Identifier: GPL-3.0-or-later
#include "walls/ui/canvas_size_dialog.h"

#include <QLineEdit>
#include <QPainter>

#include "uikit/drawing.h"
#include "uikit/window_services.h"
#include "res/dialogs/wall_chooser.h"
#include "walls/ui/accessible_names.h"

namespace jyt::ui {
namespace {

enum : int { kWidthLabel = 1084, kHeightLabel = 1085, kWidth = 1086, kHeight = 1087, kPicture = 1089,
             kOkButton = 5005, kCancelButton = 5004 };

// Signed decimal; text that is not a number (or does not fit) reads as 0.
int ReadSize(const QLineEdit* e) {
    bool ok = false;
    const int v = e ? e->text().trimmed().toInt(&ok) : 0;
    return ok ? v : 0;
}

}  // namespace

QString CanvasSizeRefusal() {
    return QStringLiteral("The width and the height of the wall must each be at least 1 mm.");
}

CanvasSizeDialog::CanvasSizeDialog(QWidget* owner) : Dialog(kDialog179, owner) {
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
    const int w = ReadSize(ControlAs<QLineEdit>(kWidth));
    const int h = ReadSize(ControlAs<QLineEdit>(kHeight));
    if (w < 1 || h < 1) {
        MessageBox(this, CanvasSizeRefusal(), windowTitle(), BoxIcon::kWarning);
        return;
    }
    size_ = {w, h};
    done(1);
}

std::optional<CanvasSize> RunCanvasSizeDialog(QWidget* owner) {
    CanvasSizeDialog d(owner);
    if (d.exec() != 1) return std::nullopt;
    return d.Size();
}

}  // namespace jyt::ui
