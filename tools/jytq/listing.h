// SPDX-License-Identifier: GPL-3.0-or-later
// jytq's listings: each list a command prints (devices, walls, upgrades,
// image verdicts, remembered images) is a table of columns over the rows of
// the program's reply, printed as an aligned table, tab-separated values,
// one JSON line or one JSON line per row.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace jyt::jytq {

enum class Format { Table, Tsv, Json, Jsonl };

// "table", "tsv", "json", "jsonl"; nullopt for anything else.
std::optional<Format> ParseFormat(std::string_view name);

// The terminal columns a UTF-8 text takes: East Asian wide and fullwidth
// characters count two, combining marks and zero-width characters none.
size_t DisplayWidth(std::string_view text);

struct Column {
    std::string_view header;
    // The cell of one row; reply is the whole reply the row came from.
    std::string (*cell)(const nlohmann::json& row, const nlohmann::json& reply);
};

struct Listing {
    std::string_view name;
    // The rows of the reply, in the reply's order.
    std::vector<nlohmann::json> (*rows)(const nlohmann::json& reply);
    std::vector<Column> columns;
};

// The listings by the name of the command that prints them: "devices",
// "walls", "progress", "upgrade" (the jobs queued), "inspect", "remembered".
// Null for another name.
const Listing* FindListing(std::string_view name);

// The cells of a table as text: columns aligned by display width, two spaces
// between them, no space after the last; the header line first unless
// header is false. Control characters in cells are shown escaped, so a row
// stays one line.
std::string RenderTable(const std::vector<std::string_view>& headers, const std::vector<std::vector<std::string>>& rows,
                        bool header);
// Tab-separated: a tab, newline, carriage return or backslash in a cell is
// written \t, \n, \r, \\.
std::string RenderTsv(const std::vector<std::string_view>& headers, const std::vector<std::vector<std::string>>& rows,
                      bool header);

// The listing of a reply in a format: table and tsv through the columns,
// json the reply on one line, jsonl each row on a line of its own.
std::string Render(const Listing& listing, const nlohmann::json& reply, Format format, bool header);

// One row's cells (the columns of a listing), for streams that print rows
// one by one.
std::vector<std::string> Cells(const Listing& listing, const nlohmann::json& row, const nlohmann::json& reply);

}  // namespace jyt::jytq
