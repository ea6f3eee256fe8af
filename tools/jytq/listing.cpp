// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/jytq/listing.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace jyt::jytq {

using nlohmann::json;

namespace {

// Code point ranges, sorted, from the Unicode East Asian Width and general
// category tables: enough for names of devices and walls; a character outside
// them counts one column.
struct Range {
    // Both ends are included, so a single character is written with first equal to last.
    char32_t first, last;
};
// Must stay sorted by first and free of overlaps, because In does a binary search and looks at one
// range only.
constexpr Range kZeroWidth[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A}, {0x064B, 0x065F}, {0x0E31, 0x0E31},
    {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F}, {0x202A, 0x202E},
    {0x2060, 0x2064}, {0x20D0, 0x20FF}, {0x302A, 0x302D}, {0x3099, 0x309A}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F},
    {0xFEFF, 0xFEFF}, {0xE0100, 0xE01EF},
};
// Sorted like kZeroWidth, for the same search. The two tables may overlap each other: 0x302A to
// 0x302D lies in both, and DisplayWidth asks kZeroWidth first, so those count no column.
constexpr Range kWide[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},   {0x2614, 0x2615},
    {0x26A1, 0x26A1},   {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x2705, 0x2705},   {0x2728, 0x2728},
    {0x2E80, 0x303E},   {0x3041, 0x3096},   {0x309B, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},
    {0xA000, 0xA4CF},   {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},
    {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF},
    {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

// Finds the first range that starts after c; the one before it is the only range that can hold c.
// For 0x0301 in kZeroWidth that is 0x0300 to 0x036F, a hit; 0x0400 lands on the same range but
// lies past its end, so the answer is false.
template <size_t N>
bool In(const Range (&table)[N], char32_t c) {
    const Range* it = std::upper_bound(std::begin(table), std::end(table), c,
                                       [](char32_t v, const Range& r) { return v < r.first; });
    return it != std::begin(table) && c <= std::prev(it)->last;
}

// The next code point of text at i (advancing i); an invalid byte is taken
// as one character of its own.
char32_t Next(std::string_view text, size_t& i) {
    // The caller must make sure that i is below text.size().
    const auto b = static_cast<unsigned char>(text[i]);
    // The lead byte's high bits give the sequence length: 0xC3 >> 5 is 6, so two bytes. A
    // continuation byte such as 0xA9 matches no case and gives 0.
    const size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    // Also catches a sequence cut off by the end of the text, so the loop below cannot read past
    // it.
    if (n == 0 || i + n > text.size()) {
        ++i;
        return 0xFFFD;
    }
    // Strips the length bits from the lead byte: the mask is 0x1F for two bytes, 0x0F for three
    // and 0x07 for four.
    char32_t c = n == 1 ? b : b & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
        const auto t = static_cast<unsigned char>(text[i + k]);
        if ((t & 0xC0) != 0x80) {
            // Skips the lead byte alone, so the byte that broke the sequence is read again as a
            // possible start.
            ++i;
            return 0xFFFD;
        }
        // Each continuation byte adds six bits. For C3 A9 the lead leaves 3, and 3 << 6 | 0x29
        // gives 0xE9.
        c = (c << 6) | (t & 0x3F);
    }
    i += n;
    return c;
}

// A cell of a table on one line: control characters as \n, \t, \xNN.
std::string OneLine(const std::string& cell) {
    std::string out;
    for (char ch : cell) {
        // Compared as unsigned: where char is signed, the bytes of a UTF-8 sequence would be
        // negative and pass for control characters.
        const auto b = static_cast<unsigned char>(ch);
        if (ch == '\n') out += "\\n";
        else if (ch == '\t') out += "\\t";
        else if (ch == '\r') out += "\\r";
        else if (b < 0x20 || b == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", unsigned(b));
            out += hex;
        } else out += ch;
    }
    return out;
}

