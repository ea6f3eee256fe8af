// The About page (page 3): the maker's logo, the version text, the program's
// own version and build, and a link to the documentation installed with it.
#pragma once

#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

class QWidget;

namespace jyt::ui {

inline constexpr const char* kVersionText = "Version : 2019.05.24.A";

QWidget* CreateAboutPage(QWidget* parent);

// "JytQoax 2019.5.24, build 54d7db7 (RelWithDebInfo)": the version and the
// commit that the build system stamped in.
QString ProgramVersionText();

// The documentation that the link opens: the README (or an index.html)
// installed with the program, beside the executable's folder in
// ../share/doc/jytqoax; empty when there is none, and the link is hidden.
QString FindDocumentation(const QString& exeFolder);
// Tests name the documentation file themselves (nullopt: look it up again).
void SetDocumentationFile(std::optional<QString> path);

// How a link is opened: the user's browser, unless a test replaces it.
void SetUrlOpener(std::function<void(const QUrl&)> opener);

}  // namespace jyt::ui
