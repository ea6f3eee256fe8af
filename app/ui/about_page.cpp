#include "app/ui/about_page.h"

#include <QDesktopServices>
#include <QPainter>

#include "app/ui/controls.h"
#include "app/ui/dialog.h"
#include "app/ui/drawing.h"
#include "app/ui/page_state.h"
#include "res/dialogs/about_page.h"

namespace jyt::ui {
namespace {

std::function<void(const QUrl&)> g_opener;

void OpenUrl(const QString& url) {
    // A browser that does not start is not reported.
    if (g_opener) g_opener(QUrl(url));
    else QDesktopServices::openUrl(QUrl(url));
}

}  // namespace

void SetUrlOpener(std::function<void(const QUrl&)> opener) { g_opener = std::move(opener); }

QWidget* CreateAboutPage(QWidget* parent) {
    auto* page = new Dialog(kDialog105, parent);
    PlacePage(page);
    SetControlText(page->Control(1076), QString::fromUtf8(kVersionText));
    // The logos are drawn at their anchors' top-left corners, at full size
    // beyond the small anchors; the page shows through their white pixels.
    // A hidden anchor (the partner's logo) shows nothing.
    page->SetPaintHandler([page](QPainter& p) {
        struct Logo { int anchor, bitmap; };
        for (Logo logo : {Logo{4002, kBmpMakerLogo}, Logo{4003, kBmpPartnerLogo}}) {
            QWidget* a = page->Control(logo.anchor);
            if (a && a->isVisibleTo(page))
                DrawKeyedBitmap(p, a->x(), a->y(), logo.bitmap, kKeyWhite);
        }
    });
    for (int id : {4000, 4001}) {
        if (auto* link = page->ControlAs<LinkLabel>(id))
            QObject::connect(link, &LinkLabel::activated, page,
                             [link](const QString&) { OpenUrl(link->Url()); });
    }
    return page;
}

}  // namespace jyt::ui
