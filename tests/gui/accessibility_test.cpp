// SPDX-License-Identifier: GPL-3.0-or-later
// What screen readers and GUI automation see: every page of the page table
// (and the shell's own windows) walked through the accessibility tree, with
// no interactive control left without a name; the painted tabs as a tab list;
// links, drop-down entries and menu items whose press acts as a click.
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <memory>

#include "app/ui/about_page.h"
#include "uikit/accessibility.h"
#include "uikit/controls.h"
#include "uikit/dialog.h"
#include "app/ui/interface_dialog.h"
#include "app/ui/log_window.h"
#include "app/ui/main_dialog.h"
#include "uikit/navigation.h"
#include "app/ui/page_table.h"
#include "uikit/window_services.h"
#include "devices/ui/device_page.h"
#include "gui_test_util.h"
#include "store/store.h"
#include "tests/core/temp_store.h"
#include "walls/ui/bezel_dialog.h"
#include "walls/ui/canvas_size_dialog.h"
#include "walls/ui/standard_wall_page.h"

using namespace jyt;
using namespace jyt::ui;

namespace {

void FlushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

bool Interactive(QAccessible::Role r) {
    switch (r) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::Dial:
    case QAccessible::List:
    case QAccessible::Table:
    case QAccessible::Tree:
    case QAccessible::Link:
    case QAccessible::PageTab:
    case QAccessible::PageTabList:
    case QAccessible::ListItem:
    case QAccessible::MenuItem:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::ButtonDropGrid:
    case QAccessible::HotkeyField:
        return true;
    default:
        return false;
    }
}

QString Describe(QAccessibleInterface* i) {
    QObject* o = i->object();
    QString s = QStringLiteral("role %1").arg(int(i->role()));
    if (o) s += QStringLiteral(" %1 '%2'").arg(QString::fromLatin1(o->metaObject()->className()), o->objectName());
    if (auto* w = qobject_cast<QWidget*>(o)) {
        if (w->parentWidget()) s += QStringLiteral(" in %1").arg(w->parentWidget()->objectName().isEmpty()
                                                                   ? QString::fromLatin1(w->parentWidget()->metaObject()->className())
                                                                   : w->parentWidget()->objectName());
        const QVariant id = w->property("jytControlId");
        if (id.isValid()) s += QStringLiteral(" control %1").arg(id.toInt());
    }
    return s;
}

// Every interactive interface below root without a name. The cells of lists
// and tables are their rows' texts and are not walked.
void Walk(QAccessibleInterface* node, QStringList* unnamed, int* seen, int depth = 0) {
    if (!node || !node->isValid() || depth > 40) return;
    ++*seen;
    const QAccessible::Role role = node->role();
    if (Interactive(role) && node->text(QAccessible::Name).trimmed().isEmpty()) unnamed->append(Describe(node));
    if (role == QAccessible::List || role == QAccessible::Table || role == QAccessible::Tree) return;
    for (int i = 0; i < node->childCount(); ++i) {
        QAccessibleInterface* c = node->child(i);
        if (!c) continue;
        // Children report their parent back, so the tree is walked as it is.
        if (c->parent() && c->parent()->object() != node->object() && c->object()) continue;
        Walk(c, unnamed, seen, depth + 1);
    }
}

}  // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TempStore> store_;
    std::unique_ptr<test::TextFile> texts_;

