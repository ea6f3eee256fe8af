// SPDX-License-Identifier: GPL-3.0-or-later
// The control interface's request handler: the parser's refusals, and each
// request against a temporary store with in-memory device connections.
#include "control/handler.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "common/log.h"
#include "common/texts.h"
#include "control/request.h"
#include "control/web_upload.h"
#include "devices/commands.h"
#include "devices/upgrade_service.h"
#include "devices/upgrade_tracker.h"
#include "manage/exchange_file.h"
#include "net/connections.h"
#include "store/store.h"
#include "tests/core/temp_store.h"
#include "model/device_record.h"
#include "model/wall_record.h"

using namespace jyt;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

using Frame = std::vector<uint8_t>;

// A device record with a test connection that records every frame sent to it.
struct Device {
    uint32_t id;
    uint32_t connection = 0;
    std::vector<Frame> frames;
    Device(uint32_t stationId, uint32_t role, bool connected = true) : id(stationId) {
        if (connected)
            connection = net::AddTestConnection([this](const uint8_t* d, size_t n) { frames.emplace_back(d, d + n); });
        store::WriteDword("", id, "StationID", id);
        store::WriteDword("", id, "Role", role);
        store::WriteDword("", id, "State", 2);
        store::WriteDword("", id, "Socket", connection);
        store::WriteString("", id, "DeviceName", "Dev" + std::to_string(id));
    }
    ~Device() {
        if (connection) net::EndTestConnection(connection);
    }
    // Properties of the SET frames, in order (the QUERYs after them skipped).
    std::vector<int> Sets() const {
        std::vector<int> r;
        for (const Frame& f : frames)
            if (f.size() >= 44 && (f[4] & 0x0F) == 4) r.push_back(f[38]);
        return r;
    }
    const Frame* LastSet(int property) const {
        const Frame* found = nullptr;
        for (const Frame& f : frames)
            if (f.size() >= 44 && (f[4] & 0x0F) == 4 && f[38] == property) found = &f;
        return found;
    }
};

json Call(const json& request, control::Session* session = nullptr) {
    control::Session local;
    return json::parse(control::HandleLine(request.dump(), session ? *session : local));
}

struct ControlHandler : ::testing::Test {
    TempStore store;
    void SetUp() override {
        SetTextFilePath("");
        control::SetMode(control::Mode::Headless);
    }
    void TearDown() override {
        devices::ResetUpgradesForTest();
        devices::tracker::Reset();
        control::SetMode(control::Mode::Offline);
    }
    // A standard 2 x 1 wall with receivers a and b, transmitter tx (0: none).
    void StoreGridWall(uint32_t n, const std::string& name, uint32_t a, uint32_t b, uint32_t tx = 0) {
        const std::string p = model::WallPath(n);
        store::SetDword(p, "Type", 0);
        store::SetString(p, "WallName", name);
        store::SetDword(p, "Rows", 2);
        store::SetDword(p, "Columns", 1);
        store::SetDword(p, "sn", 100 + n);
        store::SetDword(p, "Date", 0x07E70101);
        store::SetString(p, "RxName0", std::to_string(a));
        store::SetString(p, "RxName1", std::to_string(b));
        if (tx) {
            store::SetString(p, "TxName", std::to_string(tx));
            store::SetDword(p, "TxId", tx);
        }
        model::SetWallMembership(std::to_string(a), name, 1);
        model::SetWallMembership(std::to_string(b), name, 1);
    }
};

}  // namespace

