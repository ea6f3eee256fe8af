// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/startup.h"

#include "app/command_line.h"
#include "app/mqtt_bridge.h"
#include "app/network_api.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "app/instance_lock.h"
#include "app/lifetime.h"
#include "uikit/fonts.h"
#include "app/ui/interface_dialog.h"
#include "app/ui/main_dialog.h"
#include "uikit/message_hooks.h"
#include "app/ui/notice_box.h"
#include "control/client.h"
#include "control/handler.h"
#include "control/server.h"
#include "devices/ui/page_events_qt.h"
#include "net/adapters.h"
#include "common/log.h"
#include "common/private_files.h"
#include "net/notice.h"
#include "walls/ui/drag.h"

namespace jyt::ui {
namespace {

// Store and log faults at start and later: an error box, without owner, that
// never makes the caller wait (lifetime.cpp has logged the fault).
void ShowStoreFault(const std::string& message) { ShowErrorNotice(message, "JytQoax"); }

QIcon AppIcon() {
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/%1x%1/" JYT_APP_ID ".png").arg(size), QSize(size, size));
    return icon;
}

// A second start: the running copy is asked to bring its window to the front.
// A copy that is itself still starting may not serve its socket yet: retried
// for a short while.
// Returns false when the running copy has no window (it runs headless).
bool RaiseRunningCopy() {
    control::ControlClient client;
    for (int i = 0; i < 30 && !client.Connect(control::ControlSocketPath()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!client.Connected()) return true;
    auto reply = client.Call({{"request", "raise"}}, std::chrono::milliseconds(2000));
    return !(reply && reply->value("error", std::string()) == "no-window");
}

}  // namespace

void ArmStartTimer(QObject* context, std::function<void()> onFire, int ms) {
    QTimer::singleShot(ms, Qt::PreciseTimer, context, std::move(onFire));
}

int RunProgram(int argc, char** argv, const ProgramOptions& options) {
    // Never a shared folder for the store, log and lock: without a home, no start.
    if (const std::string problem = PrivateFoldersProblem(); !problem.empty()) {
        QApplication app(argc, argv);
        QMessageBox::critical(nullptr, QStringLiteral("JytQoax"),
                              QStringLiteral("JytQoax cannot start: ") + QString::fromStdString(problem) + '.');
        return 1;
    }
    if (DefaultInstanceLockPath().empty()) {
        QApplication app(argc, argv);
        QMessageBox::critical(nullptr, QStringLiteral("JytQoax"),
                              QStringLiteral("JytQoax cannot start: the folder %1 cannot be made.")
                                  .arg(QString::fromStdString(DefaultLogDir())));
        return 1;
    }
    // A second copy brings the running one's window to the front and exits.
    if (!AcquireInstanceLock(DefaultInstanceLockPath())) {
        if (InstanceLockError() != EWOULDBLOCK) {
            QApplication app(argc, argv);
            QMessageBox::critical(nullptr, QStringLiteral("JytQoax"),
                                  QStringLiteral("JytQoax cannot start: the lock file %1 cannot be opened: %2.")
                                      .arg(QString::fromStdString(DefaultInstanceLockPath()),
                                           QString::fromLocal8Bit(std::strerror(InstanceLockError()))));
            return 1;
        }
        if (!RaiseRunningCopy()) {
            // A headless copy has no window to show: say so instead of nothing.
            QApplication app(argc, argv);
            QMessageBox::information(nullptr, QStringLiteral("JytQoax"),
                                     QStringLiteral("JytQoax already runs without a window (JytQoax --headless).\n"
                                                    "Stop it to open the window here, or use jytq."));
        }
        return 0;
    }

    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("JytQoax"));
    // The desktop entry's ID, so the desktop matches the windows to the menu entry.
    app.setDesktopFileName(QStringLiteral(JYT_APP_ID));
    app.setWindowIcon(AppIcon());
    app.setQuitOnLastWindowClosed(false);  // the main dialog's close ends the run

