// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/jytq/scenes_command.h"

#include <cstdio>
#include <filesystem>

namespace jytq {
namespace {

using nlohmann::json;

// Run returns the first two by way of Report; kUsage comes only from the catch in RunScenes.
constexpr int kOk = 0, kRefused = 1, kUsage = 2;

// Thrown by the argument checks in Run and its helpers. Each subcommand finishes its checks before
// it calls out, so a usage error means that no request was sent.
struct BadUsage {
    std::string message;
};

std::string Text(const json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return "";
    return it->is_string() ? it->get<std::string>() : it->dump();
}

// Joins the values for a sentence: [1,4] gives "1, 4", and an empty array gives "none".
std::string List(const json& numbers) {
    std::string out;
    for (const json& n : numbers) out += (out.empty() ? "" : ", ") + n.dump();
    return out.empty() ? "none" : out;
}

// Parses a decimal argument and holds it to lo to max, both included. The digit test comes before
// stoull because stoull would accept a sign, leading spaces or trailing text. The limit of nine
// characters keeps the value far from overflow, and leading zeros count toward it.
uint64_t Number(const std::string& s, const std::string& what, uint64_t lo, uint64_t max) {
    if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos)
        throw BadUsage{what + " must be a number: " + s};
    const uint64_t v = std::stoull(s);
    if (v < lo || v > max) throw BadUsage{what + " must be " + std::to_string(lo) + " to " + std::to_string(max) + ": " + s};
    return v;
}

// The request may be carried out by another process with its own current directory, so a relative
// path is resolved here against jytq's. The file need not exist; if resolving fails, the path goes
// out as typed.
std::string Absolute(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::absolute(path, ec);
    return ec ? path : p.string();
}

// Turns a reply into output and an exit status. Without a reply nothing is printed, since the
// caller has already given the reason. With jsonOut the whole reply goes to standard output even
// when it is a refusal, while the message goes to standard error. The human printer runs only for
// a reply with ok true, so it may rely on the fields of a success.
int Report(const std::optional<json>& reply, bool jsonOut, const std::function<void(const json&)>& human) {
    if (!reply) return kRefused;
    if (jsonOut) std::printf("%s\n", reply->dump(2).c_str());
    if (!reply->value("ok", false)) {
        std::fprintf(stderr, "jytq: %s\n", reply->value("message", std::string("refused")).c_str());
        return kRefused;
    }
    if (!jsonOut && human) human(*reply);
    return kOk;
}

void PrintApply(const json& x) {
    for (const json& r : x["receivers"]) {
        const std::string result = Text(r, "result");
        // The text built for a wall is a temporary that lasts until the end of this statement,
        // long enough for printf to read it. A receiver in wall 3 shows "in wall 3: takes the
        // wall's settings"; a result other than "wall" or "not-connected" is printed as it came.
        std::printf("receiver %-9s channel %s hdmi %-3s %s\n", Text(r, "receiver").c_str(), Text(r, "channel").c_str(),
                    Text(r, "hdmi").c_str(),
                    result == "wall" ? ("in wall " + Text(r, "wall") + ": takes the wall's settings").c_str()
                    : result == "not-connected" ? "not connected: skipped"
                                                : result.c_str());
    }
    for (const json& w : x["walls"])
        std::printf("wall %s %s\n", Text(w, "wall").c_str(),
                    Text(w, "result") == "applied" ? "applied" : "is no longer stored: skipped");
    // The totals are taken from the reply and not counted from the lines above, so the two agree
    // only as far as the reply does.
    std::printf("scene \"%s\": %s sent, %s not connected, %s unknown, %s in walls\n", Text(x, "scene").c_str(),
                Text(x, "sent").c_str(), Text(x, "notConnected").c_str(), Text(x, "unknown").c_str(),
                Text(x, "inWalls").c_str());
}

// a[0] is "scenes", a[1] the subcommand and operands start at a[2]. Each branch checks its
// operands and flags, builds the request and passes the reply to Report with a printer for
// success. The second argument of call is false for save and apply, which need the running
// program, and true for the rest, which can work on the store.
int Run(const std::vector<std::string>& a, const std::map<std::string, std::string>& flags, bool jsonOut,
        const SceneCaller& call) {
    const std::string sub = a.size() > 1 ? a[1] : "list";
    // n counts "scenes" and the subcommand too, so "show NAME" wants 3.
    auto want = [&](size_t n, const char* usage) {
        if (a.size() != n) throw BadUsage{std::string("usage: jytq scenes ") + usage};
    };
    // Refuses a flag that the subcommand has no use for instead of ignoring it; an empty list
    // refuses every flag.
    auto onlyFlags = [&](std::initializer_list<const char*> allowed) {
        for (const auto& [flag, value] : flags) {
            bool ok = false;
            for (const char* f : allowed) ok |= flag == f;
            if (!ok) throw BadUsage{flag + " does not go with scenes " + sub};
        }
    };
    // The text is captured by value because the returned printer outlives this call's parameter.
    auto said = [](std::string text) { return [text](const json&) { std::printf("%s\n", text.c_str()); }; };

    if (sub == "list") {
        if (a.size() > 2) throw BadUsage{"usage: jytq scenes [list]"};
        onlyFlags({});
        return Report(call({{"request", "scenes"}}, true), jsonOut, [](const json& x) {
            if (x["scenes"].empty()) std::printf("no scenes are stored\n");
            for (const json& s : x["scenes"])
                std::printf("%-32s %3s receivers  walls: %s\n", Text(s, "name").c_str(), Text(s, "receivers").c_str(),
                            List(s["walls"]).c_str());
        });
    }
    if (sub == "show") {
        want(3, "show NAME");
        onlyFlags({});
        return Report(call({{"request", "scene-show"}, {"scene", a[2]}}, true), jsonOut, [](const json& x) {
            const json& s = x["scene"];
            std::printf("scene \"%s\": %zu receivers, walls: %s\n", Text(s, "name").c_str(), s["routes"].size(),
                        List(s["walls"]).c_str());
            for (const json& r : s["routes"])
                std::printf("receiver %-9s channel %s hdmi %s\n", Text(r, "receiver").c_str(),
                            Text(r, "channel").c_str(), Text(r, "hdmi").c_str());
        });
    }
    if (sub == "save") {
        if (a.size() < 3) throw BadUsage{"usage: jytq scenes save NAME [RX...] [--walls N,N...] [--replace]"};
        onlyFlags({"--walls", "--replace"});
        json r = {{"request", "scene-save"}, {"name", a[2]}};
        // Without named receivers the key is left out, which asks for every known receiver; an
        // empty array would be a different request.
        if (a.size() > 3) {
            r["receivers"] = json::array();
            for (size_t i = 3; i < a.size(); ++i) r["receivers"].push_back(Number(a[i], "the receiver", 1, 16777215));
        }
        if (auto it = flags.find("--walls"); it != flags.end()) {
            r["walls"] = json::array();
            std::string list = it->second;
            size_t at = 0;
            // The <= lets the loop visit an empty last part, so "1,", "1,,2" and an empty list
            // reach Number and are refused. For "1,12" the first pass takes "1" and moves to 2,
            // the second finds no comma, takes "12" up to the size 4 and moves to 5, which ends
            // the loop.
            while (at <= list.size()) {
                const size_t comma = std::min(list.find(',', at), list.size());
                r["walls"].push_back(Number(list.substr(at, comma - at), "the wall", 0, 254));
                at = comma + 1;
            }
        }
        if (flags.count("--replace")) r["replace"] = true;
        return Report(call(r, false), jsonOut, [](const json& x) {
            const json& s = x["scene"];
            std::printf("scene \"%s\" saved: %zu receivers, walls: %s\n", Text(s, "name").c_str(), s["routes"].size(),
                        List(s["walls"]).c_str());
            if (!x["unrouted"].empty())
                std::printf("left out (no channel 0 to 9): %s\n", List(x["unrouted"]).c_str());
        });
    }
    if (sub == "apply") {
        want(3, "apply NAME");
        onlyFlags({});
        return Report(call({{"request", "scene-apply"}, {"scene", a[2]}}, false), jsonOut, PrintApply);
    }
    if (sub == "rename") {
        want(4, "rename NAME NEW-NAME");
        onlyFlags({});
        return Report(call({{"request", "scene-rename"}, {"scene", a[2]}, {"name", a[3]}}, true), jsonOut,
                      said("renamed"));
    }
    if (sub == "delete") {
        want(3, "delete NAME");
        onlyFlags({});
        return Report(call({{"request", "scene-delete"}, {"scene", a[2]}}, true), jsonOut, said("deleted"));
    }
    if (sub == "export") {
        if (a.size() < 3) throw BadUsage{"usage: jytq scenes export FILE [NAME...]"};
        onlyFlags({});
        json r = {{"request", "scene-export"}, {"file", Absolute(a[2])}};
        // The names are sent only when some were given; without the key the request covers every
        // scene.
        if (a.size() > 3) r["scenes"] = std::vector<std::string>(a.begin() + 3, a.end());
        return Report(call(r, true), jsonOut, [](const json& x) {
            std::printf("%s scenes, %s bytes written to %s\n", Text(x, "scenes").c_str(), Text(x, "bytes").c_str(),
                        Text(x, "file").c_str());
        });
    }
    if (sub == "import") {
        want(3, "import FILE [--existing replace|keep]");
        onlyFlags({"--existing"});
        json r = {{"request", "scene-import"}, {"file", Absolute(a[2])}};
        if (auto it = flags.find("--existing"); it != flags.end()) {
            // Checked here so that a mistyped choice is a usage error. Without the flag the key is
            // left out, and an import that meets a stored name is refused.
            if (it->second != "replace" && it->second != "keep")
                throw BadUsage{"--existing is replace or keep, not " + it->second};
            r["existing"] = it->second;
        }
        return Report(call(r, true), jsonOut, [](const json& x) {
            std::printf("imported %zu new scene(s), replaced %zu\n", x["added"].size(), x["replaced"].size());
        });
    }
    throw BadUsage{"unknown scenes command " + sub};
}

}  // namespace