// Every refusal of the parser, by its code: nothing of these reaches the handler.
TEST(ControlRequest, RefusesMalformedRequests) {
    struct Case {
        std::string line, code;
    } cases[] = {
        {"", "bad-json"},
        {"garbage", "bad-json"},
        {"[1,2]", "bad-json"},
        {std::string("{\"request\":\"rename\",\"device\":1,\"name\":\"\xC3\x28\"}"), "bad-utf8"},
        {std::string(20, '[') + std::string(20, ']'), "bad-json"},
        {"{\"request\":\"route\",\"receiver\":[[[[[[[[[1]]]]]]]]]}", "bad-json"},
        {"{}", "missing-field"},
        {"{\"request\":7}", "bad-type"},
        {"{\"request\":\"fly\"}", "unknown-request"},
        {"{\"request\":\"devices\",\"verbose\":true}", "unknown-field"},
        {"{\"request\":\"route\",\"receiver\":1}", "missing-field"},
        {"{\"request\":\"route\",\"receiver\":1,\"channel\":10}", "out-of-range"},
        {"{\"request\":\"route\",\"receiver\":1,\"channel\":-1}", "out-of-range"},
        {"{\"request\":\"route\",\"receiver\":1,\"channel\":1.5}", "bad-type"},
        {"{\"request\":\"route\",\"receiver\":1,\"channel\":\"3\"}", "bad-type"},
        {"{\"request\":\"route\",\"receiver\":1,\"channel\":3,\"hdmi\":16}", "out-of-range"},
        {"{\"request\":\"route\",\"receiver\":1,\"channel\":3,\"transmitter\":5}", "bad-request"},
        {"{\"request\":\"route\",\"receiver\":0,\"channel\":3}", "out-of-range"},
        {"{\"request\":\"route\",\"receiver\":16777216,\"channel\":3}", "out-of-range"},
        {"{\"request\":\"rename\",\"device\":1,\"name\":\"seventeen chars!!\"}", "too-long"},
        // 11 characters, 33 bytes: within 16 characters, over 30 bytes
        {"{\"request\":\"rename\",\"device\":1,\"name\":\"\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC"
         "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\"}",
         "too-long"},
        {"{\"request\":\"rename\",\"device\":1,\"name\":\"a\\u0000b\"}", "bad-text"},
        {"{\"request\":\"identify\",\"device\":1,\"on\":1}", "bad-type"},
        {"{\"request\":\"reboot\"}", "missing-field"},
        {"{\"request\":\"reboot\",\"device\":1,\"role\":\"rx\"}", "bad-request"},
        {"{\"request\":\"reboot\",\"role\":\"all\"}", "bad-role"},
        {"{\"request\":\"upgrade\",\"device\":1,\"image\":\"fw.bin\"}", "bad-path"},
        {"{\"request\":\"upgrade\",\"device\":1,\"image\":\"/" + std::string(5000, 'a') + "\"}", "too-long"},
        {"{\"request\":\"apply\",\"wall\":255}", "out-of-range"},
        {"{\"request\":\"delete-walls\"}", "missing-field"},
        {"{\"request\":\"delete-walls\",\"walls\":[]}", "out-of-range"},
        {"{\"request\":\"delete-walls\",\"walls\":[1],\"all\":true}", "bad-request"},
        {"{\"request\":\"import\",\"file\":\"/x.qoa\",\"existing\":\"maybe\"}", "bad-value"},
        {"{\"request\":\"import\",\"file\":\"/x.qoa\",\"conflicts\":\"merge\"}", "bad-value"},
        {"{\"request\":\"progress\",\"jobs\":5}", "bad-type"},
        {"{\"request\":\"log\",\"limit\":0}", "out-of-range"},
        {"{\"request\":\"log\",\"limit\":2001}", "out-of-range"},
        {"{\"request\":\"log\",\"after\":-1}", "out-of-range"},
        {"{\"request\":\"log\",\"after\":\"12\"}", "bad-type"},
        {"{\"request\":\"log\",\"since\":3}", "unknown-field"},
        // The id a reply carries back: a number or a text of at most 256 bytes.
        {"{\"request\":\"status\",\"id\":null}", "bad-type"},
        {"{\"request\":\"status\",\"id\":true}", "bad-type"},
        {"{\"request\":\"status\",\"id\":[1]}", "bad-type"},
        {"{\"request\":\"status\",\"id\":{\"a\":1}}", "bad-type"},
        {"{\"request\":\"status\",\"id\":\"" + std::string(257, 'i') + "\"}", "bad-type"},
        // A NUL after the object, a key twice (also inside a nested object).
        {std::string("{\"request\":\"status\"}\0", 21), "bad-json"},
        {std::string("{\"request\":\"status\"}\0{\"request\":\"raise\"}", 40), "bad-json"},
        {"{\"request\":\"status\",\"request\":\"raise\"}", "bad-json"},
        {"{\"request\":\"rename\",\"device\":1,\"name\":\"a\",\"name\":\"b\"}", "bad-json"},
        {"{\"request\":\"status\",\"id\":{\"x\":1,\"x\":2}}", "bad-json"},
        // A name the devices cannot show.
        {"{\"request\":\"rename\",\"device\":1,\"name\":\"\"}", "bad-text"},
        {"{\"request\":\"rename\",\"device\":1,\"name\":\"a\\nb\"}", "bad-text"},
        {"{\"request\":\"rename\",\"device\":1,\"name\":\"tab\\there\"}", "bad-text"},
        {"{\"request\":\"rename\",\"device\":1,\"name\":\"del\\u007f\"}", "bad-text"},
        {"{\"request\":\"rename\",\"device\":1,\"name\":\"c1\\u0085\"}", "bad-text"},
    };
    for (const Case& c : cases) {
        control::ParsedRequest p = control::ParseRequest(c.line);
        EXPECT_FALSE(p.request) << c.line.substr(0, 80);
        EXPECT_EQ(p.error.code, c.code) << c.line.substr(0, 80);
        EXPECT_FALSE(p.error.message.empty());
    }
    EXPECT_EQ(control::ParseRequest(std::string(control::kMaxRequestBytes + 1, ' ')).error.code, "too-long");
}

