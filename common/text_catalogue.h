// SPDX-License-Identifier: GPL-3.0-or-later
// The texts looked up by number, with their built-in English defaults.
// In the defaults, \n is a line break.
#pragma once

#include "common/texts.h"

namespace jyt::text {

// Pairs each text's number with its English default, one constant per text, and maps a device's
// state value to one of them through StateText. The number identifies the text, so it must stay
// unique and stay with its meaning; the order of the lines carries none. Many defaults are
// fragments made to be joined: some hold %1, %2 for values, some begin with a separator, and some
// fit into the placeholder of another. A changed default must keep its placeholders and its
// leading or trailing punctuation.
inline constexpr TextDef kTabDevice{10, "Device"};
inline constexpr TextDef kTabWalls{11, "+ Walls"};
inline constexpr TextDef kTabManagement{12, "Management"};
inline constexpr TextDef kTabAbout{14, "About"};
inline constexpr TextDef kBezelCaption{15, "Bezel correction"};
inline constexpr TextDef kColumnDeviceName{20, "Device name"};
inline constexpr TextDef kColumnMacAddress{21, "MAC address"};
inline constexpr TextDef kColumnDeviceId{22, "Device ID"};
inline constexpr TextDef kColumnState{23, "State"};
inline constexpr TextDef kMenuReboot{30, "Reboot"};
inline constexpr TextDef kMenuReset{31, "Reset to default"};
inline constexpr TextDef kMenuShowId{32, "Show ID"};
inline constexpr TextDef kMenuStopShowId{33, "Stop show ID"};
inline constexpr TextDef kMenuAudioOn{34, "Audio on"};
inline constexpr TextDef kMenuAudioOff{35, "Audio off"};
inline constexpr TextDef kMenuUpgrade{36, "Upgrade firmware"};
inline constexpr TextDef kStateInit{40, "Init."};
inline constexpr TextDef kStateIpSetting{41, "IP setting"};
inline constexpr TextDef kStateConnected{42, "Connected"};
// StateText does not return this one: state 3 is kStateUpgrading, number 44, so a text's number is
// not simply 40 plus the state.
inline constexpr TextDef kStateIdentify{43, "Identify"};
inline constexpr TextDef kStateUpgrading{44, "Upgrading"};
inline constexpr TextDef kModeHardware{45, "Hardware mode"};
inline constexpr TextDef kModeUser{46, "User mode"};
inline constexpr TextDef kModeWall{47, "Wall mode"};
inline constexpr TextDef kModeCustomized{48, "Customized mode"};
inline constexpr TextDef kAudioOn{49, "On"};
inline constexpr TextDef kAudioOff{50, "Off"};
inline constexpr TextDef kUpgradeCaption{62, "Upgrade firmware"};
// Ends in a space so that a code put after it stands apart from the colon.
inline constexpr TextDef kUpgradeError{63, "Upgrade firmware error !\nError code : "};
inline constexpr TextDef kChannelErrorCaption{64, "Channel ID error!"};
// The limit of 9 is part of the wording, not a placeholder, so it does not follow a change of the
// limit in code.
inline constexpr TextDef kChannelErrorText{65, "No available channel ID (Max. ID = 9)."};
// The status line of the main dialog and the Device page's notes to the
// operator. %1, %2 ... are filled in at run time.
inline constexpr TextDef kStatusFigures{
    70, "Interface %1  ·  %2/%3  ·  Receivers connected: %4  ·  Transmitters connected: %5"};
inline constexpr TextDef kStatusNoInterface{
    71, "No usable network interface: this PC has no Ethernet or wireless interface. Connect one and start JytQoax again."};
inline constexpr TextDef kStatusNoAddress{
    72, "Interface %1 has no IPv4 address: give it an address in the devices' network; JytQoax takes it up by itself."};
// Begins with the same dot separator that kStatusFigures uses between its parts, so it can be
// added to the end of that line; kStatusPlainHttp is built alike.
inline constexpr TextDef kStatusSlowProbing{80, "  ·  Slow address probing: %1"};
inline constexpr TextDef kStatusPlainHttp{81, "  ·  Network API in plain HTTP on %1: traffic is readable on the network"};
inline constexpr TextDef kChannelTakenMark{73, "taken by %1"};
// %1 is the channel, %2 the transmitter that holds it and %3 the one that is moved. Swapping %2
// and %3 would name the wrong device.
inline constexpr TextDef kChannelTakenNote{
    74, "Channel %1 is taken by transmitter \"%2\": every transmitter needs a channel of its own, so \"%3\" is moved to a free channel."};
inline constexpr TextDef kRebootAllQuestion{75, "Reboot every device now?"};
inline constexpr TextDef kResetAllQuestion{76, "Reset every device to its factory defaults?"};
inline constexpr TextDef kKeepNameQuestion{77, "Keep the new name \"%1\" for %2?"};
// %1 is the shortened name, not the typed one. Both limits count: in UTF-8, 16 characters of two
// bytes each make 32 bytes, which is over 30 although the character count fits.
inline constexpr TextDef kNameCutNote{78, "A device name holds at most 16 characters and 30 bytes: \"%1\" is what is sent."};
inline constexpr TextDef kNameNotSentNote{79, "The name \"%1\" typed for %2 was not sent: the device left the list."};
inline constexpr TextDef kShowAllIds{1009, "Show all receivers ID"};
inline constexpr TextDef kStopShowAllIds{1010, "Stop show all receivers ID"};
// Same wording as kShowAllIds but a number of its own, so the two can be worded apart.
inline constexpr TextDef kEditorShowAllIds{2009, "Show all receivers ID"};
inline constexpr TextDef kEditorStopShowAllIds{2010, "Stop show all receivers ID"};
inline constexpr TextDef kImportCaption{3006, "Import wall"};
inline constexpr TextDef kImportIgnore{3009, "Ignore"};
inline constexpr TextDef kImportReplace{3010, "Replace"};
// Key 3011's default is built at run time: the station IDs concerned, one per
// line, followed by this text.
inline constexpr TextDef kImportConflict{3011, "The same receiver(s) exist.\n"};
// Quotes the words of kImportIgnore, kImportReplace and kCancel; a change to one of those must be
// repeated here.
inline constexpr TextDef kImportConflictQuestion{
    3012, "Do you want \"Ignore\" or \"Replace\" receiver(s) ?\nor \"Cancel\" import the wall?\n"};
inline constexpr TextDef kImportReplaceWall{3014, "The wall exist, replace it ?"};
// The import's questions name the walls: %1 the wall in the file, %2 the stored
// wall, %3 a receiver's StationID, %4 its device name.
inline constexpr TextDef kImportSameWall{3061, "\"%1\" in the file is the stored wall \"%2\"."};
// Ends in a colon because the receivers concerned follow, in the form of kImportConflictHeld or
// kImportConflictHeldUnnamed.
inline constexpr TextDef kImportConflictIncoming{3062, "\"%1\" in the file lists receivers of other walls:"};
inline constexpr TextDef kImportConflictHeld{3063, "%3 %4 in \"%2\""};
// For a receiver without a device name. It drops %4 but keeps %3 and %2 in their meaning, as
// placeholders go by number and not by position.
inline constexpr TextDef kImportConflictHeldUnnamed{3064, "%3 in \"%2\""};
inline constexpr TextDef kCancel{5004, "Cancel"};
// Keyboard paths of the wall editors and the Management page, and the canvas
// size dialog's refusals. %1 is filled in at run time.
inline constexpr TextDef kPlaceInCell{8301, "Place in cell %1"};
inline constexpr TextDef kPlaceOnCanvas{8302, "Place on the canvas"};
inline constexpr TextDef kBindTransmitter{8303, "Bind the selected transmitter"};
inline constexpr TextDef kBindTransmitterTo{8304, "Bind transmitter %1 to this wall"};
// The bounds here and in kCanvasTooLarge, 1 mm and 100,000 mm, are written out in the text and
// must agree with the check that shows them.
inline constexpr TextDef kCanvasTooSmall{8305, "The width and the height of the wall must each be at least 1 mm."};
inline constexpr TextDef kCanvasTooLarge{
    8306, "The width and the height of the wall may each be at most 100,000 mm (100 m)."};

// What an apply, a save, a bind, a delete or an undo sent, in the status line;
// the questions that protect the walls. %1, %2 ... are filled in at run time.
inline constexpr TextDef kReceiverOne{400, "1 receiver"};
// One and many are separate texts because only the noun changes in English. The phrase fits the
// placeholders of the notes below: "Lobby" and "3 receivers" turn kNoteApplied into "Lobby applied
// to 3 receivers".
inline constexpr TextDef kReceiverMany{401, "%1 receivers"};
inline constexpr TextDef kNoteApplied{402, "%1 applied to %2"};
// Starts with a semicolon to follow another note, as in "Lobby applied to 3 receivers; 1 receiver
// not connected, nothing sent to them". kNoteWithoutGroup works the same way.
inline constexpr TextDef kNoteNotConnected{403, "; %1 not connected, nothing sent to them"};
inline constexpr TextDef kNoteWithoutGroup{404, "; %1 without a group, nothing sent to them"};
// Begins in lower case, like the other "nothing sent" notes, so that it reads well after the
// semicolon of kNoteSaved or kNoteBound.
inline constexpr TextDef kNoteNoTransmitter{405, "nothing sent: no transmitter bound to %1"};
inline constexpr TextDef kNoteNoReceivers{406, "nothing sent: %1 has no receivers"};
inline constexpr TextDef kNoteNoneConnected{407, "nothing sent: no receiver of %1 is connected"};
// %1 occurs twice, so filling it in must replace both places.
inline constexpr TextDef kNoteNoGroup{
    408, "nothing sent: the receivers of %1 have no group; bind a transmitter to %1 on the Management page"};
inline constexpr TextDef kNoteReleasedUnbound{409, "no transmitter bound to %1: %2 returned to hardware mode"};
// %2 has room for a whole note: "Lobby saved; nothing sent: Lobby has no receivers".
inline constexpr TextDef kNoteSaved{410, "%1 saved; %2"};
inline constexpr TextDef kNoteBound{411, "%1 bound to %2; %3"};
inline constexpr TextDef kNoteDeleted{412, "%1 deleted: %2 released"};
// The case of no receivers has its own text, as a count phrase in kNoteDeleted would read badly.
inline constexpr TextDef kNoteDeletedNone{413, "%1 deleted: no receiver to release"};
inline constexpr TextDef kNoteUndone{414, "%1 stored again"};
inline constexpr TextDef kNoteUndoneApplied{415, "%1 stored again; applied to %2"};
// Also a continuation: the leading semicolon joins it to a note about the walls that were stored
// again.
inline constexpr TextDef kNoteUndoNoNumber{416, "; %1 could not be stored again: every wall number is taken"};
inline constexpr TextDef kNoteNotSaved{417, "%1 was not saved: every wall number is taken"};
inline constexpr TextDef kDeleteWallQuestion{420, "Delete the wall \"%1\"?\n%2 will be released (set back to hardware mode)."};
inline constexpr TextDef kDeleteAllQuestion{421, "Delete all %1 walls (%2)?\n%3 will be released (set back to hardware mode)."};
// Stands in for the count phrase in the delete questions when it would be zero: "no receiver will
// be released".
inline constexpr TextDef kDeleteNoneReleased{422, "no receiver"};
inline constexpr TextDef kDeleteCaption{423, "Delete walls"};
inline constexpr TextDef kUndoDelete{424, "Undo delete"};
inline constexpr TextDef kUndoDeleteName{425, "Undo delete of %1"};
inline constexpr TextDef kUnsavedQuestion{426, "The wall \"%1\" has changes that are not saved.\nSave them before leaving?"};
inline constexpr TextDef kUnsavedCaption{427, "Unsaved changes"};
// By the usual dialog convention the & marks the next letter as the keyboard shortcut, here S;
// kButtonSaveAnyway uses A.
inline constexpr TextDef kButtonSave{428, "&Save"};
inline constexpr TextDef kButtonDiscard{429, "&Discard"};
inline constexpr TextDef kButtonCancel{430, "Cancel"};
inline constexpr TextDef kEmptyWallQuestion{431, "The wall \"%1\" has no receiver in any cell.\nSave it empty?"};
inline constexpr TextDef kButtonSaveAnyway{432, "Save &anyway"};
inline constexpr TextDef kGridAcross{433, "Columns"};
inline constexpr TextDef kGridDown{434, "Rows"};
// Screen words and stored names are crossed: the cells across are shown as Columns but stored as
// Rows, and the lines down the other way round. A grid 4 across and 2 down is stored as Rows 4,
// Columns 2, and kGridSize shows it as "2 rows of 4".
inline constexpr TextDef kGridAcrossName{435, "Columns (cells across, stored as Rows)"};
inline constexpr TextDef kGridDownName{436, "Rows (lines down, stored as Columns)"};
// The preview of a grid: %1 cells across a line (stored Rows), %2 lines (stored Columns).
inline constexpr TextDef kGridSize{437, "%2 rows of %1"};
// Used for a single line, where kGridSize would say "1 rows". %1 keeps its meaning of cells
// across, and %2 is not needed.
inline constexpr TextDef kGridSizeOneRow{439, "1 row of %1"};
inline constexpr TextDef kEmptyWallCaption{438, "Save wall"};

// The state text of a device by its State value (0..3); empty for other values.
inline const TextDef* StateText(unsigned state) {
    // Returns the address of a constant that lives for the whole program, so the caller may keep
    // the pointer and must not free it.
    switch (state) {
    case 0: return &kStateInit;
    case 1: return &kStateIpSetting;
    case 2: return &kStateConnected;
    case 3: return &kStateUpgrading;
    // Any other value gives null, so a caller tests the pointer before reading the text.
    default: return nullptr;
    }
}

}  // namespace jyt::text
