// SPDX-License-Identifier: GPL-3.0-or-later
// Text helpers. Texts are UTF-8 in the core and in the store; on the wire they
// are UTF-8 in fixed NUL-terminated fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace jyt {

// The text of a NUL-terminated field of at most size bytes: read up to the first
// NUL or the end of the field, never past it. Invalid UTF-8 is replaced by U+FFFD.
std::string TextFromField(const uint8_t* field, size_t size);
// Replaces every invalid UTF-8 sequence by U+FFFD.
std::string ValidUtf8(std::string_view bytes);
// The longest prefix of a valid UTF-8 text of at most maxBytes bytes that ends
// at a character boundary.
std::string_view CutUtf8(std::string_view text, size_t maxBytes);
// The first maxChars characters (code points) of a valid UTF-8 text.
std::string_view CutUtf8Chars(std::string_view text, size_t maxChars);
// Copies text into a zeroed field of fieldSize bytes: at most maxBytes bytes of
// text, cut at a character boundary, then zeros.
void PutTextField(uint8_t* field, size_t fieldSize, std::string_view text, size_t maxBytes);

// Canonical decimal StationID text: digits only, no leading zero (the text "0"
// aside), at most 16777215. Anything else names no device record, so a text
// from a file can never address another key or alias one.
bool ParseStationId(std::string_view text, uint32_t* id);

}  // namespace jyt
