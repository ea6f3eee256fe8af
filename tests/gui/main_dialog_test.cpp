// SPDX-License-Identifier: GPL-3.0-or-later
// The main dialog: its tabs, the page switch, the page state and the About page.
#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include "app/ui/about_page.h"
#include "app/ui/log_window.h"
#include "uikit/controls.h"
#include "uikit/dialog.h"
#include "uikit/drawing.h"
#include "uikit/fonts.h"
#include "app/ui/main_dialog.h"
#include "common/version.h"

#ifndef JYT_TEST_HOMEPAGE
#define JYT_TEST_HOMEPAGE ""
#endif
#include "uikit/navigation.h"
#include "gui_test_util.h"

using namespace jyt::ui;

namespace {

// Lets deleteLater()'d pages go.
void FlushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

int PageDialogId(int page) {
    QWidget* w = PageHandle(page);
    return w ? w->property("jytDialogId").toInt() : 0;
}

}  // namespace

class MainDialogTest : public QObject {
    Q_OBJECT
private slots:
    void startsOnDevicePageWithFourTabs() {
        jyt::test::TextFile texts;
        MainDialog d;
        QCOMPARE(d.windowTitle(), QStringLiteral("HDMI over Gigabit Ethernet Extender Management"));
        QCOMPARE(d.minimumSize(), d.maximumSize());  // fixed size
        TabControl* tabs = d.Tabs();
        QCOMPARE(FindControl(&d, 1000), static_cast<QWidget*>(tabs));
        QCOMPARE(tabs->Count(), 4);
        const QStringList labels{"Device", "+ Walls", "Management", "About"};
        for (int i = 0; i < 4; ++i) QCOMPARE(tabs->TabText(i), labels[i]);
        QCOMPARE(tabs->Current(), 0);
        QCOMPARE(CurrentPage(), (PageRequest{kPageDevice, kWallStandard}));
        QCOMPARE(PageDialogId(kPageDevice), 102);
        // Tab control at (5, 10, W - 10, H - 15) of the template's client area;
        // the page at (1, 40, w - 2, h - 41) in it. The status line is below.
        const QSize client = d.TemplateSize();
        QCOMPARE(client.width(), d.width());
        QCOMPARE(tabs->geometry(), QRect(5, 10, client.width() - 10, client.height() - 15));
        QVERIFY(d.StatusLine()->geometry().top() > tabs->geometry().bottom());
        QVERIFY(d.StatusLine()->geometry().bottom() < d.height());
        QCOMPARE(PageHandle(kPageDevice)->geometry(),
                 QRect(1, 40, tabs->width() - 2, tabs->height() - 41));
        QCOMPARE(tabs->ItemRect(1), QRect(150, 0, 150, 40));
    }

    // The selected tab is drawn from bitmap 131 and the others from 130; the red
    // key colour of the tab bitmaps never shows.
    void paintsTabsFromBitmaps() {
        jyt::test::TextFile texts;
        MainDialog d;
        d.show();
        const QImage shot = d.Tabs()->grab().toImage();
        const QImage selected = LoadBitmap(kBmpTabSelected), plain = LoadBitmap(kBmpTab);
        // A pixel in each tab's upper middle, above its label, where the two bitmaps differ.
        const QPoint probe(75, 6);
        QVERIFY(selected.pixel(probe) != plain.pixel(probe));
        QCOMPARE(shot.pixel(probe), selected.pixel(probe));
        QCOMPARE(shot.pixel(probe + QPoint(150, 0)), plain.pixel(probe));
        QVERIFY(shot.pixel(0, 0) != qRgb(255, 0, 0));
        jyt::test::SaveScreenshot(&d, "main_device_page");
    }

    void tabLabelsFromTheTextFile() {
        const QByteArray longValue(300, 'x');
        jyt::test::TextFile texts("[0x0409]\n10=\n11=" + longValue + "\n");
        MainDialog d;
        QCOMPARE(d.Tabs()->TabText(0), QString());  // an empty value is used as found
        QCOMPARE(d.Tabs()->TabText(1).size(), 254);
        QCOMPARE(d.Tabs()->PaintedTabText(1).size(), 127);
        QCOMPARE(d.Tabs()->TabText(2), QStringLiteral("Management"));
    }

