// SPDX-License-Identifier: GPL-3.0-or-later
#include "http/server.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "common/log.h"
#include "common/metrics.h"
#include "control/handler.h"
#include "control/web_upload.h"
#include "http/event_feed.h"
#include "http/router.h"

namespace jyt::http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using asio::awaitable;
// Accepts TCP or TLS connections and speaks HTTP/1.1, server-sent events and WebSocket on them.
// StartHttpServer opens the acceptors and spawns a Listen coroutine for each; Listen spawns Serve
// per connection, which does the TLS handshake if needed and hands the stream to ServeHttp. That
// loop reads a request, has the router answer it on the worker pool through OnWorker, and writes
// the reply or turns the connection into an event stream. A connection's coroutines share one
// strand, so their common fields need no lock. Socket errors come back as values through kNoThrow.
// StopHttpServer takes it all down in a fixed order.
constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);

// Lives outside State, so the value outlasts a restart of the server. The router reads it through
// the lambda State gives it, at the time of the call.
std::atomic<bool> g_networkUp{false};

// Everything one run of the server owns. The coroutines hold plain references to it, so it must
// keep its address and outlive both the I/O threads and the worker jobs.
struct State {
    explicit State(const HttpOptions& o)
        : options(o), router(RouterConfig{o.metricsPublic, [] { return g_networkUp.load(); }}) {}
    HttpOptions options;
    asio::io_context ioc;
    // Control requests, token checks, metrics. Most of its threads wait (on the
    // handler's turn or a listing shared with other clients), so a burst of
    // dashboards polling the device list does not hold up a route behind it.
    asio::thread_pool work{16};
    // Empty means plain HTTP: Serve picks the stream type by it, and requests carry it to the
    // router as q.tls.
    std::optional<asio::ssl::context> tls;
    Router router;
    std::unique_ptr<EventFeed> feed = std::make_unique<EventFeed>();
    std::atomic<int> connections{0}, eventClients{0};
    // Image uploads being read (bodies up to 64 MiB, read before the
    // authentication): at most kMaxUploadsAtOnce, the others get 1 MiB.
    std::atomic<int> uploads{0};
    std::vector<std::unique_ptr<tcp::acceptor>> acceptors;
    std::vector<std::thread> threads;
    // Set while the connection limit is being hit, so that a flood of refused connections logs one
    // line instead of one each.
    std::atomic<bool> fullLogged{false};
};

// Guards g_state and g_plainOpen, which change together: callers of the status functions may be on
// other threads than the one starting or stopping.
std::mutex g_mutex;
State* g_state = nullptr;
std::string g_plainOpen;  // under g_mutex: plain HTTP beyond loopback, while running

// Completion handler of the spawned coroutines: e is null when one ended normally. Logging here
// keeps an exception in one connection from leaving ioc.run() and ending an I/O thread.
void LogException(std::exception_ptr e) {
    if (!e) return;
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        Log("HTTP: a connection ended on an error: %s", x.what());
    }
}

// Holds one place in a counter for as long as it lives. As a local of a coroutine it gives the
// place back on each way out, exceptions included.
struct Counted {
    std::atomic<int>& n;
    explicit Counted(std::atomic<int>& c, bool gauge) : n(c), gauge_(gauge) { Change(+1); }
    ~Counted() { Change(-1); }
    void Change(int d) {
        // fetch_add returns the value before the change, so d is added again: from 4, a Change(+1)
        // gives now = 5.
        const int now = n.fetch_add(d) + d;
        if (gauge_) metrics::Set("jytqoax_http_connections", {}, now);
    }
    bool gauge_;
};

// Runs job on the worker pool and resumes the coroutine on its own executor.
// The job is a named object of the caller's frame, not a temporary of the
// co_await expression: the compiler destroys such temporaries wrongly.
template <class R>
auto OnWorker(State& s, std::function<R()>& job) {
    // The signature void(R) makes co_await yield the job's result. The caller stays suspended
    // until the handler runs, which is why job, and what it captures by reference from that frame,
    // can be used from the worker thread.
    return asio::async_initiate<decltype(asio::use_awaitable), void(R)>(
        [&s, &job](auto handler) {
            // Read before the handler is moved into the posted lambda; it is the strand the
            // coroutine must continue on.
            auto ex = asio::get_associated_executor(handler);
            asio::post(s.work, [h = std::move(handler), &job, ex]() mutable {
                R r = job();
                // Calling the handler right here would resume the coroutine on the worker thread,
                // where its use of the stream would run beside the connection's strand.
                asio::post(ex, [h = std::move(h), r = std::move(r)]() mutable { std::move(h)(std::move(r)); });
            });
        },
        asio::use_awaitable);
}