TEST(ControlRequest, ReadsValidRequests) {
    auto p = control::ParseRequest(R"({"request":"route","receiver":12,"channel":3,"hdmi":10,"id":"a1"})");
    ASSERT_TRUE(p.request);
    EXPECT_EQ(p.request->op, control::Op::Route);
    EXPECT_EQ(p.request->device, 12u);
    EXPECT_EQ(p.request->channel, 3);
    EXPECT_EQ(p.request->hdmi, 10);
    EXPECT_EQ(p.request->id, "a1");

    p = control::ParseRequest(R"({"request":"import","file":"/t/w.qoa","existing":"replace","conflicts":"ignore"})");
    ASSERT_TRUE(p.request);
    EXPECT_TRUE(p.request->replaceExisting);
    EXPECT_EQ(p.request->conflictAnswer, manage::ConflictAnswer::Ignore);
    p = control::ParseRequest(R"({"request":"import","file":"/t/w.qoa"})");
    ASSERT_TRUE(p.request);
    EXPECT_FALSE(p.request->replaceExisting);  // the safe answers by default
    EXPECT_EQ(p.request->conflictAnswer, manage::ConflictAnswer::Cancel);

    p = control::ParseRequest(R"({"request":"upgrade","role":"tx","image":"/fw/tx.bin"})");
    ASSERT_TRUE(p.request);
    EXPECT_EQ(p.request->role, model::Role::Transmitter);
    // 16 characters of two bytes each would be 32 bytes: 15 of them (30 bytes) are fine.
    p = control::ParseRequest(R"({"request":"rename","device":5,"name":"ÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄ"})");
    ASSERT_TRUE(p.request);
    EXPECT_EQ(p.request->text.size(), 30u);
    // Ids of every accepted kind come back as they were.
    for (const std::string& id : std::vector<std::string>{"7", "-3", "2.5", "\"" + std::string(256, 'i') + "\"", "\"\""}) {
        p = control::ParseRequest(R"({"request":"status","id":)" + id + "}");
        ASSERT_TRUE(p.request) << id;
        EXPECT_EQ(p.request->id, json::parse(id)) << id;
    }
    p = control::ParseRequest(R"({"request":"rename","device":5,"name":"Zoë   ok"})");
    ASSERT_TRUE(p.request) << p.error.message;
    EXPECT_TRUE(control::ParseRequest(R"({"request":"progress","id":{"a":1},"jobs":[]})").error.code == "bad-type");
}

// Each request that reaches devices checks the device first: an unknown, wrong
// or unconnected device gets an error and no frame; a valid one gets the same
// frames as from the window.
TEST_F(ControlHandler, DeviceRequestsValidateThenSend) {
    Device rx(100, 1), tx(200, 2), offline(300, 1, false);
    store::WriteDword("", 200, "ChannelID", 4);
    store::WriteDword("", 100, "HdmiID", 10);

    struct Case {
        json request;
        std::string code;
    } refusals[] = {
        {{{"request", "route"}, {"receiver", 999}, {"channel", 1}}, "unknown-device"},
        {{{"request", "route"}, {"receiver", 200}, {"channel", 1}}, "wrong-role"},
        {{{"request", "route"}, {"receiver", 300}, {"channel", 1}}, "not-connected"},
        {{{"request", "route"}, {"receiver", 100}, {"transmitter", 100}}, "wrong-role"},
        {{{"request", "rename"}, {"device", 999}, {"name", "x"}}, "unknown-device"},
        {{{"request", "identify"}, {"device", 200}, {"on", true}}, "wrong-role"},
        {{{"request", "audio"}, {"device", 300}, {"on", true}}, "not-connected"},
        {{{"request", "reboot"}, {"device", 999}}, "unknown-device"},
    };
    for (const Case& c : refusals) {
        json reply = Call(c.request);
        EXPECT_FALSE(reply["ok"]) << c.request;
        EXPECT_EQ(reply["error"], c.code) << c.request;
    }
    EXPECT_TRUE(rx.frames.empty());
    EXPECT_TRUE(tx.frames.empty());
    EXPECT_EQ(store::ReadString("", 999, "DeviceName"), "");
    EXPECT_FALSE(store::KeyExists("999"));

    // Route by channel keeps the HDMI ID; by transmitter takes its channel.
    json reply = Call({{"request", "route"}, {"receiver", 100}, {"channel", 3}, {"id", 7}});
    ASSERT_TRUE(reply["ok"]) << reply;
    EXPECT_EQ(reply["id"], 7);
    EXPECT_EQ(rx.Sets(), (std::vector<int>{24, 25}));
    const Frame* channels = rx.LastSet(25);
    ASSERT_TRUE(channels);
    EXPECT_EQ((*channels)[44 + 1], 10);  // HDMI ID
    EXPECT_EQ((*channels)[44 + 4], 3);   // channel
    reply = Call({{"request", "route"}, {"receiver", 100}, {"transmitter", 200}});
    ASSERT_TRUE(reply["ok"]) << reply;
    EXPECT_EQ(reply["channel"], 4);
    EXPECT_EQ((*rx.LastSet(25))[44 + 4], 4);

    rx.frames.clear();
    ASSERT_TRUE(Call({{"request", "rename"}, {"device", 100}, {"name", "Lobby"}})["ok"]);
    EXPECT_EQ(rx.Sets(), (std::vector<int>{29}));
    EXPECT_EQ(store::ReadString("", 100, "DeviceName"), "Lobby");
    ASSERT_TRUE(Call({{"request", "identify"}, {"device", 100}, {"on", "on"}})["ok"]);
    EXPECT_EQ(store::ReadDword("", 100, "Identify"), 1u);
    // Audio off is AudioMode 1, whatever the program's last audio value was.
    for (bool on : {false, false, true}) {
        ASSERT_TRUE(Call({{"request", "audio"}, {"device", 100}, {"on", on}})["ok"]);
        EXPECT_EQ((*rx.LastSet(27))[44], on ? 0 : 1);
    }

    // Reboot of all receivers: the receivers' records go, the transmitter stays.
    reply = Call({{"request", "reboot"}, {"role", "rx"}});
    ASSERT_TRUE(reply["ok"]) << reply;
    EXPECT_EQ(reply["devices"].size(), 2u);
    EXPECT_FALSE(store::KeyExists("100"));
    EXPECT_FALSE(store::KeyExists("300"));
    EXPECT_TRUE(store::KeyExists("200"));
    EXPECT_TRUE(tx.frames.empty());
}

