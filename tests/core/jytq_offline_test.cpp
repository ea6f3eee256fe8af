// SPDX-License-Identifier: GPL-3.0-or-later
// jytq without a running program works on the store with the library's own
// code: its export gives the library's bytes and its import leaves the store
// as the library's import with the same answers does. No network is involved.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "app/instance_lock.h"
#include "control/web_password.h"
#include "manage/exchange_file.h"
#include "manage/import.h"
#include "store/store.h"
#include "tests/core/temp_store.h"
#include "model/http_record.h"
#include "model/wall_record.h"

using namespace jyt;

namespace {

const std::string kJytq = std::string(JYT_BINARY_DIR) + "/jytq";

struct Outcome {
    int status = -1;
    std::string out;
};

Outcome Jytq(const std::string& runtimeDir, const std::string& args) {
    Outcome r;
    const std::string cmd = "XDG_RUNTIME_DIR='" + runtimeDir + "' XDG_DATA_HOME='" + runtimeDir + "/data' '" + kJytq +
                            "' " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
    int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Walls of all three kinds; receiver 11 belongs to the grid wall, so the
// import of the grid asks the conflict question.
void Populate(const std::string& path) {
    ASSERT_TRUE(store::Open(path));
    for (uint32_t id : {11u, 12u}) {
        store::WriteDword("", id, "StationID", id);
        store::WriteDword("", id, "Role", 1);
    }
    store::SetDword("Walls/0", "Type", 0);
    store::SetString("Walls/0", "WallName", "Lobby");
    store::SetDword("Walls/0", "Rows", 2);
    store::SetDword("Walls/0", "Columns", 1);
    store::SetDword("Walls/0", "sn", 5);
    store::SetDword("Walls/0", "Date", 0x07E70304);
    store::SetString("Walls/0", "RxName0", "11");
    store::SetString("Walls/0", "RxName1", "");
    model::SetWallMembership("11", "Lobby", 1);
    model::MirrorWall m;
    m.header.name = "Mirror";
    m.count = 2;
    m.receivers = {12, 13};
    model::StoreMirrorWall(1, m);
    store::SetDword("Walls/2", "Type", 2);
    store::SetString("Walls/2", "WallName", "Free");
    store::SetDword("Walls/2", "WallWidth", 2000);
    store::SetDword("Walls/2", "WallHeight", 1500);
    store::SetDword("Walls/2", "Count", 1);
    auto rx = model::EncodeMonitors({{12, 10, 20, 300, 200}});
    store::SetBinary("Walls/2", "RxName", rx.data(), rx.size());
    store::Close();
}

using Dump = std::map<std::string, std::string>;
void DumpKey(const std::string& path, Dump* out) {
    for (const store::Value& v : store::Values(path))
        (*out)[path + "|" + v.name] = std::to_string(int(v.type)) + ":" + std::string(v.data.begin(), v.data.end());
    for (const std::string& sub : store::Subkeys(path)) DumpKey(path.empty() ? sub : path + "/" + sub, out);
}
Dump DumpStore(const std::string& file) {
    store::Open(file);
    Dump d;
    DumpKey("", &d);
    store::Close();
    return d;
}

}  // namespace

TEST(JytqOffline, ExportAndImportAsTheLibrary) {
    TempDir dir;
    const std::string a = dir.path + "/a.sqlite3", b = dir.path + "/b.sqlite3", file = dir.path + "/walls.qoa";
    Populate(a);
    Populate(b);

    Outcome r = Jytq(dir.path, "--store '" + a + "' walls export '" + file + "'");
    ASSERT_EQ(r.status, 0) << r.out;
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    store::Open(b);
    EXPECT_EQ(bytes, *manage::ExportWallBytes());
    store::Close();

    // Replacing stored walls is asked about: without a terminal it needs --yes;
    // --dry-run lists the file's records and changes nothing.
    const Dump before = DumpStore(a);
    r = Jytq(dir.path, "--store '" + a + "' walls import '" + file + "' --existing replace --conflicts replace");
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find("needs --yes"), std::string::npos) << r.out;
    r = Jytq(dir.path, "--store '" + a + "' walls import '" + file + "' --existing replace --dry-run");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("would import grid \"Lobby\"\nwould import mirror \"Mirror\"\nwould import customized \"Free\"\n"
                         "3 record(s); a stored twin would be replaced"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(DumpStore(a), before);

    // The same file imported by jytq and by the library with the same answers.
    r = Jytq(dir.path, "--store '" + a + "' walls import '" + file + "' --existing replace --conflicts replace --json --yes");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("\"outcome\":\"replaced\""), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "--json is one line: " << r.out;
    store::Open(b);
    manage::FixedAnswers answers(true, manage::ConflictAnswer::Replace);
    manage::ImportWalls(file, answers);
    store::Close();
    EXPECT_EQ(DumpStore(a), DumpStore(b));

    // Delete works offline too (asked about, or --yes); what needs devices says
    // that no program runs.
    const Dump imported = DumpStore(a);
    r = Jytq(dir.path, "--store '" + a + "' walls delete --all");
    EXPECT_EQ(r.status, 2) << r.out;
    r = Jytq(dir.path, "--store '" + a + "' walls delete 0 2 --dry-run");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "would delete 2 wall(s): 0 \"Lobby\", 2 \"Free\"\n");
    r = Jytq(dir.path, "--store '" + a + "' walls delete 0 7 --dry-run");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(DumpStore(a), imported);
    r = Jytq(dir.path, "--store '" + a + "' walls delete --all --yes");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "deleted 3 wall(s) from the store (no program runs: no receiver was released)\n");
    r = Jytq(dir.path, "--store '" + a + "' walls --json");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "{\"ok\":true,\"walls\":[]}\n");
    r = Jytq(dir.path, "route 11 3");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("not running"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("jytqoax --headless"), std::string::npos) << r.out;
    r = Jytq(dir.path, "metrics");  // jytq has no figures of its own to give instead
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("not running"), std::string::npos) << r.out;
    r = Jytq(dir.path, "log --after 3");  // nor a log of the program's
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("not running"), std::string::npos) << r.out;
    for (const char* args : {"log 5", "log --limit 2001", "log --after x", "log --after"})
        EXPECT_EQ(Jytq(dir.path, args).status, 2) << args;
    // Waiting for a program or devices that do not come ends with status 3.
    for (const char* args : {"wait --running --timeout 1", "wait --connected 5 7 --timeout 1"}) {
        r = Jytq(dir.path, args);
        EXPECT_EQ(r.status, 3) << args << "\n" << r.out;
    }
    for (const char* args : {"wait", "wait --running --connected 5", "wait --connected", "wait --running 5"})
        EXPECT_EQ(Jytq(dir.path, args).status, 2) << args;
    r = Jytq(dir.path, "walls import '" + dir.path + "/none.qoa'");
    EXPECT_EQ(r.status, 1) << r.out;
    r = Jytq(dir.path, "walls delete 300");
    EXPECT_EQ(r.status, 2) << r.out;
    // Answers outside the ones the usage names are bad usage, before any store is touched.
    r = Jytq(dir.path, "--store '" + a + "' walls import '" + file + "' --existing maybe");
    EXPECT_EQ(r.status, 2) << r.out;
    r = Jytq(dir.path, "--store '" + a + "' walls import '" + file + "' --conflicts all");
    EXPECT_EQ(r.status, 2) << r.out;
}

