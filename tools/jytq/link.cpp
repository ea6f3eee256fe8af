/*
 * Carries requests either over the control socket to a running program or to the same kind of
 * handler inside this process, working on the store. Open decides which, and must succeed before
 * Call is used; offline_ records the choice for Call and the destructor.
 */
#include "tools/jytq/link.h"

#include <chrono>

#include "app/instance_lock.h"
#include "app/lifetime.h"
#include "app/texts.h"
#include "control/handler.h"
#include "control/server.h"
#include "store/store.h"

namespace jytq {

using nlohmann::json;
using namespace std::chrono_literals;

// offline_ is set only once the store is open, so a link that reached the program closes nothing.
Link::~Link() {
    if (offline_) {
        jyt::store::Close();
        jyt::ReleaseInstanceLock();
    }
}

std::string Link::SocketPath() const {
    return socketPath_.empty() ? jyt::control::ControlSocketPath() : socketPath_;
}

std::optional<std::string> Link::Open(bool offlineOk) {
    if (storePath_.empty()) {
        const std::string path = SocketPath();
        if (client_.Connect(path)) return std::nullopt;
        if (!offlineOk)
            return "JytQoax is not running (no control socket at " + path +
                   "); start it, for example: JytQoax --headless --interface NAME";
        // No program: take the single-instance lock, so none starts on the
        // store while this works on it.
        if (!jyt::AcquireInstanceLock(jyt::DefaultInstanceLockPath()))
            return "JytQoax runs but its control socket " + path + " does not answer";
    }
    const std::string store = storePath_.empty() ? jyt::store::DefaultPath() : storePath_;
    jyt::SetTextFilePath(jyt::ExecutableFolder(nullptr) + "/English.ini");
    if (!jyt::store::Open(store)) {
        // The destructor will not do this, because offline_ is still false.
        jyt::ReleaseInstanceLock();
        return "the store " + store + " cannot be opened";
    }
    jyt::control::SetMode(jyt::control::Mode::Offline);
    offline_ = true;
    return std::nullopt;
}

json Link::Call(const json& request) {
    if (offline_) {
        jyt::control::Session session;
        // Each offline request gets a fresh session, so no session state carries over. With
        // exceptions off, an unparsable reply becomes a discarded json value instead of a throw.
        return json::parse(jyt::control::HandleLine(jyt::control::Dump(request), session), nullptr, false);
    }
    auto reply = client_.Call(request, 120s);
    if (!reply) return jyt::control::ErrorReply(nullptr, "no-reply", "JytQoax did not answer");
    return *reply;
}

}  // namespace jytq