// Doubles the backslash, which OneLine does not, so a reader can undo the escapes: a tab becomes
// \t, while a backslash followed by t becomes \\t. Other control characters pass unchanged.
std::string Tsv(const std::string& cell) {
    std::string out;
    for (char ch : cell) {
        switch (ch) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\\': out += "\\\\"; break;
        default: out += ch;
        }
    }
    return out;
}

// ---- Cells ----

std::string Str(const json& j, const char* key) {
    // Missing, null and non-object input all give an empty string, so cells need no checks of
    // their own. Strings come without quotes and other values as JSON text, so the number 3 gives
    // "3".
    if (!j.is_object()) return "";
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return "";
    if (it->is_string()) return it->get<std::string>();
    return it->dump();
}

std::string OrDash(std::string s) { return s.empty() ? "-" : s; }

bool IsReceiver(const json& d) { return d.value("role", "") == "rx"; }

// Copies the elements, so the rows do not depend on the reply's lifetime. A missing key or a value
// that is not an array gives no rows.
std::vector<json> Array(const json& reply, const char* key) {
    std::vector<json> rows;
    if (reply.is_object() && reply.contains(key) && reply[key].is_array())
        for (const json& r : reply[key]) rows.push_back(r);
    return rows;
}

// A wall with a grid reads like "3 x 2", across first; one without reads like "5 receivers".
std::string WallShape(const json& w) {
    if (w.contains("grid")) return Str(w["grid"], "across") + " x " + Str(w["grid"], "lines");
    return Str(w, "count") + " receivers";
}

// Name and channel are added only when the transmitter has a channel, as in "ID (NAME, ch 3)";
// otherwise the device stands alone.
std::string WallTransmitter(const json& w) {
    if (!w.contains("transmitter") || !w["transmitter"].is_object()) return "-";
    const json& t = w["transmitter"];
    std::string tx = Str(t, "device");
    if (t.contains("channel")) tx += " (" + Str(t, "name") + ", ch " + Str(t, "channel") + ")";
    return tx;
}

std::string WallMembers(const json& w) {
    std::string members;
    for (const json& m : w.value("members", json::array())) members += (members.empty() ? "" : " ") + Str(m, "device");
    return OrDash(members);
}

// The remembered images as rows of their own: one per role.
std::vector<json> RememberedRows(const json& reply) {
    std::vector<json> rows;
    for (const char* role : {"rx", "tx"}) {
        // A role missing from the reply still gets a row holding just its role, so the listing
        // shows both. The row is a copy, and the reply stays unchanged.
        json row = reply.is_object() && reply.contains(role) ? reply[role] : json::object();
        row["role"] = role;
        rows.push_back(std::move(row));
    }
    return rows;
}

// Held-back entries belong to the whole reply, not to a row, so they are matched by image file. A
// row without a file matches none and shows "-".
std::string HeldBackFrom(const json& row, const json& reply) {
    std::string held;
    const std::string file = Str(row, "file");
    for (const json& h : reply.value("heldBack", json::array()))
        if (!file.empty() && Str(h, "image") == file) held += (held.empty() ? "" : " ") + Str(h, "device");
    return OrDash(held);
}

