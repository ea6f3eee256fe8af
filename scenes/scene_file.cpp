// SPDX-License-Identifier: GPL-3.0-or-later
#include "scenes/scene_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <nlohmann/json.hpp>

#include "common/utf8.h"
#include "model/wall_record.h"

namespace jyt::scenes {
namespace {

using nlohmann::json;

// Reads, checks and writes the JSON form of scenes and moves them between a file and the store. An
// import runs from ReadScenesFile through ParseScenesFile and SceneOf, which hand back either a
// full list or none, and only then does ImportScenes compare the list with the store and write.
// Inside the parser a refusal is thrown as Bad from any depth and turned into a status and message
// in ParseScenesFile, so the exception stays in this unit. An export builds the text in memory
// first and swaps the finished file into place.
struct Bad {
    FileStatus status;
    std::string message;
};
[[noreturn]] void Refuse(FileStatus status, std::string message) { throw Bad{status, std::move(message)}; }
[[noreturn]] void NotScenes(std::string message) { Refuse(FileStatus::NotScenes, std::move(message)); }

// Two kinds of refusal: a value that is no whole number, such as -1, 2.0 or "5", makes the file
// NotScenes, while a whole number above max is a BadScene. With max 254, 255 gives BadScene. The
// value is compared as 64 bits before it is narrowed, so a huge number cannot wrap into range; max
// itself must fit in 32 bits.
uint32_t Whole(const json& v, const std::string& what, uint64_t max) {
    if (!v.is_number_unsigned() && !(v.is_number_integer() && v.get<int64_t>() >= 0))
        NotScenes(what + " must be a whole number 0 to " + std::to_string(max));
    const uint64_t x = v.get<uint64_t>();
    if (x > max) Refuse(FileStatus::BadScene, what + " " + std::to_string(x) + " is more than " + std::to_string(max));
    return uint32_t(x);
}

// Refuses a misspelt or foreign field instead of dropping it silently. The caller must have
// checked that j is an object. The key comes from the file, so the message quotes at most 64 bytes
// of it; that cut can split a multi-byte character, which is why the piece goes through ValidUtf8.
void OnlyFields(const json& j, std::initializer_list<std::string_view> fields, const std::string& where) {
    for (const auto& [key, value] : j.items()) {
        bool known = false;
        for (std::string_view f : fields) known |= key == f;
        if (!known) NotScenes("unknown field \"" + ValidUtf8(key.substr(0, 64)) + "\" in " + where);
    }
}

// Builds one scene or throws Bad. The index counts from 0 and the messages from 1, so index 0 is
// reported as "scene 1". Each value's kind is tested before it is read.
model::Scene SceneOf(const json& j, size_t index) {
    const std::string where = "scene " + std::to_string(index + 1);
    if (!j.is_object()) NotScenes(where + " is not an object");
    OnlyFields(j, {"name", "routes", "walls"}, where);
    model::Scene s;
    auto name = j.find("name");
    if (name == j.end() || !name->is_string()) NotScenes(where + " has no name text");
    s.name = name->get<std::string>();
    if (std::string p = model::SceneNameProblem(s.name); !p.empty()) Refuse(FileStatus::BadScene, where + ": " + p);
    auto routes = j.find("routes");
    if (routes == j.end() || !routes->is_array()) NotScenes(where + " has no routes array");
    if (routes->size() > model::kMaxSceneRoutes)
        Refuse(FileStatus::BadScene, where + " has more than " + std::to_string(model::kMaxSceneRoutes) + " receivers");
    for (const json& r : *routes) {
        if (!r.is_object()) NotScenes(where + ": a route is not an object");
        OnlyFields(r, {"receiver", "channel", "hdmi"}, where);
        // Both keys must be known to exist before the lookups below, because operator[] on a const
        // json object requires the key to be present.
        if (!r.contains("receiver") || !r.contains("channel")) NotScenes(where + ": a route needs receiver and channel");
        model::SceneRoute route;
        route.receiver = Whole(r["receiver"], where + ": receiver", 16777215);
        route.channel = Whole(r["channel"], where + ": channel", model::kMaxSceneChannel);
        // The hdmi field may be left out; the route then keeps the default of SceneRoute.
        if (r.contains("hdmi")) route.hdmi = Whole(r["hdmi"], where + ": hdmi", model::kMaxSceneHdmi);
        s.routes.push_back(route);
    }
    // A scene without a walls field is valid and gets an empty list. The size is tested before the
    // loop, so an oversized array is refused without being converted.
    if (auto walls = j.find("walls"); walls != j.end()) {
        if (!walls->is_array()) NotScenes(where + ": walls is not an array");
        if (walls->size() > model::kMaxSceneWalls) Refuse(FileStatus::BadScene, where + " lists more than 255 walls");
        for (const json& w : *walls) s.walls.push_back(Whole(w, where + ": wall", 254));
    }
    // The checks above look at one value at a time; this one sees the finished scene and can judge
    // its parts together.
    if (std::string p = model::SceneProblem(s); !p.empty()) Refuse(FileStatus::BadScene, p);
    return s;
}

}  // namespace

// The switch has no default, so a compiler that warns about unhandled enumerators can point to a
// status added without a word. The return after it serves values outside the enumeration.
const char* FileStatusWord(FileStatus status) {
    switch (status) {
    case FileStatus::Ok: return "ok";
    case FileStatus::Unreadable: return "unreadable";
    case FileStatus::Empty: return "empty";
    case FileStatus::TooLarge: return "too-large";
    case FileStatus::BadUtf8: return "bad-utf8";
    case FileStatus::NotScenes: return "not-scenes";
    case FileStatus::BadScene: return "bad-scene";
    case FileStatus::Duplicate: return "duplicate-scene";
    case FileStatus::UnknownWall: return "unknown-wall";
    case FileStatus::Exists: return "scene-exists";
    case FileStatus::Full: return "full";
    case FileStatus::WriteFailed: return "write-failed";
    }
    return "unknown";
}

// The checks run from cheap to costly: size, encoding, syntax, shape, then each scene. The first
// failure ends the work, and both handlers clear the scenes already collected, so a status other
// than Ok comes with an empty list.
FileResult ParseScenesFile(std::string_view text) {
    FileResult out;
    try {
        if (text.empty()) Refuse(FileStatus::Empty, "the file is empty");
        if (text.size() > kMaxFileBytes) Refuse(FileStatus::TooLarge, "the file is larger than 1 MiB");
        if (ValidUtf8(text) != text) Refuse(FileStatus::BadUtf8, "the file is not valid UTF-8");
        // Deep nesting and a key given twice are refused while parsing.
        bool tooDeep = false, duplicate = false;
        // One list of keys for each object still open, innermost last. The same key in two sibling
        // objects is therefore no duplicate, only a repeat within one object. It has to be caught
        // here because the parsed object keeps a single value per key and no longer shows the
        // repeat.
        std::vector<std::vector<std::string>> keys;
        json::parser_callback_t check = [&](int depth, json::parse_event_t event, json& parsed) {
            if (depth > kMaxFileNesting) tooDeep = true;
            if (event == json::parse_event_t::object_start) keys.emplace_back();
            else if (event == json::parse_event_t::object_end && !keys.empty()) keys.pop_back();
            else if (event == json::parse_event_t::key && !keys.empty()) {
                const std::string& k = parsed.get_ref<const std::string&>();
                for (const std::string& seen : keys.back()) duplicate |= seen == k;
                keys.back().push_back(k);
            }
            // Once tooDeep is set it stays set, and each later call rejects its value, up to the
            // outermost one. A proper file nests five containers: the file, scenes, a scene,
            // routes and a route.
            return !tooDeep;
        };
        // The false turns off exceptions for syntax errors; the result is then a discarded value.
        const json j = json::parse(text, check, false);
        // This must come before the is_discarded test: a file rejected for its depth also ends up
        // discarded and would be reported as not being JSON.
        if (tooDeep) NotScenes("the file nests deeper than a scenes file");
        if (j.is_discarded()) NotScenes("the file is not JSON");
        if (duplicate) NotScenes("the file names a field twice");
        // If format is present but not text, value() throws, and the json::exception handler below
        // reports a value of the wrong kind.
        if (!j.is_object() || j.value("format", std::string()) != kFileFormat)
            NotScenes("the file is not a scenes file (no \"format\": \"jytqoax-scenes\")");
        OnlyFields(j, {"format", "version", "scenes"}, "the file");
        if (!j.contains("version") || j["version"] != kFileVersion)
            NotScenes("the scenes file is of another version (this program reads version 1)");
        auto scenes = j.find("scenes");
        if (scenes == j.end() || !scenes->is_array()) NotScenes("the scenes file has no scenes array");
        if (scenes->size() > model::kSceneNumbers) Refuse(FileStatus::Full, "the file holds more than 255 scenes");
        for (size_t i = 0; i < scenes->size(); ++i) {
            model::Scene s = SceneOf((*scenes)[i], i);
            // Compares with SameSceneName, so the model decides which names count as equal. The
            // limit of 255 scenes keeps this pairwise search small, at most 32385 comparisons.
            for (const model::Scene& before : out.scenes)
                if (model::SameSceneName(before.name, s.name))
                    Refuse(FileStatus::Duplicate, "the scene name \"" + s.name + "\" is used twice in the file");
            out.scenes.push_back(std::move(s));
        }
    } catch (const Bad& b) {
        out.status = b.status;
        out.message = b.message;
        out.scenes.clear();
    } catch (const json::exception&) {
        out.status = FileStatus::NotScenes;
        out.message = "the file has a value of the wrong kind";
        out.scenes.clear();
    }
    return out;
}

FileResult ReadScenesFile(const std::string& path) {
    FileResult out;
    // O_NONBLOCK: a FIFO in the file's place must not hold the caller.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st{};
    // The check is made on the open descriptor, so it concerns the very file that is read next.
    // Directories, pipes and devices are refused.
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0) ::close(fd);
        out.status = FileStatus::Unreadable;
        out.message = "the file " + path + " cannot be read";
        return out;
    }
    // Reading stops soon after the limit is passed, so a huge file is not loaded whole. The text
    // may run over by up to one buffer, to 1048576 + 65536 bytes at most, and that excess is what
    // lets ParseScenesFile see the file as too large.
    std::string text;
    char buf[65536];
    ssize_t n = 0;
    while ((n = ::read(fd, buf, sizeof buf)) > 0 && text.size() <= kMaxFileBytes) text.append(buf, size_t(n));
    ::close(fd);
    if (n < 0) {
        out.status = FileStatus::Unreadable;
        out.message = "the file " + path + " cannot be read";
        return out;
    }
    out = ParseScenesFile(text);
    if (out.status != FileStatus::Ok) out.message = path + ": " + out.message;
    return out;
}