private slots:
    void init() {
        store_ = std::make_unique<TempStore>();
        texts_ = std::make_unique<test::TextFile>();
        // A receiver and a transmitter, so the panels show their editors too.
        for (uint32_t id : {100u, 200u}) {
            store::WriteDword("", id, "StationID", id);
            store::WriteDword("", id, "Role", id == 100 ? 1 : 2);
            store::WriteDword("", id, "State", 2);
            store::WriteString("", id, "DeviceName", id == 100 ? "Lobby" : "Camera");
            store::WriteString("", id, "MacAddress", "02:00:00:00:00:01");
        }
    }
    void cleanup() {
        FlushDeletes();
        texts_.reset();
        store_.reset();
    }

    // Each page of the page table, as its tab or its wall type opens it.
    void everyPageNamesEveryInteractiveControl() {
        MainDialog d;
        d.show();
        for (const PageEntry& e : PageTable()) {
            const int wallType = e.wallType == kAnyWallType ? 0 : e.wallType;
            ShowPage({e.page, wallType});
            FlushDeletes();
            QWidget* page = PageHandle(e.page);
            QVERIFY2(page, qPrintable(QStringLiteral("page %1 type %2").arg(e.page).arg(wallType)));
            if (e.page == kPageDevice) {
                // Rows selected: the panels' editors are shown as the operator sees them.
                auto* p = qobject_cast<DevicePage*>(page);
                p->RowClicked(p->Receivers(), 0, false);
                p->RowClicked(p->Transmitters(), 0, false);
            }
            QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&d);
            QStringList unnamed;
            int seen = 0;
            Walk(root, &unnamed, &seen);
            QVERIFY(seen > 5);
            QVERIFY2(unnamed.isEmpty(), qPrintable(QStringLiteral("dialog %1: %2").arg(e.dialog).arg(unnamed.join(QStringLiteral("; ")))));

            // The page is a property page named by its tab, inside the tab list.
            QAccessibleInterface* pageIface = QAccessible::queryAccessibleInterface(page);
            QCOMPARE(pageIface->role(), QAccessible::PropertyPage);
            QCOMPARE(pageIface->text(QAccessible::Name), d.Tabs()->TabText(e.page));
            QCOMPARE(pageIface->parent()->role(), QAccessible::PageTabList);
            QVERIFY(pageIface->parent()->indexOfChild(pageIface) >= d.Tabs()->Count());
        }
    }

    // The standard editor while it composes a wall (its size boxes, name,
    // cells, waste bin and buttons shown, the grid at its largest), and the
    // two dialogs the wall editors open.
    void wallEditorsNameEveryInteractiveControl() {
        MainDialog d;
        d.show();
        ShowPage({kPageWalls, kWallStandard});
        FlushDeletes();
        auto* page = qobject_cast<StandardWallPage*>(PageHandle(kPageWalls));
        QVERIFY(page);
        page->RunCommand(2001, 0);  // Create new wall
        for (int id : {2012, 2013}) page->ControlAs<QComboBox>(id)->setCurrentIndex(4);
        page->RunCommand(2012, kSelChange);
        QVERIFY(page->Control(2005)->isVisible());
        auto walk = [](QWidget* w, const char* what) {
            QStringList unnamed;
            int seen = 0;
            Walk(QAccessible::queryAccessibleInterface(w), &unnamed, &seen);
            QVERIFY2(seen > 5, what);
            QVERIFY2(unnamed.isEmpty(), qPrintable(QStringLiteral("%1: %2").arg(QString::fromLatin1(what), unnamed.join(QStringLiteral("; ")))));
        };
        walk(&d, "standard editor composing");
        BezelDialog bezel(&d, {});
        bezel.show();
        walk(&bezel, "bezel dialog");
        CanvasSizeDialog canvas(&d);
        canvas.show();
        walk(&canvas, "canvas size dialog");
    }

    // The windows of the shell: the log window and the interface dialog.
    void shellWindowsNameEveryInteractiveControl() {
        Dialog* log = MakeLogWindow(nullptr);
        net::Adapter a, b;
        a.description = "lab0";
        b.description = "lab1";
        int count = 0;
        Dialog* iface = MakeInterfaceDialog({a, b}, &count);
        for (Dialog* w : {log, iface}) {
            w->show();
            QStringList unnamed;
            int seen = 0;
            Walk(QAccessible::queryAccessibleInterface(w), &unnamed, &seen);
            QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral("; "))));
        }
        // The filter field is labelled by its caption.
        auto* filter = log->ControlAs<QLineEdit>(10004);
        QCOMPARE(QAccessible::queryAccessibleInterface(filter)->text(QAccessible::Name), QStringLiteral("Filter"));
        QCOMPARE(log->ControlAs<QLabel>(10006)->buddy(), static_cast<QWidget*>(filter));
        delete log;
        delete iface;
    }

    // The painted tabs: a tab list of four named tabs, the shown one selected;
    // pressing a tab does what a click does.
    void tabsAreATabListWithSelectableTabs() {
        MainDialog d;
        d.show();
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(d.Tabs());
        QCOMPARE(list->role(), QAccessible::PageTabList);
        QVERIFY(list->childCount() >= 4);
        const QStringList names{"Device", "+ Walls", "Management", "About"};
        for (int i = 0; i < 4; ++i) {
            QAccessibleInterface* tab = list->child(i);
            QCOMPARE(tab->role(), QAccessible::PageTab);
            QCOMPARE(tab->text(QAccessible::Name), names[i]);
            QVERIFY(tab->state().selectable);
            QCOMPARE(bool(tab->state().selected), i == 0);
            QCOMPARE(tab->parent()->object(), static_cast<QObject*>(d.Tabs()));
            QCOMPARE(list->indexOfChild(tab), i);
            QCOMPARE(tab->rect().size(), QSize(150, 40));
        }
        QAccessibleInterface* about = list->child(3);
        QVERIFY(about->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        about->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        FlushDeletes();
        QCOMPARE(CurrentPage().page, int(kPageAbout));
        QCOMPARE(d.Tabs()->Current(), 3);
        QVERIFY(PageHandle(kPageAbout));
        QVERIFY(list->child(3)->state().selected);
        QVERIFY(!list->child(0)->state().selected);

        // The About page's documentation link is a link; its press opens it.
        std::vector<QUrl> opened;
        ShowPage({kPageAbout, -1});
        FlushDeletes();
        auto* aboutPage = dynamic_cast<AboutPage*>(PageHandle(kPageAbout));
        QVERIFY(aboutPage);
        aboutPage->SetUrlOpener([&](const QUrl& u) { opened.push_back(u); });
        aboutPage->SetDocumentation(QStringLiteral("/usr/share/doc/jytqoax/README.md"));
        auto* link = FindControl(aboutPage, 4000);
        QAccessibleInterface* li = QAccessible::queryAccessibleInterface(link);
        QCOMPARE(li->role(), QAccessible::Link);
        QCOMPARE(li->text(QAccessible::Name), QStringLiteral("Documentation"));
        li->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(opened.size(), size_t(1));
    }

    // The Device page: lists named by their captions, fields by the captions on
    // their rows (as buddies), value labels named by their captions, the
    // pencil button by what it does.
    void devicePageNamesAndRelations() {
        MainDialog d;
        d.show();
        auto* page = qobject_cast<DevicePage*>(PageHandle(kPageDevice));
        page->RowClicked(page->Receivers(), 0, false);
        auto name = [](QWidget* w) { return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name); };
        QCOMPARE(name(page->Receivers()), QStringLiteral("Receivers"));
        QCOMPARE(name(page->Transmitters()), QStringLiteral("Transmitters"));
        QCOMPARE(qobject_cast<QLabel*>(page->Control(1001))->buddy(), static_cast<QWidget*>(page->Receivers()));
        QCOMPARE(name(page->Control(1068)), QStringLiteral("Channel ID"));
        QCOMPARE(qobject_cast<QLabel*>(page->Control(1102))->buddy(), page->Control(1068));
        QCOMPARE(name(page->Control(1070)), QStringLiteral("HDMI ID"));
        QCOMPARE(name(page->Control(1012)), QStringLiteral("Device name"));
        QCOMPARE(name(page->Control(1150)), QStringLiteral("Device name"));
        QCOMPARE(QAccessible::queryAccessibleInterface(page->Control(1150))->text(QAccessible::Description),
                 QStringLiteral("Lobby"));
        // A value label without a field on its row is its caption's buddy.
        QCOMPARE(qobject_cast<QLabel*>(page->Control(1101))->buddy(), page->Control(1151));
        QCOMPARE(name(page->Control(1151)), QStringLiteral("Device ID"));
        QCOMPARE(qobject_cast<QLabel*>(page->Control(1100))->buddy(), page->Control(1012));
        QCOMPARE(name(page->Control(1005)), QStringLiteral("Reboot all"));
        QCOMPARE(name(page->Control(1010)), QStringLiteral("Edit name"));
        QVERIFY(!QAccessible::queryAccessibleInterface(page->Control(1010))->text(QAccessible::Description).isEmpty());
        // A translated caption renames its field.
        SetControlText(page->Control(1102), QStringLiteral("Kanal : "));
        QCOMPARE(name(page->Control(1068)), QStringLiteral("Kanal"));
        // The pencil names the action it offers now.
        qobject_cast<QPushButton*>(page->Control(1010))->click();
        QCOMPARE(name(page->Control(1010)), QStringLiteral("Confirm name"));
    }

    // A drop-down entry's press picks it and confirms, as a click in the open
    // list does; the box offers its list with showMenu.
    void dropDownEntryPressConfirms() {
        Dialog page(DialogTemplate{900, "", 200, 100, false, "MS Shell Dlg", 8,
                                   {{1, ControlKind::kStatic, "Channel : ", 5, 5, 40, 10},
                                    {2, ControlKind::kDropDown, "", 50, 4, 40, 60}}});
        auto* box = page.ControlAs<QComboBox>(2);
        box->addItems({"0", "1", "2"});
        QSignalSpy commands(&page, &Dialog::command);
        page.show();
        QAccessibleInterface* bi = QAccessible::queryAccessibleInterface(box);
        QCOMPARE(bi->role(), QAccessible::ComboBox);
        QCOMPARE(bi->text(QAccessible::Name), QStringLiteral("Channel"));
        QCOMPARE(bi->childCount(), 3);
        QAccessibleInterface* item = bi->child(2);
        QCOMPARE(item->role(), QAccessible::ListItem);
        QCOMPARE(item->text(QAccessible::Name), QStringLiteral("2"));
        item->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(box->currentIndex(), 2);
        QCOMPARE(commands.count(), 1);
        QCOMPARE(commands[0][0].toInt(), 2);
        QCOMPARE(commands[0][1].toInt(), int(kSelChange));
        QVERIFY(item->state().selected);
        QCOMPARE(bi->text(QAccessible::Value), QStringLiteral("2"));
    }

    // A pop-up menu item's press runs its command and closes the menu.
    void menuItemPressChoosesAndCloses() {
        QWidget owner;
        owner.show();
        bool pressed = false;
        QTimer::singleShot(50, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return;
            QAccessibleInterface* mi = QAccessible::queryAccessibleInterface(menu);
            for (int i = 0; i < mi->childCount(); ++i) {
                QAccessibleInterface* item = mi->child(i);
                if (item->text(QAccessible::Name) == QStringLiteral("Reset to default")) {
                    QCOMPARE(item->role(), QAccessible::MenuItem);
                    item->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
                    pressed = true;
                }
            }
        });
        // Never left open by a failed press.
        QTimer::singleShot(3000, [] {
            if (QWidget* m = QApplication::activePopupWidget()) m->close();
        });
        const int chosen = TrackPopupMenu(&owner, {{32774, "Reboot"}, {32775, "Reset to default"}}, QPoint(10, 10));
        QVERIFY(pressed);
        QCOMPARE(chosen, 32775);
        QVERIFY(!QApplication::activePopupWidget());
    }
};

QTEST_MAIN(AccessibilityTest)
#include "accessibility_test.moc"
