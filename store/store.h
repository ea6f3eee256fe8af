// SPDX-License-Identifier: GPL-3.0-or-later
// The device store: a persistent hierarchical key/value store on SQLite.
//
// Keys hold subkeys and values, like a registry hive below the product root.
// A key path is relative to that root: "" is the root itself, "1193046" a device
// record, "Walls/3" a wall. Segments are separated by '/', and a segment may not
// contain '/' or '\\' or be empty. Key and value names compare without regard to
// ASCII letter case and keep the spelling they were first created with.
//
// Every operation is atomic on its own and may be called from any thread at once;
// readers never see a torn value. A read never creates a key; a write creates the
// key and its parents. A missing value reads as 0 or empty text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace jyt::store {

// Value types, numbered as the registry numbers them.
enum class ValueType : int { String = 1, Binary = 3, Dword = 4 };

struct Value {
    std::string name;
    ValueType type;
    std::vector<uint8_t> data;  // strings: UTF-8 without NUL; dwords: 4 bytes LE
};

// Opens the store file, creating it (and its folder) when missing. Closes a store
// opened before. Returns false when the file cannot be opened or is not a store.
bool Open(const std::string& path);
void Close();
bool IsOpen();

// Opens the store at path as Open does, and when it cannot be used as it is,
// keeps the program running without losing what the file holds:
//  - a file that is no store or is damaged is moved aside (renamed with
//    ".damaged-" and the time) and a new store is made in its place;
//  - a store that cannot be written (read-only folder or file) is copied into
//    memory: the program runs on the copy, the file stays as it is.
// message tells the operator what happened and where the file is (empty when
// the store opened normally).
enum class OpenOutcome { kOpened, kMovedAside, kInMemory, kFailed };
struct OpenReport {
    OpenOutcome outcome = OpenOutcome::kFailed;
    std::string message;
    std::string movedTo;  // kMovedAside: the damaged file's new path
};
OpenReport OpenOrRecover(const std::string& path);

// Called on the writing thread, with the store locked (the handler must not use
// the store), when a write fails for want of space or of write access, or with an I/O error: once
// per fault, again only after a write has worked in between. The message says
// what failed and that the change was not kept.
using FaultHandler = void (*)(const std::string& message);
void SetFaultHandler(FaultHandler handler);
// $XDG_DATA_HOME/JYT/JytQoax/store.sqlite3 (XDG_DATA_HOME defaults to ~/.local/share).
std::string DefaultPath();

// Key and value names as the store compares them: ASCII letters folded to
// lower case, every other byte as it is (whatever the locale).
std::string FoldName(std::string_view name);
bool SameName(std::string_view a, std::string_view b);

// ---- Generic key access ----
bool KeyExists(std::string_view path);
bool CreateKey(std::string_view path);
std::optional<uint32_t> GetDword(std::string_view path, std::string_view name);
std::optional<std::string> GetString(std::string_view path, std::string_view name);
std::optional<std::vector<uint8_t>> GetBinary(std::string_view path, std::string_view name);
// Size in bytes of any value (strings: UTF-8 bytes), nullopt when missing.
std::optional<size_t> GetValueSize(std::string_view path, std::string_view name);
bool SetDword(std::string_view path, std::string_view name, uint32_t value);
bool SetString(std::string_view path, std::string_view name, std::string_view text);
bool SetBinary(std::string_view path, std::string_view name, const void* data, size_t size);
bool DeleteValue(std::string_view path, std::string_view name);
std::vector<Value> Values(std::string_view path);
// Names of the direct subkeys in the registry's order: sorted as text, ignoring case.
std::vector<std::string> Subkeys(std::string_view path);
size_t CountSubkeys(std::string_view path);
// Deletes the key with everything below it. Deleting "" empties the store.
bool DeleteKeyTree(std::string_view path);

// Groups several operations of one thread into one transaction, for speed (one
// commit instead of many). Other threads wait while a batch is open. Nests.
class Batch {
public:
    Batch();
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
};

// ---- The store operations of the device record family ----
// The key addressed is root\sub\n, where an empty sub addresses the device
// record root\n. Results follow the original family: 1 on success, 0 on failure.
std::string RecordPath(std::string_view sub, uint32_t n);

int WriteString(std::string_view sub, uint32_t n, std::string_view name, std::string_view text);
int WriteDword(std::string_view sub, uint32_t n, std::string_view name, uint32_t value);
int WriteDword(std::string_view sub, std::string_view name, uint32_t value);
// Reads return the value (empty or 0 when missing); found, when given, is set to
// whether the value exists. Strings are read in full.
std::string ReadString(std::string_view sub, uint32_t n, std::string_view name, bool* found = nullptr);
uint32_t ReadDword(std::string_view sub, uint32_t n, std::string_view name, bool* found = nullptr);
uint32_t ReadDword(std::string_view sub, std::string_view name, bool* found = nullptr);
// Deletes root\sub with everything under it; always 1.
int DeleteTree(std::string_view sub);

}  // namespace jyt::store
