// SPDX-License-Identifier: GPL-3.0-or-later
// The dialog layer: templates, dialog units, control look-up and translation,
// the report list, up-down arrows, timers and the task dialog.
#include <QComboBox>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "uikit/controls.h"
#include "uikit/dialog.h"
#include "uikit/fonts.h"
#include "uikit/window_services.h"
#include "gui_test_util.h"

using namespace jyt::ui;

namespace {

// Each dialog test builds its own Dialog from this one template and finds controls by the first
// number of each row. Row 3 is there for the hidden and disabled checks, rows 4 and 5 serve as an
// edit with its arrows, and the group box has -1, an id no test looks up. Changing a size, flag or
// text here changes what several tests expect.
const DialogTemplate kSample{
    900, "Sample", 200, 120, false, "MS Shell Dlg", 8,
    {
        {1, ControlKind::kStatic, "Receivers", 10, 4, 99, 12},
        {2, ControlKind::kButton, "Reboot\nall", 10, 20, 50, 24},
        {3, ControlKind::kButton, "Hidden", 70, 20, 50, 24, kHidden | kDisabled},
        {4, ControlKind::kEdit, "", 10, 50, 40, 12, kDigits | kCenter},
        {5, ControlKind::kUpDown, "", 50, 50, 10, 12, kWrapAround},
        {6, ControlKind::kDropDown, "", 70, 50, 26, 30},
        {7, ControlKind::kReportList, "", 10, 70, 180, 40},
        {-1, ControlKind::kGroupBox, "", 5, 2, 190, 116},
    }};

}  // namespace

// Qt Test runs each private slot as a test of its own. The slots share only the constant template,
// so they don't depend on their order.
class DialogLayerTest : public QObject {
    Q_OBJECT
private slots:
    void fontsAreFound() {
        // QFontInfo reports the font that was really matched, not the family asked for, so these
        // checks need the Liberation fonts to be available where the test runs.
        QCOMPARE(QFontInfo(TemplateFont("MS Shell Dlg", 8)).family(), QStringLiteral("Liberation Sans"));
        QCOMPARE(QFontInfo(TemplateFont("Times New Roman", 10)).family(),
                 QStringLiteral("Liberation Serif"));
        QCOMPARE(QFontInfo(DrawingFont()).family(), QStringLiteral("Liberation Serif"));
        QVERIFY(QFontInfo(DrawingFont()).italic());
        // Read from the QFont itself, so this checks the requested weight and size, whatever font
        // is matched.
        QCOMPARE(CaptionFont().weight(), QFont::ExtraBold);
        QCOMPARE(CaptionFont().pointSize(), 10);
    }

    void controlsFromTheTemplate() {
        Dialog d(kSample);
        const DialogUnits u = d.Units();
        const DialogUnits expected = DialogUnitsOf(d.font());
        QCOMPARE(u.cx, expected.cx);
        // One vertical unit base is the full font height, of which a template unit is an eighth.
        QCOMPARE(u.cy, QFontMetrics(d.font()).height());
        QCOMPARE(d.size(), QSize(u.X(200), u.Y(120)));  // the client area
        QCOMPARE(d.windowTitle(), QStringLiteral("Sample"));
        QCOMPARE(FindControl(&d, 2)->geometry(), u.Rect(10, 20, 50, 24));
        QCOMPARE(ControlText(FindControl(&d, 2)), QStringLiteral("Reboot\nall"));
        // The dialog is never shown here, so isVisible() would be false for every control.
        // isVisibleTo() asks whether the control would appear if the dialog did.
        QVERIFY(!FindControl(&d, 3)->isVisibleTo(&d));
        QVERIFY(!FindControl(&d, 3)->isEnabled());
        // An unknown id and a null parent both give null instead of failing.
        QVERIFY(!FindControl(&d, 99));
        QVERIFY(!FindControl(nullptr, 1));
        QVERIFY(qobject_cast<QComboBox*>(FindControl(&d, 6)));
        // Rounding of dialog units: x * cx / 4 and y * cy / 8, to the nearest.
        DialogUnits v{7, 13};
        QCOMPARE(v.X(2), 4);   // 3.5
        QCOMPARE(v.Y(3), 5);   // 4.875
        // 585 * 7 / 4 = 1023.75, so plain truncation would give 1023.
        QCOMPARE(v.X(585), 1024);
    }

    void translateKeepsTemplateTextOnEmptyValue() {
        // The keys are control ids. Key 2 is present but empty and key 3 is absent; both must
        // leave the template text alone.
        jyt::test::TextFile texts("[0x0409]\n1=Empfaenger\n2=\n");
        Dialog d(kSample);
        // No control has id 99, so the call also has to pass over ids that the dialog lacks.
        TranslateDialog(&d, {1, 2, 3, 99});
        QCOMPARE(ControlText(d.Control(1)), QStringLiteral("Empfaenger"));
        QCOMPARE(ControlText(d.Control(2)), QStringLiteral("Reboot\nall"));  // empty value
        QCOMPARE(ControlText(d.Control(3)), QStringLiteral("Hidden"));       // no key
        texts.Write("[0x0409]\n1=Again\n");  // read anew on every lookup
        TranslateControl(&d, 1);
        QCOMPARE(ControlText(d.Control(1)), QStringLiteral("Again"));
    }

