// The text of the message list's rows keeps 4.5:1 against what lies under it, in the light and the dark look:
// the theme's pane (the rows are clear at rest) and a selected row's tint over it. The sidebar's folders use the
// same two text colours (on a lighter pane).
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <cmath>
#include <string>
#include <vector>

#include "MainWindow/List/LUMMessageTableCellView.h"
#include "ViewKit/CVTColorManager.h"

namespace vantor {
namespace {

// Measures contrast the way WCAG defines it: linear() undoes the sRGB curve of one channel,
// luminance() weighs three of them, and contrast() compares two luminances. The parameterised test
// runs once per look, takes the window background from pane(), flattens the selection tint onto it
// with over(), and checks the colour of each text against both. The look lives in process-wide
// settings, so the fixture puts the light one back after each run.
double linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

// Alpha is not read here, which is why the selection tint goes through over() first.
double luminance(const layers::Color& c) {
    return 0.2126 * linear(c.red) + 0.7152 * linear(c.green) + 0.0722 * linear(c.blue);
}

double contrast(const layers::Color& a, const layers::Color& b) {
    double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The lower colour counts as opaque: black at alpha 0.25 over white gives 0.75 in each channel.
layers::Color over(const layers::Color& top, const layers::Color& under) {
    auto mix = [&](double t, double u) { return t * top.alpha + u * (1 - top.alpha); };
    return layers::Color::rgb(mix(top.red, under.red), mix(top.green, under.green), mix(top.blue, under.blue));
}

// The theme's window background with the desktop's preference as given.
layers::Color pane(bool dark) {
    // Set before the window exists, so that its style context resolves the colour for this look.
    Gtk::Settings::get_default()->property_gtk_application_prefer_dark_theme() = dark;
    Gtk::Window window;
    GdkRGBA c{};
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    bool found = gtk_style_context_lookup_color(gtk_widget_get_style_context(GTK_WIDGET(window.gobj())), "theme_bg_color", &c);
    G_GNUC_END_IGNORE_DEPRECATIONS
    EXPECT_TRUE(found);
    return layers::Color::rgb(c.red, c.green, c.blue);
}

class ListContrast : public ::testing::TestWithParam<bool> {
protected:
    static void SetUpTestSuite() {
        gtk_init();
        Gtk::init_gtkmm_internals();
    }
    void TearDown() override {
        Gtk::Settings::get_default()->property_gtk_application_prefer_dark_theme() = false;
        CVTColorManager::shared().set_light_colors();
    }
};

TEST_P(ListContrast, RowTextKeepsFourAndAHalfToOneOnThePaneAndOnASelectedRow) {
    const bool dark = GetParam();
    auto background = pane(dark);
    auto& colors = CVTColorManager::shared();
    dark ? colors.set_dark_colors() : colors.set_light_colors();

    auto message = lum_make<LUMMessageTableCellView>();
    message->set_selected(true);
    // Without a background colour the row falls back to clear, and the second check then equals
    // the one on the pane.
    auto selected = over(message->selection_view->background_color().value_or(layers::Color::clear()), background);
    struct Text {
        std::string name;
        layers::Color color;
    };
    std::vector<Text> texts = {{"sender", message->from_label->text_layer->foreground_color()},
                               {"subject", message->subject_label->text_layer->foreground_color()},
                               {"date", message->date_label->text_layer->foreground_color()},
                               {"snippet", message->detail_label->text_layer->foreground_color()},
                               {"count", message->thread_label->text_layer->foreground_color()}};
    for (const auto& text : texts) {
        EXPECT_GE(contrast(text.color, background), 4.5) << text.name << (dark ? " dark" : " light");
        EXPECT_GE(contrast(text.color, selected), 4.5) << text.name << " on a selected row" << (dark ? " dark" : " light");
    }
}

INSTANTIATE_TEST_SUITE_P(Looks, ListContrast, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace vantor
