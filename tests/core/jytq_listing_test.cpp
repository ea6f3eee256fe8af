// SPDX-License-Identifier: GPL-3.0-or-later
// jytq's listings: widths of texts on a terminal, tables aligned by them, tsv
// that keeps one row a line, the JSON formats, and the columns of the
// device and remembered-image listings.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tools/jytq/listing.h"

namespace {

using namespace jyt::jytq;
using nlohmann::json;

TEST(JytqListing, DisplayWidthCountsTerminalColumns) {
    const struct {
        const char* text;
        size_t width;
    } cases[] = {
        {"", 0},
        {"Lobby", 5},
        {"Gr\xC3\xB6\xC3\x9F" "e", 5},                  // Größe: two bytes each, one column each
        {"\xE4\xBC\x9A\xE8\xAD\xB0\xE5\xAE\xA4", 6},    // 会議室: wide
        {"\xEF\xBC\xA1\xEF\xBC\xA2", 4},                // ＡＢ: fullwidth
        {"\xED\x95\x9C\xEA\xB8\x80", 4},                // 한글
        {"e\xCC\x81", 1},                               // e and a combining acute accent
        {"a\xE2\x80\x8B" "b", 2},                       // a zero-width space between
        {"\xF0\x9F\x93\xBA TV", 5},                     // 📺 is wide
        {"\xFF" "ab", 3},                               // an invalid byte takes a column as U+FFFD
        {"\xE4\xBC", 2},                                // a cut sequence: each byte one
        {"tab\there", 7},                               // control characters none (cells escape them)
    };
    for (const auto& c : cases) EXPECT_EQ(DisplayWidth(c.text), c.width) << c.text;
}

TEST(JytqListing, TablesAlignByDisplayWidth) {
    const std::vector<std::string_view> headers = {"ID", "NAME", "STATE"};
    const struct {
        const char* what;
        std::vector<std::vector<std::string>> rows;
        bool header;
        std::string out;
    } cases[] = {
        {"ASCII", {{"1", "Left", "Connected"}, {"257", "Camera", "Init."}}, true,
         "ID   NAME    STATE\n"
         "1    Left    Connected\n"
         "257  Camera  Init.\n"},
        {"no header: widths from the rows alone", {{"1", "Left", "Connected"}, {"257", "Camera", "Init."}}, false,
         "1    Left    Connected\n"
         "257  Camera  Init.\n"},
        {"wide and accented names take their columns, not their bytes",
         {{"1", "\xE4\xBC\x9A\xE8\xAD\xB0\xE5\xAE\xA4", "a"}, {"2", "Gr\xC3\xB6\xC3\x9F" "e", "b"}, {"3", "x", "c"}},
         true,
         "ID  NAME    STATE\n"
         "1   \xE4\xBC\x9A\xE8\xAD\xB0\xE5\xAE\xA4  a\n"
         "2   Gr\xC3\xB6\xC3\x9F" "e   b\n"
         "3   x       c\n"},
        {"an empty last cell leaves no trailing spaces", {{"1", "Left", ""}}, true,
         "ID  NAME  STATE\n"
         "1   Left\n"},
        {"a newline or tab in a name stays on its row", {{"1", "a\nb\tc", "x"}}, false, "1  a\\nb\\tc  x\n"},
        {"no rows: the header alone", {}, true, "ID  NAME  STATE\n"},
        {"no rows and no header: nothing", {}, false, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(RenderTable(headers, c.rows, c.header), c.out) << c.what;
}

TEST(JytqListing, TsvEscapesWhatWouldSplitARow) {
    const std::vector<std::string_view> headers = {"ID", "NAME"};
    const std::vector<std::vector<std::string>> rows = {{"1", "tab\there"}, {"2", "line\nbreak\\"}, {"3", ""}};
    EXPECT_EQ(RenderTsv(headers, rows, true), "ID\tNAME\n1\ttab\\there\n2\tline\\nbreak\\\\\n3\t\n");
    EXPECT_EQ(RenderTsv(headers, rows, false), "1\ttab\\there\n2\tline\\nbreak\\\\\n3\t\n");
}

TEST(JytqListing, FormatsAreNamedExactly) {
    EXPECT_EQ(ParseFormat("table"), Format::Table);
    EXPECT_EQ(ParseFormat("tsv"), Format::Tsv);
    EXPECT_EQ(ParseFormat("json"), Format::Json);
    EXPECT_EQ(ParseFormat("jsonl"), Format::Jsonl);
    for (const char* bad : {"", "TABLE", "csv", "json "}) EXPECT_FALSE(ParseFormat(bad)) << bad;
    for (const char* name : {"devices", "walls", "progress", "upgrade", "inspect", "remembered"})
        EXPECT_NE(FindListing(name), nullptr) << name;
    EXPECT_EQ(FindListing("status"), nullptr);
}

// A receiver and a transmitter as the devices request lists them: the
// transmitter has no HDMI ID, monitor or wall, and its cells say "-".
TEST(JytqListing, DevicesInEveryFormat) {
    const json reply = json::parse(R"({"ok":true,"devices":[
        {"device":1,"role":"rx","name":"Foyer \u4f1a\u8b70","state":"Connected","address":"10.77.0.1","channel":2,
         "firmware":"2.1.4.3","hdmi":0,"monitor":{"name":"","state":0},"wall":"Lobby"},
        {"device":257,"role":"tx","name":"Camera","state":"Connected","address":"10.77.0.3","channel":2,
         "firmware":"2.1.4.3"}]})");
    const Listing& devices = *FindListing("devices");
    EXPECT_EQ(Render(devices, reply, Format::Table, true),
              "STATION  ROLE  NAME        STATE      ADDRESS    CH  FIRMWARE  HDMI  MONITOR  WALL\n"
              "1        rx    Foyer \xE4\xBC\x9A\xE8\xAD\xB0  Connected  10.77.0.1  2   2.1.4.3   0     -        Lobby\n"
              "257      tx    Camera      Connected  10.77.0.3  2   2.1.4.3   -     -        -\n");
    EXPECT_EQ(Render(devices, reply, Format::Tsv, false),
              "1\trx\tFoyer \xE4\xBC\x9A\xE8\xAD\xB0\tConnected\t10.77.0.1\t2\t2.1.4.3\t0\t-\tLobby\n"
              "257\ttx\tCamera\tConnected\t10.77.0.3\t2\t2.1.4.3\t-\t-\t-\n");
    // json: the reply on one line; jsonl: each device as the reply has it.
    const std::string one = Render(devices, reply, Format::Json, true);
    EXPECT_EQ(one.find('\n'), one.size() - 1);
    EXPECT_EQ(json::parse(one), reply);
    const std::string lines = Render(devices, reply, Format::Jsonl, true);
    const size_t nl = lines.find('\n');
    ASSERT_NE(nl, std::string::npos);
    EXPECT_EQ(json::parse(lines.substr(0, nl)), reply["devices"][0]);
    EXPECT_EQ(json::parse(lines.substr(nl + 1)), reply["devices"][1]);
    // A reply without the list (an older program, an error) renders no row.
    EXPECT_EQ(Render(devices, json::object(), Format::Table, false), "");
}

// The remembered images, a row per role: a device held back from another
// image than the one remembered is not held back from it.
TEST(JytqListing, RememberedImagesPerRole) {
    const json reply = json::parse(R"({"ok":true,"automatic":false,
        "heldBack":[{"device":5,"image":"/fw/rx.bin"},{"device":6,"image":"/fw/old.bin"},{"device":7,"image":"/fw/rx.bin"}],
        "rx":{"remembered":true,"file":"/fw/rx.bin","version":"2.1.5.3","packedVersion":33621251,"exists":false},
        "tx":{"remembered":false,"file":"","version":"","packedVersion":0}})");
    EXPECT_EQ(Render(*FindListing("remembered"), reply, Format::Table, true),
              "ROLE  FILE        VERSION  PRESENT  AUTOMATIC  HELD-BACK\n"
              "rx    /fw/rx.bin  2.1.5.3  missing  off        5 7\n"
              "tx    -           -        -        off        -\n");
}

}  // namespace
