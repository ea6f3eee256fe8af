// SPDX-License-Identifier: GPL-3.0-or-later
#include "control/handler.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>

#include "common/version.h"
#include "control/admin.h"
#include "devices/commands.h"
#include "devices/device_view.h"
#include "devices/firmware.h"
#include "devices/firmware_commands.h"
#include "devices/upgrade_service.h"
#include "devices/upgrade_tracker.h"
#include "manage/exchange_file.h"
#include "manage/import.h"
#include "manage/wall_release.h"
#include "net/adapters.h"
#include "net/connections.h"
#include "net/discovery.h"
#include "common/log.h"
#include "common/metrics.h"
#include "model/device_record.h"
#include "net/runtime.h"
#include "scenes/scene_file.h"
#include "scenes/scene_library.h"
#include "store/store.h"
#include "common/utf8.h"
#include "walls/apply.h"
#include "model/device_record.h"
#include "model/wall_record.h"

namespace jyt::control {
namespace {

using nlohmann::json;

// Offline until SetMode is called, so a process that never calls it has its network requests
// refused by NeedNetwork.
std::atomic<Mode> g_mode{Mode::Offline};
std::mutex g_raiseMutex;
// Guarded by g_raiseMutex. It may be empty, which Op::Raise reports as a window that is still
// starting.
std::function<bool()> g_raise;

// How code below Execute leaves with an error: HandleUncounted catches it and builds the reply
// from code and message. It does not derive from std::exception, so it needs its own catch clause.
struct Refused {
    std::string code, message;
};
[[noreturn]] void Refuse(std::string code, std::string message) { throw Refused{std::move(code), std::move(message)}; }

using model::DeviceRecord;
using model::Role;

const char* RoleName(Role role) { return role == Role::Transmitter ? "tx" : role == Role::Receiver ? "rx" : "unknown"; }

// The state column's texts, looked up once per request and state.
class StateTexts {
public:
    std::string Of(uint32_t id, const DeviceRecord& r) {
        // The key is the pair of identify flag and state. Two devices that agree in both share the
        // text made with the first one's id, and StateText is called once.
        const auto key = std::make_pair(r.identify == 1, uint32_t(r.state));
        auto it = cache_.find(key);
        if (it == cache_.end())
            it = cache_.emplace(key, devices::StateText(id, devices::StateTextUse::Updating)).first;
        return it->second;
    }

private:
    std::map<std::pair<bool, uint32_t>, std::string> cache_;
};

// Shared by the device list, the events and the snapshot, so a device looks the same in all three.
// Texts from the record go through ValidUtf8 because they end up in JSON.
json DeviceFromRecord(uint32_t id, const DeviceRecord& r, StateTexts& states) {
    json d = {
        {"device", id},
        {"role", RoleName(r.role)},
        {"name", ValidUtf8(r.deviceName)},
        {"state", states.Of(id, r)},
        {"stateCode", uint32_t(r.state)},
        {"connected", net::ConnectionAlive(r.socket)},
        {"address", ValidUtf8(r.ipAddress)},
        {"mac", ValidUtf8(r.macAddress)},
        {"channel", r.channelId},
        {"firmware", ValidUtf8(r.firmwareVersion)},
        {"model", ValidUtf8(r.modelName)},
        {"serial", ValidUtf8(r.serialNumber)},
        {"controlMode", r.controlMode},
    };
    // These fields exist for receivers only; clients must not expect them on a transmitter or on a
    // device of no role.
    if (r.IsReceiver()) {
        d["hdmi"] = r.hdmiId;
        d["monitor"] = {{"name", ValidUtf8(r.monitorName)}, {"state", r.monitorState}};
        d["wall"] = ValidUtf8(r.wallName);
        d["identify"] = r.identify == 1;
        // The record counts the other way round: audioMode 0 is reported as audio on, any other
        // value as off.
        d["audio"] = r.audioMode == 0;
    }
    return d;
}

// The record of a known device (a record with a StationID), read in one store access.
std::optional<DeviceRecord> KnownRecord(uint32_t id) {
    std::optional<DeviceRecord> r = model::ReadDevice(id);
    // A record without a StationID is treated like no record at all, so callers need just one
    // check.
    if (r && r->stationId == 0) r.reset();
    return r;
}

// The record of a known device of the role (Unknown: any), else a refusal.
DeviceRecord KnownDevice(uint32_t id, Role role, std::string_view what) {
    // The caller gets a copy of the record as it was at this moment. Later changes in the store do
    // not show in it.
    std::optional<DeviceRecord> r = KnownRecord(id);
    if (!r) Refuse("unknown-device", "no device " + std::to_string(id) + " is known");
    const Role actual = r->role;
    if (role != Role::Unknown && actual != role)
        Refuse("wrong-role", std::string(what) + " " + std::to_string(id) + " is " +
                                 (actual == Role::Transmitter ? "a transmitter"
                                  : actual == Role::Receiver  ? "a receiver"
                                                              : "a device of no role") +
                                 ", not " + (role == Role::Receiver ? "a receiver" : "a transmitter"));
    return *r;
}

DeviceRecord ConnectedDevice(uint32_t id, Role role, std::string_view what) {
    // The role check comes first, so a wrong device is reported as such even when it is also
    // disconnected.
    DeviceRecord r = KnownDevice(id, role, what);
    // Holds for the moment of the check only; the connection can still end before the command that
    // follows is sent.
    if (!net::ConnectionAlive(r.socket))
        Refuse("not-connected", "device " + std::to_string(id) + " is not connected (" +
                                    devices::StateText(id, devices::StateTextUse::Updating) + ")");
    return r;
}

// Placed first in the requests that use it, so that offline they are refused before any device,
// wall or file is looked at.
void NeedNetwork(const Request& q) {
    if (g_mode.load() == Mode::Offline)
        Refuse("no-instance", std::string(OpName(q.op)) +
                                  " needs the running program: JytQoax is not running (start it, "
                                  "for example with JytQoax --headless)");
}

// Files named by a client must be plain files: opening a FIFO or a device
// would stall the one thread that serves every client.
void NeedPlainFile(const std::string& path, bool mayBeMissing) {
    // stat follows symbolic links, so a link to a plain file passes while a link to a FIFO does
    // not.
    struct stat st{};
    if (stat(path.c_str(), &st) != 0) {
        // Used where the file is about to be written, or where the caller reports a missing file
        // itself.
        if (mayBeMissing) return;
        Refuse("missing-file", "the file " + path + " does not exist");
    }
    if (!S_ISREG(st.st_mode)) Refuse("bad-path", path + " is not a plain file");
}

void NeedWall(uint32_t n) {
    if (!model::WallExists(n)) Refuse("unknown-wall", "no wall " + std::to_string(n) + " is stored");
}

const char* KindName(uint32_t type) {
    switch (type) {
    case model::kStandardWall: return "grid";
    case model::kMirrorWall: return "mirror";
    case model::kCustomizedWall: return "customized";
    default: return "unknown";
    }
}

// Returns null when the header cannot be read, for example because the wall was deleted after its
// number was listed. Op::Walls leaves such entries out.
json WallJson(uint32_t n) {
    model::WallHeader h;
    if (!model::ReadWallHeader(n, &h)) return nullptr;
    json w = {{"wall", n}, {"kind", KindName(h.type)}, {"type", h.type}, {"name", ValidUtf8(h.name)},
              {"date", h.date}, {"serial", h.serial}};
    // Three cases: a transmitter with a record gets name and channel, one without a record gets
    // its number only, and a wall with no transmitter gets null.
    if (h.txId && model::Read(h.txId, model::device::kStationId)) {
        w["transmitter"] = {{"device", h.txId},
                            {"name", ValidUtf8(model::Read(h.txId, model::device::kDeviceName))},
                            {"channel", walls::TransmitterChannel(h.txId)}};
    } else if (h.txId) {
        w["transmitter"] = {{"device", h.txId}};  // no record: no name, no channel to tell
    } else {
        w["transmitter"] = nullptr;
    }
    json members = json::array();
    switch (h.type) {
    case model::kStandardWall: {
        model::StandardWall s;
        model::ReadStandardWall(n, &s);
        // The names cross over: "across" is the record's rows and "lines" its columns. Keep this
        // pairing, as clients rely on the reply's names.
        w["grid"] = {{"across", s.rows}, {"lines", s.columns}};
        // Tiles count from 1 and empty cells are left out, so numbers may have gaps: cells 5, 0, 7
        // give device 5 on tile 1 and device 7 on tile 3.
        for (size_t i = 0; i < s.CellCount(); ++i)
            if (s.cells[i]) members.push_back({{"device", s.cells[i]}, {"tile", i + 1}});
        w["bezels"] = {{"left", s.bezels.left}, {"top", s.bezels.top}, {"right", s.bezels.right},
                       {"bottom", s.bezels.bottom}};
        break;
    }
    case model::kMirrorWall: {
        model::MirrorWall m;
        model::ReadMirrorWall(n, &m);
        // The stored count is limited to the size of the receivers array, so a larger number in
        // the record cannot lead the loop past its end.
        const size_t count = std::min<size_t>(m.count, m.receivers.size());
        w["count"] = count;
        for (size_t i = 0; i < count; ++i) members.push_back({{"device", m.receivers[i]}});
        break;
    }
    case model::kCustomizedWall: {
        model::CustomizedWall c;
        model::ReadCustomizedWall(n, &c);
        w["count"] = c.monitors.size();
        w["canvas"] = {{"width", c.width}, {"height", c.height}};
        for (const model::MonitorRecord& m : c.monitors)
            members.push_back({{"device", m.stationId}, {"x", m.x}, {"y", m.y}, {"width", m.width},
                               {"height", m.height}});
        break;
    }
    default:
        break;
    }
    // Set for every kind; a wall of an unknown type gets an empty list rather than no field.
    w["members"] = std::move(members);
    return w;
}

// Walls and devices go out in numeric order (the store lists its keys as texts: 1, 10, 2).
std::vector<uint32_t> StoredWalls() {
    std::vector<uint32_t> walls = model::StoredWallNumbers();
    std::sort(walls.begin(), walls.end());
    return walls;
}

// Every known device (no role given) or those of one role.
std::vector<uint32_t> SortedStations(std::optional<Role> role) {
    std::vector<uint32_t> ids = role ? devices::ListStations(*role) : devices::ListStations();
    std::sort(ids.begin(), ids.end());
    return ids;
}

// These words go to clients as refusal codes and as "result" fields, so changing one changes the
// interface.
const char* ResultName(devices::UpgradeResult r) {
    using R = devices::UpgradeResult;
    switch (r) {
    case R::Sent: return "sent";
    case R::Downgrade: return "downgrade";
    case R::ForeignVendor: return "foreign-vendor";
    case R::ForeignProduct: return "foreign-product";
    case R::NoHeader: return "no-header";
    case R::SendFailed: return "send-failed";
    case R::ImageChanged: return "image-changed";
    case R::MissingFile: return "missing-file";
    case R::SameVersion: return "same-version";
    case R::OutOfMemory: return "too-large";
    case R::Abandoned: return "abandoned";
    }
    return "unknown";
}

// A row of the upgrade tracker, which follows each upgrade to the device's
// announce after it (the window's upgrade table shows the same rows).
json UpgradeJson(const devices::UpgradeRow& row) {
    json j = {{"job", row.job},
              {"batch", row.batch},
              {"device", row.stationId},
              {"name", ValidUtf8(row.name)},
              {"role", RoleName(row.role)},
              {"automatic", row.automatic},
              {"image", row.path},
              {"stage", devices::UpgradeStageWord(row.stage)},
              {"done", devices::IsOutcome(row.stage)},
              {"sent", row.sent},
              {"total", row.total},
              {"percent", row.percent},
              {"imageVersion", row.imageVersion},
              {"previousVersion", row.previousVersion},
              {"announcedVersion", row.announcedVersion},
              {"error", row.errorCode},
              {"text", ValidUtf8(devices::UpgradeRowText(row))}};
    return j;
}

json Jobs(const std::vector<uint64_t>& jobs) {
    json list = json::array();
    for (uint64_t job : jobs) {
        // A job number of 0 stands for no job and is dropped.
        if (!job) continue;
        auto row = devices::UpgradeRowOf(job);
        // The row may no longer be found when the reply is built; the job is then still listed,
        // with device 0.
        list.push_back({{"job", job}, {"device", row ? row->stationId : 0}});
    }
    return list;
}

std::string VersionText(uint32_t word) { return net::FirmwareVersionText(word); }

// "2.1.5.3" of a packed version (the first component in the top byte).
std::string PackedVersionText(uint32_t packed) {
    // For 0x02010503 the four bytes are 2, 1, 5 and 3, from the top down.
    return std::to_string(packed >> 24) + "." + std::to_string((packed >> 16) & 0xFF) + "." +
           std::to_string((packed >> 8) & 0xFF) + "." + std::to_string(packed & 0xFF);
}

// Why a device refuses an image, in words.
std::string VerdictText(devices::UpgradeResult verdict, const devices::ImageHeader& h, const DeviceRecord& r) {
    const std::string image = VersionText(h.versionWord);
    // Prefers the version text in the record and formats the packed number only when that text is
    // empty.
    const std::string device = r.firmwareVersion.empty() ? PackedVersionText(r.firmware) : ValidUtf8(r.firmwareVersion);
    char ids[64];
    switch (verdict) {
    case devices::UpgradeResult::Downgrade:
        return "the image's version " + image + " is older than the device's " + device + " (error 1)";
    case devices::UpgradeResult::ForeignVendor:
        // The two numbers and the words between them take 35 characters, well within ids.
        std::snprintf(ids, sizeof ids, "0x%08X, the device's 0x%08X", unsigned(h.vendorId), unsigned(r.vid));
        return std::string("the image's vendor ID is ") + ids + " (error 2)";
    case devices::UpgradeResult::ForeignProduct:
        std::snprintf(ids, sizeof ids, "0x%08X, the device's 0x%08X", unsigned(h.productId), unsigned(r.pid));
        return std::string("the image's product ID is ") + ids + " (error 3)";
    case devices::UpgradeResult::SameVersion: return "it runs " + image + " already";
    default: return ResultName(verdict);
    }
}

json InspectJson(const std::string& path, bool withDevices) {
    // A missing file is let through here, because the check below has its own refusal for it.
    NeedPlainFile(path, true);
    const devices::ImageInfo info = devices::InspectImageFile(path);
    // Refuse does not return, so the cases do not fall into each other, and only Ok gets past the
    // switch. The code after it relies on Ok coming with a header.
    switch (info.check) {
    case devices::ImageCheck::Missing: Refuse("missing-file", "the image " + path + " does not exist");
    case devices::ImageCheck::Unreadable: Refuse("unreadable", "the image " + path + " cannot be read (or is empty)");
    case devices::ImageCheck::TooLarge: Refuse("too-large", "the image " + path + " is too large for one firmware frame");
    case devices::ImageCheck::NoHeader:
        Refuse("no-header", "no \"jyt-os\" header in the first three blocks of " + path + ": every device refuses it (error 4)");
    case devices::ImageCheck::Ok: break;
    }
    const devices::ImageHeader& h = *info.header;
    char vendor[16], product[16], word[16];
    std::snprintf(vendor, sizeof vendor, "0x%08X", unsigned(h.vendorId));
    std::snprintf(product, sizeof product, "0x%08X", unsigned(h.productId));
    std::snprintf(word, sizeof word, "0x%08X", unsigned(h.versionWord));
    // The raw version word goes out as a hexadecimal text and the packed version as a number; the
    // packed form is the one compared with what a device runs.
    json j = {{"image", path},
              {"size", info.size},
              {"headerOffset", h.offset},
              {"version", VersionText(h.versionWord)},
              {"versionWord", word},
              {"packedVersion", devices::PackVersion(h.versionWord)},
              {"vendor", vendor},
              {"product", product}};
    if (withDevices) {
        json list = json::array();
        for (uint32_t id : SortedStations(std::nullopt)) {
            const std::optional<DeviceRecord> r = KnownRecord(id);
            // The device may have gone since the ids were listed; it is then simply left out.
            if (!r) continue;
            // The same check that Op::Upgrade makes before it creates jobs, so both requests agree
            // on a device as long as its record does not change.
            auto result = devices::CheckImage(h, r->vid, r->pid, devices::RunningVersion(*r));
            // The verdict Sent means here that the device would take the image. It is renamed
            // because inspecting sends nothing.
            list.push_back({{"device", id}, {"role", RoleName(r->role)},
                            {"firmware", ValidUtf8(r->firmwareVersion)},
                            {"result", result == devices::UpgradeResult::Sent ? "accepted" : ResultName(result)},
                            {"error", devices::ErrorCode(result)}});
        }
        j["devices"] = std::move(list);
    }
    return j;
}

// The header of an image that every device could take, else the refusal
// that inspect gives.
devices::ImageHeader CheckedImage(const std::string& path) {
    // Called for its refusals only; its JSON is thrown away.
    InspectJson(path, false);
    const devices::ImageInfo info = devices::InspectImageFile(path);
    // The file is read a second time for the header, and it can have been changed or removed since
    // the first reading.
    if (!info.header) Refuse("no-header", "the image " + path + " changed while it was read");
    return *info.header;
}

// The stored scene of that name, else the refusal unknown-scene.
model::Scene NeedScene(const std::string& name) {
    std::optional<model::Scene> scene = model::ReadScene(name);
    if (!scene) Refuse("unknown-scene", "no scene \"" + ValidUtf8(name) + "\" is stored");
    return *scene;
}

json SceneJson(const model::Scene& s) {
    json routes = json::array();
    for (const model::SceneRoute& r : s.routes)
        routes.push_back({{"receiver", r.receiver}, {"channel", r.channel}, {"hdmi", r.hdmi}});
    return {{"name", s.name}, {"routes", std::move(routes)}, {"walls", s.walls}};
}

// Turns the result of ApplyScene into one entry per receiver and per wall, with totals by outcome.
json SceneApplyJson(const model::Scene& scene, const scenes::ApplyResult& result) {
    json receivers = json::array();
    // The keys must match the texts of OutcomeWord and the lookups in the reply below. An outcome
    // with another word would be counted here but show up in no total.
    std::map<std::string, size_t> counts = {{"sent", 0}, {"not-connected", 0}, {"unknown", 0}, {"wall", 0}};
    for (const scenes::RouteResult& r : result.routes) {
        const char* word = scenes::OutcomeWord(r.outcome);
        ++counts[word];
        json j = {{"receiver", r.route.receiver}, {"channel", r.route.channel}, {"hdmi", r.route.hdmi}, {"result", word}};
        // Only a receiver that was left to a wall carries the number of that wall.
        if (r.outcome == scenes::RouteOutcome::Wall) j["wall"] = r.wall;
        receivers.push_back(std::move(j));
    }
    json walls = json::array();
    for (const scenes::WallResult& w : result.walls)
        walls.push_back({{"wall", w.wall}, {"result", w.applied ? "applied" : "unknown"}});
    return {{"scene", scene.name}, {"receivers", std::move(receivers)}, {"walls", std::move(walls)},
            {"sent", counts["sent"]}, {"notConnected", counts["not-connected"]}, {"unknown", counts["unknown"]},
            {"inWalls", counts["wall"]}};
}

json ImportJson(const manage::ImportReport& report) {
    json records = json::array();
    for (const manage::ImportedRecord& r : report.records) {
        json questions = json::array();
        for (const manage::AskedQuestion& q : r.questions) {
            // The two kinds of question use different fields: "existing" has a text, a caption and
            // fixed Yes and No buttons, while "conflicts" has an instruction, a content and its
            // own buttons.
            if (q.kind == manage::AskedQuestion::Existing)
                questions.push_back({{"question", "existing"}, {"text", q.text}, {"caption", q.caption},
                                     {"buttons", {"Yes", "No"}}, {"answer", q.answer}});
            else
                questions.push_back({{"question", "conflicts"}, {"instruction", q.text}, {"content", q.caption},
                                     {"buttons", q.buttons}, {"answer", q.answer}});
        }
        const char* outcome = r.outcome == manage::ImportedRecord::Stored     ? "stored"
                              : r.outcome == manage::ImportedRecord::Replaced ? "replaced"
                                                                               : "skipped";
        json j = {{"record", r.index}, {"name", ValidUtf8(r.name)}, {"kind", KindName(r.type)},
                  {"outcome", outcome}, {"questions", std::move(questions)}};
        // A record that got a wall number tells where and how it was stored; one without a number
        // gives the reason instead.
        if (r.number) {
            j["wall"] = *r.number;
            j["storedName"] = ValidUtf8(r.storedName);
            j["renamed"] = r.renamed;
            j["applied"] = r.applied;
            // leftOut and tookFrom appear only when there is something in them, so clients must
            // treat both as optional.
            if (!r.leftOut.empty()) j["leftOut"] = r.leftOut;
            if (!r.tookFrom.empty()) {
                json took = json::array();
                for (const manage::ImportedRecord::TookFrom& t : r.tookFrom)
                    took.push_back({{"wall", t.wall}, {"name", ValidUtf8(t.name)}, {"receivers", t.receivers}});
                j["tookFrom"] = std::move(took);
            }
        } else {
            j["reason"] = r.reason;
        }
        records.push_back(std::move(j));
    }
    return {{"records", std::move(records)}};
}

// Carries out one request and returns the fields of its reply, or throws Refused or AdminRefused.
// Each case must return an object, as HandleUncounted copies its members into the reply. Except
// for the listings named there, one call runs at a time.
json Execute(const Request& q, Session& session) {
    switch (q.op) {
    case Op::Status: {
        const Mode m = g_mode.load();
        json j = {{"program", "JytQoax"},
                  {"version", ProgramVersion()},
                  {"mode", m == Mode::Window ? "window" : m == Mode::Headless ? "headless" : "offline"},
                  {"walls", StoredWalls().size()}};
        const model::DeviceCounts counts = model::CountDevices();
        j["receivers"] = counts.receivers;
        j["transmitters"] = counts.transmitters;
        j["connected"] = counts.connected;
        // Offline there is no network side to ask, so interface and address are left out rather
        // than sent empty.
        if (m != Mode::Offline) {
            // The chosen interface's description: its name, then the model the system knows.
            j["interface"] = ValidUtf8(net::InterfaceName());
            char addr[16];
            const uint32_t ip = net::g_localAddress.load();
            // The lowest byte of ip is the first of the four numbers and the top byte the last.
            // The longest text has 15 characters and with its NUL fills addr exactly.
            std::snprintf(addr, sizeof addr, "%u.%u.%u.%u", ip & 255, (ip >> 8) & 255, (ip >> 16) & 255, ip >> 24);
            // 0 means that no address is set; the reply then holds an empty text instead of four
            // zeros.
            j["address"] = ip ? addr : "";
        }
        return j;
    }
    case Op::Devices: {
        // One cache for the whole list, so devices in the same state share a single text lookup.
        StateTexts states;
        json list = json::array();
        std::vector<DeviceRecord> records = model::ReadDevices();
        // Sorted by the number of the StationID, as the walls are by theirs, so that clients get a
        // steady order.
        std::stable_sort(records.begin(), records.end(),
                         [](const DeviceRecord& a, const DeviceRecord& b) { return a.stationId < b.stationId; });
        for (const DeviceRecord& r : records) list.push_back(DeviceFromRecord(r.stationId, r, states));
        return {{"devices", std::move(list)}};
    }
    case Op::Walls: {
        json list = json::array();
        for (uint32_t n : StoredWalls())
            if (json w = WallJson(n); !w.is_null()) list.push_back(std::move(w));
        return {{"walls", std::move(list)}};
    }
    case Op::Route: {
        NeedNetwork(q);
        DeviceRecord rx = ConnectedDevice(q.device, Role::Receiver, "receiver");
        // The request's channel holds unless a transmitter is named, in which case that
        // transmitter's channel replaces it.
        int channel = q.channel;
        if (q.transmitter) {
            // The transmitter has to be known but not connected, since only the receiver gets a
            // command.
            DeviceRecord tx = KnownDevice(q.transmitter, Role::Transmitter, "transmitter");
            const uint32_t c = tx.channelId;
            // Compared as unsigned before the cast: a huge stored value would turn negative as an
            // int and slip under the limit.
            if (c > uint32_t(kMaxChannel))
                Refuse("out-of-range", "transmitter " + std::to_string(q.transmitter) + " has no channel 0..9");
            channel = int(c);
        }
        // The HDMI ID stays as the receiver's panel shows it (above 15 counts as 0).
        uint32_t hdmi = q.hdmi >= 0 ? uint32_t(q.hdmi) : rx.hdmiId;
        // The limit covers the value from the record too: a stored 20 goes out as 0.
        if (hdmi > uint32_t(kMaxHdmi)) hdmi = 0;
        devices::SelectReceiverChannels(q.device, channel, int(hdmi));
        // Gives the values that were passed on, with a looked-up channel or HDMI ID filled in. It
        // does not confirm that the receiver has switched.
        return {{"receiver", q.device}, {"channel", channel}, {"hdmi", hdmi}};
    }
    case Op::Rename:
        NeedNetwork(q);
        ConnectedDevice(q.device, Role::Unknown, "device");
        devices::SendDeviceName(q.device, q.text);
        return {{"device", q.device}, {"name", q.text}};
    case Op::Identify:
        NeedNetwork(q);
        ConnectedDevice(q.device, Role::Receiver, "device");
        devices::ShowReceiverId(q.device, q.on);
        return {{"device", q.device}, {"on", q.on}};
    case Op::ShowIds: {
        NeedNetwork(q);
        devices::g_showAllIds = q.on;
        devices::ShowAllReceiverIds(q.on);
        // The number is taken from the store after the command. It does not say how many receivers
        // were reached.
        return {{"on", q.on}, {"receivers", model::StationIds(Role::Receiver).size()}};
    }
    case Op::Audio:
        NeedNetwork(q);
        ConnectedDevice(q.device, Role::Receiver, "device");
        devices::SetAudio(q.device, q.on);
        return {{"device", q.device}, {"on", q.on}};
    case Op::Reboot:
    case Op::Reset: {
        NeedNetwork(q);
        // Both requests differ in this mode byte only; the choice of devices below is the same.
        const uint8_t mode = q.op == Op::Reboot ? devices::kReboot : devices::kResetToDefaults;
        json done = json::array();
        // Device 0 means all devices of the role. Only a single device is checked for its
        // connection.
        if (q.device) {
            ConnectedDevice(q.device, Role::Unknown, "device");
            devices::RestartDevice(q.device, mode);
            done.push_back(q.device);
        } else {
            // The ids are collected before the command goes out. They are the known devices of the
            // role, whether or not each one is reached.
            for (uint32_t id : SortedStations(q.role)) done.push_back(id);
            devices::RestartAllOfRole(q.role, mode);
        }
        return {{"devices", std::move(done)}};
    }
    case Op::Upgrade: {
        NeedNetwork(q);
        // The image is checked here so a bad file is refused before any job,
        // and so is every device's verdict on it (as inspect reports it).
        const devices::ImageHeader header = CheckedImage(q.text);
        // The packed form, which UpgradedAlong needs further down.
        const uint32_t version = devices::PackVersion(header.versionWord);
        std::vector<uint32_t> targets;
        json skipped = json::array();
        Role role = q.role;
        if (q.device) {
            const DeviceRecord r = ConnectedDevice(q.device, Role::Unknown, "device");
            // For a single device the role comes from its record, whatever the request says, and
            // is used for the job and the remembered image.
            role = r.role;
            if (r.role != Role::Receiver && r.role != Role::Transmitter) Refuse("wrong-role", "device " + std::to_string(q.device) + " has no role");
            // Sent means that the device takes the image; with any other verdict the request ends
            // before a job exists.
            const devices::UpgradeResult verdict = devices::CheckImage(header, r.vid, r.pid, devices::RunningVersion(r));
            if (verdict != devices::UpgradeResult::Sent)
                Refuse(ResultName(verdict), "device " + std::to_string(q.device) + " refuses the image: " +
                                                VerdictText(verdict, header, r) + "; nothing was sent");
            targets.push_back(q.device);
        } else {
            // Kept for the case that no device takes the image: the first refusal, by lowest
            // number, then explains the whole request.
            std::optional<std::pair<devices::UpgradeResult, DeviceRecord>> firstRefusal;
            std::vector<uint32_t> ofRole = devices::StationsOfRole(q.role);
            std::sort(ofRole.begin(), ofRole.end());
            for (uint32_t id : ofRole) {
                const std::optional<DeviceRecord> r = model::ReadDevice(id);
                // A device whose record cannot be read has nothing to compare with, so it stays
                // among the targets.
                const devices::UpgradeResult verdict =
                    r ? devices::CheckImage(header, r->vid, r->pid, devices::RunningVersion(*r)) : devices::UpgradeResult::Sent;
                if (verdict == devices::UpgradeResult::Sent) {
                    targets.push_back(id);
                    continue;
                }
                // r can be used here because a device without a record got the verdict Sent and
                // has already left this pass.
                if (!firstRefusal) firstRefusal.emplace(verdict, *r);
                skipped.push_back({{"device", id}, {"result", ResultName(verdict)}, {"error", devices::ErrorCode(verdict)}});
            }
            // Refused only if at least one device was checked and none accepts. A role without
            // devices gets through and yields a reply with no jobs.
            if (targets.empty() && firstRefusal)
                Refuse(ResultName(firstRefusal->first),
                       "every " + std::string(q.role == Role::Transmitter ? "transmitter" : "receiver") + " refuses the image (device " +
                           std::to_string(firstRefusal->second.key) + ": " +
                           VerdictText(firstRefusal->first, header, firstRefusal->second) + "); nothing was sent");
        }
        // Counted before the jobs: what the image, once accepted and
        // remembered, upgrades unasked on the next announces.
        const std::vector<uint32_t> along =
            q.remember ? devices::UpgradedAlong(role, version, q.text, targets) : std::vector<uint32_t>{};
        std::vector<uint64_t> jobs;
        if (q.device) {
            jobs.push_back(devices::UpgradeOneDevice(q.device, role, q.text, q.remember));
        } else {
            // The devices the checks refuse get no job; the rest is one "upgrade all".
            const uint64_t batch = targets.size() > 1 ? devices::OpenUpgradeBatch(role) : 0;
            for (uint32_t id : targets)
                if (uint64_t job = devices::UpgradeDevice(id, q.text, role, false, batch, q.remember)) jobs.push_back(job);
            // Closed after the last job has been added, and only if it was opened.
            if (batch) devices::CloseUpgradeBatch(batch);
        }
        json others = {{"count", along.size()},
                       {"devices", along},
                       {"text", devices::UpgradedAlongText(role, along.size())}};
        json reply = {{"jobs", Jobs(jobs)}, {"remember", q.remember}, {"others", std::move(others)}};
        // Skipped devices can only arise when a whole role is addressed; for a single device a
        // refusal ends the request.
        if (!q.device) reply["skipped"] = std::move(skipped);
        return reply;
    }
    // Needs no running program, as it only reads the store. The same goes for forget and the
    // automatic-upgrade switch.
    case Op::Remembered: {
        json j = {{"automatic", model::firmware::AutomaticUpgrades()}};
        for (Role role : {Role::Receiver, Role::Transmitter}) {
            const std::string file = model::firmware::RememberedImage(role);
            const uint32_t packed = model::firmware::RememberedVersion(role);
            // With nothing remembered, "remembered" is false and file and version are empty texts,
            // but the entry for the role is still there.
            json image = {{"remembered", !file.empty()},
                          {"file", ValidUtf8(file)},
                          {"version", file.empty() ? std::string() : PackedVersionText(packed)},
                          {"packedVersion", packed}};
            if (!file.empty()) {
                struct stat st{};
                // Looked up now, as the file may have been moved since it was remembered. Anything
                // but a plain file counts as missing.
                image["exists"] = ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
            }
            j[RoleName(role)] = std::move(image);
        }
        json held = json::array();
        for (const auto& [id, path] : model::firmware::HeldBackDevices())
            held.push_back({{"device", id}, {"image", ValidUtf8(path)}});
        j["heldBack"] = std::move(held);
        return j;
    }
    case Op::Forget: {
        json forgotten = json::array();
        for (Role role : {Role::Receiver, Role::Transmitter}) {
            // The role Unknown stands for both roles.
            if (q.role != Role::Unknown && q.role != role) continue;
            // Has to look before Forget clears the entry. Only roles that had an image are named,
            // though Forget runs either way.
            if (!model::firmware::RememberedImage(role).empty()) forgotten.push_back(RoleName(role));
            model::firmware::Forget(role);
        }
        return {{"forgotten", std::move(forgotten)}};
    }
    case Op::AutoUpgrade:
        model::firmware::SetAutomaticUpgrades(q.on);
        return {{"on", q.on}};
    case Op::Progress: {
        NeedNetwork(q);
        json list = json::array();
        // No job numbers means every row of the tracker. With numbers, a single unknown one
        // refuses the whole request.
        if (q.jobs.empty()) {
            for (const devices::UpgradeRow& row : devices::UpgradeRows()) list.push_back(UpgradeJson(row));
        } else {
            for (uint64_t job : q.jobs) {
                auto row = devices::UpgradeRowOf(job);
                if (!row) Refuse("unknown-job", "no upgrade job " + std::to_string(job) + " is known");
                list.push_back(UpgradeJson(*row));
            }
        }
        bool busy = false;
        // True as soon as one listed row has no outcome yet, so a client can ask again until it
        // turns false.
        for (const json& j : list) busy |= !j["done"].get<bool>();
        return {{"upgrades", std::move(list)}, {"busy", busy}};
    }
    case Op::Cancel: {
        NeedNetwork(q);
        // at() throws on an empty list, which ends in the reply "internal". The plain index
        // further down is therefore within bounds.
        auto row = devices::UpgradeRowOf(q.jobs.at(0));
        if (!row) Refuse("unknown-job", "no upgrade job " + std::to_string(q.jobs[0]) + " is known");
        // A job that has gone too far is refused with the stage from the row read just before the
        // attempt.
        if (!devices::CancelUpgrade(q.jobs[0]))
            Refuse("too-late", std::string("job ") + std::to_string(q.jobs[0]) + " cannot be cancelled: " +
                                   devices::UpgradeStageWord(row->stage));
        return {{"job", q.jobs[0]}};
    }
    case Op::Apply:
        NeedNetwork(q);
        NeedWall(q.wall);
        walls::ApplyStoredWall(q.wall);
        return {{"wall", q.wall}};
    case Op::Bind:
        NeedNetwork(q);
        NeedWall(q.wall);
        // The transmitter may be disconnected, but it has to be known and be a transmitter.
        KnownDevice(q.transmitter, Role::Transmitter, "transmitter");
        manage::BindTransmitter(q.wall, q.transmitter);
        return {{"wall", q.wall}, {"transmitter", q.transmitter}};
    case Op::DeleteWalls: {
        json deleted = json::array();
        if (q.all) {
            // The numbers are listed first because nothing is left to list after the deletion.
            for (uint32_t n : StoredWalls()) deleted.push_back(n);
            manage::DeleteAllWalls();
        } else {
            // All numbers are checked before the first deletion: a request for walls 1 and 99 with
            // no wall 99 stored deletes nothing.
            for (uint32_t n : q.walls) NeedWall(n);
            for (uint32_t n : q.walls)
                if (manage::DeleteWall(n)) deleted.push_back(n);
        }
        return {{"deleted", std::move(deleted)}};
    }
    case Op::Export: {
        // The file may be missing, since the export creates it; an existing one must be a plain
        // file.
        NeedPlainFile(q.text, true);
        // The same account of the export as the Management page's.
        const manage::ExportSummary written = manage::ExportWallsSummarized(q.text);
        // Asked before the write result, so that an empty store is not reported as a file that
        // cannot be written.
        if (!written.hasWalls) Refuse("no-walls", "no walls are stored: no file was written");
        if (!written.written) Refuse("write-failed", "the file " + q.text + " cannot be written");
        return {{"file", q.text}, {"walls", written.walls}, {"bytes", written.bytes}};
    }
    case Op::Import: {
        // A missing file passes this check and is left to the status that ImportWalls reports.
        NeedPlainFile(q.text, true);
        // The answers come with the request and are settled before the import starts, as nobody
        // can be asked on this path.
        manage::FixedAnswers answers(q.replaceExisting, q.conflictAnswer);
        const manage::ImportReport report = manage::ImportWalls(q.text, answers);
        // Only Ok leaves the switch; the other states end in Refuse, so there is a report to
        // convert below it.
        switch (report.file) {
        case manage::ImportFileStatus::Unreadable: Refuse("unreadable", "the file " + q.text + " cannot be read");
        case manage::ImportFileStatus::Empty: Refuse("empty", "the file " + q.text + " is empty");
        case manage::ImportFileStatus::TooLarge:
            Refuse("too-large", "the file " + q.text + " is larger than 64 MiB");
        case manage::ImportFileStatus::Ok: break;
        }
        json j = ImportJson(report);
        j["file"] = q.text;
        return j;
    }
    case Op::Inspect:
        // Offline the reply covers the image alone; the verdict per device is added only when the
        // program is running.
        return InspectJson(q.text, g_mode.load() != Mode::Offline);
    case Op::Subscribe:
        NeedNetwork(q);
        // Sets the session's flag and nothing else. Sending events is up to the code that holds
        // the session.
        session.subscribed = true;
        return json::object();
    case Op::Unsubscribe:
        session.subscribed = false;
        return json::object();
    case Op::TokenCreate: case Op::Tokens: case Op::TokenRevoke: case Op::Settings: case Op::SetSetting:
    case Op::WebPassword:
        return ExecuteAdmin(q);
    case Op::Raise: {
        NeedNetwork(q);
        std::function<bool()> raise;
        {
            std::lock_guard lock(g_raiseMutex);
            // Copied under the lock and called after it is released, so a handler that takes long
            // does not hold up SetRaiseHandler.
            raise = g_raise;
        }
        // Checked before the handler, so that a headless program is not reported as one that is
        // still starting.
        if (g_mode.load() == Mode::Headless)
            Refuse("no-window", "the running program has no window (it runs headless)");
        // The window's start-up (the interface dialog) has not made the main window yet.
        if (!raise || !raise()) Refuse("starting", "the running program is still starting its window");
        return json::object();
    }
    case Op::Metrics:
        NeedNetwork(q);  // jytq's own figures would say nothing of the program
        return {{"metrics", metrics::RenderText()}};
    case Op::Log: {
        NeedNetwork(q);  // jytq's own log would say nothing of the program
        json lines = json::array();
        bool more = false;
        for (const LogLine& l : LogLinesSince(q.after)) {
            // Set only when a line beyond the limit exists: with a limit of 2, three lines give
            // two and "more" true, while exactly two give "more" false.
            if (lines.size() == q.limit) {
                more = true;
                break;
            }
            lines.push_back({{"seq", l.seq}, {"time", l.timeMs}, {"text", ValidUtf8(l.text)}});
        }
        // "last" is the newest number in the log, not that of the last line sent. While "more" is
        // true, a client has to go on from the "seq" of the last line it got.
        return {{"lines", std::move(lines)}, {"last", LogLastSeq()}, {"more", more}};
    }
    case Op::Scenes: {
        // A short form with the number of receivers; the routes themselves come from SceneShow.
        json list = json::array();
        for (const model::Scene& s : model::ReadScenes())
            list.push_back({{"name", s.name}, {"receivers", s.routes.size()}, {"walls", s.walls}});
        return {{"scenes", std::move(list)}};
    }
    case Op::SceneShow:
        return {{"scene", SceneJson(NeedScene(q.scene))}};
    case Op::SceneSave: {
        NeedNetwork(q);  // the routing is known only to the running program
        scenes::SaveChoice choice{q.receivers, q.walls, q.replaceExisting};
        const scenes::SaveResult saved = scenes::SaveCurrent(q.text, choice);
        // Maps each outcome to the refusal code clients see, with the library's own message. Only
        // Saved gets past the switch.
        switch (saved.status) {
        case scenes::SaveStatus::Saved: break;
        case scenes::SaveStatus::BadName: Refuse("bad-name", saved.message);
        case scenes::SaveStatus::Exists: Refuse("scene-exists", saved.message + " (replace it with \"replace\": true)");
        case scenes::SaveStatus::UnknownReceiver: Refuse("unknown-device", saved.message);
        case scenes::SaveStatus::UnknownWall: Refuse("unknown-wall", saved.message);
        case scenes::SaveStatus::NoReceivers: Refuse("no-receivers", saved.message);
        case scenes::SaveStatus::Full: Refuse("full", saved.message);
        }
        // Shows the scene as it was saved, together with the unrouted value of the save, so the
        // caller need not ask again.
        return {{"scene", SceneJson(saved.scene)}, {"unrouted", saved.unrouted}};
    }
    case Op::SceneApply: {
        NeedNetwork(q);
        const model::Scene scene = NeedScene(q.scene);
        // The whole scene is read before the first command goes out, so the reply describes the
        // same scene that was applied.
        return SceneApplyJson(scene, scenes::ApplyScene(scene));
    }
    case Op::SceneRename: {
        const model::Scene scene = NeedScene(q.scene);
        // A new name that counts as the same as the old one would find the scene itself, so the
        // existence check is skipped for it and a change of spelling goes through.
        if (!model::SameSceneName(scene.name, q.text) && model::SceneExists(q.text))
            Refuse("scene-exists", "a scene \"" + q.text + "\" is stored already");
        // Catches a scene that disappeared between the lookup above and the renaming.
        if (!model::RenameScene(scene.name, q.text)) Refuse("unknown-scene", "the scene \"" + ValidUtf8(q.scene) + "\" is gone");
        return {{"scene", scene.name}, {"name", q.text}};
    }
    case Op::SceneDelete: {
        const model::Scene scene = NeedScene(q.scene);
        model::DeleteScene(scene.name);
        // Returns the stored spelling, which can differ from the one in the request.
        return {{"deleted", scene.name}};
    }
    case Op::SceneExport: {
        NeedPlainFile(q.text, true);
        std::vector<model::Scene> chosen;
        // No names in the request means all stored scenes.
        if (q.scenes.empty()) chosen = model::ReadScenes();
        for (const std::string& name : q.scenes) {
            model::Scene s = NeedScene(name);
            bool twice = false;
            // A scene named twice is exported once. The comparison uses SameSceneName, so two
            // spellings of one name count as the same.
            for (const model::Scene& c : chosen) twice |= model::SameSceneName(c.name, s.name);
            if (!twice) chosen.push_back(std::move(s));
        }
        // Only reachable when no names were given, because an unknown name has already been
        // refused by NeedScene.
        if (chosen.empty()) Refuse("no-scenes", "no scenes are stored: no file was written");
        const scenes::ExportResult written = scenes::ExportScenes(q.text, chosen);
        if (written.status != scenes::FileStatus::Ok) Refuse("write-failed", written.message);
        return {{"file", q.text}, {"scenes", written.scenes}, {"bytes", written.bytes}};
    }
    case Op::SceneImport: {
        // Unlike the exports, the file has to exist here.
        NeedPlainFile(q.text, false);
        const scenes::ImportResult imported = scenes::ImportScenes(q.text, q.replaceExisting);
        // The word for the file status doubles as the refusal code, so those words are part of the
        // interface too.
        if (imported.status != scenes::FileStatus::Ok) Refuse(scenes::FileStatusWord(imported.status), imported.message);
        return {{"file", q.text}, {"added", imported.added}, {"replaced", imported.replaced}};
    }
    }
    // Reached by an op without a case above; the client then gets a plain "ok".
    return json::object();
}

}  // namespace

void SetMode(Mode mode) { g_mode = mode; }
Mode CurrentMode() { return g_mode.load(); }

// An empty function is allowed and takes the handler away. A call already running works on its own
// copy.
void SetRaiseHandler(std::function<bool()> raise) {
    std::lock_guard lock(g_raiseMutex);
    g_raise = std::move(raise);
}

json ErrorReply(const json& id, std::string_view code, std::string_view message) {
    json j = {{"ok", false}, {"error", std::string(code)}, {"message", ValidUtf8(message)}};
    // The id is sent back only if the request had one, so a client without ids sees no extra
    // field.
    if (!id.is_null()) j["id"] = id;
    return j;
}

// No indentation, so the text stays on one line, as the line-based socket needs. Invalid UTF-8 is
// replaced instead of making dump throw.
std::string Dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

// Requests that change devices or the store leave a line in the log, as the
// operator's own commands leave their effects there.
static bool LeavesLogLine(Op op) {
    // The list names the exceptions: a new op is logged unless it is added here.
    switch (op) {
    case Op::Status: case Op::Devices: case Op::Walls: case Op::Progress: case Op::Inspect:
    case Op::Subscribe: case Op::Unsubscribe: case Op::Raise: case Op::Remembered: case Op::Metrics:
    case Op::Tokens: case Op::Settings: case Op::Scenes: case Op::SceneShow:
    case Op::Log:  // a reader of the log must not add to it
        return false;
    default:
        return true;
    }
}

static void CountReply(std::string_view kind, std::string_view status) {
    // Each pair of kind and status is a series of its own, so both should come from fixed words
    // and not from text a client sends.
    metrics::Add("jytqoax_control_requests_total", {{"kind", std::string(kind)}, {"status", std::string(status)}});
}

// For lines that gave no valid request: there is no op to name, so the kind is "invalid".
void CountRefusedLine(std::string_view code) { CountReply("invalid", code); }

json ParseErrorReply(const ParsedRequest& parsed) {
    CountRefusedLine(parsed.error.code);
    return ErrorReply(parsed.id, parsed.error.code, parsed.error.message);
}

static json HandleUncounted(const Request& request, Session& session);

json Handle(const Request& request, Session& session) {
    // The outcome is counted from the finished reply, which carries "ok" on every path and "error"
    // as a text whenever "ok" is false.
    json out = HandleUncounted(request, session);
    CountReply(OpName(request.op), out["ok"].get<bool>() ? "ok" : out["error"].get_ref<const std::string&>());
    return out;
}

static json HandleUncounted(const Request& request, Session& session) {
    // One request at a time across the control socket's thread and the
    // network API's workers: the core's commands assume a single caller.
    // The listings only read records (as the pages do on their own thread),
    // so many clients of the network API may list at once.
    static std::mutex one;
    // Created unlocked, so that the listings can pass without waiting; for all other requests the
    // lock is held until the function returns.
    std::unique_lock lock(one, std::defer_lock);
    // Only requests that change nothing belong here. An op that writes or sends commands would run
    // alongside others if it were added.
    const bool listing = request.op == Op::Status || request.op == Op::Devices || request.op == Op::Walls ||
                         request.op == Op::Progress || request.op == Op::Log;
    if (!listing) lock.lock();
    try {
        json reply = Execute(request, session);
        // Reached only after success; a refused request leaves no such line.
        if (LeavesLogLine(request.op))
            Log("Control: %s done (device %u, wall %u, role %d)", std::string(OpName(request.op)).c_str(),
                unsigned(request.device), unsigned(request.wall), int(request.role));
        json out = {{"ok", true}};
        if (!request.id.is_null()) out["id"] = request.id;
        // Members of the result overwrite fields of the same name, so no request may use "ok" or
        // "id" for its own data.
        for (auto& [k, v] : reply.items()) out[k] = std::move(v);
        return out;
    } catch (const Refused& r) {
        return ErrorReply(request.id, r.code, r.message);
    } catch (const AdminRefused& r) {
        return ErrorReply(request.id, r.code, r.message);
    } catch (const std::exception& e) {
        // The details go to the log, while the client gets a general message.
        Log("Control: request %s failed: %s", std::string(OpName(request.op)).c_str(), e.what());
        return ErrorReply(request.id, "internal", "the request failed inside the program (see the log)");
    }
}

// One request line in, one reply line out, without the newline. A line that cannot be parsed is
// answered as well, so each line gets its reply.
std::string HandleLine(std::string_view line, Session& session) {
    ParsedRequest p = ParseRequest(line);
    if (!p.request) return Dump(ParseErrorReply(p));
    return Dump(Handle(*p.request, session));
}

// Null when the device is not known, which ChangeEvent turns into a "removed" event.
json DeviceJson(uint32_t stationId) {
    const std::optional<DeviceRecord> r = KnownRecord(stationId);
    if (!r) return nullptr;
    StateTexts states;
    return DeviceFromRecord(stationId, *r, states);
}

json RemovedEvent(uint32_t stationId) { return {{"event", "removed"}, {"device", stationId}}; }

json ChangeEvent(uint32_t stationId) {
    // The record is read when the event is built and not when the change happened, so the event
    // shows the present state and several quick changes may look alike.
    json d = DeviceJson(stationId);
    if (d.is_null()) return RemovedEvent(stationId);
    return {{"event", "device"}, {"device", stationId}, {"data", std::move(d)}};
}

json UpgradeEvent(uint64_t job) {
    auto row = devices::UpgradeRowOf(job);
    // Null when the tracker does not have the job; the caller has to leave such an event out.
    if (!row) return nullptr;
    return {{"event", "upgrade"}, {"job", job}, {"data", UpgradeJson(*row)}};
}

// One "device" event per record, in order of StationID and in the form ChangeEvent uses, so a
// subscriber can treat the first picture and later changes alike. The id is kept beside each
// event, so callers need not look into the JSON.
std::vector<std::pair<uint32_t, json>> SnapshotEvents() {
    StateTexts states;
    std::vector<DeviceRecord> records = model::ReadDevices();
    std::stable_sort(records.begin(), records.end(),
                     [](const DeviceRecord& a, const DeviceRecord& b) { return a.stationId < b.stationId; });
    std::vector<std::pair<uint32_t, json>> events;
    for (const DeviceRecord& r : records)
        events.emplace_back(r.stationId, json{{"event", "device"},
                                              {"device", r.stationId},
                                              {"data", DeviceFromRecord(r.stationId, r, states)}});
    return events;
}

// Marks the end of the snapshot; the number lets a client compare it with the events it received.
json SnapshotEndEvent(size_t devices) { return {{"event", "snapshot-end"}, {"devices", devices}}; }

}  // namespace jyt::control
