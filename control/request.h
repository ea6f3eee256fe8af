// SPDX-License-Identifier: GPL-3.0-or-later
// Control requests: one line of JSON in, a checked request out. Only the shape
// is checked here (names, types, ranges, text sizes and UTF-8); what needs the
// store (does the device exist, has it that role) is checked by the handler
// before it does anything. No request is ever half-parsed into an action.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "manage/import_report.h"
#include "model/device_record.h"

namespace jyt::control {

// The longest request line a client may send (the transport drops longer ones).
inline constexpr size_t kMaxRequestBytes = 1u << 20;
// Arrays and objects may nest this deep; deeper requests are refused unparsed.
inline constexpr int kMaxNesting = 8;
// A device name as the Device page's edit takes it: 16 characters, 30 bytes.
inline constexpr size_t kMaxNameChars = 16;
inline constexpr size_t kMaxNameBytes = 30;
inline constexpr size_t kMaxPathBytes = 4095;
// The "id" a reply carries back: a number, or a text of at most this many bytes.
inline constexpr size_t kMaxIdBytes = 256;
inline constexpr int kMaxChannel = 9;
// A scene name: 64 characters of at most 4 bytes each.
inline constexpr size_t kMaxSceneNameBytes = 256;
inline constexpr int kMaxHdmi = 15;
// A token's name: 1 to 64 of A-Z a-z 0-9 . _ -
inline constexpr size_t kMaxTokenNameBytes = 64;
// log: lines per reply, at most (the ring holds 2000) and when none is asked.
inline constexpr size_t kMaxLogLines = 2000;
inline constexpr size_t kDefaultLogLines = 500;

enum class Op {
    Status, Devices, Walls, Route, Rename, Identify, ShowIds, Audio, Reboot, Reset,
    Upgrade, Progress, Cancel, Apply, Bind, DeleteWalls, Export, Import, Inspect,
    Subscribe, Unsubscribe, Raise, Remembered, Forget, AutoUpgrade, Metrics,
    // The network API's tokens and settings (control/admin.h).
    TokenCreate, Tokens, TokenRevoke, Settings, SetSetting,
    Scenes, SceneShow, SceneSave, SceneApply, SceneRename, SceneDelete, SceneExport, SceneImport,
    WebPassword,  // the web page's password (control/web_password.h)
    Log,          // the program's log ring, after a line number
};

// The request names on the wire, in the order of Op.
std::string_view OpName(Op op);

struct Request {
    Op op = Op::Status;
    nlohmann::json id;          // the client's "id", echoed in the reply (null when absent)
    uint32_t device = 0;        // device, receiver (route), 0: none given
    model::Role role = model::Role::Unknown;  // reboot, reset, upgrade of all of a role, forget (Unknown: both)
    int channel = -1;           // route: 0..9, -1: the transmitter's channel
    int hdmi = -1;              // route: 0..15, -1: keep the receiver's
    uint32_t transmitter = 0;   // route by transmitter, bind
    bool on = false;            // identify, show-ids, audio, auto-upgrade
    bool remember = true;       // upgrade: the accepted image becomes the role's remembered one
    std::string text;           // rename, scene-save, scene-rename: the name; upgrade, inspect: image;
                                // export, import, scene-export, scene-import: file;
                                // token-create, token-revoke, set-setting: the name
    std::string value;          // set-setting: the value (empty: unset); web-password: the password
    bool readOnly = false;      // token-create
    uint32_t wall = 0;          // apply, bind
    std::vector<uint32_t> walls;  // delete-walls, scene-save
    bool all = false;           // delete-walls: every wall
    std::vector<uint64_t> jobs;   // progress: these jobs only (empty: all); cancel: the job
    bool replaceExisting = false;  // import: answer to "replace the stored twin?"; scene-save, scene-import
    manage::ConflictAnswer conflictAnswer = manage::ConflictAnswer::Cancel;  // import
    std::string scene;          // scene-show, -apply, -rename, -delete: the scene named
    std::vector<std::string> scenes;  // scene-export: these (empty: every scene)
    std::vector<uint32_t> receivers;  // scene-save: these (empty: every receiver)
    uint64_t after = 0;         // log: lines after this one
    size_t limit = kDefaultLogLines;  // log: at most this many
};

struct RequestError {
    std::string code;     // short machine word, e.g. "bad-json", "out-of-range"
    std::string message;  // for the operator
};

struct ParsedRequest {
    std::optional<Request> request;
    RequestError error;   // set when request is empty
    nlohmann::json id;    // the "id" when it could be read, for the error reply
};

ParsedRequest ParseRequest(std::string_view line);

}  // namespace jyt::control
