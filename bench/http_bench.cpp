// SPDX-License-Identifier: GPL-3.0-or-later
// The network API under load, in a network namespace of its own (root; the
// process unshares its network, so nothing leaves loopback there): the
// listener of this process with 254 device records whose connections are
// in-memory sinks, driven by 20 keep-alive clients.
//   route p50/p99 (goal p99 < 10 ms), full device list p99 (< 50 ms),
//   device change to SSE and to WebSocket event p99 (< 50 ms),
//   1000 idle event clients held (< 50 MB more resident memory, route p99 unchanged).
//
// build/bench/http_bench [requests per client]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include "bench/latency_report.h"
#include "common/endpoint.h"
#include "common/texts.h"
#include "control/handler.h"
#include "http/server.h"
#include "model/events.h"
#include "net/connections.h"
#include "store/store.h"
#include "tests/core/temp_store.h"

using namespace std::chrono_literals;
using namespace jyt;
using nlohmann::json;
using Clock = std::chrono::steady_clock;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Fills a temporary store with device records, starts the HTTP server inside this process and
// measures it in stages from clients that connect over loopback. The stages run in order: request
// load, device changes seen by two event readers, then the same route load beside a crowd of idle
// event clients. The namespace, the loopback link and the token must exist before the first
// client, since KeepAlive and RawEventClient both connect to kPort and send g_token. Each stage
// collects its latencies in a vector, which Report turns into one table row. As server and clients
// share the process, the memory figure covers both sides.
constexpr uint16_t kPort = 18080;
// Set in main before any client thread starts and only read afterwards, so it needs no lock.
std::string g_token;

using jyt::bench::Ms;
using jyt::bench::Report;

// Resident memory as the kernel reports it, in kB. The text after the six characters of "VmRSS:"
// starts with blanks, which atol skips; without such a line the result is 0.
long RssKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// One persistent connection for one request at a time. ioc is declared before socket because the
// socket is built on it and must be destroyed first. The buffer lives as long as the connection,
// since a read may take in bytes past the end of one response.
struct KeepAlive {
    asio::io_context ioc;
    tcp::socket socket{ioc};
    beast::flat_buffer buffer;
    KeepAlive() { socket.connect({asio::ip::make_address("127.0.0.1"), kPort}); }
    // Sends one request, waits for the complete response and returns its status code; the response
    // body is read and dropped. Failures of the connection throw instead of returning a code.
    int Call(bhttp::verb verb, const std::string& target, const std::string& body = "") {
        // 11 means HTTP/1.1, where the connection stays open by default and the next call can
        // reuse it.
        bhttp::request<bhttp::string_body> req{verb, target, 11};
        req.set(bhttp::field::host, "127.0.0.1");
        req.set(bhttp::field::authorization, "Bearer " + g_token);
        req.body() = body;
        // Derives Content-Length from the body, so it has to come after the body is set.
        req.prepare_payload();
        bhttp::write(socket, req);
        bhttp::response<bhttp::string_body> res;
        bhttp::read(socket, buffer, res);
        return res.result_int();
    }
};

// clients (20) with n requests each, make(client, i) the request; latencies in ms.
std::vector<double> Load(int n, const std::function<int(KeepAlive&, int, int)>& one, int clients = 20) {
    std::vector<double> all;
    std::mutex m;
    std::vector<std::thread> threads;
    std::atomic<int> bad{0};
    for (int t = 0; t < clients; ++t)
        threads.emplace_back([&, t] {
            // Connects before the first clock reading, so connection setup is in no sample.
            KeepAlive c;
            // Samples stay local to the thread and are merged once at the end, so the shared lock
            // never falls inside a measured request.
            std::vector<double> mine;
            for (int i = 0; i < n; ++i) {
                const auto t0 = Clock::now();
                // An answer other than 200 is counted, but its latency still enters the samples;
                // the printed count tells how many there are.
                if (one(c, t, i) != 200) ++bad;
                mine.push_back(Ms(Clock::now() - t0));
            }
            std::lock_guard lock(m);
            all.insert(all.end(), mine.begin(), mine.end());
        });
    for (auto& th : threads) th.join();
    if (bad) std::printf("(%d requests not answered 200)\n", bad.load());
    return all;
}

// Sends the event request on a plain socket and returns without reading the answer, so a caller
// can hold many streams without a thread for each. The caller owns the descriptor and closes it;
// -1 means that connecting or sending failed.
int RawEventClient() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(kPort);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    const std::string req = "GET /api/v1/events HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + g_token + "\r\n\r\n";
    if (send(fd, req.data(), req.size(), MSG_NOSIGNAL) != ssize_t(req.size())) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

