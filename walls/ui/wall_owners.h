// SPDX-License-Identifier: GPL-3.0-or-later
// One receiver, one wall, as the editors see it: which other stored wall (of
// any kind) holds each receiver, the list entry that says so, and the question
// a placement of such a receiver asks before it takes the receiver from there.
//
// Every way of putting a receiver into the edited wall (a drop, the cell menu,
// a keyboard command, the mirror editor's move buttons) calls Claim first; a
// receiver Claim refuses stays where it is. The holders are read when the
// editor opens and after every move; walls stored meanwhile by another front
// end show from the next reading.
#pragma once

#include <QString>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

class QWidget;

namespace jyt::ui {

class ListBox;

class OtherWalls {
public:
    // edited: the stored wall the editor works on (its own receivers are no
    // other wall's); nullopt for a new wall.
    explicit OtherWalls(std::optional<uint32_t> edited);
    void Refresh();
    // The name of the first other wall that holds the receiver; nullptr when none.
    const std::string* HolderOf(uint32_t stationId) const;
    // True when the receiver may go into the edited wall: it is in no other
    // wall, or the operator answered Yes to "Move it from "<wall>"?" (No is the
    // default), upon which it was taken out of every other wall and released
    // there. owner: the editor page (the question's parent).
    bool Claim(QWidget* owner, uint32_t stationId);

    // The question's text for a receiver held by the wall named; for tests.
    static QString QuestionText(uint32_t stationId, const std::string& wallName);

private:
    std::optional<uint32_t> edited_;
    std::map<uint32_t, std::string> holders_;
};

// The entry as a receivers list shows it: the stored entry text (StationID and
// MAC address), the device name, and, for a receiver of another wall,
// "in "<wall>"". Display only: the entries keep their text.
QString ShownEntryText(const QString& entryText, uint32_t stationId, const std::string* heldBy);
// Gives every entry of the list ShownEntryText (trimmed) as its description
// for screen readers (its name stays the entry's text), with the owners' holder; the pages call it after the list or
// the holders changed.
void DescribeEntries(ListBox* list, const OtherWalls& owners);

}  // namespace jyt::ui