bhttp::response<bhttp::string_body> MakeResponse(const ApiResponse& r, unsigned version, bool keepAlive) {
    bhttp::response<bhttp::string_body> res{bhttp::status(r.status), version};
    res.set(bhttp::field::server, "JytQoax");
    if (!r.contentType.empty()) res.set(bhttp::field::content_type, r.contentType);
    res.set(bhttp::field::cache_control, "no-store");
    // set replaces a field of the same name, so the answer's own headers win over the defaults
    // above: a web page's "Cache-Control: no-cache" takes the place of "no-store".
    for (const auto& [k, v] : r.headers) res.set(k, v);
    res.body() = r.body;
    res.keep_alive(keepAlive);
    // Derives Content-Length from the body, so it has to follow the assignment of the body.
    res.prepare_payload();
    return res;
}

// Builds the error replies the server gives without the router's answer: 400, 413, 426, 431 and
// 503.
ApiResponse Plain(int status, std::string_view code, std::string_view message) {
    ApiResponse r;
    r.status = status;
    r.body = control::Dump(control::ErrorReply(nullptr, code, message));
    return r;
}

// Sends one answer and returns whether that worked; on false the callers give the connection up.
// The time-out is set anew here because the one set for reading has been running since the request
// began.
template <class Sock>
awaitable<bool> Write(Sock& stream, const ApiResponse& r, unsigned version, bool keepAlive) {
    beast::get_lowest_layer(stream).expires_after(kRequestTimeout);
    if (r.head) {
        // The head of GET's answer, its Content-Length that of GET's body.
        bhttp::response<bhttp::empty_body> res{bhttp::status(r.status), version};
        res.set(bhttp::field::server, "JytQoax");
        if (!r.contentType.empty()) res.set(bhttp::field::content_type, r.contentType);
        res.set(bhttp::field::cache_control, "no-store");
        for (const auto& [k, v] : r.headers) res.set(k, v);
        res.keep_alive(keepAlive);
        // Set by hand: the body type is empty, and a length computed from it would be 0 instead of
        // that of GET's body.
        res.content_length(r.headLength);
        auto [ec, n] = co_await bhttp::async_write(stream, res, kNoThrow);
        co_return !ec;
    }
    // A named local, since async_write refers to the message until the last byte is out.
    auto res = MakeResponse(r, version, keepAlive);
    auto [ec, n] = co_await bhttp::async_write(stream, res, kNoThrow);
    co_return !ec;
}

// How often a stream opened with a session looks whether the session still
// lives (sign-out, expiry and a new password end it).
constexpr std::chrono::seconds kSessionCheck{1};

bool SessionEnded(State& s, const std::string& session);

// One event {"x", "{}"} becomes "event: x", "data: {}" and a blank line, which ends the event. The
// JSON must be on a single line: a line break within it would cut the data field short.
std::string SseBlock(const std::vector<StreamEvent>& events) {
    std::string out;
    for (const StreamEvent& e : events) out += "event: " + e.name + "\ndata: " + e.json + "\n\n";
    return out;
}

// The head of an event stream and its first comment; no length: the events
// run until either side closes.
constexpr std::string_view kEventsHead =
    "HTTP/1.1 200 OK\r\nServer: JytQoax\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
    "Connection: close\r\n\r\n: events of JytQoax\n\n";