    void showPageForEveryPageAndWallType() {
        struct Case {
            int page, wallType, dialog, tab;
        };
        const Case cases[] = {
            {0, 0, 102, 0}, {1, -1, 177, 1}, {1, 0, 103, 1}, {1, 1, 176, 1},
            {1, 2, 180, 1}, {2, -1, 104, 2}, {3, -1, 105, 3},
        };
        jyt::test::TextFile texts;
        MainDialog d;
        for (const Case& c : cases) {
            ShowPage({c.page, c.wallType, 7});
            FlushDeletes();
            QCOMPARE(PageDialogId(c.page), c.dialog);
            QCOMPARE(d.Tabs()->Current(), c.tab);
            // The request shown is the current one; only the Walls editors
            // keep the edited wall, which they open; the chooser starts a new one.
            QCOMPARE(CurrentPage().page, c.page);
            QCOMPARE(CurrentPage().wallType, c.wallType);
            QCOMPARE(CurrentPage().wall, c.page == 1 && c.wallType != -1 ? std::optional<uint32_t>(7) : std::nullopt);
            for (int other = 0; other < kPageCount; ++other)
                if (other != c.page) QVERIFY(!PageHandle(other));
            QCOMPARE(d.Tabs()->findChildren<QDialog*>(QString(), Qt::FindDirectChildrenOnly).size(),
                     1);
        }
        // No such wall type: the Walls tab is selected and no page is shown.
        ShowPage({1, 3});
        FlushDeletes();
        QCOMPARE(d.Tabs()->Current(), 1);
        for (int p = 0; p < kPageCount; ++p) QVERIFY(!PageHandle(p));
        QVERIFY(d.Tabs()->findChildren<QDialog*>(QString(), Qt::FindDirectChildrenOnly).isEmpty());
    }

    // Clicking a tab sets the current page, resets the wall type to the chooser
    // and re-creates the page even when it was shown before.
    void tabClickRecreatesThePage() {
        jyt::test::TextFile texts;
        MainDialog d;
        d.show();
        ShowPage({1, 0});
        QPointer<QWidget> editor = PageHandle(kPageWalls);
        QTest::mouseClick(d.Tabs(), Qt::LeftButton, {}, d.Tabs()->ItemRect(3).center());
        QCOMPARE(CurrentPage().page, 3);
        QCOMPARE(CurrentPage().wallType, -1);
        QPointer<QWidget> about = PageHandle(kPageAbout);
        QVERIFY(about);
        QTest::mouseClick(d.Tabs(), Qt::LeftButton, {}, d.Tabs()->ItemRect(1).center());
        QCOMPARE(PageDialogId(kPageWalls), 177);  // the chooser, not the editor
        QTest::mouseClick(d.Tabs(), Qt::LeftButton, {}, d.Tabs()->ItemRect(3).center());
        FlushDeletes();
        QVERIFY(!editor);
        QVERIFY(!about);  // the first About page is gone ...
        QVERIFY(PageHandle(kPageAbout));  // ... and a new one shows
        // A click on the selected tab changes nothing.
        QPointer<QWidget> current = PageHandle(kPageAbout);
        QTest::mouseClick(d.Tabs(), Qt::LeftButton, {}, d.Tabs()->ItemRect(3).center());
        FlushDeletes();
        QCOMPARE(PageHandle(kPageAbout), current.data());
    }

    void closingEndsTheProgram() {
        jyt::test::TextFile texts;
        MainDialog d;
        d.show();
        QSignalSpy closed(&d, &MainDialog::closed);
        QTest::keyClick(&d, Qt::Key_Escape);  // no keyboard handling of its own
        QCOMPARE(closed.count(), 0);
        QVERIFY(d.isVisible());
        d.close();
        QCOMPARE(closed.count(), 1);
    }

    // Ctrl+L opens the log window, a second press raises the same one; once
    // closed (and deleted), the next press makes a new one.
    void logKeyOpensOneLogWindow() {
        jyt::test::TextFile texts;
        MainDialog d;
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        auto logWindows = [&d] {
            std::vector<LogWindow*> r;
            for (Dialog* w : d.findChildren<Dialog*>())
                if (auto* log = dynamic_cast<LogWindow*>(w)) r.push_back(log);
            return r;
        };
        QTest::keyClick(&d, Qt::Key_L, Qt::ControlModifier);
        QCOMPARE(logWindows().size(), size_t(1));
        QPointer<LogWindow> first = logWindows().front();
        QVERIFY(first->isVisible());
        QTest::keyClick(&d, Qt::Key_L, Qt::ControlModifier);
        QCOMPARE(logWindows().size(), size_t(1));
        first->close();
        FlushDeletes();
        QVERIFY(!first);
        QTest::keyClick(&d, Qt::Key_L, Qt::ControlModifier);
        QCOMPARE(logWindows().size(), size_t(1));
        QVERIFY(logWindows().front()->isVisible());
    }

