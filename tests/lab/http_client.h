// SPDX-License-Identifier: GPL-3.0-or-later
// Clients of the network API for the lab tests, inside a lab namespace and
// bounded in time: curl (as an integrator uses it), a raw TCP client for
// malformed and hostile requests, and a small WebSocket client on Beast.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "tests/lab/lab.h"

namespace jyt::lab {

struct CurlReply {
    int status = 0;     // 0: no HTTP reply
    std::string head;   // the status line and headers
    std::string body;
};

// curl in the namespace (at most 10 s); extra are curl's own arguments.
inline CurlReply Curl(Lab& lab, const std::string& ns, const std::vector<std::string>& extra, const std::string& url) {
    std::vector<std::string> argv{"curl", "-s", "-i", "--max-time", "8", "-w", "\n%{http_code}"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(url);
    std::string out;
    lab.Run(ns, argv, &out);
    CurlReply r;
    const size_t nl = out.rfind('\n');
    if (nl == std::string::npos) return r;
    r.status = std::atoi(out.c_str() + nl + 1);
    out.resize(nl);
    const size_t split = out.find("\r\n\r\n");
    if (split == std::string::npos) return r;
    r.head = out.substr(0, split);
    r.body = out.substr(split + 4);
    return r;
}

// Sends bytes on a fresh TCP connection and reads until the server closes or
// wait passes; what came back, and whether the server closed.
struct RawReply {
    bool connected = false, closed = false;
    std::string text;
    std::chrono::milliseconds took{0};
};
inline int RawConnect(const std::string& ns, const std::string& address, int port) {
    EnterNetns in(ns);
    if (!in.ok()) return -1;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}
inline RawReply RawExchange(int fd, const std::string& bytes, std::chrono::milliseconds wait) {
    RawReply r;
    if (fd < 0) return r;
    r.connected = true;
    const auto start = std::chrono::steady_clock::now();
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;  // the server may close before it read everything
        sent += size_t(n);
    }
    timeval tv{0, 100000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char buf[65536];
    while (std::chrono::steady_clock::now() - start < wait) {
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n > 0) {
            r.text.append(buf, size_t(n));
        } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            r.closed = true;
            break;
        }
    }
    r.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    close(fd);
    return r;
}

// A WebSocket client on its own thread inside the namespace: collects every
// text message; Send queues a message. Every read is bounded (15 s) and the
// whole client ends after limit.
class WsClient {
public:
    // token empty: none sent (a page's session goes in headers, e.g. Cookie and Origin).
    WsClient(const std::string& ns, const std::string& address, int port, const std::string& token,
             std::chrono::seconds limit = std::chrono::seconds(40),
             std::vector<std::pair<std::string, std::string>> headers = {})
        : headers_(std::move(headers)), thread_([=, this] { Run(ns, address, port, token, limit); }) {}
    ~WsClient() {
        stop_ = true;
        thread_.join();
    }
    std::vector<std::string> Messages() {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    void Send(const std::string& text) {
        std::lock_guard lock(mutex_);
        outgoing_.push_back(text);
    }
    bool Opened() const { return opened_; }
    // Whether the server ended the socket (a read failed after it opened).
    bool Ended() const { return ended_; }
    std::string Error() {
        std::lock_guard lock(mutex_);
        return error_;
    }

private:
    void Run(std::string ns, std::string address, int port, std::string token, std::chrono::seconds limit) {
        namespace beast = boost::beast;
        namespace websocket = beast::websocket;
        EnterNetns in(ns);
        const auto end = std::chrono::steady_clock::now() + limit;
        try {
            boost::asio::io_context ioc;
            boost::asio::ip::tcp::socket socket(ioc);
            socket.connect({boost::asio::ip::make_address(address), uint16_t(port)});
            websocket::stream<boost::asio::ip::tcp::socket> ws(std::move(socket));
            ws.set_option(websocket::stream_base::decorator([token, this](websocket::request_type& req) {
                if (!token.empty()) req.set(beast::http::field::authorization, "Bearer " + token);
                for (const auto& [k, v] : headers_) req.set(k, v);
            }));
            ws.handshake(address, "/api/v1/ws");
            opened_ = true;
            // Asynchronous from here: the handshake may have read the first
            // events already, and a read must not block the sends.
            beast::flat_buffer buffer;
            bool failed = false, writing = false;
            std::string sending;
            std::function<void()> readOne = [&] {
                ws.async_read(buffer, [&](beast::error_code ec, size_t) {
                    if (ec) {
                        failed = true;
                        if (!stop_) ended_ = true;
                        return;
                    }
                    {
                        std::lock_guard lock(mutex_);
                        messages_.push_back(beast::buffers_to_string(buffer.data()));
                    }
                    buffer.consume(buffer.size());
                    readOne();
                });
            };
            readOne();
            while (!stop_ && !failed && std::chrono::steady_clock::now() < end) {
                if (!writing) {
                    std::lock_guard lock(mutex_);
                    if (!outgoing_.empty()) {
                        sending = outgoing_.front();
                        outgoing_.erase(outgoing_.begin());
                        writing = true;
                        ws.async_write(boost::asio::buffer(sending), [&](beast::error_code ec, size_t) {
                            writing = false;
                            if (ec) failed = true;
                        });
                    }
                }
                ioc.restart();
                ioc.run_for(std::chrono::milliseconds(50));
            }
            beast::error_code ignored;
            ws.next_layer().close(ignored);
            ioc.restart();
            ioc.run_for(std::chrono::milliseconds(100));  // the pending read ends with its error
        } catch (const std::exception& e) {
            std::lock_guard lock(mutex_);
            error_ = e.what();
        }
    }

    std::mutex mutex_;
    std::vector<std::string> messages_, outgoing_;
    std::string error_;
    std::atomic<bool> stop_{false}, opened_{false}, ended_{false};
    std::vector<std::pair<std::string, std::string>> headers_;
    std::thread thread_;
};

}  // namespace jyt::lab
