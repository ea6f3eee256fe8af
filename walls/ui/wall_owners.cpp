// SPDX-License-Identifier: GPL-3.0-or-later
#include "walls/ui/wall_owners.h"

#include <QStringList>

#include "common/text_catalogue.h"
#include "manage/wall_release.h"
#include "model/device_record.h"
#include "model/wall_record.h"
#include "uikit/controls.h"
#include "uikit/window_services.h"

namespace jyt::ui {
namespace {

constexpr TextDef kHeldBy{2040, "in \"%1\""};
constexpr TextDef kMoveCaption{2041, "Move receiver"};
constexpr TextDef kMoveQuestion{2042, "%1 belongs to the wall \"%2\".\nMove it from \"%2\"?"};

QString T(const TextDef& t) { return QString::fromStdString(LookUpText(t)); }

// A receiver by its StationID and, when it has one, its device name.
QString ReceiverName(uint32_t stationId) {
    const std::string name = model::Read(stationId, model::device::kDeviceName);
    // Station 12 named "Hall" reads "12 (Hall)"; without a name it is just "12". The name goes in
    // last, so a "%1" inside it is not taken for a placeholder.
    return name.empty() ? QString::number(stationId)
                        : QStringLiteral("%1 (%2)").arg(stationId).arg(QString::fromStdString(name));
}

}  // namespace

OtherWalls::OtherWalls(std::optional<uint32_t> edited) : edited_(edited) { Refresh(); }

// Rebuilds the map from the stored membership. Clearing it invalidates every pointer HolderOf has
// handed out.
void OtherWalls::Refresh() {
    holders_.clear();
    const model::MembershipIndex index = model::MembershipIndex::Read();
    for (const model::MembershipIndex::Wall& w : index.Walls()) {
        const std::optional<uint32_t> n = w.Number();
        // A wall without a number is passed over, and so is the edited one. For a new wall edited_
        // is empty and equals no number, so every numbered wall counts as another wall.
        if (!n || n == edited_) continue;
        for (uint32_t id : w.receivers) holders_.emplace(id, w.name);  // the first holder names it
    }
}

const std::string* OtherWalls::HolderOf(uint32_t stationId) const {
    const auto it = holders_.find(stationId);
    return it == holders_.end() ? nullptr : &it->second;
}

QString OtherWalls::QuestionText(uint32_t stationId, const std::string& wallName) {
    // Both values go in with one arg call, so percent signs in a receiver's name are left alone;
    // the wall name fills both "%2" places.
    return T(kMoveQuestion).arg(ReceiverName(stationId), QString::fromStdString(wallName));
}

// A receiver no other wall holds is granted without a question. Otherwise only Yes moves it, with
// No as the default button, and any other answer leaves the walls untouched.
bool OtherWalls::Claim(QWidget* owner, uint32_t stationId) {
    const std::string* holder = HolderOf(stationId);
    if (!holder) return true;
    if (MessageBox(owner, QuestionText(stationId, *holder), T(kMoveCaption), BoxIcon::kQuestion, kYesNo,
                   kResultNo) != kResultYes)
        return false;
    manage::TakeFromOtherWalls(stationId, edited_);
    // The move changed the membership, so the map is read again; holder must not be used after
    // this.
    Refresh();
    return true;
}

// For example "7   A" with device name "Hall", held by "Lobby", becomes " 7  A  Hall  in "Lobby""
// in the untranslated text: one leading blank, two between parts.
QString ShownEntryText(const QString& entryText, uint32_t stationId, const std::string* heldBy) {
    // The entry's blanks pad a fixed-width layout; with more to say the parts
    // are set closer, so the device name and the wall fit the list's width.
    QStringList parts = entryText.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (stationId != 0) {
        const std::string name = model::Read(stationId, model::device::kDeviceName);
        if (!name.empty()) parts << QString::fromStdString(name);
    }
    if (heldBy) parts << T(kHeldBy).arg(QString::fromStdString(*heldBy));
    return QStringLiteral(" ") + parts.join(QStringLiteral("  "));
}

void DescribeEntries(ListBox* list, const OtherWalls& owners) {
    if (!list) return;
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem* item = list->item(i);
        const uint32_t id = list->ItemData(i);
        const QString text = ShownEntryText(item->text(), id, owners.HolderOf(id)).trimmed();
        // Writing only a changed text keeps repeated calls from raising item change signals for
        // nothing.
        if (item->data(Qt::AccessibleDescriptionRole).toString() != text)
            item->setData(Qt::AccessibleDescriptionRole, text);
    }
}

}  // namespace jyt::ui
