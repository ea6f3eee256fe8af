#include "app/lifetime.h"

#include <filesystem>

#include "app/install_paths.h"
#include "app/instance_lock.h"
#include "app/text_catalogue.h"
#include "app/texts.h"
#include "devices/upgrade_service.h"
#include "net/address_timer.h"
#include "net/arp_probe.h"
#include "net/connection_server.h"
#include "net/discovery.h"
#include "net/log.h"
#include "net/page_events.h"
#include "net/probe.h"
#include "net/runtime.h"
#include "net/adapters.h"
#include "store/store.h"

namespace jyt {

std::string ExecutableFolder(const char* argv0) {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) exe = std::filesystem::absolute(argv0 ? argv0 : "", ec);
    return exe.parent_path().string();
}

bool OpenProgramState(const std::string& exeFolder, std::string* error) {
    // Next to the executable in the build folder, in the system's folders once installed.
    SetTextFilePath(FindTextFile(exeFolder));
    net::SetArpHelperPath(FindArpHelper(exeFolder));
    LogOpenFile(DefaultLogDir());
    LogInstalledFiles();
    const std::string storePath = store::DefaultPath();
    if (!store::Open(storePath)) {
        if (error) *error = "The store " + storePath + " cannot be opened.";
        return false;
    }
    store::PurgeStaleRecords();
    // The network layer shows the channel notice with the catalogue's texts.
    net::SetChannelErrorTexts([] {
        return net::ChannelErrorTexts{LookUpText(text::kChannelErrorText),
                                      LookUpText(text::kChannelErrorCaption)};
    });
    devices::InstallUpgradeHook();
    return true;
}

void StartProbing() {
    net::ReadLocalAddress();
    net::MarkAllAddressesTaken();
    net::StartProbeThreads();
}

void StartNetworkServices() {
    net::StartDiscovery();
    net::StartConnectionListener();
}

void StopProgram() {
    net::StopDiscovery();
    net::StopProbeThreads();  // clears the run flag
    net::StopAddressTimers();
    net::g_runFlag = 0;
    net::StopConnectionListener();  // also ends the sends of running upgrades
    devices::StopUpgrades();        // no worker may touch the store after it closes
    net::SetPageEvents(nullptr);    // no network thread is left to call the pages
    store::Close();
    LogCloseFile();
    ReleaseInstanceLock();
}

}  // namespace jyt
