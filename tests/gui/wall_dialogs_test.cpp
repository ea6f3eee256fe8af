// SPDX-License-Identifier: GPL-3.0-or-later
// The wall type chooser, the canvas size dialog and the bezel correction
// dialog, offscreen.
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "uikit/dialog.h"
#include "app/ui/main_dialog.h"
#include "uikit/navigation.h"
#include "gui_test_util.h"
#include "management_test_util.h"
#include "store/store.h"
#include "tests/core/temp_store.h"
#include "walls/ui/bezel_dialog.h"
#include "walls/ui/canvas_size_dialog.h"
#include "walls/ui/customized_wall_page.h"
#include "walls/ui/standard_wall_page.h"
#include "walls/ui/wall_chooser.h"
#include "walls/ui/wall_editor.h"

using namespace jyt;
using namespace jyt::ui;

namespace {

void FlushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Runs act on the next modal widget of type T once it is shown.
template <class T>
void OnModal(std::function<void(T*)> act, int tries = 300) {
    QTimer::singleShot(10, [act, tries] {
        if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget())) act(w);
        else if (tries > 0) OnModal<T>(act, tries - 1);
    });
}

QLineEdit* Edit(QWidget* d, int id) { return qobject_cast<QLineEdit*>(FindControl(d, id)); }
void Click(QWidget* d, int id) { qobject_cast<QAbstractButton*>(FindControl(d, id))->click(); }

}  // namespace

class WallDialogsTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TempStore> store_;
    std::unique_ptr<test::TextFile> texts_;
    std::unique_ptr<MainDialog> main_;

    // A wall in the request is dropped: the chooser starts a new wall.
    WallChooserPage* OpenChooser(std::optional<uint32_t> wall = std::nullopt) {
        ShowPage({kPageWalls, kWallChooser, wall});
        FlushDeletes();
        return qobject_cast<WallChooserPage*>(PageHandle(kPageWalls));
    }