    // Before the store opens: a fault found at start is shown in a box, too.
    InstallNoticePresenter();
    std::string error;
    if (!OpenProgramState(ExecutableFolder(argv[0]), ShowStoreFault, &error)) {
        QMessageBox::critical(nullptr, QStringLiteral("JytQoax"), QString::fromStdString(error));
        ReleaseInstanceLock();
        return 1;
    }
    if (!ReserveNetworkPorts(&error)) {
        QMessageBox::critical(nullptr, QStringLiteral("JytQoax"),
                              QString::fromStdString(error) + QStringLiteral(".\nJytQoax sends nothing and stops."));
        StopProgram();
        return 1;
    }
    // The control socket serves from here on, also while the interface dialog
    // waits for the operator; the window's raise follows once it exists.
    control::SetMode(control::Mode::Window);
    if (!control::StartControlServer(control::ControlSocketPath(), &error))
        Log("Control: no control socket: %s", error.c_str());
    // The network API, when asked for; a listener that cannot run is told, the window runs on.
    {
        std::string notice;
        if (!StartNetworkApi(ParseProgramOptions(argc, argv), &error, &notice)) {
            Log("HTTP: no network API: %s", error.c_str());
            QMessageBox::warning(nullptr, QStringLiteral("JytQoax"),
                                 QStringLiteral("The network API does not run: ") + QString::fromStdString(error));
        }
    }

    // The MQTT bridge, when asked for; one that cannot run is told, the window runs on.
    {
        std::string notice;
        if (!StartMqttBridge(ParseProgramOptions(argc, argv), &error, &notice)) {
            Log("MQTT: no bridge: %s", error.c_str());
            QMessageBox::warning(nullptr, QStringLiteral("JytQoax"),
                                 QStringLiteral("The MQTT bridge does not run: ") + QString::fromStdString(error));
        }
    }

    // The drawing font of the owner-drawn controls is made on demand (fonts.h).
    (void)DrawingFont();
    // The interface: named on the command line, remembered, or the operator's
    // pick. Cancel ends the run before anything is sent.
    error.clear();
    if (!ChooseInterfaceAtStart(net::ListAllAdapters(), options.interfaceName, &error)) {
        if (!error.empty()) {
            Log("Start: %s", error.c_str());
            QMessageBox::critical(nullptr, QStringLiteral("JytQoax"),
                                  QStringLiteral("JytQoax cannot start: ") + QString::fromStdString(error) + '.');
        } else {
            Log("Start: cancelled in the interface dialog");
        }
        mqtt::StopBridge();
        http::StopHttpServer();  // it started before the dialog
        control::StopControlServer();
        StopProgram();
        return error.empty() ? 0 : 1;
    }

    // The main dialog, centred on the screen; closing it ends the program.
    auto* mainDialog = new MainDialog;
    QObject::connect(mainDialog, &MainDialog::closed, &app, &QApplication::quit);
    mainDialog->show();

    // The domain events reach the pages from now on; the control socket's
    // subscriptions hear the same events from the same hub.
    QtPageEvents pageEvents;
    control::SetRaiseHandler([mainDialog] {
        Log("Control: a second start raises the window");
        QMetaObject::invokeMethod(mainDialog, [mainDialog] {
            mainDialog->showNormal();
            mainDialog->raise();
            mainDialog->activateWindow();
        });
        return true;
    });

    ArmStartTimer(&app, [] {
        StartNetworkServices();
        http::SetNetworkSideUp(true);
    });
    StartProbing();

    InstallMessageHooks();
    InstallDragHooks();
    int rc = app.exec();
    // From here the GUI thread runs no events: callers on network threads
    // must not wait for it while it stops them.
    pageEvents.Close();
    control::SetRaiseHandler(nullptr);
    http::SetNetworkSideUp(false);
    mqtt::StopBridge();
    http::StopHttpServer();
    control::StopControlServer();  // no request may reach the core while it stops
    delete mainDialog;
    StopProgram();
    return rc;
}

}  // namespace jyt::ui
