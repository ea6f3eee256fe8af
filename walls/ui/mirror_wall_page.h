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
#include <optional>

#include "devices/ui/page_events_qt.h"
#include "uikit/dialog.h"
#include "walls/bezel.h"
#include "walls/ui/wall_clock.h"
#include "walls/ui/wall_owners.h"

namespace jyt::ui {

class ListBox;

class MirrorWallPage : public Dialog {
    Q_OBJECT
public:
    // wall: the stored wall to open; nullopt makes a new group, whose Date and
    // sn are one reading of clock.
    MirrorWallPage(QWidget* parent, std::optional<uint32_t> wall, const WallClock& clock = {});
    ListBox* Receivers() const;
    ListBox* Mirror() const;
    uint32_t WallDate() const { return date_; }
    uint32_t WallSerial() const { return serial_; }
    // The bezel widths of the group, millimetres: none when the page opens,
    // set by dialog 108, stored by Save.
    walls::BezelWidths& Bezels() { return bezels_; }

    void RunCommand(int id, int code);
    // The four move buttons: into the group (1077, 1079) or out (1078, 1080),
    // the selected entry or all. A receiver of another wall goes into the
    // group only when the operator says Yes to moving it (OtherWalls::Claim).
    void Move(bool intoGroup, bool all);
    const OtherWalls& Owners() const { return owners_; }
    void Save();
    void Cancel();

private:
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
    PageEventListener events_;
};

}  // namespace jyt::ui