// The bash completion offers the commands, sub-commands, options and their values.
TEST(JytqCompletion, CompletesWordsOptionsAndValues) {
    if (std::system("command -v bash >/dev/null 2>&1") != 0) GTEST_SKIP() << "no bash";
    const std::string script = std::string(JYT_SOURCE_DIR) + "/tools/jytq/jytq.bash-completion";
    struct Case {
        std::string words;
        int cword;
        std::string expected;
    } cases[] = {
        {"jytq wa", 1, "wait walls"},
        {"jytq wait --c", 2, "--connected"},
        {"jytq reboot --all-rx --d", 3, "--dry-run"},
        {"jytq re", 1, "rename reboot reset"},
        {"jytq walls im", 2, "import"},
        {"jytq walls import f.qoa --conflicts ''", 5, "ignore replace cancel"},
        {"jytq walls import f.qoa --existing r", 5, "replace"},
        {"jytq identify 12 ''", 3, "on off"},
        {"jytq upgrade --all-rx --w", 3, "--wait"},
        {"jytq --store x.sqlite3 sta", 3, "status"},
        {"jytq --sy", 1, "--system"},
        {"jytq --system sta", 2, "status"},
        {"jytq devices --wa", 2, "--watch"},
        {"jytq me", 1, "metrics"},
        {"jytq lo", 1, "log"},
        {"jytq log --after 5 --l", 4, "--limit"},
        {"jytq firmware ''", 2, "inspect remembered forget automatic"},
        {"jytq firmware automatic ''", 3, "on off"},
        {"jytq firmware forget --t", 3, "--tx"},
        {"jytq upgrade 1 x.bin --o", 4, "--only"},
        {"jytq devices --format ''", 3, "table tsv json jsonl"},
        {"jytq walls --no", 2, "--no-header"},
        {"jytq --format tsv dev", 3, "devices"},
        {"jytq firmware remembered --f", 3, "--format"},
        {"jytq to", 1, "token"},
        {"jytq token ''", 2, "create list revoke"},
        {"jytq token create panel --r", 4, "--read-only"},
        {"jytq we", 1, "web"},
        {"jytq web ''", 2, "password"},
        {"jytq settings set ''", 3, "listen tls-cert tls-key allow-plain-http metrics-public mqtt mqtt-ca mqtt-credentials mqtt-client-id "
                                          "mqtt-prefix mqtt-site mqtt-discovery-prefix"},
        {"jytq settings set metrics-public ''", 4, "on off"},
    };
    for (const Case& c : cases) {
        // The words hold single quotes of their own: pass them through a file.
        const std::string file = "/tmp/jytq-completion-" + std::to_string(getpid()) + ".sh";
        {
            std::ofstream f(file);
            f << "source \"" << script << "\"\nCOMP_WORDS=(" << c.words << ")\nCOMP_CWORD=" << c.cword
              << "\n_jytq\necho \"${COMPREPLY[*]}\"\n";
        }
        FILE* p = popen(("bash " + file).c_str(), "r");
        ASSERT_TRUE(p);
        char buf[512] = {};
        size_t n = fread(buf, 1, sizeof buf - 1, p);
        pclose(p);
        std::remove(file.c_str());
        std::string out(buf, n);
        while (!out.empty() && out.back() == '\n') out.pop_back();
        EXPECT_EQ(out, c.expected) << c.words;
    }
}

