// SPDX-License-Identifier: GPL-3.0-or-later
// Dialogs and pages from templates: the builder, dialog units, finding a
// control by its number, control texts, and the translation of controls from
// the UI text catalogue.
//
// A page author writes the template in res/dialogs/, makes a Dialog from it
// (or a subclass), connects to command() or to the controls' own signals, and
// paints through SetPaintHandler. Child pages paint no background of their own,
// so the main dialog shows through them and their labels.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <initializer_list>
#include <map>

#include "uikit/dialog_template.h"

namespace jyt::ui {

// Dialog units of a font: the average width of the Latin letters and the line
// height; x pixels = units * cx / 4, y pixels = units * cy / 8 (rounded).
struct DialogUnits {
    int cx = 4;
    int cy = 8;
    int X(int units) const;
    int Y(int units) const;
    QRect Rect(int x, int y, int w, int h) const;
};
DialogUnits DialogUnitsOf(const QFont& font);

// Notification codes carried by Dialog::command.
enum Notify : int {
    kClicked = 0,      // push button, check box, link
    kSelChange = 1,    // list box, drop-down list (the user's choice)
    kDoubleClick = 2,  // list box entry
    kEditChange = 3,   // edit text changed by the operator
};

class Dialog : public QDialog {
    Q_OBJECT
public:
    // A child page when t.child and parent is given, else a window of its own.
    explicit Dialog(const DialogTemplate& t, QWidget* parent = nullptr);

    int TemplateId() const { return templateId_; }
    const DialogUnits& Units() const { return units_; }
    QWidget* Control(int id) const;
    template <class T>
    T* ControlAs(int id) const {
        return qobject_cast<T*>(Control(id));
    }
    // Runs after the dialog's own background (none for pages) and before its
    // controls paint, on every paint.
    void SetPaintHandler(std::function<void(QPainter&)> h) { paint_ = std::move(h); update(); }
    // The close box, the system menu and Alt+F4. Without a handler a window
    // closes (result 0) and a page ignores the request.
    void SetCloseHandler(std::function<void()> h) { close_ = std::move(h); }

signals:
    void command(int id, int code);

protected:
    // Makes a control that the dialog built itself findable by its number.
    void RegisterControl(int id, QWidget* control);
    void paintEvent(QPaintEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void Build(const ControlTemplate& c);

    int templateId_;
    DialogUnits units_;
    std::map<int, QWidget*> controls_;
    std::function<void(QPainter&)> paint_;
    std::function<void()> close_;
};

// The control with this number in dialog (a Dialog or any widget that holds
// template controls), nullptr when there is none (also for a null dialog).
QWidget* FindControl(const QWidget* dialog, int id);

// A control's text as the operator sees it (label, button, edit, group box,
// check box, link markup), and setting it.
QString ControlText(const QWidget* control);
void SetControlText(QWidget* control, const QString& text);

// Sets the control's text from the UI text catalogue, key = control number,
// the control's current text as default; an empty result keeps the text.
void TranslateControl(QWidget* dialog, int id);
// TranslateControl on each of the controls, in this order.
void TranslateDialog(QWidget* dialog, std::initializer_list<int> ids);

}  // namespace jyt::ui
