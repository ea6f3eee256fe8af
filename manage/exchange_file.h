// SPDX-License-Identifier: GPL-3.0-or-later
// The wall exchange file (".qoa"): a plain concatenation of wall records, no
// header, no count, little-endian. Version 2 ("2aoq" on disk) is a fixed part of
// 1784 bytes followed by a receiver array of the length at offset 1780; version 1
// ("_aoq") is the first 1768 bytes of it, without the last four fields.
//
// Fixed part: 0 magic, 4 type, 8 wall serial (sn), 12 wall date, 16 name
// (64 bytes), 80 rows, 84 columns, 88 25 cell texts (64 bytes each), 1688
// transmitter text (64), 1752 bezels left/top/right/bottom, then (version 2)
// 1768 wall width, 1772 wall height, 1776 receiver count, 1780 array length.
// Text fields are UTF-16LE, at most 31 units, zero-terminated, zero-filled.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace jyt::manage {

inline constexpr uint32_t kMagicV1 = 0x716F615F;  // "_aoq" on disk
inline constexpr uint32_t kMagicV2 = 0x716F6132;  // "2aoq" on disk
inline constexpr size_t kRecordV1Size = 1768;
inline constexpr size_t kRecordV2Size = 1784;
inline constexpr size_t kTextFieldSize = 64;
inline constexpr size_t kTextFieldUnits = 31;
inline constexpr size_t kFileCells = 25;

namespace offset {
inline constexpr size_t kMagic = 0, kType = 4, kSerial = 8, kDate = 12, kName = 16, kRows = 80,
                        kColumns = 84, kCells = 88, kTransmitter = 1688, kBezelLeft = 1752,
                        kBezelTop = 1756, kBezelRight = 1760, kBezelBottom = 1764, kWallWidth = 1768,
                        kWallHeight = 1772, kCount = 1776, kArrayLength = 1780;
}  // namespace offset

// One record as read, texts converted to UTF-8.
struct WallRecord {
    int version = 0;  // 1 or 2
    uint32_t type = 0, serial = 0, date = 0;
    std::string name;
    uint32_t rows = 0, columns = 0;
    std::array<std::string, kFileCells> cells;
    std::string transmitter;
    uint32_t bezelLeft = 0, bezelTop = 0, bezelRight = 0, bezelBottom = 0;
    // Version 2 only (zero for version 1).
    uint32_t wallWidth = 0, wallHeight = 0, count = 0, arrayLength = 0;
    std::span<const uint8_t> receivers;  // points into the walked bytes
};

// The text of a UTF-16LE field: up to its first zero unit, never past the field;
// unpaired surrogates become U+FFFD.
std::string TextFromUtf16Field(const uint8_t* field, size_t size);
// Fills a zeroed 64-byte field with at most 31 UTF-16 units of text, never
// ending inside a surrogate pair.
void PutUtf16Field(uint8_t* field, std::string_view utf8);

// Writes every stored wall (Walls subkeys in enumeration order, kinds 0..2 only)
// as version-2 records, replacing the file. Without a Walls key no file is
// created; an empty one gives an empty file. False when nothing was written.
bool ExportWalls(const std::string& path);
// What an export did, for the operator's summary.
struct ExportSummary {
    bool hasWalls = false;  // a Walls key exists (else no file is made)
    bool written = false;   // the file was written in full
    size_t walls = 0;       // walls written
    size_t leftOut = 0;     // stored walls not written (unknown kind)
    size_t bytes = 0;       // the file's size when written
};
ExportSummary ExportWallsSummarized(const std::string& path);
// The bytes ExportWalls writes (nullopt without a Walls key).
std::optional<std::vector<uint8_t>> ExportWallBytes();

// Walks the records from offset 0 and hands each to the handler. The walk ends
// at the end of the bytes, at an unknown magic, and at a record or receiver
// array that runs past the end (that record is not handed over). Returns the
// number of records handed over.
size_t ForEachWallRecord(std::span<const uint8_t> bytes, const std::function<void(const WallRecord&)>& handler);

}  // namespace jyt::manage
