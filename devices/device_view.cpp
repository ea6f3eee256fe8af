#include "devices/device_view.h"

#include <cstdio>

#include "app/text_catalogue.h"
#include "store/store.h"

namespace jyt::devices {

std::string StateText(uint32_t stationId, StateTextUse use) {
    if (store::ReadDword("", stationId, "Identify") == 1)
        return use == StateTextUse::Filling ? std::string("Identify") : LookUpText(text::kStateIdentify);
    const TextDef* t = text::StateText(store::ReadDword("", stationId, "State"));
    return t ? LookUpText(*t) : std::string();
}

ControlModeView ViewControlMode(uint32_t mode) {
    if (mode == 0) return {&text::kModeHardware, EditorState::Enabled, true};
    if (mode & 2) return {&text::kModeCustomized, EditorState::Disabled, false};
    if (mode & 4) return {&text::kModeWall, EditorState::Disabled, false};
    if (mode & 1) return {&text::kModeUser, EditorState::Enabled, true};
    return {nullptr, EditorState::Unchanged, false};
}

std::string ListEntryText(uint32_t stationId, const std::string& tail) {
    char head[64];
    std::snprintf(head, sizeof head, "%*s%-10u%*s", 6, "", unsigned(stationId), 12, "");
    return head + tail;
}

namespace {

// Decimal parse that stops at the first non-digit, as the wall readers do.
uint32_t LeadingNumber(const std::string& s) {
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') break;
        v = v * 10 + uint64_t(c - '0');
        if (v > 0xFFFFFFFFu) return 0;
    }
    return uint32_t(v);
}

}  // namespace

std::vector<std::string> TransmitterWallReceivers(uint32_t stationId, bool* feeds) {
    std::vector<std::string> r;
    *feeds = false;
    if (stationId == 0) return r;
    for (const std::string& wall : store::Subkeys("Walls")) {
        std::string key = "Walls/" + wall;
        if (store::GetDword(key, "TxId").value_or(0) != stationId &&
            LeadingNumber(store::GetString(key, "TxName").value_or("")) != stationId)
            continue;
        *feeds = true;
        for (int i = 0; i < 25; ++i) {
            std::string cell = store::GetString(key, "RxName" + std::to_string(i)).value_or("");
            if (!cell.empty()) r.push_back(cell);
        }
    }
    return r;
}

}  // namespace jyt::devices
