// SPDX-License-Identifier: GPL-3.0-or-later
// The About page (page 3): the maker's logo, the version text, the program's
// own version and build, and a link to the documentation installed with it.
#pragma once

#include <QString>
#include <QUrl>
#include <functional>

#include "uikit/dialog.h"

class QWidget;

namespace jyt::ui {

inline constexpr const char* kVersionText = "Version : 2019.05.24.A";

// The page with the documentation installed with the program.
QWidget* CreateAboutPage(QWidget* parent);

// The About page. Its links open in the user's browser unless a test gives
// it an opener. (It adds no signals or slots to the dialog's.)
class AboutPage : public Dialog {
public:
    // documentation: the file the documentation link opens; "" hides the link.
    AboutPage(QWidget* parent, const QString& documentation);
    void SetDocumentation(const QString& path);
    // The project's web page: a link with its host name, hidden when empty.
    void SetHomepage(const QString& url);
    void SetUrlOpener(std::function<void(const QUrl&)> opener) { opener_ = std::move(opener); }

private:
    void OpenUrl(const QString& url);

    std::function<void(const QUrl&)> opener_;
};

// "JytQoax 2019.5.24, build 54d7db7 (RelWithDebInfo)": the version and the
// commit that the build system stamped in.
QString ProgramVersionText();

// The documentation that the link opens: the user guide (else an index.html
// or the README) installed with the program, beside the executable's folder in
// ../share/doc/jytqoax; empty when there is none, and the link is hidden.
QString FindDocumentation(const QString& exeFolder);

}  // namespace jyt::ui