TEST_F(ControlHandler, ListsDevicesAndWalls) {
    Device rx(100, 1), tx(200, 2);
    store::WriteString("", 100, "IPAddress", "10.0.0.5");
    store::WriteString("", 100, "FirmwareVersion", "2.1.4.3");
    store::WriteString("", 100, "MonitorName", "Panel");
    store::WriteDword("", 100, "ChannelID", 2);
    StoreGridWall(3, "Lobby", 100, 0, 200);

    json devices = Call({{"request", "devices"}})["devices"];
    ASSERT_EQ(devices.size(), 2u);
    const json& d = devices[0];
    EXPECT_EQ(d["device"], 100);
    EXPECT_EQ(d["role"], "rx");
    EXPECT_EQ(d["name"], "Dev100");
    EXPECT_EQ(d["state"], "Connected");
    EXPECT_EQ(d["connected"], true);
    EXPECT_EQ(d["address"], "10.0.0.5");
    EXPECT_EQ(d["channel"], 2);
    EXPECT_EQ(d["firmware"], "2.1.4.3");
    EXPECT_EQ(d["monitor"]["name"], "Panel");
    EXPECT_EQ(d["wall"], "Lobby");
    EXPECT_FALSE(devices[1].contains("wall"));

    json walls = Call({{"request", "walls"}})["walls"];
    ASSERT_EQ(walls.size(), 1u);
    EXPECT_EQ(walls[0]["wall"], 3);
    EXPECT_EQ(walls[0]["kind"], "grid");
    EXPECT_EQ(walls[0]["grid"], json({{"across", 2}, {"lines", 1}}));
    EXPECT_EQ(walls[0]["transmitter"]["device"], 200);
    EXPECT_EQ(walls[0]["members"], json::parse(R"([{"device":100,"tile":1}])"));

    // The change stream's events.
    EXPECT_EQ(control::ChangeEvent(100)["event"], "device");
    EXPECT_EQ(control::ChangeEvent(100)["data"]["name"], "Dev100");
    EXPECT_EQ(control::ChangeEvent(555), json({{"event", "removed"}, {"device", 555}}));
}

// A wall's transmitter without a device record (not seen since the start, or
// listed offline) has no name or channel to report: channel 0 would be a real one.
TEST_F(ControlHandler, WallOfAnUnknownTransmitter) {
    StoreGridWall(0, "Lobby", 100, 0, 257);
    const json tx = Call({{"request", "walls"}})["walls"][0]["transmitter"];
    EXPECT_EQ(tx, json({{"device", 257}})) << tx.dump();
}

// Apply, bind and delete on stored walls; an unknown wall anywhere in a
// delete changes nothing.
TEST_F(ControlHandler, WallRequests) {
    Device a(100, 1), b(101, 1), tx(200, 2);
    StoreGridWall(0, "Lobby", 100, 101);
    EXPECT_EQ(Call({{"request", "apply"}, {"wall", 9}})["error"], "unknown-wall");
    EXPECT_EQ(Call({{"request", "bind"}, {"wall", 0}, {"transmitter", 100}})["error"], "wrong-role");
    EXPECT_TRUE(a.frames.empty());

    ASSERT_TRUE(Call({{"request", "bind"}, {"wall", 0}, {"transmitter", 200}})["ok"]);
    EXPECT_EQ(store::GetString("Walls/0", "TxName"), "200");
    EXPECT_EQ(store::GetDword("Walls/0", "TxId"), 200u);
    EXPECT_EQ(a.Sets(), (std::vector<int>{24, 30, 6, 25}));  // applied at once
    a.frames.clear();
    ASSERT_TRUE(Call({{"request", "apply"}, {"wall", 0}})["ok"]);
    EXPECT_EQ(a.Sets(), (std::vector<int>{24, 30, 6, 25}));

    StoreGridWall(1, "Hall", 0, 0);
    json reply = Call({{"request", "delete-walls"}, {"walls", {0, 7}}});
    EXPECT_EQ(reply["error"], "unknown-wall");
    EXPECT_TRUE(store::KeyExists("Walls/0"));
    a.frames.clear();
    reply = Call({{"request", "delete-walls"}, {"walls", {0}}});
    ASSERT_TRUE(reply["ok"]);
    EXPECT_FALSE(store::KeyExists("Walls/0"));
    EXPECT_EQ(a.Sets(), (std::vector<int>{24}));  // stand-alone again
    EXPECT_EQ((*a.LastSet(24))[44], 0);
    EXPECT_EQ(store::ReadDword("", 100, "Selected"), 0u);
    EXPECT_EQ(store::ReadString("", 100, "WallName"), "");
    store::CreateKey("Walls/notes");
    reply = Call({{"request", "delete-walls"}, {"all", true}});
    EXPECT_EQ(reply["deleted"], json::array({1}));
    EXPECT_FALSE(store::KeyExists("Walls"));
}