// Each entry has a name, a function that takes the rows out of a reply, and the columns in
// printing order. A cell function gets its row and the whole reply, for values such as AUTOMATIC
// that are stored once outside the rows. Names must be unique, since FindListing returns the first
// match.
const Listing kListings[] = {
    {"devices",
     [](const json& r) { return Array(r, "devices"); },
     {
         {"STATION", [](const json& d, const json&) { return Str(d, "device"); }},
         {"ROLE", [](const json& d, const json&) { return Str(d, "role"); }},
         {"NAME", [](const json& d, const json&) { return OrDash(Str(d, "name")); }},
         {"STATE", [](const json& d, const json&) { return Str(d, "state"); }},
         {"ADDRESS", [](const json& d, const json&) { return OrDash(Str(d, "address")); }},
         {"CH", [](const json& d, const json&) { return Str(d, "channel"); }},
         {"FIRMWARE", [](const json& d, const json&) { return OrDash(Str(d, "firmware")); }},
         // A transmitter has no HDMI ID, monitor or wall.
         {"HDMI", [](const json& d, const json&) { return IsReceiver(d) ? Str(d, "hdmi") : "-"; }},
         {"MONITOR",
          [](const json& d, const json&) {
              return IsReceiver(d) && d.contains("monitor") ? OrDash(Str(d["monitor"], "name")) : std::string("-");
          }},
         {"WALL", [](const json& d, const json&) { return IsReceiver(d) ? OrDash(Str(d, "wall")) : "-"; }},
     }},
    {"walls",
     [](const json& r) { return Array(r, "walls"); },
     {
         {"WALL", [](const json& w, const json&) { return Str(w, "wall"); }},
         {"KIND", [](const json& w, const json&) { return Str(w, "kind"); }},
         {"NAME", [](const json& w, const json&) { return OrDash(Str(w, "name")); }},
         {"SHAPE", [](const json& w, const json&) { return WallShape(w); }},
         {"TRANSMITTER", [](const json& w, const json&) { return WallTransmitter(w); }},
         {"MEMBERS", [](const json& w, const json&) { return WallMembers(w); }},
     }},
    {"progress",
     [](const json& r) { return Array(r, "upgrades"); },
     {
         {"JOB", [](const json& u, const json&) { return Str(u, "job"); }},
         {"DEVICE", [](const json& u, const json&) { return Str(u, "device"); }},
         {"BY", [](const json& u, const json&) { return std::string(u.value("automatic", false) ? "automatic" : "operator"); }},
         {"STAGE", [](const json& u, const json&) { return Str(u, "stage"); }},
         {"TEXT", [](const json& u, const json&) { return Str(u, "text"); }},
     }},
    {"upgrade",
     [](const json& r) { return Array(r, "jobs"); },
     {
         {"JOB", [](const json& j, const json&) { return Str(j, "job"); }},
         {"DEVICE", [](const json& j, const json&) { return Str(j, "device"); }},
     }},
    {"inspect",
     [](const json& r) { return Array(r, "devices"); },
     {
         {"DEVICE", [](const json& d, const json&) { return Str(d, "device"); }},
         {"ROLE", [](const json& d, const json&) { return Str(d, "role"); }},
         {"FIRMWARE", [](const json& d, const json&) { return OrDash(Str(d, "firmware")); }},
         {"RESULT", [](const json& d, const json&) { return Str(d, "result"); }},
     }},
    {"remembered",
     RememberedRows,
     {
         {"ROLE", [](const json& x, const json&) { return Str(x, "role"); }},
         {"FILE", [](const json& x, const json&) { return OrDash(Str(x, "file")); }},
         {"VERSION", [](const json& x, const json&) { return OrDash(Str(x, "version")); }},
         {"PRESENT",
          [](const json& x, const json&) {
              // An image that is not remembered shows "-", not "missing". A remembered one counts
              // as present unless the reply says otherwise.
              if (!x.value("remembered", false)) return std::string("-");
              return std::string(x.value("exists", true) ? "yes" : "missing");
          }},
         {"AUTOMATIC", [](const json&, const json& r) { return std::string(r.value("automatic", true) ? "on" : "off"); }},
         {"HELD-BACK", HeldBackFrom},
     }},
};

}  // namespace

std::optional<Format> ParseFormat(std::string_view name) {
    if (name == "table") return Format::Table;
    if (name == "tsv") return Format::Tsv;
    if (name == "json") return Format::Json;
    if (name == "jsonl") return Format::Jsonl;
    return std::nullopt;
}

