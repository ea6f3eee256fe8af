#include "app/ui/startup.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <filesystem>

#include "app/instance_lock.h"
#include "app/texts.h"
#include "app/ui/fonts.h"
#include "app/ui/interface_dialog.h"
#include "app/ui/main_dialog.h"
#include "app/ui/message_hooks.h"
#include "app/ui/notice_box.h"
#include "devices/ui/page_events_qt.h"
#include "devices/upgrade_service.h"
#include "net/adapters.h"
#include "net/address_timer.h"
#include "net/arp_probe.h"
#include "net/connection_server.h"
#include "net/discovery.h"
#include "net/log.h"
#include "net/notice.h"
#include "net/page_events.h"
#include "net/probe.h"
#include "net/runtime.h"
#include "store/store.h"

namespace jyt::ui {
namespace {

std::string ExecutableFolder(const char* argv0) {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) exe = std::filesystem::absolute(argv0, ec);
    return exe.parent_path().string();
}

// Runs when the start timer fires, once: the network services that take
// announces and connections.
void OnStartTimer() {
    net::StartDiscovery();
    net::StartConnectionListener();
}

void TellStoreFault(const std::string& message) {
    Log("%s", message.c_str());
    ShowErrorNotice(message, "JytQoax");
}

void Shutdown() {
    net::StopDiscovery();
    net::StopProbeThreads();  // clears the run flag
    net::StopAddressTimers();
    net::g_runFlag = 0;
    net::StopConnectionListener();  // also ends the sends of running upgrades
    devices::StopUpgrades();        // no worker may touch the store after it closes
    net::SetPageEvents(nullptr);    // no network thread is left to call the pages
    store::SetFaultHandler(nullptr);
    store::Close();
    LogCloseFile();
    ReleaseInstanceLock();
}

}  // namespace

void ArmStartTimer(QObject* context, std::function<void()> onFire, int ms) {
    QTimer::singleShot(ms, Qt::PreciseTimer, context, std::move(onFire));
}

int RunProgram(int argc, char** argv) {
    // A second copy exits at once and shows nothing.
    if (!AcquireInstanceLock(DefaultInstanceLockPath())) return 0;

    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("JytQoax"));
    app.setQuitOnLastWindowClosed(false);  // the main dialog's close ends the run

    SetTextFilePath(ExecutableFolder(argv[0]) + "/English.ini");
    net::SetArpHelperPath(ExecutableFolder(argv[0]) + "/jyt-arp-helper");
    const std::string logDir = DefaultLogDir();
    const bool logWritable = LogOpenFile(logDir);
    const std::string storePath = store::DefaultPath();
    const store::OpenReport opened = store::OpenOrRecover(storePath);
    if (opened.outcome == store::OpenOutcome::kFailed) {
        QMessageBox::critical(nullptr, QStringLiteral("JytQoax"),
                              QStringLiteral("The store %1 cannot be opened.")
                                  .arg(QString::fromStdString(storePath)));
        ReleaseInstanceLock();
        return 1;
    }
    store::PurgeStaleRecords();
    InstallNoticePresenter();
    // Store and log faults are told to the operator; the program runs on.
    store::SetFaultHandler(TellStoreFault);
    if (!opened.message.empty()) TellStoreFault(opened.message);
    if (!logWritable)
        TellStoreFault("The log folder " + logDir + " cannot be written: the log is kept in memory only.");
    devices::InstallUpgradeHook();

    // The drawing font of the owner-drawn controls is made on demand (fonts.h).
    (void)DrawingFont();
    // The operator picks the interface; start-up goes on whatever the dialog did.
    RunInterfaceDialog(net::EnumerateAdapters());

    // The main dialog, centred on the screen; closing it ends the program.
    auto* mainDialog = new MainDialog;
    QObject::connect(mainDialog, &MainDialog::closed, &app, &QApplication::quit);
    mainDialog->show();

    // The network threads reach the pages through these from now on.
    QtPageEvents pageEvents;
    net::SetPageEvents(&pageEvents);

    net::ReadLocalAddress();
    ArmStartTimer(&app, OnStartTimer);
    net::MarkAllAddressesTaken();
    net::StartProbeThreads();

    InstallMessageHooks();
    int rc = app.exec();
    // From here the GUI thread runs no events: callers on network threads
    // must not wait for it while it stops them.
    pageEvents.Close();
    delete mainDialog;
    Shutdown();
    return rc;
}

}  // namespace jyt::ui