// Export gives the library's bytes; import answers the questions as told and
// reports each one with what it stored.
TEST_F(ControlHandler, ExportAndImportReport) {
    Device a(100, 1), b(101, 1);
    StoreGridWall(0, "Lobby", 100, 101);
    const std::string file = store.dir.path + "/walls.qoa";
    EXPECT_EQ(Call({{"request", "export"}, {"file", file}})["ok"], true);
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(bytes, *manage::ExportWallBytes());

    // The twin exists: keep it.
    json reply = Call({{"request", "import"}, {"file", file}, {"existing", "keep"}});
    ASSERT_TRUE(reply["ok"]) << reply;
    ASSERT_EQ(reply["records"].size(), 1u);
    json r = reply["records"][0];
    EXPECT_EQ(r["outcome"], "skipped");
    EXPECT_EQ(r["questions"][0]["question"], "existing");
    // The question names the wall in the file and the stored one.
    EXPECT_EQ(r["questions"][0]["text"], "\"Lobby\" in the file is the stored wall \"Lobby\".\nThe wall exist, replace it ?");
    EXPECT_EQ(r["questions"][0]["answer"], "no");

    // Replace it: stored again (a grid wall under the lowest free number).
    reply = Call({{"request", "import"}, {"file", file}, {"existing", "replace"}});
    r = reply["records"][0];
    EXPECT_EQ(r["outcome"], "replaced");
    EXPECT_EQ(r["wall"], 0);
    EXPECT_EQ(r["storedName"], "Lobby");
    EXPECT_EQ(r["applied"], true);

    // A new identity whose receivers belong to Lobby: the conflict question.
    store::SetDword("Walls/0", "sn", 999);
    reply = Call({{"request", "import"}, {"file", file}, {"conflicts", "ignore"}});
    r = reply["records"][0];
    ASSERT_EQ(r["questions"].size(), 1u);
    EXPECT_EQ(r["questions"][0]["question"], "conflicts");
    EXPECT_EQ(r["questions"][0]["instruction"],
              "\"Lobby\" in the file lists receivers of other walls:\n100 Dev100 in \"Lobby\"\n"
              "101 Dev101 in \"Lobby\"\nThe same receiver(s) exist.\n");
    EXPECT_EQ(r["questions"][0]["answer"], "Ignore");
    EXPECT_EQ(r["outcome"], "stored");
    EXPECT_EQ(r["wall"], 1);
    EXPECT_EQ(r["leftOut"], json::array({"100", "101"}));
    EXPECT_EQ(r["applied"], false);

    // Once more, answered "replace": Lobby gives both receivers up, and the
    // reply says so.
    store::SetDword("Walls/1", "sn", 998);
    reply = Call({{"request", "import"}, {"file", file}, {"conflicts", "replace"}});
    r = reply["records"][0];
    ASSERT_EQ(r["questions"].size(), 1u) << reply;
    EXPECT_EQ(r["questions"][0]["answer"], "Replace");
    EXPECT_EQ(r["applied"], true);
    EXPECT_EQ(r["tookFrom"], json::array({{{"wall", 0}, {"name", "Lobby"}, {"receivers", {"100", "101"}}}}));

    // A FIFO or a device would stall the server: refused unopened.
    const std::string fifo = store.dir.path + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const char* req : {"import", "export"})
        EXPECT_EQ(Call({{"request", req}, {"file", fifo}})["error"], "bad-path") << req;
    EXPECT_EQ(Call({{"request", "inspect"}, {"image", fifo}})["error"], "bad-path");
    EXPECT_EQ(Call({{"request", "import"}, {"file", "/dev/zero"}})["error"], "bad-path");

    reply = Call({{"request", "import"}, {"file", store.dir.path + "/missing.qoa"}});
    EXPECT_EQ(reply["error"], "unreadable");
    std::ofstream(store.dir.path + "/empty.qoa").flush();
    EXPECT_EQ(Call({{"request", "import"}, {"file", store.dir.path + "/empty.qoa"}})["error"], "empty");
}

// Offline (jytq on the store alone) every request that needs the network is
// refused; the wall library requests work.
TEST_F(ControlHandler, OfflineRefusesNetworkRequests) {
    control::SetMode(control::Mode::Offline);
    Device rx(100, 1);
    StoreGridWall(0, "Lobby", 100, 0);
    for (json req : {json{{"request", "route"}, {"receiver", 100}, {"channel", 1}},
                     json{{"request", "apply"}, {"wall", 0}}, json{{"request", "subscribe"}},
                     json{{"request", "upgrade"}, {"role", "rx"}, {"image", "/x.bin"}}}) {
        EXPECT_EQ(Call(req)["error"], "no-instance") << req;
    }
    EXPECT_TRUE(rx.frames.empty());
    EXPECT_EQ(Call({{"request", "walls"}})["walls"].size(), 1u);
    EXPECT_EQ(Call({{"request", "status"}})["mode"], "offline");
}