// Counts terminal columns, not bytes or code points, so padding lines up. An e followed by U+0301
// is 1, two CJK ideographs are 4, and an invalid byte is 1. Next moves i on, which is why the loop
// has no step.
size_t DisplayWidth(std::string_view text) {
    size_t width = 0;
    for (size_t i = 0; i < text.size();) {
        const char32_t c = Next(text, i);
        if (c < 0x20 || (c >= 0x7F && c < 0xA0) || In(kZeroWidth, c)) continue;
        width += In(kWide, c) ? 2 : 1;
    }
    return width;
}

// The pointer refers to the static table: the caller does not own it, and it stays valid while the
// program runs. It is null for an unknown name.
const Listing* FindListing(std::string_view name) {
    for (const Listing& l : kListings)
        if (l.name == name) return &l;
    return nullptr;
}

// Works in two passes, since a column's width is known only after every line was measured. The
// headers set the number of columns even when header is false, and cells beyond that number are
// dropped.
std::string RenderTable(const std::vector<std::string_view>& headers, const std::vector<std::vector<std::string>>& rows,
                        bool header) {
    std::vector<std::vector<std::string>> lines;
    if (header) lines.emplace_back(headers.begin(), headers.end());
    for (const auto& r : rows) {
        std::vector<std::string> cells;
        // Escaped before measuring, so the widths fit the text that is really printed.
        for (const std::string& c : r) cells.push_back(OneLine(c));
        lines.push_back(std::move(cells));
    }
    std::vector<size_t> widths(headers.size(), 0);
    for (const auto& l : lines)
        for (size_t i = 0; i < l.size() && i < widths.size(); ++i) widths[i] = std::max(widths[i], DisplayWidth(l[i]));
    std::string out;
    for (const auto& l : lines) {
        std::string line;
        for (size_t i = 0; i < l.size() && i < widths.size(); ++i) {
            line += l[i];
            // Pads to the column's width plus two spaces. With JOB above 12 the width is 3, so JOB
            // gets 2 spaces and 12 gets 3. The subtraction cannot wrap, because the width is the
            // maximum over these same lines.
            if (i + 1 < l.size()) line.append(widths[i] - DisplayWidth(l[i]) + 2, ' ');
        }
        // An empty last cell leaves the padding of the one before it.
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
    }
    return out;
}

// Unlike RenderTable this trims nothing: an empty cell keeps its tab, so every field stays at its
// position.
std::string RenderTsv(const std::vector<std::string_view>& headers, const std::vector<std::vector<std::string>>& rows,
                      bool header) {
    std::string out;
    // Generic because the header cells are string views and the row cells are strings.
    auto add = [&out](const auto& cells) {
        bool first = true;
        for (const auto& c : cells) {
            if (!first) out += '\t';
            out += Tsv(std::string(c));
            first = false;
        }
        out += '\n';
    };
    if (header) add(headers);
    for (const auto& r : rows) add(r);
    return out;
}

std::vector<std::string> Cells(const Listing& listing, const json& row, const json& reply) {
    std::vector<std::string> cells;
    for (const Column& c : listing.columns) cells.push_back(c.cell(row, reply));
    return cells;
}

// Json prints the whole reply, and Jsonl each row with all its fields, not just the listed
// columns; both ignore header. An empty list gives no output at all as Jsonl, but still the header
// line as a table or TSV when header is set.
std::string Render(const Listing& listing, const json& reply, Format format, bool header) {
    if (format == Format::Json) return reply.dump() + "\n";
    const std::vector<json> rows = listing.rows(reply);
    if (format == Format::Jsonl) {
        std::string out;
        // dump escapes line breaks inside strings, so each row stays on one line.
        for (const json& r : rows) out += r.dump() + "\n";
        return out;
    }
    std::vector<std::string_view> headers;
    for (const Column& c : listing.columns) headers.push_back(c.header);
    std::vector<std::vector<std::string>> cells;
    for (const json& r : rows) cells.push_back(Cells(listing, r, reply));
    return format == Format::Tsv ? RenderTsv(headers, cells, header) : RenderTable(headers, cells, header);
}

}  // namespace jyt::jytq
