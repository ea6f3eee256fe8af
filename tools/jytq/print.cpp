/*
 * Turns JSON replies into aligned lines and short reports on standard output. Str supplies text
 * for the format strings, so a missing or null field prints as blank instead of stopping the
 * report. PrintDevices writes a heading and passes each entry to PrintDevice, and the two format
 * strings have to keep the same column widths. Arrays are read with [] on a const reply, which has
 * no fallback for an absent key, so the caller must pass a reply of the matching kind. No state is
 * kept between calls.
 */
#include "tools/jytq/print.h"

#include <cstdio>

namespace jytq {

using nlohmann::json;

std::string Str(const json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return "";
    if (it->is_string()) return it->get<std::string>();
    // dump() would put quotes around a string, which is why strings return earlier; a number 5
    // becomes "5" and true becomes "true".
    return it->dump();
}

void PrintDevice(const json& d) {
    std::string extra;
    if (d.value("role", "") == "rx") {
        extra = " hdmi " + Str(d, "hdmi");
        // A const json may be indexed only by a key it has, so contains() comes first. A null
        // monitor still ends as "-", because Str finds no name in it.
        const std::string monitor = d.contains("monitor") ? Str(d["monitor"], "name") : "";
        extra += "  monitor " + (monitor.empty() ? std::string("-") : monitor);
        const std::string wall = Str(d, "wall");
        extra += "  wall " + (wall.empty() ? std::string("-") : wall);
    }
    std::printf("%-9s %-2s %-16s %-12s %-15s ch %-2s fw %-9s%s\n", Str(d, "device").c_str(), Str(d, "role").c_str(),
                Str(d, "name").c_str(), Str(d, "state").c_str(), Str(d, "address").c_str(), Str(d, "channel").c_str(),
                Str(d, "firmware").c_str(), extra.c_str());
}

void PrintDevices(const json& reply) {
    // The widths count the words PrintDevice writes in front of its values: "ch " plus 2 fills the
    // 5 of CH, and "fw " plus 9 fills the 12 of FIRMWARE.
    std::printf("%-9s %-2s %-16s %-12s %-15s %-5s %-12s%s\n", "STATION", "", "NAME", "STATE", "ADDRESS", "CH", "FIRMWARE",
                " HDMI, MONITOR, WALL (receivers)");
    for (const json& d : reply["devices"]) PrintDevice(d);
}

void PrintWalls(const json& reply) {
    for (const json& w : reply["walls"]) {
        std::string shape;
        // A grid of 3 across and 2 lines gives "3 x 2"; without a grid the receiver count stands
        // in its place.
        if (w.contains("grid")) shape = Str(w["grid"], "across") + " x " + Str(w["grid"], "lines");
        else shape = Str(w, "count") + " receivers";
        std::string tx = "-";
        if (w["transmitter"].is_object())
            tx = Str(w["transmitter"], "device") + " (" + Str(w["transmitter"], "name") + ", ch " +
                 Str(w["transmitter"], "channel") + ")";
        std::string members;
        for (const json& m : w["members"]) members += (members.empty() ? "" : " ") + Str(m, "device");
        std::printf("%3s %-10s %-20s %-13s tx %-24s %s\n", Str(w, "wall").c_str(), Str(w, "kind").c_str(),
                    Str(w, "name").c_str(), shape.c_str(), tx.c_str(), members.c_str());
    }
}

void PrintImport(const json& reply) {
    for (const json& r : reply["records"]) {
        for (const json& q : r["questions"]) {
            if (q["question"] == "existing")
                std::printf("  asked: %s (%s) -> %s\n", Str(q, "text").c_str(), Str(q, "caption").c_str(),
                            Str(q, "answer").c_str());
            else {
                std::string text = Str(q, "instruction");
                // Line breaks become spaces so that each question stays on one output line.
                for (auto& c : text)
                    if (c == '\n') c = ' ';
                std::printf("  asked: %s -> %s\n", text.c_str(), Str(q, "answer").c_str());
            }
        }
        const std::string outcome = r["outcome"];
        if (outcome == "skipped") {
            std::printf("%s \"%s\": skipped, %s\n", Str(r, "kind").c_str(), Str(r, "name").c_str(),
                        Str(r, "reason").c_str());
        } else {
            std::string how = outcome + " as wall " + Str(r, "wall");
            if (r.value("renamed", false)) how += ", renamed to \"" + Str(r, "storedName") + "\"";
            if (r.contains("leftOut")) {
                std::string left;
                // Each entry brings its own leading space, giving "without receivers 5 7". The
                // entries must be JSON strings: get throws on a number.
                for (const json& s : r["leftOut"]) left += " " + s.get<std::string>();
                how += ", without receivers" + left + " (not applied)";
            }
            std::printf("%s \"%s\": %s\n", Str(r, "kind").c_str(), Str(r, "name").c_str(), how.c_str());
        }
    }
}

void PrintInspect(const json& x) {
    std::printf("image    %s (%s bytes)\nheader   jyt-os block at offset %s\nversion  %s (word %s)\n"
                "vendor   %s\nproduct  %s\n",
                Str(x, "image").c_str(), Str(x, "size").c_str(), Str(x, "headerOffset").c_str(),
                Str(x, "version").c_str(), Str(x, "versionWord").c_str(), Str(x, "vendor").c_str(),
                Str(x, "product").c_str());
    if (x.contains("devices"))
        for (const json& d : x["devices"])
            std::printf("device   %s (%s, firmware %s): %s\n", Str(d, "device").c_str(), Str(d, "role").c_str(),
                        Str(d, "firmware").c_str(), Str(d, "result").c_str());
}

}  // namespace jytq
