// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/texts.h"

#include <fstream>
#include <iterator>
#include <mutex>

#include "common/utf8.h"

namespace jyt {
namespace {

// Guards g_path alone. LookUpText works on the copy that TextFilePath returns, so no file is read
// while the lock is held.
std::mutex g_mutex;
std::string g_path;

// The set holds '\r' because lines are split at '\n' only, and a CRLF file leaves a '\r' at the
// end of each line.
std::string_view Trim(std::string_view s) {
    size_t a = s.find_first_not_of(" \t\r");
    // Text of blanks only ends here. Passing npos on to substr would throw.
    if (a == std::string_view::npos) return {};
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

// Only ASCII letters are folded, independent of the locale; the bytes of other characters must
// match exactly.
bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The file as UTF-8: UTF-16LE files (with their byte order mark) are converted,
// a UTF-8 byte order mark is dropped.
std::string ReadAsUtf8(const std::string& path, bool* ok) {
    std::ifstream in(path, std::ios::binary);
    *ok = bool(in);
    if (!in) return {};
    std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (raw.size() >= 2 && (unsigned char)raw[0] == 0xFF && (unsigned char)raw[1] == 0xFE) {
        std::string out;
        // Starts behind the two mark bytes. The bound i + 1 drops an odd byte at the end of the
        // file.
        for (size_t i = 2; i + 1 < raw.size(); i += 2) {
            uint32_t u = (unsigned char)raw[i] | ((unsigned char)raw[i + 1] << 8);
            if (u >= 0xD800 && u <= 0xDBFF && i + 3 < raw.size()) {
                uint32_t lo = (unsigned char)raw[i + 2] | ((unsigned char)raw[i + 3] << 8);
                if (lo >= 0xDC00 && lo <= 0xDFFF) {
                    // The units D83D DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                    u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
                    // Skips the low half as well; the loop's own step covers the high half only.
                    i += 2;
                } else {
                    // Only the lone high half is used up, so the unit after it is decoded on its
                    // own in the next pass.
                    u = 0xFFFD;
                }
            } else if (u >= 0xD800 && u <= 0xDFFF) {
                u = 0xFFFD;
            }
            // Picks the shortest UTF-8 form, one to four bytes: U+00E9 becomes C3 A9.
            if (u < 0x80) out += char(u);
            else if (u < 0x800) out += char(0xC0 | (u >> 6)), out += char(0x80 | (u & 0x3F));
            else if (u < 0x10000)
                out += char(0xE0 | (u >> 12)), out += char(0x80 | ((u >> 6) & 0x3F)),
                    out += char(0x80 | (u & 0x3F));
            else
                out += char(0xF0 | (u >> 18)), out += char(0x80 | ((u >> 12) & 0x3F)),
                    out += char(0x80 | ((u >> 6) & 0x3F)), out += char(0x80 | (u & 0x3F));
        }
        return out;
    }
    // Has to happen before the lines are read, or a section header on the first line would not
    // start with '['.
    if (raw.size() >= 3 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0) raw.erase(0, 3);
    return ValidUtf8(raw);
}

}  // namespace

void SetTextFilePath(std::string path) {
    std::lock_guard lock(g_mutex);
    g_path = std::move(path);
}

std::string TextFilePath() {
    std::lock_guard lock(g_mutex);
    return g_path;
}

// The reader follows the private-profile reader for this file: section and key
// names ignore letter case and surrounding blanks, the first matching key wins,
// blanks around a value are dropped and one pair of matching quotes around it
// is removed. Lines starting with ';' are comments.
std::string LookUpText(int key, std::string_view defaultText) {
    bool ok;
    std::string file = ReadAsUtf8(TextFilePath(), &ok);
    std::string result(defaultText);
    if (ok) {
        const std::string keyText = std::to_string(key);
        bool inSection = false;
        size_t pos = 0;
        while (pos < file.size()) {
            size_t eol = file.find('\n', pos);
            // The last line may lack its newline. pos then lands one past the size, which ends the
            // loop.
            if (eol == std::string::npos) eol = file.size();
            std::string_view line = Trim(std::string_view(file).substr(pos, eol - pos));
            pos = eol + 1;
            if (line.empty() || line[0] == ';') continue;
            if (line[0] == '[') {
                size_t close = line.find(']');
                // Set anew at each header, so a following section closes this one, and a header
                // without ']' matches nothing.
                inSection = close != std::string_view::npos &&
                            EqualNoCase(Trim(line.substr(1, close - 1)), "0x0409");
                continue;
            }
            if (!inSection) continue;
            size_t eq = line.find('=');
            // Keys are compared as text, not as numbers: "007" does not match key 7.
            if (eq == std::string_view::npos || !EqualNoCase(Trim(line.substr(0, eq)), keyText))
                continue;
            std::string_view value = Trim(line.substr(eq + 1));
            // The size check keeps a lone quote character from counting as both the opening and
            // the closing one.
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                value.back() == value.front())
                value = value.substr(1, value.size() - 2);
            result.assign(value);
            break;
        }
    }
    // The limit holds for the caller's default as well as for a text from the file.
    return std::string(CutUtf8Chars(result, kMaxTextChars));
}

}  // namespace jyt
