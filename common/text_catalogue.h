// SPDX-License-Identifier: GPL-3.0-or-later
// The texts looked up by number, with their built-in English defaults.
// In the defaults, \n is a line break.
#pragma once

#include "common/texts.h"

namespace jyt::text {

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
inline constexpr TextDef kStateIdentify{43, "Identify"};
inline constexpr TextDef kStateUpgrading{44, "Upgrading"};
inline constexpr TextDef kModeHardware{45, "Hardware mode"};
inline constexpr TextDef kModeUser{46, "User mode"};
inline constexpr TextDef kModeWall{47, "Wall mode"};
inline constexpr TextDef kModeCustomized{48, "Customized mode"};
inline constexpr TextDef kAudioOn{49, "On"};
inline constexpr TextDef kAudioOff{50, "Off"};
inline constexpr TextDef kUpgradeCaption{62, "Upgrade firmware"};
inline constexpr TextDef kUpgradeError{63, "Upgrade firmware error !\nError code : "};
inline constexpr TextDef kChannelErrorCaption{64, "Channel ID error!"};
inline constexpr TextDef kChannelErrorText{65, "No available channel ID (Max. ID = 9)."};
// The status line of the main dialog and the Device page's notes to the
// operator. %1, %2 ... are filled in at run time.
inline constexpr TextDef kStatusFigures{
    70, "Interface %1  ·  %2/%3  ·  Receivers connected: %4  ·  Transmitters connected: %5"};
inline constexpr TextDef kStatusNoInterface{
    71, "No usable network interface: this PC has no Ethernet or wireless interface. Connect one and start JytQoax again."};
inline constexpr TextDef kStatusNoAddress{
    72, "Interface %1 has no IPv4 address: give it an address in the devices' network; JytQoax takes it up by itself."};
inline constexpr TextDef kStatusSlowProbing{80, "  ·  Slow address probing: %1"};
inline constexpr TextDef kChannelTakenMark{73, "taken by %1"};
inline constexpr TextDef kChannelTakenNote{
    74, "Channel %1 is taken by transmitter \"%2\": every transmitter needs a channel of its own, so \"%3\" is moved to a free channel."};
inline constexpr TextDef kRebootAllQuestion{75, "Reboot every device now?"};
inline constexpr TextDef kResetAllQuestion{76, "Reset every device to its factory defaults?"};
inline constexpr TextDef kKeepNameQuestion{77, "Keep the new name \"%1\" for %2?"};
inline constexpr TextDef kNameCutNote{78, "A device name holds at most 16 characters and 30 bytes: \"%1\" is what is sent."};
inline constexpr TextDef kNameNotSentNote{79, "The name \"%1\" typed for %2 was not sent: the device left the list."};
inline constexpr TextDef kShowAllIds{1009, "Show all receivers ID"};
inline constexpr TextDef kStopShowAllIds{1010, "Stop show all receivers ID"};
inline constexpr TextDef kEditorShowAllIds{2009, "Show all receivers ID"};
inline constexpr TextDef kEditorStopShowAllIds{2010, "Stop show all receivers ID"};
inline constexpr TextDef kImportCaption{3006, "Import wall"};
inline constexpr TextDef kImportIgnore{3009, "Ignore"};
inline constexpr TextDef kImportReplace{3010, "Replace"};
// Key 3011's default is built at run time: the station IDs concerned, one per
// line, followed by this text.
inline constexpr TextDef kImportConflict{3011, "The same receiver(s) exist.\n"};
inline constexpr TextDef kImportConflictQuestion{
    3012, "Do you want \"Ignore\" or \"Replace\" receiver(s) ?\nor \"Cancel\" import the wall?\n"};
inline constexpr TextDef kImportReplaceWall{3014, "The wall exist, replace it ?"};
// The import's questions name the walls: %1 the wall in the file, %2 the stored
// wall, %3 a receiver's StationID, %4 its device name.
inline constexpr TextDef kImportSameWall{3061, "\"%1\" in the file is the stored wall \"%2\"."};
inline constexpr TextDef kImportConflictIncoming{3062, "\"%1\" in the file lists receivers of other walls:"};
inline constexpr TextDef kImportConflictHeld{3063, "%3 %4 in \"%2\""};
inline constexpr TextDef kImportConflictHeldUnnamed{3064, "%3 in \"%2\""};
inline constexpr TextDef kCancel{5004, "Cancel"};
// Keyboard paths of the wall editors and the Management page, and the canvas
// size dialog's refusals. %1 is filled in at run time.
inline constexpr TextDef kPlaceInCell{8301, "Place in cell %1"};
inline constexpr TextDef kPlaceOnCanvas{8302, "Place on the canvas"};
inline constexpr TextDef kBindTransmitter{8303, "Bind the selected transmitter"};
inline constexpr TextDef kBindTransmitterTo{8304, "Bind transmitter %1 to this wall"};
inline constexpr TextDef kCanvasTooSmall{8305, "The width and the height of the wall must each be at least 1 mm."};
inline constexpr TextDef kCanvasTooLarge{
    8306, "The width and the height of the wall may each be at most 100,000 mm (100 m)."};

// The state text of a device by its State value (0..3); empty for other values.
inline const TextDef* StateText(unsigned state) {
    switch (state) {
    case 0: return &kStateInit;
    case 1: return &kStateIpSetting;
    case 2: return &kStateConnected;
    case 3: return &kStateUpgrading;
    default: return nullptr;
    }
}

}  // namespace jyt::text