// Upgrades: a bad image is refused before any job; a good one returns its job
// at once and progress follows it to its end.
TEST_F(ControlHandler, UpgradeAndProgress) {
    Device rx(100, 1);
    store::WriteDword("", 100, "VID", 0x1234);
    store::WriteDword("", 100, "PID", 0x5678);
    store::WriteDword("", 100, "Firmware", 0x02010403);
    const std::string bad = store.dir.path + "/bad.bin", good = store.dir.path + "/good.bin";
    std::ofstream(bad, std::ios::binary) << std::string(200, 'x');
    std::vector<uint8_t> image(4096, 0xA5);
    std::memcpy(image.data(), "jyt-os\0", 7);
    auto put = [&](size_t at, uint32_t v) { std::memcpy(&image[at], &v, 4); };
    put(12, 4096);
    put(24, 0x03051002);
    put(56, 0x1234);
    put(60, 0x5678);
    std::ofstream(good, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());

    json reply = Call({{"request", "upgrade"}, {"device", 100}, {"image", bad}});
    EXPECT_EQ(reply["error"], "no-header");
    EXPECT_TRUE(devices::UpgradeStatuses().empty());
    reply = Call({{"request", "inspect"}, {"image", good}});
    EXPECT_EQ(reply["version"], "2.1.5.3");  // as the announce shows 0x03051002
    EXPECT_EQ(reply["vendor"], "0x00001234");
    EXPECT_EQ(reply["devices"][0]["result"], "accepted");

    reply = Call({{"request", "upgrade"}, {"device", 100}, {"image", good}});
    ASSERT_TRUE(reply["ok"]) << reply;
    ASSERT_EQ(reply["jobs"].size(), 1u);
    const uint64_t job = reply["jobs"][0]["job"];
    ASSERT_TRUE(devices::WaitForUpgrades(10s));
    reply = Call({{"request", "progress"}, {"jobs", {job}}});
    ASSERT_TRUE(reply["ok"]) << reply;
    // Sent, and waiting for the device to announce itself again.
    const json& row = reply["upgrades"][0];
    EXPECT_EQ(reply["busy"], true);
    EXPECT_EQ(row["stage"], "sent");
    EXPECT_EQ(row["done"], false);
    EXPECT_EQ(row["sent"], row["total"]);
    EXPECT_EQ(row["imageVersion"], "2.1.5.3");
    EXPECT_EQ(Call({{"request", "cancel"}, {"job", job}})["error"], "too-late");
    EXPECT_EQ(Call({{"request", "progress"}, {"jobs", {job + 100}}})["error"], "unknown-job");
}

namespace {

// An image of this version word for the vendor and product 0x1234 / 0x5678.
std::string WriteImage(const std::string& path, uint32_t word, uint32_t vendor = 0x1234) {
    std::vector<uint8_t> image(4096, 0xA5);
    std::memcpy(image.data(), "jyt-os\0", 7);
    auto put = [&](size_t at, uint32_t v) { std::memcpy(&image[at], &v, 4); };
    put(12, 4096);
    put(24, word);
    put(56, vendor);
    put(60, 0x5678);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());
    return path;
}

void SetFirmware(uint32_t id, uint32_t packed) {
    store::WriteDword("", id, "VID", 0x1234);
    store::WriteDword("", id, "PID", 0x5678);
    store::WriteDword("", id, "Firmware", packed);
}

}  // namespace

