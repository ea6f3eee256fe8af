// SPDX-License-Identifier: GPL-3.0-or-later
// Bezel arithmetic of the bezel correction dialog: the input filter of its four
// edits, the "%.4f" display, parsing, the unit conversion and the truncation to
// whole millimetres that the wall records and property 6 carry.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/wall_record.h"

namespace jyt::walls {

// The editors' bezel widths in millimetres.
struct BezelWidths {
    float left = 0, top = 0, right = 0, bottom = 0;
};

enum class BezelUnit { Millimetres = 0, Inches = 1 };

inline constexpr double kInchToMm = 25.4;
// Not 1 / 25.4: a value converted there and back moves in the sixth digit.
inline constexpr double kMmToInch = 0.03937;
// An edit keeps at most this many characters.
inline constexpr size_t kBezelEditChars = 254;

// The filter run on every change of an edit: nullopt when the text stays as it
// is, else the cleaned text (the edit then takes it with the caret at its end).
// Keeps digits and one decimal point with at most four decimals; a second point
// becomes "0" and ends the text; every other character is dropped.
std::optional<std::string> FilterBezelInput(std::string_view text);
// "%.4f".
std::string FormatBezel(float value);
// Leading digits with at most one decimal point; anything else ends the number;
// a text without digits is 0.
float ParseBezel(std::string_view text);
// Unit change of one edit: an empty edit stays empty, any other is parsed,
// converted (in double precision, kept as a float) and shown again.
std::string ConvertBezelText(std::string_view text, BezelUnit from, BezelUnit to);
// OK: the four edit texts (left, top, right, bottom) in the unit shown, as
// millimetres.
BezelWidths BezelsFromEdits(const std::array<std::string, 4>& edits, BezelUnit unit);
// One edit as the operator typed it: the text and the unit it was typed in.
// Another unit only shows a conversion of it, and the width comes from the
// typed text, so a round trip of units gives back what was typed.
struct BezelEntry {
    std::string typed;
    BezelUnit unit = BezelUnit::Millimetres;
};
// The text the edit shows in unit: the typed text in its own unit, else its
// conversion (an empty text stays empty).
std::string BezelEntryText(const BezelEntry& entry, BezelUnit shown);
// The typed width in millimetres.
float BezelEntryMillimetres(const BezelEntry& entry);
// The edit texts shown when the dialog opens (always millimetres).
std::array<std::string, 4> BezelEditTexts(const BezelWidths& mm);
// Truncation toward zero to whole millimetres, as stored (saturating, so a
// huge or negative typed number never overflows the conversion).
uint32_t WholeMillimetres(float mm);
model::Bezels TruncateBezels(const BezelWidths& mm);

}  // namespace jyt::walls