// Feeds one client until it falls behind, its session ends or a write fails. The loop takes what
// is queued, sends it as one block, and sleeps on the timer when there is nothing; a push to the
// queue cancels the timer and so wakes it.
template <class Sock>
awaitable<void> ServeEvents(State& s, Sock& stream, const std::string& client, const std::string& session) {
    auto ex = co_await asio::this_coro::executor;
    auto timer = std::make_shared<asio::steady_timer>(ex);
    // The cancel is posted to the strand, so the timer is touched there whichever thread pushes.
    // It also cannot get lost: between Take and async_wait the loop does not suspend, so a cancel
    // posted meanwhile runs once the wait has begun. The timer is shared because the queue's
    // callback may outlast this frame.
    auto q = std::make_shared<EventQueue>([timer, ex] { asio::post(ex, [timer] { timer->cancel(); }); });
    beast::get_lowest_layer(stream).expires_after(kRequestTimeout);
    if (auto [ec, n] = co_await asio::async_write(stream, asio::buffer(kEventsHead), kNoThrow); ec) co_return;
    s.feed->Add(q);
    auto keepAliveAt = std::chrono::steady_clock::now() + kKeepAliveComment;
    for (;;) {
        std::vector<StreamEvent> events = q->Take();
        // Tested after Take and before sending: once events were dropped the stream has a gap, so
        // the ones in hand are not sent either.
        if (q->Dropped()) {
            Log("HTTP: event stream of %s closed: it fell too far behind", client.c_str());
            break;
        }
        if (SessionEnded(s, session)) {
            Log("HTTP: event stream of %s closed: its session ended", client.c_str());
            break;
        }
        std::string out;
        if (events.empty()) {
            const auto now = std::chrono::steady_clock::now();
            if (now < keepAliveAt) {
                // With a session the sleep is cut to a second at most: if the next comment is 12 s
                // away, the loop wakes after 1 s, checks the session and sleeps again. Without one
                // it sleeps up to the comment.
                timer->expires_at(session.empty() ? keepAliveAt : std::min(keepAliveAt, now + kSessionCheck));
                co_await timer->async_wait(kNoThrow);
                continue;  // woken by events, or time to look again
            }
            // A line starting with a colon is a comment that event-stream clients skip. Writing it
            // also makes a vanished client show up as a write error on a quiet stream.
            out = ": keep-alive\n\n";
        } else {
            out = SseBlock(events);
        }
        beast::get_lowest_layer(stream).expires_after(kRequestTimeout);
        if (auto [ec, n] = co_await asio::async_write(stream, asio::buffer(out), kNoThrow); ec) break;
        // Each write moves the next comment out by the full interval, so a busy stream carries
        // none.
        keepAliveAt = std::chrono::steady_clock::now() + kKeepAliveComment;
    }
    s.feed->Remove(q);
}

// What the two coroutines of a WebSocket share: ReadWebSocket reads requests, ServeWebSocket does
// the writing. Both hold it by shared_ptr, so the stream lives until the later of them ends.
template <class Sock>
struct WsClient {
    explicit WsClient(Sock&& s) : ws(std::move(s)) {}
    websocket::stream<Sock> ws;
    std::shared_ptr<asio::steady_timer> timer;
    // Carries change events and, under the name "reply", the answers to requests.
    std::shared_ptr<EventQueue> q;
    bool subscribed = true;  // a WebSocket starts with the change stream on
    bool readOnly = false;
    bool closed = false;
};

// Reads requests one at a time: the next message is read only after the reply to the last one is
// queued, so replies keep the order of requests. It doesn't write itself, as Beast allows one
// async_write at a time on a stream and ServeWebSocket may be in the middle of one.
template <class Sock>
awaitable<void> ReadWebSocket(State& s, std::shared_ptr<WsClient<Sock>> c) {
    for (;;) {
        beast::flat_buffer buffer;
        auto [ec, n] = co_await c->ws.async_read(buffer, kNoThrow);
        if (ec) break;
        std::string reply;
        if (!c->ws.got_text()) {
            reply = control::Dump(control::ErrorReply(nullptr, "bad-json", "send requests as text messages"));
            CountRequest("invalid", 400);
        } else {
            std::string text = beast::buffers_to_string(buffer.data());
            // Copied for the job, which runs on a worker thread and must not read the shared
            // fields there. The new subscription state comes back with the result and is stored on
            // the strand.
            const bool readOnly = c->readOnly;
            const bool subscribed = c->subscribed;
            std::function<std::pair<std::string, bool>()> job = [&text, readOnly, subscribed] {
                control::Session session;
                session.subscribed = subscribed;
                ControlOutcome out = HandleControlText(text, readOnly, session, true);
                CountRequest(out.kind, out.status);
                return std::make_pair(control::Dump(out.reply), session.subscribed);
            };
            std::pair<std::string, bool> done = co_await OnWorker(s, job);
            c->subscribed = done.second;
            reply = std::move(done.first);
        }
        if (!c->q->Push({"reply", std::move(reply)})) break;
    }
    // The flag goes first, then the wake-up: the writer looks at closed when its wait returns.
    c->closed = true;
    c->timer->cancel();
}