    void aboutPage() {
        jyt::test::TextFile texts("[0x0409]\n1076=Translated\n");
        std::vector<QUrl> opened;
        MainDialog d;
        d.show();
        ShowPage({3, -1});
        auto* page = qobject_cast<Dialog*>(PageHandle(kPageAbout));
        QVERIFY(page);
        // Not translated; the template's version text is replaced.
        QCOMPARE(ControlText(page->Control(1076)), QString::fromUtf8(kVersionText));
        QVERIFY(!page->Control(4001)->isVisibleTo(page));
        QVERIFY(!page->Control(4003)->isVisibleTo(page));

        // The program's own version (the one the build sets for every part of
        // the program) and its build from the build system.
        const QString version = QString::fromStdString(jyt::ProgramVersion());
        QVERIFY(!version.isEmpty());
        const QString line = ControlText(page->Control(1077));
        QVERIFY2(line == QStringLiteral("JytQoax ") + version ||
                     line.startsWith(QStringLiteral("JytQoax %1, build ").arg(version)) ||
                     line.startsWith(QStringLiteral("JytQoax %1 (").arg(version)),
                 qPrintable(line));
        QVERIFY(ControlText(page->Control(1078)).contains(QStringLiteral("(GPL-3.0-or-later)")));
        // Without installed documentation the link is hidden: nothing to open.
        auto* link = page->ControlAs<LinkLabel>(4000);
        if (FindDocumentation(QCoreApplication::applicationDirPath()).isEmpty())
            QVERIFY(!link->isVisibleTo(page));
        // With it, the link opens the installed file.
        QTemporaryDir root;
        QDir(root.path()).mkpath(QStringLiteral("bin"));
        QDir(root.path()).mkpath(QStringLiteral("share/doc/jytqoax"));
        QFile readme(root.filePath(QStringLiteral("share/doc/jytqoax/README.md")));
        QVERIFY(readme.open(QIODevice::WriteOnly));
        readme.close();
        const QString docs = FindDocumentation(root.filePath(QStringLiteral("bin")));
        QCOMPARE(docs, QFileInfo(readme).canonicalFilePath());
        // The user guide, when installed, is what the link opens.
        QFile guide(root.filePath(QStringLiteral("share/doc/jytqoax/user-guide.md")));
        QVERIFY(guide.open(QIODevice::WriteOnly));
        guide.close();
        QCOMPARE(FindDocumentation(root.filePath(QStringLiteral("bin"))), QFileInfo(guide).canonicalFilePath());
        ShowPage({3, -1});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        auto* about = dynamic_cast<AboutPage*>(PageHandle(kPageAbout));
        QVERIFY(about);
        about->SetDocumentation(docs);
        about->SetUrlOpener([&](const QUrl& u) { opened.push_back(u); });
        page = about;
        link = page->ControlAs<LinkLabel>(4000);
        QVERIFY(link->isVisibleTo(page));
        QCOMPARE(QUrl(link->Url()), QUrl::fromLocalFile(docs));
        link->setFocus();
        QTest::keyClick(link, Qt::Key_Return);  // Enter acts as a click
        QCOMPARE(opened.size(), size_t(1));
        QCOMPARE(opened[0], QUrl(link->Url()));

        // The project's web page: hidden while the build names none, so no
        // example address is offered as if it served something; a page the
        // build names is a link with its host that opens it.
        auto* home = page->ControlAs<LinkLabel>(4004);
        QCOMPARE(home->isVisibleTo(page), !QStringLiteral(JYT_TEST_HOMEPAGE).isEmpty());
        for (QWidget* w : page->findChildren<QWidget*>())
            if (w->isVisibleTo(page))
                QVERIFY2(!ControlText(w).contains(QStringLiteral("example.")), qPrintable(ControlText(w)));
        about->SetHomepage(QStringLiteral("https://jytqoax.test/"));
        QVERIFY(home->isVisibleTo(page));
        QVERIFY(ControlText(home).contains(QStringLiteral("jytqoax.test")));
        QCOMPARE(QUrl(home->Url()), QUrl(QStringLiteral("https://jytqoax.test/")));
        about->SetHomepage({});
        QVERIFY(!home->isVisibleTo(page));

        // The logo at full size from anchor 4002's corner; the page's own
        // background shows through its white pixels.
        const QImage logo = LoadBitmap(kBmpMakerLogo);
        const QImage shot = page->grab().toImage();
        const QPoint at = page->Control(4002)->pos();
        QPoint ink(-1, -1), white(-1, -1);
        for (int y = 0; y < logo.height() && (ink.x() < 0 || white.x() < 0); ++y)
            for (int x = 0; x < logo.width(); ++x) {
                const QRgb c = logo.pixel(x, y) & 0xFFFFFF;
                if (c == 0xFFFFFF && white.x() < 0) white = QPoint(x, y);
                if (qRed(c) < 100 && ink.x() < 0 && x > 5) ink = QPoint(x, y);
            }
        QVERIFY(ink.x() >= 0 && white.x() >= 0);
        QCOMPARE(shot.pixel(at + ink), logo.pixel(ink));
        QVERIFY((shot.pixel(at + white) & 0xFFFFFF) != 0xFFFFFF);
        jyt::test::SaveScreenshot(&d, "main_about_page");
    }

    void emptyPagesScreenshots() {
        jyt::test::TextFile texts;
        MainDialog d;
        d.show();
        const struct { int page, type; const char* name; } shots[] = {
            {1, -1, "main_walls_chooser"}, {2, -1, "main_management_page"}};
        for (auto s : shots) {
            ShowPage({s.page, s.type});
            FlushDeletes();
            jyt::test::SaveScreenshot(&d, s.name);
        }
    }
};

QTEST_MAIN(MainDialogTest)
#include "main_dialog_test.moc"