// Arguments go to the program as JSON texts, which hold only UTF-8: an
// argument that is not UTF-8 is refused, never sent changed (a file of
// another name written, a device name with replacement characters).
TEST(JytqOffline, RefusesArgumentsThatAreNotUtf8) {
    TempDir dir;
    const std::string a = dir.path + "/a.sqlite3";
    Populate(a);
    Outcome r = Jytq(dir.path, "--store '" + a + "' walls export '" + dir.path + "/\xff.qoa'");
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find("UTF-8"), std::string::npos) << r.out;
    EXPECT_FALSE(std::filesystem::exists(dir.path + "/\xff.qoa"));
    EXPECT_FALSE(std::filesystem::exists(dir.path + "/\xef\xbf\xbd.qoa"));
    r = Jytq(dir.path, "rename 11 'ab\xc3'");
    EXPECT_EQ(r.status, 2) << r.out;
    // The bytes that are not UTF-8 are shown as such, the valid ones as they are.
    r = Jytq(dir.path, "rename 11 'a\xc3z\xff\xc3\xa9'");
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find("not valid UTF-8: a\\xC3z\\xFF\xc3\xa9\n"), std::string::npos) << r.out;
}

// --store naming the store of a running program (it holds the single-instance
// lock) is refused; the same store is used while no program runs.
TEST(JytqOffline, StoreOfARunningProgramIsRefused) {
    TempDir dir;
    std::filesystem::create_directories(dir.path + "/data/JYT/JytQoax");
    const std::string store = dir.path + "/data/JYT/JytQoax/store.sqlite3";
    Populate(store);
    ASSERT_TRUE(AcquireInstanceLock(dir.path + "/JytQoax.lock"));
    Outcome r = Jytq(dir.path, "--store '" + store + "' walls");
    ReleaseInstanceLock();
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("belongs to a running JytQoax"), std::string::npos) << r.out;
    r = Jytq(dir.path, "--store '" + store + "' walls");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Lobby"), std::string::npos) << r.out;
}

