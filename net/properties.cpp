#include "net/properties.h"

#include <algorithm>
#include <cstring>

#include "net/connections.h"
#include "net/frame.h"
#include "net/frame_handler.h"
#include "common/log.h"
#include "net/page_events.h"
#include "store/store.h"
#include "common/utf8.h"

namespace jyt::net {

std::atomic<uint32_t> g_lastAudioMode{0};

namespace {

constexpr size_t kRecordsStart = 36;
constexpr size_t kRecordHeader = 8;

uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Signed 16-bit number, sign-extended into the 32-bit value the record keeps.
uint32_t Signed16(const uint8_t* p) { return uint32_t(int32_t(int16_t(uint16_t(p[0] | p[1] << 8)))); }

// A record's data copied into a zeroed block of the size its layout needs, so a
// record shorter than its layout reads 0 for what it lacks and nothing is read
// past the received bytes.
template <size_t N>
struct Padded {
    uint8_t b[N] = {};
    Padded(const uint8_t* data, size_t n) { std::memcpy(b, data, std::min(n, N)); }
};

// The text of a field of a property 29 record; a first byte 0xFF is empty text.
std::string NameField(const uint8_t* field, bool ffIsEmpty) {
    if (ffIsEmpty && field[0] == 0xFF) return std::string();
    return TextFromField(field, 32);
}

// Text from byte 12 of a monitor status or change record, up to the record's end.
std::string MonitorNameOf(const uint8_t* data, size_t n) {
    return n > 12 ? TextFromField(data + 12, n - 12) : std::string();
}

std::string MacText(const uint8_t* m) {
    char buf[18];
    snprintf(buf, sizeof buf, "%02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
    return buf;
}

// Display geometry: width and height under the names of the message's kind
// (a reply or the device's own report), and the whole 24-byte block.
void StoreGeometry(uint32_t id, const char* widthName, const char* heightName, const uint8_t* data, size_t n) {
    Padded<24> p(data, n);
    store::WriteDword("", id, widthName, Signed16(p.b));
    store::WriteDword("", id, heightName, Signed16(p.b + 2));
    store::WriteDisplayBlock(id, p.b);
}

// What a record asks of the pages once its writes are done (page calls run on
// the UI thread, so they are never made inside a store batch).
struct PageCalls {
    bool notify = false;
    bool refresh = false;
};

void QueryRecord(ConnectionBlock& b, uint8_t property, const uint8_t* data, size_t n, PageCalls& pc) {
    using namespace jyt::store;
    uint32_t id = b.stationId;
    Batch batch;
    switch (property) {
    case kPropMonitorStatus: {
        Padded<4> p(data, n);
        WriteDword("", id, "MonitorState", p.b[3]);
        WriteString("", id, "MonitorName", MonitorNameOf(data, n));
        break;
    }
    case kPropDisplayGeometry:
        StoreGeometry(id, "MonitorWidth", "MonitorHeight", data, n);
        break;
    case kPropIdentity: {
        if (n < 6) break;  // no MAC: the connection keeps its StationID
        id = uint32_t(data[3]) << 16 | uint32_t(data[4]) << 8 | data[5];
        b.stationId = id;
        WriteString("", id, "MacAddress", MacText(data));
        WriteDword("", id, "State", 2);
        WriteString("", id, "IPAddress", b.peerText);
        WriteDword("", id, "StationID", id);
        WriteDword("", id, "Socket", b.connection);
        pc.notify = pc.refresh = true;
        break;
    }
    case kPropControlMode: {
        Padded<1> p(data, n);
        WriteDword("", id, "ControlMode", p.b[0]);
        pc.refresh = true;
        break;
    }
    case kPropChannelIds: {
        Padded<8> p(data, n);
        WriteDword("", id, "ChannelID", p.b[4]);
        WriteDword("", id, "QueryChannelId", p.b[4]);
        WriteDword("", id, "HdmiID", p.b[1]);
        pc.refresh = true;
        Log("=== Query : (%d) ChannelID = %x, HdmiId = %x", int(id), p.b[4], p.b[1]);
        break;
    }
    case kPropAudioMode: {
        Padded<1> p(data, n);
        WriteDword("", id, "AudioMode", p.b[0]);
        g_lastAudioMode = p.b[0];
        pc.refresh = true;
        break;
    }
    case kPropDeviceNames: {
        Padded<96> p(data, n);
        WriteString("", id, "DeviceName", NameField(p.b + 64, true));
        WriteString("", id, "SerialNumber", NameField(p.b + 32, true));
        WriteString("", id, "ModelName", NameField(p.b, true));
        pc.notify = pc.refresh = true;
        break;
    }
    case kPropWallTile: {
        Padded<56> p(data, n);
        WriteDword("", id, "Rows", p.b[52]);
        WriteDword("", id, "Columns", p.b[53]);
        break;
    }
    default:
        break;
    }
}

void SetRecord(ConnectionBlock& b, uint8_t property, const uint8_t* data, size_t n, PageCalls& pc) {
    using namespace jyt::store;
    const uint32_t id = b.stationId;
    bool queryGeometry = false;
    {
        Batch batch;
        switch (property) {
        case kPropDisplayGeometry:
            StoreGeometry(id, "DimensionX", "DimensionY", data, n);
            break;
        case kPropMonitorChange: {
            Padded<4> p(data, n);
            WriteDword("", id, "MonitorState", p.b[3]);
            WriteString("", id, "MonitorName", MonitorNameOf(data, n));
            queryGeometry = true;
            break;
        }
        case kPropChannelIds: {
            Padded<8> p(data, n);
            WriteDword("", id, "VgaID", p.b[0]);
            WriteDword("", id, "HdmiID", p.b[1]);
            WriteDword("", id, "ChannelID", p.b[4]);
            WriteDword("", id, "QueryChannelId", p.b[4]);
            pc.refresh = true;
            break;
        }
        case kPropDeviceNames: {
            Padded<96> p(data, n);
            WriteString("", id, "ModelName", NameField(p.b, false));
            WriteString("", id, "DeviceName", NameField(p.b + 64, false));
            WriteString("", id, "SerialNumber", NameField(p.b + 32, false));
            pc.notify = pc.refresh = true;
            break;
        }
        default:  // 20 and 24 are skipped like every other number
            break;
        }
    }
    if (queryGeometry) Query(b.connection, 1ull << kPropDisplayGeometry);
}

void RunPageCalls(uint32_t id, const PageCalls& pc) {
    if (pc.notify) Pages().NotifyDevice(id);
    if (pc.refresh) Pages().RefreshDetails(id);
}

// Walks the records from offset 36; a record reaching past the frame ends the walk.
template <typename Fn>
void WalkRecords(const uint8_t* f, size_t end, unsigned count, Fn&& fn) {
    size_t at = kRecordsStart;
    for (unsigned i = 0; i < count; ++i) {
        if (at > end || end - at < kRecordHeader) return;
        const uint32_t n = Get32(f + at + 4);
        if (n > end - at - kRecordHeader) return;
        fn(f[at + 2], f + at + kRecordHeader, size_t(n));
        at += kRecordHeader + n;
    }
}

}  // namespace

size_t HandleFrame(ConnectionBlock& b, const uint8_t* f, size_t size) {
    if (size < kHeaderSize || !HasMagic(f) || f[5] != kMarker) return 0;
    const uint64_t total = uint64_t(PayloadLength(f)) + kHeaderSize;
    const size_t end = size_t(std::min<uint64_t>(total, size));
    const unsigned count = end > 32 ? f[32] : 0;

    switch (XactTypeOf(ControlWord(f))) {
    case kXactEcho: {
        const auto answer = BuildEchoAnswer(f);
        SendOnConnection(b.connection, answer.data(), answer.size());
        break;
    }
    case kXactQuery:
        Log("EXCP_XACTTYPE_QUERY : NumProperties = %d", int(count));
        WalkRecords(f, end, count, [&](uint8_t prop, const uint8_t* data, size_t n) {
            Log("EXCP_XACTTYPE_QUERY : PropType = 0x%02x", prop);
            PageCalls pc;
            QueryRecord(b, prop, data, n, pc);
            RunPageCalls(b.stationId, pc);
        });
        break;
    case kXactSet:
        if (count == 0) {
            uint8_t code[4] = {};
            if (end > 32) std::memcpy(code, f + 32, std::min<size_t>(4, end - 32));
            Log("EXCP_XACTTYPE_SET : (%d) Code = 0x%08x", int(b.stationId.load()), Get32(code));
            break;
        }
        WalkRecords(f, end, count, [&](uint8_t prop, const uint8_t* data, size_t n) {
            Log("EXCP_XACTTYPE_SET : NumProp = %d, PropType = 0x%02x", int(count), prop);
            PageCalls pc;
            SetRecord(b, prop, data, n, pc);
            RunPageCalls(b.stationId, pc);
        });
        break;
    default:  // address assignments and unknown types: skipped by their length
        break;
    }
    return size_t(std::min<uint64_t>(total, SIZE_MAX));
}

void Query(uint32_t connection, uint64_t mask) {
    const auto f = BuildQuery(mask);
    SendOnConnection(connection, f.data(), f.size());
    Log("Query : PropType = 0x%08x", uint32_t(mask));
}

void GeneralSet(uint32_t stationId, uint8_t property, const uint8_t* data, size_t size) {
    const uint32_t connection = store::ReadDword("", stationId, "Socket");
    const uint32_t role = store::ReadDword("", stationId, "Role");
    const auto f = BuildSet(role, property, data, size);
    SendOnConnection(connection, f.data(), f.size());
    Query(connection, property < 64 ? 1ull << property : 0);
}

void SetChannels(uint32_t stationId, uint8_t channelId, uint8_t hdmiId) {
    const uint8_t mode[4] = {1, 0, 0, 0};
    GeneralSet(stationId, kPropControlMode, mode, sizeof mode);
    uint8_t ids[8] = {};
    ids[1] = hdmiId;
    ids[4] = channelId;
    GeneralSet(stationId, kPropChannelIds, ids, sizeof ids);
}

void ReleaseToHardwareControl(uint32_t stationId) {
    const uint8_t mode[4] = {0, 0, 0, 0};
    GeneralSet(stationId, kPropControlMode, mode, sizeof mode);
}

}  // namespace jyt::net
