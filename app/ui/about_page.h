// The About page (page 3): the maker's logo, the version text and the link to
// the maker's web site.
#pragma once

#include <QUrl>
#include <functional>

class QWidget;

namespace jyt::ui {

inline constexpr const char* kVersionText = "Version : 2019.05.24.A";

QWidget* CreateAboutPage(QWidget* parent);

// How a link is opened: the user's browser, unless a test replaces it.
void SetUrlOpener(std::function<void(const QUrl&)> opener);

}  // namespace jyt::ui