    // Escape and Enter do nothing; the buttons are no default buttons.
    void noKeyboardHandling() {
        Dialog d(kSample);
        d.show();
        int commands = 0;
        connect(&d, &Dialog::command, this, [&](int, int) { ++commands; });
        // A plain QDialog closes on Escape and clicks its default button on Enter. The first would
        // show in isVisible(), the second in the command count.
        QTest::keyClick(&d, Qt::Key_Escape);
        QTest::keyClick(&d, Qt::Key_Return);
        QVERIFY(d.isVisible());
        QCOMPARE(commands, 0);
        // The real click proves that the counter is connected, so the zero above means something.
        QTest::mouseClick(d.ControlAs<QPushButton>(2), Qt::LeftButton);
        QCOMPARE(commands, 1);
    }

    void reportListSortsByComparison() {
        Dialog d(kSample);
        auto* list = d.ControlAs<ReportList>(7);
        list->AddColumn("Device ID", 80);
        list->AddColumn("State", 80);
        const struct { const char* id; uint32_t data; } rows[] = {
            {"999", 999}, {"1000", 1000}, {"25", 25}};
        for (auto r : rows) {
            int row = list->AddRow(QString::fromUtf8(r.id), r.data);
            // The second column is derived from the row data, which lets the test see after
            // sorting whether a row kept its own cells.
            list->SetCell(row, 1, QStringLiteral("s%1").arg(r.data));
        }
        // Row data 25 is at row 2 now and at row 1 after the sort, so the selection has to move
        // with it.
        list->selectRow(list->FindRow(25));
        // As text: "1000" before "25" before "999".
        list->SortRows([list](int a, int b) {
            // The comparison gets row numbers, not texts, and the sign of its result gives the
            // order.
            return QString::compare(list->CellText(a, 0), list->CellText(b, 0));
        });
        QCOMPARE(list->RowData(0), 1000u);
        QCOMPARE(list->RowData(1), 25u);
        QCOMPARE(list->RowData(2), 999u);
        QCOMPARE(list->CellText(2, 1), QStringLiteral("s999"));  // cells move with their row
        QVERIFY(list->item(1, 0)->isSelected());                 // and so does the selection
        // FindRow looks for the row data, not the row number, and gives -1 when there is no match.
        QCOMPARE(list->FindRow(12345), -1);
    }
    // Eliding at word boundaries: whole words and "…", never half a word
    // unless the first word alone is too wide; a text that fits stays whole.
    void elideAtWords() {
        const QFontMetrics fm(DialogFont());
        const QString e = QStringLiteral("\u2026");
        struct Case {
            QString text;
            QString fitsText;  // the width is that of this text (plus the ellipsis)
            QString want;
        };
        const Case cases[] = {
            {"0 \u2013 Transmitter 1", "0 \u2013 Transmitter 1", "0 \u2013 Transmitter 1"},
            {"0 \u2013 Transmitter 12345", "0 \u2013 Transmitter" + e, "0 \u2013 Transmitter" + e},
            {"0 \u2013 Transmitter 12345", "0 \u2013 Transmitte" + e, "0 \u2013" + e},
            {"Conference room camera", "Conference room" + e, "Conference room" + e},
        };
        // Widths are measured from text in the same font, so the cases don't depend on pixel
        // sizes. In the third, the width holds "Transmitte" and the ellipsis but not the whole
        // word, so the cut goes back to the dash.
        for (const Case& c : cases)
            QCOMPARE(ElideAtWords(fm, c.text, fm.horizontalAdvance(c.fitsText)), c.want);
        // One word too wide: cut where it must be, still within the width.
        const QString cut = ElideAtWords(fm, "Supercalifragilistic", fm.horizontalAdvance("Supercali"));
        QVERIFY(cut.endsWith(e));
        // The ellipsis counts towards the width, so fewer letters than "Supercali" may remain.
        QVERIFY(fm.horizontalAdvance(cut) <= fm.horizontalAdvance("Supercali"));
        QCOMPARE(ElideAtWords(fm, QString(), 0), QString());
    }

