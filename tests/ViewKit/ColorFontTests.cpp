/*
 * Checks how colours are read from and written to text, how the colour manager's fields change
 * with the dark setting, and how fonts are looked up and cached. Parsed colours are compared by
 * their RGB components within a small tolerance. The manager's fields carry over from one palette
 * to the next, so the order in which palettes are applied matters to the expected values.
 */
#include <gtest/gtest.h>

#include "ViewKit/CVTColorManager.h"

using namespace vantor;

namespace {

// A failed ASSERT leaves just this helper, so the calling test goes on to its next colour.
void expect_rgba(const std::optional<CVTColor>& color, double r, double g, double b, double a) {
    ASSERT_TRUE(color);
    auto c = color->to_rgb();
    ASSERT_TRUE(c);
    EXPECT_NEAR(c->red, r, 1e-6);
    EXPECT_NEAR(c->green, g, 1e-6);
    EXPECT_NEAR(c->blue, b, 1e-6);
    EXPECT_NEAR(c->alpha, a, 1e-6);
}

TEST(Colors, HexAndComponentTextsRead) {
    expect_rgba(CVTColor::from_hex_string("#fff", 1), 1, 1, 1, 1);
    expect_rgba(CVTColor::from_hex_string("0xff0000", 2), 1, 0, 0, 1);     // alpha clamped
    expect_rgba(CVTColor::from_hex_string("#12345678", 0.5), 0x34 / 255.0, 0x56 / 255.0, 0x78 / 255.0, 0.5);  // last six
    // An alpha below 0 is raised to 0, just as the 2 above is lowered to 1.
    expect_rgba(CVTColor::from_hex_string("#4a86e8", -1), 0x4a / 255.0, 0x86 / 255.0, 0xe8 / 255.0, 0);
    // The prefix is case-sensitive: 0x is accepted above, 0X is not.
    for (auto bad : {"0XFF0000", "", "#", "#xyz123", "zz"}) EXPECT_FALSE(CVTColor::from_hex_string(bad, 1)) << bad;

    expect_rgba(CVTColor::from_component_string("255,128,0"), 1, 128 / 255.0, 0, 1);
    expect_rgba(CVTColor::from_component_string("255,128,0,0.5"), 1, 128 / 255.0, 0, 0.5);
    // Dropping the empty part leaves 255, 128 and x, which is three parts, so alpha takes its
    // default of 1.
    expect_rgba(CVTColor::from_component_string("255,,128,x"), 1, 128 / 255.0, 0, 1);  // empty parts dropped, x reads 0
    EXPECT_FALSE(CVTColor::from_component_string("255,128"));
    EXPECT_FALSE(CVTColor::from_component_string("1,2,3,4,5"));
}

TEST(Colors, TextsWritten) {
    // Here 0.5 * 255 = 127.5 is rounded to 128, while hex_string() below cuts the same value to
    // 127, which is 7F.
    EXPECT_EQ(CVTColor::rgb(1, 0.5, 0, 0.25).css_rgba_string(), "rgba(255,128,0,0.25)");
    EXPECT_EQ(CVTColor::pattern().css_rgba_string(), "1,1,1,1");
    EXPECT_EQ(CVTColor::rgb(1, 0.5, 0).hex_string(), "#FF7F00");  // truncated, not rounded
    EXPECT_EQ(CVTColor::white(0.5).hex_string(), "#7F7F7F");
    EXPECT_EQ(CVTColor::hsb(0, 1, 1).hex_string(), "#FF0000");
    EXPECT_EQ(CVTColor::hsb(1.0 / 3, 1, 1).hex_string(), "#00FF00");
    // Display P3's pure red lies outside sRGB: its conversion is clipped to sRGB's red.
    auto p3 = CVTColor::display_p3(1, 0, 0).to_rgb();
    EXPECT_NEAR(p3->red, 1, 1e-6);
    EXPECT_NEAR(p3->green, 0, 1e-6);
}

struct Tracker : CVTDarkModeProvider {
    bool dark = false;
    bool is_dark() const override { return dark; }
};

TEST(ColorManager, PalettesFollowTheTrackerAndLeaveUnnamedFieldsAlone) {
    CVTColorManager colors;
    Tracker tracker;
    colors.dark = &tracker;
    colors.apply_palette();
    // Kept for comparison after the switch: the dark palette does not name this field, so its
    // light value must survive.
    auto light_subject_read = colors.subjectRead;
    EXPECT_EQ(colors.subject, CVTColor::hsb(0.5, 0, 0.25, 1));
    EXPECT_EQ(colors.folder_icons, colors.accent);
    EXPECT_EQ(colors.folder_button, CVTColor::hsb(0, 0, 0.8, 1));  // initial value: light does not name it

    tracker.dark = true;
    colors.dark_mode_color_changed();
    EXPECT_TRUE(colors.using_dark_colors());
    EXPECT_EQ(colors.subject, CVTColor::hsb(0.975, 0, 0.7, 1));
    EXPECT_EQ(colors.subjectRead, light_subject_read);
    EXPECT_EQ(colors.folder_icons, colors.accent);
    EXPECT_EQ(colors.sfondoX.hex_string(), "#000000");

    tracker.dark = false;
    colors.dark_mode_color_changed();
    // The field starts at 0.8, becomes 0.6 under the dark palette and stays there, because the
    // light palette never sets it. A field's value can thus depend on which palettes ran earlier.
    EXPECT_EQ(colors.folder_button, CVTColor::hsb(0, 0, 0.6, 1));  // keeps its dark value
    EXPECT_EQ(colors.orange, CVTColor::display_p3(0.99609375, 0.7265625, 0, 1));
}

TEST(FontManager, KeysFallbackAndCacheLimit) {
    EXPECT_EQ(CVTFontManager::size_key(13), "13.0");
    EXPECT_EQ(CVTFontManager::size_key(12.5), "12.5");
    EXPECT_EQ(CVTFontManager::size_key(0.1), "0.1");

    CVTFontManager fonts;
    fonts.font_cache.count_limit = 2;
    auto missing = fonts.font("No Such Family 123", 11);
    EXPECT_TRUE(missing->is_system_font);
    EXPECT_EQ(missing->size, 11);
    EXPECT_EQ(fonts.font("No Such Family 123", 11), missing);  // cached under the requested name
    // The cache key is the requested name, an underscore and size_key() of the size, so a fallback
    // font is filed under the missing family.
    EXPECT_TRUE(fonts.font_cache.object_for_key("No Such Family 123_11.0"));

    // Needs the DejaVu Sans family on the machine; without it the lookup would fall back to the
    // system font.
    auto dejavu = fonts.font("DejaVu Sans", 13);
    EXPECT_FALSE(dejavu->is_system_font);
    EXPECT_EQ(dejavu->family, "DejaVu Sans");
    fonts.font("DejaVu Sans", 14);  // a third entry evicts the least recently used
    EXPECT_EQ(fonts.font_cache.count(), 2u);
    EXPECT_FALSE(fonts.font_cache.object_for_key("No Such Family 123_11.0"));
    EXPECT_TRUE(fonts.font_cache.object_for_key("DejaVu Sans_13.0"));
}

}  // namespace
