// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/ui/remembered_images.h"

#include <sys/stat.h>

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <string>

namespace jyt::ui {
namespace {

// Puts the firmware store's state into a small panel and the operator's clicks back into the
// store. Refresh is the one path from store to controls: the constructor, the show event, the
// timer and both click handlers end in it. The handlers write to model::firmware first and then
// read back, so the controls show what the store holds rather than what was clicked. The timer
// runs only between a show and a hide event.
constexpr int kRefreshMs = 500;

// One byte per part, highest first: 0x02010503 gives 2.1.5.3.
QString VersionText(uint32_t packed) {
    return QStringLiteral("%1.%2.%3.%4")
        .arg(packed >> 24)
        .arg((packed >> 16) & 0xFF)
        .arg((packed >> 8) & 0xFF)
        .arg(packed & 0xFF);
}

// Any role other than Transmitter reads as "Receivers", Unknown included.
QString RoleWord(model::Role role) {
    return role == model::Role::Transmitter ? QStringLiteral("Transmitters") : QStringLiteral("Receivers");
}

}  // namespace

QString RememberedImageText(model::Role role, bool fullPath) {
    const std::string file = model::firmware::RememberedImage(role);
    if (file.empty()) return RoleWord(role) + QStringLiteral(": no image remembered");
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name stays. In
    // "/srv/fw/rx.bin" the last slash is at 7 and substr(8) leaves "rx.bin".
    const std::string shown = fullPath ? file : file.substr(file.rfind('/') + 1);
    QString text = RoleWord(role) + QStringLiteral(": ") + QString::fromStdString(shown) + QStringLiteral(", version ") +
                   VersionText(model::firmware::RememberedVersion(role));
    struct stat st{};
    // Tests the full path even when only the name is shown. A directory under that path counts as
    // missing too.
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) text += QStringLiteral(", the file is missing");
    return text;
}

RememberedImages::RememberedImages(QWidget* parent, bool compact) : QWidget(parent), compact_(compact) {
    setObjectName(QStringLiteral("rememberedImages"));
    setAccessibleName(QStringLiteral("Remembered firmware images"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(2);
    int line = 0;
    for (model::Role role : {model::Role::Receiver, model::Role::Transmitter}) {
        const bool tx = role == model::Role::Transmitter;
        auto* label = new QLabel(this);
        label->setObjectName(tx ? QStringLiteral("rememberedTx") : QStringLiteral("rememberedRx"));
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setTextFormat(Qt::PlainText);
        label->setMinimumWidth(1);  // a long path is cut, never widens the window
        auto* forget = new QPushButton(QStringLiteral("Forget"), this);
        forget->setObjectName(tx ? QStringLiteral("forgetTx") : QStringLiteral("forgetRx"));
        forget->setAccessibleName(tx ? QStringLiteral("Forget the transmitters' image")
                                     : QStringLiteral("Forget the receivers' image"));
        forget->setAccessibleDescription(
            QStringLiteral("No device of this role is upgraded automatically until an image is accepted again"));
        // The role is captured by value, since the loop variable is gone when the click comes.
        connect(forget, &QPushButton::clicked, this, [this, role] {
            model::firmware::Forget(role);
            Refresh();
        });
        grid->addWidget(label, line, 0);
        grid->addWidget(forget, line, 1);
        (tx ? txLabel_ : rxLabel_) = label;
        (tx ? txForget_ : rxForget_) = forget;
        ++line;
    }
    automatic_ = new QCheckBox(QStringLiteral("Automatic upgrades"), this);
    automatic_->setObjectName(QStringLiteral("automaticUpgrades"));
    automatic_->setAccessibleName(QStringLiteral("Automatic upgrades"));
    automatic_->setAccessibleDescription(
        QStringLiteral("On: a device that announces an older version is upgraded with its role's remembered image"));
    automatic_->setToolTip(automatic_->accessibleDescription());
    connect(automatic_, &QCheckBox::toggled, this, [this](bool on) {
        // toggled reports any change of the box, so the store is written only when it really
        // differs.
        if (on != model::firmware::AutomaticUpgrades()) model::firmware::SetAutomaticUpgrades(on);
        Refresh();
    });
    grid->addWidget(automatic_, line, 0, 1, 2);
    grid->setColumnStretch(0, 1);

    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, &RememberedImages::Refresh);
    // Must come after the labels, buttons and switch are made, as Refresh uses them without a null
    // check.
    Refresh();
}

void RememberedImages::Refresh() {
    for (model::Role role : {model::Role::Receiver, model::Role::Transmitter}) {
        const QString text = RememberedImageText(role, !compact_);
        QLabel* label = Label(role);
        // Setting the text twice a second would drop a selection the operator is making in the
        // label, so an unchanged text is left alone.
        if (label->text() != text) {
            label->setText(text);
            label->setToolTip(RememberedImageText(role));
            label->setAccessibleName(RememberedImageText(role));
        }
        QPushButton* forget = ForgetButton(role);
        const bool any = !model::firmware::RememberedImage(role).empty();
        if (forget->isEnabled() != any) forget->setEnabled(any);
    }
    const bool on = model::firmware::AutomaticUpgrades();
    if (automatic_->isChecked() != on) {
        // Without the blocker setChecked would emit toggled, and its handler would run Refresh
        // again inside this one.
        const QSignalBlocker quiet(automatic_);
        automatic_->setChecked(on);
    }
}

void RememberedImages::showEvent(QShowEvent* event) {
    // The store may have changed while the timer stood still, so read it now instead of one
    // interval later.
    Refresh();
    timer_->start(kRefreshMs);
    QWidget::showEvent(event);
}

void RememberedImages::hideEvent(QHideEvent* event) {
    timer_->stop();
    QWidget::hideEvent(event);
}

}  // namespace jyt::ui
