/*
 * Builds a new font per call; the hint guides substitution if Liberation Serif is absent.
 */
#include "app/ui/fonts.h"

namespace jyt::ui {

QFont DrawingFont() {
    QFont f(QStringLiteral("Liberation Serif"), 10);
    f.setItalic(true);
    f.setStyleHint(QFont::Serif);
    return f;
}

}  // namespace jyt::ui
