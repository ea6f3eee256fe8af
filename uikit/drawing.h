// SPDX-License-Identifier: GPL-3.0-or-later
// The drawing routines of the owner-drawn controls and pictures, and the colour
// convention of the pages. Stateless: each call loads its bitmap, draws and
// lets it go.
#pragma once

#include <QBrush>
#include <QColor>
#include <QFontMetrics>
#include <QImage>
#include <QRect>
#include <QString>
#include <vector>

class QAbstractButton;
class QLabel;
class QPixmap;
class QListWidget;
class QPainter;
class QWidget;

namespace jyt::ui {

class ListBox;

// Text colours: on the selected list entry (bitmap 132), on the other entries
// (133, 136) and on bitmap buttons.
inline const QColor kTextOnSelected{255, 255, 255};
inline const QColor kTextOnEntry{64, 64, 64};
inline const QColor kTextOnButton{0, 0, 0};

// Key colours: white for the logos and diagrams (139, 140, 149, 176), pure blue
// for the display pictures (150..165), pure red for the tab headers (130, 131).
inline const QColor kKeyWhite{255, 255, 255};
inline const QColor kKeyBlue{0, 0, 255};
inline const QColor kKeyRed{255, 0, 0};

// Bitmap numbers that several pages use.
enum Bitmap : int {
    kBmpTab = 130,
    kBmpTabSelected = 131,
    kBmpEntrySelected = 132,
    kBmpEntry = 133,
    kBmpCellEmpty = 134,
    kBmpEntryTaken = 136,
    kBmpCellKnown = 137,
    kBmpWasteBin = 138,
    kBmpPartnerLogo = 139,
    kBmpMakerLogo = 140,
    kBmpPencil = 143,
    kBmpCheck = 144,
    kBmpCellUnknown = 147,
    kBmpBezel = 149,
    kBmpDisplay0 = 150,  // + HDMI ID 0..15
    kBmpWallPreview = 170,
    kBmpDisplayTemplate = 174,
    kBmpWallSize = 176,
    kBmpWallPreviewScrolled = 180,
};

// The bitmap with this number from the resources; a null image when missing.
QImage LoadBitmap(int number);

// The bitmap that a picture control or a bitmap button shows: the control is
// sized to it (keeping its position), so none of the picture is cut off.
// ControlBitmap gives the number, -1 for none.
void SetControlBitmap(QWidget* control, int bitmap);
int ControlBitmap(const QWidget* control);
// A picture control showing pixmap at its full size.
void SetPicture(QLabel* picture, const QPixmap& pixmap);

// Draws image at (x, y) leaving the pixels of the key colour transparent: the
// destination shows there. A null image draws nothing.
void DrawKeyedBitmap(QPainter& p, int x, int y, const QImage& image, const QColor& key);
void DrawKeyedBitmap(QPainter& p, int x, int y, int bitmap, const QColor& key);

// One line of text and the band it is drawn in.
struct TextBand {
    QString text;
    QRect band;
};

// Sizes the button to the bitmap (keeping its position), shows it, copies the
// bitmap over it and draws its text centred in lines that fit its width,
// black, with the dialog font. p paints on the button.
void DrawBitmapButton(QAbstractButton* button, QPainter& p, int bitmap);
// The lines of DrawBitmapButton for a client of W x H and the item rectangle.
std::vector<TextBand> ButtonTextLayout(const QFontMetrics& fm, const QString& text, int W, int H,
                                       const QRect& item);

// Copies the bitmap into the entry's rectangle and draws the text on one line,
// left-aligned at the list's left edge, vertically centred, in colour, with the
// dialog font. p paints on the list's viewport.
void DrawListItem(QPainter& p, const QRect& itemRect, const QString& text, int bitmap,
                  const QColor& colour);

// The keyboard focus of an owner-drawn control or entry: a two-pixel dashed
// frame just inside r, in a colour that shows on white and on grey (owner-drawn
// controls draw no focus of their own, so without it a keyboard user cannot
// see where the keys go).
inline const QColor kFocusFrame{0, 90, 200};
void DrawFocusFrame(QPainter& p, const QRect& r);

// Entry height from the bitmap (133: 30) and the list's width set to the
// bitmap's width plus 4 (133: 304), keeping its height. Returns (width, height).
QSize MeasureListItem(ListBox* list, int bitmap = kBmpEntry);

// Draws text in centred lines of at most 10 characters that fit the
// rectangle's width, a line feed ending a line, vertically centred; nothing for
// an empty text. Uses the painter's font.
void FitText(QPainter& p, const QString& text, const QRect& rect);
std::vector<TextBand> FitTextLayout(const QFontMetrics& fm, const QString& text,
                                    const QRect& rect);

// The white background of the wall editors' list boxes.
QBrush WhiteListBrush(QWidget* list);

}  // namespace jyt::ui
