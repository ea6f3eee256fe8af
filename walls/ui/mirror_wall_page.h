// SPDX-License-Identifier: GPL-3.0-or-later
// The mirror wall editor (Walls page, wall type 1, template 176): the operator
// moves receivers between the receivers list 2014 and the mirror list 2015,
// names the wall, sets the bezels and saves it as a mirror wall.
//
// While the page is open, membership lives in the device records: a receiver
// in the mirror list carries the wall serial in its Mirror value (written at
// once by every move), and both lists are built from those marks. Save stores
// the wall, clears the marks of its members and, when the wall has a
// transmitter (assigned on the Management page), configures its receivers as
// the stored-wall application does. Cancel leaves the marks as they are.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>

#include "devices/ui/page_events_qt.h"
#include "uikit/dialog.h"
#include "uikit/navigation.h"
#include "walls/bezel.h"
#include "walls/ui/wall_clock.h"
#include "walls/ui/wall_owners.h"

namespace jyt::ui {

class ListBox;

class MirrorWallPage : public Dialog, public PageLeaveCheck {
    Q_OBJECT
public:
    // wall: the stored wall to open; nullopt makes a new group, whose Date and
    // sn are one reading of clock.
    MirrorWallPage(QWidget* parent, std::optional<uint32_t> wall, const WallClock& clock = {});
    ListBox* Receivers() const;
    ListBox* Mirror() const;
    uint32_t WallDate() const { return date_; }
    uint32_t WallSerial() const { return serial_; }
    // The bezel widths of the group, millimetres: none for a new group, the
    // stored ones for a stored wall, set by dialog 108, stored by Save.
    walls::BezelWidths& Bezels() { return bezels_; }

    void RunCommand(int id, int code);
    // The four move buttons: into the group (1077, 1079) or out (1078, 1080),
    // the selected entry or all. A receiver of another wall goes into the
    // group only when the operator says Yes to moving it (OtherWalls::Claim).
    void Move(bool intoGroup, bool all);
    const OtherWalls& Owners() const { return owners_; }
    void Save();
    void Cancel();

    // True when the group, its name or its bezels differ from what the page
    // opened with.
    bool Unsaved() const;
    // Leaving with unsaved changes asks Save / Discard / Cancel; Discard puts
    // back the marks the moves wrote.
    bool MayLeavePage(const PageRequest& next) override;

private:
    struct Snapshot {
        std::set<uint32_t> members;
        QString name;
        walls::BezelWidths bezels;
        bool operator==(const Snapshot&) const;
    };
    Snapshot Current() const;
    // Save without leaving; false when nothing could be stored.
    bool Store();
    void LoadWall(int number);
    void SetUpList(ListBox* list);
    // A receiver that comes online joins the list its mark (this wall's
    // serial or not) puts it in; one that leaves goes from the receivers list.
    void Hear(const model::Event& event);

    std::optional<uint32_t> wall_;  // the stored wall edited; nullopt: a new one
    OtherWalls owners_;
    std::optional<uint32_t> nextWall_;
    uint32_t date_ = 0, serial_ = 0;
    walls::BezelWidths bezels_;
    Snapshot opened_;
    std::map<uint32_t, uint32_t> marksBefore_;  // Mirror of each moved receiver before its first move
    bool done_ = false;  // Save or Cancel ran
    PageEventListener events_;
};

}  // namespace jyt::ui
