/*
 * Builds the label colour menu and reads it back through GLib's C menu interface: labels, icons,
 * and the action with its target. The menu is built once with an image that exists and once with a
 * path that does not, and only the icons may differ.
 */
#include <giomm.h>
#include <gtest/gtest.h>

#include <cairo.h>

#include "Accounts/ui/CVTGmailPaletteMenu.h"
#include "TempHome.h"

using namespace vantor;

namespace {

// GLib hands over a copy of the label, which must be freed here. A missing attribute leaves the
// pointer null and gives empty text.
std::string item_label(const Glib::RefPtr<Gio::Menu>& menu, int index) {
    gchar* label = nullptr;
    g_menu_model_get_item_attribute(G_MENU_MODEL(menu->gobj()), index, "label", "s", &label);
    std::string text = label ? label : "";
    g_free(label);
    return text;
}

// The lookup returns a reference that must be released. Afterwards the pointer is only compared
// with null.
bool item_has_icon(const Glib::RefPtr<Gio::Menu>& menu, int index) {
    GVariant* icon = g_menu_model_get_item_attribute_value(G_MENU_MODEL(menu->gobj()), index, "icon", nullptr);
    if (icon) g_variant_unref(icon);
    return icon != nullptr;
}

TEST(PaletteMenu, TenItemsThatHandBackOwnerAndColour) {
    Gio::init();
    vantor::test::TempDir dir;
    auto image = dir.path() / "folder_full.png";
    // Draws a 12 by 12 block on a transparent 16 by 16 picture, so the test needs no image file of
    // its own.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 16, 16);
    cairo_t* cr = cairo_create(surface);
    cairo_rectangle(cr, 2, 2, 12, 12);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_write_to_png(surface, image.c_str());
    cairo_surface_destroy(surface);

    for (bool with_image : {true, false}) {
        SCOPED_TRACE(with_image);
        auto menu = CVTGmailPaletteMenu::color_menu(
            "label-7", "win.label-color",
            with_image ? std::optional(image) : std::optional(dir.path() / "missing.png"));
        ASSERT_EQ(menu->get_n_items(), 10);
        EXPECT_EQ(item_label(menu, 0), "Black");
        EXPECT_EQ(item_label(menu, 9), "Pink");
        for (int i = 0; i < 10; ++i) EXPECT_EQ(item_has_icon(menu, i), with_image);

        gchar* action = nullptr;
        g_menu_model_get_item_attribute(G_MENU_MODEL(menu->gobj()), 2, "action", "s", &action);
        EXPECT_STREQ(action, "win.label-color");
        g_free(action);
        GVariant* raw = g_menu_model_get_item_attribute_value(G_MENU_MODEL(menu->gobj()), 2, "target", nullptr);
        ASSERT_NE(raw, nullptr);
        const gchar* owner = nullptr;
        const gchar* hex = nullptr;
        // The "&s" format borrows both strings from raw, so raw may be released only after they
        // have been compared.
        g_variant_get(raw, "(&s&s)", &owner, &hex);
        EXPECT_STREQ(owner, "label-7");
        EXPECT_STREQ(hex, "#fb4c2f");
        g_variant_unref(raw);
    }
}

}  // namespace