// Takes the stream over, completes the upgrade, starts the reader and then writes what the queue
// holds until either side ends.
template <class Sock>
awaitable<void> ServeWebSocket(State& s, Sock stream, bhttp::request<bhttp::string_body> req, bool readOnly,
                               std::string client, std::string session) {
    auto ex = co_await asio::this_coro::executor;
    auto c = std::make_shared<WsClient<Sock>>(std::move(stream));
    c->readOnly = readOnly;
    c->timer = std::make_shared<asio::steady_timer>(ex);
    c->q = std::make_shared<EventQueue>([t = c->timer, ex] { asio::post(ex, [t] { t->cancel(); }); });
    // The websocket stream brings time-outs of its own, set on the next line; the one left from
    // reading the request would otherwise cut the connection off.
    beast::get_lowest_layer(c->ws).expires_never();
    c->ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    c->ws.read_message_max(kMaxBodyBytes);
    c->ws.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& res) { res.set(bhttp::field::server, "JytQoax"); }));
    if (auto [ec] = co_await c->ws.async_accept(req, kNoThrow); ec) {
        Log("HTTP: WebSocket of %s not opened: %s", client.c_str(), ec.message().c_str());
        co_return;
    }
    // Added only after the handshake succeeded, so the early return above has nothing to remove.
    s.feed->Add(c->q);
    asio::co_spawn(ex, ReadWebSocket(s, c), LogException);
    while (!c->closed) {
        std::vector<StreamEvent> events = c->q->Take();
        if (c->q->Dropped()) {
            Log("HTTP: WebSocket of %s closed: it fell too far behind", client.c_str());
            break;
        }
        if (SessionEnded(s, session)) {
            Log("HTTP: WebSocket of %s closed: its session ended", client.c_str());
            break;
        }
        if (events.empty()) {
            // Without a session there is nothing to check regularly: a push or the reader's end
            // cancels the timer, and the hour is only an upper bound.
            c->timer->expires_after(session.empty() ? std::chrono::seconds(3600) : kSessionCheck);
            co_await c->timer->async_wait(kNoThrow);
            continue;
        }
        bool failed = false;
        for (const StreamEvent& e : events) {
            // An unsubscribed client still gets its replies; change events are taken from the
            // queue and thrown away, so they don't pile up.
            if (e.name != "reply" && !c->subscribed) continue;
            auto [ec, n] = co_await c->ws.async_write(asio::buffer(e.json), kNoThrow);
            if (ec) {
                failed = true;
                break;
            }
        }
        if (failed) break;
    }
    s.feed->Remove(c->q);
    beast::error_code ignored;
    // Makes the reader's pending async_read fail, upon which it ends and lets go of its share of
    // the client.
    beast::get_lowest_layer(c->ws).socket().close(ignored);
}

// A stream opened without a session has an empty string here and is not ended by this check.
bool SessionEnded(State& s, const std::string& session) {
    return !session.empty() && !s.router.Sessions().Find(session, SessionTable::Clock::now());
}

// All of Beast's HTTP errors share one category, so any of them serves for the comparison. Callers
// must test the specific errors, such as header_limit, before this one.
bool IsParseError(const beast::error_code& ec) { return ec.category() == bhttp::make_error_code(bhttp::error::bad_method).category(); }