int main(int argc, char** argv) {
    // An argument that is no number gives 0 and so runs as 10, the least per client.
    const int perClient = argc > 1 ? std::max(10, std::atoi(argv[1])) : 250;
    // Has to happen while the process has a single thread: unshare moves the calling thread, and
    // threads created later inherit its namespace.
    if (geteuid() != 0 || unshare(CLONE_NEWNET) != 0) {
        std::fprintf(stderr, "http_bench: needs root (it runs in a network namespace of its own)\n");
        return 77;
    }
    if (std::system("ip link set lo up") != 0) return 1;
    // Both ends of each connection are descriptors of this process, so 1000 event clients alone
    // take about 2000.
    rlimit files{8192, 8192};
    setrlimit(RLIMIT_NOFILE, &files);
    signal(SIGPIPE, SIG_IGN);

    TempStore store;
    SetTextFilePath("");
    control::SetMode(control::Mode::Headless);
    std::vector<uint32_t> connections, rx;
    for (uint32_t k = 1; k <= 254; ++k) {
        const uint32_t id = 0x100000 + k;
        connections.push_back(net::AddTestConnection([](const uint8_t*, size_t) {}));
        // Devices 1 to 244 get role 1 and go into rx as route targets; 245 to 254 get role 2.
        const bool isTx = k > 244;
        store::Batch b;
        store::WriteDword("", id, "StationID", id);
        store::WriteDword("", id, "Role", isTx ? 2 : 1);
        store::WriteDword("", id, "State", 2);
        store::WriteDword("", id, "Socket", connections.back());
        store::WriteString("", id, "DeviceName", "Device " + std::to_string(k));
        store::WriteString("", id, "IPAddress", "10.77.0." + std::to_string(k));
        store::WriteString("", id, "MacAddress", "02:4A:59:10:00:" + std::to_string(k));
        store::WriteString("", id, "FirmwareVersion", "2.1.4.3");
        if (!isTx) rx.push_back(id);
    }
    control::Session session;
    // The token comes from the reply to a control command; a reply without one makes the
    // conversion to a string throw here.
    g_token = json::parse(control::HandleLine(R"({"request":"token-create","name":"bench"})", session))["token"];

    http::HttpOptions options;
    options.listen.push_back(*ParseEndpoint("127.0.0.1:" + std::to_string(kPort)));
    // Both caps leave room for the 1000 idle event clients, and this one also for the 20 load
    // clients beside them.
    options.maxConnections = 1300;
    options.maxEventClients = 1100;
    std::string error;
    if (!http::StartHttpServer(options, &error, nullptr)) {
        std::fprintf(stderr, "http_bench: %s\n", error.c_str());
        return 1;
    }
    std::printf("## Network API, 254 device records, 20 keep-alive clients\n\n");
    std::printf("| measure | samples | p50 ms | p99 ms | max ms | goal |\n|---|---|---|---|---|---|\n");
    // Spreads the requests over the receivers, each client starting at its own offset. With 250
    // requests per client, client 1 starts at index 250 % 244 = 6. The last stage uses the same
    // function, so its row compares directly with the first.
    auto route = [&](KeepAlive& c, int t, int i) {
        const uint32_t r = rx[size_t(t * perClient + i) % rx.size()];
        return c.Call(bhttp::verb::post, "/api/v1/request",
                      json{{"request", "route"}, {"receiver", r}, {"channel", i % 10}}.dump());
    };
    Report("route (POST /api/v1/request)", Load(perClient, route), 10);
    Report("full device list (GET /api/v1/devices)",
           Load(std::max(10, perClient / 5), [](KeepAlive& c, int, int) { return c.Call(bhttp::verb::get, "/api/v1/devices"); }),
           50);
    Report("full device list, one client alone",
           Load(std::max(10, perClient / 5), [](KeepAlive& c, int, int) { return c.Call(bhttp::verb::get, "/api/v1/devices"); }, 1),
           50);

    // A device change to its event on SSE and on the WebSocket.
    {
        const int changes = 200;
        // Indexed by the change number k. Each reader writes only its own vector, and main reads
        // them after joining both; a slot left at the zero time means the event was not seen.
        std::vector<Clock::time_point> sent(changes), sse(changes), ws(changes);
        std::atomic<bool> stop{false};
        int sseFd = RawEventClient();
        std::thread sseReader([&] {
            // Kept across reads, because a stream read can end in the middle of an event.
            std::string got;
            char buf[65536];
            while (!stop) {
                pollfd p{sseFd, POLLIN, 0};
                // The 50 ms timeout lets the loop notice stop even when no data arrives.
                if (poll(&p, 1, 50) <= 0) continue;
                const ssize_t n = recv(sseFd, buf, sizeof buf, 0);
                if (n <= 0) break;
                got.append(buf, size_t(n));
                size_t at;
                while ((at = got.find("\"name\":\"m")) != std::string::npos) {
                    // The marker is 9 characters long and the change number follows it:
                    // "name":"m17" gives 17. The stored names begin with "Device", so the first
                    // burst doesn't match.
                    const int k = std::atoi(got.c_str() + at + 9);
                    if (k >= 0 && k < changes) sse[size_t(k)] = Clock::now();
                    got.erase(0, at + 9);
                }
            }
        });
        asio::io_context ioc;
        beast::websocket::stream<tcp::socket> w(ioc);
        w.next_layer().connect({asio::ip::make_address("127.0.0.1"), kPort});
        // Must be set before the handshake, as it adds the token to the upgrade request.
        w.set_option(beast::websocket::stream_base::decorator(
            [](beast::websocket::request_type& r) { r.set(bhttp::field::authorization, "Bearer " + g_token); }));
        w.handshake("127.0.0.1", "/api/v1/ws");
        std::thread wsReader([&] {
            try {
                for (;;) {
                    beast::flat_buffer b;
                    // Returns one whole message, so nothing is carried over to the next round. It
                    // throws once the socket is shut down, which is how this thread ends.
                    w.read(b);
                    const std::string m = beast::buffers_to_string(b.data());
                    const size_t at = m.find("\"name\":\"m");
                    if (at != std::string::npos) {
                        const int k = std::atoi(m.c_str() + at + 9);
                        if (k >= 0 && k < changes) ws[size_t(k)] = Clock::now();
                    }
                }
            } catch (const std::exception&) {
            }
        });
        std::this_thread::sleep_for(500ms);  // both first bursts
        for (int k = 0; k < changes; ++k) {
            // With 200 changes and 244 receivers, each change goes to a different device.
            const uint32_t id = rx[size_t(k) % rx.size()];
            store::WriteString("", id, "DeviceName", "m" + std::to_string(k));
            // Taken between the store write and the publish, so the latency excludes the write.
            sent[size_t(k)] = Clock::now();
            model::Publish(model::DeviceChanged(id));
            std::this_thread::sleep_for(10ms);
        }
        std::this_thread::sleep_for(500ms);
        stop = true;
        beast::error_code ignored;
        // Wakes the WebSocket reader from its blocking read; the stop flag reaches only the SSE
        // reader.
        w.next_layer().shutdown(tcp::socket::shutdown_both, ignored);
        sseReader.join();
        wsReader.join();
        close(sseFd);
        std::vector<double> s, v;
        for (int k = 0; k < changes; ++k) {
            // Events that never arrived are left out, so a sample count below 200 shows the loss.
            if (sse[size_t(k)] != Clock::time_point()) s.push_back(Ms(sse[size_t(k)] - sent[size_t(k)]));
            if (ws[size_t(k)] != Clock::time_point()) v.push_back(Ms(ws[size_t(k)] - sent[size_t(k)]));
        }
        Report("device change to SSE event", s, 50);
        Report("device change to WebSocket event", v, 50);
    }

    // 1000 idle event clients.
    std::this_thread::sleep_for(300ms);
    // The baseline is taken before the idle clients connect.
    const long before = RssKiB();
    std::vector<int> idle;
    for (int i = 0; i < 1000; ++i)
        if (int fd = RawEventClient(); fd >= 0) idle.push_back(fd);
    // Each gets its head and the first burst; read it so nothing piles up.
    int ready = 0;
    const auto deadline = Clock::now() + 20s;
    std::vector<bool> done(idle.size(), false);
    while (ready < int(idle.size()) && Clock::now() < deadline) {
        for (size_t i = 0; i < idle.size(); ++i) {
            if (done[i]) continue;
            char buf[65536];
            // Doesn't wait, so a client without data can't hold up the others; it is tried again
            // in the next pass, until the deadline.
            const ssize_t n = recv(idle[i], buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0 && std::string_view(buf, size_t(n)).find("event: device") != std::string_view::npos) {
                done[i] = true;
                ++ready;
            }
        }
        std::this_thread::sleep_for(20ms);
    }
    const long after = RssKiB();
    std::printf("\n1000 idle event clients: %d held (first burst received), resident memory %+.1f MB "
                "(%.1f -> %.1f MB; goal < 50 MB more): %s\n\n",
                ready, double(after - before) / 1024.0, double(before) / 1024.0, double(after) / 1024.0,
                after - before < 50 * 1024 && ready == 1000 ? "met" : "MISSED");
    std::printf("| measure | samples | p50 ms | p99 ms | max ms | goal |\n|---|---|---|---|---|---|\n");
    // The idle clients stay connected during this load and are closed only afterwards.
    Report("route with 1000 idle event clients", Load(perClient, route), 10);
    for (int fd : idle) close(fd);
    http::StopHttpServer();
    for (uint32_t c : connections) net::EndTestConnection(c);
    return 0;
}