// The verdict of inspect refuses an upgrade before any job, and such an image
// never becomes the remembered one; an upgrade of a role leaves out the
// devices that refuse it and is refused when every device does.
TEST_F(ControlHandler, UpgradeRefusedByTheDevicesVerdict) {
    Device a(100, 1), b(101, 1), restarted(102, 1);
    SetFirmware(100, 0x02010404);  // 2.1.4.4
    SetFirmware(101, 0x02010403);  // 2.1.4.3
    // Back from a restart: a new record that has the announced version text
    // but not yet the packed Firmware value.
    store::WriteDword("", 102, "VID", 0x1234);
    store::WriteDword("", 102, "PID", 0x5678);
    store::WriteString("", 102, "FirmwareVersion", "2.1.4.4");
    const std::string dir = store.dir.path;
    struct Case {
        const char* name;
        json request;
        const char* error;  // nullptr: accepted
        size_t jobs;
        std::vector<uint32_t> skipped;
    } cases[] = {
        {"older than the device", {{"device", 100}, {"image", WriteImage(dir + "/old.bin", 0x03031002)}}, "downgrade", 0, {}},
        {"same version", {{"device", 100}, {"image", WriteImage(dir + "/same.bin", 0x04041002)}}, "same-version", 0, {}},
        {"foreign vendor",
         {{"device", 101}, {"image", WriteImage(dir + "/foreign.bin", 0x03051002, 0x9999)}}, "foreign-vendor", 0, {}},
        {"older than the announced version", {{"device", 102}, {"image", dir + "/old.bin"}}, "downgrade", 0, {}},
        {"every receiver refuses", {{"role", "rx"}, {"image", dir + "/old.bin"}}, "downgrade", 0, {}},
        {"only the older receiver takes it", {{"role", "rx"}, {"image", dir + "/same.bin"}}, nullptr, 1, {100, 102}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json request = c.request;
        request["request"] = "upgrade";
        const json reply = Call(request);
        if (c.error) {
            EXPECT_EQ(reply["error"], c.error) << reply;
            EXPECT_NE(reply["message"].get<std::string>().find("nothing was sent"), std::string::npos) << reply;
        } else {
            ASSERT_TRUE(reply["ok"]) << reply;
            std::vector<uint32_t> skipped;
            for (const json& s : reply["skipped"]) skipped.push_back(s["device"]);
            EXPECT_EQ(skipped, c.skipped);
            EXPECT_EQ(reply["skipped"][0]["result"], "same-version");
        }
        EXPECT_EQ(reply.value("jobs", json::array()).size(), c.jobs);
        ASSERT_TRUE(devices::WaitForUpgrades(10s));
        // The refused images were never remembered.
        const json remembered = Call({{"request", "remembered"}});
        if (c.error) {
            EXPECT_EQ(remembered["rx"]["remembered"], false) << remembered;
        }
    }
    EXPECT_EQ(devices::UpgradeStatuses().size(), 1u);
    const json remembered = Call({{"request", "remembered"}});
    EXPECT_EQ(remembered["rx"]["file"], dir + "/same.bin");
    EXPECT_EQ(remembered["rx"]["version"], "2.1.4.4");
    EXPECT_EQ(remembered["rx"]["exists"], true);
}

// The reply of a manual upgrade names the other devices the remembered image
// upgrades unasked: none with "remember": false, none while automatic
// upgrades are off, never a held-back device or one of the other role.
TEST_F(ControlHandler, UpgradeSaysWhoElseIsUpgradedAutomatically) {
    Device target(1, 1), older(2, 1), newer(3, 1), held(4, 1), older2(257, 1), tx(258, 2);
    for (uint32_t id : {1u, 2u, 4u, 257u, 258u}) SetFirmware(id, 0x02010403);
    SetFirmware(3, 0x02010503);
    const std::string image = WriteImage(store.dir.path + "/new.bin", 0x03051002);
    model::firmware::HoldBack(4, image);
    struct Case {
        const char* name;
        bool remember, automatic;
        std::vector<uint32_t> others;
        const char* text;
    } cases[] = {
        {"remembered", true, true, {2, 257}, "2 other receivers run an older version and will be upgraded too"},
        {"not remembered", false, true, {}, ""},
        {"automatic upgrades off", true, false, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model::firmware::Forget(model::Role::Receiver);
        ASSERT_TRUE(Call({{"request", "auto-upgrade"}, {"on", c.automatic}})["ok"]);
        const json reply = Call({{"request", "upgrade"}, {"device", 1}, {"image", image}, {"remember", c.remember}});
        ASSERT_TRUE(reply["ok"]) << reply;
        EXPECT_EQ(reply["remember"], c.remember);
        EXPECT_EQ(reply["others"]["devices"].get<std::vector<uint32_t>>(), c.others);
        EXPECT_EQ(reply["others"]["count"], c.others.size());
        EXPECT_EQ(reply["others"]["text"], c.text);
        ASSERT_TRUE(devices::WaitForUpgrades(10s));
        const json remembered = Call({{"request", "remembered"}});
        EXPECT_EQ(remembered["automatic"], c.automatic);
        EXPECT_EQ(remembered["rx"]["file"], c.remember ? image : "") << remembered;
        devices::ResetUpgradesForTest();
        store::WriteDword("", 1, "State", 2);
    }
    // The held-back device is listed; a manual upgrade of it releases it.
    json remembered = Call({{"request", "remembered"}});
    EXPECT_EQ(remembered["heldBack"], json::parse(R"([{"device":4,"image":")" + image + R"("}])"));
    ASSERT_TRUE(Call({{"request", "upgrade"}, {"device", 4}, {"image", image}})["ok"]);
    ASSERT_TRUE(devices::WaitForUpgrades(10s));
    EXPECT_EQ(Call({{"request", "remembered"}})["heldBack"], json::array());
}

// remembered, forget and auto-upgrade work on the store, also without a
// running program; forget takes one role or both.
TEST_F(ControlHandler, RememberedImagesForgottenAndAutomaticUpgradesSwitched) {
    control::SetMode(control::Mode::Offline);
    model::firmware::Remember(model::Role::Receiver, "/fw/rx.bin", 0x02010503);
    model::firmware::Remember(model::Role::Transmitter, "/fw/tx.bin", 0x02010603);
    json r = Call({{"request", "remembered"}});
    ASSERT_TRUE(r["ok"]) << r;
    EXPECT_EQ(r["automatic"], true);
    EXPECT_EQ(r["rx"], json::parse(R"({"exists":false,"file":"/fw/rx.bin","packedVersion":33621251,"remembered":true,"version":"2.1.5.3"})"));
    EXPECT_EQ(r["tx"]["version"], "2.1.6.3");
    EXPECT_EQ(Call({{"request", "auto-upgrade"}, {"on", "off"}})["on"], false);
    EXPECT_EQ(Call({{"request", "remembered"}})["automatic"], false);
    EXPECT_EQ(Call({{"request", "forget"}, {"role", "tx"}})["forgotten"], json::array({"tx"}));
    EXPECT_EQ(Call({{"request", "forget"}})["forgotten"], json::array({"rx"}));
    EXPECT_EQ(Call({{"request", "forget"}})["forgotten"], json::array());
    r = Call({{"request", "remembered"}});
    EXPECT_EQ(r["rx"], json::parse(R"({"file":"","packedVersion":0,"remembered":false,"version":""})"));
    EXPECT_EQ(r["tx"]["remembered"], false);
    EXPECT_EQ(Call({{"request", "forget"}, {"role", "all"}})["error"], "bad-role");
    EXPECT_EQ(Call({{"request", "auto-upgrade"}})["error"], "missing-field");
    EXPECT_EQ(Call({{"request", "upgrade"}, {"device", 1}, {"image", "/x.bin"}, {"remember", 1}})["error"], "bad-type");
}

// The log after a line number, oldest first, at most limit lines. Reading it
// adds no line of its own: a page that polls it would otherwise feed itself.
TEST_F(ControlHandler, LogLinesAfterASeqBoundedAndWithoutALineOfItsOwn) {
    const uint64_t before = LogLastSeq();
    Log("log test: one");
    Log("log test: two %s", "\xC3\x28 from a device");  // not UTF-8
    Log("log test: three");
    json r = Call({{"request", "log"}, {"after", before}});
    ASSERT_TRUE(r["ok"]) << r;
    ASSERT_EQ(r["lines"].size(), 3u) << r;
    EXPECT_EQ(r["lines"][0]["seq"], before + 1);
    EXPECT_EQ(r["lines"][0]["text"], "log test: one");
    EXPECT_EQ(r["lines"][2]["text"], "log test: three");
    EXPECT_EQ(r["lines"][1]["text"], "log test: two \xEF\xBF\xBD( from a device");
    EXPECT_EQ(r["last"], before + 3);
    EXPECT_EQ(r["more"], false);
    const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_LE(r["lines"][0]["time"].get<int64_t>(), now);
    EXPECT_GT(r["lines"][0]["time"].get<int64_t>(), now - 60000);
    EXPECT_EQ(LogLastSeq(), before + 3) << "the log request logged itself";

    r = Call({{"request", "log"}, {"after", before}, {"limit", 2}});
    ASSERT_EQ(r["lines"].size(), 2u);
    EXPECT_EQ(r["lines"][1]["seq"], before + 2);  // the oldest two, then more
    EXPECT_EQ(r["more"], true);
    r = Call({{"request", "log"}, {"after", before + 2}, {"limit", 2}});
    EXPECT_EQ(r["lines"].size(), 1u);
    EXPECT_EQ(r["more"], false);
    // A number past the last (a program that started again): nothing, and the last.
    r = Call({{"request", "log"}, {"after", before + 1000}});
    EXPECT_TRUE(r["lines"].empty());
    EXPECT_EQ(r["last"], before + 3);
    // Without after: from the oldest line the ring holds, 500 at most.
    for (int i = 0; i < 600; ++i) Log("log test: filler %d", i);
    r = Call({{"request", "log"}});
    EXPECT_EQ(r["lines"].size(), control::kDefaultLogLines);
    EXPECT_EQ(r["more"], true);

    control::SetMode(control::Mode::Offline);  // jytq's own ring says nothing of the program
    EXPECT_EQ(Call({{"request", "log"}})["error"], "no-instance");
}

// An uploaded image keeps a file of its own: a later upload never changes the
// bytes under a path an upgrade or the remembered image names; the newest
// four and the remembered ones stay, older uploads go.
TEST_F(ControlHandler, UploadsKeepAFileEachAndNeverRemoveTheRememberedOne) {
    control::SetMode(control::Mode::Offline);
    const std::string dir = store.dir.path + "/uploads";
    control::SetUploadFolder(dir);
    auto bytesOf = [&](uint32_t word) {
        const std::string file = WriteImage(store.dir.path + "/image.bin", word);
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    auto upload = [&](uint32_t word) {
        json r = control::KeepAndInspectUpload(bytesOf(word));
        EXPECT_TRUE(r.value("ok", false)) << r;
        return r.value("image", "");
    };
    auto uploads = [&] {
        size_t n = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir)) n += e.path().extension() == ".bin";
        return n;
    };
    const std::string first = upload(0x03051002);
    const std::string second = upload(0x03061002);
    EXPECT_NE(first, second);
    EXPECT_EQ(upload(0x03051002), first) << "the same bytes, the same file";
    std::ifstream kept(first, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), bytesOf(0x03051002));
    model::firmware::Remember(model::Role::Receiver, second, 0x02010603);
    for (uint32_t minor = 7; minor < 13; ++minor) upload(0x03001002 | (minor << 16));
    EXPECT_TRUE(std::filesystem::exists(second)) << "the remembered image was removed";
    EXPECT_FALSE(std::filesystem::exists(first)) << "an old upload stayed";
    EXPECT_EQ(uploads(), control::kKeptUploads + 1);
    EXPECT_EQ(control::KeepAndInspectUpload("no image").value("error", ""), "no-header");
    EXPECT_EQ(uploads(), control::kKeptUploads + 1) << "a refused upload is not kept";
    control::SetUploadFolder("");
}