// Serves the requests of one connection in turn until the client closes, asks for no keep-alive,
// sends something unreadable, or the connection becomes an event stream.
template <class Sock>
awaitable<void> ServeHttp(State& s, Sock stream, std::string client) {
    // Outlives the single request: bytes of the next one that were read along stay here for the
    // next round.
    beast::flat_buffer buffer;
    for (;;) {
        // A parser takes in one message only, hence a new one each round.
        bhttp::request_parser<bhttp::string_body> parser;
        parser.header_limit(kMaxHeaderBytes);
        parser.body_limit(kMaxBodyBytes);
        // One deadline for header and body together: it is not renewed between the two reads.
        beast::get_lowest_layer(stream).expires_after(kRequestTimeout);
        // The header first: an upload of a firmware image may be larger.
        auto [ec, n] = co_await bhttp::async_read_header(stream, buffer, parser, kNoThrow);
        if (!ec) {
            const std::string_view target = parser.get().target();
            bool upload = false;
            // The place is taken by the add itself, so two connections cannot both get the last
            // one. With a limit of 2, uploads finding 0 or 1 go ahead; one finding 2 undoes its
            // add in the branch below and keeps the ordinary body limit.
            if (parser.get().method() == bhttp::verb::post && target.substr(0, target.find('?')) == kUploadPath &&
                s.uploads.fetch_add(1) < kMaxUploadsAtOnce) {
                upload = true;
                parser.body_limit(control::kMaxUploadBytes);
            } else if (parser.get().method() == bhttp::verb::post && target.substr(0, target.find('?')) == kUploadPath) {
                s.uploads.fetch_sub(1);
            }
            std::tie(ec, n) = co_await bhttp::async_read(stream, buffer, parser, kNoThrow);
            // Given back whether or not the read succeeded, and before the request is handled: the
            // count covers reading only.
            if (upload) s.uploads.fetch_sub(1);
        }
        // The client hung up; nobody is left to answer. This must precede the general error
        // handling, where end_of_stream would pass for a parse error.
        if (ec == bhttp::error::end_of_stream || ec == asio::error::eof || ec == asio::ssl::error::stream_truncated) break;
        if (ec == beast::error::timeout) {
            // A keep-alive connection that merely sat idle has sent nothing of a request and is
            // closed without a log line.
            if (parser.got_some()) Log("HTTP: %s closed: its request did not arrive in time", client.c_str());
            break;
        }
        if (ec) {
            // Stays 0 for a failure of the connection itself, a reset for example: that is logged
            // but not answered.
            int status = 0;
            if (ec == bhttp::error::header_limit) status = 431;
            else if (ec == bhttp::error::body_limit) status = 413;
            else if (IsParseError(ec)) status = 400;
            Log("HTTP: bad request from %s: %s", client.c_str(), ec.message().c_str());
            if (status) {
                const ApiResponse r = status == 431   ? Plain(431, "too-large", "the request's header is over 1 MiB")
                                      : status == 413 ? Plain(413, "too-large", "the request's body is too large (1 MiB; 64 MiB for a firmware image)")
                                                      : Plain(400, "bad-http", "the request is not valid HTTP/1.1");
                CountRequest("invalid", status);
                // 11 stands for HTTP/1.1, since the request's own version may not have been
                // parsed. No keep-alive: after an error it is unknown where the next request would
                // begin.
                co_await Write(stream, r, 11, false);
            }
            break;
        }
        bhttp::request<bhttp::string_body> req = parser.release();
        ApiRequest q;
        q.method = std::string(req.method_string());
        q.target = std::string(req.target());
        q.authorization = std::string(req[bhttp::field::authorization]);
        q.client = client;
        q.body = std::move(req.body());  // up to an image's size: not copied
        q.cookie = std::string(req[bhttp::field::cookie]);
        q.csrf = std::string(req["X-CSRF-Token"]);
        q.origin = std::string(req[bhttp::field::origin]);
        q.host = std::string(req[bhttp::field::host]);
        q.ifNoneMatch = std::string(req[bhttp::field::if_none_match]);
        q.tls = s.tls.has_value();
        // q and job are locals of this frame, which stays suspended until the worker is done with
        // them.
        std::function<ApiResponse()> job = [&s, &q] { return s.router.Route(q); };
        ApiResponse r = co_await OnWorker(s, job);
        if (r.stream != Stream::None) {
            // The body was moved out of req above; the upgrade check and the handshake look only
            // at its head.
            if (r.stream == Stream::WebSocket && !websocket::is_upgrade(req)) {
                r = Plain(426, "not-websocket", "/api/v1/ws is a WebSocket: send an Upgrade request");
                r.headers.emplace_back("Upgrade", "websocket");
                CountRequest("ws", 426);
                if (!co_await Write(stream, r, req.version(), req.keep_alive())) break;
                continue;
            }
            if (s.eventClients.load() >= s.options.maxEventClients) {
                r = Plain(503, "busy", "too many event clients; try again later");
                r.headers.emplace_back("Retry-After", "5");
                CountRequest(r.kind.empty() ? "events" : "events", 503);
                co_await Write(stream, r, req.version(), false);
                break;
            }
            Counted events(s.eventClients, false);
            if (r.stream == Stream::Events) {
                CountRequest("events", 200);
                co_await ServeEvents(s, stream, client, r.session);
            } else {
                CountRequest("ws", 101);
                co_await ServeWebSocket(s, std::move(stream), std::move(req), r.readOnly, client, r.session);
            }
            // Not break: the shutdown after the loop uses stream, which a WebSocket has moved
            // away.
            co_return;
        }
        const bool keep = req.keep_alive();
        if (!co_await Write(stream, r, req.version(), keep) || !keep) break;
    }
    beast::error_code ignored;
    beast::get_lowest_layer(stream).socket().shutdown(tcp::socket::shutdown_both, ignored);
}