// A runtime folder that is not there leaves no lock to take: jytq says so
// instead of claiming a program runs, and changes nothing.
TEST(JytqOffline, LockThatCannotBeOpenedIsNotARunningProgram) {
    TempDir dir;
    const Outcome r = Jytq(dir.path + "/gone", "walls");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("the lock file " + dir.path + "/gone/JytQoax.lock cannot be opened: No such file"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("JytQoax runs"), std::string::npos) << r.out;
}

// --store names an existing store: a mistyped path is refused, not made into
// an empty store that lists no walls.
TEST(JytqOffline, StoreThatDoesNotExist) {
    TempDir dir;
    const std::string missing = dir.path + "/typo/store.sqlite3";
    for (const char* args : {" walls", " walls import /nothing.qoa", " walls delete --all"}) {
        Outcome r = Jytq(dir.path, "--store '" + missing + "'" + args);
        EXPECT_EQ(r.status, 1) << args << ": " << r.out;
        EXPECT_NE(r.out.find("does not exist"), std::string::npos) << r.out;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path + "/typo"));
}

// Numbers beyond what 64 bits hold are bad usage, not a crash.
TEST(JytqOffline, HugeNumbersAreBadUsage) {
    TempDir dir;
    for (const char* args : {"route 99999999999999999999 1", "cancel 99999999999999999999", "progress 1 18446744073709551616"}) {
        const Outcome r = Jytq(dir.path, args);
        EXPECT_EQ(r.status, 2) << args << ": " << r.out;
    }
}

// The remembered images and the automatic upgrades on the store while no
// program runs: shown, switched off (stored), forgotten per role.
TEST(JytqOffline, FirmwareRememberedForgetAndAutomatic) {
    TempDir dir;
    const std::string file = dir.path + "/data/JYT/JytQoax/store.sqlite3";
    std::filesystem::create_directories(dir.path + "/data/JYT/JytQoax");
    ASSERT_TRUE(store::Open(file));
    store::SetString("Firmware", "RxFileName", "/fw/rx.bin");
    store::WriteDword("Firmware", "RxVersion", 0x02010503);
    store::SetString("Firmware", "TxFileName", "/fw/tx.bin");
    store::WriteDword("Firmware", "TxVersion", 0x02010603);
    store::Close();
    struct Step {
        std::string args;
        int status;
        std::string out;
    } steps[] = {
        {"firmware remembered", 0,
         "receivers     /fw/rx.bin (2.1.5.3), missing\ntransmitters  /fw/tx.bin (2.1.6.3), missing\nautomatic     on\n"},
        {"firmware automatic off", 0, "automatic upgrades off\n"},
        {"firmware forget --tx", 0, "the transmitter image is forgotten\n"},
        {"firmware remembered", 0, "receivers     /fw/rx.bin (2.1.5.3), missing\ntransmitters  none\nautomatic     off\n"},
        {"firmware forget", 0, "the receiver image is forgotten\n"},
        {"firmware forget", 0, "no image was remembered\n"},
        {"firmware forget --rx --tx", 2, ""},
        {"firmware automatic maybe", 2, ""},
        {"firmware remembered extra", 2, ""},
    };
    for (const Step& s : steps) {
        Outcome r = Jytq(dir.path, s.args);
        EXPECT_EQ(r.status, s.status) << s.args << "\n" << r.out;
        if (s.status == 0) {
            EXPECT_EQ(r.out, s.out) << s.args;
        }
    }
    ASSERT_TRUE(store::Open(file));
    EXPECT_EQ(store::ReadDword("Firmware", "AutoUpgrade"), 0u);
    EXPECT_FALSE(store::GetString("Firmware", "RxFileName"));
    store::Close();
}