    // The closed drop-down shows a choice too long for it up to its last whole
    // word; the whole choice is then its tooltip and accessible description,
    // also after the entry is relabelled.
    void dropDownElidesAtWordsAndTellsTheWhole() {
        Dialog d(kSample);
        auto* box = d.ControlAs<DropDown>(6);
        QVERIFY(box);
        box->addItem("0 \u2013 Transmitter 1");
        box->addItem("1");
        box->setCurrentIndex(0);
        // The width ends partway through "Transmitter", so the shown text has to stop before that
        // word.
        box->resize(box->fontMetrics().horizontalAdvance("0 \u2013 Transmi") + 30, box->height());
        d.show();
        const QString shown = box->ShownText();
        QVERIFY2(shown.endsWith(QStringLiteral("\u2026")), qPrintable(shown));
        QVERIFY2(!shown.contains(QStringLiteral("Trans")), qPrintable(shown));  // not mid-word
        QCOMPARE(box->toolTip(), QStringLiteral("0 \u2013 Transmitter 1"));
        QCOMPARE(box->accessibleDescription(), QStringLiteral("0 \u2013 Transmitter 1"));
        box->setItemText(0, "0 \u2013 Deck camera left");
        QCOMPARE(box->toolTip(), QStringLiteral("0 \u2013 Deck camera left"));
        box->setCurrentIndex(1);  // fits: nothing more to tell
        QCOMPARE(box->ShownText(), QStringLiteral("1"));
        QCOMPARE(box->toolTip(), QString());
        QCOMPARE(box->accessibleDescription(), QString());
        box->setCurrentIndex(0);
        // Widening alone, with no change of entry, must also bring back the full text and clear
        // the tooltip.
        box->resize(400, box->height());
        QCOMPARE(box->ShownText(), QStringLiteral("0 \u2013 Deck camera left"));
        QCOMPARE(box->toolTip(), QString());
        // A note the page puts in the tooltip stays through relabelling.
        box->resize(60, box->height());
        // This text differs from the choice, so the box has to tell a foreign tooltip from its
        // own. After relabelling only the accessible description follows the entry.
        box->setToolTip("Channel 0 is taken");
        box->setItemText(0, "0 \u2013 Deck camera right");
        QCOMPARE(box->toolTip(), QStringLiteral("Channel 0 is taken"));
        QCOMPARE(box->accessibleDescription(), QStringLiteral("0 \u2013 Deck camera right"));
    }


    void upDownSteps() {
        struct Case {
            bool wrap;
            const char* start;
            int delta;
            const char* result;
        };
        // With the range 0 to 10, wrapping takes 10 + 1 to 0 and 0 - 1 to 10; without it the value
        // stops at the end. Text that is no number counts as 0, so "abc" steps to 1.
        const Case cases[] = {
            {true, "10", 1, "0"},  {true, "0", -1, "10"}, {false, "10", 1, "10"},
            {false, "0", -1, "0"}, {false, "4", 1, "5"},  {false, "abc", 1, "1"},
        };
        Dialog d(kSample);
        auto* ud = d.ControlAs<UpDown>(5);
        auto* edit = d.ControlAs<QLineEdit>(4);
        ud->SetBuddy(edit);
        ud->SetRange(0, 10);
        for (const Case& c : cases) {
            // Replaces the wrap flag that the template gave the arrows.
            ud->SetWrap(c.wrap);
            edit->setText(QString::fromUtf8(c.start));
            ud->Step(c.delta);
            QCOMPARE(edit->text(), QString::fromUtf8(c.result));
        }
        // The edit takes digits only.
        edit->clear();
        // Refused characters are dropped one by one and the rest kept. The result 123 lies beyond
        // the range, which limits steps but not typing.
        QTest::keyClicks(edit, "-12a3");
        QCOMPARE(edit->text(), QStringLiteral("123"));
    }

    void windowTimersRepeatUntilKilled() {
        QWidget w;
        int ticks = 0;
        SetWindowTimer(&w, 100, 5, [&] {
            // The timer is killed from inside its own callback, so removing it must be possible
            // while it is being run.
            if (++ticks == 3) KillWindowTimer(&w, 100);
        });
        QVERIFY(WindowTimerActive(&w, 100));
        QTRY_COMPARE_WITH_TIMEOUT(ticks, 3, 2000);
        QVERIFY(!WindowTimerActive(&w, 100));
        // Leaves time for several more ticks at the short interval, so a timer still running would
        // be noticed.
        QTest::qWait(30);
        QCOMPARE(ticks, 3);
    }

    void taskDialogHasThreeButtons() {
        TaskDialogContent task;
        task.mainInstruction = QStringLiteral("The same receiver(s) exist.");
        task.content = QStringLiteral("Ignore or replace?");
        task.buttons = {TaskButton{3009, "Ignore"}, TaskButton{3010, "Replace"},
                        TaskButton{5004, "Cancel"}};
        QMessageBox* box = MakeTaskDialog(nullptr, task);
        const auto buttons = box->buttons();
        QCOMPARE(buttons.size(), 3);
        // The first button in the list becomes the default.
        QCOMPARE(box->defaultButton()->text(), QStringLiteral("Ignore"));
        QStringList texts;
        for (auto* b : buttons) texts << b->text();
        // Looks for the texts without regard to position, as QMessageBox may arrange its buttons
        // in another order.
        QVERIFY(texts.contains("Replace") && texts.contains("Cancel"));
        // Made without a parent, so the test has to delete it.
        delete box;
    }
};

// The moc output is included below because a class with Q_OBJECT is declared in this source file
// and not in a header.
QTEST_MAIN(DialogLayerTest)
#include "dialog_layer_test.moc"
