// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/about_page.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QPainter>

#include "uikit/controls.h"
#include "uikit/dialog.h"
#include "uikit/drawing.h"
#include "uikit/navigation.h"
#include "res/dialogs/about_page.h"

namespace jyt::ui {
namespace {

#ifndef JYT_PROGRAM_VERSION
#define JYT_PROGRAM_VERSION ""
#endif
#ifndef JYT_BUILD
#define JYT_BUILD ""
#endif
#ifndef JYT_BUILD_TYPE
#define JYT_BUILD_TYPE ""
#endif
#ifndef JYT_HOMEPAGE
#define JYT_HOMEPAGE ""
#endif

}  // namespace

QString ProgramVersionText() {
    QString s = QStringLiteral("JytQoax %1").arg(QStringLiteral(JYT_PROGRAM_VERSION));
    if (const QString build = QStringLiteral(JYT_BUILD); !build.isEmpty())
        s += QStringLiteral(", build %1").arg(build);
    if (const QString type = QStringLiteral(JYT_BUILD_TYPE); !type.isEmpty())
        s += QStringLiteral(" (%1)").arg(type);
    return s;
}

QString FindDocumentation(const QString& exeFolder) {
    const QDir docs(exeFolder + QStringLiteral("/../share/doc/jytqoax"));
    for (const char* name : {"user-guide.md", "index.html", "README.html", "README.md"}) {
        const QFileInfo f(docs.filePath(QString::fromLatin1(name)));
        if (f.isFile() && f.isReadable()) return f.canonicalFilePath();
    }
    return {};
}

QWidget* CreateAboutPage(QWidget* parent) {
    return new AboutPage(parent, FindDocumentation(QCoreApplication::applicationDirPath()));
}

AboutPage::AboutPage(QWidget* parent, const QString& documentation) : Dialog(kDialog105, parent) {
    PlacePage(this);
    SetControlText(Control(1076), QString::fromUtf8(kVersionText));
    SetControlText(Control(1077), ProgramVersionText());
    SetDocumentation(documentation);
    SetHomepage(QStringLiteral(JYT_HOMEPAGE));
    // The logos take their bitmaps' sizes at their anchors.
    SetControlBitmap(Control(4002), kBmpMakerLogo);
    SetControlBitmap(Control(4003), kBmpPartnerLogo);
    for (int id : {4002, 4003})
        if (QWidget* a = Control(id)) a->setAccessibleName(QStringLiteral("Logo"));
    // The logos are drawn at their anchors' top-left corners, at full size
    // beyond the small anchors; the page shows through their white pixels.
    // A hidden anchor (the partner's logo) shows nothing.
    SetPaintHandler([this](QPainter& p) {
        struct Logo { int anchor, bitmap; };
        for (Logo logo : {Logo{4002, kBmpMakerLogo}, Logo{4003, kBmpPartnerLogo}}) {
            QWidget* a = Control(logo.anchor);
            if (a && a->isVisibleTo(this))
                DrawKeyedBitmap(p, a->x(), a->y(), logo.bitmap, kKeyWhite);
        }
    });
    for (int id : {4000, 4001, 4004}) {
        if (auto* link = ControlAs<LinkLabel>(id))
            QObject::connect(link, &LinkLabel::activated, this, [this, link](const QString&) { OpenUrl(link->Url()); });
    }
}

void AboutPage::SetDocumentation(const QString& docs) {
    // The link opens the documentation installed with the program; without
    // it, there is nothing worth opening and the link stays hidden.
    if (auto* link = ControlAs<LinkLabel>(4000)) {
        if (!docs.isEmpty()) {
            link->setText(QStringLiteral("<a href=\"%1\">Documentation</a>")
                              .arg(QUrl::fromLocalFile(docs).toString(QUrl::FullyEncoded)));
            link->show();
        }
        link->setVisible(!docs.isEmpty());
    }
}

void AboutPage::SetHomepage(const QString& url) {
    // No link to a page that serves nothing: shown only when the build names one.
    if (auto* link = ControlAs<LinkLabel>(4004)) {
        if (!url.isEmpty())
            link->setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(url, QUrl(url).host()));
        link->setVisible(!url.isEmpty());
    }
}

void AboutPage::OpenUrl(const QString& url) {
    // A browser that does not start is not reported.
    if (opener_) opener_(QUrl(url));
    else QDesktopServices::openUrl(QUrl(url));
}

}  // namespace jyt::ui