// Devices and walls in numeric order in every list (the store keeps its keys
// in text order: 1, 10, 2, 257, 3, 33).
TEST_F(ControlHandler, ListsInNumericOrder) {
    const std::vector<uint32_t> ids = {33, 1, 257, 3, 2, 10};
    std::vector<std::unique_ptr<Device>> devs;
    for (uint32_t id : ids) devs.push_back(std::make_unique<Device>(id, 1));
    for (uint32_t n : {10u, 2u, 1u}) StoreGridWall(n, "W" + std::to_string(n), 100 + n, 200 + n);
    const std::vector<uint32_t> sorted = {1, 2, 3, 10, 33, 257};
    auto numbers = [](const json& list, const char* key) {
        std::vector<uint32_t> out;
        for (const json& x : list) out.push_back(x[key].is_object() ? 0 : x[key].get<uint32_t>());
        return out;
    };
    EXPECT_EQ(numbers(Call({{"request", "devices"}})["devices"], "device"), sorted);
    EXPECT_EQ(numbers(Call({{"request", "walls"}})["walls"], "wall"), (std::vector<uint32_t>{1, 2, 10}));
    const std::string image = WriteImage(store.dir.path + "/i.bin", 0x03051002);
    EXPECT_EQ(numbers(Call({{"request", "inspect"}, {"image", image}})["devices"], "device"), sorted);
    // Last: a reboot drops the records.
    EXPECT_EQ(Call({{"request", "reboot"}, {"role", "rx"}})["devices"].get<std::vector<uint32_t>>(), sorted);
}