private slots:
    void init() {
        store_ = std::make_unique<TempStore>();
        texts_ = std::make_unique<test::TextFile>("[0x0409]\n15=Bezels\n5002=millimetres\n");
        main_ = std::make_unique<MainDialog>();
        main_->show();
    }
    void cleanup() {
        main_.reset();
        FlushDeletes();
        texts_.reset();
        store_.reset();
    }

    void chooserOpensTheEditors() {
        WallChooserPage* chooser = OpenChooser(4);
        QVERIFY(chooser);
        QVERIFY(!CurrentPage().wall);
        QCOMPARE(ControlText(FindControl(chooser, 2017)), QStringLiteral("Create\ncustomize wall"));
        for (int id : {2001, 2010, 2017}) QVERIFY(!FindControl(chooser, id)->accessibleName().isEmpty());
        test::SaveScreenshot(main_.get(), "wall_chooser");
        chooser->RunCommand(2010);
        FlushDeletes();
        QCOMPARE(CurrentPage().wallType, int(kWallMirror));
        QCOMPARE(CurrentPage().page, int(kPageWalls));
        OpenChooser()->RunCommand(2001);
        FlushDeletes();
        QCOMPARE(CurrentPage().wallType, int(kWallStandard));
        QVERIFY(qobject_cast<StandardWallPage*>(PageHandle(kPageWalls)));
    }

    // 2000 x 1500 offered every time; Cancel stays on the chooser; 0, an
    // empty edit or a side past 100,000 mm is refused with a message and the
    // dialog stays open.
    void canvasSizeDialog() {
        WallChooserPage* chooser = OpenChooser();
        OnModal<CanvasSizeDialog>([](CanvasSizeDialog* d) {
            QCOMPARE(Edit(d, 1086)->text(), QStringLiteral("2000"));
            QCOMPARE(Edit(d, 1087)->text(), QStringLiteral("1500"));
            Edit(d, 1086)->setText("3200");
            Click(d, 5004);
        });
        chooser->RunCommand(2017);
        FlushDeletes();
        QCOMPARE(PageHandle(kPageWalls), static_cast<QWidget*>(chooser));
        QVERIFY(!CurrentPage().canvas);

        // Each refusal says which limit was missed; a side too large is not
        // told it is too small (99999999999 does not fit 32 bits), and one
        // past 100 m is not taken (2000000000 x 1 would be a 1-pixel line).
        const QString small = CanvasSizeRefusal(), large = CanvasSizeTooLarge();
        struct Case {
            const char* width;
            const char* height;
            QString told;
        };
        for (const Case& c : {Case{"0", "1500", small}, Case{"", "900", small}, Case{"2400", "0", small},
                              Case{"99999999999", "5", large}, Case{"99999999999", "1", large},
                              Case{"2000000000", "1", large}, Case{"1500", "100001", large},
                              Case{"100001", "0", large}}) {
            CanvasSizeDialog d(chooser);
            Edit(&d, 1086)->setText(c.width);
            Edit(&d, 1087)->setText(c.height);
            QString told;
            OnModal<QMessageBox>([&told](QMessageBox* box) {
                told = box->text();
                box->accept();
            });
            d.Confirm();
            QCOMPARE(told, c.told);
            QCOMPARE(d.result(), 0);
        }
        QVERIFY(large.contains(QStringLiteral("100,000 mm")));
        // The largest sides are taken.
        {
            CanvasSizeDialog d(chooser);
            Edit(&d, 1086)->setText("100000");
            Edit(&d, 1087)->setText("1");
            d.Confirm();
            QCOMPARE(d.result(), 1);
            QCOMPARE(d.Size(), (CanvasSize{100000, 1}));
        }
        // Typing is digits only.
        {
            CanvasSizeDialog d(chooser);
            d.show();
            test::SaveScreenshot(&d, "canvas_size_dialog");
            Edit(&d, 1086)->clear();
            QTest::keyClicks(Edit(&d, 1086), "-12a4");
            QCOMPARE(Edit(&d, 1086)->text(), QStringLiteral("124"));
        }
        OnModal<CanvasSizeDialog>([](CanvasSizeDialog* d) {
            QCOMPARE(Edit(d, 1086)->text(), QStringLiteral("2000"));
            Edit(d, 1087)->setText("800");
            Click(d, 5005);
        });
        chooser->RunCommand(2017);
        FlushDeletes();
        QCOMPARE(CurrentPage().canvas, std::optional<CanvasSize>(CanvasSize{2000, 800}));
        QCOMPARE(CurrentPage().wallType, int(kWallCustomized));
        // The editor of the new wall has the size confirmed.
        auto* editor = qobject_cast<CustomizedWallPage*>(PageHandle(kPageWalls));
        QVERIFY(editor);
        QCOMPARE(ControlText(FindControl(editor, 1093)), QStringLiteral("2000"));
        QCOMPARE(ControlText(FindControl(editor, 1094)), QStringLiteral("800"));
    }

    void bezelFilterAndUnits() {
        BezelDialog d(main_.get(), {25.4f, 10, 0, 2});
        QCOMPARE(d.windowTitle(), QStringLiteral("Bezels"));
        QCOMPARE(ControlText(FindControl(&d, 5002)), QStringLiteral("millimetres"));
        QVERIFY(qobject_cast<QRadioButton*>(FindControl(&d, 5002))->isChecked());
        QCOMPARE(Edit(&d, 5006)->text(), QStringLiteral("25.4000"));
        QCOMPARE(Edit(&d, 5007)->text(), QStringLiteral("10.0000"));
        for (int id : {5002, 5003, 5004, 5005, 5006, 5007, 5008, 5009})
            QVERIFY(!FindControl(&d, id)->accessibleName().isEmpty());
        d.show();
        test::SaveScreenshot(&d, "bezel_dialog");

        // Typed and pasted text passes the filter.
        struct Typed {
            const char* keys;
            const char* shown;
        };
        for (const Typed& t : {Typed{"12a.5", "12.5"}, Typed{"1.23456", "1.2345"}, Typed{"1.5.7", "1.50"}}) {
            QLineEdit* e = Edit(&d, 5008);
            e->clear();
            e->insert(QString::fromLatin1(t.keys));
            QCOMPARE(e->text(), QString::fromLatin1(t.shown));
            QCOMPARE(e->cursorPosition(), int(e->text().size()));
        }
        QLineEdit* typed = Edit(&d, 5008);
        typed->clear();
        QTest::keyClicks(typed, "12a.5x6789");
        QCOMPARE(typed->text(), QStringLiteral("12.5678"));
        // mm -> inch -> mm; an empty edit stays empty.
        Edit(&d, 5009)->clear();
        qobject_cast<QRadioButton*>(FindControl(&d, 5003))->click();
        QCOMPARE(d.Unit(), walls::BezelUnit::Inches);
        QCOMPARE(Edit(&d, 5006)->text(), QStringLiteral("1.0000"));
        QCOMPARE(Edit(&d, 5007)->text(), QStringLiteral("0.3937"));
        QCOMPARE(Edit(&d, 5009)->text(), QString());
        qobject_cast<QRadioButton*>(FindControl(&d, 5003))->click();  // already inches
        QCOMPARE(Edit(&d, 5006)->text(), QStringLiteral("1.0000"));
        qobject_cast<QRadioButton*>(FindControl(&d, 5002))->click();
        QCOMPARE(Edit(&d, 5006)->text(), QStringLiteral("25.4000"));
        QCOMPARE(Edit(&d, 5007)->text(), QStringLiteral("10.0000"));

        // OK in inches: 1 inch is 25.4 mm (stored 25), 0.5 inch 12.7 mm.
        qobject_cast<QRadioButton*>(FindControl(&d, 5003))->click();
        Edit(&d, 5006)->setText("1");
        Edit(&d, 5007)->setText("0.5");
        Click(&d, 5005);
        QCOMPARE(d.result(), 1);
        QCOMPARE(d.Bezels().left, 25.4f);
        QCOMPARE(walls::TruncateBezels(d.Bezels()).left, 25u);
        QCOMPARE(walls::TruncateBezels(d.Bezels()).top, 12u);
        QCOMPARE(d.Bezels().bottom, 0.0f);  // the empty edit

        // Opened again: millimetres; Cancel after typing changes nothing.
        const walls::BezelWidths before = d.Bezels();
        BezelDialog again(main_.get(), before);
        QVERIFY(qobject_cast<QRadioButton*>(FindControl(&again, 5002))->isChecked());
        QCOMPARE(again.Unit(), walls::BezelUnit::Millimetres);
        QCOMPARE(Edit(&again, 5006)->text(), QStringLiteral("25.4000"));
        Edit(&again, 5006)->setText("99");
        Click(&again, 5004);
        QCOMPARE(again.result(), 0);
        QCOMPARE(again.Bezels().left, before.left);
    }

    // The editors' bezel button: OK hands the typed widths to the editor,
    // Cancel and closing leave the editor's own.
    void bezelDialogHandsItsWidthsToTheEditor() {
        struct Case {
            int button;  // 5005 OK, 5004 Cancel, 0 closed
            float left;
        };
        test::BoxDriver boxes;  // the bezels set below are unsaved changes: discarded
        for (const Case& c : {Case{5005, 7}, Case{5004, 3}, Case{0, 3}}) {
            if (PageHandle(kPageWalls)) boxes.Then(test::PressTask(kLeaveDiscard));
            ShowPage({kPageWalls, kWallStandard});
            FlushDeletes();
            QCoreApplication::processEvents();  // the posted new-wall command
            auto* editor = qobject_cast<StandardWallPage*>(PageHandle(kPageWalls));
            QVERIFY(editor);
            editor->Bezels() = {3, 4, 5, 6};
            OnModal<BezelDialog>([c](BezelDialog* d) {
                QCOMPARE(Edit(d, 5006)->text(), QStringLiteral("3.0000"));
                Edit(d, 5006)->setText("7");
                if (c.button) Click(d, c.button);
                else d->close();
            });
            editor->RunCommand(2011, kClicked);
            QCOMPARE(editor->Bezels().left, c.left);
            QCOMPARE(editor->Bezels().bottom, 6.0f);
        }
    }
};

QTEST_MAIN(WallDialogsTest)
#include "wall_dialogs_test.moc"
