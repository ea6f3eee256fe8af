// SPDX-License-Identifier: GPL-3.0-or-later
// The scenes file: scenes exported as JSON and imported again, on this or on
// another installation (docs/scenes-file.md, docs/scenes-file.schema.json).
//
//   {"format": "jytqoax-scenes", "version": 1,
//    "scenes": [{"name": "Concert",
//                "routes": [{"receiver": 1193046, "channel": 2, "hdmi": 0}],
//                "walls": [0]}]}
//
// An import takes the whole file or nothing: one bad scene, a name twice, a
// wall that is not stored or a name that is (unless replacing) refuses the
// file before anything is written, and the rest goes in one store batch.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "model/scene_record.h"

namespace jyt::scenes {

inline constexpr std::string_view kFileFormat = "jytqoax-scenes";
inline constexpr int kFileVersion = 1;
inline constexpr size_t kMaxFileBytes = 1u << 20;
inline constexpr int kMaxFileNesting = 8;

enum class FileStatus {
    Ok,
    Unreadable,   // cannot be opened or read
    Empty,
    TooLarge,     // more than kMaxFileBytes
    BadUtf8,
    NotScenes,    // not JSON, or not the shape of a scenes file
    BadScene,     // a scene fails SceneProblem
    Duplicate,    // two scenes of one name
    UnknownWall,  // a scene lists a wall that is not stored
    Exists,       // a scene of the name is stored and replace was not asked
    Full,         // not enough free scene numbers
    WriteFailed,
};
// The error word of a status in control replies ("bad-utf8", "not-scenes", ...).
const char* FileStatusWord(FileStatus status);

struct FileResult {
    FileStatus status = FileStatus::Ok;
    std::string message;
    std::vector<model::Scene> scenes;
};

// The scenes of a file's text; checks the shape and each scene, not the store.
FileResult ParseScenesFile(std::string_view text);
FileResult ReadScenesFile(const std::string& path);
std::string ScenesFileText(const std::vector<model::Scene>& scenes);

struct ImportResult {
    FileStatus status = FileStatus::Ok;
    std::string message;
    std::vector<std::string> added, replaced;  // scene names
};
ImportResult ImportScenes(const std::string& path, bool replaceExisting);

struct ExportResult {
    FileStatus status = FileStatus::Ok;  // Ok, WriteFailed
    std::string message;
    size_t scenes = 0, bytes = 0;
};
// Writes the scenes (replacing the file as a whole: a failed write leaves the old one).
ExportResult ExportScenes(const std::string& path, const std::vector<model::Scene>& scenes);

}  // namespace jyt::scenes