// A socket jytq may not open is reported as such, never as "not running", and
// nothing falls back to the store (needs root to become another user).
TEST(JytqOffline, PermissionDeniedIsNotNotRunning) {
    if (geteuid() != 0 || std::system("command -v setpriv >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs root and setpriv";
    TempDir dir;
    chmod(dir.path.c_str(), 0711);  // the nobody user may pass, not list
    const std::string path = dir.path + "/JytQoax.control";
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(fd, 4), 0);
    chmod(path.c_str(), 0600);
    const std::string cmd = "setpriv --reuid=65534 --regid=65534 --clear-groups '" + kJytq + "' --socket '" + path +
                            "' walls 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_TRUE(p);
    char buf[1024] = {};
    size_t n = fread(buf, 1, sizeof buf - 1, p);
    const int status = pclose(p);
    close(fd);
    const std::string out(buf, n);
    if (out.find("Permission denied") == std::string::npos && out.find("cannot") == std::string::npos &&
        WEXITSTATUS(status) == 126)
        GTEST_SKIP() << "jytq cannot be run as another user here: " << out;
    EXPECT_EQ(WEXITSTATUS(status), 1) << out;
    EXPECT_NE(out.find("Permission denied"), std::string::npos) << out;
    EXPECT_EQ(out.find("not running"), std::string::npos) << out;
}

// A file without a wall record imports nothing and says so with status 1; an
// offline import says that no receiver was configured.
TEST(JytqOffline, ImportOfNoRecordIsRefusedOfflineImportSaysSo) {
    TempDir dir;
    std::filesystem::create_directories(dir.path + "/data/JYT/JytQoax");
    const std::string none = dir.path + "/none.qoa";
    std::ofstream(none) << std::string(600, '\0');
    Outcome r = Jytq(dir.path, "walls import '" + none + "'");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("holds no wall record; nothing was imported"), std::string::npos) << r.out;

    const std::string store = dir.path + "/data/JYT/JytQoax/store.sqlite3";
    Populate(store);
    const std::string file = dir.path + "/walls.qoa";
    ASSERT_EQ(Jytq(dir.path, "walls export '" + file + "'").status, 0);
    r = Jytq(dir.path, "walls import '" + file + "'");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("(no program runs: the store was changed, no receiver was configured)"), std::string::npos)
        << r.out;
}