// Owns one connection from accept to close. The count is held by a local, so it covers the
// handshake as well as all requests.
awaitable<void> Serve(State& s, tcp::socket socket) {
    Counted open(s.connections, true);
    beast::error_code ec;
    // With ec a peer that is already gone does not throw here.
    const std::string client = socket.remote_endpoint(ec).address().to_string();
    if (!s.tls) {
        co_await ServeHttp(s, beast::tcp_stream(std::move(socket)), client);
        co_return;
    }
    beast::ssl_stream<beast::tcp_stream> stream(std::move(socket), *s.tls);
    beast::get_lowest_layer(stream).expires_after(kTlsHandshakeTimeout);
    if (auto [hec] = co_await stream.async_handshake(asio::ssl::stream_base::server, kNoThrow); hec) {
        Log("HTTP: TLS handshake with %s failed: %s", client.c_str(), hec.message().c_str());
        co_return;
    }
    co_await ServeHttp(s, std::move(stream), client);
}

awaitable<void> Listen(State& s, tcp::acceptor& acceptor) {
    for (;;) {
        // Each connection gets a strand of its own: two threads run the io_context, and the strand
        // keeps handlers of one connection from running at the same time.
        auto [ec, socket] = co_await acceptor.async_accept(asio::make_strand(s.ioc), kNoThrow);
        if (ec == asio::error::operation_aborted) co_return;
        if (ec) {
            // Out of descriptors, say: wait a little instead of spinning.
            asio::steady_timer pause(s.ioc, std::chrono::milliseconds(100));
            co_await pause.async_wait(kNoThrow);
            continue;
        }
        if (s.connections.load() >= s.options.maxConnections) {
            if (!s.fullLogged.exchange(true))
                Log("HTTP: %d connections open: further ones are closed at once", s.options.maxConnections);
            beast::error_code ignored;
            socket.close(ignored);
            continue;
        }
        // Room again: the next time the limit is reached it is logged once more.
        s.fullLogged = false;
        // Fetched beforehand, because the call below moves the socket in another argument and the
        // order of evaluating arguments is not fixed.
        auto ex = socket.get_executor();
        asio::co_spawn(ex, Serve(s, std::move(socket)), LogException);
    }
}

}  // namespace

