// SPDX-License-Identifier: GPL-3.0-or-later
// Error notices on screen: shown without owner and without blocking, each with
// its own text, at most one guarded notice at a time.
#include <QApplication>
#include <QMessageBox>
#include <QtTest>
#include <thread>

#include "app/ui/notice_box.h"
#include "net/notice.h"

// Raises notices through the jyt functions and checks the message boxes that Qt then shows. The
// presenter is installed once, before the first test, and the tests find the boxes by scanning the
// application's visible top-level widgets. Both tests share that one screen, so each closes its
// boxes.
class NoticeBoxTest : public QObject {
    Q_OBJECT

    static QList<QMessageBox*> Boxes() {
        QList<QMessageBox*> r;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) r << b;
        // topLevelWidgets() promises no order; sorting by text puts "first" at index 0 and
        // "second" at 1.
        std::sort(r.begin(), r.end(), [](QMessageBox* a, QMessageBox* b) { return a->text() < b->text(); });
        return r;
    }

private slots:
    void initTestCase() { jyt::ui::InstallNoticePresenter(); }

    void noticesFromAnotherThreadKeepTheirTexts() {
        std::thread t([] {
            QCOMPARE(jyt::ShowErrorNotice("first", "Upgrade firmware"), 1);
            jyt::ShowErrorNotice("second", "Upgrade firmware");
        });
        // No events run on this thread during the join, so a call that waited for its box to close
        // would hang here.
        t.join();  // the worker never waited for the operator
        QTRY_COMPARE(Boxes().size(), 2);
        auto boxes = Boxes();
        QCOMPARE(boxes[0]->text(), QString("first"));
        QCOMPARE(boxes[1]->text(), QString("second"));
        QCOMPARE(boxes[0]->windowTitle(), QString("Upgrade firmware"));
        QCOMPARE(boxes[0]->icon(), QMessageBox::Critical);
        QVERIFY(boxes[0]->parentWidget() == nullptr);
        QCOMPARE(boxes[0]->windowModality(), Qt::NonModal);
        for (auto* b : boxes) b->close();
        QTRY_COMPARE(Boxes().size(), 0);
    }

    void guardedNoticeShowsOnce() {
        jyt::ShowGuardedErrorNotice("No available channel ID (Max. ID = 9).", "Channel ID error!");
        jyt::ShowGuardedErrorNotice("No available channel ID (Max. ID = 9).", "Channel ID error!");
        QTRY_COMPARE(Boxes().size(), 1);
        // QTRY_COMPARE passes as soon as one box is visible; the extra wait gives a late second
        // one time to appear.
        QTest::qWait(50);
        QCOMPARE(Boxes().size(), 1);
        Boxes()[0]->close();
        // The guard must clear first, or "again" would be suppressed like the duplicate above.
        QTRY_VERIFY(!jyt::GuardedNoticeShown());
        jyt::ShowGuardedErrorNotice("again", "Channel ID error!");
        QTRY_COMPARE(Boxes().size(), 1);
        Boxes()[0]->close();
    }
};

QTEST_MAIN(NoticeBoxTest)
#include "notice_box_test.moc"
