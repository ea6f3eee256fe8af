// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/properties.h"

#include <algorithm>
#include <cstring>

#include "model/device_record.h"
#include "net/connections.h"
#include "net/frame.h"
#include "net/frame_handler.h"
#include "common/log.h"
#include "model/events.h"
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

// What a record asks of the pages once its writes are done (page calls run on
// the UI thread, so they are never made inside a store batch).
struct PageCalls {
    bool notify = false;
    bool refresh = false;
};

// The one decoder of property records, for the replies to our queries and the
// records of SET messages alike: each rule names the property, the fields it
// keeps and the device value each lands in, in the order they are written.
enum class Decode : uint8_t {
    kNone,
    kByte,         // one byte
    kSigned16,     // a signed 16-bit number, sign-extended
    kName,         // a 32-byte name field
    kNameOrEmpty,  // the same, a first byte 0xFF being empty text
    kMonitorName,  // text from byte 12 up to the record's end
};
struct FieldRule {
    Decode how = Decode::kNone;
    uint8_t offset = 0;
    model::DwordValue<uint32_t> dword{};
    model::TextValue text{};
};
constexpr FieldRule Byte(uint8_t at, model::DwordValue<uint32_t> v) { return {Decode::kByte, at, v, {}}; }
constexpr FieldRule Signed(uint8_t at, model::DwordValue<uint32_t> v) { return {Decode::kSigned16, at, v, {}}; }
constexpr FieldRule Name(uint8_t at, model::TextValue v) { return {Decode::kName, at, {}, v}; }
constexpr FieldRule NameOrEmpty(uint8_t at, model::TextValue v) { return {Decode::kNameOrEmpty, at, {}, v}; }
constexpr FieldRule MonitorName(model::TextValue v) { return {Decode::kMonitorName, 12, {}, v}; }

enum class Kind : uint8_t { kQuery, kSet };
struct RecordRule {
    Kind kind;
    uint8_t property;
    FieldRule fields[4];
    bool displayBlock = false;  // then the first 24 bytes as the display block
    PageCalls pages{};
};

namespace dev = model::device;
constexpr PageCalls kRefresh{false, true}, kNotifyAndRefresh{true, true};
const RecordRule kRules[] = {
    {Kind::kQuery, kPropMonitorStatus, {Byte(3, dev::kMonitorState), MonitorName(dev::kMonitorName)}},
    {Kind::kQuery, kPropDisplayGeometry, {Signed(0, dev::kMonitorWidth), Signed(2, dev::kMonitorHeight)}, true},
    {Kind::kQuery, kPropControlMode, {Byte(0, dev::kControlMode)}, false, kRefresh},
    {Kind::kQuery, kPropChannelIds,
     {Byte(4, dev::kChannelId), Byte(4, dev::kQueryChannelId), Byte(1, dev::kHdmiId)}, false, kRefresh},
    {Kind::kQuery, kPropAudioMode, {Byte(0, dev::kAudioMode)}, false, kRefresh},
    {Kind::kQuery, kPropDeviceNames,
     {NameOrEmpty(64, dev::kDeviceName), NameOrEmpty(32, dev::kSerialNumber), NameOrEmpty(0, dev::kModelName)},
     false, kNotifyAndRefresh},
    {Kind::kQuery, kPropWallTile, {Byte(52, dev::kRows), Byte(53, dev::kColumns)}},
    {Kind::kSet, kPropDisplayGeometry, {Signed(0, dev::kDimensionX), Signed(2, dev::kDimensionY)}, true},
    {Kind::kSet, kPropMonitorChange, {Byte(3, dev::kMonitorState), MonitorName(dev::kMonitorName)}},
    {Kind::kSet, kPropChannelIds,
     {Byte(0, dev::kVgaId), Byte(1, dev::kHdmiId), Byte(4, dev::kChannelId), Byte(4, dev::kQueryChannelId)}, false,
     kRefresh},
    {Kind::kSet, kPropDeviceNames, {Name(0, dev::kModelName), Name(64, dev::kDeviceName), Name(32, dev::kSerialNumber)},
     false, kNotifyAndRefresh},
};
constexpr size_t kLongestLayout = 96;  // property 29; every rule's fields lie within it