// A const array at namespace scope is local to its file by default; the extern declaration in the
// header is what lets other files link to it.
const char kScenesHelp[] =
    "Usage: jytq scenes [list] [--json]\n"
    "       jytq scenes show NAME | apply NAME | rename NAME NEW-NAME | delete NAME\n"
    "       jytq scenes save NAME [RX...] [--walls N,N...] [--replace]\n"
    "       jytq scenes export FILE [NAME...] | import FILE [--existing replace|keep]\n"
    "A scene is a named routing state: the channel (and HDMI ID) of each of its\n"
    "receivers, and walls applied after the routes. save takes the routing the\n"
    "receivers show now (every known receiver, or those named) and needs the running\n"
    "program; --replace overwrites a stored scene of that name. apply sends every\n"
    "receiver its channel setting, then applies the walls, and lists each receiver:\n"
    "sent, not connected (skipped), unknown, or in a wall of the scene (it takes the\n"
    "wall's settings instead of its route). export writes every scene (or those\n"
    "named) to a scenes file; import reads one as a whole or not at all, and refuses\n"
    "a name that is stored unless --existing replace. list, show, rename, delete,\n"
    "export and import work on the store when no program runs. An unknown scene is\n"
    "refused with exit status 1.\n";

// Catches only BadUsage. Other exceptions, such as a type error from the JSON library, pass on to
// the caller.
int RunScenes(const std::vector<std::string>& args, const std::map<std::string, std::string>& flags, bool jsonOut,
              const SceneCaller& call) {
    try {
        return Run(args, flags, jsonOut, call);
    } catch (const BadUsage& u) {
        std::fprintf(stderr, "jytq: %s\nTry 'jytq scenes --help'.\n", u.message.c_str());
        return kUsage;
    }
}

}  // namespace jytq
