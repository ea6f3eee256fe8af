// SPDX-License-Identifier: GPL-3.0-or-later
// A frame whose bytes after a head come from a file, on a real socket: exact
// bytes, nothing interleaved, and a cut frame never left on a live connection.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "net/connections.h"
#include "temp_store.h"

using namespace jyt::net;
using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

namespace {

// A device end on a socket pair whose other end is in the connection table.
struct SocketDevice {
    int device = -1, pc = -1;
    uint32_t connection = 0;
    SocketDevice() {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
        device = fds[0], pc = fds[1];
        timeval tv{5, 0};  // every read below is bounded
        setsockopt(device, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        connection = AddSocketConnection(pc);
    }
    ~SocketDevice() {
        EndConnection(connection);
        close(pc);
        close(device);
    }
    // Reads until the peer shuts down (or a read times out); atMost caps it.
    Bytes ReadToEnd(size_t atMost = size_t(1) << 30) {
        Bytes got;
        uint8_t buf[1 << 16];
        while (got.size() < atMost) {
            ssize_t r = recv(device, buf, std::min(sizeof buf, atMost - got.size()), 0);
            if (r <= 0) break;
            got.insert(got.end(), buf, buf + r);
        }
        return got;
    }
};

struct FileSend : ::testing::Test {
    TempDir dir;
    Bytes content;
    int fd = -1;
    void SetUp() override {
        content.resize((3u << 20) + 4321);
        for (size_t i = 0; i < content.size(); ++i) content[i] = uint8_t(i * 7 + (i >> 13));
        std::string path = dir.path + "/image.bin";
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(content.data()), content.size());
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
    }
    void TearDown() override {
        close(fd);
        SetStalledSendTimeForTest(0);
    }
};

const Bytes kHead = [] {
    Bytes h(52);
    for (size_t i = 0; i < h.size(); ++i) h[i] = uint8_t(0xC0 + i);
    return h;
}();

TEST_F(FileSend, HeadAndRangeGoWholeWhileSmallFramesWaitTheirTurn) {
    SocketDevice dev;
    ASSERT_NE(dev.connection, 0u);
    const uint64_t offset = 100, length = content.size() - 100 - 9;
    const Bytes small(44, 0x11);
    std::vector<uint64_t> progress;
    std::atomic<bool> started{false};
    // Small frames from another thread while the big one goes out.
    std::thread other([&] {
        for (int i = 0; i < 200 && !started; ++i) std::this_thread::sleep_for(1ms);
        for (int i = 0; i < 20; ++i) SendOnConnection(dev.connection, small.data(), small.size());
    });
    FileSendResult r = FileSendResult::Failed;
    std::thread sender([&] {
        r = SendHeadAndFile(dev.connection, kHead.data(), kHead.size(), fd, offset, length, [&](uint64_t sent) {
            progress.push_back(sent);
            started = true;
            std::this_thread::sleep_for(1ms);  // let the other thread try to get in
            return true;
        });
    });
    const size_t total = kHead.size() + length + 20 * small.size();
    Bytes got = dev.ReadToEnd(total);
    sender.join();
    other.join();
    ASSERT_EQ(r, FileSendResult::Sent);
    ASSERT_EQ(got.size(), total);

    // Whole small frames before and after, the big frame in one piece between.
    size_t at = 0;
    while (at < got.size() && got[at] == 0x11) at += small.size();
    ASSERT_EQ(at % small.size(), 0u);
    Bytes big(got.begin() + long(at), got.begin() + long(at + kHead.size() + length));
    Bytes expected = kHead;
    expected.insert(expected.end(), content.begin() + long(offset), content.begin() + long(offset + length));
    EXPECT_TRUE(big == expected) << "the frame differs from head + file range";
    for (size_t i = at + big.size(); i < got.size(); ++i) ASSERT_EQ(got[i], 0x11) << "byte " << i;

    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), kHead.size());
    EXPECT_EQ(progress.back(), kHead.size() + length);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    // The stall time-out is only for the frame: the socket is as it was.
    timeval tv{1, 1};
    socklen_t len = sizeof tv;
    ASSERT_EQ(getsockopt(dev.pc, SOL_SOCKET, SO_SNDTIMEO, &tv, &len), 0);
    EXPECT_EQ(tv.tv_sec, 0);
    EXPECT_EQ(tv.tv_usec, 0);
    EXPECT_TRUE(ConnectionAlive(dev.connection));
}

