// SPDX-License-Identifier: GPL-3.0-or-later
// The remembered firmware images as the window shows them: per role the file
// and version that upgrade older devices as they announce, a "Forget" button
// each, and the switch of the automatic upgrades, all through the record
// layer (model::firmware). The upgrade window's header and the Device page
// show one each; both follow the store on a timer while shown, so a change
// made by jytq or the other panel appears within half a second.
#pragma once

#include <QWidget>

#include "model/device_record.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTimer;

namespace jyt::ui {

// "Receivers: /srv/fw/rx.bin, version 2.1.5.3" (", the file is missing"), or
// "Receivers: no image remembered"; with the file's name alone when
// fullPath is false.
QString RememberedImageText(model::Role role, bool fullPath = true);

class RememberedImages : public QWidget {
    Q_OBJECT
public:
    // compact: the file's name alone (the full path in the tooltip), for the
    // Device page's narrow corner.
    explicit RememberedImages(QWidget* parent = nullptr, bool compact = false);
    // Reads the store now (the timer calls it while shown).
    void Refresh();
    QLabel* Label(model::Role role) const { return role == model::Role::Transmitter ? txLabel_ : rxLabel_; }
    QPushButton* ForgetButton(model::Role role) const { return role == model::Role::Transmitter ? txForget_ : rxForget_; }
    QCheckBox* AutomaticSwitch() const { return automatic_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QLabel* rxLabel_ = nullptr;
    QLabel* txLabel_ = nullptr;
    QPushButton* rxForget_ = nullptr;
    QPushButton* txForget_ = nullptr;
    QCheckBox* automatic_ = nullptr;
    QTimer* timer_ = nullptr;
    bool compact_ = false;
};

}  // namespace jyt::ui
