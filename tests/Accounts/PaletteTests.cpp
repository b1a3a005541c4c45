/*
 * Checks the label colour palette, the parsing of hex colour texts and the conversion of raw
 * integers to enum cases. Lookups that match no entry and texts that do not parse yield an empty
 * result, and where a colour is still needed light gray takes its place. The palette is a shared
 * object that has to be built before its lists are read.
 */
#include <gtest/gtest.h>

#include "Accounts/Palette/CVTGmailPalette.h"
#include "Store/Enumerations/AccountConditions.h"

using namespace vantor;

TEST(GmailPalette, TenColoursInMenuOrderKeyedByTheirExactText) {
    auto& palette = CVTGmailPalette::shared();
    palette.build_palette();
    ASSERT_TRUE(palette.my_gmail_label_colors);
    const auto& entries = *palette.my_gmail_label_colors;
    ASSERT_EQ(entries.size(), 10u);
    EXPECT_EQ(entries.front()->name, "Black");
    EXPECT_EQ(entries.back()->name, "Pink");
    // As many keys as entries means that no two colours share a text, since a duplicate would
    // collapse in the map.
    EXPECT_EQ(palette.my_gmail_label_colors_map->size(), 10u);

    struct Case {
        std::optional<std::string> folder_color;
        std::optional<std::string> name;
    };
    const Case cases[] = {
        {"#fb4c2f", "Red"},           {"#43d692", "Lime Green"}, {"#FB4C2F", std::nullopt},  // keyed by the exact text
        {std::nullopt, std::nullopt}, {"#123456", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder_color.value_or("<unset>"));
        auto entry = palette.entry_for(c.folder_color);
        // A missing entry becomes nullopt, so one comparison covers both hits and misses.
        EXPECT_EQ(entry ? std::optional<std::string>(entry->name) : std::nullopt, c.name);
        if (!c.name) {
            EXPECT_EQ(palette.label_color(c.folder_color), light_gray_color);
        }
    }
    auto red = palette.label_color("#fb4c2f");
    // The hex pairs fb, 4c and 2f are 251, 76 and 47, each scaled to the range 0 to 1.
    EXPECT_DOUBLE_EQ(red.red, 251 / 255.0);
    EXPECT_DOUBLE_EQ(red.green, 76 / 255.0);
    EXPECT_DOUBLE_EQ(red.blue, 47 / 255.0);

    // A second build makes new entries.
    auto first = palette.entry_for("#000000");
    palette.build_palette();
    // An entry held across a rebuild no longer equals the one looked up, so look it up again.
    EXPECT_NE(palette.entry_for("#000000"), first);
}

TEST(GmailPalette, HexTextsParseInTheirThreeForms) {
    struct Case {
        std::string text;
        double alpha;
        std::optional<RgbaColor> color;
    };
    const Case cases[] = {
        {"#ffffff", 1, RgbaColor{1, 1, 1, 1}},
        {"0XFF0000", 0.5, RgbaColor{1, 0, 0, 0.5}},
        {"#0f0", 2, RgbaColor{0, 1, 0, 1}},  // short form widened; alpha clamped
        {"#", 1, std::nullopt},
        {"", 1, std::nullopt},
        {"#zz0000", 1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(color_from_hex_string(c.text, c.alpha), c.color);
    }
    // Construction accepts a text that cannot be parsed; color() then falls back to gray.
    EXPECT_EQ(CVTGmailLabelColor("Broken", "not a colour").color(), light_gray_color);
}

TEST(PushStates, RawValuesConvertOnlyWithinTheirCases) {
    EXPECT_EQ(case_of<push_condition>(0), push_condition::p_none);
    EXPECT_EQ(case_of<push_condition>(3), push_condition::p_done);
    // The cases run from 0 to 3, so 4 and -1 are the nearest values outside on either side.
    EXPECT_EQ(case_of<push_condition>(4), std::nullopt);
    EXPECT_EQ(case_of<push_condition>(-1), std::nullopt);
    EXPECT_EQ(case_of<newsletter_condition>(2), newsletter_condition::done);
    EXPECT_EQ(case_of<newsletter_condition>(3), std::nullopt);
    EXPECT_EQ(raw_value(push_condition::p_add), 2);
    EXPECT_EQ(raw_value(newsletter_condition::waiting), 1);
}
