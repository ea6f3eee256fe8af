// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/texts.h"

#include <gtest/gtest.h>

#include <fstream>

#include "common/text_catalogue.h"
#include "tests/core/temp_store.h"

using jyt::LookUpText;

namespace {

// Writes language files, points the text lookup at them and checks what LookUpText returns for an
// ID. The path given to SetTextFilePath holds for the whole process, so TextFile sets it only
// after its file is written and closed, and clears it before its folder is removed. Where two of
// them live in one test, the later one is in force.
struct TextFile {
    TempDir dir;
    std::string path = dir.path + "/English.ini";
    explicit TextFile(const std::string& content) {
        std::ofstream(path, std::ios::binary) << content;
        jyt::SetTextFilePath(path);
    }
    ~TextFile() { jyt::SetTextFilePath(""); }
};

}  // namespace

TEST(Texts, DefaultsWithoutFileSectionOrKey) {
    jyt::SetTextFilePath("/nonexistent/English.ini");
    EXPECT_EQ(LookUpText(jyt::text::kTabDevice), "Device");
    // The file has ID 10, but in section 0x0407; the lookup reads 0x0409 and falls back to the
    // default.
    TextFile other("[0x0407]\n10=Gerät\n");
    EXPECT_EQ(LookUpText(10, "Device"), "Device");
    TextFile noKey("[0x0409]\n11=Walls\n");
    EXPECT_EQ(LookUpText(10, "Device"), "Device");
}

TEST(Texts, ReaderBehaviour) {
    TextFile f(
        "; comment\r\n"
        "[other]\r\n10=wrong\r\n"
        "[ 0X0409 ]\r\n"
        "10=\r\n"                    // empty value: empty text
        "  11  =  + Walls  \r\n"     // blanks around key and value are dropped
        "12=\"Management \"\r\n"     // one pair of quotes is removed
        "14=About=Us\r\n"            // only the first '=' separates
        "14=Second\r\n"              // the first key wins
        "62=Upgrade firmware error !\\nError code : \r\n"  // no escapes
        "3011=Gerät ✓\r\n");
    // A key with an empty value counts as found, so the default is not used.
    EXPECT_EQ(LookUpText(10, "Device"), "");
    EXPECT_EQ(LookUpText(11, "x"), "+ Walls");
    EXPECT_EQ(LookUpText(12, "x"), "Management ");
    EXPECT_EQ(LookUpText(14, "x"), "About=Us");
    EXPECT_EQ(LookUpText(62, "x"), "Upgrade firmware error !\\nError code :");
    EXPECT_EQ(LookUpText(3011, "x"), "Gerät ✓");
    EXPECT_EQ(LookUpText(13, "unused"), "unused");
}

TEST(Texts, LongValuesAreCutTo254Characters) {
    std::string value;
    for (int i = 0; i < 300; ++i) value += (i % 2) ? "a" : "é";  // two-byte characters too
    TextFile f("[0x0409]\n10=" + value + "\n");
    // The first 254 of the 300 characters are 127 of two bytes and 127 of one, 381 bytes together,
    // so a cut by bytes would fail here.
    std::string t = LookUpText(10, "Device");
    size_t chars = 0;
    for (unsigned char c : t) chars += (c & 0xC0) != 0x80;
    EXPECT_EQ(chars, 254u);
    EXPECT_EQ(t, value.substr(0, t.size()));
}

TEST(Texts, ReadAnewOnEveryLookup) {
    TextFile f("[0x0409]\n10=One\n");
    EXPECT_EQ(LookUpText(10, "Device"), "One");
    std::ofstream(f.path, std::ios::binary) << "[0x0409]\n10=Two\n";
    EXPECT_EQ(LookUpText(10, "Device"), "Two");
}

TEST(Texts, Utf16FileWithByteOrderMark) {
    std::string raw = "\xFF\xFE";
    // The last character before the line end takes two 16-bit units, and each unit is written low
    // byte first, as the mark FF FE announces.
    for (char16_t c : std::u16string(u"[0x0409]\r\n10=Ger\u00E4t \U0001F600\r\n")) {
        raw += char(c & 0xFF);
        raw += char(c >> 8);
    }
    TextFile f(raw);
    EXPECT_EQ(LookUpText(10, "Device"), "Gerät 😀");
}
