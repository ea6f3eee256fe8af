// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/utf8.h"

#include <cstring>

namespace jyt {
namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when it is invalid.
size_t SequenceLength(std::string_view s, size_t i) {
    auto b = [&](size_t k) { return (unsigned char)s[i + k]; };
    unsigned char c = b(0);
    if (c < 0x80) return 1;
    size_t n;
    uint32_t cp;
    if ((c & 0xE0) == 0xC0) n = 2, cp = c & 0x1F;
    else if ((c & 0xF0) == 0xE0) n = 3, cp = c & 0x0F;
    else if ((c & 0xF8) == 0xF0) n = 4, cp = c & 0x07;
    else return 0;
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((b(k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(k) & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are invalid.
    static const uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

}  // namespace

std::string ValidUtf8(std::string_view s) {
    std::string r;
    r.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        size_t n = SequenceLength(s, i);
        if (n == 0) {
            r += "\xEF\xBF\xBD";
            ++i;
        } else {
            r.append(s.data() + i, n);
            i += n;
        }
    }
    return r;
}

std::string TextFromField(const uint8_t* field, size_t size) {
    const void* nul = std::memchr(field, 0, size);
    size_t len = nul ? size_t(static_cast<const uint8_t*>(nul) - field) : size;
    return ValidUtf8(std::string_view(reinterpret_cast<const char*>(field), len));
}

std::string_view CutUtf8(std::string_view text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    size_t end = maxBytes;
    // Step back over continuation bytes to the start of the cut character.
    while (end > 0 && ((unsigned char)text[end] & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

std::string_view CutUtf8Chars(std::string_view text, size_t maxChars) {
    size_t i = 0;
    for (size_t chars = 0; i < text.size() && chars < maxChars; ++chars) {
        ++i;
        while (i < text.size() && ((unsigned char)text[i] & 0xC0) == 0x80) ++i;
    }
    return text.substr(0, i);
}

void PutTextField(uint8_t* field, size_t fieldSize, std::string_view text, size_t maxBytes) {
    std::memset(field, 0, fieldSize);
    if (maxBytes >= fieldSize) maxBytes = fieldSize ? fieldSize - 1 : 0;
    std::string_view cut = CutUtf8(text, maxBytes);
    std::memcpy(field, cut.data(), cut.size());
}

bool ParseStationId(std::string_view text, uint32_t* id) {
    if (text.empty() || text.size() > 8) return false;
    // Records and walls are named without leading zeros: "0012" names nothing,
    // or it would reach record 12 while every text comparison misses it.
    if (text.size() > 1 && text[0] == '0') return false;
    uint32_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + uint32_t(c - '0');
    }
    if (v > 0xFFFFFF) return false;
    *id = v;
    return true;
}

}  // namespace jyt
