// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/lifetime.h"

#include <filesystem>

#include "common/install_paths.h"
#include "app/instance_lock.h"
#include "app/program_metrics.h"
#include "common/text_catalogue.h"
#include "common/texts.h"
#include "control/web_upload.h"
#include "devices/upgrade_service.h"
#include "http/web_files.h"
#include "model/device_record.h"
#include "net/address_timer.h"
#include "net/arp_probe.h"
#include "net/connection_server.h"
#include "net/discovery.h"
#include "common/log.h"
#include "common/private_files.h"
#include "net/probe.h"
#include "net/runtime.h"
#include "net/adapters.h"
#include "store/store.h"

namespace jyt {
namespace {

FaultTeller g_tellFault = nullptr;
std::string g_rawProbingAdvice;  // written once at start, before any thread reads it

void TellFault(const std::string& message) {
    Log("%s", message.c_str());
    LogFlushFile();  // a fault is in the file at once, also in a quiet program
    if (g_tellFault) g_tellFault(message);
}

// Logs which text file and helper the run uses, so an installation can be checked
// from the log ("UI texts: PATH", "ARP helper: PATH").
void LogInstalledFiles(const std::string& deniedHelper) {
    const std::string texts = TextFilePath();
    std::error_code ec;
    const bool present = std::filesystem::is_regular_file(texts, ec);
    Log("UI texts: %s%s", texts.c_str(), present ? "" : " (missing: built-in texts)");
    const std::string helper = net::ArpHelperPath();
    if (!deniedHelper.empty())
        Log("ARP helper: %s is not for this user (probing through the neighbour table): %s", deniedHelper.c_str(),
            g_rawProbingAdvice.c_str());
    else
        Log("ARP helper: %s", helper.empty() ? "none (probing through the neighbour table)" : helper.c_str());
}

}  // namespace

std::string RawProbingAdvice() { return g_rawProbingAdvice; }

std::string ExecutableFolder(const char* argv0) {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) exe = std::filesystem::absolute(argv0 ? argv0 : "", ec);
    return exe.parent_path().string();
}

bool OpenProgramState(const std::string& exeFolder, FaultTeller tellFault, std::string* error) {
    // Next to the executable in the build folder, in the system's folders once installed.
    SetTextFilePath(FindTextFile(exeFolder));
    http::SetWebFolder(FindWebFolder(exeFolder));
    net::SetArpHelperPath(FindArpHelper(exeFolder));
    const std::string deniedHelper = FindDeniedArpHelper(exeFolder);
    g_rawProbingAdvice = deniedHelper.empty() ? std::string() : RawProbingHint();
    const std::string logDir = DefaultLogDir();
    // The program's own folders, also those an earlier version made wider.
    MakePrivateFolders(logDir, true);
    MakePrivateFolders(std::filesystem::path(store::DefaultPath()).parent_path().string(), true);
    const bool logWritable = LogOpenFile(logDir);
    LogInstalledFiles(deniedHelper);
    const std::string storePath = store::DefaultPath();
    control::SetUploadFolder(std::filesystem::path(storePath).parent_path().string() + "/uploads");
    const store::OpenReport opened = store::OpenOrRecover(storePath);
    if (opened.outcome == store::OpenOutcome::kFailed) {
        if (error) *error = "The store " + storePath + " cannot be opened.";
        return false;
    }
    model::PurgeStaleRecords();
    // Store and log faults are told to the operator; the program runs on.
    g_tellFault = tellFault;
    store::SetFaultHandler(TellFault);
    if (!opened.message.empty()) TellFault(opened.message);
    if (!logWritable) TellFault("The log folder " + logDir + " cannot be written: the log is kept in memory only.");
    // The network layer shows the channel notice with the catalogue's texts.
    net::SetChannelErrorTexts([] {
        return net::ChannelErrorTexts{LookUpText(text::kChannelErrorText),
                                      LookUpText(text::kChannelErrorCaption)};
    });
    devices::InstallUpgradeHook();
    StartProgramMetrics();
    return true;
}

bool ReserveNetworkPorts(std::string* why) {
    return net::ReserveDiscoveryPort(why) && net::ReserveListenerPort({}, why);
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
    StopProgramMetrics();  // its collectors read the store
    net::StopDiscovery();
    net::StopProbeThreads();  // clears the run flag
    net::StopAddressTimers();
    net::g_runFlag = 0;
    net::StopConnectionListener();  // also ends the sends of running upgrades
    devices::StopUpgrades();        // no worker may touch the store after it closes
    store::SetFaultHandler(nullptr);
    store::Close();
    LogCloseFile();
    ReleaseInstanceLock();
}

}  // namespace jyt
