// SPDX-License-Identifier: GPL-3.0-or-later
// Firmware images, the checks of an upgrade and the bytes it sends.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "common/texts.h"
#include "devices/firmware.h"
#include "devices/firmware_commands.h"
#include "devices/upgrade_service.h"
#include "net/connections.h"
#include "net/frame.h"
#include "net/notice.h"
#include "event_recorder.h"
#include "net/runtime.h"
#include "store/store.h"
#include "temp_store.h"

using namespace jyt;
using namespace jyt::devices;
using namespace std::chrono_literals;

namespace {

// Checks version packing, the search for an image's header, the tests an upgrade must pass, the
// exact bytes it sends and the background jobs that run it. Images are built from Block lists by
// MakeImage, with the numbers written low byte first by Put32. The fixture puts device records
// into the store, runs an upgrade and then looks at three results: the bytes that reached a test
// connection, the notices caught and the values left in the store. RunUpgrade returns its result
// directly, while UpgradeDevice starts a job, so WaitForUpgrades must come before its effects are
// read.
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (8 * i));
}

// length and size are separate so that a block can claim an extent other than the one it has:
// {false, 0xFFFFFFF0, 100} takes 100 bytes but points far beyond the file.
struct Block {
    bool named;           // carries "jyt-os"
    uint32_t length;      // the block length field
    size_t size;          // bytes this block occupies in the file
    uint32_t version = 0x03041002;
    uint32_t vid = 0x1234;
    uint32_t pid = 0x5678;
};

// Blocks are laid end to end, so a block's offset is the sum of the sizes before it. Bytes without
// a field keep the filler 0xA5, which makes them differ from zeros.
std::vector<uint8_t> MakeImage(const std::vector<Block>& blocks) {
    std::vector<uint8_t> out;
    for (const Block& b : blocks) {
        size_t at = out.size();
        out.resize(at + b.size, 0xA5);
        // The fields reach up to byte 64, so writing them into a smaller block would run past it.
        // Such a block stays pure filler, even when named is true.
        if (b.size < 64) continue;
        // Seven bytes are the six letters and the terminating NUL; both names have the same
        // length, so they fill the same bytes.
        std::memcpy(&out[at], b.named ? "jyt-os\0" : "other!\0", 7);
        Put32(out, at + 12, b.length);
        Put32(out, at + 24, b.version);
        Put32(out, at + 56, b.vid);
        Put32(out, at + 60, b.pid);
    }
    return out;
}

// One valid single-block image.
std::vector<uint8_t> Image(uint32_t version, uint32_t vid, uint32_t pid, size_t size = 256) {
    // The length field equals the real size here, so the block covers the file exactly.
    return MakeImage({{true, uint32_t(size), size, version, vid, pid}});
}

struct CapturedNotice {
    std::string text, caption;
};

class NoticeCatcher : public NoticePresenter {
public:
    // Reports the notice as closed at once, so nothing waits for a user. The lock is still held
    // during closed(), which therefore must not come back into this object.
    void Present(std::string text, std::string caption, std::function<void()> closed) override {
        std::lock_guard lock(mutex);
        notices.push_back({std::move(text), std::move(caption)});
        closed();
    }
    // Empties the list as it returns it, so a loop over cases sees just the notices since the last
    // call.
    std::vector<CapturedNotice> Take() {
        std::lock_guard lock(mutex);
        return std::exchange(notices, {});
    }
    std::mutex mutex;
    std::vector<CapturedNotice> notices;
};

// Everything a test connection was sent, in order.
struct Wire {
    std::mutex mutex;
    std::vector<uint8_t> bytes;
    uint32_t connection = 0;
    Wire() {
        // The callback keeps a pointer to this object and may run on an upgrade's worker thread,
        // hence the mutex, and hence the destructor, which ends the connection before the members
        // are gone.
        connection = net::AddTestConnection([this](const uint8_t* d, size_t n) {
            std::lock_guard lock(mutex);
            bytes.insert(bytes.end(), d, d + n);
        });
    }
    ~Wire() { net::EndTestConnection(connection); }
    size_t Size() {
        std::lock_guard lock(mutex);
        return bytes.size();
    }
};

class FirmwareTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetNoticePresenter(&notices);
        // No test writes none.ini, so the expected messages do not depend on a text file.
        SetTextFilePath(dir.path + "/none.ini");
    }
    void TearDown() override {
        // Upgrades are reset while the presenter is still in place. It is then unset because
        // notices is a member and goes away with the fixture.
        ResetUpgradesForTest();
        SetNoticePresenter(nullptr);
    }

    std::string WriteFile(const std::string& name, const std::vector<uint8_t>& data) {
        std::string path = dir.path + "/" + name;
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // file is complete when the path is returned. An existing file of that name is replaced.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
        return path;
    }

    // A connected device record on a connection.
    void AddDevice(uint32_t id, int role, uint32_t firmware, uint32_t vid, uint32_t pid, uint32_t connection) {
        store::WriteDword("", id, "Role", role);
        // The tests expect State to go from 2 to 3 when an image was sent and to stay 2 otherwise.
        store::WriteDword("", id, "State", 2);
        store::WriteDword("", id, "Socket", connection);
        // A zero is not written, which leaves the value absent in a new record but keeps an older
        // value in an existing one. Tests that reuse an id with zeros must delete the record
        // first.
        if (firmware) store::WriteDword("", id, "Firmware", firmware);
        if (vid) store::WriteDword("", id, "VID", vid);
        if (pid) store::WriteDword("", id, "PID", pid);
    }

    UpgradeResult Run(uint32_t id, const std::string& path, model::Role role = model::Role::Receiver, bool silent = false) {
        return RunUpgrade({id, path, role, silent, false});
    }

    TempStore store;
    TempDir dir;
    NoticeCatcher notices;
    test::EventRecorder pages;
};

const char kError2For1193046[] = "(1193046) Upgrade firmware error !\nError code :  0x00000002";

}  // namespace

// In 0x03041002 the low 12 bits give 2, the next 4 bits 1, then 0x04 and 0x03, which pack into one
// byte each as 0x02010403. Packed numbers therefore compare in the order of their versions.
TEST(FirmwareVersion, PacksLikeTheAnnounce) {
    struct Case {
        uint32_t word, packed;
    } cases[] = {
        {0x03041002, 0x02010403},  // 2.1.4.3
        {0x00000000, 0x00000000},
        {0x00000FFF, 0xFF000000},  // only the low 8 bits of the first component
        {0xFFFFFFFF, 0xFF0FFFFF},  // bits 20-23 of the packed number stay 0
        {0x01000001, 0x01000001},
    };
    for (const Case& c : cases) EXPECT_EQ(PackVersion(c.word), c.packed) << std::hex << c.word;
}