// Every listing's formats through jytq itself: the walls of a store as a
// table, tsv and JSON, with and without the header; an unknown format is bad
// usage, and so is tsv for the stream of --watch.
TEST(JytqOffline, ListingFormats) {
    TempDir dir;
    const std::string store = dir.path + "/s.sqlite3";
    Populate(store);
    const std::string s = "--store '" + store + "' ";
    const struct {
        std::string args;
        int status;
        std::string out;
    } cases[] = {
        {"walls",
         0,
         "WALL  KIND        NAME    SHAPE        TRANSMITTER  MEMBERS\n"
         "0     grid        Lobby   2 x 1        -            11\n"
         "1     mirror      Mirror  2 receivers  -            12 13\n"
         "2     customized  Free    1 receivers  -            12\n"},
        {"walls --format table --no-header",
         0,
         "0  grid        Lobby   2 x 1        -  11\n"
         "1  mirror      Mirror  2 receivers  -  12 13\n"
         "2  customized  Free    1 receivers  -  12\n"},
        {"walls --format=tsv", 0,
         "WALL\tKIND\tNAME\tSHAPE\tTRANSMITTER\tMEMBERS\n0\tgrid\tLobby\t2 x 1\t-\t11\n"
         "1\tmirror\tMirror\t2 receivers\t-\t12 13\n2\tcustomized\tFree\t1 receivers\t-\t12\n"},
        {"walls --format tsv --no-header", 0,
         "0\tgrid\tLobby\t2 x 1\t-\t11\n1\tmirror\tMirror\t2 receivers\t-\t12 13\n2\tcustomized\tFree\t1 receivers\t-\t12\n"},
        {"walls --format xml", 2, "jytq: --format is table, tsv, json or jsonl, not xml\nTry 'jytq --help'.\n"},
        {"walls --format", 2, "jytq: --format needs a value\nTry 'jytq --help'.\n"},
        {"firmware remembered --format tsv --no-header", 0, "rx\t-\t-\t-\ton\t-\ntx\t-\t-\t-\ton\t-\n"},
    };
    for (const auto& c : cases) {
        Outcome r = Jytq(dir.path, s + c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
        EXPECT_EQ(r.out, c.out) << c.args;
    }
    // json is the reply on one line, jsonl a line per wall.
    Outcome r = Jytq(dir.path, s + "walls --format json");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
    EXPECT_EQ(nlohmann::json::parse(r.out)["walls"].size(), 3u);
    r = Jytq(dir.path, s + "walls --format jsonl");
    ASSERT_EQ(r.status, 0) << r.out;
    size_t lines = 0;
    for (size_t at = 0, nl; (nl = r.out.find('\n', at)) != std::string::npos; at = nl + 1, ++lines)
        EXPECT_EQ(nlohmann::json::parse(r.out.substr(at, nl - at))["wall"], lines) << r.out;
    EXPECT_EQ(lines, 3u);
}

// The network API's tokens and settings while no program runs: on the store.
TEST(JytqOffline, TokensAndSettingsOnTheStore) {
    TempDir dir;
    const std::string a = dir.path + "/a.sqlite3";
    Populate(a);
    const std::string s = "--store '" + a + "' ";
    struct Case {
        std::string args;
        int status;
        std::string says;  // a part of the output
    } cases[] = {
        {"token create panel", 0, "jyt_"},
        {"token create dash --read-only", 0, "read-only token dash created"},
        {"token create panel", 1, "exists"},
        {"token create 'bad name'", 1, "name must be"},
        {"token list", 0, "dash                     read-only"},
        {"token revoke panel", 0, "token panel revoked"},
        {"token revoke panel", 1, "no token named panel"},
        {"token", 2, "usage"},
        {"token list --read-only", 2, "--read-only is an option of token create"},
        {"settings set listen 0.0.0.0:8443", 0, "listen is 0.0.0.0:8443 (from the next start)"},
        {"settings set listen 0.0.0.0", 1, "no ADDR:PORT"},
        {"settings set metrics-public maybe", 1, "\"on\" or \"off\""},
        {"settings set colour blue", 1, "no setting \"colour\""},
        {"settings set listen", 2, "usage: jytq settings set NAME VALUE"},
        {"settings", 0, "listen            0.0.0.0:8443"},
        {"settings --json", 0, "\"tls-cert\":\"\""},
    };
    for (const Case& c : cases) {
        Outcome r = Jytq(dir.path, s + c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << "\n" << r.out;
    }
    Outcome list = Jytq(dir.path, s + "token list");
    EXPECT_EQ(list.out.find("panel"), std::string::npos) << list.out;
}

// The web page's password from standard input (no terminal): one line, the
// line end not part of it; only its hash reaches the store.
TEST(JytqOffline, WebPasswordFromStandardInput) {
    TempDir dir;
    const std::string a = dir.path + "/a.sqlite3";
    Populate(a);
    const std::string s = "--store '" + a + "' ";
    struct Case {
        std::string input;  // written to the file given as standard input
        int status;
        std::string says;
        std::string works;  // the password that matches afterwards ("": unchanged)
    } cases[] = {
        {"", 2, "no password given", ""},
        {"short\n", 1, "at least 8 bytes", ""},
        {"correct horse\n", 0, "web password set", "correct horse"},
        {"with crlf 123\r\n", 0, "web password set", "with crlf 123"},
        {"no line end 1", 0, "web password set", "no line end 1"},
        {"first line 1\nsecond line 2\n", 0, "web password set", "first line 1"},
    };
    std::string current;
    for (const Case& c : cases) {
        const std::string file = dir.path + "/input";
        std::ofstream(file, std::ios::binary) << c.input;
        Outcome r = Jytq(dir.path, s + "web password < '" + file + "'");
        EXPECT_EQ(r.status, c.status) << c.input << "\n" << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.input << "\n" << r.out;
        if (!c.works.empty()) current = c.works;
        ASSERT_TRUE(store::Open(a));
        const std::string hash = model::http::ReadWebPasswordHash();
        store::Close();
        if (current.empty()) {
            EXPECT_EQ(hash, "") << c.input;
        } else {
            EXPECT_TRUE(control::PasswordMatches(hash, current)) << c.input << " " << hash;
            EXPECT_EQ(hash.find(current), std::string::npos);
        }
    }
    EXPECT_EQ(Jytq(dir.path, s + "web passwd < /dev/null").status, 2);
}
