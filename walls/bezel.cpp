// SPDX-License-Identifier: GPL-3.0-or-later
#include "walls/bezel.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace jyt::walls {

// Walks the text once and builds the cleaned copy beside it. "12a.5" gives "12.5", "1.23456" gives
// "1.2345" and "1.2.3" gives "1.20".
std::optional<std::string> FilterBezelInput(std::string_view text) {
    if (text.empty()) return std::nullopt;
    text = text.substr(0, std::min(text.size(), kBezelEditChars));
    std::string out;
    bool point = false, dropped = false, stopped = false;
    int decimals = 0;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            // The fifth decimal ends the text, so whatever follows it is lost as well, not just
            // that digit.
            if (point && decimals == 4) {
                stopped = true;
                break;
            }
            out += c;
            if (point) ++decimals;
        } else if (c == '.') {
            if (point) {
                out += '0';
                stopped = true;
                break;
            }
            out += c;
            point = true;
        } else {
            dropped = true;
        }
    }
    // Without a dropped character or an early stop the text is reported as unchanged, which spares
    // the edit a rewrite and a caret jump.
    if (!stopped && !dropped) return std::nullopt;
    return out;
}

std::string FormatBezel(float value) {
    // As "%.4f" in the C locale: the GUI runs in the user's locale, where printf
    // may write a decimal comma that the edit filter and the parser do not know.
    char buf[64];
    // 64 bytes are enough for any finite float: at most a sign, 39 digits, the point and four
    // decimals. A failed conversion would give an empty string.
    auto r = std::to_chars(buf, buf + sizeof buf, double(value), std::chars_format::fixed, 4);
    return std::string(buf, r.ec == std::errc() ? r.ptr : buf);
}

// "12.5 mm" gives 12.5 and ".5" gives 0.5. A sign is not accepted: "-3" ends at its first
// character and gives 0.
float ParseBezel(std::string_view text) {
    size_t end = 0;
    bool point = false, digits = false;
    for (; end < text.size(); ++end) {
        char c = text[end];
        if (c >= '0' && c <= '9') {
            digits = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!digits) return 0;
    std::string number(text.substr(0, end));
    if (number.front() == '.') number.insert(number.begin(), '0');
    // Stays 0 when the number is out of range for a double, since from_chars then leaves v
    // unchanged.
    double v = 0;
    std::from_chars(number.data(), number.data() + number.size(), v);
    return float(v);
}

// The two factors are not exact inverses: 100 inches become 2540.0000 mm, and those come back as
// 99.9998 inches. BezelEntry keeps the typed text for this reason.
std::string ConvertBezelText(std::string_view text, BezelUnit from, BezelUnit to) {
    if (text.empty() || from == to) return std::string(text);
    double factor = to == BezelUnit::Millimetres ? kInchToMm : kMmToInch;
    return FormatBezel(float(double(ParseBezel(text)) * factor));
}

BezelWidths BezelsFromEdits(const std::array<std::string, 4>& edits, BezelUnit unit) {
    std::array<float, 4> v;
    for (size_t i = 0; i < 4; ++i) {
        v[i] = ParseBezel(edits[i]);
        if (unit == BezelUnit::Inches) v[i] = float(double(v[i]) * kInchToMm);
    }
    return BezelWidths{v[0], v[1], v[2], v[3]};
}

std::string BezelEntryText(const BezelEntry& entry, BezelUnit shown) {
    return ConvertBezelText(entry.typed, entry.unit, shown);
}

// Always works from the typed text, never from a converted display text, so switching units adds
// no rounding.
float BezelEntryMillimetres(const BezelEntry& entry) {
    const float typed = ParseBezel(entry.typed);
    return entry.unit == BezelUnit::Inches ? float(double(typed) * kInchToMm) : typed;
}

std::array<std::string, 4> BezelEditTexts(const BezelWidths& mm) {
    return {FormatBezel(mm.left), FormatBezel(mm.top), FormatBezel(mm.right), FormatBezel(mm.bottom)};
}

uint32_t WholeMillimetres(float mm) {
    if (!(mm > 0)) return 0;  // also NaN
    // The float constant is really 2^32, as a float cannot hold 4294967295. Every smaller float
    // fits uint32_t, so the cast below is always defined. 12.9 gives 12.
    if (mm >= 4294967295.0f) return UINT32_MAX;
    return uint32_t(std::trunc(mm));
}

model::Bezels TruncateBezels(const BezelWidths& mm) {
    return model::Bezels{WholeMillimetres(mm.left), WholeMillimetres(mm.top), WholeMillimetres(mm.right),
                  WholeMillimetres(mm.bottom)};
}

}  // namespace jyt::walls