const RecordRule* RuleOf(Kind kind, uint8_t property) {
    for (const RecordRule& r : kRules)
        if (r.kind == kind && r.property == property) return &r;
    return nullptr;  // skipped, like 20 and 24 in a SET
}

// Writes the values a record carries, in its rule's order; returns its rule.
const RecordRule* StoreRecord(uint32_t id, Kind kind, uint8_t property, const uint8_t* data, size_t n,
                              PageCalls& pc) {
    const RecordRule* rule = RuleOf(kind, property);
    if (!rule) return nullptr;
    Padded<kLongestLayout> p(data, n);
    for (const FieldRule& f : rule->fields) {
        switch (f.how) {
        case Decode::kNone: break;
        case Decode::kByte: model::Write(id, f.dword, p.b[f.offset]); break;
        case Decode::kSigned16: model::Write(id, f.dword, Signed16(p.b + f.offset)); break;
        case Decode::kName: model::Write(id, f.text, NameField(p.b + f.offset, false)); break;
        case Decode::kNameOrEmpty: model::Write(id, f.text, NameField(p.b + f.offset, true)); break;
        case Decode::kMonitorName: model::Write(id, f.text, MonitorNameOf(data, n)); break;
        }
    }
    if (rule->displayBlock) model::WriteDisplayBlock(id, p.b);
    pc.notify |= rule->pages.notify;
    pc.refresh |= rule->pages.refresh;
    return rule;
}

// The identity record names the device behind the connection: its MAC gives
// the StationID, and the record takes the connection's values.
void StoreIdentity(ConnectionBlock& b, const uint8_t* data, size_t n, PageCalls& pc) {
    if (n < 6) return;  // no MAC: the connection keeps its StationID
    const uint32_t id = uint32_t(data[3]) << 16 | uint32_t(data[4]) << 8 | data[5];
    b.stationId = id;
    model::Write(id, dev::kMacAddress, MacText(data));
    model::Write(id, dev::kState, model::LinkState::Connected);
    model::Write(id, dev::kIpAddress, b.peerText);
    model::Write(id, dev::kStationId, id);
    model::Write(id, dev::kSocket, b.connection);
    pc.notify = pc.refresh = true;
}

void QueryRecord(ConnectionBlock& b, uint8_t property, const uint8_t* data, size_t n, PageCalls& pc) {
    const uint32_t id = b.stationId;
    store::Batch batch;
    if (property == kPropIdentity) return StoreIdentity(b, data, n, pc);
    if (!StoreRecord(id, Kind::kQuery, property, data, n, pc)) return;
    const Padded<8> p(data, n);
    if (property == kPropChannelIds) Log("=== Query : (%d) ChannelID = %x, HdmiId = %x", int(id), p.b[4], p.b[1]);
    if (property == kPropAudioMode) g_lastAudioMode = p.b[0];
}

void SetRecord(ConnectionBlock& b, uint8_t property, const uint8_t* data, size_t n, PageCalls& pc) {
    {
        store::Batch batch;
        StoreRecord(b.stationId, Kind::kSet, property, data, n, pc);
    }
    // A changed monitor: its geometry is asked for at once.
    if (property == kPropMonitorChange) Query(b.connection, 1ull << kPropDisplayGeometry);
}

void RunPageCalls(uint32_t id, const PageCalls& pc) {
    if (pc.notify) model::Publish(model::DeviceChanged(id));
    if (pc.refresh) model::Publish(model::DetailsChanged(id));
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

bool GeneralSet(uint32_t stationId, uint8_t property, const uint8_t* data, size_t size) {
    const uint32_t connection = model::Read(stationId, model::device::kSocket);
    const auto f = BuildSet(model::Read(stationId, model::device::kRole), property, data, size);
    const bool sent = SendOnConnection(connection, f.data(), f.size());
    Query(connection, property < 64 ? 1ull << property : 0);
    return sent;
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
