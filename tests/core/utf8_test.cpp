// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/utf8.h"

#include <gtest/gtest.h>

using namespace jyt;

// Checks the helpers that move text between fixed-size byte fields and UTF-8 strings, and the
// parser that turns a station id's text into a number. Bad bytes are replaced with U+FFFD, written
// EF BF BD in the expected strings, and a cut drops a character that does not fit rather than
// leaving half of it.
TEST(Utf8, FieldsStopAtNulAndNeverPastTheField) {
    const uint8_t a[] = {'A', 'b', 0, 'x'};
    EXPECT_EQ(TextFromField(a, sizeof a), "Ab");
    const uint8_t b[] = {'A', 'b', 'c'};  // no NUL: the field's end ends the text
    EXPECT_EQ(TextFromField(b, 2), "Ab");
    const uint8_t bad[] = {'A', 0xFF, 0xC3, 0};  // invalid bytes and a cut sequence
    EXPECT_EQ(TextFromField(bad, sizeof bad), "A\xEF\xBF\xBD\xEF\xBF\xBD");
}

// Each bad byte gets its own U+FFFD: F4 90 80 80 comes back as four of them, not one.
TEST(Utf8, InvalidSequencesAreReplaced) {
    struct Case { const char* in; const char* out; } cases[] = {
        {"plain", "plain"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},          // overlong
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // > U+10FFFF
        {"\xE2\x9C\x93", "\xE2\x9C\x93"},
    };
    for (auto& c : cases) EXPECT_EQ(ValidUtf8(c.in), c.out) << c.in;
}

TEST(Utf8, CutsAtCharacterBoundaries) {
    std::string s = "ab\xC3\xA9\xE2\x9C\x93";  // a b é ✓ : 2 + 2 + 3 bytes
    EXPECT_EQ(CutUtf8(s, 7), s);
    // The check mark takes bytes 4 to 6, so a limit of 6 drops it whole and leaves 4 bytes.
    EXPECT_EQ(CutUtf8(s, 6), "ab\xC3\xA9");
    EXPECT_EQ(CutUtf8(s, 3), "ab");
    EXPECT_EQ(CutUtf8(s, 0), "");
    EXPECT_EQ(CutUtf8Chars(s, 3), "ab\xC3\xA9");

    uint8_t field[8];
    // Seven bytes would split the fourth é, so three go in. The array starts uninitialised, so
    // both zeros after them must come from this call.
    PutTextField(field, sizeof field, "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 7);  // four é
    EXPECT_EQ(std::string(reinterpret_cast<char*>(field)), "\xC3\xA9\xC3\xA9\xC3\xA9");
    EXPECT_EQ(field[6], 0);
    EXPECT_EQ(field[7], 0);
}

TEST(Utf8, StationIdsAreDecimalOnly) {
    // The largest id accepted is 2^24 - 1 = 16777215.
    struct Case { const char* text; bool ok; uint32_t id; } cases[] = {
        {"1193046", true, 1193046}, {"0", true, 0}, {"16777215", true, 16777215},
        {"16777216", false, 0}, {"", false, 0}, {"Walls", false, 0}, {"12/3", false, 0},
        {"-1", false, 0}, {" 12", false, 0}, {"000000012", false, 0}, {"12a", false, 0},
        // Only the canonical text names a record: no leading zeros, "0" aside.
        {"0012", false, 0}, {"00", false, 0}, {"007", false, 0}, {"01193046", false, 0}, {"10", true, 10},
    };
    for (auto& c : cases) {
        uint32_t id = 99;
        EXPECT_EQ(ParseStationId(c.text, &id), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(id, c.id) << c.text;
        }
    }
}