// Every way a frame can be cut after its head went out: the device sees the
// connection end after fewer bytes than the frame promised, and the connection
// takes nothing more.
TEST_F(FileSend, CutFrameShutsTheConnectionDown) {
    SetStalledSendTimeForTest(200);
    struct Case {
        const char* name;
        uint64_t extra;       // bytes promised beyond the file's end
        bool deviceReads;     // false: the device stops reading
        int abandonAfter;     // progress calls before it returns false, -1 never
        FileSendResult result;
    } cases[] = {
        {"file shorter than promised", 1000, true, -1, FileSendResult::FileShort},
        {"device stops reading", 0, false, -1, FileSendResult::Failed},
        {"abandoned after the head", 0, true, 1, FileSendResult::Abandoned},
        {"abandoned in the file", 0, true, 2, FileSendResult::Abandoned},
    };
    for (const Case& c : cases) {
        SocketDevice dev;
        ASSERT_NE(dev.connection, 0u);
        const uint64_t length = content.size() + c.extra;
        Bytes got;
        std::thread reader;
        if (c.deviceReads) reader = std::thread([&] { got = dev.ReadToEnd(); });
        int calls = 0;
        const auto t0 = std::chrono::steady_clock::now();
        FileSendResult r = SendHeadAndFile(dev.connection, kHead.data(), kHead.size(), fd, 0, length,
                                           [&](uint64_t) { return ++calls != c.abandonAfter; });
        EXPECT_EQ(r, c.result) << c.name;
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s) << c.name;
        if (!c.deviceReads) reader = std::thread([&] { got = dev.ReadToEnd(); });
        reader.join();
        EXPECT_LT(got.size(), kHead.size() + length) << c.name;
        EXPECT_TRUE(std::equal(kHead.begin(), kHead.end(), got.begin())) << c.name;
        const Bytes small(44, 0x22);
        EXPECT_FALSE(SendOnConnection(dev.connection, small.data(), small.size())) << c.name;
    }
}

TEST_F(FileSend, NothingGoesToAMissingOrEndedConnection) {
    uint32_t ended;
    {
        SocketDevice gone;
        ended = gone.connection;
    }
    for (uint32_t connection : {0u, ended, 0xFFFFFFF0u}) {
        bool called = false;
        EXPECT_EQ(SendHeadAndFile(connection, kHead.data(), kHead.size(), fd, 0, content.size(),
                                  [&](uint64_t) { return called = true; }),
                  FileSendResult::NoConnection);
        EXPECT_FALSE(called);
    }
}

}  // namespace

// A device that stops reading while small frames keep coming: once the socket's
// buffer is full, a send fails after the stall time instead of blocking its
// sender, and the connection is shut down, so no cut frame stays on it.
TEST_F(FileSend, PlainSendsToADeviceThatStoppedReadingGiveUp) {
    SetStalledSendTimeForTest(100);
    SocketDevice dev;
    ASSERT_NE(dev.connection, 0u);
    Bytes frame(44, 0x5A);
    auto start = std::chrono::steady_clock::now();
    int sent = 0;
    while (SendOnConnection(dev.connection, frame.data(), frame.size())) {
        ASSERT_LT(++sent, 1 << 20) << "the buffer never filled";
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_FALSE(SendOnConnection(dev.connection, frame.data(), frame.size()));
    // The device reads what was buffered, then the end of the connection.
    Bytes got = dev.ReadToEnd();
    EXPECT_GE(got.size(), size_t(sent) * frame.size());
    EXPECT_LT(got.size(), size_t(sent + 1) * frame.size());
}

// A device that goes away during an upgrade (it reboots, its link drops): the
// send fails and the program goes on. A write into a closed socket raises
// SIGPIPE, whose default ends the whole process; sendfile cannot be told not to.
TEST_F(FileSend, DeviceGoneMidSendFailsWithoutEndingTheProcess) {
    SocketDevice dev;
    ASSERT_NE(dev.connection, 0u);
    struct sigaction before {};
    sigaction(SIGPIPE, nullptr, &before);
    // The device takes the head and a part of the file, then goes.
    std::thread device([&] {
        dev.ReadToEnd(200 * 1024);
        close(dev.device);
        dev.device = -1;
    });
    const FileSendResult r = SendHeadAndFile(dev.connection, kHead.data(), kHead.size(), fd, 0, content.size(), nullptr);
    device.join();
    EXPECT_EQ(r, FileSendResult::Failed);
    const Bytes small(44, 0x22);
    EXPECT_FALSE(SendOnConnection(dev.connection, small.data(), small.size()));
    struct sigaction after {};
    sigaction(SIGPIPE, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler) << "the process's own choice for SIGPIPE is left alone";
}
