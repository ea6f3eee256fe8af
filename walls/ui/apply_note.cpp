// SPDX-License-Identifier: GPL-3.0-or-later
#include "walls/ui/apply_note.h"

#include "common/text_catalogue.h"

namespace jyt::ui {
namespace {

// Turns the counts of an application into one sentence for the operator. ApplyNote tests the cases
// from the most specific to the general one, so their order decides the wording; SavedNote wraps
// its result.
QString T(const TextDef& t) { return QString::fromStdString(LookUpText(t)); }

}  // namespace

QString ReceiversPhrase(int n) { return n == 1 ? T(text::kReceiverOne) : T(text::kReceiverMany).arg(n); }

QString ApplyNote(const walls::ApplyResult& r) {
    const QString name = QString::fromStdString(r.wallName);
    if (r.receivers == 0) return T(text::kNoteNoReceivers).arg(name);
    // What is left after the receivers without a group and those sent to: 5 receivers, 1 without a
    // group and 3 sent leave 1 not connected.
    const int notConnected = r.receivers - r.withoutGroup - r.sent;
    if (r.released) {
        QString note = T(text::kNoteReleasedUnbound).arg(name, ReceiversPhrase(r.sent));
        if (notConnected > 0) note += T(text::kNoteNotConnected).arg(notConnected);
        return note;
    }
    if (r.withoutGroup == r.receivers) return T(text::kNoteNoGroup).arg(name);
    if (r.sent == 0 && !r.bound && r.withoutGroup == 0) return T(text::kNoteNoTransmitter).arg(name);
    // Also reached with no transmitter bound when some, but not all, receivers lack a group,
    // because the test above wants withoutGroup to be 0.
    if (r.sent == 0) {
        QString note = T(text::kNoteNoneConnected).arg(name);
        if (r.withoutGroup > 0) note += T(text::kNoteWithoutGroup).arg(r.withoutGroup);
        return note;
    }
    // In one pass, so a "%2" in the wall's name stays as it is.
    QString note = T(text::kNoteApplied).arg(name, ReceiversPhrase(r.sent));
    if (notConnected > 0) note += T(text::kNoteNotConnected).arg(notConnected);
    if (r.withoutGroup > 0) note += T(text::kNoteWithoutGroup).arg(r.withoutGroup);
    return note;
}

QString SavedNote(const walls::ApplyResult& r) {
    return T(text::kNoteSaved).arg(QString::fromStdString(r.wallName), ApplyNote(r));
}

}  // namespace jyt::ui