// The next block is found through the length field: lengths of 70 and 90 put the third header at
// 160. A length of 0 or one that leads outside the file ends the search without a header, even if
// a named block follows in the data.
TEST(FirmwareScan, FindsTheHeaderOnlyInTheFirstThreeWholeBlocks) {
    struct Case {
        const char* name;
        std::vector<Block> blocks;
        std::optional<size_t> offset;
    } cases[] = {
        {"first block", {{true, 100, 100}}, 0},
        {"exactly one header long", {{true, 64, 64}}, 0},
        {"second block", {{false, 100, 100}, {true, 80, 80}}, 100},
        {"third block", {{false, 70, 70}, {false, 90, 90}, {true, 64, 64}}, 160},
        {"only in the fourth block", {{false, 64, 64}, {false, 64, 64}, {false, 64, 64}, {true, 64, 64}}, {}},
        {"shorter than a header", {{true, 63, 63}}, {}},
        {"second block starts 63 bytes before the end", {{false, 100, 100}, {true, 63, 63}}, {}},
        {"block length 0", {{false, 0, 100}, {true, 64, 64}}, {}},
        {"block length beyond the file", {{false, 0xFFFFFFF0u, 100}}, {}},
        {"block length wraps 32 bits", {{false, 0xFFFFFFFFu, 100}, {true, 64, 64}}, {}},
        {"empty file", {}, {}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> image = MakeImage(c.blocks);
        // A copy of exactly the file's size, so a sanitizer sees any read past it.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[image.size()]);
        // An empty vector may hand out a null pointer, which memcpy must not get even for 0 bytes.
        if (!image.empty()) std::memcpy(exact.get(), image.data(), image.size());
        auto header = ScanImage(exact.get(), image.size());
        // ASSERT rather than EXPECT, because the lines below read the expected offset and may do
        // so only if there is one.
        ASSERT_EQ(header.has_value(), c.offset.has_value()) << c.name;
        if (header) {
            EXPECT_EQ(header->offset, *c.offset) << c.name;
            EXPECT_EQ(header->versionWord, 0x03041002u) << c.name;
            EXPECT_EQ(header->vendorId, 0x1234u) << c.name;
            EXPECT_EQ(header->productId, 0x5678u) << c.name;
        }
    }
}

// The station number is printed in decimal and the code as eight hex digits. This test has no
// fixture, so it sets the text path itself.
TEST(FirmwareText, ErrorTwoForStation1193046IsTwoLines) {
    TempDir dir;
    SetTextFilePath(dir.path + "/none.ini");
    EXPECT_EQ(UpgradeErrorText(1193046, 2), kError2For1193046);
    EXPECT_EQ(UpgradeErrorText(7, 4), "(7) Upgrade firmware error !\nError code :  0x00000004");
}

// The checks in order, against one device, by what is shown and what is sent.
TEST_F(FirmwareTest, ChecksInOrder) {
    const uint32_t id = 1193046;
    // The rows fix the order: downgrade, vendor, product, same version. The image's version is the
    // raw word and the device's is packed, so 0x03041002 counts as 0x02010403, which is older than
    // 0x02010404 and is refused before the foreign vendor is looked at.
    struct Case {
        const char* name;
        uint32_t imageVersion, imageVid, imagePid;
        uint32_t deviceFirmware, deviceVid, devicePid;
        UpgradeResult result;
    } cases[] = {
        {"newer, same ids", 0x03051002, 0x1234, 0x5678, 0x02010403, 0x1234, 0x5678, UpgradeResult::Sent},
        {"older wins over a foreign vendor", 0x03041002, 0x9999, 0x5678, 0x02010404, 0x1234, 0x5678,
         UpgradeResult::Downgrade},
        {"foreign vendor", 0x03051002, 0x9999, 0x5678, 0x02010403, 0x1234, 0x5678, UpgradeResult::ForeignVendor},
        {"vendor wins over product", 0x03051002, 0x9999, 0x1, 0x02010403, 0x1234, 0x5678,
         UpgradeResult::ForeignVendor},
        {"foreign product", 0x03051002, 0x1234, 0x1, 0x02010403, 0x1234, 0x5678, UpgradeResult::ForeignProduct},
        {"same version", 0x03041002, 0x1234, 0x5678, 0x02010403, 0x1234, 0x5678, UpgradeResult::SameVersion},
        {"same version, foreign ids", 0x03041002, 0x9, 0x9, 0x02010403, 0x1234, 0x5678,
         UpgradeResult::ForeignVendor},
        {"ids 0 accept ids 0", 0x03051002, 0, 0, 0, 0, 0, UpgradeResult::Sent},
        {"ids 0 refuse a vendor", 0x03051002, 0x1234, 0, 0, 0, 0, UpgradeResult::ForeignVendor},
        {"ids 0 refuse a product", 0x03051002, 0, 0x5678, 0, 0, 0, UpgradeResult::ForeignProduct},
    };
    for (const Case& c : cases) {
        Wire wire;
        // Without this the rows with zeros would inherit the ids and firmware of the row before,
        // as AddDevice does not write zeros. The Firmware key is cleared too, so a remembered
        // image can come only from the current row.
        store::DeleteTree(std::to_string(id));
        store::DeleteTree("Firmware");
        AddDevice(id, 1, c.deviceFirmware, c.deviceVid, c.devicePid, wire.connection);
        std::string path = WriteFile("image.bin", Image(c.imageVersion, c.imageVid, c.imagePid));

        EXPECT_EQ(Run(id, path), c.result) << c.name;
        auto shown = notices.Take();
        int code = ErrorCode(c.result);
        // Code 0 marks a result that shows no notice; a nonzero code must give exactly one.
        if (code) {
            ASSERT_EQ(shown.size(), 1u) << c.name;
            EXPECT_EQ(shown[0].text, UpgradeErrorText(id, code)) << c.name;
            EXPECT_EQ(shown[0].caption, "Upgrade firmware") << c.name;
        } else {
            EXPECT_TRUE(shown.empty()) << c.name;
        }
        bool sent = c.result == UpgradeResult::Sent;
        EXPECT_EQ(wire.Size() > 0, sent) << c.name;
        EXPECT_EQ(store::ReadDword("", id, "State"), sent ? 3u : 2u) << c.name;
        // Remembered only when the checks accepted it: a refused image never
        // upgrades other devices unasked.
        EXPECT_EQ(store::GetString("Firmware", "RxFileName").value_or(""), sent ? path : "") << c.name;
        EXPECT_EQ(store::ReadDword("Firmware", "RxVersion"), sent ? PackVersion(c.imageVersion) : 0u) << c.name;
    }
}

// A path that leads to no file is passed over without a notice even when silent is false.
// Something that exists but holds no usable header, including a directory or an empty file, is
// reported with code 4 unless silent is set.
TEST_F(FirmwareTest, FilesThatCannotBeUsed) {
    const uint32_t id = 5;
    Wire wire;
    AddDevice(id, 2, 0x01000000, 0x1234, 0x5678, wire.connection);
    std::string empty = WriteFile("empty.bin", {});
    std::string noHeader = WriteFile("noheader.bin", MakeImage({{false, 64, 64}, {false, 64, 64}, {false, 64, 64},
                                                                 {true, 64, 64}}));
    struct Case {
        const char* name;
        std::string path;
        bool silent;
        UpgradeResult result;
        bool shown;
    } cases[] = {
        {"missing", dir.path + "/missing.bin", false, UpgradeResult::MissingFile, false},
        {"below a file", empty + "/x.bin", false, UpgradeResult::MissingFile, false},
        {"empty", empty, false, UpgradeResult::NoHeader, true},
        {"empty, silent", empty, true, UpgradeResult::NoHeader, false},
        {"not readable as a file", dir.path, false, UpgradeResult::NoHeader, true},
        {"header only in block 4", noHeader, false, UpgradeResult::NoHeader, true},
        {"header only in block 4, silent", noHeader, true, UpgradeResult::NoHeader, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(id, c.path, model::Role::Transmitter, c.silent), c.result) << c.name;
        auto shown = notices.Take();
        ASSERT_EQ(shown.size(), c.shown ? 1u : 0u) << c.name;
        if (c.shown) {
            EXPECT_EQ(shown[0].text, UpgradeErrorText(id, 4)) << c.name;
        }
    }
    // Checked after the loop, so it covers the whole table: none of these files put a single byte
    // on the connection.
    EXPECT_EQ(wire.Size(), 0u);
    // No header, no image remembered.
    EXPECT_FALSE(store::KeyExists("Firmware"));
}

TEST_F(FirmwareTest, SendsExactlyOneSetFrameAndTheQuery) {
    struct Case {
        int role;
        uint8_t byte7;
    } cases[] = {{1, 0x14}, {2, 0x24}};
    for (const Case& c : cases) {
        Wire wire;
        const uint32_t id = 1193046;
        AddDevice(id, c.role, 0x02010403, 0x1234, 0x5678, wire.connection);
        // The header in the second block: the whole file still goes out.
        std::vector<uint8_t> file = MakeImage({{false, 100, 100}, {true, 200, 200, 0x03051002, 0x1234, 0x5678}});
        std::string path = WriteFile("image.bin", file);
        // Fixes byte 6 of the frames: the SET frame carries 0x41 and the QUERY after it 0x42.
        net::ResetSequenceForTest(0x41);
        std::vector<std::pair<uint64_t, uint64_t>> progress;
        pages.Clear();

        ASSERT_EQ(RunUpgrade({id, path, model::Role(c.role), false, false},
                             [&](uint64_t sent, uint64_t total) {
                                 progress.push_back({sent, total});
                                 return true;
                             }),
                  UpgradeResult::Sent);

        const size_t n = file.size();
        // With the 300-byte file the SET frame is 352 bytes. Its length field at byte 12 counts
        // from byte 32 (320 = 20 + 300), the record length at byte 40 counts from byte 44 (308 = 8
        // + 300), and byte 48 holds the file size itself.
        std::vector<uint8_t> set(52 + n, 0);
        std::memcpy(&set[0], "C264", 4);
        set[4] = 0x04, set[5] = 0x20, set[6] = 0x41, set[7] = c.byte7;
        Put32(set, 12, uint32_t(20 + n));
        set[32] = 1;
        set[36] = 0x43, set[37] = 0x63, set[38] = 20, set[39] = 1;
        Put32(set, 40, uint32_t(8 + n));
        Put32(set, 48, uint32_t(n));  // force flag (byte 46) 0
        std::memcpy(&set[52], file.data(), n);
        std::vector<uint8_t> query(44, 0);
        std::memcpy(&query[0], "C264", 4);
        // Byte 7 is 0x14 here for both roles, unlike in the SET frame, where it follows the role.
        // The length 12 again counts from byte 32, giving 44 bytes.
        query[4] = 0x03, query[5] = 0x20, query[6] = 0x42, query[7] = 0x14;
        Put32(query, 12, 12);
        query[32] = 3;
        Put32(query, 36, 1u << 20);
        std::vector<uint8_t> expected = set;
        expected.insert(expected.end(), query.begin(), query.end());

        EXPECT_EQ(wire.bytes, expected) << "role " << c.role;
        ASSERT_FALSE(progress.empty());
        // Progress covers the SET frame alone: it ends at 352 of 352, without the 44 bytes of the
        // QUERY.
        EXPECT_EQ(progress.back(), std::make_pair(uint64_t(52 + n), uint64_t(52 + n)));
        EXPECT_EQ(store::ReadDword("", id, "State"), 3u);
        EXPECT_EQ(pages.Notified(), std::vector<uint32_t>{id});
        EXPECT_EQ(store::GetString("Firmware", c.role == 2 ? "TxFileName" : "RxFileName").value_or(""), path);
        EXPECT_EQ(store::ReadDword("Firmware", c.role == 2 ? "TxVersion" : "RxVersion"), 0x02010503u);
    }
}

TEST_F(FirmwareTest, FailedSendIsReportedAndLeavesTheState) {
    const uint32_t id = 1193046;
    std::string path = WriteFile("image.bin", Image(0x03051002, 0x1234, 0x5678));
    // The number of a connection that did exist and has ended, so the checks pass and the send
    // itself is what fails.
    uint32_t ended;
    {
        Wire gone;
        ended = gone.connection;
    }
    for (bool silent : {false, true}) {
        // The failed send leaves State at 2 in both rounds; silent changes whether a notice
        // appears, not the result.
        AddDevice(id, 1, 0x02010403, 0x1234, 0x5678, ended);
        EXPECT_EQ(Run(id, path, model::Role::Receiver, silent), UpgradeResult::SendFailed);
        auto shown = notices.Take();
        ASSERT_EQ(shown.size(), silent ? 0u : 1u);
        if (!silent) {
            EXPECT_EQ(shown[0].text, "(1193046) Upgrade firmware error !\nError code :  0x00000005");
        }
        EXPECT_EQ(store::ReadDword("", id, "State"), 2u);
    }
    // The record went away during the send: it is not brought back.
    Wire wire;
    AddDevice(id, 1, 0x02010403, 0x1234, 0x5678, wire.connection);
    std::string key = std::to_string(id);
    // The progress callback deletes the record while the image is going out. Writing State
    // afterwards would create the key again, so its absence shows that the upgrade looked for the
    // record first.
    EXPECT_EQ(RunUpgrade({id, path, model::Role::Receiver, false, false},
                         [&](uint64_t, uint64_t) {
                             store::DeleteKeyTree(key);
                             return true;
                         }),
              UpgradeResult::Sent);
    EXPECT_FALSE(store::KeyExists(key));
    // The recorder was not cleared in between, so this also covers the two failed sends above.
    EXPECT_TRUE(pages.Notified().empty());
}

TEST_F(FirmwareTest, LargeImageGoesWhole) {
    const uint32_t id = 77;
    const size_t n = 64u << 20;
    std::vector<uint8_t> file = Image(0x03051002, 0x1234, 0x5678, n);
    // Marks the start of each 4096-byte step after the header with a changing number, so that a
    // shifted or repeated piece shows up as a mismatch; the filler alone would look the same
    // everywhere.
    for (size_t i = 64; i < n; i += 4096) file[i] = uint8_t(i >> 12);
    std::string path = WriteFile("big.bin", file);
    // Counts and checks the bytes as they pass instead of keeping them.
    uint64_t seen = 0, mismatches = 0;
    uint32_t conn = net::AddTestConnection([&](const uint8_t* d, size_t k) {
        // seen is the position in the whole stream: 52 bytes of head, then the file, then the
        // QUERY. Bytes outside the file range are counted but not compared.
        for (size_t i = 0; i < k; ++i, ++seen)
            if (seen >= 52 && seen < 52 + n && d[i] != file[seen - 52]) ++mismatches;
    });
    AddDevice(id, 1, 0x02010403, 0x1234, 0x5678, conn);
    EXPECT_EQ(Run(id, path), UpgradeResult::Sent);
    net::EndTestConnection(conn);
    EXPECT_EQ(seen, 52 + n + 44);
    EXPECT_EQ(mismatches, 0u);
}

// The lengths in the frame's head are the checked size: a file that shrinks
// once the head is out cuts the connection and is reported; one that grows
// still sends exactly the promised bytes.
TEST_F(FirmwareTest, FileThatChangesSizeDuringTheSend) {
    const uint32_t id = 1193046;
    const size_t n = 3u << 20;
    struct Case {
        const char* name;
        long newSize;
        bool silent;
        UpgradeResult result;
    } cases[] = {
        {"shrinks", long(n / 2), false, UpgradeResult::ImageChanged},
        {"shrinks, silent", 100, true, UpgradeResult::ImageChanged},
        {"grows", long(2 * n), false, UpgradeResult::Sent},
    };
    for (const Case& c : cases) {
        std::string path = WriteFile("image.bin", Image(0x03051002, 0x1234, 0x5678, n));
        std::vector<uint8_t> wire;
        uint32_t conn = net::AddTestConnection([&](const uint8_t* d, size_t k) {
            // The first delivery is the head, so the file changes size from inside the send, after
            // the lengths were promised and before its content is read.
            if (wire.empty()) {
                EXPECT_EQ(truncate(path.c_str(), c.newSize), 0);  // right after the head
            }
            wire.insert(wire.end(), d, d + k);
        });
        // Starts each case from a fresh record, so that State 2 or 3 comes from this run.
        store::DeleteTree(std::to_string(id));
        AddDevice(id, 1, 0x02010403, 0x1234, 0x5678, conn);
        EXPECT_EQ(Run(id, path, model::Role::Receiver, c.silent), c.result) << c.name;
        net::EndTestConnection(conn);
        auto shown = notices.Take();
        if (c.result == UpgradeResult::Sent) {
            EXPECT_EQ(wire.size(), 52 + n + 44) << c.name;
            EXPECT_EQ(store::ReadDword("", id, "State"), 3u) << c.name;
            EXPECT_TRUE(shown.empty()) << c.name;
        } else {
            // What arrives is the head and whatever the file still held: 152 bytes when it shrinks
            // to 100.
            EXPECT_EQ(wire.size(), 52 + size_t(c.newSize)) << c.name << ": no QUERY after a cut frame";
            EXPECT_EQ(store::ReadDword("", id, "State"), 2u) << c.name;
            ASSERT_EQ(shown.size(), c.silent ? 0u : 1u) << c.name;
            if (!c.silent) {
                EXPECT_EQ(shown[0].text, "(1193046) Upgrade firmware error !\nError code :  0x00000006");
            }
        }
        // Guards the reads at bytes 12 and 40 below.
        ASSERT_GE(wire.size(), 52u);
        uint32_t frameLength, recordLength;
        std::memcpy(&frameLength, &wire[12], 4);
        std::memcpy(&recordLength, &wire[40], 4);
        // The head keeps the size that was checked, in the cut frame as well as in the one whose
        // file grew.
        EXPECT_EQ(frameLength, 20 + n) << c.name;
        EXPECT_EQ(recordLength, 8 + n) << c.name;
    }
}

// The worker service: the manual upgrade remembers the image, the automatic one
// through the discovery hook then uses it, and automatic attempts are throttled.
TEST_F(FirmwareTest, ManualThenAutomaticThroughTheHook) {
    // Sets net::g_upgradeDevice, through which the second half of the test starts its upgrade
    // instead of calling UpgradeDevice directly.
    InstallUpgradeHook();
    ASSERT_NE(net::g_upgradeDevice.load(), nullptr);
    Wire first, second;
    AddDevice(10, 1, 0x02010403, 0x1234, 0x5678, first.connection);
    AddDevice(11, 1, 0x02010401, 0x1234, 0x5678, second.connection);
    std::string path = WriteFile("rx.bin", Image(0x03051002, 0x1234, 0x5678, 4096));

    uint64_t job = UpgradeDevice(10, path, model::Role::Receiver, false);
    ASSERT_NE(job, 0u);
    ASSERT_TRUE(WaitForUpgrades(10s));
    auto status = UpgradeStatusOf(job);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->phase, UpgradePhase::Finished);
    EXPECT_EQ(status->result, UpgradeResult::Sent);
    EXPECT_EQ(status->sent, status->total);
    // Counts the 52-byte head and the image; the 44 bytes of the QUERY appear only in what the
    // device receives.
    EXPECT_EQ(status->total, 52u + 4096u);

    // What the announce handler does for a receiver with an older version.
    ASSERT_GT(store::ReadDword("Firmware", "RxVersion"), store::ReadDword("", 11, "Firmware"));
    std::string remembered = store::GetString("Firmware", "RxFileName").value_or("");
    EXPECT_EQ(remembered, path);
    // The last argument makes this an automatic attempt, which starts the interval that the calls
    // below run into.
    net::g_upgradeDevice.load()(11, remembered.c_str(), model::Role::Receiver, true);
    ASSERT_TRUE(WaitForUpgrades(10s));
    EXPECT_EQ(second.Size(), 52u + 4096u + 44u);
    EXPECT_EQ(store::ReadDword("", 11, "State"), 3u);

    // The device comes back with the old version: no new attempt within the
    // interval, one after it; a manual upgrade is never held back.
    store::WriteDword("", 11, "State", 2);
    // 0 means that no job was started.
    EXPECT_EQ(UpgradeDevice(11, path, model::Role::Receiver, true), 0u);
    EXPECT_NE(UpgradeDevice(11, path, model::Role::Receiver, false), 0u);
    ASSERT_TRUE(WaitForUpgrades(10s));
    SetAutoRetryInterval(20ms);
    // Longer than the 20 ms interval set just before, so the next automatic attempt is due.
    std::this_thread::sleep_for(30ms);
    EXPECT_NE(UpgradeDevice(11, path, model::Role::Receiver, true), 0u);
    ASSERT_TRUE(WaitForUpgrades(10s));
    // Covers the whole test: neither the upgrades that ran nor the one held back showed a notice.
    EXPECT_TRUE(notices.Take().empty());
}

