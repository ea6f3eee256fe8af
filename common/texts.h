// SPDX-License-Identifier: GPL-3.0-or-later
// The UI text catalogue: texts looked up by number in "English.ini" next to the
// executable (section "0x0409", decimal keys), each lookup with its default.
#pragma once

#include <string>
#include <string_view>

namespace jyt {

struct TextDef {
    int key;
    const char* text;  // the built-in English default
};

// Longest text a lookup returns, in characters.
inline constexpr size_t kMaxTextChars = 254;

// The UI text file's path; set once at start (tests point it elsewhere).
void SetTextFilePath(std::string path);
std::string TextFilePath();

// The text for key: the default when the file, the section or the key is
// missing; the empty text when the key is present with an empty value; at most
// 254 characters. The file is read anew on every lookup, so edits show at once.
std::string LookUpText(int key, std::string_view defaultText);
inline std::string LookUpText(const TextDef& def) { return LookUpText(def.key, def.text); }

}  // namespace jyt
