// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/status_line.h"

#include <arpa/inet.h>

#include "app/lifetime.h"
#include "common/text_catalogue.h"
#include "http/server.h"
#include "model/device_record.h"
#include "net/adapters.h"
#include "net/runtime.h"

namespace jyt::ui {
namespace {

// Works in two steps: CurrentStatusFigures copies the network, device and HTTP state into a plain
// struct, and StatusText turns whatever struct it is given into the line. StatusText reads no live
// state besides the text catalogue, so every part of a line comes from the same set of figures.
QString T(const TextDef& t) { return QString::fromStdString(LookUpText(t)); }

}  // namespace

StatusFigures CurrentStatusFigures() {
    StatusFigures f;
    f.interfaceName = QString::fromStdString(net::InterfaceName());
    f.address = net::g_localAddress.load();
    net::Adapter a;
    // The prefix is taken only while the chosen adapter still has the address in use. Otherwise it
    // stays 0, which StatusText shows as 24.
    if (f.address != 0 && net::FindChosenAdapter(&a) && a.address == f.address) f.prefix = a.prefix;
    const model::DeviceCounts counts = model::CountDevices();
    f.receivers = int(counts.connectedReceivers);
    f.transmitters = int(counts.connectedTransmitters);
    f.probingAdvice = QString::fromStdString(RawProbingAdvice());
    f.plainHttp = QString::fromStdString(http::PlainHttpAddresses());
    return f;
}

QString StatusText(const StatusFigures& f) {
    if (f.interfaceName.isEmpty()) return T(text::kStatusNoInterface);
    if (f.address == 0) return T(text::kStatusNoAddress).arg(f.interfaceName);
    in_addr a{f.address};
    char dotted[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, dotted, sizeof dotted);
    // The prefix of the interface's own network; devices get their addresses
    // in its /24 whatever it is.
    const int prefix = f.prefix > 0 ? f.prefix : 24;
    // One arg call with all five values fills the markers in a single pass, so a "%1" inside an
    // interface name is not replaced in turn.
    QString s = T(text::kStatusFigures)
                    .arg(f.interfaceName, QString::fromLatin1(dotted), QString::number(prefix),
                         QString::number(f.receivers), QString::number(f.transmitters));
    if (!f.probingAdvice.isEmpty()) s += T(text::kStatusSlowProbing).arg(f.probingAdvice);
    if (!f.plainHttp.isEmpty()) s += T(text::kStatusPlainHttp).arg(f.plainHttp);
    return s;
}

}  // namespace jyt::ui
