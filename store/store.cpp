// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/store.h"

#include <fcntl.h>
#include <sqlite3.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <unordered_set>

#include "common/private_files.h"

namespace jyt::store {

// Keeps a tree of keys and typed values in two SQLite tables and serves reads and writes through
// one shared connection. Each store access checks its path, takes g_mutex and binds folded names,
// so lookups ignore ASCII case while a separate column keeps the first spelling. Writes run inside
// a WriteTxn, which joins the thread's open Batch or begins and commits a transaction of its own.
// Open or OpenOrRecover has to succeed first; until then reads come back empty and writes return
// false. g_knownKeys mirrors rows of the keys table, so it must be cleared whenever such rows may
// have vanished.
std::string FoldName(std::string_view name) {
    std::string r(name);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return r;
}

// Gives the same answer as comparing two FoldName results, but without allocating. Folding never
// changes a length, so unequal sizes settle it at once; adding 32 turns 'A' (65) into 'a' (97).
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const char x = a[i], y = b[i];
        if ((x >= 'A' && x <= 'Z' ? char(x + 32) : x) != (y >= 'A' && y <= 'Z' ? char(y + 32) : y)) return false;
    }
    return true;
}
namespace {

// One connection, serialised by one recursive mutex. SQLite's own locking would
// let connections of several threads run side by side, but for one-row accesses
// a single connection with prepared statements is faster than any contention
// between connections, and it makes every operation trivially atomic.
std::recursive_mutex g_mutex;
// Null while no store is open. The connection is opened without SQLite's own mutex, so it may be
// used only with g_mutex held.
sqlite3* g_db = nullptr;
// Number of nested Batch objects sharing the open transaction; 0 tells WriteTxn to begin its own.
int g_batchDepth = 0;
// Key paths known to exist, so that a write to an existing key needs no insert.
std::unordered_set<std::string> g_knownKeys;

// These values index both kStmtSql and g_stmt, so a new statement must take the same position here
// and in the SQL list.
enum Stmt {
    kKeyExists, kInsertKey, kGetValue, kUpsertValue, kDeleteValue, kListValues,
    kListSubkeys, kCountSubkeys, kDeleteKeys, kDeleteVals, kBegin, kCommit, kRollback,
    kStmtCount
};
// The two subtree deletes use a text range: '0' directly follows '/' in ASCII, so for "walls" the
// range between "walls/" and "walls0" takes in "walls/3" but leaves "walls2" and "walls-x" alone.
const char* const kStmtSql[kStmtCount] = {
    "SELECT 1 FROM keys WHERE path = ?1",
    "INSERT OR IGNORE INTO keys(path, parent, name) VALUES (?1, ?2, ?3)",
    "SELECT type, data FROM vals WHERE path = ?1 AND lname = ?2",
    // An upsert that keeps the spelling of the name as first written.
    ("INSERT INTO vals(path, lname, name, type, data) VALUES (?1, ?2, ?3, ?4, ?5) "
     "ON CONFLICT(path, lname) DO UPDATE SET type = excluded.type, data = excluded.data"),
    "DELETE FROM vals WHERE path = ?1 AND lname = ?2",
    "SELECT name, type, data FROM vals WHERE path = ?1",
    "SELECT name FROM keys WHERE parent = ?1",
    "SELECT count(*) FROM keys WHERE parent = ?1",
    "DELETE FROM keys WHERE path = ?1 OR (path > ?1 || '/' AND path < ?1 || '0')",
    "DELETE FROM vals WHERE path = ?1 OR (path > ?1 || '/' AND path < ?1 || '0')",
    "BEGIN IMMEDIATE",
    "COMMIT",
    "ROLLBACK",
};
// Prepared once per open and shared by all operations, so two Query objects for the same entry
// must not be alive at the same time.
sqlite3_stmt* g_stmt[kStmtCount] = {};

std::string g_path;                 // the file the store was opened from
int g_openError = SQLITE_OK;        // why the last Open failed
// Atomic because SetFaultHandler stores it without taking g_mutex.
std::atomic<FaultHandler> g_faultHandler{nullptr};
bool g_faultReported = false;       // until a write works again

// A write failed: tell the operator once per fault (under g_mutex).
void WriteFailed() {
    // An extended SQLite code carries its primary code in the low byte, so the mask lets one case
    // cover all variants of an I/O error, for example.
    const int rc = g_db ? (sqlite3_errcode(g_db) & 0xff) : SQLITE_ERROR;
    const char* why = nullptr;
    switch (rc) {
    case SQLITE_FULL: why = "the disk is full"; break;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN: why = "it cannot be written"; break;
    case SQLITE_IOERR: why = "of an input/output error"; break;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: why = "the file is damaged"; break;
    default: return;  // a constraint or a busy store: not a fault of the medium
    }
    if (g_faultReported) return;
    g_faultReported = true;
    if (FaultHandler h = g_faultHandler.load())
        h("A change to the store " + g_path + " was not kept because " + why +
          ". What is stored stays as it was; later changes are kept again once the store can be written.");
}

// Rearms the report: the next fault of the medium reaches the handler again.
void WriteWorked() { g_faultReported = false; }

// Runs at every open, hence IF NOT EXISTS. No constraint ties vals to keys, so the code itself
// must create the key before a value and delete both together.
const char kSchema[] =
    "CREATE TABLE IF NOT EXISTS keys("
    "  path TEXT PRIMARY KEY,"   // full path, ASCII-lowercased; '' is the product root
    "  parent TEXT,"             // path of the parent key, NULL for the root
    "  name TEXT NOT NULL"       // the key's own name as first created
    ") WITHOUT ROWID;"
    "CREATE INDEX IF NOT EXISTS keys_by_parent ON keys(parent);"
    "CREATE TABLE IF NOT EXISTS vals("
    "  path TEXT NOT NULL,"      // the key's path as in keys.path
    "  lname TEXT NOT NULL,"     // value name, ASCII-lowercased
    "  name TEXT NOT NULL,"      // value name as first written
    "  type INTEGER NOT NULL,"   // 1 string, 3 binary, 4 dword
    "  data,"                    // TEXT, BLOB or INTEGER by type
    "  PRIMARY KEY(path, lname)"
    ") WITHOUT ROWID;";


// Folding to upper case rather than lower decides where characters between 'Z' and 'a' sort: '_'
// (95) comes after 'B' (66), so "AB" precedes "A_", whereas lower case would reverse them. Bytes
// compare as unsigned, which puts non-ASCII UTF-8 after ASCII, and a prefix sorts before the
// longer name.
int UpperCompare(std::string_view a, std::string_view b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = (unsigned char)a[i], y = (unsigned char)b[i];
        if (x >= 'a' && x <= 'z') x = (unsigned char)(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = (unsigned char)(y - 'a' + 'A');
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Accepts the empty root path and otherwise demands that each segment has at least one character.
// For "a/" the slash at 1 moves start to 2, the last segment then has length 2 - 2 = 0, and the
// path is refused; "/a" and "a//b" fail the same way.
bool ValidPath(std::string_view path) {
    if (path.empty()) return true;
    if (path.find('\\') != std::string_view::npos) return false;
    size_t start = 0;
    while (true) {
        size_t slash = path.find('/', start);
        size_t len = (slash == std::string_view::npos ? path.size() : slash) - start;
        if (len == 0) return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

// A statement ready for binding; reset on destruction.
class Query {
public:
    // Borrows the shared statement, which stays owned by g_stmt. The store must be open and
    // g_mutex held for the whole life of the object.
    explicit Query(Stmt s) : st_(g_stmt[s]) {}
    // Without the reset, a read stopped at its first row would keep its read transaction open, and
    // the next user of the statement could not bind to it.
    ~Query() {
        sqlite3_reset(st_);
        sqlite3_clear_bindings(st_);
    }
    // Parameter numbers start at 1. SQLITE_TRANSIENT makes SQLite copy the bytes at once, which is
    // what allows callers to pass temporaries such as FoldName(path).
    Query& Text(int i, std::string_view t) {
        sqlite3_bind_text(st_, i, t.data(), int(t.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Query& Int(int i, int64_t v) {
        sqlite3_bind_int64(st_, i, v);
        return *this;
    }
    Query& Blob(int i, const void* d, size_t n) {
        sqlite3_bind_blob(st_, i, n ? d : "", int(n), SQLITE_TRANSIENT);
        return *this;
    }
    Query& Null(int i) {
        sqlite3_bind_null(st_, i);
        return *this;
    }
    // False means either no further row or an error, so a read that fails looks like a missing
    // value.
    bool Step() { return sqlite3_step(st_) == SQLITE_ROW; }
    // Runs a statement that writes (or begins or ends a transaction).
    bool Run() {
        // WriteFailed reads the connection's last error, so it has to run before another SQLite
        // call replaces that error.
        int rc = sqlite3_step(st_);
        if (rc == SQLITE_DONE || rc == SQLITE_ROW) return true;
        WriteFailed();
        return false;
    }
    sqlite3_stmt* operator->() const { return st_; }
    sqlite3_stmt* get() const { return st_; }

private:
    sqlite3_stmt* st_;
};

// A write transaction: joins an open batch, or is a transaction of its own.
class WriteTxn {
public:
    // BEGIN IMMEDIATE takes the write lock right away, so a store that is locked or read-only
    // shows up in ok() before any row is touched.
    WriteTxn() : own_(g_batchDepth == 0) {
        if (own_) ok_ = Query(kBegin).Run();
    }
    // Leaving a scope without Commit rolls back a transaction of its own. A joined one is left to
    // the batch, so a failed operation does not undo the earlier ones. Clearing the cache too
    // often costs only repeated inserts, while a stale entry would let a value be written under a
    // key that has no row.
    ~WriteTxn() {
        if (own_ && ok_) Query(committed_ ? kCommit : kRollback).Run();
        if (!committed_) g_knownKeys.clear();  // inserts may have been rolled back
    }
    bool ok() const { return ok_; }
    bool Commit() {
        // Inside a batch this only marks the operation as done; the real COMMIT comes from the
        // outermost Batch.
        if (!own_) return committed_ = true;
        committed_ = Query(kCommit).Run();
        if (committed_) WriteWorked();
        else Query(kRollback).Run();
        ok_ = false;  // the transaction is over either way
        return committed_;
    }

private:
    bool own_;
    bool ok_ = true;
    bool committed_ = false;
};

// Inserts one key row unless it is known to exist.
bool InsertKey(std::string_view path, std::string_view parent, std::string_view name, bool root) {
    std::string lpath = FoldName(path);
    // The cache holds folded paths, so "Walls" and "WALLS" hit the same entry.
    if (g_knownKeys.count(lpath)) return true;
    Query q(kInsertKey);
    q.Text(1, lpath);
    // The root gets a NULL parent. With '' as its parent it would be found as a subkey of itself.
    if (root) q.Null(2);
    else q.Text(2, FoldName(parent));
    q.Text(3, name);
    if (!q.Run()) return false;
    // Remembered only after the insert ran. A row that already existed is ignored by the statement
    // and keeps its first spelling.
    g_knownKeys.insert(std::move(lpath));
    return true;
}

// Creates the key and its missing parents, root first; inside a write transaction.
bool EnsureKey(std::string_view path) {
    // A known key implies known parents: they are inserted before it, and DeleteKeyTree empties
    // the whole cache.
    if (g_knownKeys.count(FoldName(path))) return true;
    if (!InsertKey("", "", "", true)) return false;
    size_t pos = 0;
    // For "Walls/3" the first pass has pos 0 and slash 5 and inserts "Walls" under the root; pos
    // becomes 6, slash is the size 7, and the second pass inserts "Walls/3" with parent "Walls"
    // and name "3". An empty path skips the loop, leaving just the root row.
    while (pos < path.size()) {
        size_t slash = std::min(path.find('/', pos), path.size());
        std::string_view parent = pos ? path.substr(0, pos - 1) : std::string_view{};
        if (!InsertKey(path.substr(0, slash), parent, path.substr(pos, slash - pos), false))
            return false;
        pos = slash + 1;
    }
    return true;
}

// Shared body of the three setters. The key rows and the value go into one transaction, so a
// failed value write outside a batch leaves no newly made key behind.
bool SetValue(std::string_view path, std::string_view name, ValueType type,
              const void* data, size_t size, bool isText) {
    if (!ValidPath(path)) return false;
    std::lock_guard lock(g_mutex);
    if (!g_db) return false;
    // Declared after the lock and before the query, so on an early return the statement is reset
    // first, then the rollback runs, and the mutex is released last.
    WriteTxn txn;
    if (!txn.ok() || !EnsureKey(path)) return false;
    Query q(kUpsertValue);
    q.Text(1, FoldName(path)).Text(2, FoldName(name)).Text(3, name).Int(4, int(type));
    if (type == ValueType::Dword) {
        // A Dword needs exactly 4 readable bytes at data; size is not consulted. Widening to 64
        // bits keeps 0xFFFFFFFF stored as 4294967295 rather than -1.
        uint32_t v;
        std::memcpy(&v, data, 4);
        q.Int(5, v);
    } else if (isText) {
        q.Text(5, std::string_view(static_cast<const char*>(data), size));
    } else {
        q.Blob(5, data, size);
    }
    if (!q.Run()) return false;
    return txn.Commit();
}

// Reads one value under the lock; fn gets (type, statement) of the row.
template <class Fn>
bool GetValue(std::string_view path, std::string_view name, Fn fn) {
    if (!ValidPath(path)) return false;
    std::lock_guard lock(g_mutex);
    if (!g_db) return false;
    // The query stays on its row while fn runs and is reset on return, so fn must copy what it
    // needs and keep no column pointer. The result is false for a missing value and also when fn
    // rejects the type.
    Query q(kGetValue);
    q.Text(1, FoldName(path)).Text(2, FoldName(name));
    if (!q.Step()) return false;
    return fn(ValueType(sqlite3_column_int(q.get(), 0)), q.get());
}

// SQLite returns a null pointer for a zero-length blob, which becomes an empty vector. Text
// columns work too and yield their bytes without a terminator.
std::vector<uint8_t> ColumnBytes(sqlite3_stmt* st, int col) {
    const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(st, col));
    int n = sqlite3_column_bytes(st, col);
    return p ? std::vector<uint8_t>(p, p + n) : std::vector<uint8_t>{};
}

// Statements are finalized before the connection, because sqlite3_close refuses while some remain.
// Null statements are harmless, so this also cleans up a half-finished open. With the depth set to
// 0, a Batch still alive merely unlocks at its end.
void CloseLocked() {
    for (auto& s : g_stmt) {
        sqlite3_finalize(s);
        s = nullptr;
    }
    if (g_db) sqlite3_close(g_db);
    g_db = nullptr;
    g_knownKeys.clear();
    g_batchDepth = 0;
}

}  // namespace

namespace {

// Opens path (":memory:" for a store in memory), then, when copyFrom is given,
// fills it with the content of that store before the statements are made.
bool OpenLocked(const std::string& path, sqlite3* copyFrom = nullptr) {
    // The caller holds g_mutex. The previous store is closed before anything can fail, so a false
    // result means that no store is open.
    CloseLocked();
    g_openError = SQLITE_OK;
    std::error_code ec;
    std::filesystem::path p(path);
    if (path != ":memory:") {
        // Folder 0700 and file 0600 from their creation, the file never through
        // a symlink; the journal files take the file's mode.
        if (p.has_parent_path()) MakePrivateFolders(std::filesystem::absolute(p.parent_path(), ec).string());
        const int fd = OpenPrivateFile(path, O_RDWR);
        if (fd < 0) {
            g_openError = SQLITE_CANTOPEN;
            return false;
        }
        ::close(fd);
    }
    // Passing 0 means "ask the connection", which must happen before CloseLocked drops it. A
    // failed sqlite3_open_v2 may still have produced a handle, and CloseLocked frees that as well.
    auto fail = [](int rc) {
        g_openError = rc ? rc : (g_db ? sqlite3_errcode(g_db) : SQLITE_CANTOPEN);
        CloseLocked();
        return false;
    };
    int rc = sqlite3_open_v2(path.c_str(), &g_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX |
                                              SQLITE_OPEN_NOFOLLOW,
                             nullptr);
    if (rc != SQLITE_OK) return fail(rc);
    // Waits up to 5000 ms for a lock held by another connection, such as one in another process,
    // before a statement fails as busy.
    sqlite3_busy_timeout(g_db, 5000);
    if (copyFrom) {
        sqlite3_backup* b = sqlite3_backup_init(g_db, "main", copyFrom, "main");
        if (!b) return fail(0);
        // -1 copies all pages in one call, and only SQLITE_DONE means the copy is complete.
        rc = sqlite3_backup_step(b, -1);
        sqlite3_backup_finish(b);
        if (rc != SQLITE_DONE) return fail(rc);
    }
    // WAL with synchronous=NORMAL keeps every committed transaction when the
    // process is killed; only a power cut can lose the last few.
    const char* setup =
        "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=OFF;";
    // Opening reads nothing from the file yet, so one that is no database is first noticed here.
    // The tables must exist before the loop below, since preparing a statement checks the names in
    // it.
    if (sqlite3_exec(g_db, setup, nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_exec(g_db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail(0);
    for (int i = 0; i < kStmtCount; ++i) {
        if (sqlite3_prepare_v3(g_db, kStmtSql[i], -1, SQLITE_PREPARE_PERSISTENT, &g_stmt[i],
                               nullptr) != SQLITE_OK)
            return fail(0);
    }
    g_path = path;
    g_faultReported = false;
    return true;
}

// Whether the open store passes SQLite's quick check of its pages.
bool QuickCheckLocked() {
    // A healthy store yields a single row "ok"; otherwise the rows describe problems. The && chain
    // makes sure the column is read only when a row is there.
    sqlite3_stmt* st = nullptr;
    bool ok = sqlite3_prepare_v2(g_db, "PRAGMA quick_check", -1, &st, nullptr) == SQLITE_OK &&
              sqlite3_step(st) == SQLITE_ROW &&
              std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) == "ok";
    sqlite3_finalize(st);
    return ok;
}

// Decides between moving a file aside and leaving it in place, so only codes that speak of the
// file's content count.
bool IsDamage(int rc) { return (rc & 0xff) == SQLITE_NOTADB || (rc & 0xff) == SQLITE_CORRUPT; }

// Local time to the second. Two calls within one second give the same text, so the caller has to
// make the name unique.
std::string TimeSuffix() {
    time_t now = time(nullptr);
    tm t{};
    localtime_r(&now, &t);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &t);
    return buf;
}

// The store at path, copied into memory; false when it cannot be read.
bool OpenCopyInMemoryLocked(const std::string& path) {
    // In a URI '?' starts the parameters, '#' a fragment and '%' an escape, so a file "a?b" has to
    // be written "a%3Fb". Each escape takes three characters plus the terminator, which fills esc
    // exactly.
    std::string file;  // the path as a URI: '%', '?' and '#' escaped
    for (char c : path) {
        if (c == '%' || c == '?' || c == '#') {
            char esc[4];
            std::snprintf(esc, sizeof esc, "%%%02X", unsigned((unsigned char)c));
            file += esc;
        } else {
            file += c;
        }
    }
    // Read-only first; a store whose folder cannot hold the WAL index, as an immutable file.
    for (const char* query : {"?mode=ro", "?immutable=1"}) {
        const std::string name = "file:" + file + query;
        sqlite3* src = nullptr;
        // The count forces SQLite to really read the file, which opening alone does not, and it
        // fails when there is no keys table.
        bool ok = sqlite3_open_v2(name.c_str(), &src, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) == SQLITE_OK &&
                  sqlite3_exec(src, "SELECT count(*) FROM keys", nullptr, nullptr, nullptr) == SQLITE_OK;
        if (ok) ok = OpenLocked(":memory:", src);
        // Closed on failure too, since an unsuccessful open can still hand back a handle. The copy
        // in memory no longer depends on it.
        sqlite3_close(src);
        if (ok) {
            // OpenLocked recorded ":memory:"; fault messages should name the file the operator
            // knows.
            g_path = path;
            return true;
        }
    }
    return false;
}

}  // namespace

// A store that was open before is closed even when this returns false.
bool Open(const std::string& path) {
    std::lock_guard lock(g_mutex);
    return OpenLocked(path);
}

// Tries the file itself first. Damage leads to renaming and a new store, or to an empty one in
// memory if that fails; an intact file that cannot be opened normally is copied into memory; a
// file that does not exist is replaced by an empty store in memory. If none of these works, the
// report keeps its default kFailed and an empty message.
OpenReport OpenOrRecover(const std::string& path) {
    std::lock_guard lock(g_mutex);
    OpenReport r;
    if (OpenLocked(path)) {
        if (QuickCheckLocked()) {
            r.outcome = OpenOutcome::kOpened;
            return r;
        }
        CloseLocked();
        g_openError = SQLITE_CORRUPT;
    }
    // Saved now because each further OpenLocked call overwrites g_openError.
    const int why = g_openError;
    std::error_code ec;
    const bool exists = std::filesystem::exists(path, ec);
    if (exists && IsDamage(why)) {
        // Never overwritten: the damaged file keeps its bytes under a new name.
        std::string aside = path + ".damaged-" + TimeSuffix();
        // rename would silently replace an existing target, so a taken name gets "-2", then "-3"
        // and so on.
        for (int n = 2; std::filesystem::exists(aside, ec); ++n) aside = path + ".damaged-" + TimeSuffix() + "-" + std::to_string(n);
        if (::rename(path.c_str(), aside.c_str()) == 0) {
            // The side files follow under matching names, so the damaged store stays complete and
            // its old journal is not applied to the new one. Their absence is normal, hence the
            // unchecked result.
            for (const char* side : {"-wal", "-shm"})
                ::rename((path + side).c_str(), (aside + side).c_str());
            if (OpenLocked(path)) {
                r.outcome = OpenOutcome::kMovedAside;
                r.movedTo = aside;
                r.message = "The store " + path + " was damaged or is no store of JytQoax. It was moved to " + aside +
                            " and JytQoax starts with a new, empty store.";
                return r;
            }
        }
        if (OpenLocked(":memory:")) {
            g_path = path;
            r.outcome = OpenOutcome::kInMemory;
            r.message = "The store " + path + " is damaged and cannot be moved aside; it is left as it is. JytQoax "
                        "works with an empty store in memory, and nothing is kept when it ends.";
            return r;
        }
        return r;
    }
    // Reached only when the failure was not damage, so the content is worth copying.
    if (exists && OpenCopyInMemoryLocked(path)) {
        r.outcome = OpenOutcome::kInMemory;
        r.message = "The store " + path + " cannot be written. JytQoax works on a copy of it in memory: the file "
                    "stays as it is, and changes made now are lost when JytQoax ends.";
        return r;
    }
    if (!exists && OpenLocked(":memory:")) {
        g_path = path;
        r.outcome = OpenOutcome::kInMemory;
        r.message = "The store " + path + " cannot be made (its folder cannot be written). JytQoax works with a "
                    "store in memory, and nothing is kept when it ends.";
        return r;
    }
    return r;
}

// Takes effect at the next fault, may be called before a store is open, and null switches the
// reports off.
void SetFaultHandler(FaultHandler handler) { g_faultHandler = handler; }

void Close() {
    std::lock_guard lock(g_mutex);
    CloseLocked();
}

bool IsOpen() {
    std::lock_guard lock(g_mutex);
    return g_db != nullptr;
}

// An XDG_DATA_HOME that is not absolute is ignored in favour of the home folder. The result is
// empty when there is no home folder either, so callers must check for that.
std::string DefaultPath() {
    std::string base;
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x == '/') base = x;
    else if (std::string h = HomeFolder(); !h.empty()) base = h + "/.local/share";
    else return {};  // never a shared folder: PrivateFoldersProblem says why
    return base + "/JYT/JytQoax/store.sqlite3";
}

bool KeyExists(std::string_view path) {
    if (!ValidPath(path)) return false;
    std::lock_guard lock(g_mutex);
    if (!g_db) return false;
    std::string lpath = FoldName(path);
    // The cache can only confirm: a path absent from it may still have a row, so the query has the
    // last word.
    if (g_knownKeys.count(lpath)) return true;
    return Query(kKeyExists).Text(1, lpath).Step();
}

// Creating a key that already exists also succeeds and leaves its spelling alone.
bool CreateKey(std::string_view path) {
    if (!ValidPath(path)) return false;
    std::lock_guard lock(g_mutex);
    if (!g_db) return false;
    WriteTxn txn;
    if (!txn.ok() || !EnsureKey(path)) return false;
    return txn.Commit();
}

// A value of another type gives nullopt, just like a missing one; nothing is converted.
std::optional<uint32_t> GetDword(std::string_view path, std::string_view name) {
    std::optional<uint32_t> r;
    GetValue(path, name, [&](ValueType t, sqlite3_stmt* st) {
        if (t != ValueType::Dword) return false;
        r = uint32_t(sqlite3_column_int64(st, 1));
        return true;
    });
    return r;
}

std::optional<std::string> GetString(std::string_view path, std::string_view name) {
    std::optional<std::string> r;
    GetValue(path, name, [&](ValueType t, sqlite3_stmt* st) {
        if (t != ValueType::String) return false;
        // The text is fetched before its length, so the length counts UTF-8 bytes. Using it rather
        // than a terminator keeps NUL bytes inside the text.
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
        r = p ? std::string(p, size_t(sqlite3_column_bytes(st, 1))) : std::string();
        return true;
    });
    return r;
}

std::optional<std::vector<uint8_t>> GetBinary(std::string_view path, std::string_view name) {
    std::optional<std::vector<uint8_t>> r;
    GetValue(path, name, [&](ValueType t, sqlite3_stmt* st) {
        if (t != ValueType::Binary) return false;
        r = ColumnBytes(st, 1);
        return true;
    });
    return r;
}

std::optional<size_t> GetValueSize(std::string_view path, std::string_view name) {
    std::optional<size_t> r;
    GetValue(path, name, [&](ValueType t, sqlite3_stmt* st) {
        // A Dword is stored as an integer, and SQLite would report the length of its decimal text:
        // 7 for 1000000. The size is therefore fixed at 4.
        r = t == ValueType::Dword ? 4 : size_t(sqlite3_column_bytes(st, 1));
        return true;
    });
    return r;
}

bool SetDword(std::string_view path, std::string_view name, uint32_t value) {
    return SetValue(path, name, ValueType::Dword, &value, 4, false);
}

bool SetString(std::string_view path, std::string_view name, std::string_view text) {
    return SetValue(path, name, ValueType::String, text.data(), text.size(), true);
}

bool SetBinary(std::string_view path, std::string_view name, const void* data, size_t size) {
    return SetValue(path, name, ValueType::Binary, data, size, false);
}

// Deleting a value that does not exist is a success, since the statement completes without
// matching a row.
bool DeleteValue(std::string_view path, std::string_view name) {
    if (!ValidPath(path)) return false;
    std::lock_guard lock(g_mutex);
    if (!g_db) return false;
    WriteTxn txn;
    if (!txn.ok() || !Query(kDeleteValue).Text(1, FoldName(path)).Text(2, FoldName(name)).Run())
        return false;
    return txn.Commit();
}

std::vector<Value> Values(std::string_view path) {
    std::vector<Value> r;
    if (!ValidPath(path)) return r;
    std::lock_guard lock(g_mutex);
    if (!g_db) return r;
    Query q(kListValues);
    q.Text(1, FoldName(path));
    while (q.Step()) {
        Value v;
        v.name = reinterpret_cast<const char*>(sqlite3_column_text(q.get(), 0));
        v.type = ValueType(sqlite3_column_int(q.get(), 1));
        if (v.type == ValueType::Dword) {
            uint32_t d = uint32_t(sqlite3_column_int64(q.get(), 2));
            v.data.resize(4);
            std::memcpy(v.data.data(), &d, 4);
        } else {
            v.data = ColumnBytes(q.get(), 2);
        }
        r.push_back(std::move(v));
    }
    // The table is ordered by the lower-case name, which places '_' differently from UpperCompare,
    // so the rows are sorted again here.
    std::sort(r.begin(), r.end(),
              [](const Value& a, const Value& b) { return UpperCompare(a.name, b.name) < 0; });
    return r;
}

std::vector<std::string> Subkeys(std::string_view path) {
    std::vector<std::string> r;
    if (!ValidPath(path)) return r;
    {
        // The inner block ends the query and releases the lock before sorting, so other threads do
        // not wait for it. Numeric names sort as text: "10" comes before "2".
        std::lock_guard lock(g_mutex);
        if (!g_db) return r;
        Query q(kListSubkeys);
        q.Text(1, FoldName(path));
        while (q.Step()) r.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(q.get(), 0)));
    }
    std::sort(r.begin(), r.end(),
              [](const std::string& a, const std::string& b) { return UpperCompare(a, b) < 0; });
    return r;
}

size_t CountSubkeys(std::string_view path) {
    if (!ValidPath(path)) return 0;
    std::lock_guard lock(g_mutex);
    if (!g_db) return 0;
    Query q(kCountSubkeys);
    q.Text(1, FoldName(path));
    return q.Step() ? size_t(sqlite3_column_int64(q.get(), 0)) : 0;
}

// Values and keys go in one transaction, so no value is left without its key. A path that does not
// exist still returns true.
bool DeleteKeyTree(std::string_view path) {
    if (!ValidPath(path)) return false;
    std::lock_guard lock(g_mutex);
    if (!g_db) return false;
    WriteTxn txn;
    if (!txn.ok()) return false;
    bool ok;
    // The range of the prepared deletes would not cover the tree for an empty path: it would run
    // from "/" to "0". The root row goes as well, and the next write inserts it again.
    if (path.empty()) {
        ok = sqlite3_exec(g_db, "DELETE FROM vals; DELETE FROM keys;", nullptr, nullptr, nullptr) ==
             SQLITE_OK;
    } else {
        std::string lpath = FoldName(path);
        ok = Query(kDeleteVals).Text(1, lpath).Run() && Query(kDeleteKeys).Text(1, lpath).Run();
    }
    // Needed even on success, because WriteTxn clears the cache only when nothing was committed.
    g_knownKeys.clear();
    return ok && txn.Commit();
}

// Holds g_mutex until the destructor, so the object must end on the thread that made it; the
// recursive mutex lets that thread's own operations lock again. If BEGIN fails, the depth returns
// to 0 and each operation then uses a transaction of its own.
Batch::Batch() {
    g_mutex.lock();
    if (g_db && g_batchDepth++ == 0 && !Query(kBegin).Run()) g_batchDepth = 0;
}

// Only the outermost batch commits: an inner one lowers the depth from 2 to 1 and leaves the
// transaction open. If the commit fails, everything in the batch is undone, including operations
// that had returned true, so their result means "done so far", not "kept".
Batch::~Batch() {
    if (g_db && g_batchDepth > 0 && --g_batchDepth == 0) {
        if (Query(kCommit).Run()) {
            WriteWorked();
        } else {
            Query(kRollback).Run();
            g_knownKeys.clear();
        }
    }
    g_mutex.unlock();
}

// ---- Device record family ----

std::string RecordPath(std::string_view sub, uint32_t n) {
    // ("Walls", 3) gives "Walls/3", and an empty sub gives just the number, as in "1193046",
    // because a leading '/' would fail ValidPath.
    std::string p(sub);
    if (!p.empty()) p += '/';
    p += std::to_string(n);
    return p;
}

int WriteString(std::string_view sub, uint32_t n, std::string_view name, std::string_view text) {
    return SetString(RecordPath(sub, n), name, text) ? 1 : 0;
}

int WriteDword(std::string_view sub, uint32_t n, std::string_view name, uint32_t value) {
    return SetDword(RecordPath(sub, n), name, value) ? 1 : 0;
}

int WriteDword(std::string_view sub, std::string_view name, uint32_t value) {
    return SetDword(sub, name, value) ? 1 : 0;
}

// found may be null. It is what tells a stored empty text from a missing value or one of another
// type, since all three return "".
std::string ReadString(std::string_view sub, uint32_t n, std::string_view name, bool* found) {
    auto v = GetString(RecordPath(sub, n), name);
    if (found) *found = v.has_value();
    return v ? std::move(*v) : std::string();
}

uint32_t ReadDword(std::string_view sub, uint32_t n, std::string_view name, bool* found) {
    auto v = GetDword(RecordPath(sub, n), name);
    if (found) *found = v.has_value();
    return v.value_or(0);
}

uint32_t ReadDword(std::string_view sub, std::string_view name, bool* found) {
    auto v = GetDword(sub, name);
    if (found) *found = v.has_value();
    return v.value_or(0);
}

// The outcome of the deletion is dropped, so callers cannot learn of a failure here. An empty sub
// clears the entire store.
int DeleteTree(std::string_view sub) {
    DeleteKeyTree(sub);
    return 1;
}

}  // namespace jyt::store
