/*
 * Turns the palette into menu items that carry their owner and colour text as the action's target.
 * For the icons, the folder picture is loaded, painted over and encoded as PNG in memory, then
 * wrapped as an icon, so no tinted files are written.
 */
#include "CVTGmailPaletteMenu.h"

#include <cairo.h>

#include "Accounts/Palette/CVTGmailPalette.h"
#include "Platform/Foundation/CResource.h"
#include "Platform/Foundation/Localization.h"

namespace vantor {

namespace {
// Cairo delivers the PNG in several pieces, so each is appended to the string behind closure.
cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// The picture with its opaque pixels painted in the colour (source-atop), as PNG; nothing when it cannot be read.
Glib::RefPtr<Gio::Icon> tinted_icon(const std::filesystem::path& image, const RgbaColor& color) {
    // On failure cairo returns a surface in an error state rather than null, so the status is what
    // tells whether the picture was read.
    CResource<cairo_surface_t, cairo_surface_destroy> owned_source(cairo_image_surface_create_from_png(image.c_str()));
    cairo_surface_t* source = owned_source.get();
    Glib::RefPtr<Gio::Icon> icon;
    if (cairo_surface_status(source) == CAIRO_STATUS_SUCCESS && cairo_image_surface_get_width(source) > 0 &&
        cairo_image_surface_get_height(source) > 0) {
        {
            // The inner block ends the drawing context before the surface is encoded.
            CResource<cairo_t, cairo_destroy> cr(cairo_create(source));
            cairo_set_operator(cr.get(), CAIRO_OPERATOR_ATOP);
            cairo_set_source_rgba(cr.get(), color.red, color.green, color.blue, color.alpha);
            cairo_paint(cr.get());
        }
        std::string png;
        if (cairo_surface_write_to_png_stream(source, append_bytes, &png) == CAIRO_STATUS_SUCCESS) {
            // The bytes are copied out of the string, and the icon holds its own reference to
            // them, so both locals may go.
            g_autoptr(GBytes) bytes = g_bytes_new(png.data(), png.size());
            icon = Glib::wrap(g_bytes_icon_new(bytes));
        }
    }
    return icon;
}
}  // namespace

Glib::RefPtr<Gio::Menu> CVTGmailPaletteMenu::color_menu(const std::string& owner, const std::string& action,
                                                        const std::optional<std::filesystem::path>& folder_full_image) {
    auto menu = Gio::Menu::create();
    auto& palette = CVTGmailPalette::shared();
    // The palette is built on first need; the loop below dereferences it and relies on this step.
    if (!palette.my_gmail_label_colors || palette.my_gmail_label_colors->empty()) palette.build_palette();
    for (const auto& entry : *palette.my_gmail_label_colors) {
        auto item = Gio::MenuItem::create(localized(entry->name), "");
        item->set_action_and_target(action, Glib::Variant<std::tuple<Glib::ustring, Glib::ustring>>::create(
                                                {Glib::ustring(owner), Glib::ustring(entry->hex)}));
        if (folder_full_image) {
            // The picture is read afresh for each entry because painting alters the surface. An
            // unreadable one leaves the item without an icon.
            if (auto icon = tinted_icon(*folder_full_image, entry->color())) item->set_icon(icon);
        }
        menu->append_item(item);
    }
    return menu;
}

}  // namespace vantor