bool StartHttpServer(const HttpOptions& options, std::string* error, std::string* notice) {
    // Comes before the checks, so a call with unusable options still ends the server that was
    // running.
    StopHttpServer();
    auto fail = [&](std::string why) {
        if (error) *error = std::move(why);
        return false;
    };
    if (options.listen.empty()) return true;
    if (options.tlsCert.empty() != options.tlsKey.empty())
        return fail("TLS needs both a certificate (--tls-cert) and a key (--tls-key)");
    const bool tls = !options.tlsCert.empty();
    std::string open;
    // Collects the addresses that would carry readable traffic; with TLS the text stays empty, and
    // so the refusal below and the warning in the notice do not apply.
    for (const Endpoint& e : options.listen)
        if (!tls && !e.Loopback()) open += (open.empty() ? "" : ", ") + e.Text();
    if (!open.empty() && !options.allowPlainHttp)
        return fail("plain HTTP on " + open +
                    " would let anyone on the network read tokens and requests: give --tls-cert and --tls-key, or "
                    "--allow-plain-http");
    DescribeHttpMetrics();
    metrics::Set("jytqoax_http_connections", {}, 0);
    // Held by unique_ptr until all has succeeded: a failure below destroys it with the acceptors
    // opened so far, and no thread uses it yet.
    auto s = std::make_unique<State>(options);
    if (tls) {
        s->tls.emplace(asio::ssl::context::tls_server);
        // What remains allowed is TLS 1.2 and later.
        s->tls->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                            asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                            asio::ssl::context::no_tlsv1_1);
        beast::error_code ec;
        // The certificate is loaded before the key, so that OpenSSL can refuse a key that does not
        // belong to it.
        s->tls->use_certificate_chain_file(options.tlsCert, ec);
        if (ec) return fail("the TLS certificate " + options.tlsCert + " cannot be used: " + ec.message());
        s->tls->use_private_key_file(options.tlsKey, asio::ssl::context::pem, ec);
        if (ec) return fail("the TLS key " + options.tlsKey + " cannot be used: " + ec.message());
    }
    for (const Endpoint& e : options.listen) {
        beast::error_code ec;
        const auto address = asio::ip::make_address(e.host, ec);
        if (ec) return fail("bad address " + e.Text());
        auto acceptor = std::make_unique<tcp::acceptor>(s->ioc);
        const tcp::endpoint where(address, e.port);
        acceptor->open(where.protocol(), ec);
        if (!ec) acceptor->set_option(asio::socket_base::reuse_address(true), ec);
        // Must be set before bind. It keeps an IPv6 wildcard from claiming the IPv4 port too, so
        // both can be listed with the same port.
        if (!ec && e.v6) acceptor->set_option(asio::ip::v6_only(true), ec);
        if (!ec) acceptor->bind(where, ec);
        if (!ec) acceptor->listen(1024, ec);
        // Each call overwrites ec, and the chain above stops at the first failure, so the message
        // is that of the step that failed.
        if (ec) return fail("cannot listen on " + e.Text() + ": " + ec.message());
        s->acceptors.push_back(std::move(acceptor));
    }
    // Only queues the coroutines: they start when the threads below call run().
    for (auto& a : s->acceptors) asio::co_spawn(s->ioc, Listen(*s, *a), LogException);
    std::string where;
    for (const Endpoint& e : options.listen) where += (where.empty() ? "" : ", ") + e.Text();
    std::string told = (tls ? "HTTPS API on " : "HTTP API on ") + where;
    if (!open.empty()) told += "; plain HTTP on " + open + ": traffic is readable on the network";
    Log("HTTP: %s", told.c_str());
    if (notice) *notice = told;
    State* raw = s.release();
    for (int i = 0; i < 2; ++i) raw->threads.emplace_back([raw] { raw->ioc.run(); });
    std::lock_guard lock(g_mutex);
    g_state = raw;
    g_plainOpen = open;
    return true;
}

void StopHttpServer() {
    // The pointer is taken and cleared under the lock, so of two concurrent calls one gets it. The
    // slow part runs without the lock, and the status functions do not wait for it.
    State* s;
    {
        std::lock_guard lock(g_mutex);
        s = g_state;
        g_state = nullptr;
        g_plainOpen.clear();
    }
    if (!s) return;
    // The order matters: first the I/O threads end, so no coroutine runs any more; then the pool
    // finishes its jobs, which still refer to suspended frames. Those frames exist until the
    // delete, and a result posted to the stopped io_context is not delivered.
    s->ioc.stop();
    for (std::thread& t : s->threads) t.join();
    s->work.join();  // no control request is under way after this
    s->feed.reset();
    delete s;  // the connections' frames go with the io_context
}

std::string PlainHttpAddresses() {
    std::lock_guard lock(g_mutex);
    return g_plainOpen;
}

bool HttpServerRunning() {
    std::lock_guard lock(g_mutex);
    return g_state != nullptr;
}

void SetNetworkSideUp(bool up) { g_networkUp = up; }

}  // namespace jyt::http
