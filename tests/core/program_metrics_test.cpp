// SPDX-License-Identifier: GPL-3.0-or-later
// The program's metrics: each counter moves where its event happens, the
// device and connection gauges are read from their sources, and the whole
// exposition is valid text format.
#include "app/program_metrics.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "common/metrics.h"
#include "common/version.h"
#include "control/handler.h"
#include "devices/upgrade_service.h"
#include "devices/upgrade_tracker.h"
#include "discovery_fixture.h"
#include "exposition_check.h"
#include "model/device_record.h"
#include "net/connection_server.h"
#include "net/notice.h"
#include "store/store.h"

namespace jyt::test {
namespace {

using namespace std::chrono_literals;

// Polls every 5 ms. The condition is tested before the clock, so one that already holds returns
// without a pause, and it is tested at least once even with a limit of 0.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
    // The steady clock keeps the limit right when the system time is changed during the wait.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// A TCP connection from 127.0.0.1 to the listener; -1 when it cannot be made.
int ConnectLoopback(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Success means that the kernel finished the handshake; the program may not have accepted the
    // connection yet, which is why callers wait for a count afterwards. If socket failed, connect
    // fails on the -1 as well and the same branch handles it.
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Notices are not shown in these tests.
class NoNotices : public NoticePresenter {
public:
    // Reports the notice as closed at once, so that work waiting for the user to close it goes on.
    // Calling an empty std::function would throw, hence the test.
    void Present(std::string, std::string, std::function<void()> closed) override {
        if (closed) closed();
    }
};

// The presenter is registered by address and is a member of the fixture, so TearDown must
// unregister it before the fixture is destroyed.
class ProgramMetricsTest : public DiscoveryTest {
protected:
    void SetUp() override {
        DiscoveryTest::SetUp();
        SetNoticePresenter(&notices);
    }
    void TearDown() override {
        // Stops the listener even when a failed ASSERT made a case leave before its own stop. The
        // base fixture is torn down last, after everything that was set up on top of it.
        net::StopConnectionListener();
        devices::ResetUpgradesForTest();
        control::SetMode(control::Mode::Offline);
        SetNoticePresenter(nullptr);
        DiscoveryTest::TearDown();
    }

public:
    // Starts the listener on loopback: the per-peer bound at 1, or only the local network (10.77.0.x).
    uint16_t Listen(bool localOnly) {
        net::ListenerOptions o;
        // Port 0 lets the kernel choose a free port, so the tests do not collide with a running
        // program; the chosen one is read back below.
        o.port = 0;
        o.bindAddress = htonl(INADDR_LOOPBACK);
        o.maxPerPeer = 1;
        o.localNetworkOnly = localOnly;
        // An EXPECT, because ASSERT returns without a value and cannot be used in a function that
        // returns the port.
        EXPECT_TRUE(net::StartConnectionListener(o));
        return net::ConnectionListenerPort();
    }
    NoNotices notices;
};

// One event each, and the one series that counts it.
TEST_F(ProgramMetricsTest, CountersMoveWhereTheEventsHappen) {
    struct Case {
        const char* event;
        // Takes the fixture as an argument, so it can reach only public members: the class that
        // TEST_F derives may not use protected ones through a ProgramMetricsTest reference. That
        // is why Listen is public.
        std::function<void(ProgramMetricsTest&)> happen;
        const char* metric;
        metrics::Labels labels;
    };
    // The cases run in order on one fixture, and each finds what the earlier ones left. The case
    // that fills the address table must therefore come after the one that expects an address to be
    // given.
    const Case cases[] = {
        {"a connection over the per-peer bound",
         [](ProgramMetricsTest& t) {
             const uint16_t port = t.Listen(false);
             const int held = ConnectLoopback(port);
             // The first connection must be registered before the second is made, or the bound is
             // not yet reached.
             ASSERT_TRUE(WaitFor([] { return net::CurrentConnectionCounts().total == 1; }));
             const int second = ConnectLoopback(port);
             // The counters move some time after connect has returned, so wait here; otherwise the
             // comparison after the case could come too early.
             ASSERT_TRUE(WaitFor([] {
                 return metrics::CounterValue("jytqoax_device_connections_accepted_total") > 0 &&
                        metrics::CounterValue("jytqoax_device_connections_refused_total", {{"reason", "per-peer"}}) > 0;
             }));
             close(second);
             close(held);
             // Frees the listener for the next case, which starts it with other options.
             net::StopConnectionListener();
         },
         "jytqoax_device_connections_refused_total", {{"reason", "per-peer"}}},
        {"a connection from outside the local network",
         [](ProgramMetricsTest& t) {
             const int fd = ConnectLoopback(t.Listen(true));
             ASSERT_TRUE(WaitFor([] {
                 return metrics::CounterValue("jytqoax_device_connections_refused_total", {{"reason", "not-local"}}) > 0;
             }));
             close(fd);
             net::StopConnectionListener();
         },
         "jytqoax_device_connections_refused_total", {{"reason", "not-local"}}},
        {"a transmitter's announce", [](ProgramMetricsTest&) { Announce{.role = 2}.Send(); },
         "jytqoax_announces_received_total", {{"role", "transmitter"}}},
        {"a datagram too short for an announce",
         [](ProgramMetricsTest&) {
             auto d = Announce{}.Datagram();
             // The datagram itself is complete; just the length of 40 makes it too short, so the
             // drop is not due to its content.
             net::HandleDatagram(d.data(), 40);
         },
         "jytqoax_announces_dropped_total", {{"reason", "malformed"}}},
        {"a new device's announce", [](ProgramMetricsTest&) { Announce{.stationId = 0x10}.Send(); },
         "jytqoax_address_assignments_total", {{"outcome", "given"}}},
        {"a new device's announce with every address taken",
         [](ProgramMetricsTest&) {
             // Station 0x11 is new here. Station 0x10 was given an address in the case before and
             // would not stand for a new device.
             for (int i = 0; i < net::kAddressTableSize; ++i) net::g_addressInUse[i] = 1;
             Announce{.stationId = 0x11}.Send();
         },
         "jytqoax_address_assignments_total", {{"outcome", "none-free"}}},
        {"an upgrade with a missing image",
         [](ProgramMetricsTest&) {
             // Role 1 and state 2 make device 7 a connected receiver, so that the missing image is
             // what is left to refuse.
             store::WriteDword("", 7, "Role", 1);
             store::WriteDword("", 7, "State", 2);
             devices::UpgradeDevice(7, "/nonexistent/image.bin", model::Role::Receiver, true);
             // The upgrade ends outside this call, so its outcome is waited for before the counter
             // is compared.
             ASSERT_TRUE(devices::WaitForUpgrades(5s));
         },
         "jytqoax_upgrades_total", {{"outcome", "refused"}}},
        {"a rename of an unknown device",
         [](ProgramMetricsTest&) {
             control::SetMode(control::Mode::Headless);
             control::Session s;
             // The line is valid JSON with a known request, so it is counted under its own kind,
             // rename; the line that is no JSON below has no kind to read and goes under invalid.
             control::HandleLine(R"({"request":"rename","device":4242,"name":"X"})", s);
             control::SetMode(control::Mode::Offline);
         },
         "jytqoax_control_requests_total", {{"kind", "rename"}, {"status", "unknown-device"}}},
        {"a line that is no JSON",
         [](ProgramMetricsTest&) {
             control::Session s;
             control::HandleLine("{nope", s);
         },
         "jytqoax_control_requests_total", {{"kind", "invalid"}, {"status", "bad-json"}}},
        {"a status request", [](ProgramMetricsTest&) {
             control::Session s;
             control::HandleLine(R"({"request":"status"})", s);
         },
         "jytqoax_control_requests_total", {{"kind", "status"}, {"status", "ok"}}},
    };
    DescribeProgramMetrics();
    // Rendered before any case has run, so a HELP line found in it comes from the description and
    // not from an event.
    const std::string described = metrics::RenderText();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        // Described, so that a misspelt name at the counting place shows here.
        EXPECT_NE(described.find(std::string("# HELP ") + c.metric + " "), std::string::npos);
        // Counters live as long as the process and earlier tests may have moved them, so the
        // difference is checked. Exactly one more also catches an event that is counted twice.
        const uint64_t before = metrics::CounterValue(c.metric, c.labels);
        c.happen(*this);
        EXPECT_EQ(metrics::CounterValue(c.metric, c.labels), before + 1);
    }
}

// Each attempt of an upgrade ends once: the row's later changes do not count
// it again, a cancelled queued upgrade is its own outcome.
TEST_F(ProgramMetricsTest, UpgradeOutcomesCountOncePerAttempt) {
    auto count = [](const char* outcome) { return metrics::CounterValue("jytqoax_upgrades_total", {{"outcome", outcome}}); };
    const uint64_t refused = count("refused"), cancelled = count("cancelled");
    devices::UpgradeRequest request;
    request.stationId = 9;
    // Rows 1001 and 1002 are two attempts for the same station 9: the count goes by attempt, not
    // by device.
    devices::tracker::AddRow(1001, request, 0);
    devices::tracker::Notify(1001);
    devices::tracker::Finished(1001, devices::UpgradeResult::MissingFile, false, false);
    // Row 1001 has already finished, so this announce must not give it a second outcome.
    devices::tracker::Announced(9, 0x03041002);  // no upgrade of it waits: nothing changes
    devices::tracker::AddRow(1002, request, 0);
    // Abandoned with both flags true must raise cancelled alone; refused stays at the one from row
    // 1001.
    devices::tracker::Finished(1002, devices::UpgradeResult::Abandoned, true, true);
    EXPECT_EQ(count("refused"), refused + 1);
    EXPECT_EQ(count("cancelled"), cancelled + 1);
    devices::tracker::Reset();
}

// The exposition as a scraper reads it, with the devices of the records.
TEST_F(ProgramMetricsTest, ExpositionIsValidTextWithTheDevicesOfTheRecords) {
    struct Device {
        uint32_t id, role, state;
    };
    // Role 1 is a receiver and 2 a transmitter; states 0 to 3 are init, ip-setting, connected and
    // upgrading. Devices 1 and 2 thus make two connected receivers, while 257 is a transmitter in
    // ip-setting.
    const Device devices[] = {{1, 1, 2}, {2, 1, 2}, {3, 1, 0}, {4, 1, 3}, {257, 2, 1}, {258, 2, 2},
                              {300, 0, 2} /* no role yet: not a receiver or transmitter */};
    for (const Device& d : devices) {
        store::WriteDword("", d.id, "StationID", d.id);
        store::WriteDword("", d.id, "Role", d.role);
        store::WriteDword("", d.id, "State", d.state);
    }
    StartProgramMetrics();
    // Label values that need escaping, and a counter with two labels.
    metrics::Add("jytqoax_control_requests_total", {{"kind", "a\"b\\c\nd"}, {"status", "ok"}});
    const std::string text = metrics::RenderText();
    // The text is already a finished string, so stopping here does not change what is parsed
    // below, and a failed check cannot leave the metrics running.
    StopProgramMetrics();
    const Exposition e = ParseExposition(text);
    EXPECT_TRUE(e.problems.empty()) << ::testing::PrintToString(e.problems) << "\n" << text;
    for (const auto& [family, type] : e.types) {
        // The search from position 0 gives 0 just when the name begins with the prefix.
        EXPECT_EQ(family.rfind("jytqoax_", 0), 0u) << family;
        EXPECT_TRUE(e.helped.count(family)) << family << " has no help line";
        if (type == "counter") {
            // The suffix is six characters long. A name with the prefix checked above has at least
            // eight, so the subtraction does not wrap.
            EXPECT_EQ(family.substr(family.size() - 6), "_total") << family;
        }
    }
    struct Expect {
        const char* role;
        const char* state;
        double count;
    };
    // Two roles times four states make eight series, those with no device included. The counts add
    // up to 6 for the 7 records, because device 300 has no role.
    const Expect expected[] = {
        {"receiver", "init", 1},          {"receiver", "ip-setting", 0},    {"receiver", "connected", 2},
        {"receiver", "upgrading", 1},     {"transmitter", "init", 0},       {"transmitter", "ip-setting", 1},
        {"transmitter", "connected", 1},  {"transmitter", "upgrading", 0},
    };
    for (const Expect& x : expected)
        EXPECT_EQ(e.Value("jytqoax_devices", {{"role", x.role}, {"state", x.state}}), x.count) << x.role << " " << x.state;
    // Several records say connected, yet no listener runs in this test: the gauge follows real
    // connections, not the records.
    EXPECT_EQ(e.Value("jytqoax_device_connections"), 0);
    EXPECT_EQ(e.Value("jytqoax_build_info", {{"version", ProgramVersion()}}), 1);
    // The present time in Unix seconds is above this bound; an uptime or a value left at 0 would
    // fail.
    EXPECT_GT(e.Value("jytqoax_start_time_seconds"), 1.7e9);
    // Looked up with the raw quote, backslash and line feed, so it is found only if rendering
    // escapes them and the parser turns them back.
    EXPECT_EQ(e.Value("jytqoax_control_requests_total", {{"kind", "a\"b\\c\nd"}, {"status", "ok"}}), 1);
    EXPECT_EQ(e.Value("jytqoax_upgrades_total", {{"outcome", "no-answer"}}), 0) << "known outcomes start at 0";
}

// The checker itself: each broken text is caught, so a pass above means something.
TEST(ExpositionCheck, CatchesBrokenTexts) {
    // The rules behind some of the cases: a metric name may not start with a digit, label names
    // with two leading underscores are reserved, a label value knows just the escapes for
    // backslash, quote and line feed, and the samples of a family must stand together.
    const struct {
        const char* fault;
        const char* text;
    } cases[] = {
        {"sample before its TYPE", "a_total 1\n# TYPE a_total counter\n"},
        {"sample without TYPE", "a 1\n"},
        {"series twice", "# TYPE a gauge\na{x=\"1\"} 1\na{x=\"1\"} 2\n"},
        {"bad metric name", "# TYPE 1a gauge\n1a 1\n"},
        {"bad label name", "# TYPE a gauge\na{__x=\"1\"} 1\n"},
        {"bad escape", "# TYPE a gauge\na{x=\"\\t\"} 1\n"},
        {"unterminated label value", "# TYPE a gauge\na{x=\"1} 1\n"},
        {"bad value", "# TYPE a gauge\na 1,5\n"},
        {"no value", "# TYPE a gauge\na\n"},
        {"second TYPE", "# TYPE a gauge\n# TYPE a gauge\na 1\n"},
        {"family split", "# TYPE a gauge\na 1\n# TYPE b gauge\nb 1\na{x=\"2\"} 1\n"},
        {"stray line", "# TYPE a gauge\na 1\n\n"},
        {"no final newline", "# TYPE a gauge\na 1"},
    };
    for (const auto& c : cases) EXPECT_FALSE(ParseExposition(c.text).problems.empty()) << c.fault;
    // The opposite check, with unusual but valid parts: escapes in the help text, an escaped
    // quote, an empty label value, an exponent and a timestamp. Without it a checker that refuses
    // everything would pass the loop above.
    EXPECT_TRUE(ParseExposition("# HELP a A \\\\ b\\n\n# TYPE a gauge\na{x=\"\\\"\",y=\"\"} -1.5e3 1700000000\n").problems.empty());
}

// The metrics request: the running program's exposition; jytq alone has none to give.
TEST_F(ProgramMetricsTest, MetricsRequestNeedsTheRunningProgram) {
    control::Session s;
    // No mode has been set in this test yet, and TearDown leaves Offline behind, so the request is
    // answered without a running program.
    nlohmann::json offline = nlohmann::json::parse(control::HandleLine(R"({"request":"metrics"})", s));
    EXPECT_EQ(offline["error"], "no-instance");
    control::SetMode(control::Mode::Headless);
    StartProgramMetrics();
    nlohmann::json reply = nlohmann::json::parse(control::HandleLine(R"({"request":"metrics","id":3})", s));
    // Stopped before the ASSERT below, which would otherwise return from the test with the metrics
    // still started.
    StopProgramMetrics();
    // An ASSERT, since a refused reply has no metrics text and reading it as a string further down
    // would throw.
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    EXPECT_EQ(reply["id"], 3);
    const Exposition e = ParseExposition(reply["metrics"].get<std::string>());
    EXPECT_TRUE(e.problems.empty()) << ::testing::PrintToString(e.problems);
    EXPECT_EQ(e.types.at("jytqoax_devices"), "gauge");
    // The offline refusal was counted before this render.
    EXPECT_GE(e.Value("jytqoax_control_requests_total", {{"kind", "metrics"}, {"status", "no-instance"}}), 1);
}

}  // namespace
}  // namespace jyt::test
