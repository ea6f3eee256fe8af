// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the GUI tests that run the program's side in the namespace lab:
// the launcher that reruns this executable's programSide in the PC namespace,
// and the program's network side as it runs there.
#pragma once

#include <QCoreApplication>
#include <QString>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "devices/ui/page_events_qt.h"
#include "net/adapters.h"
#include "net/connection_server.h"
#include "net/discovery.h"
#include "model/events.h"
#include "net/runtime.h"
#include "tests/lab/lab.h"

namespace jyt::test {

// Reruns this executable's programSide offscreen in the lab's PC namespace, with
// childVariable set to the PC's address and moreEnv ("NAME=value") beside it.
inline lab::Process StartProgramSide(lab::Lab& lab, const char* childVariable,
                                     const std::vector<std::string>& moreEnv = {}) {
    std::vector<std::string> argv{"env", std::string(childVariable) + "=" + lab.PcAddressText()};
    argv.insert(argv.end(), moreEnv.begin(), moreEnv.end());
    argv.insert(argv.end(), {"QT_QPA_PLATFORM=offscreen",
                             "JYT_SCREENSHOT_DIR=" + qEnvironmentVariable("JYT_SCREENSHOT_DIR").toStdString(),
                             QCoreApplication::applicationFilePath().toStdString(), "programSide"});
    return lab.Start(lab.PcNs(), argv, "program");
}

// The program's network side on the lab's interface: the page events set, the
// local address read, every host address free but the PC's, the run flag up.
// The caller checks net::g_localAddress and starts discovery and the connection
// listener; whatever happens then, the destructor stops them (and alsoStop's
// part) before the page and the events go.
class LabNetwork {
public:
    explicit LabNetwork(const QString& pcAddress, std::function<void()> alsoStop = {})
        : alsoStop_(std::move(alsoStop)) {
        for (const net::Adapter& a : net::EnumerateAdapters())
            if (a.name == lab::Lab::Interface()) net::SetInterfaceName(a.description);
        net::ReadLocalAddress();
        const int pcHost = pcAddress.section('.', 3).toInt();
        for (int i = 1; i < net::kAddressTableSize; ++i) net::g_addressInUse[i] = i == pcHost;
        net::g_runFlag = 1;
    }
    ~LabNetwork() {
        events_.Close();
        net::StopDiscovery();
        net::StopConnectionListener();
        if (alsoStop_) alsoStop_();
        net::g_runFlag = 0;
    }
    LabNetwork(const LabNetwork&) = delete;
    LabNetwork& operator=(const LabNetwork&) = delete;

private:
    ui::QtPageEvents events_;
    std::function<void()> alsoStop_;
};

}  // namespace jyt::test
