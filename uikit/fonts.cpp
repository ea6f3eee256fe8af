// SPDX-License-Identifier: GPL-3.0-or-later
#include "uikit/fonts.h"

#include <cstring>
#include <optional>

namespace jyt::ui {
namespace {

// Builds each font as a new value, so callers may change what they get. SetDialogFont replaces the
// one shared font, and DialogFont and CaptionFont follow it from the next call on; DrawingFont
// does not.
std::optional<QFont> g_dialogFont;

}  // namespace

QFont DrawingFont() {
    QFont f(QStringLiteral("Liberation Serif"), 10);
    f.setItalic(true);
    f.setStyleHint(QFont::Serif);
    return f;
}

QFont TemplateFont(const char* face, int pointSize) {
    // The match is exact and case-sensitive; a null or other face gets the sans font.
    const bool serif = face && std::strcmp(face, "Times New Roman") == 0;
    QFont f(serif ? QStringLiteral("Liberation Serif") : QStringLiteral("Liberation Sans"),
            pointSize);
    f.setStyleHint(serif ? QFont::Serif : QFont::SansSerif);
    return f;
}

QFont DialogFont() { return g_dialogFont ? *g_dialogFont : TemplateFont("MS Shell Dlg", 8); }

void SetDialogFont(const QFont& font) { g_dialogFont = font; }

QFont CaptionFont() {
    QFont f = DialogFont();
    f.setPointSize(10);
    f.setWeight(QFont::ExtraBold);
    return f;
}

}  // namespace jyt::ui