TEST_F(FirmwareTest, OneAutomaticAttemptUnderWayPerDevice) {
    // With no interval to wait out, a refusal below can come only from the attempt that is still
    // running.
    SetAutoRetryInterval(0ms);
    // A device that takes the image only when released.
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::atomic<int> entered{0};
    uint32_t conn = net::AddTestConnection([&](const uint8_t*, size_t) {
        ++entered;
        std::unique_lock lock(m);
        // The time limit keeps a failed check from leaving the worker blocked for good.
        cv.wait_for(lock, 10s, [&] { return release; });
    });
    AddDevice(20, 2, 0x02010401, 0x1234, 0x5678, conn);
    std::string path = WriteFile("tx.bin", Image(0x03051002, 0x1234, 0x5678));

    uint64_t first = UpgradeDevice(20, path, model::Role::Transmitter, true);
    ASSERT_NE(first, 0u);
    // Waits up to 5 seconds for the first bytes, since the job must really be in its send before
    // the second attempt is made.
    for (int i = 0; i < 1000 && entered == 0; ++i) std::this_thread::sleep_for(5ms);
    ASSERT_GT(entered.load(), 0);
    EXPECT_EQ(UpgradeDevice(20, path, model::Role::Transmitter, true), 0u);
    auto running = UpgradeStatusOf(first);
    ASSERT_TRUE(running);
    EXPECT_EQ(running->phase, UpgradePhase::Running);
    EXPECT_TRUE(running->automatic);
    {
        // release is changed under the mutex the waiting callback uses, so the wake-up cannot fall
        // between its test and its wait.
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    ASSERT_TRUE(WaitForUpgrades(10s));
    net::EndTestConnection(conn);
    EXPECT_EQ(UpgradeStatusOf(first)->result, UpgradeResult::Sent);
}

TEST_F(FirmwareTest, StopAbandonsRunningAndQueuedUpgrades) {
    std::atomic<bool> hold{true};
    uint32_t conn = net::AddTestConnection([&](const uint8_t*, size_t) {
        // Blocks the sender for up to about 2 seconds per delivery, so the first job is still busy
        // when the stop arrives.
        for (int i = 0; i < 2000 && hold; ++i) std::this_thread::sleep_for(1ms);
    });
    AddDevice(30, 1, 0x02010401, 0x1234, 0x5678, conn);
    std::string path = WriteFile("big.bin", Image(0x03051002, 0x1234, 0x5678, 8u << 20));
    uint64_t a = UpgradeDevice(30, path, model::Role::Receiver, false);
    uint64_t b = UpgradeDevice(30, path, model::Role::Receiver, false);
    std::this_thread::sleep_for(50ms);
    std::thread stopper([] { StopUpgrades(); });
    std::this_thread::sleep_for(50ms);  // the stop is under way before the device takes the image
    hold = false;
    stopper.join();
    // Comes after the join: by then StopUpgrades has returned, and the callback's captured
    // variables are still alive.
    net::EndTestConnection(conn);
    EXPECT_EQ(UpgradeStatusOf(b)->result, UpgradeResult::Abandoned);
    // The stop can catch the first job at different points, so both outcomes are accepted, and the
    // State check below follows the one that happened. The second job must not have got through.
    auto ra = UpgradeStatusOf(a)->result;
    EXPECT_TRUE(ra == UpgradeResult::Abandoned || ra == UpgradeResult::Sent);
    EXPECT_TRUE(notices.Take().empty());
    EXPECT_EQ(store::ReadDword("", 30, "State"), ra == UpgradeResult::Sent ? 3u : 2u);
}

TEST_F(FirmwareTest, CommandsPickTheDevicesOfTheRole) {
    Wire rx1, rx2, tx;
    AddDevice(300, 1, 0x02010401, 0x1234, 0x5678, rx1.connection);
    AddDevice(200, 1, 0x02010401, 0x1234, 0x5678, rx2.connection);
    AddDevice(100, 2, 0x02010401, 0x1234, 0x5678, tx.connection);
    store::WriteDword("Walls/1", "Role", 1);  // not a device record
    store::WriteDword("", 0, "Role", 1);      // StationID 0 is never upgraded
    std::string path = WriteFile("rx.bin", Image(0x03051002, 0x1234, 0x5678));

    // Device 300 was added first, so this also checks that the list comes back in ascending order.
    EXPECT_EQ(StationsOfRole(model::Role::Receiver), (std::vector<uint32_t>{200, 300}));
    EXPECT_EQ(UpgradeAllOfRole(model::Role::Receiver, path).size(), 2u);
    // The device's stored role decides: a transmitter asked for as a receiver starts no job, and
    // the empty tx connection below confirms it.
    EXPECT_EQ(UpgradeOneDevice(100, model::Role::Receiver, path), 0u);  // the wrong list for a transmitter
    EXPECT_EQ(UpgradeOneDevice(0, model::Role::Transmitter, path), 0u);    // no focused row
    ASSERT_TRUE(WaitForUpgrades(10s));
    EXPECT_GT(rx1.Size(), 0u);
    EXPECT_GT(rx2.Size(), 0u);
    EXPECT_EQ(tx.Size(), 0u);
    EXPECT_NE(UpgradeOneDevice(100, model::Role::Transmitter, path), 0u);
    ASSERT_TRUE(WaitForUpgrades(10s));
    EXPECT_GT(tx.Size(), 0u);
}

// The version a device runs: the packed Firmware value, else (a record made
// again after a restart) the announced text, which must be four numbers of
// at most 255; anything else says nothing.
TEST(RunningVersion, PackedValueOrTheAnnouncedText) {
    const struct {
        uint32_t firmware;
        const char* text;
        uint32_t running;
    } cases[] = {
        {0x02010503, "2.1.4.3", 0x02010503},  // the packed value wins
        {0, "2.1.5.3", 0x02010503},
        {0, "0.0.0.1", 1},
        {0, "", 0},
        {0, "2.1.5", 0},
        {0, "2.1.5.3x", 0},
        {0, "2.1.5.3 ", 0},
        {0, "256.1.1.1", 0},
        {0, "-1.1.1.1", 0},
    };
    for (const auto& c : cases) {
        jyt::model::DeviceRecord r;
        r.firmware = c.firmware;
        r.firmwareVersion = c.text;
        EXPECT_EQ(jyt::devices::RunningVersion(r), c.running) << c.text;
    }
}