// The hdmi and walls fields are written even when they are 0 or empty, though reading treats them
// as optional. Keys come out in alphabetical order, since json sorts them.
std::string ScenesFileText(const std::vector<model::Scene>& scenes) {
    json list = json::array();
    for (const model::Scene& s : scenes) {
        json routes = json::array();
        for (const model::SceneRoute& r : s.routes)
            routes.push_back({{"receiver", r.receiver}, {"channel", r.channel}, {"hdmi", r.hdmi}});
        list.push_back({{"name", s.name}, {"routes", std::move(routes)}, {"walls", s.walls}});
    }
    json j = {{"format", kFileFormat}, {"version", kFileVersion}, {"scenes", std::move(list)}};
    // With the replace handler, a name holding invalid UTF-8 is written with replacement
    // characters; the default handler would throw.
    return j.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

ImportResult ImportScenes(const std::string& path, bool replaceExisting) {
    ImportResult out;
    FileResult file = ReadScenesFile(path);
    // Empties both name lists, so a refused import never reports scenes as added or replaced.
    auto fail = [&](FileStatus status, std::string message) {
        out.status = status;
        out.message = std::move(message);
        out.added.clear();
        out.replaced.clear();
        return out;
    };
    if (file.status != FileStatus::Ok) return fail(file.status, file.message);
    // Counts only names that are new to the store; a replaced scene is already among those
    // ReadScenes returns. With 250 stored and 10 in the file, 4 of them replacements, 250 + 6 =
    // 256 is refused, while with 5 replacements 255 fits.
    size_t fresh = 0;
    for (const model::Scene& s : file.scenes) {
        for (uint32_t w : s.walls)
            if (!model::WallExists(w))
                return fail(FileStatus::UnknownWall,
                            "scene \"" + s.name + "\" lists wall " + std::to_string(w) + ", which is not stored");
        if (model::SceneExists(s.name)) {
            if (!replaceExisting)
                return fail(FileStatus::Exists, "a scene \"" + s.name + "\" is stored already; nothing was imported");
            out.replaced.push_back(s.name);
        } else {
            out.added.push_back(s.name);
            ++fresh;
        }
    }
    if (model::ReadScenes().size() + fresh > model::kSceneNumbers)
        return fail(FileStatus::Full, "the store holds at most 255 scenes; nothing was imported");
    if (!model::StoreScenes(file.scenes)) return fail(FileStatus::WriteFailed, "the scenes could not be stored");
    return out;
}

// Writes beside the target and renames at the end. The temporary name is in the same directory, so
// the rename stays on one file system and replaces the old file in one step.
ExportResult ExportScenes(const std::string& path, const std::vector<model::Scene>& scenes) {
    ExportResult out;
    const std::string text = ScenesFileText(scenes);
    const std::string temp = path + ".part";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    bool ok = f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // Buffered data may reach the disk only on closing, so a full disk can show up here first.
    // fclose stands before ok so that the file is closed even after a short write.
    if (f) ok = std::fclose(f) == 0 && ok;
    ok = ok && std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        if (f) std::remove(temp.c_str());
        out.status = FileStatus::WriteFailed;
        out.message = "the file " + path + " cannot be written";
        return out;
    }
    out.scenes = scenes.size();
    out.bytes = text.size();
    return out;
}

}  // namespace jyt::scenes
