// SPDX-License-Identifier: GPL-3.0-or-later
// The network API's tokens and stored settings as control requests, the
// listening addresses they take, and the network options of the command line.
#include <gtest/gtest.h>

#include <set>

#include "app/command_line.h"
#include "app/network_api.h"
#include "common/endpoint.h"
#include "control/handler.h"
#include "control/tokens.h"
#include "model/device_record.h"
#include "model/http_record.h"
#include "model/mqtt_record.h"
#include "store/store.h"
#include "tests/core/temp_store.h"

using namespace jyt;
using nlohmann::json;

namespace {

json Ask(const json& request) {
    // A fresh session for each request, so that nothing but the store carries over from one to the
    // next.
    control::Session s;
    return json::parse(control::HandleLine(request.dump(), s));
}

// Every text and binary value below the key, its subkeys included.
std::string AllStoredBytes(const std::string& key) {
    std::string out;
    // The newline keeps a search from matching across the end of one value and the start of the
    // next.
    for (const store::Value& v : store::Values(key)) out += std::string(v.data.begin(), v.data.end()) + "\n";
    for (const std::string& sub : store::Subkeys(key)) out += AllStoredBytes(key.empty() ? sub : key + "/" + sub);
    return out;
}

TEST(HttpTokens, CreatedOnceStoredAsHashListedWithoutIt) {
    TempStore store;
    json a = Ask({{"request", "token-create"}, {"name", "panel"}});
    json b = Ask({{"request", "token-create"}, {"name", "monitor"}, {"read-only", true}});
    ASSERT_TRUE(a["ok"].get<bool>()) << a.dump();
    const std::string ta = a["token"], tb = b["token"];
    // 256 random bits as hex after the prefix; two tokens never agree.
    ASSERT_EQ(ta.size(), 4u + 64u);
    // Searching backwards from position 0 can only match at the start, so this is a test for the
    // prefix.
    EXPECT_EQ(ta.rfind("jyt_", 0), 0u);
    EXPECT_EQ(ta.find_first_not_of("0123456789abcdef", 4), std::string::npos);
    EXPECT_NE(ta, tb);
    const std::string stored = AllStoredBytes("");
    // Searches for the part after the prefix, so a token stored without its "jyt_" would be found
    // as well.
    EXPECT_EQ(stored.find(ta.substr(4)), std::string::npos) << "the token itself is never stored";
    // Also proves that the dump reaches the place where tokens are kept; otherwise the search
    // above would pass for nothing.
    EXPECT_NE(stored.find(control::TokenHash(ta)), std::string::npos);

    json list = Ask({{"request", "tokens"}});
    ASSERT_EQ(list["tokens"].size(), 2u);
    for (const json& t : list["tokens"]) {
        EXPECT_FALSE(t.contains("token"));
        EXPECT_FALSE(t.contains("hash"));
        // "panel" was created without the read-only field, so leaving it out has to mean false.
        EXPECT_EQ(t["readOnly"], t["name"] == "monitor");
    }
    // An ASSERT, because the next line dereferences the result.
    ASSERT_TRUE(control::CheckToken(tb));
    EXPECT_TRUE(control::CheckToken(tb)->readOnly);
    // The whole text has to match: a valid token with one more character is refused.
    EXPECT_FALSE(control::CheckToken(ta + "0"));
    EXPECT_FALSE(control::CheckToken(""));

    // A name can be used once while its token exists, and the second request must not replace the
    // first token.
    EXPECT_EQ(Ask({{"request", "token-create"}, {"name", "panel"}})["error"], "exists");
    EXPECT_EQ(Ask({{"request", "token-revoke"}, {"name", "panel"}})["ok"], true);
    // Revoking takes effect at once, while the other token stays valid, as the last line shows.
    EXPECT_FALSE(control::CheckToken(ta));
    EXPECT_EQ(Ask({{"request", "token-revoke"}, {"name", "panel"}})["error"], "unknown-token");
    // Tokens outlive the start-up purge of device records.
    model::PurgeStaleRecords();
    EXPECT_TRUE(control::CheckToken(tb));
}

TEST(HttpTokens, NamesAreChecked) {
    TempStore store;
    struct Case {
        // Kept as JSON rather than text so that the table can also send a number, which must fail
        // on its type. The length limit is 64: that many characters pass and 65 do not.
        json name;
        std::string error;  // empty: accepted
    } cases[] = {
        {"a", ""}, {"Panel-1.lobby_2", ""}, {std::string(64, 'x'), ""},
        {"", "bad-text"}, {std::string(65, 'x'), "too-long"}, {"with space", "bad-text"},
        {"a/b", "bad-text"}, {"..\\x", "bad-text"}, {"na\xc3\xafve", "bad-text"}, {7, "bad-type"},
    };
    for (const Case& c : cases) {
        json r = Ask({{"request", "token-create"}, {"name", c.name}});
        // An accepted request has no error field and reads as empty here, so one comparison serves
        // both kinds of row.
        EXPECT_EQ(r.value("error", ""), c.error) << c.name.dump();
    }
    EXPECT_EQ(Ask({{"request", "token-create"}, {"name", "b"}, {"read-only", "yes"}})["error"], "bad-type");
}

TEST(HttpSettings, SetShowAndKeep) {
    TempStore store;
    // The rows run in order on one store, so the last column depends on the rows before:
    // "cert.pem" is refused and the path accepted just above it remains. Accepted lists come back
    // without the space after the comma.
    struct Case {
        std::string name, value;
        std::string error;   // empty: accepted
        std::string stored;  // what `settings` shows then
    } cases[] = {
        {"listen", "0.0.0.0:8443", "", "0.0.0.0:8443"},
        {"listen", "127.0.0.1:8080, [::1]:8080", "", "127.0.0.1:8080,[::1]:8080"},
        {"listen", "", "", ""},
        {"listen", "localhost:8443", "bad-value", ""},
        {"listen", "0.0.0.0", "bad-value", ""},
        {"listen", "0.0.0.0:0", "bad-value", ""},
        {"listen", "0.0.0.0:65536", "bad-value", ""},
        {"listen", "1.2.3:80", "bad-value", ""},
        {"listen", "[::1:80", "bad-value", ""},
        {"tls-cert", "/etc/jyt/cert.pem", "", "/etc/jyt/cert.pem"},
        {"tls-cert", "cert.pem", "bad-path", "/etc/jyt/cert.pem"},
        {"allow-plain-http", "on", "", "on"},
        {"allow-plain-http", "yes", "bad-value", "on"},
        {"metrics-public", "off", "", "off"},
        {"colour", "blue", "unknown-setting", ""},
    };
    for (const Case& c : cases) {
        json r = Ask({{"request", "set-setting"}, {"name", c.name}, {"value", c.value}});
        EXPECT_EQ(r.value("error", ""), c.error) << c.name << " " << c.value << " " << r.dump();
        // An unknown setting has no entry in the list to compare with.
        if (c.name == "colour") continue;
        EXPECT_EQ(Ask({{"request", "settings"}})["settings"][c.name], c.stored) << c.name << " " << c.value;
    }
    Ask({{"request", "set-setting"}, {"name", "listen"}, {"value", "10.1.1.1:8443"}});
    model::PurgeStaleRecords();
    json all = Ask({{"request", "settings"}})["settings"];
    EXPECT_EQ(all["listen"], "10.1.1.1:8443");
    EXPECT_EQ(all["tls-key"], "");
    // Settings that were never set are listed too, as empty text, and those for HTTP and MQTT
    // share one list.
    EXPECT_EQ(all.size(), model::http::Settings().size() + model::mqtt::Settings().size());
    EXPECT_EQ(model::http::Settings().size(), 5u);

    // The command line wins over the store; on/off options add up.
    ProgramOptions o = ParseProgramOptions({"--headless", "--tls-key", "/k.pem"});
    http::HttpOptions h = NetworkApiOptions(o, nullptr);
    ASSERT_EQ(h.listen.size(), 1u);
    EXPECT_EQ(h.listen[0].Text(), "10.1.1.1:8443");
    EXPECT_EQ(h.tlsCert, "/etc/jyt/cert.pem");
    EXPECT_EQ(h.tlsKey, "/k.pem");
    EXPECT_TRUE(h.allowPlainHttp);
    // A listen option replaces the stored list instead of adding to it, so one address remains.
    // The metrics flag turns on what the store has as off.
    h = NetworkApiOptions(ParseProgramOptions({"--listen", "127.0.0.1:1", "--metrics-public"}), nullptr);
    ASSERT_EQ(h.listen.size(), 1u);
    EXPECT_EQ(h.listen[0].port, 1);
    EXPECT_TRUE(h.metricsPublic);
}

TEST(HttpSettings, PlainHttpOutsideLoopbackNeedsConsent) {
    // In the second row one address is loopback and the other is not; a single address outside
    // loopback is enough to refuse the whole start.
    struct Case {
        std::vector<std::string> listen;
        bool tls, allow, starts;
    } cases[] = {
        // Refused before anything is bound (the lab tests start real listeners).
        {{"0.0.0.0:1"}, false, false, false},
        {{"127.0.0.1:1", "192.0.2.1:1"}, false, false, false},
    };
    for (const Case& c : cases) {
        http::HttpOptions h;
        for (const std::string& t : c.listen) {
            Endpoint e;
            const size_t colon = t.rfind(':');
            e.host = t.substr(0, colon);
            e.port = uint16_t(std::stoi(t.substr(colon + 1)));
            h.listen.push_back(e);
        }
        h.allowPlainHttp = c.allow;
        std::string error, notice;
        const bool started = http::StartHttpServer(h, &error, &notice);
        // Called whatever the outcome, so that a server that did start cannot reach into the next
        // case.
        http::StopHttpServer();
        EXPECT_EQ(started, c.starts) << c.listen[0] << " " << error;
        if (!c.starts) {
            // The message has to name the option that gives the consent.
            EXPECT_NE(error.find("--allow-plain-http"), std::string::npos) << error;
        }
    }
    http::HttpOptions half;
    // A loopback address, so the rule about plain HTTP cannot be the reason for refusal; what
    // remains is the certificate without its key.
    half.listen.push_back(*ParseEndpoint("127.0.0.1:1"));
    half.tlsCert = "/c.pem";
    std::string error;
    EXPECT_FALSE(http::StartHttpServer(half, &error, nullptr));
    EXPECT_NE(error.find("both"), std::string::npos) << error;
}

TEST(HttpCommandLine, NetworkOptions) {
    // Options are accepted both as two words and joined with "=", and each further --listen adds
    // an address: the first row mixes the forms and ends with 2.
    struct Case {
        std::vector<std::string> args;
        std::string error;  // a part of the message, empty: accepted
        size_t listens;
    } cases[] = {
        {{"--headless", "--listen", "0.0.0.0:8443", "--listen=[::1]:9000"}, "", 2},
        {{"--headless", "--listen", "0.0.0.0"}, "ADDR:PORT", 0},
        {{"--headless", "--listen"}, "ADDR:PORT", 0},
        {{"--headless", "--tls-cert", "/c", "--tls-key=/k"}, "", 0},
        {{"--headless", "--tls-cert"}, "need a file", 0},
        {{"--headless", "--allow-plain-http", "--metrics-public"}, "", 0},
        {{"--headless", "--http-max-connections", "2000", "--http-max-event-clients=1100"}, "", 0},
        {{"--headless", "--http-max-connections", "0"}, "1 to 100000", 0},
        {{"--headless", "--http-max-event-clients", "x"}, "1 to 100000", 0},
    };
    for (const Case& c : cases) {
        ProgramOptions o = ParseProgramOptions(c.args);
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        if (c.error.empty()) {
            EXPECT_EQ(o.error, "") << joined;
            EXPECT_EQ(o.listen.size(), c.listens) << joined;
        } else {
            EXPECT_NE(o.error.find(c.error), std::string::npos) << joined << ": " << o.error;
        }
    }
    // The table checks only errors and the number of addresses, so the parsed values are looked at
    // here.
    ProgramOptions o = ParseProgramOptions({"--headless", "--tls-cert", "/c", "--tls-key=/k", "--http-max-connections", "2000"});
    EXPECT_EQ(o.tlsCert, "/c");
    EXPECT_EQ(o.tlsKey, "/k");
    EXPECT_EQ(o.httpMaxConnections, 2000);
    EXPECT_NE(ProgramHelpText().find("--listen ADDR:PORT"), std::string::npos);
}

TEST(HttpEndpoint, ParsesWhatOperatorsWrite) {
    // An IPv6 address needs brackets, as "::1:8443" does not show where the port begins. A number
    // with a leading zero, an empty port, a missing host and a zone such as %eth0 are refused.
    struct Case {
        std::string text;
        bool ok;
        std::string host;
        int port;
        bool loopback;
    } cases[] = {
        {"0.0.0.0:8443", true, "0.0.0.0", 8443, false},
        {"127.0.0.1:80", true, "127.0.0.1", 80, true},
        {"127.9.9.9:80", true, "127.9.9.9", 80, true},
        {"[::1]:8443", true, "::1", 8443, true},
        {"[::]:8443", true, "::", 8443, false},
        {"::1:8443", false, "", 0, false},
        {"010.0.0.1:80", false, "", 0, false},
        {"1.2.3.4:", false, "", 0, false},
        {"1.2.3.4:8o", false, "", 0, false},
        {"1.2.3.4:-1", false, "", 0, false},
        {":80", false, "", 0, false},
        {"[fe80::1%eth0]:80", false, "", 0, false},
    };
    for (const Case& c : cases) {
        auto e = ParseEndpoint(c.text);
        EXPECT_EQ(bool(e), c.ok) << c.text;
        // A refused text has no endpoint to look at, so the other columns of its row are not used.
        if (!e) continue;
        EXPECT_EQ(e->host, c.host) << c.text;
        EXPECT_EQ(e->port, c.port) << c.text;
        EXPECT_EQ(e->Loopback(), c.loopback) << c.text;
        // Writing the endpoint out gives back the text it was read from, so the brackets that are
        // missing from the host "::1" have to be added again.
        EXPECT_EQ(e->Text(), c.text) << c.text;
    }
}

}  // namespace
