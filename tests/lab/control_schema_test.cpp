// SPDX-License-Identifier: GPL-3.0-or-later
// Every request of the control protocol against the headless program and
// simulated devices, its replies and the events of a subscription written as
// a transcript, which scripts/check-control.py validates against
// docs/control.schema.json: what the program sends is what the schema (and
// docs/control.md with it) says.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "control/client.h"
#include "store/store.h"
#include "tests/lab/lab.h"

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// Drives one headless program through its control socket and records the conversation for the
// schema checker. Recorded sends a request, writes it and each line received to the transcript,
// and hands the reply back, so the test checks the expected outcome at once and the checker judges
// the shapes at the end. Polling for a state goes through separate, unrecorded connections. The
// requests build on each other: the stored wall, the finished upgrade and the exported file are
// needed by later ones, and the requests that remove walls or restart devices stand at the end.
const std::string kProgram = std::string(JYT_BINARY_DIR) + "/JytQoax";

// Writes a 64 KiB file with only the header fields set here and filler elsewhere. The 7 bytes
// copied include the zero that ends the text. The stream is a temporary, so the file is complete
// and closed when the function returns.
void WriteImage(const std::string& path, uint32_t versionWord) {
    std::vector<uint8_t> image(64 * 1024, 0x6B);
    auto put = [&](size_t at, uint32_t v) { std::memcpy(&image[at], &v, 4); };
    std::memcpy(image.data(), "jyt-os", 7);
    put(12, uint32_t(image.size()));
    put(24, versionWord);
    put(56, 0x1B3F);  // the simulator's vendor and product
    put(60, 0x2008);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());
}

// A control connection whose every line in and out goes to the transcript.
class Recorded {
public:
    // Keeps a reference to the transcript, so the stream must outlive this object. Several
    // connections may share one stream as long as they take turns on one thread, as the test does.
    Recorded(const std::string& socket, std::ofstream& transcript) : out_(transcript) {
        ok_ = client_.Connect(socket);
    }
    bool ok() const { return ok_; }

    // The request and its reply (event lines before it are recorded too).
    json Ask(const json& request) { return AskRaw(request.dump(), "> "); }
    // A line that is no valid request, recorded apart (the checker does not
    // read it as a request); its reply is checked as an error reply.
    json AskRaw(const std::string& line, const char* mark = ">! ") {
        out_ << mark << line << "\n";
        if (!client_.SendLine(line)) return nullptr;
        // Events may arrive ahead of the reply, so lines are read until an object without an event
        // field comes. The 10 s limit holds for each line, and the count ends the loop if events
        // never stop.
        for (int i = 0; i < 2000; ++i) {
            auto got = client_.ReadLine(10s);
            if (!got) return nullptr;
            out_ << "< " << *got << "\n";
            json j = json::parse(*got, nullptr, false);
            if (j.is_object() && !j.contains("event")) return j;
        }
        // A null result does not throw in the test: indexing a null json with a key yields null
        // again, so comparing its "ok" or "error" just fails the expectation.
        return nullptr;
    }
    // Event lines until one holds every needle (at most limit).
    bool ReadUntil(const std::vector<std::string>& needles, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            // Short reads let the time limit be checked between lines, so a silent connection can
            // overrun it by about half a second. The needles must all be in the same line, and
            // they are matched against the raw text, so they depend on JSON written without
            // spaces. Lines after the match stay unread for the next call.
            auto got = client_.ReadLine(500ms);
            if (!got) continue;
            out_ << "< " << *got << "\n";
            bool all = true;
            for (const std::string& n : needles) all &= got->find(n) != std::string::npos;
            if (all) return true;
        }
        return false;
    }

private:
    jyt::control::ControlClient client_;
    std::ofstream& out_;
    bool ok_ = false;
};

}  // namespace

