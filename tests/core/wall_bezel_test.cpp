// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <string>

#include "temp_store.h"

#include "walls/bezel.h"

using namespace jyt::walls;
using namespace jyt::model;

// Follows a bezel width from the typed text to the stored number: the filter cleans what is typed,
// the parser reads it with a decimal point whatever the locale, inches become millimetres, and the
// result is truncated to whole millimetres. An entry keeps the typed text together with its unit,
// so that switching the shown unit never alters the value.
TEST(BezelFilter, CleansTypedText) {
    struct Case {
        const char* typed;
        const char* shown;  // nullptr: the edit is left alone
    } cases[] = {
        {"", nullptr},          {"12", nullptr},       {"12.5", nullptr},  {"1.2345", nullptr},
        {".5", nullptr},        {"12a.5", "12.5"},     {"1.23456", "1.2345"}, {"1.5.7", "1.50"},
        {"-3", "3"},            {"1,5", "15"},         {"abc", ""},
        {"1.23456a", "1.2345"},
    };
    for (const Case& c : cases) {
        auto r = FilterBezelInput(c.typed);
        if (!c.shown) {
            EXPECT_FALSE(r.has_value()) << c.typed;
        } else {
            ASSERT_TRUE(r.has_value()) << c.typed;
            EXPECT_EQ(*r, c.shown) << c.typed;
            // Putting the cleaned text back into the edit must not call for another change.
            EXPECT_FALSE(FilterBezelInput(*r).has_value()) << "a cleaned text is stable: " << *r;
        }
    }
}

TEST(BezelParse, LeadingNumberOnly) {
    // Text without a leading number reads as 0, and a leading blank is not skipped, so " 7" is 0
    // as well.
    struct Case {
        const char* text;
        float value;
    } cases[] = {{"", 0}, {"abc", 0}, {".", 0}, {"12.5", 12.5f}, {"12.5.3", 12.5f}, {".25", 0.25f},
                 {"7x", 7}, {" 7", 0}, {"25.4000", 25.4f}, {"3.", 3}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(ParseBezel(c.text), c.value) << c.text;
    EXPECT_EQ(FormatBezel(25.4f), "25.4000");
    EXPECT_EQ(FormatBezel(0), "0.0000");
}

TEST(BezelUnits, ConversionsAndStoredValues) {
    using U = BezelUnit;
    EXPECT_EQ(ConvertBezelText("25.4", U::Millimetres, U::Inches), "1.0000");
    EXPECT_EQ(ConvertBezelText("1.0000", U::Inches, U::Millimetres), "25.4000");
    EXPECT_EQ(ConvertBezelText("10", U::Millimetres, U::Inches), "0.3937");
    // 0.3937 * 25.4 = 9.99998, which four decimals show as 10.0000.
    EXPECT_EQ(ConvertBezelText("0.3937", U::Inches, U::Millimetres), "10.0000");
    EXPECT_EQ(ConvertBezelText("", U::Millimetres, U::Inches), "");
    // Without a change of unit the text is returned as typed, not padded to four decimals.
    EXPECT_EQ(ConvertBezelText("12.5", U::Inches, U::Inches), "12.5");

    // OK in inches: 1 in -> 25.4 mm stored as 25; 0.5 in -> 12.7 mm stored as 12.
    BezelWidths b = BezelsFromEdits({"1", "0.5", "", "2"}, U::Inches);
    EXPECT_FLOAT_EQ(b.left, 25.4f);
    EXPECT_FLOAT_EQ(b.top, 12.7f);
    EXPECT_FLOAT_EQ(b.right, 0);
    Bezels whole = TruncateBezels(b);
    EXPECT_EQ(whole.left, 25u);
    EXPECT_EQ(whole.top, 12u);
    EXPECT_EQ(whole.right, 0u);
    EXPECT_EQ(whole.bottom, 50u);

    // Edits are left, top, right, bottom; the dialog opens in millimetres.
    BezelWidths mm = BezelsFromEdits({"12", "8", "12.9", "20"}, U::Millimetres);
    EXPECT_EQ(TruncateBezels(mm).right, 12u);
    auto shown = BezelEditTexts(mm);
    EXPECT_EQ(shown[1], "8.0000");
    EXPECT_EQ(shown[2], "12.9000");

    // Converting a float outside the target's range to an integer is undefined in C++, so huge,
    // negative and NaN widths need a fixed result.
    EXPECT_EQ(WholeMillimetres(1e30f), UINT32_MAX);
    EXPECT_EQ(WholeMillimetres(-3.5f), 0u);
    EXPECT_EQ(WholeMillimetres(std::nanf("")), 0u);
}

// The GUI takes the user's locale; the edits must still show and read a point.
TEST(BezelFormat, IndependentOfTheNumericLocale) {
    TempDir dir;
    std::string cmd = "localedef -i de_DE -f UTF-8 -c " + dir.path + "/de_DE.UTF-8 >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "no locale with a decimal comma can be built here";
    // Copied into a string because a later setlocale call may overwrite the text behind the
    // returned pointer.
    std::string saved = setlocale(LC_NUMERIC, nullptr);
    // glibc looks for locales in LOCPATH, which makes the one just built selectable.
    setenv("LOCPATH", dir.path.c_str(), 1);
    bool comma = setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    std::string shown = FormatBezel(12.5f), converted = ConvertBezelText("1", BezelUnit::Inches, BezelUnit::Millimetres);
    // Restored before the first check or skip, since the locale is shared by the whole process and
    // would leak into later tests.
    setlocale(LC_NUMERIC, saved.c_str());
    unsetenv("LOCPATH");
    if (!comma) GTEST_SKIP() << "the built locale could not be selected";
    EXPECT_EQ(shown, "12.5000");
    EXPECT_EQ(converted, "25.4000");
}

// What was typed is what the edit gives back and what is stored, however often
// the unit changes: another unit only shows a conversion.
TEST(BezelEntry, UnitRoundTripsKeepTheTypedValue) {
    // The stored width must come from the typed text, not from the converted one: 12 mm shows as
    // 0.4724 in, and 0.4724 * 25.4 = 11.99896 would be truncated to 11.
    struct Case {
        const char* typed;
        BezelUnit unit;
        const char* inInches;  // shown after a switch to inches
        uint32_t stored;       // whole millimetres
    } cases[] = {
        {"12", BezelUnit::Millimetres, "0.4724", 12},
        {"8", BezelUnit::Millimetres, "0.3150", 8},
        {"12.0000", BezelUnit::Millimetres, "0.4724", 12},
        {"0.5", BezelUnit::Inches, "0.5", 12},  // 12.7 mm
        {"1", BezelUnit::Inches, "1", 25},
        {"", BezelUnit::Millimetres, "", 0},
    };
    for (const Case& c : cases) {
        const BezelEntry e{c.typed, c.unit};
        EXPECT_EQ(BezelEntryText(e, BezelUnit::Inches), c.inInches) << c.typed;
        EXPECT_EQ(BezelEntryText(e, c.unit), c.typed) << "back in its own unit: " << c.typed;
        EXPECT_EQ(WholeMillimetres(BezelEntryMillimetres(e)), c.stored) << c.typed;
    }
}