TEST(ControlSchemaLab, EveryReplyOfALabRunMatchesTheSchema) {
    JYT_LAB_REQUIRE();
    if (!std::filesystem::exists(kProgram)) GTEST_SKIP() << "no JytQoax build (JYT_WITH_QT=OFF)";
    // A failure and not a skip, so that a run without the validator cannot pass for a checked one.
    ASSERT_EQ(std::system("python3 -c 'import jsonschema' 2>/dev/null"), 0)
        << "python3-jsonschema is missing (scripts/setup.sh installs the test stack)";
    jyt::lab::Lab lab({.devices = 1});
    ASSERT_TRUE(lab.ok()) << lab.error();
    const std::string home = lab.Dir() + "/home";
    std::filesystem::create_directories(home + "/run");
    std::filesystem::permissions(home + "/run", std::filesystem::perms::owner_all);
    // A stored 2 x 1 wall of receivers 1 and 2 fed by transmitter 257.
    ASSERT_TRUE(jyt::store::Open(home + "/data/JYT/JytQoax/store.sqlite3"));
    // The store is filled and closed before the program starts, in the directory it is given as
    // XDG_DATA_HOME. Transmitter 257 is the simulated Camera: its MAC ends in 00:01:01, and 1 *
    // 256 + 1 = 257.
    jyt::store::SetDword("Walls/0", "Type", 0);
    jyt::store::SetString("Walls/0", "WallName", "Lobby");
    jyt::store::SetDword("Walls/0", "Rows", 2);
    jyt::store::SetDword("Walls/0", "Columns", 1);
    jyt::store::SetString("Walls/0", "RxName0", "1");
    jyt::store::SetString("Walls/0", "RxName1", "2");
    jyt::store::SetString("Walls/0", "TxName", "257");
    jyt::store::SetDword("Walls/0", "TxId", 257);
    jyt::store::Close();

    auto sim = lab.StartSimulator(1, {"--restart-ms", "500", "--rx", "name=Left,count=2", "--tx",
                                      "name=Camera,mac=02:4a:59:00:01:01,channel=5"});
    auto program = lab.Start(lab.PcNs(),
                             {"env", "XDG_RUNTIME_DIR=" + home + "/run", "XDG_DATA_HOME=" + home + "/data",
                              "XDG_STATE_HOME=" + home + "/state", kProgram, "--headless", "--interface",
                              jyt::lab::Lab::Interface()},
                             "headless");
    ASSERT_TRUE(jyt::lab::WaitForLine(program.log, std::vector<std::string>{"headless on"}, 10s).has_value()) << "the headless program did not start";

    const std::string transcript = lab.Dir() + "/control.transcript";
    std::ofstream out(transcript);
    Recorded c(home + "/run/JytQoax.control", out);
    ASSERT_TRUE(c.ok());
    bool connected = false;
    // Each try uses a fresh connection that is not recorded, which keeps repeated status replies
    // out of the transcript. The count must reach 3: two receivers and one transmitter.
    for (int i = 0; i < 100 && !connected; ++i) {
        jyt::control::ControlClient probe;
        if (probe.Connect(home + "/run/JytQoax.control"))
            if (auto s = probe.Call({{"request", "status"}}, 5s)) connected = s->value("connected", 0) == 3;
        if (!connected) std::this_thread::sleep_for(200ms);
    }
    ASSERT_TRUE(connected) << "the devices did not connect";

    // One image with a higher and one with a lower version than the other, differing only in the
    // version word. Once the first is installed, the second must be refused as a downgrade.
    const std::string image = lab.Dir() + "/rx-2.1.5.3.bin", old = lab.Dir() + "/rx-2.1.3.3.bin";
    const std::string text = lab.Dir() + "/readme.txt", walls = lab.Dir() + "/walls.qoa";
    WriteImage(image, 0x03051002);
    WriteImage(old, 0x03031002);
    std::ofstream(text) << "not an image\n";

    // The requests of docs/control.md, the refusals among them.
    EXPECT_EQ(c.Ask({{"request", "status"}, {"id", 1}})["ok"], true);
    EXPECT_EQ(c.Ask({{"request", "devices"}})["ok"], true);
    EXPECT_EQ(c.Ask({{"request", "walls"}, {"id", "walls-1"}})["ok"], true);
    EXPECT_EQ(c.Ask({{"request", "route"}, {"receiver", 1}, {"channel", 2}})["ok"], true);
    EXPECT_EQ(c.Ask({{"request", "route"}, {"receiver", 2}, {"transmitter", 257}, {"hdmi", 0}})["ok"], true);
    EXPECT_EQ(c.Ask({{"request", "route"}, {"receiver", 257}, {"channel", 3}})["error"], "wrong-role");
    EXPECT_EQ(c.Ask({{"request", "rename"}, {"device", 2}, {"name", "Right screen"}})["ok"], true);
    // This name has 19 characters and is refused, while the 12 of "Right screen" above are
    // accepted.
    EXPECT_EQ(c.Ask({{"request", "rename"}, {"device", 1}, {"name", "A name far too long"}})["error"], "too-long");
    EXPECT_EQ(c.Ask({{"request", "identify"}, {"device", 1}, {"on", true}})["ok"], true);
    EXPECT_EQ(c.Ask({{"request", "identify"}, {"device", 1}, {"on", "off"}})["ok"], true);
    EXPECT_EQ(c.Ask({{"request", "show-ids"}, {"on", false}})["ok"], true);
    EXPECT_EQ(c.Ask({{"request", "audio"}, {"device", 1}, {"on", false}})["ok"], true);
    EXPECT_EQ(c.Ask({{"request", "inspect"}, {"image", image}})["ok"], true);
    EXPECT_EQ(c.Ask({{"request", "inspect"}, {"image", text}})["error"], "no-header");
    EXPECT_EQ(c.Ask({{"request", "remembered"}})["ok"], true);
    json up = c.Ask({{"request", "upgrade"}, {"device", 1}, {"image", image}});
    // Ends the test here on a refusal, since the job number read next would not exist.
    ASSERT_EQ(up["ok"], true) << up.dump();
    const uint64_t job = up["jobs"][0]["job"];
    EXPECT_EQ(c.Ask({{"request", "progress"}, {"jobs", {job}}})["ok"], true);
    bool busy = true;
    // Waits up to about 30 s for the upgrades. A reply without a busy field counts as busy, so it
    // cannot end the wait early.
    for (int i = 0; i < 150 && busy; ++i) {
        std::this_thread::sleep_for(200ms);
        jyt::control::ControlClient probe;
        if (probe.Connect(home + "/run/JytQoax.control"))
            if (auto p = probe.Call({{"request", "progress"}}, 5s)) busy = p->value("busy", true);
    }
    EXPECT_FALSE(busy) << "the upgrades did not end";
    EXPECT_EQ(c.Ask({{"request", "progress"}})["ok"], true);
    // The job has ended by now, so it is known but can no longer be cancelled; 999 was never given
    // out and must get a different error.
    EXPECT_EQ(c.Ask({{"request", "cancel"}, {"job", job}})["error"], "too-late");
    EXPECT_EQ(c.Ask({{"request", "cancel"}, {"job", 999}})["error"], "unknown-job");
    EXPECT_EQ(c.Ask({{"request", "upgrade"}, {"device", 2}, {"image", old}})["error"], "downgrade");
    EXPECT_EQ(c.Ask({{"request", "upgrade"}, {"role", "rx"}, {"image", image}})["error"], "same-version");
    EXPECT_EQ(c.Ask({{"request", "inspect"}, {"image", old}})["ok"], true);
    EXPECT_EQ(c.Ask({{"request", "remembered"}})["ok"], true);
    EXPECT_EQ(c.Ask({{"request", "auto-upgrade"}, {"on", false}})["ok"], true);
    EXPECT_EQ(c.Ask({{"request", "forget"}, {"role", "rx"}})["ok"], true);
    EXPECT_EQ(c.Ask({{"request", "forget"}})["ok"], true);
    EXPECT_EQ(c.Ask({{"request", "remembered"}})["ok"], true);
    EXPECT_EQ(c.Ask({{"request", "auto-upgrade"}, {"on", "on"}})["ok"], true);
    EXPECT_EQ(c.Ask({{"request", "export"}, {"file", walls}})["ok"], true);
    // Reads back the file the export above has just written, once for each way of treating walls
    // that already exist.
    EXPECT_EQ(c.Ask({{"request", "import"}, {"file", walls}, {"existing", "replace"}})["ok"], true);
    EXPECT_EQ(c.Ask({{"request", "import"}, {"file", walls}})["ok"], true);
    EXPECT_EQ(c.Ask({{"request", "import"}, {"file", walls}, {"existing", "replace"}, {"conflicts", "ignore"}})["ok"],
              true);
    EXPECT_EQ(c.Ask({{"request", "walls"}})["ok"], true);
    EXPECT_EQ(c.Ask({{"request", "apply"}, {"wall", 0}})["ok"], true);
    EXPECT_EQ(c.Ask({{"request", "bind"}, {"wall", 0}, {"transmitter", 257}})["ok"], true);
    EXPECT_EQ(c.Ask({{"request", "apply"}, {"wall", 9}})["error"], "unknown-wall");
    EXPECT_EQ(c.Ask({{"request", "raise"}})["error"], "no-window");
    EXPECT_EQ(c.Ask({{"request", "metrics"}})["ok"], true);
    EXPECT_EQ(c.Ask({{"request", "log"}, {"limit", 5}})["ok"], true);
    EXPECT_EQ(c.Ask({{"request", "log"}, {"after", 3}, {"limit", 2001}})["error"], "out-of-range");

    // The shapes a client gets wrong.
    EXPECT_EQ(c.AskRaw("{\"request\":\"status\"")["error"], "bad-json");
    // Has to be sent as raw text, because a json object holds each key once and could not express
    // the repeated one.
    EXPECT_EQ(c.AskRaw("{\"request\":\"status\",\"request\":\"devices\"}")["error"], "bad-json");
    EXPECT_EQ(c.AskRaw("{\"request\":\"status\",\"id\":{\"a\":1}}")["error"], "bad-type");
    EXPECT_EQ(c.AskRaw("{\"request\":\"dance\",\"id\":7}")["error"], "unknown-request");
    EXPECT_EQ(c.AskRaw("{\"request\":\"route\",\"receiver\":1,\"channel\":2,\"colour\":1}")["error"], "unknown-field");
    EXPECT_EQ(c.AskRaw("{\"request\":\"route\",\"receiver\":1,\"channel\":10}")["error"], "out-of-range");
    EXPECT_EQ(c.AskRaw("{\"request\":\"reboot\",\"role\":\"all\"}")["error"], "bad-role");
    EXPECT_EQ(c.AskRaw("{\"request\":\"export\",\"file\":\"walls.qoa\"}")["error"], "bad-path");

    // A subscription: the snapshot, its end, then a reboot's removal and return.
    {
        // A second connection carries the subscription, while c stays silent until this block
        // ends, so their lines do not mix in the transcript.
        Recorded sub(home + "/run/JytQoax.control", out);
        ASSERT_TRUE(sub.ok());
        EXPECT_EQ(sub.Ask({{"request", "subscribe"}})["ok"], true);
        EXPECT_TRUE(sub.ReadUntil({"\"event\":\"snapshot-end\""}, 5s));
        EXPECT_EQ(sub.Ask({{"request", "reboot"}, {"device", 2}})["ok"], true);
        // Ask skips events that come before a reply, so this relies on the removal being sent
        // after it. Reading the removal first makes sure that the Connected event below belongs to
        // the device's return.
        EXPECT_TRUE(sub.ReadUntil({"\"event\":\"removed\""}, 5s));
        EXPECT_TRUE(sub.ReadUntil({"\"event\":\"device\"", "Connected"}, 15s));
        EXPECT_EQ(sub.Ask({{"request", "upgrade"}, {"device", 257}, {"image", image}, {"remember", false}})["ok"],
                  true);
        EXPECT_TRUE(sub.ReadUntil({"\"event\":\"upgrade\"", "\"done\":true"}, 20s));
        EXPECT_EQ(sub.Ask({{"request", "unsubscribe"}})["ok"], true);
    }
    EXPECT_EQ(c.Ask({{"request", "delete-walls"}, {"walls", {0}}})["ok"], true);
    EXPECT_EQ(c.Ask({{"request", "delete-walls"}, {"all", true}})["ok"], true);
    // Reset and reboot take devices away, so they come after everything that needs them connected.
    EXPECT_EQ(c.Ask({{"request", "reset"}, {"role", "tx"}})["ok"], true);
    EXPECT_EQ(c.Ask({{"request", "reboot"}, {"role", "rx"}})["ok"], true);
    // Closing writes out what is still buffered; without it the copy and the checker could see a
    // transcript cut short. c must not be used from here on.
    out.close();
    EXPECT_EQ(program.Stop(), 0);

    // The transcript against the schema; a copy stays in the build for reading.
    std::filesystem::copy_file(transcript, std::string(JYT_BINARY_DIR) + "/control.transcript",
                               std::filesystem::copy_options::overwrite_existing);
    const std::string check = "python3 '" + std::string(JYT_SOURCE_DIR) + "/scripts/check-control.py' '" +
                              JYT_SOURCE_DIR + "/docs/control.schema.json' '" + transcript + "' 2>&1";
    std::string report;
    FILE* p = popen(check.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[4096];
    // Reads to the end before pclose, so the checker can write its whole report, error output
    // included, without being cut off.
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) report.append(buf, n);
    const int status = pclose(p);
    // pclose returns a wait status, not an exit code: an exit code of 1 arrives as 256, and a
    // process ended by a signal has no exit code at all.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << report;
}
